#include "chess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fen.h"

namespace tolvane {
namespace {

// Builds a board without checking the text: setup_board reports no error, so a mistyped FEN in a
// table yields a wrong board rather than a failure here. The braces zero the board first, which
// gives fields that setup_board might not reach a known value.
board from_fen(const char* fen) {
    board position{};
    setup_board(&position, fen);
    return position;
}

// move_to_string hands over a buffer that the caller must free, so the text is copied into a
// string before the release.
std::string to_text(const move& m) {
    char* const text = move_to_string(&m);
    std::string result = text;
    std::free(text);
    return result;
}

// The list's moves from the head, space-separated, keeping only those that
// start on from_square when one is given. Broken links fail the test.
std::string describe(const move_list* head, const char* from_square = nullptr) {
    std::string result;
    // Starting from null means that the head is checked too: its prev must be null, even after the
    // nodes before it were taken out of the list.
    const move_list* previous = nullptr;
    for (const move_list* node = head; node != nullptr; node = node->next) {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a string.
        EXPECT_EQ(node->prev, previous) << "at " << to_text(node->move);
        previous = node;
        const std::string text = to_text(node->move);
        // Compares only the first two characters, the square that the move leaves. The filter
        // comes after the link check and the update of previous, so nodes left out of the text
        // still have their links checked.
        if (from_square != nullptr && text.compare(0, 2, from_square) != 0) {
            continue;
        }
        result += (result.empty() ? "" : " ") + text;
    }
    return result;
}

// Consumes the list: head must not be used afterwards. A null head gives an empty string, which is
// how the tables express that there are no moves.
std::string describe_and_delete(move_list* head, const char* from_square = nullptr) {
    std::string result = describe(head, from_square);
    delete_move_list(head);
    return result;
}

// Plays moves in order, each checked against the position that the ones before it produced. A
// failed ASSERT_TRUE returns from this helper only, so the calling test goes on with the position
// reached so far.
void play(board* position, const std::vector<const char*>& moves) {
    for (const char* text : moves) {
        const move m = string_to_move(text);
        ASSERT_TRUE(is_legal_move(position, &m)) << text;
        make_move(position, &m);
    }
}

// Compares field by field so that a failure names what differs. A square index is file * 8 + rank,
// both from zero: 35 gives file 4 and rank 3, printed as e4. The move counters of a FEN are not
// compared.
void expect_same_position(const board& actual, const board& expected, const std::string& what) {
    for (std::int32_t square = 0; square < 64; ++square) {
        EXPECT_EQ(actual.squares[square], expected.squares[square])
            << what << ": square " << static_cast<char>('a' + square / 8) << square % 8 + 1;
    }
    EXPECT_EQ(actual.side_to_move, expected.side_to_move) << what;
    EXPECT_EQ(actual.castle_white_kingside, expected.castle_white_kingside) << what;
    EXPECT_EQ(actual.castle_white_queenside, expected.castle_white_queenside) << what;
    EXPECT_EQ(actual.castle_black_kingside, expected.castle_black_kingside) << what;
    EXPECT_EQ(actual.castle_black_queenside, expected.castle_black_queenside) << what;
    EXPECT_EQ(actual.en_passant_file, expected.en_passant_file) << what;
}

// The loop relies on the piece codes being consecutive, with the white pieces before the black
// ones. Going to a character and back, and to type and colour and back, must return the same code.
TEST(Pieces, ConversionsRoundTripAndMapOutOfRangeToNothing) {
    for (std::int32_t piece = WHITE_PAWN; piece <= BLACK_KING; ++piece) {
        EXPECT_EQ(char_to_piece(piece_to_char(piece)), piece);
        EXPECT_EQ(piece_to_colour(piece), piece <= WHITE_KING ? WHITE : BLACK);
        EXPECT_EQ(
            piece_type_and_colour_to_piece(piece_to_piece_type(piece), piece_to_colour(piece)),
            piece);
    }
    for (const char letter : std::string("PNBRQKpnbrqk")) {
        EXPECT_EQ(piece_to_char(char_to_piece(letter)), letter);
    }
    // The explicit length of 4 keeps the terminating character in the string, so that '\0' is
    // tested as a letter too.
    for (const char letter : std::string(" 1x\0", 4)) {
        EXPECT_EQ(char_to_piece(letter), EMPTY);
    }
    for (const std::int32_t piece : {EMPTY, 13, -1}) {
        EXPECT_EQ(piece_to_char(piece), ' ');
        EXPECT_EQ(piece_to_colour(piece), NO_COLOUR);
        EXPECT_EQ(piece_to_piece_type(piece), 0);
    }
    EXPECT_EQ(piece_type_and_colour_to_piece(QUEEN, BLACK), BLACK_QUEEN);
    // Without a colour the black piece comes back, so a caller that needs a real colour must check
    // for NO_COLOUR itself.
    EXPECT_EQ(piece_type_and_colour_to_piece(QUEEN, NO_COLOUR), BLACK_QUEEN);
    EXPECT_EQ(piece_type_and_colour_to_piece(QUEEN, WHITE), WHITE_QUEEN);
}

TEST(SetupBoard, StartPosition) {
    const board position = from_fen(START_FEN);
    const char* const back_rank = "RNBQKBNR";
    for (std::int32_t file = 0; file < 8; ++file) {
        EXPECT_EQ(position.squares[file * 8 + 0], char_to_piece(back_rank[file]));
        EXPECT_EQ(position.squares[file * 8 + 1], WHITE_PAWN);
        for (std::int32_t rank = 2; rank <= 5; ++rank) {
            EXPECT_EQ(position.squares[file * 8 + rank], EMPTY);
        }
        EXPECT_EQ(position.squares[file * 8 + 6], BLACK_PAWN);
        // A black piece's code is that of the same white piece plus 6; the expected value is built
        // from the white letter to pin that offset.
        EXPECT_EQ(position.squares[file * 8 + 7], char_to_piece(back_rank[file]) + 6);
    }
    // Literal indices guard the square layout itself: e1 is 4 * 8 + 0 = 32 and e8 is 4 * 8 + 7 =
    // 39. The loop above computes its indices and would not show as plainly that files come before
    // ranks.
    EXPECT_EQ(position.squares[32], WHITE_KING);
    EXPECT_EQ(position.squares[39], BLACK_KING);
    EXPECT_EQ(position.side_to_move, WHITE);
    EXPECT_EQ(position.castle_white_kingside + position.castle_white_queenside +
                  position.castle_black_kingside + position.castle_black_queenside,
              4);
    EXPECT_EQ(position.en_passant_file, -1);
}

TEST(SetupBoard, ReadsSideCastlingAndEnPassantFields) {
    struct field_case {
        const char* fields;
        std::int32_t side, white_kingside, white_queenside, black_kingside, black_queenside;
        std::int32_t en_passant_file;
    };
    // setup_board takes the fields as written. Castling letters count in any order and without
    // rooks on the board, a side letter other than w reads as Black, and only the file of the
    // en-passant square is kept, so e3 and e6 both give 4. Refusing such combinations is the task
    // of is_well_formed_fen.
    const field_case cases[] = {
        {"w - -", WHITE, 0, 0, 0, 0, -1},  {"b Kq -", BLACK, 1, 0, 0, 1, -1},
        {"w qK e6", WHITE, 1, 0, 0, 1, 4}, {"b KQkq e3", BLACK, 1, 1, 1, 1, 4},
        {"x Qk a3", BLACK, 0, 1, 1, 0, 0},
    };
    for (const field_case& c : cases) {
        const std::string fen = "4k3/8/8/8/4P3/8/8/4K3 " + std::string(c.fields) + " 0 1";
        const board position = from_fen(fen.c_str());
        EXPECT_EQ(position.side_to_move, c.side) << fen;
        EXPECT_EQ(position.castle_white_kingside, c.white_kingside) << fen;
        EXPECT_EQ(position.castle_white_queenside, c.white_queenside) << fen;
        EXPECT_EQ(position.castle_black_kingside, c.black_kingside) << fen;
        EXPECT_EQ(position.castle_black_queenside, c.black_queenside) << fen;
        EXPECT_EQ(position.en_passant_file, c.en_passant_file) << fen;
        // The pawn on e4 must be the only piece on the fourth rank, whatever fields follow the
        // placement.
        for (std::int32_t file = 0; file < 8; ++file) {
            EXPECT_EQ(position.squares[file * 8 + 3], file == 4 ? WHITE_PAWN : EMPTY);
        }
    }
}

// Memory safety only: what a malformed text leaves on the board is unspecified.
TEST(SetupBoard, StaysInsideTheBoardAndTheTextOnMalformedInput) {
    // The texts cover an empty string, too few ranks, ranks that run past eight files, unknown
    // characters and fields that break off early. Nothing is asserted about the result, so this
    // test fails only through a crash or a report from a memory checker.
    const char* const texts[] = {
        "",
        "8/8",
        "rnbqkbnrrrrrrrrrrrrrrrrrrr/pppppppp",
        "9/9/9/9/9/9/9/9 w KQkq e3 0 1",
        "z~!/ 0000 w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
    };
    for (const char* text : texts) {
        board position{};
        setup_board(&position, text);
    }
}

TEST(IsWellFormedFen, AcceptsFensTheRulesCanTrust) {
    // Shows what is tolerated: one or both counters may be absent, castling letters may come in
    // any order, and adjacent digits add up, so 31K3 fills 3 + 1 + 1 + 3 = 8 files. An en-passant
    // square is accepted after a double step even when no enemy pawn stands ready to capture.
    const char* const accepted[] = {
        START_FEN,
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b qkQK e3 0 1",
        "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/31K3 w - - 12 120",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 1",
    };
    for (const char* fen : accepted) {
        EXPECT_EQ(is_well_formed_fen(fen), 1) << fen;
    }
}

TEST(IsWellFormedFen, RejectsEverythingElse) {
    // The first group breaks the syntax: missing or extra fields, ranks that do not add up to
    // eight, a doubled or trailing space, a repeated castling letter. The later group is well
    // written but impossible for the rules: pawns on an end rank, a side without exactly one king,
    // a castling right without its king or rook at home, or an en-passant square with no pawn that
    // just passed it, on the wrong rank or occupied.
    const char* const rejected[] = {
        nullptr,
        "",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
        "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbn/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/0/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1",
        "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w  KQkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KKkq - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w K- - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq i6 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x 1",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 2",
        // Positions outside what the rules rely on.
        "rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQkq - 0 1",
        "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/8 w - - 0 1",
        "4k3/8/8/8/8/8/1K6/R3K3 w Q - 0 1",
        "4k3/8/8/8/8/8/8/4K2k w - - 0 1",
        "4k3/8/8/8/8/8/8/3K3R w K - 0 1",
        "4k3/8/8/8/8/8/8/4K2B w K - 0 1",
        "1r2k3/8/8/8/8/8/8/4K3 w q - 0 1",
        "4k3/8/8/8/8/8/8/4K3 w - e6 0 1",
        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1",
        "rnbqkbnr/pppp1ppp/4n3/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1",
    };
    for (const char* fen : rejected) {
        EXPECT_EQ(is_well_formed_fen(fen), 0) << (fen == nullptr ? "null" : fen);
    }
}

// An edited board is judged as the board of its FEN is.
TEST(IsValidBoard, AgreesWithTheFenOfTheBoard) {
    const struct {
        const char* fen;
        std::int32_t is_valid;
        std::int32_t is_playable;
    } cases[] = {
        {START_FEN, 1, 1},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", 1, 1},
        {"rnbqkbnP/pppppppp/8/8/8/8/PPPPPPP1/RNBQKBNR w KQkq - 0 1", 0, 0},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", 0, 0},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", 0, 0},
        {"4k3/8/8/8/8/8/8/4K2k w - - 0 1", 0, 0},
        {"4k3/8/8/8/8/8/8/3K3R w K - 0 1", 0, 0},
        {"1r2k3/8/8/8/8/8/8/4K3 w q - 0 1", 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - e6 0 1", 0, 0},
        {"rnbqkbnr/pppp1ppp/4n3/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq e6 0 1", 0, 0},
        // The side not to move is in check: a valid board, but none to play from.
        {"4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", 1, 0},
    };
    for (const auto& entry : cases) {
        const board position = from_fen(entry.fen);
        EXPECT_EQ(is_valid_board(&position), entry.is_valid) << entry.fen;
        EXPECT_EQ(is_valid_board(&position), is_well_formed_fen(entry.fen)) << entry.fen;
        EXPECT_EQ(is_playable_board(&position), entry.is_playable) << entry.fen;
        // Read as it is, with nothing to clean.
        board loaded{};
        const fen_reading reading = read_cleaned_position(entry.fen, &loaded);
        EXPECT_EQ(reading.refusal == FEN_PLAYABLE && reading.dropped_castling == 0 &&
                      reading.dropped_en_passant < 0,
                  entry.is_playable)
            << entry.fen;
    }
}

// Rights and en passant that are well formed but impossible for the placement
// are dropped; anything else refuses the FEN and leaves the board as it was.
TEST(ReadCleanedPosition, DropsWhatThePlacementCannotHaveAndRefusesTheRest) {
    const struct {
        const char* fen;
        std::int32_t refusal;
        const char* cleaned;  // the FEN of the board loaded, when it is playable
        std::int32_t dropped_castling;
        const char* dropped_en_passant;
        const char* said;
    } cases[] = {
        {START_FEN, FEN_PLAYABLE, START_FEN, 0, "", ""},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", FEN_PLAYABLE, "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 15, "",
         "castling rights KQkq dropped: the king or rook is not on its start square"},
        // Each right on its own: the rook on a1 keeps Q, the one on h8 keeps k.
        {"r3k2r/8/8/8/8/8/8/R3K1R1 w qkQK - 3 9", FEN_PLAYABLE,
         "r3k2r/8/8/8/8/8/8/R3K1R1 w Qkq - 3 9", 1, "",
         "castling rights K dropped: the king or "
         "rook is not on its start square"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq e6 0 1", FEN_PLAYABLE,
         "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 0, "e6",
         "en-passant square e6 dropped: no pawn has just advanced two squares past it"},
        // On the wrong rank for the side to move, though a pawn stands behind it.
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1", FEN_PLAYABLE,
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 0, "e6", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w Kq e1", FEN_PLAYABLE, "4k3/8/8/8/8/8/8/4K3 w - -", 9, "e1",
         "castling rights Kq dropped: the king or rook is not on its start square; en-passant "
         "square e1 dropped: no pawn has just advanced two squares past it"},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", FEN_PLAYABLE,
         "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", 0, "", ""},
        {nullptr, FEN_BAD_PLACEMENT, nullptr, 0, "", nullptr},
        {"", FEN_BAD_PLACEMENT, nullptr, 0, "", nullptr},
        {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", FEN_BAD_PLACEMENT, nullptr, 0,
         "", nullptr},
        {"rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", FEN_BAD_PLACEMENT, nullptr, 0,
         "", nullptr},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1", FEN_BAD_SIDE, nullptr, 0, "",
         nullptr},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", FEN_BAD_SIDE, nullptr, 0, "", nullptr},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", FEN_BAD_CASTLING, nullptr, 0,
         "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w KK - 0 1", FEN_BAD_CASTLING, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq", FEN_BAD_CASTLING, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - i6 0 1", FEN_BAD_EN_PASSANT, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", FEN_BAD_EN_PASSANT, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - e6x 0 1", FEN_BAD_EN_PASSANT, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 extra", FEN_BAD_COUNTERS, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - - -3 1", FEN_BAD_COUNTERS, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 ", FEN_BAD_COUNTERS, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/8 w KQkq - 0 1", FEN_NOT_ONE_KING_EACH, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/4KK2 w - - 0 1", FEN_NOT_ONE_KING_EACH, nullptr, 0, "", nullptr},
        {"4k3/8/8/8/8/8/8/p3K3 w - - 0 1", FEN_PAWN_ON_END_RANK, nullptr, 0, "", nullptr},
        {"4k3/4R3/8/8/8/8/8/4K3 w KQkq - 0 1", FEN_KING_IN_CHECK, nullptr, 0, "", nullptr},
    };
    for (const auto& entry : cases) {
        const std::string name = entry.fen == nullptr ? "null" : entry.fen;
        const board before = from_fen("7k/8/8/8/8/8/8/K7 b - - 0 1");
        board loaded = before;
        const fen_reading reading = read_cleaned_position(entry.fen, &loaded);
        EXPECT_EQ(reading.refusal, entry.refusal) << name;
        if (entry.refusal != FEN_PLAYABLE) {
            EXPECT_EQ(std::memcmp(&loaded, &before, sizeof(board)), 0) << name;
            EXPECT_STRNE(describe_fen_refusal(reading.refusal), describe_fen_refusal(FEN_PLAYABLE))
                << name;
            continue;
        }
        const board cleaned = from_fen(entry.cleaned);
        EXPECT_EQ(std::memcmp(&loaded, &cleaned, sizeof(board)), 0) << name;
        EXPECT_EQ(is_well_formed_fen(entry.cleaned), 1) << name;
        EXPECT_EQ(reading.dropped_castling, entry.dropped_castling) << name;
        const std::string square = entry.dropped_en_passant;
        EXPECT_EQ(reading.dropped_en_passant,
                  square.empty() ? -1 : (square[0] - 'a') * 8 + (square[1] - '1'))
            << name;
        if (entry.said != nullptr) {
            EXPECT_EQ(describe_fen_cleaning(&reading), entry.said) << name;
        }
    }
}

// Pins the list primitives that the generators build on. Arguments are from file, from rank, to
// file and to rank, counted from zero, so 4, 1, 4, 3 is e2e4.
TEST(MoveList, NodesArePushedAtTheHeadAndLinkedBothWays) {
    move_list* list = nullptr;
    // Deleting an empty list must do nothing, since the generators return null when there is no
    // move.
    delete_move_list(list);
    add_move_to_list(&list, 4, 1, 4, 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->prev, nullptr);
    EXPECT_EQ(list->next, nullptr);
    // The old head is kept to show that a push links a new node in front and leaves existing nodes
    // where they are, so pointers to them stay valid.
    move_list* const first = list;
    add_move_to_list(&list, 6, 0, 5, 2);
    EXPECT_EQ(first->prev, list);
    EXPECT_EQ(list->next, first);
    // One call adds four nodes, and the queen must end up at the head, ahead of rook, bishop and
    // knight. The moves pushed earlier follow, newest first.
    add_promotions_to_list(&list, 1, 6, 1, 7);
    EXPECT_EQ(describe(list), "b7b8q b7b8r b7b8b b7b8n g1f3 e2e4");
    delete_move_list(list);

    move_list* promotions = nullptr;
    add_promotions_to_list(&promotions, 4, 6, 4, 7);
    EXPECT_EQ(describe(promotions), "e7e8q e7e8r e7e8b e7e8n");
    // The fourth node must be the last, so no fifth node follows the four promotions.
    EXPECT_EQ(promotions->next->next->next->next, nullptr);
    delete_move_list(promotions);
}

TEST(Notation, MoveToStringAndBack) {
    struct notation_case {
        move m;
        const char* text;
    };
    // Notation knows nothing of legality: b2a1r and h8a1b convert like real promotions, and the
    // all-zero move is written a1a1. Each row must survive the trip in both directions.
    const notation_case cases[] = {
        {{4, 1, 4, 3, 0}, "e2e4"},       {{4, 6, 4, 7, QUEEN}, "e7e8q"},
        {{4, 6, 4, 7, KNIGHT}, "e7e8n"}, {{1, 1, 0, 0, ROOK}, "b2a1r"},
        {{0, 0, 0, 0, 0}, "a1a1"},       {{7, 7, 0, 0, BISHOP}, "h8a1b"},
    };
    for (const notation_case& c : cases) {
        EXPECT_EQ(to_text(c.m), c.text);
        const move back = string_to_move(c.text);
        EXPECT_EQ(back.from_file, c.m.from_file) << c.text;
        EXPECT_EQ(back.from_rank, c.m.from_rank) << c.text;
        EXPECT_EQ(back.to_file, c.m.to_file) << c.text;
        EXPECT_EQ(back.to_rank, c.m.to_rank) << c.text;
        EXPECT_EQ(back.promotion, c.m.promotion) << c.text;
    }
    struct promotion_case {
        const char* text;
        std::int32_t promotion;
    };
    // These are read in one direction only, since several texts share a result. Either case is
    // accepted, an unknown letter gives 0, text after the fifth character is ignored, and the
    // letter is kept even where no promotion is possible, as in e2e4q. Rejecting such moves is
    // left to is_legal_move.
    const promotion_case promotions[] = {
        {"e7e8Q", QUEEN}, {"e7e8R", ROOK}, {"e7e8b", BISHOP}, {"e7e8N", KNIGHT}, {"e7e8p", PAWN},
        {"e7e8K", KING},  {"e7e8x", 0},    {"e7e8qn", QUEEN}, {"e2e4q", QUEEN},
    };
    for (const promotion_case& c : promotions) {
        EXPECT_EQ(string_to_move(c.text).promotion, c.promotion) << c.text;
    }
}

TEST(SquareAttack, CountsPawnsKnightsAndFirstSliderOnEachLine) {
    struct attack_case {
        const char* fen;
        const char* square;
        std::int32_t colour;
        std::int32_t count;
    };
    const attack_case cases[] = {
        {START_FEN, "e1", BLACK, 0},
        {START_FEN, "c1", BLACK, 0},
        {START_FEN, "g8", WHITE, 0},
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "e1", BLACK, 1},
        {"4k3/8/8/8/8/8/3p4/4K3 w - - 0 1", "c1", BLACK, 1},
        {"4k3/8/8/8/8/8/4p3/4K3 w - - 0 1", "e1", BLACK, 0},
        {"4k3/3P4/8/8/8/8/8/4K3 w - - 0 1", "c8", WHITE, 1},
        {"4k3/8/8/8/8/5n2/8/4K3 w - - 0 1", "e1", BLACK, 1},
        {"4k3/8/8/8/8/8/6n1/4K3 w - - 0 1", "e1", BLACK, 1},
        {"4k3/8/8/4r3/8/8/8/4K3 w - - 0 1", "e1", BLACK, 1},
        {"4q1k1/8/8/4r3/8/8/8/4K3 w - - 0 1", "e1", BLACK, 2},
        {"4q1k1/8/8/4r3/8/4P3/8/4K3 w - - 0 1", "e1", BLACK, 0},
        {"4q1k1/8/8/4r3/8/4p3/8/4K3 w - - 0 1", "e1", BLACK, 0},
        {"4k3/8/8/8/1b6/8/8/4K3 w - - 0 1", "e1", BLACK, 1},
        {"4k3/8/8/8/1b6/8/3p4/4K3 w - - 0 1", "e1", BLACK, 1},
        {"4k3/8/8/8/1r6/8/8/4K3 w - - 0 1", "e1", BLACK, 0},
        {"4k3/8/8/4b3/8/8/8/4K3 w - - 0 1", "e1", BLACK, 0},
        {"8/8/8/8/8/8/6k1/4K3 w - - 0 1", "f1", BLACK, 0},
        {"8/8/8/8/8/8/6k1/4K3 w - - 0 1", "g1", BLACK, 0},
        {"4k3/8/8/8/8/8/8/R3K2r w - - 0 1", "f1", BLACK, 1},
        // A colour's own first rank: no pawn of it can stand behind, and
        // nothing off the board is read for one.
        {"4k3/1p6/8/8/8/8/6P1/4K3 w - - 0 1", "b1", WHITE, 0},
        {"4k3/1p6/8/8/8/8/6P1/4K3 w - - 0 1", "h1", WHITE, 0},
        {"4k3/1p6/8/8/8/8/6P1/4K3 w - - 0 1", "a8", BLACK, 0},
        {"4k3/1p6/8/8/8/8/6P1/4K3 w - - 0 1", "g8", BLACK, 0},
    };
    for (const attack_case& c : cases) {
        const board position = from_fen(c.fen);
        EXPECT_EQ(is_square_attacked(&position, c.square[0] - 'a', c.square[1] - '1', c.colour),
                  c.count)
            << c.fen << " " << c.square;
    }
}

// One row for the generator tests. The moves are expected in exact list order, so a change in the
// order of generation fails a row even when the set of moves is the same.
struct order_case {
    const char* fen;
    const char* from_square;  // null: the whole list
    const char* moves;
};

// The search depends on this order, so each list is compared whole.
TEST(PseudoLegalMoves, ListOrderOfTheWorkedExamples) {
    // Nodes are pushed at the head, so a list reads in reverse of generation. Read backwards, the
    // start position gives a2a3, a2a4, b1c3, b1a3, b2b3 and so on: squares in index order, a
    // pawn's single step before its double step. Within a piece the later steps come first, so
    // castling precedes the king's plain steps and captures precede a pawn's advance.
    const order_case cases[] = {
        {START_FEN, nullptr,
         "h2h4 h2h3 g2g4 g2g3 g1f3 g1h3 f2f4 f2f3 e2e4 e2e3 d2d4 d2d3 c2c4 c2c3 b2b4 b2b3 b1a3 "
         "b1c3 a2a4 a2a3"},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", nullptr,
         "h7h5 h7h6 g8f6 g8h6 g7g5 g7g6 f7f5 f7f6 e7e5 e7e6 d7d5 d7d6 c7c5 c7c6 b8a6 b8c6 b7b5 "
         "b7b6 a7a5 a7a6"},
        {"r1r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7",
         "b7c8q b7c8r b7c8b b7c8n b7a8q b7a8r b7a8b b7a8n b7b8q b7b8r b7b8b b7b8n"},
        {"4k3/8/8/8/8/8/3PPP2/R3K2R w KQ - 0 1", "e1", "e1c1 e1g1 e1d1 e1f1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5", "e5d6 e5e6"},
    };
    for (const order_case& c : cases) {
        const board position = from_fen(c.fen);
        EXPECT_EQ(describe_and_delete(get_pseudo_legal_moves(&position), c.from_square), c.moves)
            << c.fen;
    }
}

TEST(PseudoLegalMoves, PawnsSlidersAndKingsByTheirOwnRules) {
    // A piece on e3 stops both pawn steps, one on e4 only the double step, and a pawn never
    // captures straight ahead. An en-passant capture appears only when the position carries the
    // file: with d6 in the FEN the c5 pawn has c5d6, without it only c5c6.
    const order_case cases[] = {
        {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2", ""},
        {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", "e2", "e2e3"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e7e8q e7e8r e7e8b e7e8n"},
        {"k3n3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", ""},
        {"3Qn3/4P3/8/8/8/8/8/k3K3 w - - 0 1", "e7", ""},
        {"4k3/8/8/2Pp4/8/8/8/4K3 w - d6 0 1", "c5", "c5d6 c5c6"},
        {"4k3/8/8/2Pp4/8/8/8/4K3 w - - 0 1", "c5", "c5c6"},
        {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1", "f4", "f4e3 f4f3"},
        // Pseudo-legal: the pinned rook keeps every move, the king may step into check.
        {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2",
         "e2a2 e2b2 e2c2 e2d2 e2h2 e2g2 e2f2 e2e7 e2e6 e2e5 e2e4 e2e3"},
        {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1", "e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"8/8/8/8/3k4/8/4K3/8 b - - 0 1", "d4", "d4c5 d4c3 d4e3 d4e5 d4c4 d4d3 d4e4 d4d5"},
        {"4k3/8/8/8/3B4/8/8/4K3 w - - 0 1", "d4",
         "d4a7 d4b6 d4c5 d4a1 d4b2 d4c3 d4g1 d4f2 d4e3 d4h8 d4g7 d4f6 d4e5"},
    };
    for (const order_case& c : cases) {
        const board position = from_fen(c.fen);
        EXPECT_EQ(describe_and_delete(get_pseudo_legal_moves(&position), c.from_square), c.moves)
            << c.fen;
    }
}

TEST(PseudoLegalMoves, CastlingNeedsRightEmptyPathAndNoAttackOnTheKingsSquares) {
    // Castling is tested for attacks already at this stage, unlike the king's plain steps. With a
    // black rook on f4, e1g1 is missing because f1 is attacked, yet e1f1 is still listed and is
    // left for the legality filter. A rook on e4 gives check and removes both castlings, one on c4
    // only the queenside one, and a knight on b1 blocks the queenside path.
    const order_case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1", "e1c1 e1g1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8", "e8c8 e8g8 e8d7 e8f7 e8d8 e8e7 e8f8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", "e1", "e1g1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/8/8/8/R3K1NR w KQ - 0 1", "e1", "e1c1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1", "e1g1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/4r3/8/8/R3K2R w KQ - 0 1", "e1", "e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/5r2/8/8/R3K2R w KQ - 0 1", "e1", "e1c1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/6r1/8/8/R3K2R w KQ - 0 1", "e1", "e1c1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/2r5/8/8/R3K2R w KQ - 0 1", "e1", "e1g1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        // Only the king's path counts: an attack on b1 does not stop queenside castling.
        {"4k3/8/8/8/1r6/8/8/R3K2R w KQ - 0 1", "e1", "e1c1 e1g1 e1d2 e1f2 e1d1 e1f1 e1e2"},
    };
    for (const order_case& c : cases) {
        const board position = from_fen(c.fen);
        EXPECT_EQ(describe_and_delete(get_pseudo_legal_moves(&position), c.from_square), c.moves)
            << c.fen;
    }
}

TEST(MakeMove, AppliesEachKindOfMove) {
    struct make_case {
        const char* before;
        const char* move;
        const char* after;
    };
    // The expected position is written as a FEN, but its counters are ignored. The rows cover the
    // side effects of a move: a double step records its file even when nothing can capture there,
    // the next move clears it, en passant removes the pawn beside the target, and castling moves
    // the rook. A king move ends both rights of its side, a rook move only that of its own corner,
    // and a rook from d1 ends none.
    const make_case cases[] = {
        {START_FEN, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
        {START_FEN, "e2e3", "rnbqkbnr/pppppppp/8/8/8/4P3/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "g8f6",
         "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1"},
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4d5", "4k3/8/8/3P4/8/8/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/4Pp2/8/8/4K3 b - e3 0 1", "f4e3", "4k3/8/8/8/8/4p3/8/4K3 w - - 0 1"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", "k3Q3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/8/8/4p3/K7 b - - 0 1", "e2e1n", "4k3/8/8/8/8/8/8/K3n3 w - - 0 1"},
        {"3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8r", "3Rk3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "r3k2r/8/8/8/8/8/8/2KR3R b kq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8", "r4rk1/8/8/8/8/8/8/R3K2R w KQ - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", "r3k2r/8/8/8/8/8/8/R4K1R b kq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a5", "r3k2r/8/8/R7/8/8/8/4K2R b Kkq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "h8h5", "r3k3/8/8/7r/8/8/8/R3K2R w KQq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R2RK2R w KQkq - 0 1", "d1d5", "r3k2r/8/8/3R4/8/8/8/R3K2R b KQkq - 0 1"},
        // A capture on a corner ends the right of that corner.
        {"r3k2r/8/8/8/8/8/6b1/R3K2R b KQkq - 0 1", "g2h1", "r3k2r/8/8/8/8/8/8/R3K2b w Qkq - 0 1"},
        {"r3k2r/8/8/8/8/8/1b6/R3K2R b KQkq - 0 1", "b2a1", "r3k2r/8/8/8/8/8/8/b3K2R w Kkq - 0 1"},
        {"r3k2r/1B6/8/8/8/8/8/R3K2R w KQkq - 0 1", "b7a8", "B3k2r/8/8/8/8/8/8/R3K2R b KQk - 0 1"},
        {"r3k2r/6B1/8/8/8/8/8/R3K2R w KQkq - 0 1", "g7h8", "r3k2B/8/8/8/8/8/8/R3K2R b KQq - 0 1"},
    };
    for (const make_case& c : cases) {
        board position = from_fen(c.before);
        const move m = string_to_move(c.move);
        make_move(&position, &m);
        expect_same_position(position, from_fen(c.after), std::string(c.before) + " " + c.move);
    }
}

// The bishop captures on h1, which leaves f1 and g1 empty and unattacked, so neither the path nor
// an attack would prevent castling. The right has to disappear with the rook.
TEST(MakeMove, CastlingIsGoneOnceTheCornerRookIsCaptured) {
    board position = from_fen("4k3/8/8/8/8/8/6b1/4K2R b K - 0 1");
    play(&position, {"g2h1"});
    const move castle = string_to_move("e1g1");
    EXPECT_EQ(is_legal_move(&position, &castle), 0);
    EXPECT_EQ(describe_and_delete(get_legal_moves(&position), "e1"), "e1d2 e1f2 e1d1 e1f1 e1e2");
}

TEST(Legality, FoolsMateIsCheckmateWithEveryNodeReleased) {
    board position = from_fen(START_FEN);
    play(&position, {"f2f3", "e7e5", "g2g4", "d8h4"});
    // Each pseudo-legal move is filtered out here, so the head itself must become null. Nothing in
    // the test checks that the nodes were freed; that shows only under a leak checker.
    EXPECT_EQ(get_legal_moves(&position), nullptr);
    // The queen on h4 gives check through g3 and f2. The king cannot step onto f2, still on that
    // diagonal, and the other three moves neither block nor capture.
    for (const char* text : {"e1f2", "g4g5", "g1h3", "e2e4"}) {
        const move m = string_to_move(text);
        EXPECT_EQ(is_legal_move(&position, &m), 0) << text;
    }
    EXPECT_EQ(get_result(&position), RESULT_BLACK_WINS);
    EXPECT_EQ(get_result_type(&position), RESULT_TYPE_CHECKMATE);
}

TEST(Legality, ResultOfEachEnding) {
    struct result_case {
        const char* fen;
        std::int32_t result;
        std::int32_t result_type;
    };
    const result_case cases[] = {
        {START_FEN, RESULT_NONE, RESULT_TYPE_NONE},
        {"k7/8/8/8/8/8/5q2/7K w - - 0 1", RESULT_DRAW, RESULT_TYPE_STALEMATE},
        {"k7/8/8/8/8/8/5q2/7K b - - 0 1", RESULT_NONE, RESULT_TYPE_NONE},
        {"7k/5Q2/8/8/8/8/8/K7 b - - 0 1", RESULT_DRAW, RESULT_TYPE_STALEMATE},
        {"6rk/5Q2/8/8/8/8/8/K6R b - - 0 1", RESULT_WHITE_WINS, RESULT_TYPE_CHECKMATE},
        {"6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", RESULT_BLACK_WINS, RESULT_TYPE_CHECKMATE},
        // White is stalemated just after ...d7d5; the en-passant file must not
        // let Black's e4 pawn "capture" onto its own king on d3.
        {"8/8/8/3p4/4p3/1q1k4/8/K7 w - d6 0 1", RESULT_DRAW, RESULT_TYPE_STALEMATE},
    };
    for (const result_case& c : cases) {
        const board position = from_fen(c.fen);
        EXPECT_EQ(get_result(&position), c.result) << c.fen;
        EXPECT_EQ(get_result_type(&position), c.result_type) << c.fen;
        EXPECT_EQ(has_legal_move(&position), c.result_type == RESULT_TYPE_NONE) << c.fen;
    }
}

TEST(Legality, LegalMovesKeepListOrderAndLinks) {
    // Filtering must keep the order of the pseudo-legal list and repair its links wherever a node
    // is removed, at the head and the tail included; describe checks this. In the last row e5d6
    // would take both pawns off the fifth rank and open it from the rook on h5 to the king on a5,
    // while e5e6 leaves the d5 pawn as a shield.
    const order_case cases[] = {
        // The pinned rook may move only along the pin.
        {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2", "e2e7 e2e6 e2e5 e2e4 e2e3"},
        // The king may stand in front of a pawn but not on the squares it attacks.
        {"k7/8/4p3/8/4K3/8/8/8 w - - 0 1", nullptr, "e4d3 e4f3 e4d4 e4e3 e4f4 e4e5"},
        // The head (the knight) and the last node (a1a2) are both illegal.
        {"r6N/8/8/8/3k4/8/8/K7 w - - 0 1", nullptr, "a1b2 a1b1"},
        // No castling out of check; the king may not step onto the checking file.
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1", "e1c1 e1g1 e1d2 e1f2 e1d1 e1f1 e1e2"},
        {"4k3/8/8/8/4r3/8/8/R3K2R w KQ - 0 1", "e1", "e1d2 e1f2 e1d1 e1f1"},
        // En passant that would expose the king along the rank.
        {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5", "e5e6"},
    };
    for (const order_case& c : cases) {
        const board position = from_fen(c.fen);
        EXPECT_EQ(describe_and_delete(get_legal_moves(&position), c.from_square), c.moves) << c.fen;
    }
}

TEST(Legality, IsLegalMoveMatchesAllFiveFields) {
    struct legal_case {
        const char* fen;
        const char* move;
        std::int32_t legal;
    };
    const char* const promotion_fen = "k7/4P3/8/8/8/8/8/4K3 w - - 0 1";
    // The promotion field must match as well: a pawn reaching the last rank without a piece is
    // refused, and so is a queen letter on e2e4. a1a1 is the all-zero move, which the UCI code
    // uses to mean no move, so it must not be accepted as legal.
    const legal_case cases[] = {
        {promotion_fen, "e7e8", 0},
        {promotion_fen, "e7e8n", 1},
        {promotion_fen, "e7e8b", 1},
        {promotion_fen, "e7e8r", 1},
        {promotion_fen, "e7e8q", 1},
        {promotion_fen, "e7e8k", 0},
        {promotion_fen, "e7e8p", 0},
        {promotion_fen, "e1e2", 1},
        {promotion_fen, "e1e3", 0},
        {START_FEN, "e2e4", 1},
        {START_FEN, "e2e4q", 0},
        {START_FEN, "e2e5", 0},
        {START_FEN, "e7e5", 0},
        {START_FEN, "a1a1", 0},
        {START_FEN, "e1g1", 0},
        {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2d2", 0},
        {"4k3/4r3/8/8/8/8/4R3/4K3 w - - 0 1", "e2e7", 1},
    };
    for (const legal_case& c : cases) {
        const board position = from_fen(c.fen);
        const move m = string_to_move(c.move);
        EXPECT_EQ(is_legal_move(&position, &m), c.legal) << c.fen << " " << c.move;
    }
}

// The number of counts sets how deep a case is searched. The name becomes the suffix of the test's
// name, so it must be unique and hold only letters, digits and underscores.
struct perft_case {
    const char* name;
    const char* fen;
    std::vector<std::int64_t> counts;  // leaf counts at depth 1, 2, ...
};

// Leaf count of the legal move tree, counting on the way the faults of every
// list (a broken link) and of has_legal_move (an answer that the list belies).
std::int64_t perft(const board* position, std::int32_t depth, std::int64_t* faults) {
    move_list* const moves = get_legal_moves(position);
    *faults += has_legal_move(position) != (moves != nullptr);
    std::int64_t nodes = 0;
    const move_list* previous = nullptr;
    for (const move_list* node = moves; node != nullptr; node = node->next) {
        *faults += node->prev != previous;
        previous = node;
        if (depth == 1) {
            ++nodes;
            continue;
        }
        board next = *position;
        make_move(&next, &node->move);
        nodes += perft(&next, depth - 1, faults);
    }
    delete_move_list(moves);
    return nodes;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const perft_case& c, std::ostream* out) {
    *out << c.name;
}

class Perft : public testing::TestWithParam<perft_case> {};

TEST_P(Perft, MatchesPublishedCounts) {
    const perft_case& c = GetParam();
    ASSERT_EQ(is_well_formed_fen(c.fen), 1);
    const board position = from_fen(c.fen);
    for (std::size_t depth = 1; depth <= c.counts.size(); ++depth) {
        std::int64_t faults = 0;
        EXPECT_EQ(perft(&position, static_cast<std::int32_t>(depth), &faults), c.counts[depth - 1])
            << "depth " << depth;
        EXPECT_EQ(faults, 0) << "depth " << depth;
    }
}

// The deeper counts are checked by scripts/perft-bench.
INSTANTIATE_TEST_SUITE_P(
    PublishedPositions, Perft,
    testing::Values(
        perft_case{"start", START_FEN, {20, 400, 8902, 197281}},
        perft_case{"kiwipete",
                   "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                   {48, 2039, 97862}},
        perft_case{"endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238}},
        perft_case{"promotions",
                   "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
                   {6, 264, 9467}},
        perft_case{"discovered_checks",
                   "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
                   {44, 1486, 62379}},
        perft_case{"middlegame",
                   "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
                   {46, 2079, 89890}},
        // The most legal moves known in one position: the generator's largest list.
        perft_case{"most_moves", "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", {218}}),
    [](const testing::TestParamInfo<perft_case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tolvane
