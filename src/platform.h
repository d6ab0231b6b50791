// What the program needs of its operating system and gets differently on each:
// the signals, reading and writing descriptors, and the log's file and locks.
// platform_posix.cpp serves Linux and its kind, platform_windows.cpp Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tolvane {

// The first thing the program does, before it allocates or starts a thread:
// from now on an interrupt never ends it (xboard sends SIGINT before every
// move it forwards; in a Windows console, Ctrl-C and Ctrl-Break), nor does a
// reply to a closed output or a file-size limit, and SIGTERM waits until
// start_signals says what it does.
void ignore_signals();
// Makes SIGTERM the end of input, as catch_sigterm says. Windows has no such
// signal: a closed console or a parent that ends the engine ends it at once.
void catch_end_signal();
// Called once, before any other thread starts: SIGTERM is ignored from now
// on, unless catch_end_signal came first.
void start_signals();

// Waits for bytes from the descriptor and stores up to count of them; returns
// how many, 0 at the end of input (end of file, or an error other than an
// interrupted call), or -1 once a caught SIGTERM has ended it.
std::int32_t read_bytes(std::int32_t descriptor, char* buffer, std::int32_t count);
// Returns 1 once a caught SIGTERM has ended the input.
std::int32_t has_end_signal_come();
// Writes all the bytes, in one call unless the system takes fewer, even when a
// signal cuts a write short; gives up on an output that is gone.
void write_bytes(std::int32_t descriptor, const char* text, std::size_t length);

// Makes standard error the log file at the path, appended to by every engine
// that shares it. It is emptied first unless another live engine holds it. A
// log that cannot be opened is said once on standard error, which then goes
// nowhere, and the program plays on without one.
void open_log(const char* path);
// Appends the text, whole lines, to the log in one write under the log's
// lock, which keeps it whole among other threads' lines; a text that would
// pass a file-size limit is left out.
void write_log(const char* text, std::size_t length);
// Takes the log's lock and never gives it back.
void hold_log();

// Opens for reading, in binary, the file named by the command line's argument
// at index (argv as main got it), by its name as the system gives it, with
// whatever characters: on Windows main's argv is in the ANSI code page, which
// may lack some. Returns nullptr when the file cannot be opened.
std::FILE* open_argument_file(char** argv, std::int32_t index);
// For the tools: standard output and error as the system's own console
// programs write them, with CRLF line ends on Windows (the engine's stay as
// on Linux).
void use_text_output();
// For the tools: when the program writes to a console window of its own,
// which closes as soon as it ends (a Windows program started by a double
// click), says so and waits for a key. Elsewhere, and on POSIX systems, does
// nothing.
void hold_console_window();

}  // namespace tolvane
