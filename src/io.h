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
// Room for the longest reply and its NUL: a few words before a whole command,
// as in "Error (command not legal now): COMMAND".
inline constexpr std::int32_t REPLY_SIZE = 40 + COMMAND_SIZE;

// What take_command gives instead of a length.
inline constexpr std::int32_t NO_COMMAND = -1;
inline constexpr std::int32_t COMMAND_TOO_LARGE = -2;

// Bytes received but not yet handed out as commands. A line waits here until
// its line end arrives, unless it fills the whole buffer first. A line ends at
// a newline (a carriage return before it dropped) or, with is_cr_line_end, at
// a run of carriage returns together with the newline that may follow it.
struct command_input {
    char local_buffer[READ_SIZE];
    std::int32_t length;        // bytes held in local_buffer
    std::int32_t end_of_input;  // 1 once no more bytes will come
    std::int32_t cut_line;      // 1 while the line being received has been cut at the buffer's end
    // 1: a carriage return ends a line too.
    std::int32_t is_cr_line_end;
    // 1 while the rest of a line end begun by a carriage return may still come.
    std::int32_t is_after_cr;
};

// The longest line that take_line keeps, and how much of a longer one.
inline constexpr std::int32_t LINE_SIZE = 64 << 20;
inline constexpr std::int32_t LINE_PREFIX_SIZE = 40;
// What take_line gives.
inline constexpr std::int32_t NO_LINE = 0;
inline constexpr std::int32_t LINE_READ = 1;
inline constexpr std::int32_t LINE_TOO_LONG = 2;

// A line of any length being gathered from the pending input, over many reads.
struct line_input {
    command_input bytes;  // its line ends those of is_cr_line_end
    std::string line;
    std::int32_t has_bytes;    // of this line, though its text may be empty
    std::int32_t is_text_cut;  // at a NUL byte, which ends the text though not the line
    std::int32_t is_too_long;  // its text has more than LINE_SIZE bytes
};

// Settles SIGTERM (ignored, unless catch_sigterm came first) and opens the
// log: emptied when no other live engine holds it, else appended to.
void io_init();
// For a front end that ends on SIGTERM as on "quit": call it before io_init.
// A SIGTERM then ends the input at once, even amid a flood of it, and
// fetch_command reports the end of input after the commands already read; a
// program that cannot end so within a moment, a reply waiting for a reader
// that does not read, ends at once, its log's lines whole.
void catch_sigterm();

// Stores the next command line, without its line end, and returns its length;
// returns -1 at the end of input, once every command read has been handed out.
// With is_cr_line_end, a carriage return ends a line too, as command_input says.
std::int32_t fetch_command(char* command, std::int32_t size, std::int32_t is_cr_line_end = 0);
// For a front end whose commands may be longer than COMMAND_SIZE: stores the
// next command line whole, logged, as take_line gives it; returns what
// take_line does, NO_LINE at the end of input.
std::int32_t fetch_line(std::string* line);
// Writes the reply line to standard output, and logs it.
void send_command(const char* reply);
// Sends the words followed by the text that they answer, as in "Illegal
// move: " and the move received; the text is cut short at REPLY_SIZE.
void send_reply_quoting(const char* words, const char* text);
// Writes the drawing of the board to the log; standard output never sees it.
void print_board(const board* position);
// Writes a note of the program's own to the log, after "# "; standard output never sees it.
void log_note(const std::string& text);

// Appends up to count bytes to the pending input and returns how many fitted.
std::int32_t add_input(command_input* input, const char* bytes, std::int32_t count);
// One read from the descriptor into the free part of the buffer, waiting for
// input when the descriptor is in non-blocking mode; end of file, errors
// other than an interrupted call, and SIGTERM once caught set end_of_input
// (SIGTERM also drops a last line that has not come whole).
void read_input(command_input* input, std::int32_t descriptor);
// Moves the next command out of the pending input into the caller's array and
// returns its length; NO_COMMAND when it must wait for more input (or, at the
// end of input, when nothing is left), COMMAND_TOO_LARGE when it does not fit.
std::int32_t take_command(command_input* input, char* command, std::int32_t size);
// Moves the pending input's next line, or what has come of it, into
// input->line; once the line is whole, returns LINE_READ, or LINE_TOO_LONG
// with only its first LINE_PREFIX_SIZE bytes kept, and the caller takes it
// out. Returns NO_LINE when it must wait for more input (or, at the end of
// input, when nothing is left).
std::int32_t take_line(line_input* input);

}  // namespace tolvane
