// Fuzz target: move texts as the interface sends them. A text with the shape
// of a coordinate move must read as squares on the board and a promotion by
// its letter, print back as itself, and be judged by is_legal_move exactly as
// get_legal_moves lists the moves, in positions with castling, en passant and
// promotions for both colours.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chess.h"
#include "fen.h"

namespace {

using namespace tolvane;

const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/8/8/8/8/8/1p4p1/R3K2R b KQ - 0 1",
};
constexpr std::size_t POSITION_COUNT = sizeof POSITIONS / sizeof POSITIONS[0];

void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "move_text: %s: \"%s\"\n", what, text.c_str());
    std::abort();
}

std::int32_t is_on_board(std::int32_t file, std::int32_t rank) {
    return file >= 0 && file <= 7 && rank >= 0 && rank <= 7;
}

// The promotion that a fifth character names, in either case; 0 for none.
std::int32_t letter_to_promotion(char letter) {
    switch (std::tolower(static_cast<unsigned char>(letter))) {
        case 'p':
            return PAWN;
        case 'n':
            return KNIGHT;
        case 'b':
            return BISHOP;
        case 'r':
            return ROOK;
        case 'q':
            return QUEEN;
        case 'k':
            return KING;
        default:
            return 0;
    }
}

std::int32_t is_same_move(const move& a, const move& b) {
    return a.from_file == b.from_file && a.from_rank == b.from_rank && a.to_file == b.to_file &&
           a.to_rank == b.to_rank && a.promotion == b.promotion;
}

std::int32_t is_in_list(const move_list* list, const move& wanted) {
    for (; list != nullptr; list = list->next) {
        if (is_same_move(list->move, wanted)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The dispatcher hands the parser a NUL-terminated text of at least four characters.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string command = text.substr(0, text.find('\0'));
    if (command.size() < 4) {
        return 0;
    }
    const move parsed = string_to_move(command.c_str());

    // Only a text of this shape reaches the legality test; the dispatch target
    // runs the dispatcher's own test of it.
    const std::int32_t has_shape = command[0] >= 'a' && command[0] <= 'h' && command[1] >= '1' &&
                                   command[1] <= '8' && command[2] >= 'a' && command[2] <= 'h' &&
                                   command[3] >= '1' && command[3] <= '8';
    if (!has_shape) {
        return 0;
    }
    if (!is_on_board(parsed.from_file, parsed.from_rank) ||
        !is_on_board(parsed.to_file, parsed.to_rank)) {
        fail("a move-shaped text reads as a square off the board", command);
    }
    const std::int32_t promotion = command.size() > 4 ? letter_to_promotion(command[4]) : 0;
    if (parsed.promotion != promotion) {
        fail("the promotion letter is misread", command);
    }

    if (promotion != PAWN && promotion != KING) {
        char* printed = move_to_string(&parsed);
        std::string expected = command.substr(0, 4);
        if (promotion != 0) {
            expected += static_cast<char>(std::tolower(static_cast<unsigned char>(command[4])));
        }
        const std::int32_t is_same_text = expected == printed;
        const move reread = string_to_move(printed);
        std::free(printed);
        if (!is_same_text || !is_same_move(reread, parsed)) {
            fail("the move does not print back as its text", command);
        }
    }

    for (std::size_t i = 0; i < POSITION_COUNT; ++i) {
        board position;
        setup_board(&position, POSITIONS[i]);
        const board before = position;
        move_list* legal = get_legal_moves(&position);
        const std::int32_t listed = is_in_list(legal, parsed);
        delete_move_list(legal);
        if (is_legal_move(&position, &parsed) != listed) {
            fail("is_legal_move disagrees with get_legal_moves", command);
        }
        if (std::memcmp(&before, &position, sizeof position) != 0) {
            fail("judging a move changed the position", command);
        }
    }
    return 0;
}
