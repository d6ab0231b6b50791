#include "game.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine.h"
#include "io.h"
#include "level.h"
#include "program.h"
#include "protocol_text.h"

namespace tolvane {

namespace {

using milliseconds = std::chrono::milliseconds;

// The engine thread: each job given, one after the other, until the record ends.
void run_engine_thread(engine_worker* worker, search_job* job) {
    for (;;) {
        stop_token abandoned;
        {
            std::unique_lock lock(worker->mutex);
            worker->changed.wait(lock,
                                 [&] { return worker->has_job != 0 || worker->is_ending != 0; });
            if (worker->is_ending) {
                return;
            }
            worker->has_job = 0;
            worker->is_working = 1;
            abandoned = worker->abandon.get_token();
        }
        run_search_job(abandoned, job);
        {
            std::lock_guard lock(worker->mutex);
            worker->is_working = 0;
        }
        worker->changed.notify_all();
    }
}

// 1 when neither side can mate: kings alone, but for one knight or bishop,
// or for bishops that all stand on squares of one colour.
std::int32_t is_dead_position(const board* position) {
    std::int32_t knights = 0;
    std::int32_t bishops_by_colour[2] = {0, 0};
    for (std::int32_t square = 0; square < 64; ++square) {
        switch (piece_to_piece_type(position->squares[square])) {
            case PAWN:
            case ROOK:
            case QUEEN:
                return 0;
            case KNIGHT:
                ++knights;
                break;
            case BISHOP:
                ++bishops_by_colour[(square / 8 + square % 8) % 2];
                break;
            default:
                break;
        }
    }
    const std::int32_t bishops = bishops_by_colour[0] + bishops_by_colour[1];
    if (knights == 0) {
        return bishops_by_colour[0] == 0 || bishops_by_colour[1] == 0;
    }
    return knights + bishops == 1;
}

// 1 when the move between the two positions took a piece or moved a pawn:
// a piece fewer, or a pawn gone from a square.
std::int32_t is_irreversible(const board* before, const board* after) {
    std::int32_t pieces_before = 0;
    std::int32_t pieces_after = 0;
    for (std::int32_t square = 0; square < 64; ++square) {
        pieces_before += before->squares[square] != EMPTY;
        pieces_after += after->squares[square] != EMPTY;
        if (piece_to_piece_type(before->squares[square]) == PAWN &&
            after->squares[square] != before->squares[square]) {
            return 1;
        }
    }
    return pieces_after < pieces_before;
}

// The line as far as its moves are legal: the search walks pseudo-legal
// moves, and a line that leaves a king to be taken goes on to no chess move.
search_line get_legal_line(const board* position, const move* found, const search_line* line) {
    search_line legal{};
    // No root move improved on the start: the line is the move played alone.
    if (line->length == 0 || std::memcmp(&line->moves[0], found, sizeof *found) != 0) {
        legal.length = is_no_move(found) ? 0 : 1;
        legal.moves[0] = *found;
        return legal;
    }
    board next = *position;
    while (legal.length < line->length && is_legal_move(&next, &line->moves[legal.length])) {
        make_move(&next, &line->moves[legal.length]);
        legal.moves[legal.length] = line->moves[legal.length];
        ++legal.length;
    }
    return legal;
}

// The figures of a search to the depth that has just found job->found; with
// several lines, the ranked ones after the first.
void keep_figures(search_job* job, std::int32_t depth, const search_control* control,
                  const std::vector<ranked_line>* ranked) {
    search_report& figures = job->figures;
    figures.depth = depth;
    figures.score = control->score;
    figures.nodes = control->nodes;
    figures.all_nodes = control->nodes;
    figures.elapsed_ms = get_elapsed_ms(job);
    figures.line = get_legal_line(&job->position, &job->found, &control->line);
    figures.next_lines.clear();
    for (std::size_t at = 1; at < ranked->size(); ++at) {
        const ranked_line& next = (*ranked)[at];
        figures.next_lines.push_back(
            {next.score, get_legal_line(&job->position, &next.line.moves[0], &next.line)});
    }
}

// One search of the job's position, depth plies deep, the root moves' included.
move search_to_depth(search_job* job, search_control* control, std::int32_t depth,
                     std::vector<ranked_line>* ranked) {
    control->depth = depth - ROOT_PLIES;
    control->root_moves = job->root_moves.empty() ? nullptr : &job->root_moves;
    ranked->clear();
    if (job->options.line_count > 1) {
        return rank_tolvane_moves(&job->position, control, job->options.line_count, ranked);
    }
    return get_tolvane_move(&job->position, control);
}

// A level's score as the figures give a score: from White's side, a pawn
// 10, a mate as the king taken after it.
std::int32_t get_level_report_score(const level_search* search, std::int32_t colour,
                                    std::int32_t* depth) {
    const std::int32_t score = colour == WHITE ? search->score : -search->score;
    const std::int32_t plies = LEVEL_MATE - std::abs(score);
    if (plies > MAX_LEVEL_MATE_PLIES) {
        return score / 10;
    }
    // The king is taken the ply after the mate; the figures count that ply.
    *depth = std::max(*depth, plies + 1);
    const std::int32_t plies_left = *depth - plies - 1;
    return score > 0 ? SCORE_BLACK_KING_LOST + plies_left : SCORE_WHITE_KING_LOST - plies_left;
}

void run_level_job(stop_token stop, search_job* job) {
    level_search search{job->hurry.get_token()};
    search.plays = find_level(job->options.level);
    // A depth below the full one was asked for (go depth, sd) and caps the
    // level too; the full depth is only the default, which a level's won
    // games go past.
    search.depth = job->depth < MAX_DEPTH ? job->depth : MAX_LEVEL_DEPTH;
    search.node_limit = job->options.node_limit;
    search.history = &job->history;
    search.halfmove_clock = job->halfmove_clock;
    job->found = get_level_move(&job->position, &search);
    search_report& figures = job->figures;
    std::int32_t depth = search.completed_depth;
    figures.score = get_level_report_score(&search, job->position.side_to_move, &depth);
    figures.depth = depth;
    figures.nodes = search.nodes;
    figures.all_nodes = search.nodes;
    figures.elapsed_ms = get_elapsed_ms(job);
    figures.line = get_legal_line(&job->position, &job->found, &search.line);
    figures.next_lines.clear();
    if (job->options.reports && figures.depth > 0) {
        post_search_report(stop, &figures);
    }
    post_engine_move(stop, &job->found);
}

void wait_until_idle(engine_worker* worker) {
    std::unique_lock lock(worker->mutex);
    worker->changed.wait(lock, [&] { return worker->has_job == 0 && worker->is_working == 0; });
}

}  // namespace

// Told under the mutex and woken by a plain notification: a stop request
// alone did not always wake the waiting thread under Wine.
engine_worker::~engine_worker() {
    {
        std::lock_guard lock(mutex);
        is_ending = 1;
    }
    changed.notify_all();
    thread.join();
}

board& current_board(game_record* record) {
    return record->positions.back();
}

void setup_record(game_record* record, const board* position, std::int32_t halfmove_clock) {
    record->positions.assign(1, *position);
    record->first_halfmove_clock = halfmove_clock;
}

void play_move(game_record* record, const move* m) {
    board next = current_board(record);
    make_move(&next, m);
    record->positions.push_back(next);
}

std::int32_t count_moves_of_side_to_move(const game_record* record) {
    return static_cast<std::int32_t>((record->positions.size() - 1) / 2);
}

std::int32_t get_game_state(const game_record* record) {
    const board& position = record->positions.back();
    // Asked after every move: most positions have a move, and the first found says so.
    if (!has_legal_move(&position)) {
        return get_result_type(&position) == RESULT_TYPE_CHECKMATE ? GAME_CHECKMATE
                                                                   : GAME_STALEMATE;
    }
    if (is_dead_position(&position)) {
        return GAME_DRAW_BY_MATERIAL;
    }
    // The en-passant file counts whenever a pawn has just advanced two
    // squares, so such a position stands once, whatever a capture there
    // could do: a repetition is claimed no sooner than every judge counts it.
    const auto is_same = [&position](const board& other) {
        return std::memcmp(&other, &position, sizeof position) == 0;
    };
    if (std::count_if(record->positions.begin(), record->positions.end(), is_same) >= 3) {
        return GAME_DRAW_BY_REPETITION;
    }
    if (get_halfmove_clock(record) >= FIFTY_MOVES_PLIES) {
        return GAME_DRAW_BY_FIFTY_MOVES;
    }
    return GAME_GOES_ON;
}

std::int32_t is_without_move(std::int32_t game_state) {
    return game_state == GAME_CHECKMATE || game_state == GAME_STALEMATE;
}

std::int32_t get_halfmove_clock(const game_record* record) {
    std::int32_t clock = record->first_halfmove_clock;
    for (std::size_t at = 1; at < record->positions.size(); ++at) {
        clock = is_irreversible(&record->positions[at - 1], &record->positions[at]) ? 0 : clock + 1;
    }
    return clock;
}

void start_random_game(game_record* record, std::int32_t seed) {
    if (seed == 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const std::int64_t ticks =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        seed = static_cast<std::int32_t>(ticks % MAX_RANDOM_SEED) + 1;
    }
    record->next_seed = seed;
    log_note("random games: seed " + std::to_string(seed));
}

void start_search(game_record* record, std::int32_t depth, std::int32_t is_analysis,
                  std::int32_t moves_made, const std::vector<move>* root_moves,
                  const search_options* options) {
    abandon_search(record);
    // No search runs now, so the generator may change hands.
    if (record->next_seed != 0) {
        seed_random(record->next_seed);
        record->next_seed = 0;
    }
    search_job* job = &record->job;
    job->position = current_board(record);
    job->depth = depth;
    job->is_analysis = is_analysis;
    job->started = std::chrono::steady_clock::now();
    job->hurry = stop_source{};
    job->root_moves = root_moves != nullptr ? *root_moves : std::vector<move>{};
    job->options = options != nullptr ? *options : ONE_DEPTH;
    job->history.clear();
    job->halfmove_clock = 0;
    if (job->options.level != 0) {
        job->halfmove_clock = get_halfmove_clock(record);
        const std::int32_t count = static_cast<std::int32_t>(record->positions.size()) - 1;
        const std::int32_t first = std::max(0, count - job->halfmove_clock);
        job->history.assign(record->positions.begin() + first, record->positions.end() - 1);
    }
    job->found = move{0, 0, 0, 0, 0};
    job->figures = search_report{};
    record->hurry_at = NO_DEADLINE;
    record->is_searching = 1;
    if (record->worker == nullptr) {
        record->worker = std::make_unique<engine_worker>();
        record->worker->thread = std::thread(run_engine_thread, record->worker.get(), job);
    }
    if (is_analysis == 0) {
        set_search_deadline(record, moves_made);
    }
    engine_worker& worker = *record->worker;
    {
        std::lock_guard lock(worker.mutex);
        worker.abandon = stop_source{};
        worker.has_job = 1;
    }
    worker.changed.notify_all();
}

void set_search_deadline(game_record* record, std::int32_t moves_made) {
    const std::int32_t budget = get_move_budget(&record->clock, moves_made);
    if (budget != NO_LIMIT) {
        record->hurry_at = std::chrono::steady_clock::now() + milliseconds(budget);
    }
    // With no time at all the search is not even begun (or goes no further):
    // the first legal move, at once, however busy the machine.
    if (budget == 0) {
        record->job.hurry.request_stop();
    }
}

void hurry_search(game_record* record) {
    if (record->is_searching) {
        record->job.hurry.request_stop();
    }
    record->hurry_at = NO_DEADLINE;
}

void abandon_search(game_record* record) {
    if (record->is_searching) {
        record->worker->abandon.request_stop();
        record->job.hurry.request_stop();
        wake_search_threads();
        // Released for the wait alone, since the search may need it to see its stop.
        // No producer can post meanwhile: the command being handled holds the slot.
        event_objects.mutex.unlock();
        wait_until_idle(record->worker.get());
        event_objects.mutex.lock();
        record->is_searching = 0;
    }
    record->hurry_at = NO_DEADLINE;
}

std::int32_t wait_for_game_event(game_record* record, std::unique_lock<std::mutex>* lock) {
    if (record->hurry_at == NO_DEADLINE) {
        wait_for_event(lock);
        return 1;
    }
    if (wait_for_event_until(lock, record->hurry_at) == 0) {
        hurry_search(record);
        return 0;
    }
    return 1;
}

void end_search(game_record* record) {
    // The thread that posted has let go of the slot and needs only its own mutex.
    wait_until_idle(record->worker.get());
    record->is_searching = 0;
    record->hurry_at = NO_DEADLINE;
}

std::int32_t get_elapsed_ms(const search_job* job) {
    const auto elapsed = std::chrono::steady_clock::now() - job->started;
    return static_cast<std::int32_t>(std::chrono::duration_cast<milliseconds>(elapsed).count());
}

std::int32_t get_mate_moves(const search_report* figures, std::int32_t colour) {
    const std::int32_t centipawns = score_to_centipawns(figures->score, figures->depth, colour);
    return centipawns > MATE_CENTIPAWNS ? centipawns - MATE_CENTIPAWNS : 0;
}

std::int32_t get_mate_depth(std::int32_t moves) {
    return moves < MAX_ANALYSIS_DEPTH / 2 ? 2 * moves + 1 : MAX_ANALYSIS_DEPTH;
}

void run_search_job(stop_token stop, search_job* job) {
    if (job->options.level != 0) {
        run_level_job(stop, job);
        return;
    }
    const std::unique_ptr<line_table> lines = std::make_unique<line_table>();
    std::vector<ranked_line> ranked;
    const search_options& options = job->options;
    if (options.deepens == 0) {
        search_control control{job->hurry.get_token()};
        control.lines = lines.get();
        job->found = search_to_depth(job, &control, job->depth, &ranked);
        keep_figures(job, job->depth, &control, &ranked);
        // A search cut short shows no figures: its depth was not completed.
        if (is_search_stopped(&control)) {
            job->figures.depth = 0;
            job->figures.line.length = 0;
            job->figures.next_lines.clear();
        }
        post_engine_move(stop, &job->found);
        return;
    }
    const random_state first_draws = get_random_state();
    const std::int32_t colour = job->position.side_to_move;
    const std::int32_t last_depth = options.mate_moves > 0 ? get_mate_depth(options.mate_moves)
                                    : options.goes_on      ? MAX_ANALYSIS_DEPTH
                                                           : job->depth;
    std::int64_t all_nodes = 0;
    for (std::int32_t depth = 1; depth <= last_depth; ++depth) {
        if (depth == job->depth) {
            set_random_state(&first_draws);
        }
        // Nothing stops the first depth, a matter of microseconds: without it
        // there is no move to play, and "stop" wants one.
        search_control control{depth == 1 ? stop_token{} : job->hurry.get_token()};
        control.node_limit = depth == 1 ? INT64_MAX : options.node_limit - all_nodes;
        control.lines = lines.get();
        // Every depth but the job's may search as it likes, as fast as it can.
        control.knows_mates_in_one = depth != job->depth;
        control.orders_moves = depth != job->depth;
        control.first_move = job->found;
        const move found = search_to_depth(job, &control, depth, &ranked);
        all_nodes += control.nodes;
        if (is_search_stopped(&control)) {
            break;
        }
        job->found = found;
        keep_figures(job, depth, &control, &ranked);
        job->figures.all_nodes = all_nodes;
        // A position without a move has no line to report, only its result.
        if (options.reports && !is_no_move(&found)) {
            post_search_report(stop, &job->figures);
        }
        const std::int32_t mate_moves = get_mate_moves(&job->figures, colour);
        if (is_no_move(&found) || all_nodes >= options.node_limit ||
            (options.mate_moves > 0 && mate_moves > 0 && mate_moves <= options.mate_moves)) {
            break;
        }
    }
    post_engine_move(stop, &job->found);
}

}  // namespace tolvane
