#include "engine.h"

#include <cstdlib>

namespace tolvane {

namespace {

// Material by piece code, from White's side; kings count nothing here because
// their presence is tested instead.
constexpr std::int32_t PIECE_VALUES[13] = {0, 10, 30, 30, 50, 90, 0, -10, -30, -30, -50, -90, 0};

// Which king each piece code is, as a bit, so that one OR per square notes
// both kings without a branch on the piece.
constexpr std::int32_t WHITE_KING_BIT = 1;
constexpr std::int32_t BLACK_KING_BIT = 2;
constexpr std::int32_t KING_BITS[13] = {
    0, 0, 0, 0, 0, 0, WHITE_KING_BIT, 0, 0, 0, 0, 0, BLACK_KING_BIT};

}  // namespace

std::int32_t evaluate_position(const board* position) {
    std::int32_t material = 0;
    std::int32_t kings_seen = 0;
    // Unrolled, the loop's own counting no longer costs as much as the squares.
#pragma GCC unroll 8
    for (const std::int32_t piece : position->squares) {
        // Codes that name no piece count nothing.
        if (piece < 0 || piece > 12) {
            continue;
        }
        material += PIECE_VALUES[piece];
        kings_seen |= KING_BITS[piece];
    }
    // The draw is made on every call, before the king tests, so that the
    // random sequence does not depend on which positions lack a king.
    const std::int32_t draw = std::rand();
    std::int32_t score = material - draw % 10 + 5;
    if ((kings_seen & WHITE_KING_BIT) == 0) {
        score = SCORE_WHITE_KING_LOST;
    }
    if ((kings_seen & BLACK_KING_BIT) == 0) {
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
    for (move_list* node = moves; node != nullptr; node = node->next) {
        board next = *position;
        make_move(&next, &node->move);
        if (white_to_move == 1) {
            const std::int32_t score =
                alpha_beta(&next, SEARCH_DEPTH, best_score, INT32_MAX, control);
            if (control->stop.stop_requested()) {
                break;
            }
            if (score > best_score) {
                best_score = score;
                best_move = node->move;
            }
        } else {
            const std::int32_t score =
                alpha_beta(&next, SEARCH_DEPTH, INT32_MIN, best_score, control);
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
    return best_move;
}

move get_tolvane_move(const board* position) {
    search_control control;
    return get_tolvane_move(position, &control);
}

}  // namespace tolvane
