// FEN, the text form of a position: reading a text into a board, and
// checking that a text or a board is one that the rules can be trusted with.
#pragma once

#include <cstdint>
#include <string>

#include "chess.h"

namespace tolvane {

inline constexpr char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Fills the board from a FEN text. It does not validate the text: give it only
// one that is_well_formed_fen accepts, or the board may be left half-filled.
void setup_board(board* position, const char* fen);
// Returns 1 when the text is a FEN that setup_board and the rules can be trusted
// with: eight ranks of eight squares, side, castling and en-passant fields each
// after one space, optional move counters, and a board that is_valid_board
// accepts.
std::int32_t is_well_formed_fen(const char* fen);
// Returns 1 when the board, whose squares hold piece codes and whose
// en-passant file is -1 or a file, has one king of each colour, no pawn on the
// first or eighth rank, castling rights only with king and rook on their
// start squares, and an en-passant file only behind a pawn that has just
// advanced two squares.
std::int32_t is_valid_board(const board* position);

// Why read_cleaned_position refuses a FEN, or FEN_PLAYABLE.
inline constexpr std::int32_t FEN_PLAYABLE = 0;
inline constexpr std::int32_t FEN_BAD_PLACEMENT = 1;
inline constexpr std::int32_t FEN_BAD_SIDE = 2;
inline constexpr std::int32_t FEN_BAD_CASTLING = 3;
inline constexpr std::int32_t FEN_BAD_EN_PASSANT = 4;
inline constexpr std::int32_t FEN_BAD_COUNTERS = 5;
inline constexpr std::int32_t FEN_PAWN_ON_END_RANK = 6;
inline constexpr std::int32_t FEN_NOT_ONE_KING_EACH = 7;
inline constexpr std::int32_t FEN_KING_IN_CHECK = 8;

// The castling rights, one bit each, in the order of the letters KQkq.
inline constexpr std::int32_t CASTLING_LETTERS_SIZE = 4;
inline constexpr char CASTLING_LETTERS[] = "KQkq";

// The most that a FEN's halfmove clock is read as: far past any rule's count.
inline constexpr std::int32_t MAX_HALFMOVE_CLOCK = 1000000;

// What read_cleaned_position made of a FEN.
struct fen_reading {
    std::int32_t refusal;             // FEN_PLAYABLE, or why the FEN cannot be played
    std::int32_t dropped_castling;    // the bits of the rights dropped, 1 for K to 8 for q
    std::int32_t dropped_en_passant;  // the square dropped (file * 8 + rank), else -1
    std::int32_t halfmove_clock;      // the plies since a capture or a pawn's move, 0 if absent
};

// Loads the FEN into *position when it may be played from once the castling
// rights and the en-passant square that its placement cannot have are dropped,
// as interfaces clean such FENs; says what it dropped. A FEN that is malformed
// in any other way, or whose position cannot be played, is refused, and
// *position stays as it was. Of the move counters, which is_well_formed_fen
// reads alike, the halfmove clock is kept.
fen_reading read_cleaned_position(const char* fen, board* position);
// The reason of a refusal, in words, for a user.
const char* describe_fen_refusal(std::int32_t refusal);
// What was dropped, in words, for a user; empty when nothing was.
std::string describe_fen_cleaning(const fen_reading* reading);
// Returns 1 when the board may be played from: a valid one whose side not to
// move is not in check.
std::int32_t is_playable_board(const board* position);

}  // namespace tolvane
