// The program: the event slot through which the input thread and the engine
// threads feed the main loop, the game that the main loop owns, and the
// dispatcher of protocol commands.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include "chess.h"
#include "io.h"

namespace tolvane {

// Room for one command and one engine move. A producer posts only while both
// flags are 0; the main loop clears them once it has finished with the event.
struct event_slot {
    char command_text[COMMAND_SIZE];
    tolvane::move engine_move;
    std::int32_t command_ready;
    std::int32_t move_ready;
    std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable_any consumed;  // a waiting engine thread must also wake on its stop
};

extern event_slot& event_objects;

// The game that the main loop owns, and the search that runs for it. A game
// whose search still runs goes away only after abandon_search.
struct game {
    tolvane::board board;
    std::int32_t white_is_human;
    std::int32_t black_is_human;
    tolvane::board engine_board;  // the position the running search was started on
    std::jthread engine_thread;   // joinable while a search runs or its move is unhandled
};

// Starts the program and runs the main loop until "quit" or the end of input;
// returns the exit status.
std::int32_t run_program();

void catch_sigint(int signal_number);
void input();
void engine(std::stop_token stop, const board* position);

// The start position, with the engine playing Black, as after "new".
void setup_game(game* current);

// The steps of the main loop; the caller holds event_objects.mutex throughout.
// Waits until a producer has posted, after freeing the slot of the last event.
void wait_for_event(std::unique_lock<std::mutex>* lock);
// Handles one command; returns 0 when the program is to end.
std::int32_t dispatch_command(game* current, const char* text);
void handle_engine_move(game* current, const move* found);

// Stops a running search and joins it; whatever it found is never posted.
void abandon_search(game* current);

}  // namespace tolvane
