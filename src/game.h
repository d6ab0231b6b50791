// The game and the search that the full protocol and UCI share: the record
// of the positions played, the search job in its engine thread with its time
// budget, hurry and abandon, and the figures of a finished search.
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
inline constexpr char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
inline constexpr std::chrono::steady_clock::time_point NO_DEADLINE =
    std::chrono::steady_clock::time_point::max();
// The interfaces' form for a mate: this plus the number of moves to it.
inline constexpr std::int32_t MATE_CENTIPAWNS = 100000;

// One search in an engine thread: what it is given, and what it leaves for
// the main loop, which reads that only once it has joined the thread.
struct search_job {
    tolvane::board position;
    std::int32_t depth;                     // plies, the root moves included
    std::int32_t is_analysis;               // 1: no clock hurries it
    std::vector<tolvane::move> root_moves;  // the only root moves searched; empty for all
    std::chrono::steady_clock::time_point started;
    std::stop_source hurry;  // ends the search with the best move found so far
    tolvane::move found;     // the all-zero move when there is no legal move
    std::int32_t score;      // of the move found, from White's side
    std::int64_t nodes;
};

// A game, owned by the main loop of a front end, and the search that runs for it.
struct game_record {
    std::vector<tolvane::board>
        positions;  // from the first position on; the last is the current one
    time_control clock;
    std::chrono::steady_clock::time_point hurry_at;  // when the running search must end
    search_job job;
    std::jthread engine_thread;  // joinable while a search runs or its move is unhandled
};

board& current_board(game_record* record);
// Starts the record from the position alone.
void setup_record(game_record* record, const board* position);
void play_move(game_record* record, const move* m);
// The moves of the side to move so far, as the time control counts them.
std::int32_t count_engine_moves(const game_record* record);

std::int32_t is_no_move(const move* m);
std::int32_t has_legal_move(const board* position);
// Returns 1 for a coordinate move: a from and a to square, perhaps a promotion letter.
std::int32_t is_move_text(const char* text);
// Returns the arguments when the text is the word, alone (an empty text) or
// followed by a blank; otherwise null.
const char* get_arguments(const char* text, const char* word);
// Loads the FEN into *position when it is well formed and may be played
// from; returns 0, changing nothing, otherwise.
std::int32_t read_position(const char* fen, board* position);

// Starts a search of the current position for depth plies, after abandoning
// the running one, over the root moves given (all when null). Unless it is an
// analysis, the clock's share of a move (moves_made of the engine's so far)
// hurries it.
void start_search(game_record* record, std::int32_t depth, std::int32_t is_analysis,
                  std::int32_t moves_made, const std::vector<move>* root_moves);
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
// Joins the engine thread that posted its move.
void end_search(game_record* record);

std::int32_t get_elapsed_ms(const search_job* job);
// A score from White's side in centipawns from the side of colour, a mate
// as MATE_CENTIPAWNS and its moves; depth is the search's, in plies.
std::int32_t score_to_centipawns(std::int32_t score, std::int32_t depth, std::int32_t colour);

void search_engine(std::stop_token stop, search_job* job);

}  // namespace tolvane
