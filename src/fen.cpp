#include "fen.h"

#include <algorithm>

namespace tolvane {

namespace {

std::int32_t square_at(const board* position, std::int32_t file, std::int32_t rank) {
    return position->squares[file * 8 + rank];
}

std::int32_t is_on_board(std::int32_t file, std::int32_t rank) {
    return file >= 0 && file <= 7 && rank >= 0 && rank <= 7;
}

std::int32_t is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A malformed rank can run past the edge of the board; those squares are dropped.
void put_piece_on_board(board* position, std::int32_t file, std::int32_t rank, std::int32_t piece) {
    if (is_on_board(file, rank)) {
        position->squares[file * 8 + rank] = piece;
    }
}

// Never steps past the end of the text, so that a cut-short FEN cannot send
// setup_board reading beyond it.
const char* skip_char(const char* read) {
    return *read == '\0' ? read : read + 1;
}

// 1 when the text starts with a square on the rank whose digit is rank_char.
std::int32_t is_square_on_rank(const char* text, char rank_char) {
    return text[0] >= 'a' && text[0] <= 'h' && text[1] == rank_char;
}

std::int32_t is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Skips a FEN move-counter field; returns null when the text there is none.
const char* skip_counter(const char* read) {
    if (!is_digit(*read)) {
        return nullptr;
    }
    while (is_digit(*read)) {
        ++read;
    }
    return read;
}

// The board's castling rights in the order of CASTLING_LETTERS.
constexpr std::int32_t board::*const CASTLING_FLAGS[CASTLING_LETTERS_SIZE] = {
    &board::castle_white_kingside, &board::castle_white_queenside, &board::castle_black_kingside,
    &board::castle_black_queenside};

// A FEN's fields as read into a board, before the board is judged.
struct fen_fields {
    std::int32_t refusal;            // FEN_PLAYABLE, or the first malformed field
    std::int32_t en_passant_square;  // the en-passant field's square, else -1
    std::int32_t halfmove_clock;     // 0 when the FEN has none, held to MAX_HALFMOVE_CLOCK
};

// Reads the fields into the board, whose en-passant file is set only when the
// square is on the rank that the side to move takes on.
fen_fields read_fen_fields(const char* fen, board* position) {
    fen_fields fields{FEN_BAD_PLACEMENT, -1, 0};
    if (fen == nullptr) {
        return fields;
    }
    const char* read = fen;

    for (std::int32_t rank = 7; rank >= 0; --rank) {
        std::int32_t file = 0;
        while (file < 8) {
            if (*read >= '1' && *read <= '8') {
                file += *read - '0';
            } else if (char_to_piece(*read) != EMPTY) {
                position->squares[file * 8 + rank] = char_to_piece(*read);
                ++file;
            } else {
                return fields;
            }
            ++read;
        }
        // A text that ends with its placement lacks its side to move.
        if (file != 8 || (*read != (rank > 0 ? '/' : ' ') && (rank > 0 || *read != '\0'))) {
            return fields;
        }
        read = skip_char(read);
    }

    fields.refusal = FEN_BAD_SIDE;
    if ((*read != 'w' && *read != 'b') || read[1] != ' ') {
        return fields;
    }
    position->side_to_move = *read == 'w' ? WHITE : BLACK;
    read += 2;

    fields.refusal = FEN_BAD_CASTLING;
    if (*read == '-') {
        ++read;
    } else {
        std::int32_t count = 0;
        for (; *read != ' ' && *read != '\0'; ++read, ++count) {
            std::int32_t which = 0;
            while (which < CASTLING_LETTERS_SIZE && CASTLING_LETTERS[which] != *read) {
                ++which;
            }
            if (which == CASTLING_LETTERS_SIZE || position->*CASTLING_FLAGS[which]) {
                return fields;
            }
            position->*CASTLING_FLAGS[which] = 1;
        }
        if (count == 0) {
            return fields;
        }
    }
    if (*read != ' ') {
        return fields;
    }
    ++read;

    fields.refusal = FEN_BAD_EN_PASSANT;
    position->en_passant_file = -1;
    if (*read == '-') {
        ++read;
    } else if (read[0] >= 'a' && read[0] <= 'h' && read[1] >= '1' && read[1] <= '8') {
        fields.en_passant_square = (read[0] - 'a') * 8 + (read[1] - '1');
        if (is_square_on_rank(read, position->side_to_move == WHITE ? '6' : '3')) {
            position->en_passant_file = read[0] - 'a';
        }
        read += 2;
    } else {
        return fields;
    }
    if (*read != ' ' && *read != '\0') {
        return fields;
    }

    // The halfmove clock and the move number may follow, or both be absent.
    fields.refusal = FEN_BAD_COUNTERS;
    for (std::int32_t counter = 0; counter < 2 && *read == ' '; ++counter) {
        const char* const digits = read + 1;
        read = skip_counter(digits);
        if (read == nullptr) {
            return fields;
        }
        for (const char* digit = digits; counter == 0 && digit < read; ++digit) {
            fields.halfmove_clock = std::min(fields.halfmove_clock * 10 + (*digit - '0'),
                                             MAX_HALFMOVE_CLOCK);
        }
    }
    if (*read != '\0') {
        return fields;
    }
    fields.refusal = FEN_PLAYABLE;
    return fields;
}

// FEN_PLAYABLE when the board has one king of each colour and no pawn on
// the first or eighth rank, which the rules read pawn squares one rank
// ahead of without bounds.
std::int32_t check_pieces(const board* position) {
    std::int32_t kings[3] = {0, 0, 0};
    for (std::int32_t square = 0; square < 64; ++square) {
        const std::int32_t piece = position->squares[square];
        const std::int32_t rank = square % 8;
        if (piece_to_piece_type(piece) == PAWN && (rank == 0 || rank == 7)) {
            return FEN_PAWN_ON_END_RANK;
        }
        if (piece_to_piece_type(piece) == KING) {
            ++kings[piece_to_colour(piece)];
        }
    }
    return kings[WHITE] == 1 && kings[BLACK] == 1 ? FEN_PLAYABLE : FEN_NOT_ONE_KING_EACH;
}

// The bits of the castling rights whose king or rook is not on its start
// square: the rules read the castling path of every king of a side with a right.
std::int32_t get_impossible_castling(const board* position) {
    std::int32_t impossible = 0;
    for (std::int32_t which = 0; which < CASTLING_LETTERS_SIZE; ++which) {
        const std::int32_t colour = which < 2 ? WHITE : BLACK;
        const std::int32_t rank = colour == WHITE ? 0 : 7;
        const std::int32_t rook_file = which % 2 == 0 ? 7 : 0;
        if (position->*CASTLING_FLAGS[which] &&
            (square_at(position, 4, rank) != piece_type_and_colour_to_piece(KING, colour) ||
             square_at(position, rook_file, rank) !=
                 piece_type_and_colour_to_piece(ROOK, colour))) {
            impossible |= 1 << which;
        }
    }
    return impossible;
}

// 1 when there is no en-passant file, or one behind a pawn that has just
// advanced two squares, as the rules take it to be.
std::int32_t is_possible_en_passant(const board* position) {
    if (position->en_passant_file < 0) {
        return 1;
    }
    // White to move: Black's pawn went from rank 6 to rank 4 over rank 5.
    const std::int32_t white_to_move = position->side_to_move == WHITE;
    const std::int32_t pawn_rank = white_to_move ? 4 : 3;
    const std::int32_t dir = white_to_move ? 1 : -1;
    const std::int32_t mover = white_to_move ? BLACK : WHITE;
    const std::int32_t file = position->en_passant_file;
    return square_at(position, file, pawn_rank) == piece_type_and_colour_to_piece(PAWN, mover) &&
           square_at(position, file, pawn_rank + dir) == EMPTY &&
           square_at(position, file, pawn_rank + 2 * dir) == EMPTY;
}

}  // namespace

void setup_board(board* position, const char* fen) {
    const char* read = fen;

    std::int32_t file = 0;
    std::int32_t rank = 7;
    while (rank >= 0 && *read != '\0') {
        const char c = *read;
        if (c == '/') {
            --rank;
            file = 0;
            ++read;
            continue;
        }
        if (is_ascii_letter(c)) {
            put_piece_on_board(position, file, rank, char_to_piece(c));
            ++file;
        } else {
            for (std::int32_t i = 0; i < c - '0'; ++i) {
                put_piece_on_board(position, file + i, rank, EMPTY);
            }
            file += c - '0';
        }
        ++read;
        if (file == 8) {
            file = 0;
            --rank;
            read = skip_char(read);
        }
    }

    position->side_to_move = *read == 'w' ? WHITE : BLACK;
    read = skip_char(skip_char(read));

    position->castle_white_kingside = 0;
    position->castle_white_queenside = 0;
    position->castle_black_kingside = 0;
    position->castle_black_queenside = 0;
    for (; *read != ' ' && *read != '\0'; ++read) {
        if (*read == 'K') {
            position->castle_white_kingside = 1;
        } else if (*read == 'Q') {
            position->castle_white_queenside = 1;
        } else if (*read == 'k') {
            position->castle_black_kingside = 1;
        } else if (*read == 'q') {
            position->castle_black_queenside = 1;
        }
    }
    read = skip_char(read);

    position->en_passant_file = -1;
    if (*read != '-' && *read != '\0') {
        position->en_passant_file = *read - 'a';
    }
}

std::int32_t is_valid_board(const board* position) {
    return check_pieces(position) == FEN_PLAYABLE && get_impossible_castling(position) == 0 &&
           is_possible_en_passant(position);
}

std::int32_t is_well_formed_fen(const char* fen) {
    board position{};
    const fen_fields fields = read_fen_fields(fen, &position);
    return fields.refusal == FEN_PLAYABLE &&
           (fields.en_passant_square < 0 || position.en_passant_file >= 0) &&
           is_valid_board(&position);
}

fen_reading read_cleaned_position(const char* fen, board* position) {
    board loaded{};
    const fen_fields fields = read_fen_fields(fen, &loaded);
    fen_reading reading{fields.refusal, 0, -1, fields.halfmove_clock};
    if (reading.refusal == FEN_PLAYABLE) {
        reading.refusal = check_pieces(&loaded);
    }
    if (reading.refusal != FEN_PLAYABLE) {
        return reading;
    }
    reading.dropped_castling = get_impossible_castling(&loaded);
    for (std::int32_t which = 0; which < CASTLING_LETTERS_SIZE; ++which) {
        if (reading.dropped_castling & (1 << which)) {
            loaded.*CASTLING_FLAGS[which] = 0;
        }
    }
    if (fields.en_passant_square >= 0 &&
        (loaded.en_passant_file < 0 || !is_possible_en_passant(&loaded))) {
        reading.dropped_en_passant = fields.en_passant_square;
        loaded.en_passant_file = -1;
    }
    if (!is_legal_position(&loaded)) {
        return fen_reading{FEN_KING_IN_CHECK, 0, -1, 0};
    }
    *position = loaded;
    return reading;
}

const char* describe_fen_refusal(std::int32_t refusal) {
    switch (refusal) {
        case FEN_PLAYABLE:
            return "the position may be played";
        case FEN_BAD_PLACEMENT:
            return "the placement is not eight ranks of eight squares";
        case FEN_BAD_SIDE:
            return "the side to move is not w or b";
        case FEN_BAD_CASTLING:
            return "the castling field is not - or K, Q, k and q at most once each";
        case FEN_BAD_EN_PASSANT:
            return "the en-passant field is not - or a square";
        case FEN_BAD_COUNTERS:
            return "the text after the en-passant field is not the move counters";
        case FEN_PAWN_ON_END_RANK:
            return "a pawn stands on the first or eighth rank";
        case FEN_NOT_ONE_KING_EACH:
            return "each side needs one king";
        default:
            return "the side not to move is in check";
    }
}

std::string describe_fen_cleaning(const fen_reading* reading) {
    std::string text;
    if (reading->dropped_castling != 0) {
        text = "castling rights ";
        for (std::int32_t which = 0; which < CASTLING_LETTERS_SIZE; ++which) {
            if (reading->dropped_castling & (1 << which)) {
                text += CASTLING_LETTERS[which];
            }
        }
        text += " dropped: the king or rook is not on its start square";
    }
    if (reading->dropped_en_passant >= 0) {
        text += text.empty() ? "" : "; ";
        text += "en-passant square ";
        text += static_cast<char>('a' + reading->dropped_en_passant / 8);
        text += static_cast<char>('1' + reading->dropped_en_passant % 8);
        text += " dropped: no pawn has just advanced two squares past it";
    }
    return text;
}

std::int32_t is_playable_board(const board* position) {
    return is_valid_board(position) && is_legal_position(position);
}

}  // namespace tolvane
