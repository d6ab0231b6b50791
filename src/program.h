// The machinery that every front end runs on: the event slot through which
// the input thread and the engine threads feed the main loop, the start and
// end of the program, and the main loop's waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "chess.h"
#include "engine.h"
#include "io.h"
#include "stop.h"

namespace tolvane {

inline constexpr char VERSION[] = TOLVANE_VERSION;

// Room for one command, one engine move or report, or the end of input. A
// producer posts only while the four flags are 0; the main loop clears them
// once it has finished with the event.
struct event_slot {
    char command_text[COMMAND_SIZE];
    std::string command_line;       // instead, from input_lines
    std::int32_t is_line_too_long;  // command_line holds only the start of a line too long to read
    tolvane::move engine_move;
    tolvane::search_report report;  // of a depth that a running search has completed
    std::int32_t command_ready;
    std::int32_t move_ready;
    std::int32_t report_ready;
    std::int32_t input_ended;  // from input_commands and input_lines, after the last command
    std::mutex mutex;
    std::condition_variable posted;
    std::condition_variable
        consumed;  // a waiting engine thread also wakes on its stop: stop_thread
};

extern event_slot& event_objects;

void input();
// What every front end does first: unbuffered standard streams, the signals,
// the log, the input thread (one of the three below); returns the main loop's
// hold on the event slot.
std::unique_lock<std::mutex> start_program(void (*input_thread)() = input);
// Called by the main loop once it is about to return its exit status.
void end_program();

void catch_sigint(int signal_number);
// The input thread for commands of up to COMMAND_SIZE bytes, which it posts in
// command_text; the end of input is posted as "quit".
void input();
// The same, but a carriage return ends a line too, and the end of input is
// posted as itself, in input_ended; an end that SIGTERM made, as "quit".
void input_commands();
// The input thread for commands of up to LINE_SIZE bytes, which it posts in
// command_line, lines also ending at a carriage return; then input_ended, or
// "quit" after SIGTERM.
void input_lines();
// The end of every search: waits for the slot and posts the move there,
// unless the search was abandoned (stop) meanwhile.
void post_engine_move(stop_token stop, const move* found);
// The same for the figures of a depth that the search has completed.
void post_search_report(stop_token stop, const search_report* report);
// Wakes a search thread that waits for the slot, so that it sees the stop
// just requested of it; called with event_objects.mutex held, which keeps the
// thread from missing it between its look at the stop and its wait.
void wake_search_threads();

// The steps of the main loop; the caller holds event_objects.mutex throughout.
// Waits until a producer has posted, after freeing the slot of the last event.
void wait_for_event(std::unique_lock<std::mutex>* lock);
// The same, but gives up at the deadline: returns 1 when something was posted.
std::int32_t wait_for_event_until(std::unique_lock<std::mutex>* lock,
                                  std::chrono::steady_clock::time_point deadline);

}  // namespace tolvane
