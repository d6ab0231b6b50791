// tolvane-perft FEN DEPTH [--divide], --help, --version: counts the leaf nodes of the tree of
// legal moves, to check the rules against published counts and to time them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chess.h"
#include "fen.h"
#include "program.h"
#include "tool_main.h"

namespace {

// The error message in main repeats this number, and parse_depth accepts at most two digits, so a
// larger limit has to be changed there as well.
constexpr std::int32_t MAX_DEPTH = 10;

const char USAGE[] =
    "Usage: tolvane-perft FEN DEPTH [--divide] | --help | --version\n"
    "Counts the leaf nodes of the tree of legal moves from the position FEN (one\n"
    "argument, in quotes: it holds spaces) to DEPTH, 0 to 10, and prints the\n"
    "count, the time and the nodes per second.\n"
    "  --divide    first each legal move, in the order generated, with its count\n"
    "  --help      this text\n"
    "  --version   the version\n";

// At depth 0 the position itself is the one leaf. From the start position, depth 2 visits 20 moves
// and adds 20 for each, giving 400. A position without legal moves adds 0 at any greater depth.
std::int64_t count_leaves(const tolvane::board* position, std::int32_t depth) {
    if (depth == 0) {
        return 1;
    }
    tolvane::move_list* const moves = tolvane::get_legal_moves(position);
    std::int64_t nodes = 0;
    for (const tolvane::move_list* node = moves; node != nullptr; node = node->next) {
        // Each legal move is one leaf here, so neither playing it nor another call is needed.
        if (depth == 1) {
            ++nodes;
            continue;
        }
        // Playing on a copy leaves the position intact for the next move, with nothing to take
        // back.
        tolvane::board next = *position;
        tolvane::make_move(&next, &node->move);
        nodes += count_leaves(&next, depth - 1);
    }
    // The list belongs to this call and is freed after the loop, once no node is in use.
    tolvane::delete_move_list(moves);
    return nodes;
}

// Counts like count_leaves, printing each root move with its own count.
std::int64_t divide(const tolvane::board* position, std::int32_t depth) {
    if (depth == 0) {
        return 1;
    }
    tolvane::move_list* const moves = tolvane::get_legal_moves(position);
    std::int64_t nodes = 0;
    for (const tolvane::move_list* node = moves; node != nullptr; node = node->next) {
        tolvane::board next = *position;
        tolvane::make_move(&next, &node->move);
        // At depth 1 this asks for depth 0, so each root move is listed with 1.
        const std::int64_t subtree = count_leaves(&next, depth - 1);
        char* const text = tolvane::move_to_string(&node->move);
        std::printf("%s: %lld\n", text, static_cast<long long>(subtree));
        std::free(text);
        nodes += subtree;
    }
    tolvane::delete_move_list(moves);
    std::printf("\n");
    return nodes;
}

// Returns the depth written in plain digits, or -1 unless it is 0 to MAX_DEPTH.
std::int32_t parse_depth(const char* text) {
    // Two characters keep the value at 99 or less, so the sum below cannot overflow. "07" passes
    // as 7, while "007" is refused.
    if (text[0] == '\0' || std::strlen(text) > 2) {
        return -1;
    }
    std::int32_t depth = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return -1;
        }
        // "12" becomes 1, then 1 * 10 + 2 = 12, which the limit below turns into -1.
        depth = depth * 10 + (*text - '0');
    }
    return depth <= MAX_DEPTH ? depth : -1;
}

// Returns the exit status, so that main can report and leave in one statement.
int fail(const char* message) {
    std::fprintf(stderr, "tolvane-perft: %s\n", message);
    return 2;
}

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvane-perft %s\n", tolvane::VERSION);
        return 0;
    }
    const bool wants_divide = argc == 4 && std::strcmp(argv[3], "--divide") == 0;
    if (argc != 3 && !wants_divide) {
        return fail("usage: tolvane-perft FEN DEPTH [--divide]");
    }
    // The outside text is never echoed: it may hold line breaks.
    if (!tolvane::is_well_formed_fen(argv[1])) {
        return fail(
            "not a FEN it can count: eight ranks of eight squares, side w or b, castling KQkq "
            "or -, en-passant square or -, each after one space; no pawn on the first or eighth "
            "rank, castling only with king and rook at home, en passant only after a "
            "two-square advance");
    }
    const std::int32_t depth = parse_depth(argv[2]);
    if (depth < 0) {
        return fail("the depth must be a whole number from 0 to 10");
    }

    const auto start = std::chrono::steady_clock::now();
    tolvane::board position{};
    tolvane::setup_board(&position, argv[1]);
    const std::int64_t nodes =
        wants_divide ? divide(&position, depth) : count_leaves(&position, depth);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const double seconds = elapsed.count();
    std::printf("nodes: %lld\n", static_cast<long long>(nodes));
    std::printf("time: %.3f s\n", seconds);
    std::printf("nps: %.0f\n", seconds > 0 ? static_cast<double>(nodes) / seconds : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return tolvane::run_tool(run, argc, argv);
}
