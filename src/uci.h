// The Universal Chess Interface, behind --uci: the UCI dispatcher over the
// game-and-search layer that it shares with the full protocol.
#pragma once

#include <cstdint>
#include <string>

#include "game.h"

namespace tolvane {

// The session that the UCI main loop owns. A search runs from "go" until its
// "bestmove" is sent; after "go infinite" or "go ponder" that waits for
// "stop" (or "ponderhit") even when the search itself has ended. A
// "position" that cannot be read leaves no position until a good one: "go"
// then answers with the reason and no move, never one of an earlier game.
struct uci_session {
    game_record record;                 // the last good "position" and how it was reached
    std::string no_position;            // why the last "position" left none to search, else empty
    std::int32_t is_searching;          // between "go" and its "bestmove"
    std::int32_t is_waiting_for_stop;   // "go infinite", or "go ponder" before "ponderhit"
    std::int32_t is_pondering;          // "go ponder" before "ponderhit"
    std::int32_t is_finished;           // the search has ended; its "bestmove" may wait
    std::int32_t shown_depth;           // the deepest depth whose info line was sent
    std::int32_t line_count;            // the option MultiPV: the lines of each depth
    std::int32_t is_random_games;       // the option Random games: each game its own numbers
    std::int32_t random_seed;           // the option Random seed: the games' seed, 0 from the clock
    std::int32_t is_limiting_strength;  // the option UCI_LimitStrength: a level plays
    std::int32_t level_rating;          // the option UCI_Elo: the level's rating
};

// Starts the program and runs the UCI main loop until "quit", the end of
// input or SIGTERM; returns the exit status.
std::int32_t run_uci_program();

// The start position, with no search.
void setup_uci_session(uci_session* current);

// Handles one command line; returns 0 when the program is to end. The caller
// holds event_objects.mutex, as for every step below.
std::int32_t dispatch_uci_command(uci_session* current, const char* received);
// Handles the end of the search, once the engine thread has posted its move.
void handle_uci_engine_move(uci_session* current);
// The info line of a depth that the running search has completed.
void handle_uci_search_report(uci_session* current, const search_report* figures);

}  // namespace tolvane
