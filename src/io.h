// The program's input and output: command lines from standard input, reply
// lines to standard output, and the log tolvane.log with its board drawings.
#pragma once

#include <cstdint>

#include "chess.h"

namespace tolvane {

void io_init();
// Stores the next command line, without its line end, and returns its length.
std::int32_t fetch_command(char* command, std::int32_t size);
void send_command(const char* reply);
void print_board(const board* position);

}  // namespace tolvane
