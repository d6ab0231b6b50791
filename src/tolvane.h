// The program: the event slot through which the input thread and the engine
// threads feed the main loop, the game that the main loop owns, and the
// dispatcher of protocol commands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "chess.h"
#include "io.h"

namespace tolvane {

// Room for one command and one engine move. A producer posts only while both
// flags are 0; the main loop clears them once it has finished with the event.
struct event_slot {
    char command_text[COMMAND_SIZE];
    std::string command_line;  // instead, from input_lines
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

// What every front end does first: unbuffered standard streams, the signals,
// the log, the input thread (input_lines when is_line_input is 1, else
// input); returns the main loop's hold on the event slot.
std::unique_lock<std::mutex> start_program(std::int32_t is_line_input = 0);
// Called by the main loop once it is about to return its exit status.
void end_program();

void catch_sigint(int signal_number);
void input();
// The input thread for commands of any length, which it posts in command_line.
void input_lines();
void engine(std::stop_token stop, const board* position);
// The end of every search: waits for the slot and posts the move there,
// unless the search was abandoned (stop) meanwhile.
void post_engine_move(std::stop_token stop, const move* found);

// The start position, with the engine playing Black, as after "new".
void setup_game(game* current);

// The steps of the main loop; the caller holds event_objects.mutex throughout.
// Waits until a producer has posted, after freeing the slot of the last event.
void wait_for_event(std::unique_lock<std::mutex>* lock);
// The same, but gives up at the deadline: returns 1 when something was posted.
std::int32_t wait_for_event_until(std::unique_lock<std::mutex>* lock,
                                  std::chrono::steady_clock::time_point deadline);
// Returns 1 when the text begins with a from and a to square, as a move does.
std::int32_t has_move_shape(const char* text);
// Handles one command; returns 0 when the program is to end.
std::int32_t dispatch_command(game* current, const char* text);
void handle_engine_move(game* current, const move* found);

// Stops a running search and joins it; whatever it found is never posted.
void abandon_search(game* current);

}  // namespace tolvane
