#include "level.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game.h"

namespace tolvane {

namespace {

constexpr std::int32_t PIECE_CENTIPAWNS[7] = {0, 100, 320, 330, 500, 900, 0};
// A pawn's bonus by the ranks it has advanced, more once few pieces are left.
constexpr std::int32_t PAWN_ADVANCE[8] = {0, 0, 4, 8, 14, 22, 34, 0};
constexpr std::int32_t PAWN_ADVANCE_LATE[8] = {0, 0, 8, 18, 32, 52, 80, 0};
// Below this much of pieces (pawns and kings apart) on the board, the kings
// come out and the pawns run.
constexpr std::int32_t LATE_PIECES = 1400;
// A lead of this much, with the loser left no more than a rook, drives the
// losing king to the edge and brings the winning king to it: how a lone
// king is mated.
constexpr std::int32_t MATING_LEAD = 400;
constexpr std::int32_t MATING_PIECES = 500;
// Ahead at the root by WINNING_LEAD, a level plays its best, WINNING_PLIES
// deeper than its own depth and at least WINNING_DEPTH deep, as far as the
// clock allows: no bonus could then make it give the lead back, and a won
// game is played out.
constexpr std::int32_t WINNING_LEAD = 300;
constexpr std::int32_t WINNING_DEPTH = MAX_LEVEL_DEPTH;
constexpr std::int32_t WINNING_PLIES = 3;
// Checks extend the search only this near the root, so that it ends.
constexpr std::int32_t CHECK_EXTENSION_PLIES = 12;
// The pass (null move): from this depth on, searched this much shallower.
constexpr std::int32_t PASS_DEPTH = 3;
constexpr std::int32_t PASS_REDUCTION = 2;
// Quiet moves after the first few, from this depth on, are searched a ply
// shallower first.
constexpr std::int32_t REDUCTION_DEPTH = 3;
constexpr std::int32_t FULL_DEPTH_MOVES = 3;
constexpr std::int32_t SIMPLIFYING_LEAD = 200;
// Before the late game, each open file at the king costs this much.
constexpr std::int32_t OPEN_KING_FILE = 20;
// What each piece near the other king adds for each square nearer, by type.
constexpr std::int32_t PRESSURE_WEIGHTS[7] = {0, 0, 2, 1, 2, 4, 0};
// The pieces of both sides at the start, pawns and kings apart.
constexpr std::int32_t ALL_PIECES = 2 * (2 * 320 + 2 * 330 + 2 * 500 + 900);
// The captures searched beyond the depth, at most.
constexpr std::int32_t QUIESCENCE_PLIES = 8;
constexpr std::int32_t MAX_LEVEL_PLY = 48;
constexpr std::int32_t INFINITE_SCORE = LEVEL_MATE + 1;
// A stalemate is a draw, but a shade better for the side stalemated than any
// other: a side that could draw as well otherwise never stalemates.
constexpr std::int32_t STALEMATE_SCORE = 1;
// Below this, the side to move is mated.
constexpr std::int32_t MATED_SCORE = -(LEVEL_MATE - MAX_LEVEL_MATE_PLIES);
// How deep a level looks, whatever its own depth, for a mate that its move
// would walk into.
constexpr std::int32_t SAFETY_DEPTH = 4;
// Positions remembered in a won game's search, a power of two.
constexpr std::size_t REMEMBERED_POSITIONS = std::size_t{1} << 17;

constexpr std::uint64_t get_mixed(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// A key for each piece code on each square, and for the rest of a board;
// fixed numbers, so that the random term's sequence is left alone.
struct position_keys {
    std::uint64_t pieces[16][64];
    std::uint64_t black_to_move;
    std::uint64_t castling[4];
    std::uint64_t en_passant[9];
};

constexpr position_keys make_position_keys() {
    position_keys keys{};
    std::uint64_t next = 0;
    for (auto& piece : keys.pieces) {
        for (std::uint64_t& square : piece) {
            square = get_mixed(++next);
        }
    }
    keys.black_to_move = get_mixed(++next);
    for (std::uint64_t& right : keys.castling) {
        right = get_mixed(++next);
    }
    for (std::uint64_t& file : keys.en_passant) {
        file = get_mixed(++next);
    }
    return keys;
}

constexpr position_keys POSITION_KEYS = make_position_keys();

// 0 on the edge to 3 in the centre, along one axis.
constexpr std::int32_t get_centre_closeness(std::int32_t coordinate) {
    return coordinate < 4 ? coordinate : 7 - coordinate;
}

std::int32_t get_centrality(std::int32_t square) {
    return get_centre_closeness(square / 8) + get_centre_closeness(square % 8);
}

std::int32_t get_king_square(const board* position, std::int32_t colour) {
    const std::int32_t king = colour == WHITE ? WHITE_KING : BLACK_KING;
    for (std::int32_t square = 0; square < 64; ++square) {
        if (position->squares[square] == king) {
            return square;
        }
    }
    return -1;
}

std::int32_t is_side_in_check(const board* position) {
    const std::int32_t colour = position->side_to_move;
    const std::int32_t square = get_king_square(position, colour);
    return square >= 0 && is_square_attacked(position, square / 8, square % 8,
                                             colour == WHITE ? BLACK : WHITE) > 0;
}

// The files at and beside the king with no pawn of its own on the two
// squares in front of it: the ways in for an attack. The king is on the
// square given, or -1 when the colour has none.
std::int32_t get_open_king_files(const board* position, std::int32_t colour, std::int32_t king) {
    if (king < 0) {
        return 0;
    }
    const std::int32_t pawn = colour == WHITE ? WHITE_PAWN : BLACK_PAWN;
    const std::int32_t step = colour == WHITE ? 1 : -1;
    std::int32_t open = 0;
    for (std::int32_t file = std::max(0, king / 8 - 1); file <= std::min(7, king / 8 + 1); ++file) {
        std::int32_t is_covered = 0;
        for (std::int32_t ahead = 1; ahead <= 2; ++ahead) {
            const std::int32_t rank = king % 8 + step * ahead;
            is_covered |= rank >= 0 && rank < 8 && position->squares[file * 8 + rank] == pawn;
        }
        open += is_covered == 0;
    }
    return open;
}

// 1 when the colour has a piece other than its king and pawns.
std::int32_t has_pieces(const board* position, std::int32_t colour) {
    for (const std::int32_t piece : position->squares) {
        const std::int32_t type = piece_to_piece_type(piece);
        if (piece_to_colour(piece) == colour && type != PAWN && type != KING && type != 0) {
            return 1;
        }
    }
    return 0;
}

// How close the colour's pieces stand to the other king: an attack gathers
// there, and a defence must meet it. That king is on the square given, or
// -1 when there is none.
std::int32_t get_king_pressure(const board* position, std::int32_t colour, std::int32_t king) {
    if (king < 0) {
        return 0;
    }
    std::int32_t pressure = 0;
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        if (piece_to_colour(piece) != colour) {
            continue;
        }
        const std::int32_t distance =
            std::max(std::abs(square / 8 - king / 8), std::abs(square % 8 - king % 8));
        pressure += PRESSURE_WEIGHTS[piece_to_piece_type(piece)] * (7 - distance);
    }
    return pressure;
}

std::int32_t get_material_lead(const board* position, std::int32_t colour) {
    std::int32_t lead = 0;
    for (const std::int32_t piece : position->squares) {
        const std::int32_t value = PIECE_CENTIPAWNS[piece_to_piece_type(piece)];
        lead += piece_to_colour(piece) == colour ? value : -value;
    }
    return lead;
}

// Where the kings of the side to move and of the other side stand, -1 for
// none: each colour's first from a1 on; and whether each side has one alone.
struct king_squares {
    std::int32_t own;
    std::int32_t other;
    std::int32_t is_one_each;
};

king_squares find_kings(const board* position) {
    const std::int32_t own_king = position->side_to_move == WHITE ? WHITE_KING : BLACK_KING;
    const std::int32_t other_king = position->side_to_move == WHITE ? BLACK_KING : WHITE_KING;
    king_squares kings{-1, -1, 0};
    std::int32_t counts[2] = {0, 0};
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        if (piece == own_king) {
            kings.own = counts[0]++ == 0 ? square : kings.own;
        } else if (piece == other_king) {
            kings.other = counts[1]++ == 0 ? square : kings.other;
        }
    }
    kings.is_one_each = counts[0] == 1 && counts[1] == 1;
    return kings;
}

// 1 when the move leaves the mover's king safe: not attacked, and not beside
// the other king, which is_square_attacked leaves out. The move is made on
// next, a copy of the position.
std::int32_t is_move_safe(const board* position, const king_squares& kings, const move& m,
                          board* next) {
    *next = *position;
    make_move(next, &m);
    const std::int32_t from = m.from_file * 8 + m.from_rank;
    const std::int32_t to = m.to_file * 8 + m.to_rank;
    const std::int32_t king = from == kings.own ? to : kings.own;
    const std::int32_t other_king = to == kings.other ? -1 : kings.other;
    if (king < 0) {
        return 0;
    }
    if (other_king >= 0 && std::abs(king / 8 - other_king / 8) <= 1 &&
        std::abs(king % 8 - other_king % 8) <= 1) {
        return 0;
    }
    return is_square_attacked(next, king / 8, king % 8, next->side_to_move) == 0;
}

// get_legal_moves, in its order: the pseudo-legal moves that leave the
// mover's king safe, tried with a look at that king alone rather than with
// every reply, which costs most of a node. Without one king on each side,
// the look would not answer, and the whole trial is made.
move_list* get_level_legal_moves(const board* position) {
    const king_squares kings = find_kings(position);
    if (kings.is_one_each == 0) {
        return get_legal_moves(position);
    }
    move_list* const head = get_pseudo_legal_moves(position);
    move_list* kept = nullptr;
    move_list** link = &kept;
    move_list* previous = nullptr;
    for (move_list* node = head; node != nullptr;) {
        move_list* const next = node->next;
        board trial;
        if (is_move_safe(position, kings, node->move, &trial)) {
            node->prev = previous;
            *link = node;
            link = &node->next;
            previous = node;
        } else {
            node->next = nullptr;
            delete_move_list(node);
        }
        node = next;
    }
    *link = nullptr;
    return kept;
}

// A move's place in the order: captures by the victim's value, then the
// cheaper attacker, then promotions; 0 for a quiet move.
std::int32_t get_move_rank(const board* position, const move* m) {
    std::int32_t victim = piece_to_piece_type(position->squares[m->to_file * 8 + m->to_rank]);
    const std::int32_t mover =
        piece_to_piece_type(position->squares[m->from_file * 8 + m->from_rank]);
    if (mover == PAWN && victim == 0 && m->from_file != m->to_file) {
        victim = PAWN;
    }
    std::int32_t rank = victim != 0 ? PIECE_CENTIPAWNS[victim] * 16 - mover + 16 : 0;
    if (m->promotion != 0) {
        rank += PIECE_CENTIPAWNS[m->promotion] * 8;
    }
    return rank;
}

std::int32_t is_irreversible_move(const board* position, const move* m) {
    return position->squares[m->to_file * 8 + m->to_rank] != EMPTY ||
           piece_to_piece_type(position->squares[m->from_file * 8 + m->from_rank]) == PAWN;
}

struct ranked_move {
    std::int32_t rank;
    tolvane::move move;
};

std::int32_t is_same_level_move(const move* a, const move* b) {
    return std::memcmp(a, b, sizeof *a) == 0;
}

// The legal moves, best ranked first, the killers after the captures; with
// captures_only, only the captures and promotions. Returns the number of
// legal moves of any kind.
std::int32_t get_ordered_moves(const board* position, std::int32_t captures_only,
                               const move* killers, std::vector<ranked_move>* ordered) {
    ordered->clear();
    move_list* const moves = get_level_legal_moves(position);
    std::int32_t count = 0;
    for (const move_list* node = moves; node != nullptr; node = node->next) {
        ++count;
        std::int32_t rank = get_move_rank(position, &node->move);
        if (rank == 0 && killers != nullptr) {
            rank = is_same_level_move(&node->move, &killers[0])   ? 2
                   : is_same_level_move(&node->move, &killers[1]) ? 1
                                                                  : 0;
        }
        if (captures_only == 0 || rank > 2) {
            ordered->push_back({rank, node->move});
        }
    }
    delete_move_list(moves);
    std::stable_sort(ordered->begin(), ordered->end(),
                     [](const ranked_move& a, const ranked_move& b) { return a.rank > b.rank; });
    return count;
}

void add_if_legal(const board* position, const king_squares& kings, const move& m,
                  std::vector<ranked_move>* out) {
    board next;
    if (is_move_safe(position, kings, m, &next)) {
        out->push_back({get_move_rank(position, &m), m});
    }
}

// get_level_captures, ranked, the best first.
void get_ranked_captures(const board* position, std::vector<ranked_move>* out) {
    out->clear();
    const king_squares kings = find_kings(position);
    const std::int32_t own = position->side_to_move;
    const std::int32_t forward = own == WHITE ? 1 : -1;
    const std::int32_t last_rank = own == WHITE ? 7 : 0;
    const std::int32_t passing_rank = own == WHITE ? 4 : 3;
    const auto is_enemy = [&](std::int32_t file, std::int32_t rank) {
        const std::int32_t colour = piece_to_colour(position->squares[file * 8 + rank]);
        return colour != NO_COLOUR && colour != own;
    };
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        if (piece_to_colour(piece) != own) {
            continue;
        }
        const std::int32_t file = square / 8;
        const std::int32_t rank = square % 8;
        const std::int32_t type = piece_to_piece_type(piece);
        if (type == PAWN) {
            const std::int32_t to_rank = rank + forward;
            const std::int32_t promotion = to_rank == last_rank ? QUEEN : 0;
            if (promotion != 0 && position->squares[file * 8 + to_rank] == EMPTY) {
                add_if_legal(position, kings, move{file, rank, file, to_rank, promotion}, out);
            }
            for (const std::int32_t to_file : {file - 1, file + 1}) {
                if (to_file < 0 || to_file > 7) {
                    continue;
                }
                if (is_enemy(to_file, to_rank) ||
                    (rank == passing_rank && position->en_passant_file == to_file &&
                     position->squares[to_file * 8 + to_rank] == EMPTY)) {
                    add_if_legal(position, kings, move{file, rank, to_file, to_rank, promotion},
                                 out);
                }
            }
            continue;
        }
        for (const auto& vector : MOVEVECTORS[type - KNIGHT]) {
            std::int32_t to_file = file;
            std::int32_t to_rank = rank;
            for (std::int32_t step = 0; step < vector[2]; ++step) {
                to_file += vector[0];
                to_rank += vector[1];
                if (to_file < 0 || to_file > 7 || to_rank < 0 || to_rank > 7) {
                    break;
                }
                const std::int32_t target = position->squares[to_file * 8 + to_rank];
                if (target == EMPTY) {
                    continue;
                }
                if (is_enemy(to_file, to_rank)) {
                    add_if_legal(position, kings, move{file, rank, to_file, to_rank, 0}, out);
                }
                break;
            }
        }
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const ranked_move& a, const ranked_move& b) { return a.rank > b.rank; });
}

std::uint64_t get_position_key(const board* position) {
    std::uint64_t key = 0;
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        if (piece != EMPTY) {
            key ^= POSITION_KEYS.pieces[static_cast<std::uint32_t>(piece) & 15][square];
        }
    }
    key ^= position->side_to_move == BLACK ? POSITION_KEYS.black_to_move : 0;
    const std::int32_t rights[4] = {
        position->castle_white_kingside, position->castle_white_queenside,
        position->castle_black_kingside, position->castle_black_queenside};
    for (std::int32_t right = 0; right < 4; ++right) {
        key ^= rights[right] != 0 ? POSITION_KEYS.castling[right] : 0;
    }
    const std::int32_t file = position->en_passant_file;
    key ^= file >= 0 && file < 8 ? POSITION_KEYS.en_passant[file] : POSITION_KEYS.en_passant[8];
    return key;
}

// What a search found of a position: its score, exact or a bound, so deep,
// and the best move, tried first when it comes again.
constexpr std::int32_t EXACT_SCORE = 0;
constexpr std::int32_t LOWER_BOUND = 1;
constexpr std::int32_t UPPER_BOUND = 2;

struct remembered_position {
    std::uint64_t key;
    move best;
    std::int32_t depth;
    std::int32_t score;  // a mate counted from this position, not from the root
    std::int32_t bound;
};

// A mate's score counted plies later: a score from the root made one from
// the position at ply (plies = ply), and back (plies = -ply).
std::int32_t shift_mate_score(std::int32_t score, std::int32_t plies) {
    return score > LEVEL_MATE - MAX_LEVEL_MATE_PLIES      ? score + plies
           : score < -(LEVEL_MATE - MAX_LEVEL_MATE_PLIES) ? score - plies
                                                          : score;
}

struct level_searcher {
    level_search* search;
    // Positions searched before, in a won game's search alone: deep enough
    // to meet them again by other move orders; a level's own shallow search
    // stays the one that was measured.
    std::vector<remembered_position> remembered;
    board path[MAX_LEVEL_PLY + 1];
    std::int32_t halfmoves[MAX_LEVEL_PLY + 1];  // since a capture or pawn's move, at each ply
    search_line lines[MAX_LEVEL_PLY + 2];
    std::vector<ranked_move> moves[MAX_LEVEL_PLY + 1];
    // The last two quiet moves at each ply that were too good for the other
    // side: tried early at the same ply in other lines.
    move killers[MAX_LEVEL_PLY + 1][2];
    std::int32_t quiescence_plies;  // captures searched beyond the depth, at most
    std::int32_t may_stop;          // 0 for the first depth, which nothing stops
    std::int32_t is_stopped;
};

std::int32_t check_stop(level_searcher* searcher) {
    if (searcher->is_stopped == 0 && searcher->may_stop != 0 &&
        (searcher->search->stop.stop_requested() ||
         searcher->search->nodes > searcher->search->node_limit)) {
        searcher->is_stopped = 1;
    }
    return searcher->is_stopped;
}

// 1 when the position at ply has stood before, in the search's line or in
// the game, since the last capture or pawn's move: a repetition is a draw.
std::int32_t is_repetition(const level_searcher* searcher, std::int32_t ply) {
    const board& position = searcher->path[ply];
    const std::int32_t reversible = searcher->halfmoves[ply];
    for (std::int32_t back = 2; back <= reversible; back += 2) {
        const board* earlier = nullptr;
        if (back <= ply) {
            earlier = &searcher->path[ply - back];
        } else {
            if (searcher->search->history == nullptr) {
                return 0;
            }
            const std::vector<board>& history = *searcher->search->history;
            const std::int32_t at = static_cast<std::int32_t>(history.size()) - (back - ply);
            if (at < 0) {
                return 0;
            }
            earlier = &history[static_cast<std::size_t>(at)];
        }
        if (std::memcmp(earlier, &position, sizeof position) == 0) {
            return 1;
        }
    }
    return 0;
}

void enter_move(level_searcher* searcher, std::int32_t ply, const move* m) {
    const board& position = searcher->path[ply];
    searcher->path[ply + 1] = position;
    make_move(&searcher->path[ply + 1], m);
    searcher->halfmoves[ply + 1] =
        is_irreversible_move(&position, m) ? 0 : searcher->halfmoves[ply] + 1;
}

void extend_level_line(level_searcher* searcher, std::int32_t ply, const move* m) {
    search_line& line = searcher->lines[ply];
    const search_line& below = searcher->lines[ply + 1];
    line.moves[0] = *m;
    const std::int32_t kept = std::min(below.length, MAX_LINE - 1);
    std::copy(below.moves, below.moves + kept, line.moves + 1);
    line.length = kept + 1;
}

std::int32_t evaluate_for_mover(const board* position) {
    const std::int32_t score = evaluate_for_level(position);
    return position->side_to_move == WHITE ? score : -score;
}

// The captures beyond the depth: the side to move may stand on its score,
// unless in check, when every reply is searched, and a mate is seen.
std::int32_t search_captures(level_searcher* searcher, std::int32_t ply, std::int32_t alpha,
                             std::int32_t beta, std::int32_t captures_left) {
    ++searcher->search->nodes;
    searcher->lines[ply].length = 0;
    if (check_stop(searcher)) {
        return 0;
    }
    const board& position = searcher->path[ply];
    const std::int32_t in_check = is_side_in_check(&position);
    std::int32_t best = -INFINITE_SCORE;
    if (in_check == 0) {
        best = evaluate_for_mover(&position);
        // A side that stands well enough is not stalemated in any line that matters.
        if (best >= beta || ply >= MAX_LEVEL_PLY) {
            return best;
        }
        // Even a look at one's own move alone sees the stalemate it gives.
        if (captures_left == 0) {
            return has_pieces(&position, position.side_to_move) == 0 &&
                           has_legal_move(&position) == 0
                       ? STALEMATE_SCORE
                       : best;
        }
    }
    std::vector<ranked_move>& moves = searcher->moves[ply];
    if (in_check) {
        if (get_ordered_moves(&position, 0, nullptr, &moves) == 0) {
            return -(LEVEL_MATE - ply);
        }
        if (captures_left == 0 || ply >= MAX_LEVEL_PLY) {
            return evaluate_for_mover(&position);
        }
    } else {
        get_ranked_captures(&position, &moves);
        // A stalemate comes where a side has little left to move; there the
        // whole list is worth finding.
        if (moves.empty() && has_pieces(&position, position.side_to_move) == 0 &&
            has_legal_move(&position) == 0) {
            return STALEMATE_SCORE;
        }
    }
    alpha = std::max(alpha, best);
    for (std::size_t at = 0; at < moves.size(); ++at) {
        const move candidate = moves[at].move;
        enter_move(searcher, ply, &candidate);
        const std::int32_t score =
            -search_captures(searcher, ply + 1, -beta, -alpha, captures_left - 1);
        if (searcher->is_stopped) {
            return 0;
        }
        if (score > best) {
            best = score;
            extend_level_line(searcher, ply, &candidate);
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta) {
                    break;
                }
            }
        }
    }
    return best;
}

// Negamax: the score from the side to move's side, depth plies below ply.
std::int32_t search_level(level_searcher* searcher, std::int32_t ply, std::int32_t depth,
                          std::int32_t alpha, std::int32_t beta, std::int32_t may_pass) {
    if (ply > 0 && is_repetition(searcher, ply)) {
        ++searcher->search->nodes;
        searcher->lines[ply].length = 0;
        return 0;
    }
    // The fifty moves draw, unless the move that ends them mates.
    if (ply > 0 && searcher->halfmoves[ply] >= FIFTY_MOVES_PLIES) {
        ++searcher->search->nodes;
        searcher->lines[ply].length = 0;
        const board& position = searcher->path[ply];
        if (has_legal_move(&position) == 0) {
            return is_side_in_check(&position) ? -(LEVEL_MATE - ply) : STALEMATE_SCORE;
        }
        return 0;
    }
    if (depth <= 0 || ply >= MAX_LEVEL_PLY) {
        return search_captures(searcher, ply, alpha, beta, searcher->quiescence_plies);
    }
    ++searcher->search->nodes;
    searcher->lines[ply].length = 0;
    if (check_stop(searcher)) {
        return 0;
    }
    const board& position = searcher->path[ply];
    std::vector<ranked_move>& moves = searcher->moves[ply];
    move* const killers = searcher->killers[ply];
    const std::int32_t in_check = is_side_in_check(&position);
    // A check is searched one ply further: the mates that a level must see
    // and the ones it must not walk into are lines of checks.
    if (in_check && ply < CHECK_EXTENSION_PLIES) {
        ++depth;
    }
    // A remembered score is taken before the moves are found, which cost
    // most of a node; a position with no move is never remembered.
    std::uint64_t key = 0;
    remembered_position* memory = nullptr;
    if (searcher->remembered.empty() == 0) {
        key = get_position_key(&position);
        memory = &searcher->remembered[key & (searcher->remembered.size() - 1)];
        const std::int32_t score = shift_mate_score(memory->score, -ply);
        if (memory->key == key && memory->depth >= depth &&
            (memory->bound == EXACT_SCORE || (memory->bound == LOWER_BOUND && score >= beta) ||
             (memory->bound == UPPER_BOUND && score <= alpha))) {
            return score;
        }
    }
    if (get_ordered_moves(&position, 0, killers, &moves) == 0) {
        return in_check ? -(LEVEL_MATE - ply) : STALEMATE_SCORE;
    }
    if (memory != nullptr && memory->key == key) {
        const auto found = std::find_if(moves.begin(), moves.end(), [&](const ranked_move& entry) {
            return is_same_level_move(&entry.move, &memory->best);
        });
        if (found != moves.end()) {
            std::rotate(moves.begin(), found, found + 1);
        }
    }
    const std::int32_t alpha_at_start = alpha;
    // A side that could pass and still hold beta has a move that holds it:
    // the pass is searched shallower. Not in check, and not with pawns
    // alone, where passing may be the only good move there is.
    if (may_pass && in_check == 0 && depth >= PASS_DEPTH &&
        beta < LEVEL_MATE - MAX_LEVEL_MATE_PLIES && has_pieces(&position, position.side_to_move)) {
        board& passed = searcher->path[ply + 1];
        passed = position;
        passed.side_to_move = position.side_to_move == WHITE ? BLACK : WHITE;
        passed.en_passant_file = -1;
        // No repetition is counted across a pass.
        searcher->halfmoves[ply + 1] = 0;
        const std::int32_t score =
            -search_level(searcher, ply + 1, depth - 1 - PASS_REDUCTION, -beta, -beta + 1, 0);
        if (searcher->is_stopped) {
            return 0;
        }
        if (score >= beta) {
            searcher->lines[ply].length = 0;
            return score;
        }
    }
    std::int32_t best = -INFINITE_SCORE;
    for (std::size_t at = 0; at < moves.size(); ++at) {
        const move candidate = moves[at].move;
        enter_move(searcher, ply, &candidate);
        // Quiet moves late in the order are tried a ply shallower first, and
        // searched in full only when they beat alpha.
        std::int32_t score = 0;
        const std::int32_t is_reduced = depth >= REDUCTION_DEPTH && in_check == 0 &&
                                        at >= FULL_DEPTH_MOVES && moves[at].rank == 0 &&
                                        !is_side_in_check(&searcher->path[ply + 1]);
        if (is_reduced) {
            score = -search_level(searcher, ply + 1, depth - 2, -alpha - 1, -alpha, 1);
        }
        if (is_reduced == 0 || (searcher->is_stopped == 0 && score > alpha)) {
            score = -search_level(searcher, ply + 1, depth - 1, -beta, -alpha, 1);
        }
        if (searcher->is_stopped) {
            return 0;
        }
        if (score > best) {
            best = score;
            extend_level_line(searcher, ply, &candidate);
            if (score > alpha) {
                alpha = score;
                if (alpha >= beta) {
                    if (moves[at].rank <= 2 && !is_same_level_move(&candidate, &killers[0])) {
                        killers[1] = killers[0];
                        killers[0] = candidate;
                    }
                    break;
                }
            }
        }
    }
    if (memory != nullptr) {
        const std::int32_t bound = best >= beta             ? LOWER_BOUND
                                   : best <= alpha_at_start ? UPPER_BOUND
                                                            : EXACT_SCORE;
        const move chosen =
            searcher->lines[ply].length > 0 ? searcher->lines[ply].moves[0] : moves[0].move;
        *memory = {key, chosen, depth, shift_mate_score(best, ply), bound};
    }
    return best;
}

}  // namespace

void get_level_moves(const board* position, std::vector<move>* moves) {
    moves->clear();
    move_list* const list = get_level_legal_moves(position);
    for (const move_list* node = list; node != nullptr; node = node->next) {
        moves->push_back(node->move);
    }
    delete_move_list(list);
}

void get_level_captures(const board* position, std::vector<move>* captures) {
    std::vector<ranked_move> ranked;
    get_ranked_captures(position, &ranked);
    captures->clear();
    for (const ranked_move& entry : ranked) {
        captures->push_back(entry.move);
    }
}

const level* find_level(std::int32_t rating) {
    const level* nearest = &LEVELS[0];
    for (const level& candidate : LEVELS) {
        if (std::abs(candidate.rating - rating) <= std::abs(nearest->rating - rating)) {
            nearest = &candidate;
        }
    }
    return nearest;
}

std::int32_t evaluate_for_level(const board* position) {
    std::int32_t material[3] = {0, 0, 0};
    std::int32_t pieces[3] = {0, 0, 0};
    // Each colour's first king from a1 on, as get_king_square finds it.
    std::int32_t kings[3] = {-1, -1, -1};
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        const std::int32_t type = piece_to_piece_type(piece);
        const std::int32_t colour = piece_to_colour(piece);
        material[colour] += PIECE_CENTIPAWNS[type];
        if (type != PAWN) {
            pieces[colour] += PIECE_CENTIPAWNS[type];
        }
        if (type == KING && kings[colour] < 0) {
            kings[colour] = square;
        }
    }
    const std::int32_t is_late = pieces[WHITE] + pieces[BLACK] < LATE_PIECES;
    std::int32_t place = 0;
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        const std::int32_t colour = piece_to_colour(piece);
        if (colour == NO_COLOUR) {
            continue;
        }
        const std::int32_t rank = square % 8;
        const std::int32_t advance = colour == WHITE ? rank : 7 - rank;
        const std::int32_t centrality = get_centrality(square);
        std::int32_t value = 0;
        switch (piece_to_piece_type(piece)) {
            case PAWN:
                value = is_late ? PAWN_ADVANCE_LATE[advance] : PAWN_ADVANCE[advance];
                break;
            case KNIGHT:
                value = 5 * centrality - 10;
                break;
            case BISHOP:
                value = 3 * centrality - 6;
                break;
            case QUEEN:
                value = centrality;
                break;
            case KING:
                value = is_late ? 5 * centrality : -6 * centrality - (advance > 0 ? 10 : 0);
                break;
            default:
                break;
        }
        place += colour == WHITE ? value : -value;
    }
    if (is_late == 0) {
        place -= get_open_king_files(position, WHITE, kings[WHITE]) * OPEN_KING_FILE;
        place += get_open_king_files(position, BLACK, kings[BLACK]) * OPEN_KING_FILE;
        place += get_king_pressure(position, WHITE, kings[BLACK]) -
                 get_king_pressure(position, BLACK, kings[WHITE]);
    }
    const std::int32_t lead = material[WHITE] - material[BLACK];
    std::int32_t score = lead + place;
    // The side ahead gains by each piece exchanged: fewer pieces, fewer chances.
    if (std::abs(lead) >= SIMPLIFYING_LEAD) {
        const std::int32_t traded = ALL_PIECES - pieces[WHITE] - pieces[BLACK];
        score += (lead > 0 ? traded : -traded) / 32;
    }
    const std::int32_t winner = lead >= MATING_LEAD ? WHITE : lead <= -MATING_LEAD ? BLACK : 0;
    if (winner != 0 && pieces[winner == WHITE ? BLACK : WHITE] <= MATING_PIECES) {
        const std::int32_t loser_king = kings[winner == WHITE ? BLACK : WHITE];
        const std::int32_t winner_king = kings[winner];
        if (loser_king >= 0 && winner_king >= 0) {
            const std::int32_t distance = std::abs(loser_king / 8 - winner_king / 8) +
                                          std::abs(loser_king % 8 - winner_king % 8);
            const std::int32_t drive = 12 * (6 - get_centrality(loser_king)) + 6 * (14 - distance);
            score += winner == WHITE ? drive : -drive;
        }
    }
    return score;
}

namespace {

// What one depth of a level's root search found.
struct root_result {
    std::size_t found_at;
    std::int32_t score;
    search_line line;
};

// Searches every root move iteration plies deep, the one at first_at
// first, each with its bonus; returns 0 when stopped before the end.
std::int32_t search_root(level_searcher* searcher, const std::vector<ranked_move>& roots,
                         const std::vector<std::int32_t>& bonuses, std::int32_t iteration,
                         std::size_t first_at, root_result* result) {
    std::int32_t best_total = -INFINITE_SCORE - 1000;
    *result = {first_at, 0, search_line{}};
    // The previous depth's move first, so that a stopped depth has tried it.
    std::vector<std::size_t> order;
    order.push_back(first_at);
    for (std::size_t at = 0; at < roots.size(); ++at) {
        if (at != first_at) {
            order.push_back(at);
        }
    }
    // A mate, for either side, gets no bonus: the nearer mate is taken, the
    // farther one put up with, whatever the bonuses.
    const auto is_mate = [](std::int32_t score) {
        return std::abs(score) > LEVEL_MATE - MAX_LEVEL_MATE_PLIES;
    };
    for (const std::size_t at : order) {
        const move candidate = roots[at].move;
        enter_move(searcher, 0, &candidate);
        // Only a score that, with its bonus, beats the best so far matters.
        const std::int32_t alpha = is_mate(best_total) ? best_total : best_total - bonuses[at];
        const std::int32_t score =
            -search_level(searcher, 1, iteration - 1, -INFINITE_SCORE, -alpha, 1);
        if (searcher->is_stopped) {
            return 0;
        }
        const std::int32_t total = is_mate(score) ? score : score + bonuses[at];
        if (total > best_total) {
            best_total = total;
            *result = {at, score, search_line{}};
            extend_level_line(searcher, 0, &candidate);
            result->line = searcher->lines[0];
        }
    }
    return 1;
}

}  // namespace

move get_level_move(const board* position, level_search* search) {
    search->nodes = 0;
    search->completed_depth = 0;
    search->score = 0;
    search->line = search_line{};
    auto searcher = std::make_unique<level_searcher>();
    searcher->search = search;
    searcher->path[0] = *position;
    searcher->halfmoves[0] = search->halfmove_clock;
    std::vector<ranked_move> roots;
    get_ordered_moves(position, 0, nullptr, &roots);
    if (roots.empty()) {
        return move{0, 0, 0, 0, 0};
    }
    const std::int32_t is_winning =
        get_material_lead(position, position->side_to_move) >= WINNING_LEAD;
    std::vector<std::int32_t> bonuses;
    for (std::size_t at = 0; at < roots.size(); ++at) {
        const std::int32_t margin = search->plays->margin;
        const std::int32_t draw = next_random();
        bonuses.push_back(margin > 0 && is_winning == 0 ? draw % (margin + 1) : 0);
    }
    std::int32_t depth = search->plays->depth;
    searcher->quiescence_plies = QUIESCENCE_PLIES;
    if (search->plays->oversight > 0) {
        const std::int32_t is_overlooking = next_random() % 100 < search->plays->oversight;
        // Its own move alone: what it takes and gives, and a mate in one;
        // never in a won game, lest it be thrown away.
        if (is_overlooking && is_winning == 0) {
            depth = 1;
            searcher->quiescence_plies = 0;
        }
    }
    if (is_winning) {
        depth = std::max(depth + WINNING_PLIES, WINNING_DEPTH);
        searcher->remembered.resize(REMEMBERED_POSITIONS);
    }
    depth = std::min(depth, search->depth);
    std::size_t found_at = 0;
    for (std::int32_t iteration = 1; iteration <= std::max(depth, 1); ++iteration) {
        searcher->may_stop = iteration > 1;
        root_result result{};
        if (search_root(searcher.get(), roots, bonuses, iteration, found_at, &result) == 0) {
            break;
        }
        found_at = result.found_at;
        search->completed_depth = iteration;
        search->score = result.score;
        search->line = result.line;
        // A mate within the plies searched is the nearest there is: no
        // deeper search finds a nearer one.
        if (std::abs(result.score) >= LEVEL_MATE - iteration) {
            break;
        }
    }
    // A level may choose a weaker move, but none that a search SAFETY_DEPTH
    // deep sees mated while another move is not: it walks into no mate it
    // could have seen, least of all with a game won.
    if (search->completed_depth < SAFETY_DEPTH && search->depth >= SAFETY_DEPTH) {
        searcher->may_stop = 1;
        searcher->quiescence_plies = QUIESCENCE_PLIES;
        const move chosen = roots[found_at].move;
        enter_move(searcher.get(), 0, &chosen);
        const std::int32_t score =
            -search_level(searcher.get(), 1, SAFETY_DEPTH - 1, -INFINITE_SCORE, INFINITE_SCORE, 1);
        root_result safest{};
        if (searcher->is_stopped == 0 && score < MATED_SCORE &&
            search_root(searcher.get(), roots, std::vector<std::int32_t>(roots.size(), 0),
                        SAFETY_DEPTH, found_at, &safest) != 0 &&
            safest.score > score) {
            found_at = safest.found_at;
            search->completed_depth = SAFETY_DEPTH;
            search->score = safest.score;
            search->line = safest.line;
        }
    }
    return roots[found_at].move;
}

}  // namespace tolvane
