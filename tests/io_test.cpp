#include "io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

using commands = std::vector<std::string>;

// Takes every command that the pending input gives now.
commands take_all(command_input* input, std::int32_t size = COMMAND_SIZE) {
    commands taken;
    char command[COMMAND_SIZE];
    std::int32_t length;
    // An empty line gives length 0 and is still a command, so just a negative result ends the
    // loop.
    while ((length = take_command(input, command, size)) >= 0) {
        // The length must agree with the NUL-terminated text: "ab\0cd" has to give 2, not 5.
        EXPECT_EQ(length, static_cast<std::int32_t>(std::char_traits<char>::length(command)));
        taken.emplace_back(command, static_cast<std::size_t>(length));
    }
    EXPECT_EQ(length, NO_COMMAND);
    return taken;
}

// Feeds the chunks one by one, as separate reads would bring them, then ends
// the input; returns the commands handed out after each chunk and after the end.
std::vector<commands> split_chunks(const std::vector<std::string>& chunks,
                                   std::int32_t is_cr_line_end = 0) {
    command_input input{};
    input.is_cr_line_end = is_cr_line_end;
    std::vector<commands> steps;
    for (const std::string& chunk : chunks) {
        commands taken;
        std::size_t fed = 0;
        do {
            fed += static_cast<std::size_t>(add_input(
                &input, chunk.data() + fed, static_cast<std::int32_t>(chunk.size() - fed)));
            commands more = take_all(&input);
            taken.insert(taken.end(), more.begin(), more.end());
        } while (fed < chunk.size());
        steps.push_back(taken);
    }
    input.end_of_input = 1;
    steps.push_back(take_all(&input));
    return steps;
}

struct split_case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<commands> expected;  // after each chunk, then after the end of input
};

const std::string LONG_1022(1022, 'x');
const std::string LONG_1023(1023, 'x');

TEST(TakeCommand, SplitsChunksIntoLines) {
    // Overlong lines come out in pieces of at most 1023 characters: 2500 gives 1023 + 1023 + 454,
    // and 1000 + 100 across two reads gives 1023 + 77. A line of exactly 1023 must not leave an
    // empty piece behind, with or without a carriage return.
    const std::vector<split_case> cases = {
        {"two lines in one read", {"protover 2\nnew\n"}, {{"protover 2", "new"}, {}}},
        {"carriage returns", {"new\r\ne2e4\r\n"}, {{"new", "e2e4"}, {}}},
        {"empty lines", {"\n\r\n"}, {{"", ""}, {}}},
        {"a carriage return inside a line stays", {"a\rb\n"}, {{"a\rb"}, {}}},
        {"a line across two reads", {"new\ne2", "e4\n"}, {{"new"}, {"e2e4"}, {}}},
        {"a line end across two reads", {"e2e4\r", "\n"}, {{}, {"e2e4"}, {}}},
        {"a last line without newline", {"new\nquit"}, {{"new"}, {"quit"}}},
        {"nothing at all", {""}, {{}, {}}},
        {"a NUL ends the text but not the line",
         {std::string("ab\0cd\nnew\n", 10)},
         {{"ab", "new"}, {}}},
        {"a line of 1023 characters", {LONG_1023 + "\nnew\n"}, {{LONG_1023, "new"}, {}}},
        {"1023 characters and a carriage return",
         {LONG_1023 + "\r\nnew\n"},
         {{LONG_1023, "new"}, {}}},
        {"1022 characters and a carriage return",
         {LONG_1022 + "\r\nnew\n"},
         {{LONG_1022, "new"}, {}}},
        {"a line of 2046 characters", {LONG_1023 + LONG_1023 + "\n"}, {{LONG_1023, LONG_1023}, {}}},
        {"a line of 2500 characters",
         {std::string(2500, 'x') + "\n"},
         {{LONG_1023, LONG_1023, std::string(454, 'x')}, {}}},
        {"a long line across reads",
         {std::string(1000, 'x'), std::string(100, 'x') + "\n"},
         {{}, {LONG_1023, std::string(77, 'x')}, {}}},
    };
    for (const split_case& c : cases) {
        EXPECT_EQ(split_chunks(c.chunks), c.expected) << c.name;
    }
}

TEST(TakeCommand, EndsALineAtACarriageReturnWhenAsked) {
    // A run of carriage returns, with the newline that may follow it, is one
    // line end, wherever the reads end; a newline alone still ends a line.
    const std::vector<split_case> cases = {
        {"a lone carriage return", {"new\re2e4\r"}, {{"new", "e2e4"}, {}}},
        {"carriage returns and a newline",
         {"protover 2\r\r\nnew\r\n"},
         {{"protover 2", "new"}, {}}},
        {"newlines", {"new\n\ne2e4\n"}, {{"new", "", "e2e4"}, {}}},
        {"a line end across reads",
         {"new\r", "\r", "\n", "e2e4\n"},
         {{"new"}, {}, {}, {"e2e4"}, {}}},
        {"a newline after the line end is an empty line", {"new\r\n\n\r\r"}, {{"new", "", ""}, {}}},
        {"carriage returns last", {"quit\r\r"}, {{"quit"}, {}}},
        {"a last line without line end", {"new\rquit"}, {{"new"}, {"quit"}}},
        {"a NUL ends the text but not the line", {std::string("ab\0c\rd\r", 7)}, {{"ab", "d"}, {}}},
        {"a line of 1023 characters and a carriage return",
         {LONG_1023 + "\r\r\nnew\r"},
         {{LONG_1023, "new"}, {}}},
        {"a line of 2500 characters",
         {std::string(2500, 'x') + "\r"},
         {{LONG_1023, LONG_1023, std::string(454, 'x')}, {}}},
    };
    for (const split_case& c : cases) {
        EXPECT_EQ(split_chunks(c.chunks, 1), c.expected) << c.name;
    }
}

// Feeds the chunks to take_line as split_chunks does to take_command; each
// line taken is its text, or "TOO LONG: " and the start kept of a longer one.
std::vector<commands> split_line_chunks(const std::vector<std::string>& chunks) {
    static line_input input;
    input = line_input{};
    std::vector<commands> steps;
    const auto take_all_lines = [](commands* taken) {
        for (std::int32_t got = take_line(&input); got != NO_LINE; got = take_line(&input)) {
            taken->push_back(got == LINE_TOO_LONG ? "TOO LONG: " + input.line : input.line);
            input.line.clear();
        }
    };
    for (const std::string& chunk : chunks) {
        commands taken;
        std::size_t fed = 0;
        do {
            fed += static_cast<std::size_t>(add_input(
                &input.bytes, chunk.data() + fed, static_cast<std::int32_t>(chunk.size() - fed)));
            take_all_lines(&taken);
        } while (fed < chunk.size());
        steps.push_back(taken);
    }
    input.bytes.end_of_input = 1;
    steps.emplace_back();
    take_all_lines(&steps.back());
    return steps;
}

TEST(TakeLine, KeepsLinesWholeUpToTheirLimit) {
    const std::string longest = "go" + std::string(LINE_SIZE - 2, ' ');
    const std::string prefix = longest.substr(0, LINE_PREFIX_SIZE);
    const std::vector<split_case> cases = {
        {"line ends", {"uci\risready\r\r\n\nstop\n"}, {{"uci", "isready", "", "stop"}, {}}},
        {"a line end across reads", {"uci\r", "\r", "\nisready\r"}, {{"uci"}, {}, {"isready"}, {}}},
        {"a last line without line end", {"uci\nquit"}, {{"uci"}, {"quit"}}},
        {"nothing at all", {"", "\r"}, {{}, {""}, {}}},
        {"a NUL ends the text but not the line",
         {std::string("ab\0cd\r\0\n", 8)},
         {{"ab", ""}, {}}},
        {"a line across reads", {"go de", "pth 4\r"}, {{}, {"go depth 4"}, {}}},
        {"the longest line", {longest + "\nuci\n"}, {{longest, "uci"}, {}}},
        {"a line of one byte more", {longest + "x\r\nuci\r"}, {{"TOO LONG: " + prefix, "uci"}, {}}},
        {"a line too long that the end of input ends",
         {longest + "xy"},
         {{}, {"TOO LONG: " + prefix}}},
    };
    for (const split_case& c : cases) {
        EXPECT_EQ(split_line_chunks(c.chunks), c.expected) << c.name;
    }
}

TEST(TakeCommand, RefusesACommandThatDoesNotFitTheCallersArray) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"e2e4\n", 4},
        {"e7e8q\n", COMMAND_TOO_LARGE},
        {"e2e4\r\n", COMMAND_TOO_LARGE},  // its carriage return counts
    };
    for (const auto& [line, expected] : cases) {
        command_input input{};
        add_input(&input, line.data(), static_cast<std::int32_t>(line.size()));
        // Five bytes hold four characters and the closing NUL, so "e2e4" just fits and "e7e8q"
        // does not.
        char command[5];
        EXPECT_EQ(take_command(&input, command, 5), expected) << line;
    }
}

TEST(ReadInput, ReadsIntoTheFreeRoomAndSeesTheEnd) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string sent = "0123456789new\nquit";
    ASSERT_EQ(write(pipe_ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // The pipe keeps the bytes already written; closing this end now lets the last read see the
    // end instead of blocking.
    close(pipe_ends[1]);

    command_input input{};
    // Leaves room for exactly ten bytes, so the first read must stop after the digits. The full
    // buffer has no newline and is then handed out as one command.
    const std::string pending = std::string(READ_SIZE - 10, 'x');
    add_input(&input, pending.data(), static_cast<std::int32_t>(pending.size()));
    read_input(&input, pipe_ends[0]);
    EXPECT_EQ(input.length, READ_SIZE);
    EXPECT_EQ(take_all(&input), commands{pending + "0123456789"});
    // This read brings "new\nquit". "quit" stays pending, because the end shows only when a later
    // read returns nothing.
    read_input(&input, pipe_ends[0]);
    EXPECT_EQ(take_all(&input), commands{"new"});
    EXPECT_EQ(input.end_of_input, 0);
    read_input(&input, pipe_ends[0]);
    EXPECT_EQ(input.end_of_input, 1);
    EXPECT_EQ(take_all(&input), commands{"quit"});
    close(pipe_ends[0]);
}

}  // namespace
}  // namespace tolvane
