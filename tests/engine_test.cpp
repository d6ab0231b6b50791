#include "engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_positions.h"
#include "chess.h"
#include "fen.h"

namespace tolvane {
namespace {

board board_from_fen(const char* fen) {
    board position{};
    setup_board(&position, fen);
    return position;
}

std::string text_of(const move& m) {
    char* text = move_to_string(&m);
    std::string result(text);
    std::free(text);
    return result;
}

// The engine's random sequence from its start, as a new process draws it.
const std::vector<std::int32_t>& reference_draws() {
    static const std::vector<std::int32_t> draws = [] {
        restart_random();
        std::vector<std::int32_t> sequence(100000);
        for (std::int32_t& draw : sequence) {
            draw = next_random();
        }
        return sequence;
    }();
    return draws;
}

// Run after reseed() and the code under test: tells how many numbers that
// code drew, by where the next draw falls in the reference sequence.
std::int32_t count_draws_since_reseed() {
    const std::vector<std::int32_t>& draws = reference_draws();
    const std::int32_t next = next_random();
    const auto found = std::find(draws.begin(), draws.end(), next);
    EXPECT_NE(found, draws.end()) << "more draws than the reference sequence holds";
    return static_cast<std::int32_t>(found - draws.begin());
}

// Restarts the generator at the reference sequence, building that first.
void reseed() {
    reference_draws();
    restart_random();
}

// The evaluation's random term for the sequence's first draw.
std::int32_t first_random_term() {
    return 5 - reference_draws()[0] % 10;
}

TEST(DrawRandom, StartsAsTheCLibrarysRandOnGlibc) {
    // glibc's first rand() numbers in a program that never seeds it.
    const std::int32_t first[] = {1804289383, 846930886,  1681692777, 1714636915, 1957747793,
                                  424238335,  719885386,  1649760492, 596516649,  1189641421,
                                  1025202362, 1350490027, 783368690,  1102520059, 2044897763};
    restart_random();
    for (const std::int32_t expected : first) {
        EXPECT_EQ(next_random(), expected);
    }
}

TEST(DrawRandom, StartsFromASeedAsTheCLibrarysSrandomOnGlibc) {
    // glibc's first rand() numbers after srandom(seed).
    const struct {
        std::int32_t seed;
        std::int32_t first[5];
    } seeded[] = {
        {2, {1505335290, 1738766719, 190686788, 260874575, 747983061}},
        {12345, {383100999, 858300821, 357768173, 455528251, 133005921}},
        {2147483646, {1320593690, 1199968952, 1432693999, 317934276, 69604050}},
    };
    for (const auto& entry : seeded) {
        SCOPED_TRACE(entry.seed);
        seed_random(entry.seed);
        for (const std::int32_t expected : entry.first) {
            EXPECT_EQ(next_random(), expected);
        }
    }
    // Seed 1, and 0 taken for it, start the unseeded sequence.
    for (const std::int32_t seed : {0, 1}) {
        seed_random(seed);
        EXPECT_EQ(next_random(), 1804289383);
    }
    restart_random();
}

// The generator is unguarded: each search must see every draw of the one
// before it, whichever thread made them. The front ends join a search's
// thread before the next search starts, on a thread of its own or, for a
// hint, on the main thread; under ThreadSanitizer that order is checked too.
TEST(DrawRandom, SearchesOnSuccessiveThreadsContinueOneSequence) {
    const board position = board_from_fen(BENCH_POSITIONS[0].fen);
    const auto search = [&position] {
        search_control control;
        control.depth = 1;
        get_tolvane_move(&position, &control);
    };
    reseed();
    for (std::int32_t i = 0; i < 3; ++i) {
        search();
    }
    const std::int32_t draws_on_one_thread = count_draws_since_reseed();
    ASSERT_GT(draws_on_one_thread, 0);
    reseed();
    std::thread(search).join();
    std::thread(search).join();
    search();
    EXPECT_EQ(count_draws_since_reseed(), draws_on_one_thread);
}

// The plain count and the vector count agree with a count made here, on
// boards of piece codes and of codes that name no piece, among them codes
// whose low bits or 16-bit halves are piece codes.
TEST(CountSquares, VectorAndPlainFormsCountAlike) {
    const std::int32_t values[13] = {0, 10, 30, 30, 50, 90, 0, -10, -30, -30, -50, -90, 0};
    const std::int32_t strange_codes[] = {-1,      13,       14,       15,      16,        16 + 1,
                                          16 + 6,  16 + 12,  101,      127,     128,       255,
                                          256 + 6, 256 + 12, 32767,    32768,   65536 + 6, -32768,
                                          -32769,  -250,     -128 + 5, INT_MIN, INT_MAX};
    std::uint32_t seed = 12345;
    const auto next_test_number = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int32_t>(seed >> 8);
    };
    for (std::int32_t trial = 0; trial < 20000; ++trial) {
        board position{};
        std::int32_t material = 0;
        std::int32_t white_kings = 0;
        std::int32_t black_kings = 0;
        // Boards of pieces, with fewer or more strange codes among them.
        const std::int32_t strange_share = trial % 4;
        for (std::int32_t& square : position.squares) {
            const std::int32_t roll = next_test_number();
            if (roll % 4 < strange_share) {
                square = strange_codes[(roll >> 4) % std::size(strange_codes)];
                continue;
            }
            square = (roll >> 4) % 13;
            material += values[square];
            white_kings += square == WHITE_KING ? 1 : 0;
            black_kings += square == BLACK_KING ? 1 : 0;
        }
        const square_count plain = count_squares(&position);
        ASSERT_EQ(plain.material, material) << trial;
        ASSERT_EQ(plain.has_white_king, white_kings > 0 ? 1 : 0) << trial;
        ASSERT_EQ(plain.has_black_king, black_kings > 0 ? 1 : 0) << trial;
        if (has_vector_count() == 0) {
            continue;
        }
        const square_count vector = count_squares_in_vectors(&position);
        ASSERT_EQ(vector.material, material) << trial;
        ASSERT_EQ(vector.has_white_king, plain.has_white_king) << trial;
        ASSERT_EQ(vector.has_black_king, plain.has_black_king) << trial;
    }
    // The extremes of material, and a board of nothing but strange codes.
    for (const std::int32_t piece : {WHITE_QUEEN, BLACK_QUEEN, 65536 + 6}) {
        board position{};
        for (std::int32_t& square : position.squares) {
            square = piece;
        }
        const std::int32_t material = piece > BLACK_KING ? 0 : values[piece] * 64;
        EXPECT_EQ(count_squares(&position).material, material);
        if (has_vector_count() != 0) {
            EXPECT_EQ(count_squares_in_vectors(&position).material, material);
        }
    }
}

TEST(EvaluatePosition, ScoresMaterialPlusOneRandomDraw) {
    struct material_case {
        const char* fen;
        std::int32_t material;
    };
    const material_case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 90},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R1BQKBNR b KQkq - 0 1", -30},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/8/8/8/8/8/8/PNBRQK2 w - - 0 1", 210},
        {"pnbrqk2/8/8/8/8/8/8/4K3 b - - 0 1", -210},
        // Every square taken: the most material either side can have.
        {"QQQQQQQk/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/KQQQQQQQ w - - 0 1", 5580},
        {"qqqqqqqk/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq/Kqqqqqqq w - - 0 1",
         -5580},
    };
    for (const material_case& c : cases) {
        SCOPED_TRACE(c.fen);
        const board position = board_from_fen(c.fen);
        reseed();
        EXPECT_EQ(evaluate_position(&position), c.material + first_random_term());
        EXPECT_EQ(count_draws_since_reseed(), 1);
    }
}

TEST(EvaluatePosition, IgnoresCodesThatNameNoPiece) {
    board position = board_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    position.squares[10] = 13;
    position.squares[20] = -1;
    reseed();
    EXPECT_EQ(evaluate_position(&position), first_random_term());
}

TEST(EvaluatePosition, RandomTermCoversMinusFourToFive) {
    const board position = board_from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    std::int32_t lowest = INT_MAX;
    std::int32_t highest = INT_MIN;
    for (std::int32_t i = 0; i < 1000; ++i) {
        const std::int32_t score = evaluate_position(&position);
        lowest = std::min(lowest, score);
        highest = std::max(highest, score);
    }
    EXPECT_EQ(lowest, -4);
    EXPECT_EQ(highest, 5);
}

TEST(EvaluatePosition, MissingKingGivesFixedScoreAndStillDraws) {
    EXPECT_EQ(SCORE_WHITE_KING_LOST, -2147483548);
    EXPECT_EQ(SCORE_BLACK_KING_LOST, 2147483547);
    struct king_case {
        const char* fen;
        std::int32_t score;
    };
    const king_case cases[] = {
        {"4k3/8/8/8/8/8/QQQQQQQQ/8 w - - 0 1", SCORE_WHITE_KING_LOST},
        {"8/qqqqqqqq/8/8/8/8/8/4K3 b - - 0 1", SCORE_BLACK_KING_LOST},
        {"8/8/8/3q4/8/8/8/8 w - - 0 1", SCORE_BLACK_KING_LOST},
    };
    for (const king_case& c : cases) {
        SCOPED_TRACE(c.fen);
        const board position = board_from_fen(c.fen);
        reseed();
        EXPECT_EQ(evaluate_position(&position), c.score);
        EXPECT_EQ(count_draws_since_reseed(), 1);
    }
}

TEST(AlphaBeta, DepthZeroOrLessEvaluatesOnce) {
    const board position = board_from_fen("4k3/8/8/8/8/8/3Q4/4K3 w - - 0 1");
    for (const std::int32_t depth : {0, -1}) {
        SCOPED_TRACE(depth);
        search_control control;
        reseed();
        EXPECT_EQ(alpha_beta(&position, depth, INT_MIN, INT_MAX, &control),
                  90 + first_random_term());
        EXPECT_EQ(count_draws_since_reseed(), 1);
        EXPECT_EQ(control.nodes, 1);
    }
}

TEST(AlphaBeta, NodeWithoutPseudoLegalMoveReturnsStartingValue) {
    struct stuck_case {
        const char* fen;  // the side to move has only a blocked pawn
        std::int32_t score;
    };
    const stuck_case cases[] = {
        {"4k3/8/8/8/8/4p3/4P3/8 w - - 0 1", INT_MIN},
        {"8/4p3/4P3/8/8/8/8/4K3 b - - 0 1", INT_MAX},
    };
    for (const stuck_case& c : cases) {
        for (const std::int32_t depth : {1, 3}) {
            SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(depth));
            const board position = board_from_fen(c.fen);
            search_control control;
            reseed();
            EXPECT_EQ(alpha_beta(&position, depth, INT_MIN, INT_MAX, &control), c.score);
            EXPECT_EQ(count_draws_since_reseed(), 0);
            EXPECT_EQ(control.nodes, 1);
        }
    }
}

TEST(AlphaBeta, KingCaptureEndsTheNodeWithItsRemainingDepth) {
    struct capture_case {
        const char* fen;
        std::int32_t depth;
        std::int32_t score;
        std::int32_t draws;  // evaluations of the moves listed before the capture
    };
    // A rook on h1 or h8 lists its capture along the rank first; a pawn on
    // the h-file, higher in the scan, lists its two moves before it.
    const capture_case cases[] = {
        {"k7/8/8/8/8/8/8/K6r b - - 0 1", 1, SCORE_WHITE_KING_LOST - 1, 0},
        {"k7/8/8/8/8/8/8/K6r b - - 0 1", 2, SCORE_WHITE_KING_LOST - 2, 0},
        {"k7/8/8/8/8/8/8/K6r b - - 0 1", 3, SCORE_WHITE_KING_LOST - 3, 0},
        {"k6R/8/8/8/8/8/8/K7 w - - 0 1", 1, SCORE_BLACK_KING_LOST + 1, 0},
        {"k6R/8/8/8/8/8/8/K7 w - - 0 1", 3, SCORE_BLACK_KING_LOST + 3, 0},
        {"k7/7p/8/8/8/8/8/K6r b - - 0 1", 1, SCORE_WHITE_KING_LOST - 1, 2},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " depth " + std::to_string(c.depth));
        const board position = board_from_fen(c.fen);
        search_control control;
        reseed();
        EXPECT_EQ(alpha_beta(&position, c.depth, INT_MIN, INT_MAX, &control), c.score);
        EXPECT_EQ(count_draws_since_reseed(), c.draws);
        EXPECT_EQ(control.nodes, 1 + c.draws);
    }
}

TEST(AlphaBeta, CutsOffOnlyBeyondTheBoundAndReturnsTheScoreThatCausedIt) {
    // With one king missing every leaf scores the same constant whatever the
    // draw, so the bounds can be set right at the leaves' score. A lone king
    // on a1 has three moves.
    const char* const white_alone = "8/8/8/8/8/8/8/K7 w - - 0 1";
    const char* const black_alone = "8/8/8/8/8/8/8/k7 b - - 0 1";
    struct bound_case {
        const char* fen;
        std::int32_t alpha;
        std::int32_t beta;
        std::int32_t draws;
    };
    const bound_case cases[] = {
        {white_alone, INT_MIN, SCORE_BLACK_KING_LOST, 3},
        {white_alone, INT_MIN, SCORE_BLACK_KING_LOST - 1, 1},
        {black_alone, SCORE_WHITE_KING_LOST, INT_MAX, 3},
        {black_alone, SCORE_WHITE_KING_LOST + 1, INT_MAX, 1},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " alpha " + std::to_string(c.alpha) + " beta " +
                     std::to_string(c.beta));
        const board position = board_from_fen(c.fen);
        const std::int32_t leaf_score =
            position.side_to_move == WHITE ? SCORE_BLACK_KING_LOST : SCORE_WHITE_KING_LOST;
        search_control control;
        reseed();
        EXPECT_EQ(alpha_beta(&position, 1, c.alpha, c.beta, &control), leaf_score);
        EXPECT_EQ(count_draws_since_reseed(), c.draws);
    }
}

TEST(GetTolvaneMove, NoLegalMoveGivesAllZeroMoveWithoutSearching) {
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
                            "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        SCOPED_TRACE(fen);
        const board position = board_from_fen(fen);
        search_control control;
        reseed();
        const move chosen = get_tolvane_move(&position, &control);
        EXPECT_EQ(chosen.from_file, 0);
        EXPECT_EQ(chosen.from_rank, 0);
        EXPECT_EQ(chosen.to_file, 0);
        EXPECT_EQ(chosen.to_rank, 0);
        EXPECT_EQ(chosen.promotion, 0);
        EXPECT_EQ(control.nodes, 0);
        EXPECT_EQ(count_draws_since_reseed(), 0);
    }
}

TEST(GetTolvaneMove, PlaysTheFirstMoveThatLeavesTheOpponentNoLegalMove) {
    struct ending_case {
        const char* fen;
        const char* chosen;
        std::int32_t result_type;
    };
    // In the last case Qf4 stalemates before Qc8 mates in list order, and the
    // search scores both alike: the stalemate is played.
    const ending_case cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8", RESULT_TYPE_CHECKMATE},
        {"3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "d8d1", RESULT_TYPE_CHECKMATE},
        {"k7/8/1K6/8/8/8/8/2Q5 w - - 0 1", "c1f4", RESULT_TYPE_STALEMATE},
    };
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.fen);
        const board position = board_from_fen(c.fen);
        const move chosen = get_tolvane_move(&position);
        ASSERT_EQ(text_of(chosen), c.chosen);
        board after = position;
        make_move(&after, &chosen);
        EXPECT_EQ(get_result_type(&after), c.result_type);
    }
    board mate_later = board_from_fen("k7/8/1K6/8/8/8/8/2Q5 w - - 0 1");
    const move mate = string_to_move("c1c8");
    make_move(&mate_later, &mate);
    EXPECT_EQ(get_result_type(&mate_later), RESULT_TYPE_CHECKMATE);
}

TEST(GetTolvaneMove, PlaysTheFirstLegalMoveWhenEveryMoveScoresTheStartingValue) {
    // White, without a king, has only a pawn on h2; whichever way it moves,
    // the rook blocks or takes it and White has no move left at all.
    const board position = board_from_fen("k7/8/8/8/6r1/8/7P/8 w - - 0 1");
    move_list* const legal = get_legal_moves(&position);
    ASSERT_NE(legal, nullptr);
    for (move_list* node = legal; node != nullptr; node = node->next) {
        board after = position;
        make_move(&after, &node->move);
        search_control control;
        EXPECT_EQ(alpha_beta(&after, SEARCH_DEPTH, INT_MIN, INT_MAX, &control), INT_MIN)
            << text_of(node->move);
    }
    const std::string first_legal = text_of(legal->move);
    delete_move_list(legal);
    EXPECT_EQ(text_of(get_tolvane_move(&position)), first_legal);
}

// The root moves named are the only ones searched: the choice is among them,
// even where a move left out would mate, and fewer nodes are searched.
TEST(GetTolvaneMove, SearchesOnlyTheRootMovesNamed) {
    // White mates with d1d8 unless the search may not play it.
    const board position = board_from_fen("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
    for (const std::vector<std::string>& named :
         std::vector<std::vector<std::string>>{{"h2h3"}, {"d1d8"}, {"h2h3", "d1d7", "g2g4"}}) {
        SCOPED_TRACE(named.front());
        std::vector<move> root_moves;
        for (const std::string& text : named) {
            root_moves.push_back(string_to_move(text.c_str()));
        }
        search_control control;
        control.root_moves = &root_moves;
        reseed();
        const std::string chosen = text_of(get_tolvane_move(&position, &control));
        EXPECT_NE(std::find(named.begin(), named.end(), chosen), named.end()) << chosen;
        search_control whole;
        reseed();
        get_tolvane_move(&position, &whole);
        EXPECT_LT(control.nodes, whole.nodes);
    }
}

// Ranking one move is the search of get_tolvane_move itself: the same move,
// score and nodes, so the windows that ranking uses are those of one line.
TEST(RankTolvaneMoves, OneLineIsTheSearchOfGetTolvaneMove) {
    for (const bench_position& bench : BENCH_POSITIONS) {
        SCOPED_TRACE(bench.name);
        const board position = board_from_fen(bench.fen);
        search_control alone;
        alone.depth = 2;
        reseed();
        const move chosen = get_tolvane_move(&position, &alone);
        search_control ranking;
        ranking.depth = 2;
        std::vector<ranked_line> ranked;
        reseed();
        const move first = rank_tolvane_moves(&position, &ranking, 1, &ranked);
        EXPECT_EQ(text_of(first), text_of(chosen));
        EXPECT_EQ(ranking.nodes, alone.nodes);
        EXPECT_EQ(ranking.score, alone.score);
        EXPECT_EQ(ranked.size(), is_no_move(&chosen) ? 0U : 1U);
    }
}

// One ply deep each root move is evaluated once, in list order, so the
// ranking must be those scores sorted best first, ties in list order.
TEST(RankTolvaneMoves, KeepsTheBestMovesExactBestFirst) {
    for (const char* fen : {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
                            "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR b KQkq - 4 4"}) {
        const board position = board_from_fen(fen);
        const std::int32_t sign = position.side_to_move == WHITE ? 1 : -1;
        std::vector<std::pair<std::int32_t, std::string>> expected;
        reseed();
        move_list* const legal = get_legal_moves(&position);
        for (move_list* node = legal; node != nullptr; node = node->next) {
            board after = position;
            make_move(&after, &node->move);
            expected.emplace_back(evaluate_position(&after), text_of(node->move));
        }
        delete_move_list(legal);
        std::stable_sort(expected.begin(), expected.end(), [sign](const auto& a, const auto& b) {
            return a.first * sign > b.first * sign;
        });
        for (const std::int32_t count : {3, 200}) {
            SCOPED_TRACE(std::string(fen) + ", count " + std::to_string(count));
            search_control control;
            control.depth = 0;
            std::vector<ranked_line> ranked;
            reseed();
            rank_tolvane_moves(&position, &control, count, &ranked);
            const std::size_t kept = std::min<std::size_t>(count, expected.size());
            ASSERT_EQ(ranked.size(), kept);
            for (std::size_t at = 0; at < kept; ++at) {
                EXPECT_EQ(ranked[at].score, expected[at].first) << at;
                EXPECT_EQ(text_of(ranked[at].line.moves[0]), expected[at].second) << at;
            }
        }
    }
}

// Asked to, a search of any depth plays a mate in one and scores it as a
// search deep enough to take the king would.
TEST(GetTolvaneMove, KnowsAMateInOneWhenAsked) {
    const struct {
        const char* fen;
        const char* mate;
    } mates[] = {{"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "f3f7"},
                 {"3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "d8d1"}};
    for (const auto& entry : mates) {
        const board position = board_from_fen(entry.fen);
        for (const std::int32_t depth : {0, 1, 2}) {
            SCOPED_TRACE(std::string(entry.fen) + ", depth " + std::to_string(depth));
            search_control control;
            control.depth = depth;
            control.knows_mates_in_one = 1;
            EXPECT_EQ(text_of(get_tolvane_move(&position, &control)), entry.mate);
            EXPECT_EQ(control.score, position.side_to_move == WHITE
                                         ? SCORE_BLACK_KING_LOST + depth - 1
                                         : SCORE_WHITE_KING_LOST - depth + 1);
            if (depth == 2) {
                // Deep enough to take the king: the plain search scores it alike.
                search_control plain;
                plain.depth = depth;
                EXPECT_EQ(text_of(get_tolvane_move(&position, &plain)), entry.mate);
                EXPECT_EQ(plain.score, control.score);
            }
        }
    }
}

// Ordered, the search finds what no random term can change, a forced mate,
// with the same score, in fewer nodes.
TEST(GetTolvaneMove, AnOrderedSearchFindsTheSameMateSooner) {
    const board position = board_from_fen("6k1/8/8/8/8/1R6/R7/6K1 w - - 0 1");
    search_control plain;
    plain.depth = 4;
    reseed();
    get_tolvane_move(&position, &plain);
    search_control ordered;
    ordered.depth = 4;
    ordered.orders_moves = 1;
    ordered.first_move = string_to_move("b3b7");
    reseed();
    const move chosen = get_tolvane_move(&position, &ordered);
    EXPECT_EQ(plain.score, SCORE_BLACK_KING_LOST + 1);
    EXPECT_EQ(ordered.score, plain.score);
    EXPECT_EQ(text_of(chosen), "b3b7");
    EXPECT_LT(ordered.nodes * 4, plain.nodes);
}

TEST(BenchPositions, AreWellFormed) {
    for (const bench_position& bench : BENCH_POSITIONS) {
        EXPECT_EQ(is_well_formed_fen(bench.fen), 1) << bench.name;
    }
}

// The score left for the caller is the chosen move's, never the starting
// value, which would read as a lost king that no search found.
TEST(GetTolvaneMove, LeavesTheChosenMovesScoreOrZeroWhenNoneWasSearched) {
    const struct {
        const char* fen;
        std::int32_t is_mate_for_white;
    } mates[] = {{"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1},
                 {"3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", 0}};
    for (const auto& mate : mates) {
        SCOPED_TRACE(mate.fen);
        const board position = board_from_fen(mate.fen);
        search_control finished;
        get_tolvane_move(&position, &finished);
        if (mate.is_mate_for_white) {
            EXPECT_GE(finished.score, SCORE_BLACK_KING_LOST);
        } else {
            EXPECT_LE(finished.score, SCORE_WHITE_KING_LOST);
        }
        stop_source stop;
        stop.request_stop();
        search_control stopped{stop.get_token()};
        stopped.score = 7;
        const move chosen = get_tolvane_move(&position, &stopped);
        move_list* const legal = get_legal_moves(&position);
        EXPECT_EQ(text_of(chosen), text_of(legal->move));
        delete_move_list(legal);
        EXPECT_EQ(stopped.score, 0);
    }
    // Every move scores the starting value: none beats it, and none is a score to show.
    const board stuck = board_from_fen("k7/8/8/8/6r1/8/7P/8 w - - 0 1");
    search_control control;
    get_tolvane_move(&stuck, &control);
    EXPECT_EQ(control.score, 0);
    // The other extreme is a real score, and kept: every move leaves the
    // opponent, all of whose pieces are walled in, with no move at all.
    const struct {
        const char* fen;
        std::int32_t score;
    } walled_in[] = {{"krb5/pb1p4/p1pP4/P1P5/8/8/8/7K w - - 0 1", INT32_MAX},
                     {"7k/8/8/8/p1p5/P1Pp4/PB1P4/KRB5 b - - 0 1", INT32_MIN}};
    for (const auto& entry : walled_in) {
        SCOPED_TRACE(entry.fen);
        const board position = board_from_fen(entry.fen);
        search_control walled;
        get_tolvane_move(&position, &walled);
        EXPECT_EQ(walled.score, entry.score);
    }
}

TEST(GetTolvaneMove, StopRequestedBeforehandEvaluatesNothing) {
    for (const bench_position& bench : BENCH_POSITIONS) {
        SCOPED_TRACE(bench.name);
        const board position = board_from_fen(bench.fen);
        stop_source stop;
        stop.request_stop();
        search_control control{stop.get_token()};
        reseed();
        get_tolvane_move(&position, &control);
        EXPECT_LE(control.nodes, 1);
        EXPECT_EQ(count_draws_since_reseed(), 0);
    }
}

TEST(GetTolvaneMove, StopEndsARunningSearchPromptly) {
    using clock = std::chrono::steady_clock;
    // Only a search that ignores the stop takes anywhere near this long to
    // return; the best of a few tries keeps a busy machine from failing it.
    const auto allowed = std::chrono::milliseconds(20);
    std::int32_t stopped_while_running = 0;
    for (const bench_position& bench : BENCH_POSITIONS) {
        SCOPED_TRACE(bench.name);
        const board position = board_from_fen(bench.fen);
        auto best_latency = clock::duration::max();
        for (std::int32_t attempt = 0; attempt < 3 && best_latency > allowed; ++attempt) {
            stop_source stop;
            search_control control{stop.get_token()};
            clock::time_point finished;
            std::thread search([&] {
                get_tolvane_move(&position, &control);
                finished = clock::now();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const clock::time_point requested = clock::now();
            stop.request_stop();
            search.join();
            if (finished > requested) {
                ++stopped_while_running;
                best_latency = std::min(best_latency, finished - requested);
            } else {
                best_latency = clock::duration::zero();
            }
        }
        EXPECT_LE(best_latency, allowed);
    }
    EXPECT_GT(stopped_while_running, 0);
}

}  // namespace
}  // namespace tolvane
