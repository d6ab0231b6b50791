// What the program needs of its operating system and gets differently on each:
// the signals, reading and writing descriptors, and the log's file and locks.
// platform_posix.cpp serves Linux and its kind, platform_windows.cpp Windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// From now on an interrupt never ends the program (xboard sends SIGINT before
// every move it forwards; in a Windows console, Ctrl-C and Ctrl-Break), nor
// does a reply to a closed output, nor SIGTERM unless catch_end_signal came
// first.
void ignore_signals();
// Makes SIGTERM an end of input, as catch_sigterm says. Windows has no such
// signal: a closed console or a parent that ends the engine ends it at once.
void catch_end_signal();

// Waits for bytes from the descriptor and stores up to count of them; returns
// how many, or 0 at the end of input: end of file, an error other than an
// interrupted call, or SIGTERM once caught.
std::int32_t read_bytes(std::int32_t descriptor, char* buffer, std::int32_t count);
// Writes all the bytes, even when a signal cuts a write short; gives up on an
// output that is gone.
void write_bytes(std::int32_t descriptor, const char* text, std::size_t length);

// Makes standard error the log file at the path, appended to by every engine
// that shares it, each line reaching the file whole once it is flushed. It is
// emptied first unless another live engine holds it. A log that cannot be
// opened leaves the program without one.
void open_log(const char* path);
// Takes standard error's stream lock and never gives it back.
void hold_log();

}  // namespace tolvane
