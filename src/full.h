// The whole of protocol version 2, behind --full-protocol: a dispatcher of its
// own and a game record with every position played, over the same rules,
// search, threads, event slot and log as the small protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "chess.h"
#include "clock.h"

namespace tolvane {

inline constexpr char VERSION[] = TOLVANE_VERSION;
inline constexpr std::int32_t MAX_DEPTH = 4;

// One search in an engine thread: what it is given, and what it leaves for
// the main loop, which reads that only once it has joined the thread.
struct search_job {
    tolvane::board position;
    std::int32_t depth;        // plies, the root moves included
    std::int32_t is_analysis;  // 1: its findings are shown, never played
    std::chrono::steady_clock::time_point started;
    std::stop_source hurry;  // ends the search with the best move found so far
    std::int32_t score;      // of the move chosen, from White's side
    std::int64_t nodes;
};

// The game of the full protocol, owned by the main loop. Force mode is both
// sides human; the engine searches only for a side that is not.
struct full_game {
    std::vector<tolvane::board>
        positions;  // from the first position on; the last is the current one
    std::int32_t white_is_human;
    std::int32_t black_is_human;
    std::int32_t is_analysing;
    std::int32_t is_over;      // after a mate, a stalemate or "result": no search
    std::int32_t is_posting;   // "post": thinking lines before every move
    std::int32_t depth_limit;  // "sd", in plies
    std::int32_t is_editing;   // between "edit" and "."
    std::int32_t edit_colour;  // of the pieces that edit mode puts on the board
    tolvane::board edit_board;
    time_control clock;
    std::vector<std::int32_t> held_pongs;  // pings that came while the engine thought of its move
    std::chrono::steady_clock::time_point hurry_at;  // when the running search must end
    search_job job;
    std::jthread engine_thread;  // joinable while a search runs or its move is unhandled
};

// Starts the program and runs the full protocol's main loop until "quit",
// the end of input or SIGTERM; returns the exit status.
std::int32_t run_full_program();

// The start position, with the engine playing Black, as after "new".
void setup_full_game(full_game* current);

// Handles one command; returns 0 when the program is to end. The caller holds
// event_objects.mutex, as for every step below.
std::int32_t dispatch_full_command(full_game* current, const char* text);
// Handles what the engine thread posted once its search ended.
void handle_full_engine_move(full_game* current, const move* found);
// Ends a running search at once with the best move it has; it is still posted.
void hurry_search(full_game* current);
// Stops a running search and joins it; whatever it found is never posted.
void abandon_full_search(full_game* current);

void full_engine(std::stop_token stop, search_job* job);

}  // namespace tolvane
