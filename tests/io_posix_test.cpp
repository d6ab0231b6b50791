// Reading from a descriptor in non-blocking mode, which Windows pipes lack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "io.h"

namespace tolvane {
namespace {

TEST(ReadInput, WaitsForInputOnANonBlockingDescriptor) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Only the read end is switched, so reading the empty pipe fails at once with EAGAIN.
    // read_input has to take that as nothing yet, not as the end of input.
    ASSERT_EQ(fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK), 0);
    // The delay lets read_input meet the empty pipe before the four bytes arrive.
    std::thread writer([&pipe_ends] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(pipe_ends[1], "new\n", 4), 4);
    });
    command_input input{};
    read_input(&input, pipe_ends[0]);
    writer.join();
    EXPECT_EQ(input.end_of_input, 0);
    char command[COMMAND_SIZE];
    EXPECT_EQ(take_command(&input, command, COMMAND_SIZE), 3);
    EXPECT_STREQ(command, "new");
    EXPECT_EQ(take_command(&input, command, COMMAND_SIZE), NO_COMMAND);
    // With the one write end closed, the next read returns 0, which must set end_of_input.
    close(pipe_ends[1]);
    read_input(&input, pipe_ends[0]);
    EXPECT_EQ(input.end_of_input, 1);
    close(pipe_ends[0]);
}

}  // namespace
}  // namespace tolvane
