// Fuzz target: the line splitter behind fetch_command. The input is a byte
// stream as it may arrive on standard input; it is fed in reads of several
// sizes, and each way must hand out exactly the commands of a plain model:
// lines cut at newlines, a carriage return before the newline dropped, a text
// ended by its first NUL byte, and a line of more than READ_SIZE bytes handed
// out in pieces of at most READ_SIZE.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io.h"

namespace {

using tolvane::command_input;

std::string without_carriage_return(std::string text) {
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    return text;
}

// The command that a piece of a line gives: a C text, so it ends at a NUL byte.
std::string to_command(const std::string& piece) {
    const std::string text = without_carriage_return(piece);
    return text.substr(0, text.find('\0'));
}

// The commands that the whole stream must give, the last line included when
// the input has ended.
std::vector<std::string> model_commands(const std::string& stream) {
    std::vector<std::string> commands;
    std::size_t start = 0;
    while (start < stream.size()) {
        const std::size_t newline = stream.find('\n', start);
        const std::size_t end = newline == std::string::npos ? stream.size() : newline;
        std::string line = stream.substr(start, end - start);
        bool cut = false;
        while (line.size() > static_cast<std::size_t>(tolvane::READ_SIZE)) {
            commands.push_back(to_command(line.substr(0, tolvane::READ_SIZE)));
            line.erase(0, tolvane::READ_SIZE);
            cut = true;
        }
        // What is left of a cut line is no command when nothing but its line end is left.
        if (!(cut && without_carriage_return(line).empty())) {
            commands.push_back(to_command(line));
        }
        start = end + 1;
    }
    return commands;
}

void fail(const char* what) {
    std::fprintf(stderr, "command_lines: %s\n", what);
    std::abort();
}

// Takes every command that the pending input gives now.
void take_commands(command_input* input, std::vector<std::string>* commands) {
    char command[tolvane::COMMAND_SIZE];
    for (;;) {
        std::memset(command, 'x', sizeof command);
        const std::int32_t length = tolvane::take_command(input, command, sizeof command);
        if (length == tolvane::NO_COMMAND) {
            return;
        }
        if (length < 0 || length >= tolvane::COMMAND_SIZE) {
            fail("a command did not fit the input thread's buffer");
        }
        if (command[length] != '\0') {
            fail("a command is not terminated at its length");
        }
        commands->emplace_back(command, static_cast<std::size_t>(length));
    }
}

// Feeds the stream in reads whose sizes come from next_size, then ends the input.
template <typename Sizes>
std::vector<std::string> split(const std::string& stream, Sizes next_size) {
    static command_input input;
    input = command_input{};
    std::vector<std::string> commands;
    std::size_t fed = 0;
    while (fed < stream.size()) {
        const std::int32_t wanted = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(next_size()), stream.size() - fed));
        const std::int32_t taken = tolvane::add_input(&input, stream.data() + fed, wanted);
        if (taken == 0 && input.length < tolvane::READ_SIZE) {
            fail("input was refused although the buffer has room");
        }
        fed += static_cast<std::size_t>(taken);
        take_commands(&input, &commands);
        if (input.length >= tolvane::READ_SIZE) {
            fail("a full buffer gave no command");
        }
    }
    input.end_of_input = 1;
    take_commands(&input, &commands);
    if (input.length != 0) {
        fail("bytes were left over at the end of input");
    }
    return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = model_commands(stream);

    // Sizes derived from the stream itself, so that the fuzzer steers the read boundaries.
    std::uint32_t state = 2166136261u;
    for (const std::uint8_t byte : stream) {
        state = (state ^ byte) * 16777619u;
    }
    const std::int32_t cycle[] = {1, 2, 3, 511, 1022, 1023, 1024, 7};
    std::size_t at = 0;

    if (split(stream, [] { return 1; }) != expected) {
        fail("reads of one byte gave other commands than the model");
    }
    if (split(stream, [] { return tolvane::READ_SIZE; }) != expected) {
        fail("full reads gave other commands than the model");
    }
    if (split(stream, [&] { return cycle[at++ % 8]; }) != expected) {
        fail("reads of mixed sizes gave other commands than the model");
    }
    if (split(stream, [&] {
            state = state * 1103515245u + 12345u;
            return static_cast<std::int32_t>(1 + (state >> 16) % 1100);
        }) != expected) {
        fail("reads of random sizes gave other commands than the model");
    }
    return 0;
}
