#include "tolvane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tolvane {
namespace {

// Sends what the program writes on descriptors 1 and 2 to files for the
// fixture's lifetime, so that replies can be read back.
class DispatcherTest : public testing::Test {
protected:
    void SetUp() override {
        // Text still buffered in stdout belongs to the test runner; unflushed, it would land in
        // the temporary file and mix with the replies.
        std::fflush(stdout);
        for (std::int32_t descriptor = 1; descriptor <= 2; descriptor++) {
            files[descriptor] = std::tmpfile();
            ASSERT_NE(files[descriptor], nullptr);
            // Keeps the real descriptor open under another number, as dup2 closes the one it
            // replaces.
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

    // The stream and descriptor 1 share one file offset. Rewinding moves it for the program too,
    // and reading on to the end puts it back where the next reply must be appended.
    std::string replies() {
        std::string text;
        std::rewind(files[1]);
        for (int letter; (letter = std::fgetc(files[1])) != EOF;) {
            text += static_cast<char>(letter);
        }
        return text;
    }

    std::FILE* files[3] = {};
    std::int32_t saved[3] = {};
};

std::int32_t is_start_position(const board* position) {
    // Compares the raw bytes of the whole board, so having the pieces on their home squares is not
    // enough.
    board start;
    setup_board(&start, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    return std::memcmp(&start, position, sizeof start) == 0;
}

TEST_F(DispatcherTest, PlaysAGameWithoutTheInputThread) {
    game current{};
    setup_game(&current);
    // Taken before the first move: the engine thread needs this mutex to post, and wait_for_event
    // gives it up while waiting.
    std::unique_lock lock(event_objects.mutex);
    EXPECT_EQ(dispatch_command(&current, "protover 2"), 1);
    dispatch_command(&current, "e2e4");
    ASSERT_TRUE(current.engine_thread.joinable());
    wait_for_event(&lock);
    ASSERT_EQ(event_objects.move_ready, 1);
    // A copy, taken while the mutex is held, so that it does not depend on the shared slot
    // afterwards.
    const move found = event_objects.engine_move;
    EXPECT_EQ(is_legal_move(&current.engine_board, &found), 1);
    handle_engine_move(&current, &found);
    EXPECT_FALSE(current.engine_thread.joinable());
    // White is to move again once both e2e4 and the engine's answer have been played.
    EXPECT_EQ(current.board.side_to_move, WHITE);
    char* text = move_to_string(&found);
    const std::string reply = std::string("move ") + text + "\n";
    std::free(text);

    // "new" abandons the search that d2d4 starts: it has been joined without posting.
    event_objects.move_ready = 0;  // as the main loop's next turn does
    dispatch_command(&current, "d2d4");
    ASSERT_TRUE(current.engine_thread.joinable());
    dispatch_command(&current, "new");
    EXPECT_FALSE(current.engine_thread.joinable());
    EXPECT_EQ(event_objects.move_ready, 0);
    EXPECT_TRUE(is_start_position(&current.board));
    EXPECT_EQ(dispatch_command(&current, "quit"), 0);
    // Compares the whole output, so d2d4, "new" and "quit" must have added nothing to it.
    EXPECT_EQ(replies(), "feature colors=1 done=1\n" + reply);
}

}  // namespace
}  // namespace tolvane
