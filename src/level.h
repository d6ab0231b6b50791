// Levels: play below full strength, each at a stated rating. A level has a
// search of its own, beside the engine's: it knows stalemate, the nearer mate
// and repetition, and it picks among the root moves near the best with a
// random bonus of up to the level's margin, which it drops once it is ahead;
// the lowest levels now and then look at their own move alone.
#pragma once

#include <cstdint>
#include <vector>

#include "chess.h"
#include "engine.h"
#include "stop.h"

namespace tolvane {

struct level {
    std::int32_t rating;  // on Stockfish's UCI_Elo scale, as measured (docs/rating.md)
    std::int32_t depth;   // plies, the root moves included
    std::int32_t margin;  // centipawns: the largest random bonus a root move gets
    // Percent: the chance on each move that it looks at its own move alone,
    // not at the replies, as a beginner does; not with a game won.
    std::int32_t oversight;
};

// No deeper than the engine's own depth, MAX_DEPTH.
inline constexpr level LEVELS[] = {
    {500, 2, 650, 17}, {600, 2, 650, 3},  {700, 2, 560, 1},  {800, 2, 450, 0},  {900, 2, 370, 0},
    {1000, 2, 290, 0}, {1100, 2, 210, 0}, {1200, 3, 290, 0}, {1300, 3, 220, 0},
};
inline constexpr std::int32_t LEVEL_COUNT = sizeof LEVELS / sizeof LEVELS[0];
inline constexpr std::int32_t LOWEST_LEVEL_RATING = LEVELS[0].rating;
inline constexpr std::int32_t HIGHEST_LEVEL_RATING = LEVELS[LEVEL_COUNT - 1].rating;

// The deepest that a level searches, in a won game.
inline constexpr std::int32_t MAX_LEVEL_DEPTH = 6;

// A level's score of a mate delivered at the root's ply p: LEVEL_MATE - p.
inline constexpr std::int32_t LEVEL_MATE = 30000;
// Scores nearer than this to LEVEL_MATE are mates; no evaluation comes near.
inline constexpr std::int32_t MAX_LEVEL_MATE_PLIES = 1000;

// The level for a rating from LOWEST_LEVEL_RATING to HIGHEST_LEVEL_RATING:
// the nearest, the stronger of two as near.
const level* find_level(std::int32_t rating);

// One search of a level: what it is given, and what it leaves.
struct level_search {
    stop_token stop;                 // ends the search after its first depth
    const level* plays = nullptr;    // the level
    std::int32_t depth = MAX_DEPTH;  // plies at most, the root moves included
    std::int64_t node_limit = INT64_MAX;
    // The game's positions before the root since the last capture or pawn's
    // move, oldest first, and the plies since then.
    const std::vector<board>* history = nullptr;
    std::int32_t halfmove_clock = 0;
    std::int64_t nodes = 0;
    std::int32_t completed_depth = 0;  // of the move found
    std::int32_t score = 0;            // of the move found, in centipawns from the mover's side
    search_line line{};                // the move found, then the line expected after it
};

// Returns the level's move, or the all-zero move when there is no legal
// move. One random number is drawn for each root move, in list order, and
// one more at a level with an oversight.
move get_level_move(const board* position, level_search* search);

// The legal moves in get_legal_moves's order, found as a level's search
// finds them.
void get_level_moves(const board* position, std::vector<move>* moves);

// The legal captures and queen promotions of the side to move, the most
// valuable victim first: what a level searches beyond its depth, found
// without the whole list of moves, which costs most of a node.
void get_level_captures(const board* position, std::vector<move>* captures);

// Material and place, in centipawns from White's side.
std::int32_t evaluate_for_level(const board* position);

}  // namespace tolvane
