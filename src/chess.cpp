#include "chess.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

constexpr std::int32_t MOVEVECTORS[5][8][3] = {
    // KNIGHT
    {{1, 2, 1},
     {2, 1, 1},
     {2, -1, 1},
     {1, -2, 1},
     {-1, -2, 1},
     {-2, -1, 1},
     {-2, 1, 1},
     {-1, 2, 1}},
    // BISHOP
    {{1, 1, 7}, {1, -1, 7}, {-1, -1, 7}, {-1, 1, 7}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    // ROOK
    {{0, 1, 7}, {1, 0, 7}, {0, -1, 7}, {-1, 0, 7}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    // QUEEN
    {{0, 1, 7}, {1, 0, 7}, {0, -1, 7}, {-1, 0, 7}, {1, 1, 7}, {1, -1, 7}, {-1, -1, 7}, {-1, 1, 7}},
    // KING
    {{0, 1, 1}, {1, 0, 1}, {0, -1, 1}, {-1, 0, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
};

namespace {

// FEN letter of each piece code; EMPTY is drawn as a space.
constexpr char PIECE_LETTERS[] = " PNBRQKpnbrqk";

// Colour and type of each piece code.
constexpr std::int32_t PIECE_COLOURS[13] = {NO_COLOUR, WHITE, WHITE, WHITE, WHITE, WHITE, WHITE,
                                            BLACK,     BLACK, BLACK, BLACK, BLACK, BLACK};
constexpr std::int32_t PIECE_TYPES[13] = {0,    PAWN,   KNIGHT, BISHOP, ROOK,  QUEEN, KING,
                                          PAWN, KNIGHT, BISHOP, ROOK,   QUEEN, KING};

// The rows of MOVEVECTORS in the form the walks use. A step of (file step,
// rank step) moves a square's index by file step * 8 + rank step: that is the
// row's offset. From each square a row takes its max steps, cut short where
// the next one would leave the board: walking no farther spares an edge test
// on every square.
struct row_walk {
    std::int32_t offset;
    std::int32_t steps;
};

struct row_table {
    std::int32_t rows[5];  // the rows before the block's trailing rows of max steps 0
    row_walk walks[5][64][8];
};

constexpr row_table make_row_table() {
    row_table table{};
    for (std::int32_t block = 0; block < 5; ++block) {
        for (std::int32_t row = 0; row < 8; ++row) {
            const std::int32_t* const vector = MOVEVECTORS[block][row];
            if (vector[2] > 0) {
                table.rows[block] = row + 1;
            }
            for (std::int32_t square = 0; square < 64; ++square) {
                std::int32_t file = square / 8 + vector[0];
                std::int32_t rank = square % 8 + vector[1];
                std::int32_t steps = 0;
                while (steps < vector[2] && file >= 0 && file <= 7 && rank >= 0 && rank <= 7) {
                    ++steps;
                    file += vector[0];
                    rank += vector[1];
                }
                table.walks[block][square][row] = {vector[0] * 8 + vector[1], steps};
            }
        }
    }
    return table;
}

constexpr row_table ROWS = make_row_table();

std::int32_t square_at(const board* position, std::int32_t file, std::int32_t rank) {
    return position->squares[file * 8 + rank];
}

std::int32_t opponent_of(std::int32_t colour) {
    return colour == WHITE ? BLACK : WHITE;
}

// A board holds only the codes EMPTY to BLACK_KING: setup_board and make_move
// write no other. So the rules' inner loops look a square's code up in the
// tables without the range test of piece_to_colour and piece_to_piece_type.
std::int32_t type_on(const board* position, std::int32_t square) {
    return PIECE_TYPES[position->squares[square]];
}

// Counts the sliders of one kind, and the queens, that attack the square
// along the rows of that piece type's block: each line up to its first piece
// that is neither.
std::int32_t count_line_attacks(const board* position, std::int32_t square, std::int32_t piece_type,
                                std::int32_t slider, std::int32_t queen) {
    const row_walk* const walks = ROWS.walks[piece_type - 2][square];
    std::int32_t count = 0;
    for (std::int32_t row = 0; row < ROWS.rows[piece_type - 2]; ++row) {
        std::int32_t target = square;
        for (std::int32_t step = 0; step < walks[row].steps; ++step) {
            target += walks[row].offset;
            const std::int32_t piece = position->squares[target];
            if (piece == slider || piece == queen) {
                ++count;
            } else if (piece != EMPTY) {
                break;
            }
        }
    }
    return count;
}

// Nodes are single heap blocks, taken and given back through the sized
// operators: told the block's size, the release heap frees it without first
// looking up which of its size classes the address belongs to.
move_list* allocate_node() {
    return static_cast<move_list*>(::operator new(sizeof(move_list)));
}

void release_node(move_list* node) {
    ::operator delete(node, sizeof(move_list));
}

void link_at_head(move_list** head, move_list* node) {
    node->prev = nullptr;
    node->next = *head;
    if (*head != nullptr) {
        (*head)->prev = node;
    }
    *head = node;
}

void push_move(move_list** head, std::int32_t from_file, std::int32_t from_rank,
               std::int32_t to_file, std::int32_t to_rank, std::int32_t promotion) {
    move_list* const node = allocate_node();
    node->move = {from_file, from_rank, to_file, to_rank, promotion};
    link_at_head(head, node);
}

// The moves of one generation in the order in which the scan finds them,
// each as from + (to << 8) + (promotion << 16). They are pushed onto the list
// only once the scan is done, so that the scan's loops run without a call
// into the heap between one square and the next. No piece has more than 27
// moves (a queen in the centre; a pawn has at most 12), so 27 for each square
// is room enough for any board. The scan writes through a pointer to the end
// of the moves found so far, which each of its steps takes and returns.
using found_move = std::uint32_t;

struct found_moves {
    found_move moves[64 * 27 + 8];  // a row writes 8 moves at once
};

found_move* add_found_move(found_move* end, std::int32_t from, std::int32_t to,
                           std::int32_t promotion) {
    *end = static_cast<found_move>(from + (to << 8) + (promotion << 16));
    return end + 1;
}

// A board's squares as sets of 64 bits, bit n for square n: those that hold
// a piece of the side to move, those that hold any piece, and those that hold
// a pawn of the side to move.
struct square_sets {
    std::uint64_t own;
    std::uint64_t occupied;
    std::uint64_t pawns;
};

#if defined(__SSE2__)
// The codes of the part-th 16 squares, narrowed to bytes: the generator's
// boards hold only the codes EMPTY to BLACK_KING, which fit bytes as they are.
__m128i get_square_codes(const board* position, std::int32_t part) {
    const auto* const squares = reinterpret_cast<const __m128i*>(position->squares) + 4 * part;
    return _mm_packs_epi16(
        _mm_packs_epi32(_mm_loadu_si128(squares), _mm_loadu_si128(squares + 1)),
        _mm_packs_epi32(_mm_loadu_si128(squares + 2), _mm_loadu_si128(squares + 3)));
}
#endif

// 16 squares at a time, where the processor has SSE2.
square_sets get_square_sets(const board* position, std::int32_t own) {
    square_sets sets{0, 0, 0};
    const std::int32_t pawn = piece_type_and_colour_to_piece(PAWN, own);
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(static_cast<char>(own == WHITE ? EMPTY : WHITE_KING));
    const __m128i above =
        _mm_set1_epi8(static_cast<char>(own == WHITE ? BLACK_PAWN : BLACK_KING + 1));
    for (std::int32_t part = 0; part < 4; ++part) {
        const __m128i codes = get_square_codes(position, part);
        const __m128i owned =
            _mm_and_si128(_mm_cmpgt_epi8(codes, below), _mm_cmplt_epi8(codes, above));
        const __m128i empty = _mm_cmpeq_epi8(codes, _mm_setzero_si128());
        const __m128i pawns = _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(pawn)));
        sets.own |= static_cast<std::uint64_t>(_mm_movemask_epi8(owned)) << (16 * part);
        sets.occupied |= static_cast<std::uint64_t>(~_mm_movemask_epi8(empty) & 0xffff)
                         << (16 * part);
        sets.pawns |= static_cast<std::uint64_t>(_mm_movemask_epi8(pawns)) << (16 * part);
    }
#else
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        sets.own |= static_cast<std::uint64_t>(PIECE_COLOURS[piece] == own) << square;
        sets.occupied |= static_cast<std::uint64_t>(piece != EMPTY) << square;
        sets.pawns |= static_cast<std::uint64_t>(piece == pawn) << square;
    }
#endif
    return sets;
}

// make_move writes a square as the whole group of four that holds it, the
// other three as they were. A board is copied (by the release build's code)
// and read by the vector code here and in the evaluation in such groups of
// 16 bytes; a load that finds its group written by one store takes the
// stored value at once, but one that spans a smaller store made just before
// must wait until that store has reached the cache, which made the
// evaluation of a board just made the slowest part of the search. in_groups
// 0 writes the square alone.
void put_square(board* position, std::int32_t in_groups, std::int32_t square, std::int32_t piece) {
#if defined(__SSE2__)
    if (in_groups != 0) {
        static constexpr std::int32_t LANES[4][4] = {
            {-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, -1}};
        auto* const group = reinterpret_cast<__m128i*>(position->squares) + (square >> 2);
        const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(LANES[square & 3]));
        _mm_storeu_si128(group, _mm_or_si128(_mm_andnot_si128(lane, _mm_loadu_si128(group)),
                                             _mm_and_si128(lane, _mm_set1_epi32(piece))));
        return;
    }
#else
    static_cast<void>(in_groups);
#endif
    position->squares[square] = piece;
}

// The squares that hold the piece code, the same way.
std::uint64_t get_piece_set(const board* position, std::int32_t piece) {
    std::uint64_t set = 0;
#if defined(__SSE2__)
    for (std::int32_t part = 0; part < 4; ++part) {
        const __m128i found = _mm_cmpeq_epi8(get_square_codes(position, part),
                                             _mm_set1_epi8(static_cast<char>(piece)));
        set |= static_cast<std::uint64_t>(_mm_movemask_epi8(found)) << (16 * part);
    }
#else
    for (std::int32_t square = 0; square < 64; ++square) {
        set |= static_cast<std::uint64_t>(position->squares[square] == piece) << square;
    }
#endif
    return set;
}

// The lines along which a square is attacked, as sets of squares: the
// queen's rows, of which the rook's are the first four and the bishop's the
// last four. From a square, a row reaches the squares of its max steps that
// lie on the board (reach), of which end is the farthest, or the square itself
// when there is none. The first piece met on the row is then the nearest
// square of reach that is occupied, or end: the lowest such square for a row
// whose steps raise the index, the highest for one whose steps lower it.
struct row_reach {
    std::uint64_t reach;
    std::uint64_t end;
};

struct move_places {
    std::int32_t file;
    std::int32_t rank;
};

constexpr std::int32_t QUEEN_BLOCK = QUEEN - 2;

// 1 when the rook's rows are the queen's first four and the bishop's its last four.
constexpr std::int32_t are_queen_rows() {
    for (std::int32_t row = 0; row < 4; ++row) {
        for (std::int32_t column = 0; column < 3; ++column) {
            if (MOVEVECTORS[ROOK - 2][row][column] != MOVEVECTORS[QUEEN_BLOCK][row][column] ||
                MOVEVECTORS[BISHOP - 2][row][column] != MOVEVECTORS[QUEEN_BLOCK][row + 4][column]) {
                return 0;
            }
        }
    }
    return 1;
}

static_assert(are_queen_rows() == 1);

// A piece's rows from a square that take at least one step from there, in
// row order.
struct square_rows {
    std::int32_t count;
    std::int8_t first[8];  // the square of its first step
    found_move moves[8];   // a knight's or a king's moves
    std::uint64_t firsts;  // the squares of the first steps
};

struct reach_table {
    square_rows piece_rows[5][64];  // by MOVEVECTORS block and square
    row_reach rows[64][8];          // by square, the queen's rows
    std::int32_t rises[8];          // 1 when the row's steps raise the index
    // The moves of a row's 8 steps from square 0: a from square's own moves
    // add from + (from << 8) to each.
    std::int32_t moves[8][8];
    std::int8_t distances[64][64];     // steps from the first square to the second along a row
    std::uint64_t lines[64][2];        // by square, the squares of the rook's and the bishop's rows
    std::uint64_t knight_squares[64];  // the squares a knight reaches from each square
    std::uint64_t king_squares[64];    // and a king
    // By the colour of a pawn: the squares from which a pawn of that colour
    // attacks each square.
    std::uint64_t pawn_squares[3][64];
    move_places places[64];  // each square's file and rank, as a move names them
};

constexpr reach_table make_reach_table() {
    reach_table table{};
    for (std::int32_t block = 0; block < 5; ++block) {
        for (std::int32_t square = 0; square < 64; ++square) {
            square_rows& rows = table.piece_rows[block][square];
            for (std::int32_t row = 0; row < 8; ++row) {
                const row_walk& walk = ROWS.walks[block][square][row];
                if (walk.steps == 0) {
                    continue;
                }
                const std::int32_t first = square + walk.offset;
                rows.first[rows.count] = static_cast<std::int8_t>(first);
                rows.moves[rows.count] = static_cast<found_move>(square + (first << 8));
                rows.firsts |= std::uint64_t{1} << first;
                ++rows.count;
            }
        }
    }
    for (const std::int32_t block : {QUEEN_BLOCK, KNIGHT - 2, KING - 2}) {
        for (std::int32_t row = 0; row < 8; ++row) {
            const std::int32_t offset = ROWS.walks[block][0][row].offset;
            if (block == QUEEN_BLOCK) {
                table.rises[row] = offset > 0 ? 1 : 0;
                for (std::int32_t step = 0; step < 8; ++step) {
                    table.moves[row][step] = (step + 1) * offset * 256;
                }
            }
            for (std::int32_t square = 0; square < 64; ++square) {
                row_reach reach{0, std::uint64_t{1} << square};
                for (std::int32_t step = 1; step <= ROWS.walks[block][square][row].steps; ++step) {
                    reach.reach |= std::uint64_t{1} << (square + step * offset);
                    reach.end = std::uint64_t{1} << (square + step * offset);
                }
                if (block == QUEEN_BLOCK) {
                    table.rows[square][row] = reach;
                    table.lines[square][row < 4 ? 0 : 1] |= reach.reach;
                    for (std::int32_t step = 1; step <= ROWS.walks[block][square][row].steps;
                         ++step) {
                        table.distances[square][square + step * offset] =
                            static_cast<std::int8_t>(step);
                    }
                } else if (block == KNIGHT - 2) {
                    table.knight_squares[square] |= reach.reach;
                } else {
                    table.king_squares[square] |= reach.reach;
                }
            }
        }
    }
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t file = square / 8;
        const std::int32_t rank = square % 8;
        table.places[square] = {file, rank};
        for (const std::int32_t colour : {WHITE, BLACK}) {
            const std::int32_t pawn_rank = rank + (colour == WHITE ? -1 : 1);
            for (const std::int32_t pawn_file : {file - 1, file + 1}) {
                if (pawn_file >= 0 && pawn_file <= 7 && pawn_rank >= 0 && pawn_rank <= 7) {
                    table.pawn_squares[colour][square] |= std::uint64_t{1}
                                                          << (pawn_file * 8 + pawn_rank);
                }
            }
        }
    }
    return table;
}

constexpr reach_table REACH = make_reach_table();

// How a pawn of each colour moves, by colour: how far one rank forward moves
// its square's index, the rank of its two-square advance, the rank from which
// it captures en passant and the rank from which every move promotes.
struct pawn_rules {
    std::int32_t dir;
    std::int32_t start_rank;
    std::int32_t en_passant_rank;
    std::int32_t promotion_rank;
};

constexpr pawn_rules PAWN_RULES[3] = {{0, 0, 0, 0}, {1, 1, 4, 6}, {-1, 6, 3, 1}};

// A promoting pawn move is listed once per promotion, as add_promotions_to_list
// pushes them: knight, bishop, rook, queen, so that the queen ends nearest the
// head.
found_move* add_promotions(found_move* end, std::int32_t from, std::int32_t to) {
    for (std::int32_t promotion = KNIGHT; promotion <= QUEEN; ++promotion) {
        end = add_found_move(end, from, to, promotion);
    }
    return end;
}

std::int32_t is_in(std::uint64_t set, std::int32_t square) {
    return static_cast<std::int32_t>((set >> square) & 1);
}

// The squares from which a step of offset lands in the set.
std::uint64_t get_squares_before(std::uint64_t set, std::int32_t offset) {
    return offset > 0 ? set >> offset : set << -offset;
}

constexpr std::uint64_t get_rank_set(std::int32_t rank) {
    return std::uint64_t{0x0101010101010101} << rank;
}

// The pawns of the side to move by the moves that they make, worked out for
// all of them at once: a pawn's own moves are then a test of a bit for each.
// A pawn's index moves by dir for each rank it advances and by 8 for each
// file, and no pawn stands on its last rank, so no step leaves the board
// through a rank; one toward a file beyond the edge leaves the set of 64.
struct pawn_sets {
    std::uint64_t advances;  // one square forward
    std::uint64_t doubles;   // two squares forward
    std::uint64_t before;    // toward the file before: a capture, or en passant
    std::uint64_t after;     // toward the file after
    std::uint64_t promoting;
};

pawn_sets get_pawn_sets(const board* position, const square_sets& sets, const pawn_rules& rules) {
    const std::uint64_t pawns = sets.pawns;
    const std::uint64_t empty = ~sets.occupied;
    const std::uint64_t opponents = sets.occupied & ~sets.own;
    const std::int32_t dir = rules.dir;
    pawn_sets moves{};
    moves.advances = pawns & get_squares_before(empty, dir);
    moves.doubles =
        moves.advances & get_rank_set(rules.start_rank) & get_squares_before(empty, 2 * dir);
    moves.before = pawns & get_squares_before(opponents, dir - 8);
    moves.after = pawns & get_squares_before(opponents, dir + 8);
    // En passant onto the en-passant file, from beside it, whatever stands there.
    const std::int32_t file = position->en_passant_file;
    if (file >= 0) {
        const std::int32_t square = file * 8 + rules.en_passant_rank;
        moves.before |= file <= 6 ? pawns & (std::uint64_t{1} << (square + 8)) : 0;
        moves.after |= file >= 1 ? pawns & (std::uint64_t{1} << (square - 8)) : 0;
    }
    moves.promoting = pawns & get_rank_set(rules.promotion_rank);
    return moves;
}

// A pawn's moves in list order: forward, two forward, toward the file
// before, toward the file after.
found_move* add_pawn_moves(const pawn_sets& moves, found_move* end, std::int32_t from,
                           std::int32_t dir) {
    if (is_in(moves.promoting, from)) {
        if (is_in(moves.advances, from)) {
            end = add_promotions(end, from, from + dir);
        }
        if (is_in(moves.before, from)) {
            end = add_promotions(end, from, from + dir - 8);
        }
        if (is_in(moves.after, from)) {
            end = add_promotions(end, from, from + dir + 8);
        }
        return end;
    }
    if (is_in(moves.advances, from)) {
        end = add_found_move(end, from, from + dir, 0);
    }
    if (is_in(moves.doubles, from)) {
        end = add_found_move(end, from, from + 2 * dir, 0);
    }
    if (is_in(moves.before, from)) {
        end = add_found_move(end, from, from + dir - 8, 0);
    }
    if (is_in(moves.after, from)) {
        end = add_found_move(end, from, from + dir + 8, 0);
    }
    return end;
}

// The first piece met on one row from the square, or the square itself when
// the row leaves the board at once.
std::int32_t get_first_met(const square_sets& sets, std::int32_t square, std::int32_t row) {
    const row_reach& reach = REACH.rows[square][row];
    const std::uint64_t met = (sets.occupied & reach.reach) | reach.end;
    return REACH.rises[row] != 0 ? std::countr_zero(met | std::uint64_t{1} << 63)
                                 : 63 - std::countl_zero(met | 1);
}

// A slider's queen rows first_row to last_row - 1, each run on to the first
// piece met: all 8 of its steps are written at once and as many kept as the
// piece can make, none where an own piece stands next to it or the row
// leaves the board at once. No row is tested before it is counted: the
// processor would often guess such a test wrong, and with the rows known
// where this is called, each takes its own few instructions.
struct slider_moves {
    found_move* end;
    std::uint64_t firsts_met;  // the square of each row's first piece met
};

slider_moves add_sliding_moves(const square_sets& sets, found_move* end, std::int32_t from,
                               std::int32_t first_row, std::int32_t last_row) {
    std::uint64_t firsts_met = 0;
    const std::uint64_t own_others = sets.own & ~(std::uint64_t{1} << from);
    const std::int32_t from_move = from + (from << 8);
    for (std::int32_t queen_row = first_row; queen_row < last_row; ++queen_row) {
        const std::int32_t first = get_first_met(sets, from, queen_row);
        found_move* const moves = end;
#if defined(__SSE2__)
        const __m128i from_moves = _mm_set1_epi32(from_move);
        const auto* const steps = reinterpret_cast<const __m128i*>(REACH.moves[queen_row]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(moves),
                         _mm_add_epi32(from_moves, _mm_loadu_si128(steps)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(moves) + 1,
                         _mm_add_epi32(from_moves, _mm_loadu_si128(steps + 1)));
#else
        for (std::int32_t step = 0; step < 8; ++step) {
            moves[step] = static_cast<found_move>(from_move + REACH.moves[queen_row][step]);
        }
#endif
        end += REACH.distances[from][first] - is_in(own_others, first);
        firsts_met |= std::uint64_t{1} << first;
    }
    return {end, firsts_met};
}

// A knight's and a king's rows take one step each.
found_move* add_single_steps(const square_sets& sets, found_move* end, std::int32_t from,
                             std::int32_t piece_type) {
    const square_rows& rows = REACH.piece_rows[piece_type - 2][from];
    for (std::int32_t row = 0; row < rows.count; ++row) {
        if (!is_in(sets.own, rows.first[row])) {
            *end++ = rows.moves[row];
        }
    }
    return end;
}

// The pieces of one colour that can attack a square, by how they attack it;
// kings are left out, as is_square_attacked leaves them out.
struct attacker_sets {
    std::uint64_t pawns;
    std::uint64_t knights;
    std::uint64_t straight;  // rooks and queens
    std::uint64_t diagonal;  // bishops and queens
};

attacker_sets get_attacker_sets(const board* position, std::int32_t colour) {
    attacker_sets sets{0, 0, 0, 0};
    const std::int32_t pawn = piece_type_and_colour_to_piece(PAWN, colour);
    const std::int32_t knight = piece_type_and_colour_to_piece(KNIGHT, colour);
    const std::int32_t bishop = piece_type_and_colour_to_piece(BISHOP, colour);
    const std::int32_t rook = piece_type_and_colour_to_piece(ROOK, colour);
    const std::int32_t queen = piece_type_and_colour_to_piece(QUEEN, colour);
#if defined(__SSE2__)
    for (std::int32_t part = 0; part < 4; ++part) {
        const __m128i codes = get_square_codes(position, part);
        const auto set_of = [&codes, part](std::int32_t piece) {
            const __m128i found = _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(piece)));
            return static_cast<std::uint64_t>(_mm_movemask_epi8(found)) << (16 * part);
        };
        const std::uint64_t queens = set_of(queen);
        sets.pawns |= set_of(pawn);
        sets.knights |= set_of(knight);
        sets.straight |= set_of(rook) | queens;
        sets.diagonal |= set_of(bishop) | queens;
    }
#else
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        const std::uint64_t bit = std::uint64_t{1} << square;
        sets.pawns |= piece == pawn ? bit : 0;
        sets.knights |= piece == knight ? bit : 0;
        sets.straight |= piece == rook || piece == queen ? bit : 0;
        sets.diagonal |= piece == bishop || piece == queen ? bit : 0;
    }
#endif
    return sets;
}

// Whether is_square_attacked would count anything: only the first piece on
// each line can be a slider that counts, and a count of one settles it.
std::int32_t is_attacked(const square_sets& sets, const attacker_sets& attackers,
                         std::int32_t square, std::int32_t colour) {
    if ((attackers.pawns & REACH.pawn_squares[colour][square]) != 0 ||
        (attackers.knights & REACH.knight_squares[square]) != 0) {
        return 1;
    }
    // A line with no slider of its kind on it needs no look for its first piece.
    if ((attackers.straight & REACH.lines[square][0]) == 0 &&
        (attackers.diagonal & REACH.lines[square][1]) == 0) {
        return 0;
    }
    for (std::int32_t row = 0; row < 8; ++row) {
        const std::uint64_t sliders = row < 4 ? attackers.straight : attackers.diagonal;
        if ((sliders & REACH.rows[square][row].reach) != 0 &&
            is_in(sliders, get_first_met(sets, square, row))) {
            return 1;
        }
    }
    return 0;
}

// The castling flags stand for king and rook on their start squares, so only
// the squares between them and the king's path are examined.
found_move* add_castling_moves(const board* position, const square_sets& sets, found_move* end,
                               std::int32_t from, std::int32_t own, std::int32_t opponent) {
    const std::int32_t kingside =
        own == WHITE ? position->castle_white_kingside : position->castle_black_kingside;
    const std::int32_t queenside =
        own == WHITE ? position->castle_white_queenside : position->castle_black_queenside;
    const std::int32_t kingside_free =
        kingside && !is_in(sets.occupied, from + 8) && !is_in(sets.occupied, from + 2 * 8);
    const std::int32_t queenside_free = queenside && !is_in(sets.occupied, from - 8) &&
                                        !is_in(sets.occupied, from - 2 * 8) &&
                                        !is_in(sets.occupied, from - 3 * 8);
    if (!kingside_free && !queenside_free) {
        return end;
    }
    const attacker_sets attackers = get_attacker_sets(position, opponent);
    if (is_attacked(sets, attackers, from, opponent)) {
        return end;
    }
    if (kingside_free && !is_attacked(sets, attackers, from + 8, opponent) &&
        !is_attacked(sets, attackers, from + 2 * 8, opponent)) {
        end = add_found_move(end, from, from + 2 * 8, 0);
    }
    if (queenside_free && !is_attacked(sets, attackers, from - 8, opponent) &&
        !is_attacked(sets, attackers, from - 2 * 8, opponent)) {
        end = add_found_move(end, from, from - 2 * 8, 0);
    }
    return end;
}

// A rook leaving its corner, or anything arriving there, ends that corner's
// right; the corners are a1, h1, a8 and h8.
void clear_corner_right(board* position, std::int32_t square) {
    switch (square) {
        case 0 * 8 + 0:
            position->castle_white_queenside = 0;
            break;
        case 7 * 8 + 0:
            position->castle_white_kingside = 0;
            break;
        case 0 * 8 + 7:
            position->castle_black_queenside = 0;
            break;
        case 7 * 8 + 7:
            position->castle_black_kingside = 0;
            break;
        default:
            break;
    }
}

// The pseudo-legal moves of the side to move, given the board's square sets,
// and the squares of the opponent's pieces that they take.
struct generated_list {
    move_list* head;
    std::uint64_t captures;  // the squares of the opponent's pieces that the moves take
};

generated_list generate_moves(const board* position, const square_sets& sets) {
    const std::int32_t own = position->side_to_move;
    const std::int32_t opponent = opponent_of(own);
    const pawn_rules& rules = PAWN_RULES[own];
    const pawn_sets pawn_moves = get_pawn_sets(position, sets, rules);
    // Every square that a move lands on, and some that none does.
    std::uint64_t landed = get_squares_before(pawn_moves.before, 8 - rules.dir) |
                           get_squares_before(pawn_moves.after, -8 - rules.dir);
    found_moves found_moves;  // only the moves before end are ever read
    found_move* end = found_moves.moves;
    // In index order: a1, a2, ... a8, b1, ... h8. The pawns before each other
    // piece are taken together, without a look at the board.
    std::uint64_t pawns = sets.pawns;
    for (std::uint64_t pieces = sets.own & ~sets.pawns;; pieces &= pieces - 1) {
        // All the pawns left once no other piece is.
        const std::uint64_t pawns_before = pawns & ((pieces & (0 - pieces)) - 1);
        for (std::uint64_t pawn = pawns_before; pawn != 0; pawn &= pawn - 1) {
            end = add_pawn_moves(pawn_moves, end, std::countr_zero(pawn), rules.dir);
        }
        pawns &= ~pawns_before;
        if (pieces == 0) {
            break;
        }
        const std::int32_t square = std::countr_zero(pieces);
        const std::int32_t piece_type = type_on(position, square);
        if (piece_type == KNIGHT) {
            end = add_single_steps(sets, end, square, KNIGHT);
            landed |= REACH.knight_squares[square];
        } else if (piece_type == KING) {
            end = add_single_steps(sets, end, square, KING);
            landed |= REACH.king_squares[square];
            end = add_castling_moves(position, sets, end, square, own, opponent);
        } else {
            // Most sliders are boxed in by their own pieces while the pieces
            // stand close.
            if ((REACH.piece_rows[piece_type - 2][square].firsts & ~sets.own) == 0) {
                continue;
            }
            const slider_moves slides =
                piece_type == BISHOP ? add_sliding_moves(sets, end, square, 4, 8)
                : piece_type == ROOK ? add_sliding_moves(sets, end, square, 0, 4)
                                     : add_sliding_moves(sets, end, square, 0, 8);
            end = slides.end;
            landed |= slides.firsts_met;
        }
    }
    // Each move is pushed at the head, so the last found is the head: the
    // list is built from there, each node linked to the one before it.
    move_list* head = nullptr;
    move_list** link = &head;
    move_list* previous = nullptr;
    for (const found_move* found = end; found != found_moves.moves;) {
        --found;
        const std::int32_t from = *found & 0xff;
        const std::int32_t to = (*found >> 8) & 0xff;
        move_list* const node = allocate_node();
        node->prev = previous;
        // The from and to squares' file and rank as two 8-byte copies.
        std::memcpy(&node->move.from_file, &REACH.places[from], sizeof(move_places));
        std::memcpy(&node->move.to_file, &REACH.places[to], sizeof(move_places));
        node->move.promotion = static_cast<std::int32_t>(*found >> 16);
        *link = node;
        link = &node->next;
        previous = node;
    }
    *link = nullptr;
    return {head, landed & sets.occupied & ~sets.own};
}

// The squares of the kings among the pieces of the set.
std::uint64_t get_king_set(const board* position, std::uint64_t pieces) {
    std::uint64_t kings = 0;
    for (; pieces != 0; pieces &= pieces - 1) {
        const std::int32_t square = std::countr_zero(pieces);
        kings |= static_cast<std::uint64_t>(type_on(position, square) == KING) << square;
    }
    return kings;
}

// What the trials of a position's moves start from: its square sets, the
// squares of the mover's kings and of the opponent's pawns.
struct trial_base {
    square_sets sets;
    std::uint64_t kings;
    std::uint64_t opponent_pawns;
};

trial_base get_trial_base(const board* position) {
    const std::int32_t own = position->side_to_move;
    const square_sets sets = get_square_sets(position, own);
    return {sets, get_king_set(position, sets.own),
            get_piece_set(position, piece_type_and_colour_to_piece(PAWN, opponent_of(own)))};
}

// The square sets of the board that make_move leaves after a move of the
// list, for the side that moves next, taken from the sets before it: a trial
// board then need not be read again square by square. The opponent's pieces
// only stay or are taken. A castling, rare, moves the rook as well, and its
// board is read.
square_sets get_sets_after_move(const board* position, const trial_base& base, const move& m,
                                const board* trial) {
    const std::int32_t from = m.from_file * 8 + m.from_rank;
    const std::int32_t to = m.to_file * 8 + m.to_rank;
    const std::int32_t piece_type = type_on(position, from);
    const std::int32_t file_step = m.to_file - m.from_file;
    if (piece_type == KING && (file_step == 2 || file_step == -2)) {
        return get_square_sets(trial, trial->side_to_move);
    }
    const square_sets& sets = base.sets;
    std::uint64_t vacated = std::uint64_t{1} << from;
    // A pawn that changes file onto an empty square takes the pawn beside it.
    if (piece_type == PAWN && file_step != 0 && !is_in(sets.occupied, to)) {
        vacated |= std::uint64_t{1} << (m.to_file * 8 + m.from_rank);
    }
    const std::uint64_t arrived = std::uint64_t{1} << to;
    const std::uint64_t taken = vacated | arrived;
    return {sets.occupied & ~sets.own & ~taken, (sets.occupied & ~vacated) | arrived,
            base.opponent_pawns & ~taken};
}

// is_legal_position, given the board's square sets and the squares of the
// kings of the side not to move: a pseudo-legal move never lands on a piece of
// its own side, so a king it lands on is one of those. The pieces that the
// list's moves take, gathered as it is made, answer for every node at once.
std::int32_t has_no_king_capture(const board* position, const square_sets& sets,
                                 std::uint64_t kings) {
    const generated_list moves = generate_moves(position, sets);
    delete_move_list(moves.head);
    return (moves.captures & kings) == 0;
}

// make_move, which writes each square it changes as its group of four (see
// put_square) when in_groups is 1, or alone: a trial's board is read square
// by square, and a lone store costs less.
void apply_move(board* position, const move* m, std::int32_t in_groups) {
    std::int32_t* const squares = position->squares;
    const std::int32_t own = position->side_to_move;
    const std::int32_t from = m->from_file * 8 + m->from_rank;
    const std::int32_t to = m->to_file * 8 + m->to_rank;
    const std::int32_t piece = squares[from];
    const std::int32_t piece_type = type_on(position, from);
    const std::int32_t file_step = m->to_file - m->from_file;

    position->en_passant_file = -1;
    if (piece_type == PAWN) {
        const std::int32_t rank_step = m->to_rank - m->from_rank;
        if (rank_step == 2 || rank_step == -2) {
            position->en_passant_file = m->to_file;
        }
        // A pawn that changes file onto an empty square takes en passant the
        // pawn beside it, on the rank it leaves.
        if (file_step != 0 && squares[to] == EMPTY) {
            put_square(position, in_groups, m->to_file * 8 + m->from_rank, EMPTY);
        }
    }

    put_square(position, in_groups, to,
               m->promotion != 0 ? piece_type_and_colour_to_piece(m->promotion, own) : piece);
    put_square(position, in_groups, from, EMPTY);

    if (piece_type == KING) {
        if (file_step == 2 || file_step == -2) {
            const std::int32_t rook_from = file_step > 0 ? 7 : 0;
            const std::int32_t rook_to = file_step > 0 ? m->to_file - 1 : m->to_file + 1;
            put_square(position, in_groups, rook_to * 8 + m->to_rank,
                       squares[rook_from * 8 + m->to_rank]);
            put_square(position, in_groups, rook_from * 8 + m->to_rank, EMPTY);
        }
        if (own == WHITE) {
            position->castle_white_kingside = 0;
            position->castle_white_queenside = 0;
        } else {
            position->castle_black_kingside = 0;
            position->castle_black_queenside = 0;
        }
    }
    if (piece_type == ROOK) {
        clear_corner_right(position, from);
    }
    // A capture on a corner takes the rook, and its right, with it.
    clear_corner_right(position, to);

    position->side_to_move = opponent_of(own);
}

// Whether the move of the list leaves the mover's king safe, tried on a copy.
std::int32_t is_safe_trial(const board* position, const trial_base& base, const move& m) {
    board trial = *position;
    apply_move(&trial, &m, 0);
    const std::int32_t from = m.from_file * 8 + m.from_rank;
    std::uint64_t kings = base.kings;
    if (is_in(kings, from)) {
        kings = (kings & ~(std::uint64_t{1} << from)) |
                (std::uint64_t{1} << (m.to_file * 8 + m.to_rank));
    }
    return has_no_king_capture(&trial, get_sets_after_move(position, base, m, &trial), kings);
}

}  // namespace

std::int32_t char_to_piece(char letter) {
    for (std::int32_t piece = WHITE_PAWN; piece <= BLACK_KING; ++piece) {
        if (PIECE_LETTERS[piece] == letter) {
            return piece;
        }
    }
    return EMPTY;
}

char piece_to_char(std::int32_t piece) {
    return piece >= WHITE_PAWN && piece <= BLACK_KING ? PIECE_LETTERS[piece] : ' ';
}

std::int32_t piece_to_colour(std::int32_t piece) {
    return piece >= EMPTY && piece <= BLACK_KING ? PIECE_COLOURS[piece] : NO_COLOUR;
}

std::int32_t piece_to_piece_type(std::int32_t piece) {
    return piece >= EMPTY && piece <= BLACK_KING ? PIECE_TYPES[piece] : 0;
}

std::int32_t piece_type_and_colour_to_piece(std::int32_t piece_type, std::int32_t colour) {
    return colour == WHITE ? piece_type : piece_type + 6;
}

void add_move_to_list(move_list** head, std::int32_t from_file, std::int32_t from_rank,
                      std::int32_t to_file, std::int32_t to_rank) {
    push_move(head, from_file, from_rank, to_file, to_rank, 0);
}

void add_promotions_to_list(move_list** head, std::int32_t from_file, std::int32_t from_rank,
                            std::int32_t to_file, std::int32_t to_rank) {
    for (const std::int32_t promotion : {KNIGHT, BISHOP, ROOK, QUEEN}) {
        push_move(head, from_file, from_rank, to_file, to_rank, promotion);
    }
}

void delete_move_list(move_list* node) {
    while (node != nullptr) {
        move_list* const next = node->next;
        release_node(node);
        node = next;
    }
}

char* move_to_string(const move* m) {
    char* const text = static_cast<char*>(std::calloc(m->promotion == 0 ? 5 : 6, 1));
    if (text == nullptr) {
        throw std::bad_alloc();
    }
    text[0] = static_cast<char>('a' + m->from_file);
    text[1] = static_cast<char>('1' + m->from_rank);
    text[2] = static_cast<char>('a' + m->to_file);
    text[3] = static_cast<char>('1' + m->to_rank);
    if (m->promotion != 0) {
        text[4] = piece_to_char(piece_type_and_colour_to_piece(m->promotion, BLACK));
    }
    return text;
}

move string_to_move(const char* text) {
    return {text[0] - 'a', text[1] - '1', text[2] - 'a', text[3] - '1',
            text[4] == '\0' ? 0 : piece_to_piece_type(char_to_piece(text[4]))};
}

std::int32_t is_no_move(const move* m) {
    return m->from_file == m->to_file && m->from_rank == m->to_rank;
}

std::int32_t has_move_shape(const char* text) {
    return text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8' && text[2] >= 'a' &&
           text[2] <= 'h' && text[3] >= '1' && text[3] <= '8';
}

std::int32_t is_square_attacked(const board* position, std::int32_t file, std::int32_t rank,
                                std::int32_t colour) {
    const std::int32_t pawn = piece_type_and_colour_to_piece(PAWN, colour);
    const std::int32_t knight = piece_type_and_colour_to_piece(KNIGHT, colour);
    const std::int32_t bishop = piece_type_and_colour_to_piece(BISHOP, colour);
    const std::int32_t rook = piece_type_and_colour_to_piece(ROOK, colour);
    const std::int32_t queen = piece_type_and_colour_to_piece(QUEEN, colour);
    std::int32_t count = 0;

    // A square on the colour's own first rank has no pawn of it behind.
    const std::int32_t pawn_rank = rank + (colour == WHITE ? -1 : 1);
    const std::int32_t has_pawn_rank = pawn_rank >= 0 && pawn_rank <= 7;
    if (has_pawn_rank && file >= 1 && square_at(position, file - 1, pawn_rank) == pawn) {
        ++count;
    }
    if (has_pawn_rank && file <= 6 && square_at(position, file + 1, pawn_rank) == pawn) {
        ++count;
    }

    const std::int32_t square = file * 8 + rank;
    const row_walk* const knight_walks = ROWS.walks[KNIGHT - 2][square];
    for (std::int32_t row = 0; row < 8; ++row) {
        if (knight_walks[row].steps != 0 &&
            position->squares[square + knight_walks[row].offset] == knight) {
            ++count;
        }
    }

    // The rook's rows are the four straight lines and the bishop's the four
    // diagonals; the count does not depend on the order they are walked in.
    count += count_line_attacks(position, square, ROOK, rook, queen);
    count += count_line_attacks(position, square, BISHOP, bishop, queen);
    return count;
}

move_list* get_pseudo_legal_moves(const board* position) {
    return generate_moves(position, get_square_sets(position, position->side_to_move)).head;
}

void make_move(board* position, const move* m) {
    apply_move(position, m, 1);
}

void set_side_to_move(board* position, std::int32_t colour) {
    position->side_to_move = colour;
    position->en_passant_file = -1;
}

std::int32_t is_legal_position(const board* position) {
    const square_sets sets = get_square_sets(position, position->side_to_move);
    return has_no_king_capture(position, sets, get_king_set(position, sets.occupied & ~sets.own));
}

move_list* get_legal_moves(const board* position) {
    const trial_base base = get_trial_base(position);
    move_list* head = generate_moves(position, base.sets).head;
    move_list* node = head;
    while (node != nullptr) {
        if (is_safe_trial(position, base, node->move)) {
            node = node->next;
            continue;
        }
        if (node->prev != nullptr) {
            node->prev->next = node->next;
        }
        if (node->next != nullptr) {
            node->next->prev = node->prev;
        }
        if (node == head) {
            head = node->next;
        }
        move_list* const next = node->next;
        release_node(node);
        node = next;
    }
    return head;
}

std::int32_t is_legal_move(const board* position, const move* m) {
    const trial_base base = get_trial_base(position);
    move_list* const moves = generate_moves(position, base.sets).head;
    std::int32_t found = 0;
    for (const move_list* node = moves; node != nullptr && !found; node = node->next) {
        const move& listed = node->move;
        found = listed.from_file == m->from_file && listed.from_rank == m->from_rank &&
                listed.to_file == m->to_file && listed.to_rank == m->to_rank &&
                listed.promotion == m->promotion;
    }
    delete_move_list(moves);
    return found && is_safe_trial(position, base, *m);
}

std::int32_t has_legal_move(const board* position) {
    const trial_base base = get_trial_base(position);
    move_list* const moves = generate_moves(position, base.sets).head;
    std::int32_t found = 0;
    for (const move_list* node = moves; node != nullptr && !found; node = node->next) {
        found = is_safe_trial(position, base, node->move);
    }
    delete_move_list(moves);
    return found;
}

std::int32_t get_result(const board* position) {
    switch (get_result_type(position)) {
        case RESULT_TYPE_NONE:
            return RESULT_NONE;
        case RESULT_TYPE_STALEMATE:
            return RESULT_DRAW;
        default:
            return position->side_to_move == WHITE ? RESULT_BLACK_WINS : RESULT_WHITE_WINS;
    }
}

std::int32_t get_result_type(const board* position) {
    move_list* const moves = get_legal_moves(position);
    if (moves != nullptr) {
        delete_move_list(moves);
        return RESULT_TYPE_NONE;
    }
    board handed_over = *position;
    handed_over.side_to_move = opponent_of(position->side_to_move);
    // The en-passant file belongs to the stuck side's turn; left on the copy it
    // would let the other colour "capture" en passant onto its own king.
    handed_over.en_passant_file = -1;
    return is_legal_position(&handed_over) ? RESULT_TYPE_STALEMATE : RESULT_TYPE_CHECKMATE;
}

}  // namespace tolvane
