#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fen.h"
#include "full.h"
#include "plain.h"
#include "program.h"

namespace tolvane {
namespace {

// Sends what the program writes on descriptors 1 and 2 to files for the
// fixture's lifetime, so that replies can be read back.
class DispatcherTest : public testing::Test {
protected:
    void SetUp() override {
        std::fflush(stdout);
        for (std::int32_t descriptor = 1; descriptor <= 2; descriptor++) {
            files[descriptor] = std::tmpfile();
            ASSERT_NE(files[descriptor], nullptr);
            saved[descriptor] = dup(descriptor);
            dup2(fileno(files[descriptor]), descriptor);
        }
    }

    void TearDown() override {
        std::fflush(stderr);
        for (std::int32_t descriptor = 1; descriptor <= 2; descriptor++) {
            dup2(saved[descriptor], descriptor);
            close(saved[descriptor]);
            std::fclose(files[descriptor]);
        }
    }

    std::string replies() {
        std::string text;
        std::rewind(files[1]);
        for (int letter; (letter = std::fgetc(files[1])) != EOF;) {
            text += static_cast<char>(letter);
        }
        return text;
    }

    // The replies since the last call.
    std::string new_replies() {
        const std::string text = replies();
        const std::string fresh = text.substr(replies_seen);
        replies_seen = text.size();
        return fresh;
    }

    std::FILE* files[3] = {};
    std::int32_t saved[3] = {};
    std::size_t replies_seen = 0;
};

std::int32_t is_start_position(const board* position) {
    board start;
    setup_board(&start, START_FEN);
    return std::memcmp(&start, position, sizeof start) == 0;
}

TEST_F(DispatcherTest, PlaysAGameWithoutTheInputThread) {
    plain_game current{};
    setup_plain_game(&current);
    std::unique_lock lock(event_objects.mutex);
    EXPECT_EQ(dispatch_plain_command(&current, "protover 2"), 1);
    dispatch_plain_command(&current, "e2e4");
    ASSERT_TRUE(current.engine_thread.joinable());
    wait_for_event(&lock);
    ASSERT_EQ(event_objects.move_ready, 1);
    const move found = event_objects.engine_move;
    EXPECT_EQ(is_legal_move(&current.engine_board, &found), 1);
    handle_plain_engine_move(&current, &found);
    EXPECT_FALSE(current.engine_thread.joinable());
    EXPECT_EQ(current.board.side_to_move, WHITE);
    char* text = move_to_string(&found);
    const std::string reply = std::string("move ") + text + "\n";
    std::free(text);

    // "new" abandons the search that d2d4 starts: it has been joined without posting.
    event_objects.move_ready = 0;  // as the main loop's next turn does
    dispatch_plain_command(&current, "d2d4");
    ASSERT_TRUE(current.engine_thread.joinable());
    dispatch_plain_command(&current, "new");
    EXPECT_FALSE(current.engine_thread.joinable());
    EXPECT_EQ(event_objects.move_ready, 0);
    EXPECT_TRUE(is_start_position(&current.board));
    EXPECT_EQ(dispatch_plain_command(&current, "quit"), 0);
    EXPECT_EQ(replies(), "feature colors=1 done=1\n" + reply);
}

// Here the test is the main loop, and holds the slot's mutex but while it
// waits for an event: the engine thread cannot post its move before that, so
// every command is sure to come while the search runs, whatever the machine.
struct during_search_case {
    const char* command;
    std::int32_t keeps_search;
    const char* replies;
};

TEST_F(DispatcherTest, CommandsDuringASearchKeepOrAbandonIt) {
    const during_search_case cases[] = {
        {"protover 2", 1, "feature colors=1 done=1\n"},
        {"black", 1, ""},
        {"go", 1, "Error (unknown command): go\n"},
        {"white", 0, ""},
        {"new", 0, ""},
        {"e7e5", 0, ""},
        // Ends the program at once: the search is stopped, not waited for.
        {"quit", 0, ""},
    };
    for (const during_search_case& entry : cases) {
        SCOPED_TRACE(entry.command);
        plain_game current{};
        setup_plain_game(&current);
        std::unique_lock lock(event_objects.mutex);
        dispatch_plain_command(&current, "e2e4");
        ASSERT_TRUE(current.engine_thread.joinable());
        dispatch_plain_command(&current, entry.command);
        EXPECT_EQ(new_replies(), entry.replies);
        EXPECT_EQ(current.engine_thread.joinable(), entry.keeps_search == 1);
        if (current.engine_thread.joinable()) {
            wait_for_event(&lock);
            ASSERT_EQ(event_objects.move_ready, 1);
            const move found = event_objects.engine_move;
            EXPECT_EQ(is_legal_move(&current.engine_board, &found), 1);
            handle_plain_engine_move(&current, &found);
            EXPECT_EQ(new_replies().rfind("move ", 0), 0u);
        }
        event_objects.move_ready = 0;
        EXPECT_EQ(dispatch_plain_command(&current, "quit"), 0);
    }
}

TEST_F(DispatcherTest, FullProtocolCommandsDuringTheEnginesSearch) {
    const during_search_case cases[] = {
        {"protover 2", 1, nullptr},
        {"foo", 1, "Error (unknown command): foo\n"},
        {"sd 0", 1, "Error (invalid argument): sd 0\n"},
        {"setboard x", 1, "tellusererror Illegal position\n"},
        {"a1a1", 1, "Illegal move: a1a1\n"},
        {"hint", 1, ""},
        {"ping 8", 1, ""},  // held until the move
        {"?", 1, ""},
        {"force", 0, ""},
        {"new", 0, ""},
        {"undo", 0, ""},
        {"setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, ""},
        {"black", 0, ""},
        {"playother", 0, ""},
        {"result 0-1 {White resigns}", 0, ""},
        {"quit", 0, ""},
    };
    for (const during_search_case& entry : cases) {
        SCOPED_TRACE(entry.command);
        full_game current{};
        clear_time_control(&current.record.clock);
        setup_full_game(&current);
        std::unique_lock lock(event_objects.mutex);
        for (const char* command :
             {"setboard q5qk/4q3/6qn/Q4P2/6Qq/2K5/5Q1n/4Q3 b - - 0 1", "force", "a8a7", "go"}) {
            dispatch_full_command(&current, command);
        }
        ASSERT_TRUE(current.record.is_searching);
        new_replies();
        dispatch_full_command(&current, entry.command);
        const std::string answered = new_replies();
        if (entry.replies != nullptr) {
            EXPECT_EQ(answered, entry.replies);
        } else {
            EXPECT_EQ(answered.rfind("feature ", 0), 0u) << answered;
        }
        EXPECT_EQ(current.record.is_searching, entry.keeps_search == 1);
        if (std::strcmp(entry.command, "?") == 0) {
            EXPECT_TRUE(current.record.job.hurry.stop_requested());
        }
        if (current.record.is_searching) {
            wait_for_event(&lock);
            ASSERT_EQ(event_objects.move_ready, 1);
            const move found = event_objects.engine_move;
            handle_full_engine_move(&current, &found);
            const std::string moved = new_replies();
            EXPECT_EQ(moved.rfind("move ", 0), 0u) << moved;
            EXPECT_EQ(moved.find("pong 8") != std::string::npos,
                      std::strcmp(entry.command, "ping 8") == 0)
                << moved;
        }
        event_objects.move_ready = 0;
        EXPECT_EQ(dispatch_full_command(&current, "quit"), 0);
    }
}

}  // namespace
}  // namespace tolvane
