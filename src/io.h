// The program's input and output: command lines from standard input, reply
// lines to standard output, and the log tolvane.log with its board drawings.
#pragma once

#include <cstdint>
#include <string>

#include "chess.h"

namespace tolvane {

// Room for the longest command and its NUL; a read brings at most one byte less.
inline constexpr std::int32_t COMMAND_SIZE = 1024;
inline constexpr std::int32_t READ_SIZE = COMMAND_SIZE - 1;

// What take_command gives instead of a length.
inline constexpr std::int32_t NO_COMMAND = -1;
inline constexpr std::int32_t COMMAND_TOO_LARGE = -2;

// Bytes received but not yet handed out as commands. A line waits here until
// its newline arrives, unless it fills the whole buffer first.
struct command_input {
    char local_buffer[READ_SIZE];
    std::int32_t length;        // bytes held in local_buffer
    std::int32_t end_of_input;  // 1 once no more bytes will come
    std::int32_t cut_line;      // 1 while the line being received has been cut at the buffer's end
};

// Ignores SIGINT, SIGPIPE and, unless catch_sigterm came first, SIGTERM, and
// opens the log: emptied when no other live engine holds it, else appended to.
void io_init();
// For a front end that ends on SIGTERM as on "quit": call it in the main thread
// before any other thread starts (they inherit its blocked SIGTERM). From then
// on, SIGTERM is let through only while read_input waits, and fetch_command
// reports the end of input once it has come, after the commands already read.
void catch_sigterm();

// Stores the next command line, without its line end, and returns its length;
// returns -1 at the end of input, once every command read has been handed out.
std::int32_t fetch_command(char* command, std::int32_t size);
// For a front end whose commands may be longer than COMMAND_SIZE: stores the
// next command line whole (at most LINE_SIZE bytes of it), logged and as
// fetch_command gives it, and returns 1; returns 0 at the end of input.
inline constexpr std::int32_t LINE_SIZE = 1 << 20;
std::int32_t fetch_line(std::string* line);
void send_command(const char* reply);
void print_board(const board* position);

// Appends up to count bytes to the pending input and returns how many fitted.
std::int32_t add_input(command_input* input, const char* bytes, std::int32_t count);
// One read from the descriptor into the free part of the buffer, waiting for
// input when the descriptor is in non-blocking mode; end of file, errors
// other than an interrupted call, and SIGTERM once caught set end_of_input.
void read_input(command_input* input, std::int32_t descriptor);
// Moves the next command out of the pending input into the caller's array and
// returns its length; NO_COMMAND when it must wait for more input (or, at the
// end of input, when nothing is left), COMMAND_TOO_LARGE when it does not fit.
std::int32_t take_command(command_input* input, char* command, std::int32_t size);

}  // namespace tolvane
