// The small protocol of plain tolvane, the engine as it was first made and is
// kept: the game that its main loop owns and the dispatcher of its commands.
// No other module includes this header; main.cpp, this front end's tests and
// its fuzz target do.
#pragma once

#include <cstdint>
#include <thread>

#include "chess.h"
#include "stop.h"

namespace tolvane {

// The game that the main loop owns, and the search that runs for it. A game
// whose search still runs goes away only after abandon_plain_search.
struct plain_game {
    tolvane::board board;
    std::int32_t white_is_human;
    std::int32_t black_is_human;
    tolvane::board engine_board;     // the position the running search was started on
    stoppable_thread engine_thread;  // joinable while a search runs or its move is unhandled
};

// Starts the program and runs the main loop until "quit" or the end of input;
// returns the exit status.
std::int32_t run_plain_program();

// The engine thread: searches the position and posts the move it found.
void engine(stop_token stop, const board* position);

// The start position, with the engine playing Black, as after "new".
void setup_plain_game(plain_game* current);

// The steps of the main loop; the caller holds event_objects.mutex throughout.
// Handles one command; returns 0 when the program is to end.
std::int32_t dispatch_plain_command(plain_game* current, const char* text);
void handle_plain_engine_move(plain_game* current, const move* found);
// Stops a running search and joins it; whatever it found is never posted.
void abandon_plain_search(plain_game* current);

}  // namespace tolvane
