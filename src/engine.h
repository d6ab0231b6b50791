// The engine's move choice: a material evaluation with a small random term and
// a fixed-depth alpha-beta search over it.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "chess.h"
#include "stop.h"

namespace tolvane {

// The plies searched below each root move. The fuzz build searches one ply
// below them (its preset defines TOLVANE_SEARCH_DEPTH), so that letting a
// search finish costs little; every other build searches three.
#ifdef TOLVANE_SEARCH_DEPTH
inline constexpr std::int32_t SEARCH_DEPTH = TOLVANE_SEARCH_DEPTH;
inline constexpr std::int32_t IS_SHALLOW_BUILD = 1;
#else
inline constexpr std::int32_t SEARCH_DEPTH = 3;
inline constexpr std::int32_t IS_SHALLOW_BUILD = 0;
#endif
// The interfaces count a search's depth with the root moves' ply included:
// MAX_DEPTH, the deepest search, is SEARCH_DEPTH so counted.
inline constexpr std::int32_t ROOT_PLIES = 1;
inline constexpr std::int32_t MAX_DEPTH = ROOT_PLIES + SEARCH_DEPTH;
// The deepest that an analysis goes, past MAX_DEPTH, until it is stopped; in
// the fuzz build no deeper than MAX_DEPTH, since an analysis searching on
// beside the commands that follow it halved the fuzz targets' rate.
inline constexpr std::int32_t MAX_ANALYSIS_DEPTH = IS_SHALLOW_BUILD ? MAX_DEPTH : 63;
inline constexpr std::int32_t SCORE_WHITE_KING_LOST = INT32_MIN + 100;
inline constexpr std::int32_t SCORE_BLACK_KING_LOST = INT32_MAX - 100;

// The longest line that a search can expect, in plies from the root.
inline constexpr std::int32_t MAX_LINE = 64;

// The moves that a search expects to be played from a position on, best first.
struct search_line {
    std::int32_t length;
    tolvane::move moves[MAX_LINE];
};

// A root move of a search that ranks several: its score from White's side,
// and its line, the move first.
struct ranked_line {
    std::int32_t score;
    search_line line;
};

// The figures of one completed depth of a search, as an interface shows them.
struct search_report {
    std::int32_t depth;                   // plies, the root moves included
    std::int32_t score;                   // of the move found, from White's side
    std::int64_t nodes;                   // of the search to this depth alone
    std::int64_t all_nodes;               // of every depth searched so far
    std::int32_t elapsed_ms;              // since the search began
    search_line line;                     // the move found, then the line expected after it
    std::vector<ranked_line> next_lines;  // with several lines asked for, those after the first
};

// Where a search keeps the line of each node on its way down: one row a ply.
struct line_table {
    search_line rows[MAX_LINE + 1];
};

// What a running search shares with whoever started it: a request to stop,
// the depth of each root move's search, and what the searching thread alone
// writes: the number of alpha_beta calls made so far and the score of the move
// chosen, from White's side (0 when no root move was searched to the end);
// read those once the search has returned. root_moves, when set, names the
// only root moves searched; each must be legal. Past node_limit nodes the
// search stops as when asked to. With lines set (depth below MAX_LINE), line
// holds the move chosen and the line that the search expects after it.
// With knows_mates_in_one set, a root move that mates is scored without a
// search, as the mate that a search deep enough would find. With
// orders_moves set, the root searches first_move first (when it is among its
// moves), and every node below it its captures first, the most valuable
// victim first: the same search, but one that cuts off sooner, drawing fewer
// random numbers.
struct search_control {
    stop_token stop;
    std::int32_t depth = SEARCH_DEPTH;
    const std::vector<move>* root_moves = nullptr;
    std::int64_t node_limit = INT64_MAX;
    line_table* lines = nullptr;
    std::int32_t knows_mates_in_one = 0;
    std::int32_t orders_moves = 0;
    tolvane::move first_move{};
    std::int64_t nodes = 0;
    std::int32_t score = 0;
    search_line line{};
};

// Returns 1 once the search has been asked to stop or has passed its node limit.
std::int32_t is_search_stopped(const search_control* control);

// The engine's random numbers: the sequence of glibc's rand() in a program that
// never seeds it, on every system and without the lock that rand() takes.
// Its state is this module's own and unguarded, so only one thread may draw at
// a time: the front ends run one search at a time, each joined before the
// next starts, and search on the main thread only while no search runs.
std::int32_t next_random();
// Starts the sequence again from its first number, as in a new process.
void restart_random();
// Starts the sequence of a program that called srandom(seed) first, a seed
// of 0 taken as 1, as glibc takes it: seed 1 is restart_random's.
void seed_random(std::int32_t seed);

// The generator's place in the sequence: a search begun again from the same
// place draws the same numbers. The words are glibc's table, as it keeps them.
struct random_state {
    std::int32_t words[31];
    std::int32_t oldest;        // the word 31 places back, which the next sum replaces
    std::int32_t three_before;  // the word 3 places back
};

random_state get_random_state();
void set_random_state(const random_state* state);

// What the evaluation reads from the squares: the material from White's side,
// one pawn worth 10, and whether each colour has a king on the board (0 or 1).
// Codes that name no piece count nothing.
struct square_count {
    std::int32_t material;
    std::int32_t has_white_king;
    std::int32_t has_black_king;
};

// The count in plain code, and in vector instructions, which give the same for
// every board; the second may be called only where has_vector_count() is 1.
// evaluate_position takes the vector form wherever the processor has it.
square_count count_squares(const board* position);
square_count count_squares_in_vectors(const board* position);
std::int32_t has_vector_count();

// Material from White's side, one pawn worth 10, plus 5 - next_random() % 10,
// or one of the two constants above when a king is missing; one draw on every call.
std::int32_t evaluate_position(const board* position);

// Scores the position from White's side by searching depth plies of
// pseudo-legal moves; a capture of a king ends its line with that king's
// constant moved one step further from zero for every ply of depth left.
std::int32_t alpha_beta(const board* position, std::int32_t depth, std::int32_t alpha,
                        std::int32_t beta, search_control* control);

// Returns the move to play, or the all-zero move when the side to move has
// no legal move. Once control->stop is requested it returns promptly with the
// best of the root moves searched to the end, or the first legal move when
// there is none; the small protocol never plays it, the full one may.
move get_tolvane_move(const board* position, search_control* control);
move get_tolvane_move(const board* position);

// The same search, but it keeps the count best root moves exact instead of
// the best alone, and leaves them in ranked, best first (fewer when there are
// fewer legal moves); it returns the first. Its move may differ from
// get_tolvane_move's, which draws fewer random numbers.
move rank_tolvane_moves(const board* position, search_control* control, std::int32_t count,
                        std::vector<ranked_line>* ranked);

}  // namespace tolvane
