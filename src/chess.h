// The rules of chess about one board: the board and its pieces, moves, move
// lists and coordinate notation, move generation, making moves, legality and
// the result of a board whose side to move has no move. Rules about a game's
// history belong to the game layer (game.h); FEN to fen.h.
#pragma once

#include <cstdint>

namespace tolvane {

inline constexpr std::int32_t NO_COLOUR = 0;
inline constexpr std::int32_t WHITE = 1;
inline constexpr std::int32_t BLACK = 2;

inline constexpr std::int32_t PAWN = 1;
inline constexpr std::int32_t KNIGHT = 2;
inline constexpr std::int32_t BISHOP = 3;
inline constexpr std::int32_t ROOK = 4;
inline constexpr std::int32_t QUEEN = 5;
inline constexpr std::int32_t KING = 6;

// A White piece's code is its type; a Black piece's code is its type plus 6.
inline constexpr std::int32_t EMPTY = 0;
inline constexpr std::int32_t WHITE_PAWN = 1;
inline constexpr std::int32_t WHITE_KNIGHT = 2;
inline constexpr std::int32_t WHITE_BISHOP = 3;
inline constexpr std::int32_t WHITE_ROOK = 4;
inline constexpr std::int32_t WHITE_QUEEN = 5;
inline constexpr std::int32_t WHITE_KING = 6;
inline constexpr std::int32_t BLACK_PAWN = 7;
inline constexpr std::int32_t BLACK_KNIGHT = 8;
inline constexpr std::int32_t BLACK_BISHOP = 9;
inline constexpr std::int32_t BLACK_ROOK = 10;
inline constexpr std::int32_t BLACK_QUEEN = 11;
inline constexpr std::int32_t BLACK_KING = 12;

// The whole state of a game. Squares are indexed file * 8 + rank, so a1 is 0,
// a2 is 1 and h8 is 63. It holds no pointers: copy it by value to try a move.
struct board {
    std::int32_t squares[64];
    std::int32_t side_to_move;
    std::int32_t castle_white_kingside;
    std::int32_t castle_white_queenside;
    std::int32_t castle_black_kingside;
    std::int32_t castle_black_queenside;
    std::int32_t en_passant_file;  // file of a pawn that has just advanced two squares, else -1
};

// A move whose from square equals its to square stands for no move.
struct move {
    std::int32_t from_file;
    std::int32_t from_rank;
    std::int32_t to_file;
    std::int32_t to_rank;
    std::int32_t promotion;  // KNIGHT to QUEEN, or 0
};

std::int32_t is_no_move(const move* m);

// One heap node of a doubly linked move list; a list is known by the address
// of its head node, and the empty list is null. Nodes are added at the head.
struct move_list {
    move_list* prev;
    tolvane::move move;
    move_list* next;
};

inline constexpr std::int32_t RESULT_NONE = 0;
inline constexpr std::int32_t RESULT_DRAW = 1;
inline constexpr std::int32_t RESULT_WHITE_WINS = 2;
inline constexpr std::int32_t RESULT_BLACK_WINS = 3;

inline constexpr std::int32_t RESULT_TYPE_NONE = 0;
inline constexpr std::int32_t RESULT_TYPE_CHECKMATE = 1;
inline constexpr std::int32_t RESULT_TYPE_STALEMATE = 2;

// Step vectors (file step, rank step, max steps) of KNIGHT, BISHOP, ROOK,
// QUEEN and KING, in that order: piece type t uses block t - 2.
extern const std::int32_t MOVEVECTORS[5][8][3];

std::int32_t char_to_piece(char letter);
char piece_to_char(std::int32_t piece);
std::int32_t piece_to_colour(std::int32_t piece);
std::int32_t piece_to_piece_type(std::int32_t piece);
std::int32_t piece_type_and_colour_to_piece(std::int32_t piece_type, std::int32_t colour);

void add_move_to_list(move_list** head, std::int32_t from_file, std::int32_t from_rank,
                      std::int32_t to_file, std::int32_t to_rank);
// Pushes the knight, bishop, rook and queen promotions, so the queen ends at the head.
void add_promotions_to_list(move_list** head, std::int32_t from_file, std::int32_t from_rank,
                            std::int32_t to_file, std::int32_t to_rank);
// Frees the node and every node after it.
void delete_move_list(move_list* node);

// Returns the move's coordinate text (e2e4, e7e8q) as a heap string that the
// caller frees with std::free.
char* move_to_string(const move* m);
// Reads a text of at least four characters; the shape is not validated.
move string_to_move(const char* text);
// Returns 1 when the text begins with a from and a to square, as a move does.
std::int32_t has_move_shape(const char* text);

// Counts the pieces of the colour that attack the square; kings are not counted.
std::int32_t is_square_attacked(const board* position, std::int32_t file, std::int32_t rank,
                                std::int32_t colour);

// Returns every move of the side to move by the pieces' own rules, castling
// included, in the order the search relies on; null when there is none.
move_list* get_pseudo_legal_moves(const board* position);

void make_move(board* position, const move* m);
// Gives colour the move, as the protocol's "white" and "black" do: the right
// to take en passant belonged to the other side's reply alone.
void set_side_to_move(board* position, std::int32_t colour);

// Returns 1 when no pseudo-legal move of the side to move lands on a king.
std::int32_t is_legal_position(const board* position);
// Returns the pseudo-legal moves that leave the mover's king safe, in list order.
move_list* get_legal_moves(const board* position);
std::int32_t is_legal_move(const board* position, const move* m);
// Returns 1 when the side to move has a legal move: the answer of
// get_legal_moves, found at the first move that leaves the king safe.
std::int32_t has_legal_move(const board* position);
std::int32_t get_result(const board* position);
std::int32_t get_result_type(const board* position);

}  // namespace tolvane
