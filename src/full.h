// The whole of protocol version 2, behind --full-protocol: the CECP
// dispatcher over the game-and-search layer that it shares with UCI.
#pragma once

#include <cstdint>
#include <vector>

#include "chess.h"
#include "game.h"

namespace tolvane {

// The game of the full protocol, owned by the main loop. Force mode is both
// sides human; the engine searches only for a side that is not.
struct full_game {
    game_record record;
    std::int32_t white_is_human;
    std::int32_t black_is_human;
    std::int32_t is_analysing;
    std::int32_t is_over;      // after a mate, a stalemate or "result": no search
    std::int32_t is_posting;   // "post": thinking lines before every move
    std::int32_t depth_limit;  // "sd", in plies
    // The options, which outlast "new": MultiPV, the lines of each depth;
    // Random games, each game its own numbers; Random seed, 0 from the clock.
    std::int32_t line_count;
    std::int32_t is_random_games;
    std::int32_t random_seed;
    // Resign, to resign a game lost by Resign Threshold centipawns or more.
    std::int32_t is_resigning;
    std::int32_t resign_centipawns;
    // UCI_LimitStrength, to play at a level; UCI_Elo, the level's rating.
    std::int32_t is_limiting_strength;
    std::int32_t level_rating;
    // The score of the engine's last search in this game, in centipawns from
    // its side, once one has completed a depth.
    std::int32_t has_last_score;
    std::int32_t last_score;
    std::int32_t is_editing;   // between "edit" and "."
    std::int32_t edit_colour;  // of the pieces that edit mode puts on the board
    tolvane::board edit_board;
    std::vector<std::int32_t> held_pongs;  // pings that came while the engine thought of its move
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
// The thinking output of a depth that the running search has completed.
void handle_full_search_report(full_game* current, const search_report* figures);
// Stops a running search and joins it; whatever it found is never posted.
void abandon_full_search(full_game* current);

}  // namespace tolvane
