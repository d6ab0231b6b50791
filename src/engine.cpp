#include "engine.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tolvane {

namespace {

// glibc's rand() is its random() with a table of 31 words: each number is the
// sum, modulo 2^32, of the sums 31 and 3 places before it, shifted right by
// one bit. srandom(1), the state of a program that never seeds it, fills the
// table from the seed with the Park-Miller generator and then throws the
// first 310 sums away. The words are kept as glibc keeps them, as signed
// 32-bit values added as unsigned ones (see random_state).
constexpr std::int32_t RANDOM_WORDS = 31;
constexpr std::int32_t RANDOM_SEPARATION = 3;
constexpr std::int32_t RANDOM_DISCARDS = 10 * RANDOM_WORDS;

constexpr std::uint32_t next_from(random_state* state) {
    const std::uint32_t sum = static_cast<std::uint32_t>(state->words[state->oldest]) +
                              static_cast<std::uint32_t>(state->words[state->three_before]);
    state->words[state->oldest] = static_cast<std::int32_t>(sum);
    state->oldest = state->oldest == RANDOM_WORDS - 1 ? 0 : state->oldest + 1;
    state->three_before = state->three_before == RANDOM_WORDS - 1 ? 0 : state->three_before + 1;
    return sum >> 1;
}

// What srandom(seed) leaves; glibc takes a seed of 0 as 1.
constexpr random_state make_random_state(std::int32_t seed) {
    random_state state{};
    // Park-Miller's multiplication modulo 2^31 - 1, in Schrage's form, which
    // never overflows 32 bits.
    std::int32_t word = seed == 0 ? 1 : seed;
    state.words[0] = word;
    for (std::int32_t i = 1; i < RANDOM_WORDS; ++i) {
        const std::int32_t high = word / 127773;
        const std::int32_t low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0) {
            word += 2147483647;
        }
        state.words[i] = word;
    }
    state.oldest = RANDOM_SEPARATION;
    state.three_before = 0;
    for (std::int32_t i = 0; i < RANDOM_DISCARDS; ++i) {
        next_from(&state);
    }
    return state;
}

constexpr random_state FIRST_RANDOM_STATE = make_random_state(1);

random_state random_generator = FIRST_RANDOM_STATE;

// What each piece code adds to the plain count's one running sum: its value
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

// The line of a node whose best move is now candidate: that move, then the
// line of the node below it, which the search of candidate has just left in
// the next row.
void extend_line(search_line* line, const move* candidate) {
    if (line == nullptr) {
        return;
    }
    const search_line* const below = line + 1;
    line->moves[0] = *candidate;
    std::copy(below->moves, below->moves + below->length, line->moves + 1);
    line->length = below->length + 1;
}

// The line of a root move just searched: the move, then the line below it.
void make_root_line(const search_control* control, const move* chosen, search_line* line) {
    if (control->lines == nullptr) {
        return;
    }
    const search_line& below = control->lines->rows[0];
    line->moves[0] = *chosen;
    std::copy(below.moves, below.moves + below.length, line->moves + 1);
    line->length = below.length + 1;
}

// Returns 1 when the side to move has a king that the other side attacks.
std::int32_t is_in_check(const board* position) {
    const std::int32_t king = position->side_to_move == WHITE ? WHITE_KING : BLACK_KING;
    const std::int32_t attacker = position->side_to_move == WHITE ? BLACK : WHITE;
    for (std::int32_t square = 0; square < 64; ++square) {
        if (position->squares[square] == king) {
            return is_square_attacked(position, square / 8, square % 8, attacker) > 0 ? 1 : 0;
        }
    }
    return 0;
}

// Returns 1, with the root move's score, when the move mates and the search
// is to know it (see search_control). Only a check can mate, and the test of
// a check is cheap beside the search for a legal reply.
std::int32_t score_mate_in_one(const board* next, const search_control* control,
                               std::int32_t* score) {
    if (control->knows_mates_in_one == 0 || !is_in_check(next) || has_legal_move(next)) {
        return 0;
    }
    // A search of depth plies below the root takes the king depth - 1 plies from its end.
    *score = next->side_to_move == BLACK ? SCORE_BLACK_KING_LOST + control->depth - 1
                                         : SCORE_WHITE_KING_LOST - control->depth + 1;
    return 1;
}

void keep_root_line(search_control* control, const move* chosen, std::int32_t is_known) {
    if (is_known) {
        control->line.moves[0] = *chosen;
        control->line.length = 1;
    } else {
        make_root_line(control, chosen, &control->line);
    }
}

// The root's moves, first_move first when the search orders its moves.
move_list* order_root_moves(move_list* moves, const search_control* control) {
    if (control->orders_moves == 0 || moves == nullptr) {
        return moves;
    }
    for (move_list* node = moves->next; node != nullptr; node = node->next) {
        if (is_same_move(node->move, control->first_move)) {
            node->prev->next = node->next;
            if (node->next != nullptr) {
                node->next->prev = node->prev;
            }
            node->prev = nullptr;
            node->next = moves;
            moves->prev = node;
            return node;
        }
    }
    return moves;
}

std::int32_t is_root_move_wanted(const search_control* control, const move& candidate) {
    if (control->root_moves == nullptr) {
        return 1;
    }
    return std::any_of(control->root_moves->begin(), control->root_moves->end(),
                       [&candidate](const move& m) { return is_same_move(m, candidate); });
}

#if defined(__x86_64__) && defined(__GNUC__)

// The processor is asked once, before main: AVX2 or not.
const std::int32_t HAS_VECTOR_COUNT =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx2") ? 1 : 0);

#else

const std::int32_t HAS_VECTOR_COUNT = 0;

#endif

}  // namespace

std::int32_t next_random() {
    return static_cast<std::int32_t>(next_from(&random_generator));
}

void restart_random() {
    random_generator = FIRST_RANDOM_STATE;
}

void seed_random(std::int32_t seed) {
    random_generator = make_random_state(seed);
}

random_state get_random_state() {
    return random_generator;
}

void set_random_state(const random_state* state) {
    random_generator = *state;
}

square_count count_squares(const board* position) {
    std::int32_t sum = 0;
    // Unrolled, the loop's own counting no longer costs as much as the squares.
#pragma GCC unroll 8
    for (const std::int32_t piece : position->squares) {
        if (piece < 0 || piece > 12) {
            continue;
        }
        sum += SQUARE_SCORES[piece];
    }
    // The king counts are never negative, so the arithmetic shift leaves
    // exactly the material.
    return {sum >> 16, (sum & 0xff) != 0 ? 1 : 0, ((sum >> 8) & 0xff) != 0 ? 1 : 0};
}

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// The squares from 8 * part on: two groups of four, loaded one by one. The
// board was most often just copied, and changed by make_move, in stores of
// such groups, and a load that spans two stores made just before waits until
// they have reached the cache.
__attribute__((target("avx2"))) __m256i load_eight_squares(const board* position,
                                                           std::int32_t part) {
    const auto* const groups = reinterpret_cast<const __m128i*>(position->squares) + 2 * part;
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(groups)),
                                   _mm_loadu_si128(groups + 1), 1);
}

// The count in one word, material * 4 + has_white_king * 2 + has_black_king:
// a record of three fields would be handed back through memory, and read
// there in a load wider than each of the stores that wrote it.
//
// The 64 codes are narrowed to bytes with signed saturation, which keeps
// 0 to 12 and turns every other code into one outside 0 to 12; a byte lookup
// then gives each square's value in pawns. The lookup reads the low four bits
// of a byte, and nothing for a byte whose top bit is set: codes above 12 get
// that bit first, and negative ones have it.
__attribute__((target("avx2"))) std::int32_t count_squares_in_one_word(const board* position) {
    const __m256i words_0 =
        _mm256_packs_epi32(load_eight_squares(position, 0), load_eight_squares(position, 1));
    const __m256i words_1 =
        _mm256_packs_epi32(load_eight_squares(position, 2), load_eight_squares(position, 3));
    const __m256i words_2 =
        _mm256_packs_epi32(load_eight_squares(position, 4), load_eight_squares(position, 5));
    const __m256i words_3 =
        _mm256_packs_epi32(load_eight_squares(position, 6), load_eight_squares(position, 7));
    __m256i codes_0 = _mm256_packs_epi16(words_0, words_1);
    __m256i codes_1 = _mm256_packs_epi16(words_2, words_3);
    const __m256i highest_code = _mm256_set1_epi8(BLACK_KING);
    codes_0 = _mm256_or_si256(codes_0, _mm256_cmpgt_epi8(codes_0, highest_code));
    codes_1 = _mm256_or_si256(codes_1, _mm256_cmpgt_epi8(codes_1, highest_code));
    // Each square's value in pawns, White's up and Black's down; two squares'
    // together (-18 to 18) still fit a byte.
    const __m256i pawns = _mm256_setr_epi8(0, 1, 3, 3, 5, 9, 0, -1, -3, -3, -5, -9, 0, 0, 0, 0, 0,
                                           1, 3, 3, 5, 9, 0, -1, -3, -3, -5, -9, 0, 0, 0, 0);
    const __m256i values =
        _mm256_add_epi8(_mm256_shuffle_epi8(pawns, codes_0), _mm256_shuffle_epi8(pawns, codes_1));
    // The byte sums count unsigned: flipping the top bit adds 128 to each of
    // the 32 bytes, taken off again once they are added.
    const __m256i sums =
        _mm256_sad_epu8(_mm256_xor_si256(values, _mm256_set1_epi8(-128)), _mm256_setzero_si256());
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    const std::int32_t material = (_mm_cvtsi128_si32(sum) - 32 * 128) * 10;
    const __m256i white_kings =
        _mm256_or_si256(_mm256_cmpeq_epi8(codes_0, _mm256_set1_epi8(WHITE_KING)),
                        _mm256_cmpeq_epi8(codes_1, _mm256_set1_epi8(WHITE_KING)));
    const __m256i black_kings =
        _mm256_or_si256(_mm256_cmpeq_epi8(codes_0, _mm256_set1_epi8(BLACK_KING)),
                        _mm256_cmpeq_epi8(codes_1, _mm256_set1_epi8(BLACK_KING)));
    return material * 4 + (_mm256_movemask_epi8(white_kings) != 0 ? 2 : 0) +
           (_mm256_movemask_epi8(black_kings) != 0 ? 1 : 0);
}

}  // namespace

#else

namespace {

// Without vector instructions of its kind the count is the plain one; no
// caller reaches it, since has_vector_count() is 0.
std::int32_t count_squares_in_one_word(const board* position) {
    const square_count count = count_squares(position);
    return count.material * 4 + count.has_white_king * 2 + count.has_black_king;
}

}  // namespace

#endif

namespace {

square_count get_square_count(std::int32_t word) {
    // The material times 4 is shifted back arithmetically, its sign kept.
    return {word >> 2, (word >> 1) & 1, word & 1};
}

}  // namespace

square_count count_squares_in_vectors(const board* position) {
    return get_square_count(count_squares_in_one_word(position));
}

std::int32_t has_vector_count() {
    return HAS_VECTOR_COUNT;
}

std::int32_t evaluate_position(const board* position) {
    const square_count count = HAS_VECTOR_COUNT != 0
                                   ? get_square_count(count_squares_in_one_word(position))
                                   : count_squares(position);
    // The draw is made on every call, before the king tests, so that the
    // random sequence does not depend on which positions lack a king.
    const std::int32_t draw = next_random();
    std::int32_t score = count.material - draw % 10 + 5;
    if (count.has_white_king == 0) {
        score = SCORE_WHITE_KING_LOST;
    }
    if (count.has_black_king == 0) {
        score = SCORE_BLACK_KING_LOST;
    }
    return score;
}

std::int32_t is_search_stopped(const search_control* control) {
    return control->stop.stop_requested() || control->nodes > control->node_limit;
}

namespace {

// The most captures that a node orders; any more are searched after the rest.
constexpr std::int32_t ORDERED_CAPTURES = 256;

// A capture's place in the order: the victim's value first, then the
// cheaper attacker; 0 for a move that captures nothing.
constexpr std::int32_t CAPTURE_VALUES[13] = {0, 1, 3, 3, 5, 9, 100, 1, 3, 3, 5, 9, 100};

std::int32_t get_capture_rank(const board* position, const move* m) {
    const std::int32_t victim = position->squares[m->to_file * 8 + m->to_rank];
    if (victim <= EMPTY || victim > BLACK_KING) {
        return 0;
    }
    const std::int32_t attacker = position->squares[m->from_file * 8 + m->from_rank];
    const std::int32_t attacker_value =
        attacker > EMPTY && attacker <= BLACK_KING ? CAPTURE_VALUES[attacker] : 0;
    return CAPTURE_VALUES[victim] * 128 - attacker_value;
}

// The captures of the list, best first, in captures; returns their number.
// Captures of equal rank keep the list's order.
std::int32_t order_captures(const board* position, move_list* moves, const move** captures) {
    std::int32_t ranks[ORDERED_CAPTURES];
    std::int32_t count = 0;
    for (move_list* node = moves; node != nullptr && count < ORDERED_CAPTURES; node = node->next) {
        const std::int32_t rank = get_capture_rank(position, &node->move);
        if (rank == 0) {
            continue;
        }
        std::int32_t at = count++;
        while (at > 0 && ranks[at - 1] < rank) {
            ranks[at] = ranks[at - 1];
            captures[at] = captures[at - 1];
            --at;
        }
        ranks[at] = rank;
        captures[at] = &node->move;
    }
    return count;
}

// alpha_beta, built three times: KEEPS_EXTRAS 1 keeps a line table or a node
// limit, 0 neither, so that the search without them pays nothing for them;
// ORDERS 1 searches captures first.
template <std::int32_t KEEPS_EXTRAS, std::int32_t ORDERS>
std::int32_t search_below(const board* position, std::int32_t depth, std::int32_t alpha,
                          std::int32_t beta, search_control* control) {
    const auto is_stopped = [control] {
        return KEEPS_EXTRAS ? is_search_stopped(control) : control->stop.stop_requested();
    };
    ++control->nodes;
    // A stopped search's scores are never used; it only has to unwind.
    if (is_stopped()) {
        return 0;
    }
    // The node's row of the line table: the line below each root move is row 0.
    search_line* line = nullptr;
    if constexpr (KEEPS_EXTRAS) {
        if (control->lines != nullptr) {
            line = &control->lines->rows[control->depth - depth];
            line->length = 0;
        }
    }
    if (depth <= 0) {
        return evaluate_position(position);
    }
    const std::int32_t white_to_move = position->side_to_move == WHITE ? 1 : 0;
    std::int32_t best = white_to_move == 1 ? INT32_MIN : INT32_MAX;
    move_list* const moves = get_pseudo_legal_moves(position);
    // Ordered, the captures come first, then the list's other moves, with
    // any captures past those ordered.
    const move* captures[ORDERS ? ORDERED_CAPTURES : 1];
    std::int32_t capture_count = 0;
    std::int32_t captures_passed = 0;
    if constexpr (ORDERS) {
        capture_count = order_captures(position, moves, captures);
    }
    std::int32_t at = 0;
    move_list* node = moves;
    for (;;) {
        const move* candidate = nullptr;
        if (ORDERS && at < capture_count) {
            candidate = captures[at++];
        } else {
            if (ORDERS) {
                while (node != nullptr && get_capture_rank(position, &node->move) != 0 &&
                       captures_passed < capture_count) {
                    ++captures_passed;
                    node = node->next;
                }
            }
            if (node == nullptr) {
                break;
            }
            candidate = &node->move;
            node = node->next;
        }
        const std::int32_t target = position->squares[candidate->to_file * 8 + candidate->to_rank];
        // Pseudo-legal moves never land on the mover's own pieces, so a king
        // here is the opponent's: the line ends, nearer the root scoring more,
        // and the line with it, before the capture, which is no move of chess.
        if (target == WHITE_KING || target == BLACK_KING) {
            delete_move_list(moves);
            if (line != nullptr) {
                line->length = 0;
            }
            return target == WHITE_KING ? SCORE_WHITE_KING_LOST - depth
                                        : SCORE_BLACK_KING_LOST + depth;
        }
        board next = *position;
        make_move(&next, candidate);
        const std::int32_t score =
            search_below<KEEPS_EXTRAS, ORDERS>(&next, depth - 1, alpha, beta, control);
        if (is_stopped()) {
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
                extend_line(line, candidate);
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
            extend_line(line, candidate);
        }
    }
    delete_move_list(moves);
    return best;
}

}  // namespace

std::int32_t alpha_beta(const board* position, std::int32_t depth, std::int32_t alpha,
                        std::int32_t beta, search_control* control) {
    if (control->orders_moves != 0) {
        return search_below<1, 1>(position, depth, alpha, beta, control);
    }
    if (control->lines != nullptr || control->node_limit != INT64_MAX) {
        return search_below<1, 0>(position, depth, alpha, beta, control);
    }
    return search_below<0, 0>(position, depth, alpha, beta, control);
}

move get_tolvane_move(const board* position, search_control* control) {
    const std::int32_t white_to_move = position->side_to_move == WHITE ? 1 : 0;
    std::int32_t best_score = white_to_move == 1 ? INT32_MIN : INT32_MAX;
    move_list* const moves = order_root_moves(get_legal_moves(position), control);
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
        std::int32_t score = 0;
        const std::int32_t is_known = score_mate_in_one(&next, control, &score);
        if (white_to_move == 1) {
            if (!is_known) {
                score = alpha_beta(&next, control->depth, best_score, INT32_MAX, control);
            }
            if (is_search_stopped(control)) {
                break;
            }
            if (score > best_score) {
                best_score = score;
                best_move = node->move;
                keep_root_line(control, &node->move, is_known);
            }
        } else {
            if (!is_known) {
                score = alpha_beta(&next, control->depth, INT32_MIN, best_score, control);
            }
            if (is_search_stopped(control)) {
                break;
            }
            if (score < best_score) {
                best_score = score;
                best_move = node->move;
                keep_root_line(control, &node->move, is_known);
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

move rank_tolvane_moves(const board* position, search_control* control, std::int32_t count,
                        std::vector<ranked_line>* ranked) {
    const std::int32_t white_to_move = position->side_to_move == WHITE ? 1 : 0;
    const auto is_better = [white_to_move](std::int32_t score, std::int32_t than) {
        return white_to_move == 1 ? score > than : score < than;
    };
    ranked->clear();
    move_list* const moves = order_root_moves(get_legal_moves(position), control);
    for (move_list* node = moves; node != nullptr; node = node->next) {
        if (!is_root_move_wanted(control, node->move)) {
            continue;
        }
        board next = *position;
        make_move(&next, &node->move);
        // Until count moves are kept each is searched with the whole window;
        // then a move need only be searched far enough to see whether it
        // beats the last one kept.
        const std::int32_t is_full = static_cast<std::int32_t>(ranked->size()) >= count;
        const std::int32_t bound =
            is_full ? ranked->back().score : (white_to_move == 1 ? INT32_MIN : INT32_MAX);
        ranked_line entry{};
        const std::int32_t is_known = score_mate_in_one(&next, control, &entry.score);
        if (!is_known) {
            entry.score = white_to_move == 1
                              ? alpha_beta(&next, control->depth, bound, INT32_MAX, control)
                              : alpha_beta(&next, control->depth, INT32_MIN, bound, control);
            if (is_search_stopped(control)) {
                break;
            }
        }
        if (is_full && !is_better(entry.score, bound)) {
            continue;
        }
        entry.line.moves[0] = node->move;
        entry.line.length = 1;
        if (!is_known) {
            make_root_line(control, &node->move, &entry.line);
        }
        // After the moves kept that score as well: the first found stays first.
        const auto at = std::find_if(ranked->begin(), ranked->end(), [&](const ranked_line& kept) {
            return is_better(entry.score, kept.score);
        });
        ranked->insert(at, entry);
        if (static_cast<std::int32_t>(ranked->size()) > count) {
            ranked->pop_back();
        }
    }
    move chosen = moves != nullptr ? moves->move : move{0, 0, 0, 0, 0};
    delete_move_list(moves);
    if (ranked->empty()) {
        if (control->root_moves != nullptr && !control->root_moves->empty()) {
            chosen = control->root_moves->front();
        }
        control->score = 0;
        control->line = search_line{};
        return chosen;
    }
    control->score = ranked->front().score;
    control->line = ranked->front().line;
    return ranked->front().line.moves[0];
}

}  // namespace tolvane
