// The game layer that the full protocol and UCI share. Rules about one board
// live in chess.h; the rules about a game, which may need its history, live
// here: the record of the positions played and the game's state after each
// move. Beside them, the search job in its engine thread, with its time
// budget, hurry and abandon, and the figures of a finished search.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chess.h"
#include "clock.h"
#include "engine.h"
#include "stop.h"

namespace tolvane {

inline constexpr std::chrono::steady_clock::time_point NO_DEADLINE =
    std::chrono::steady_clock::time_point::max();

// What get_game_state gives: the game goes on, or how it has ended.
inline constexpr std::int32_t GAME_GOES_ON = 0;
inline constexpr std::int32_t GAME_CHECKMATE = 1;  // the side to move is mated
inline constexpr std::int32_t GAME_STALEMATE =
    2;  // the side to move has no move, and is not in check
// Draws by the rules, though the side to move has a move: the position
// stands for the third time; a hundred plies have passed without a capture
// or a pawn's move; neither side can mate (kings alone, but for one knight
// or bishop, or bishops all on squares of one colour).
inline constexpr std::int32_t GAME_DRAW_BY_REPETITION = 3;
inline constexpr std::int32_t GAME_DRAW_BY_FIFTY_MOVES = 4;
inline constexpr std::int32_t GAME_DRAW_BY_MATERIAL = 5;

// The plies without a capture or a pawn's move that draw a game.
inline constexpr std::int32_t FIFTY_MOVES_PLIES = 100;

// How a search may go beyond one search to its depth. A deepening search
// searches depth 1, 2, ... up to its depth and keeps the move of the deepest
// one completed: the first is always completed, whatever hurries it. The
// search to the job's depth draws the random numbers that a search of that
// depth alone would have drawn, so that it finds the same move with the same
// nodes. The other depths search as fast as they can, captures first, and
// know a mate in one when they see it, so that a short clock that ends the
// search before its depth still finds it. With several lines the search ranks that many root moves
// at each depth; with mate_moves it deepens until it has found a mate in that many moves or
// searched deep enough to find one.
struct search_options {
    std::int32_t deepens;     // 1: depth by depth, as above
    std::int32_t goes_on;     // 1: and on past the depth, until stopped (an analysis)
    std::int64_t node_limit;  // nodes in all, past which no depth is begun or completed
    std::int32_t reports;     // 1: posts the figures of each depth as it completes it
    std::int32_t line_count;  // the root moves ranked, 1 or more
    std::int32_t mate_moves;  // 0, or the moves of the mate sought
    std::int32_t level;       // 0, or the rating of the level that plays (see level.h)
};

// The most root moves that a search ranks: no chess position has more legal moves.
inline constexpr std::int32_t MAX_LINE_COUNT = 218;

// The options of a search to its depth alone, with one line.
inline constexpr search_options ONE_DEPTH = {0, 0, INT64_MAX, 0, 1, 0, 0};

// The moves of the mate for the side to move that the figures show, or 0.
std::int32_t get_mate_moves(const search_report* figures, std::int32_t colour);
// The deepest a mate in moves needs: the king is taken the ply after the mate.
std::int32_t get_mate_depth(std::int32_t moves);

// One search in an engine thread: what it is given, and what it leaves for
// the main loop, which reads that only once the thread has finished it.
struct search_job {
    tolvane::board position;
    std::int32_t depth;                     // plies, the root moves included
    std::int32_t is_analysis;               // 1: no clock hurries it
    std::vector<tolvane::move> root_moves;  // the only root moves searched; empty for all
    // For a level: the game's positions since the last capture or pawn's
    // move, the current one not included, and the plies since that move.
    std::vector<tolvane::board> history;
    std::int32_t halfmove_clock;
    search_options options;
    std::chrono::steady_clock::time_point started;
    stop_source hurry;      // ends the search with the best move found so far
    tolvane::move found;    // the all-zero move when there is no legal move
    search_report figures;  // of the depth that found it, depth 0 before the first is completed
};

// The engine thread of a game, started for its first search and kept for the
// ones after: a thread's start costs more than a shallow search. Going away,
// it ends the thread, which must be idle.
struct engine_worker {
    std::mutex mutex;                 // over the flags and abandon
    std::condition_variable changed;  // a job is given, the thread is idle again, or it is to end
    std::int32_t has_job;             // a search is given and not yet begun
    std::int32_t is_working;          // the thread is searching or posting its move
    std::int32_t is_ending;           // the thread is to return
    stop_source abandon;              // of the job given last
    std::thread thread;

    ~engine_worker();
};

// A game, owned by the main loop of a front end, and the search that runs for it.
struct game_record {
    std::vector<tolvane::board>
        positions;                      // from the first position on; the last is the current one
    std::int32_t first_halfmove_clock;  // of the first position: plies since a capture or pawn move
    time_control clock;
    std::chrono::steady_clock::time_point hurry_at;  // when the running search must end
    search_job job;
    std::int32_t is_searching;              // 1 while a search runs or its move is unhandled
    std::int32_t next_seed;                 // the random numbers' seed for the next search, or 0
    std::unique_ptr<engine_worker> worker;  // from the first search on, which pins the record
};

board& current_board(game_record* record);
// Starts the record from the position alone, its halfmove clock as given.
void setup_record(game_record* record, const board* position, std::int32_t halfmove_clock = 0);
void play_move(game_record* record, const move* m);
// The moves that the side to move has made so far, as the time control counts them.
std::int32_t count_moves_of_side_to_move(const game_record* record);
// The state of the game after its last move, one of the GAME_ values. Every
// front end's end of a game comes from here: the rules that need the game's
// history, such as draws by repetition, belong here too.
std::int32_t get_game_state(const game_record* record);
// 1 for the states in which the side to move has no legal move.
std::int32_t is_without_move(std::int32_t game_state);
// The plies since the last capture or pawn's move, as the fifty-move rule counts them.
std::int32_t get_halfmove_clock(const game_record* record);

// The most that a seed of random games may be: the generator's words stay below 2^31 - 1.
inline constexpr std::int32_t MAX_RANDOM_SEED = 2147483646;

// Random games: the random numbers of the game begun start from the seed
// given, or, for 0, from one that the clock gives, so that each game differs.
// The seed is written to the log, so that a game can be played again, and
// the next search starts from it.
void start_random_game(game_record* record, std::int32_t seed);

// Starts a search of the current position for depth plies, after abandoning
// the running one, over the root moves given (all when null). Unless it is an
// analysis, the clock's share of a move (moves_made of the engine's so far)
// hurries it.
void start_search(game_record* record, std::int32_t depth, std::int32_t is_analysis,
                  std::int32_t moves_made, const std::vector<move>* root_moves,
                  const search_options* options = nullptr);
// The clock's share of a move, from now, for the running search.
void set_search_deadline(game_record* record, std::int32_t moves_made);
// Ends a running search at once with the best move it has; it is still posted.
void hurry_search(game_record* record);
// Stops a running search and joins it; whatever it found is never posted.
// The caller holds event_objects.mutex, as for every step below.
void abandon_search(game_record* record);
// Waits for the next event; returns 0 when, first, the running search's
// time was up and it was hurried.
std::int32_t wait_for_game_event(game_record* record, std::unique_lock<std::mutex>* lock);
// Ends the search whose move was posted, once the engine thread has let it go.
void end_search(game_record* record);

std::int32_t get_elapsed_ms(const search_job* job);

// Runs the job's search and posts the move it found, unless stop, the job's
// abandon, comes first.
void run_search_job(stop_token stop, search_job* job);

}  // namespace tolvane
