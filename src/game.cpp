#include "game.h"

#include <cstring>

#include "engine.h"
#include "tolvane.h"

namespace tolvane {

namespace {

// Scores of a king lost within this distance of the search's constants stand for a mate.
constexpr std::int32_t MATE_BAND = 1000;

using milliseconds = std::chrono::milliseconds;

}  // namespace

board& current_board(game_record* record) {
    return record->positions.back();
}

void setup_record(game_record* record, const board* position) {
    record->positions.assign(1, *position);
}

void play_move(game_record* record, const move* m) {
    board next = current_board(record);
    make_move(&next, m);
    record->positions.push_back(next);
}

std::int32_t count_engine_moves(const game_record* record) {
    return static_cast<std::int32_t>((record->positions.size() - 1) / 2);
}

std::int32_t is_no_move(const move* m) {
    return m->from_file == m->to_file && m->from_rank == m->to_rank;
}

std::int32_t has_legal_move(const board* position) {
    return get_result_type(position) == RESULT_TYPE_NONE;
}

std::int32_t is_move_text(const char* text) {
    if (!has_move_shape(text)) {
        return 0;
    }
    return text[4] == '\0' || (std::strchr("qrbnQRBN", text[4]) != nullptr && text[5] == '\0');
}

const char* get_arguments(const char* text, const char* word) {
    const std::size_t length = std::strlen(word);
    if (std::strncmp(text, word, length) != 0) {
        return nullptr;
    }
    if (text[length] == '\0') {
        return text + length;
    }
    return text[length] == ' ' ? text + length + 1 : nullptr;
}

std::int32_t read_position(const char* fen, board* position) {
    if (!is_well_formed_fen(fen)) {
        return 0;
    }
    board loaded{};
    setup_board(&loaded, fen);
    if (!is_legal_position(&loaded)) {
        return 0;
    }
    *position = loaded;
    return 1;
}

void start_search(game_record* record, std::int32_t depth, std::int32_t is_analysis,
                  std::int32_t moves_made, const std::vector<move>* root_moves) {
    abandon_search(record);
    search_job* job = &record->job;
    job->position = current_board(record);
    job->depth = depth;
    job->is_analysis = is_analysis;
    job->started = std::chrono::steady_clock::now();
    job->hurry = std::stop_source{};
    job->root_moves = root_moves != nullptr ? *root_moves : std::vector<move>{};
    job->found = move{0, 0, 0, 0, 0};
    job->score = 0;
    job->nodes = 0;
    record->hurry_at = NO_DEADLINE;
    if (is_analysis == 0) {
        set_search_deadline(record, moves_made);
    }
    record->engine_thread = std::jthread(search_engine, job);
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
    if (record->engine_thread.joinable()) {
        record->job.hurry.request_stop();
    }
    record->hurry_at = NO_DEADLINE;
}

void abandon_search(game_record* record) {
    if (record->engine_thread.joinable()) {
        record->engine_thread.request_stop();
        record->job.hurry.request_stop();
        // Released for the join alone, since the search may need it to see its stop.
        // No producer can post meanwhile: the command being handled holds the slot.
        event_objects.mutex.unlock();
        record->engine_thread.join();
        event_objects.mutex.lock();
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
    // The thread that posted has let go of the mutex and is ending.
    record->engine_thread.join();
    record->hurry_at = NO_DEADLINE;
}

std::int32_t get_elapsed_ms(const search_job* job) {
    const auto elapsed = std::chrono::steady_clock::now() - job->started;
    return static_cast<std::int32_t>(std::chrono::duration_cast<milliseconds>(elapsed).count());
}

std::int32_t score_to_centipawns(std::int32_t score, std::int32_t depth, std::int32_t colour) {
    std::int32_t centipawns;
    if (score >= SCORE_BLACK_KING_LOST - MATE_BAND || score <= SCORE_WHITE_KING_LOST + MATE_BAND) {
        // A king taken with k plies of depth left was mated by the move
        // depth - k - 1 plies from the root.
        const std::int64_t plies_left =
            score > 0 ? static_cast<std::int64_t>(score) - SCORE_BLACK_KING_LOST
                      : static_cast<std::int64_t>(SCORE_WHITE_KING_LOST) - score;
        const std::int64_t plies = depth - plies_left - 1;
        const std::int32_t moves = plies > 1 ? static_cast<std::int32_t>((plies + 1) / 2) : 1;
        centipawns = score > 0 ? MATE_CENTIPAWNS + moves : -MATE_CENTIPAWNS - moves;
    } else {
        centipawns = score * 10;
    }
    return colour == WHITE ? centipawns : -centipawns;
}

void search_engine(std::stop_token stop, search_job* job) {
    search_control control{job->hurry.get_token()};
    control.depth = job->depth - 1;
    if (!job->root_moves.empty()) {
        control.root_moves = &job->root_moves;
    }
    const move found = get_tolvane_move(&job->position, &control);
    job->found = found;
    job->score = control.score;
    job->nodes = control.nodes;
    post_engine_move(stop, &found);
}

}  // namespace tolvane
