#include "engine.h"

#include <algorithm>
#include <cstdlib>

namespace tolvane {

namespace {

// What each piece code adds to the evaluation's one running sum: its value
// from White's side in units of MATERIAL_UNIT, and one WHITE_KING_UNIT or
// BLACK_KING_UNIT for a king. The sum of a board holds the material in its upper
// half and the two king counts in the two bytes below: a board has at most
// 64 kings of a colour and its material lies within 64 queens either way, so
// no part runs into the next.
constexpr std::int32_t WHITE_KING_UNIT = 1;
constexpr std::int32_t BLACK_KING_UNIT = 1 << 8;
constexpr std::int32_t MATERIAL_UNIT = 1 << 16;
constexpr std::int32_t SQUARE_SCORES[13] = {
    0,
    10 * MATERIAL_UNIT,
    30 * MATERIAL_UNIT,
    30 * MATERIAL_UNIT,
    50 * MATERIAL_UNIT,
    90 * MATERIAL_UNIT,
    WHITE_KING_UNIT,
    -10 * MATERIAL_UNIT,
    -30 * MATERIAL_UNIT,
    -30 * MATERIAL_UNIT,
    -50 * MATERIAL_UNIT,
    -90 * MATERIAL_UNIT,
    BLACK_KING_UNIT,
};

std::int32_t is_same_move(const move& a, const move& b) {
    return a.from_file == b.from_file && a.from_rank == b.from_rank && a.to_file == b.to_file &&
           a.to_rank == b.to_rank && a.promotion == b.promotion;
}

std::int32_t is_root_move_wanted(const search_control* control, const move& candidate) {
    if (control->root_moves == nullptr) {
        return 1;
    }
    return std::any_of(control->root_moves->begin(), control->root_moves->end(),
                       [&candidate](const move& m) { return is_same_move(m, candidate); });
}

}  // namespace

std::int32_t evaluate_position(const board* position) {
    std::int32_t sum = 0;
    // Unrolled, the loop's own counting no longer costs as much as the squares.
#pragma GCC unroll 8
    for (const std::int32_t piece : position->squares) {
        // Codes that name no piece count nothing.
        if (piece < 0 || piece > 12) {
            continue;
        }
        sum += SQUARE_SCORES[piece];
    }
    // The king counts are never negative, so the arithmetic shift leaves
    // exactly the material.
    const std::int32_t material = sum >> 16;
    const std::int32_t white_kings = sum & 0xff;
    const std::int32_t black_kings = (sum >> 8) & 0xff;
    // The draw is made on every call, before the king tests, so that the
    // random sequence does not depend on which positions lack a king.
    const std::int32_t draw = std::rand();
    std::int32_t score = material - draw % 10 + 5;
    if (white_kings == 0) {
        score = SCORE_WHITE_KING_LOST;
    }
    if (black_kings == 0) {
        score = SCORE_BLACK_KING_LOST;
    }
    return score;
}

std::int32_t alpha_beta(const board* position, std::int32_t depth, std::int32_t alpha,
                        std::int32_t beta, search_control* control) {
    ++control->nodes;
    // A stopped search's scores are never used; it only has to unwind.
    if (control->stop.stop_requested()) {
        return 0;
    }
    if (depth <= 0) {
        return evaluate_position(position);
    }
    const std::int32_t white_to_move = position->side_to_move == WHITE ? 1 : 0;
    std::int32_t best = white_to_move == 1 ? INT32_MIN : INT32_MAX;
    move_list* const moves = get_pseudo_legal_moves(position);
    for (move_list* node = moves; node != nullptr; node = node->next) {
        const move* const candidate = &node->move;
        const std::int32_t target = position->squares[candidate->to_file * 8 + candidate->to_rank];
        // Pseudo-legal moves never land on the mover's own pieces, so a king
        // here is the opponent's: the line ends, nearer the root scoring more.
        if (target == WHITE_KING) {
            delete_move_list(moves);
            return SCORE_WHITE_KING_LOST - depth;
        }
        if (target == BLACK_KING) {
            delete_move_list(moves);
            return SCORE_BLACK_KING_LOST + depth;
        }
        board next = *position;
        make_move(&next, candidate);
        const std::int32_t score = alpha_beta(&next, depth - 1, alpha, beta, control);
        if (control->stop.stop_requested()) {
            break;
        }
        if (white_to_move == 1) {
            if (score > best) {
                if (score > beta) {
                    delete_move_list(moves);
                    return score;
                }
                best = score;
                if (best > alpha) {
                    alpha = best;
                }
            }
        } else if (score < best) {
            if (score < alpha) {
                delete_move_list(moves);
                return score;
            }
            best = score;
            if (best < beta) {
                beta = best;
            }
        }
    }
    delete_move_list(moves);
    return best;
}

move get_tolvane_move(const board* position, search_control* control) {
    const std::int32_t white_to_move = position->side_to_move == WHITE ? 1 : 0;
    std::int32_t best_score = white_to_move == 1 ? INT32_MIN : INT32_MAX;
    move_list* const moves = get_legal_moves(position);
    // Starting from the first legal move rather than from no move means that
    // when every move scores exactly the starting value, a move is still
    // played instead of a game end being claimed that did not happen. In every
    // other case a move that scores better than the start replaces it, so the
    // choice is the same.
    move best_move = moves != nullptr ? moves->move : move{0, 0, 0, 0, 0};
    if (control->root_moves != nullptr && !control->root_moves->empty()) {
        best_move = control->root_moves->front();
    }
    for (move_list* node = moves; node != nullptr; node = node->next) {
        if (!is_root_move_wanted(control, node->move)) {
            continue;
        }
        board next = *position;
        make_move(&next, &node->move);
        if (white_to_move == 1) {
            const std::int32_t score =
                alpha_beta(&next, control->depth, best_score, INT32_MAX, control);
            if (control->stop.stop_requested()) {
                break;
            }
            if (score > best_score) {
                best_score = score;
                best_move = node->move;
            }
        } else {
            const std::int32_t score =
                alpha_beta(&next, control->depth, INT32_MIN, best_score, control);
            if (control->stop.stop_requested()) {
                break;
            }
            if (score < best_score) {
                best_score = score;
                best_move = node->move;
            }
        }
    }
    delete_move_list(moves);
    // Still the starting value, the score would claim a lost king that no
    // search found: no root move was searched to the end. The other extreme
    // is a real score: a move after which the opponent cannot move at all.
    const std::int32_t start_score = white_to_move == 1 ? INT32_MIN : INT32_MAX;
    control->score = best_score == start_score ? 0 : best_score;
    return best_move;
}

move get_tolvane_move(const board* position) {
    search_control control;
    return get_tolvane_move(position, &control);
}

}  // namespace tolvane
