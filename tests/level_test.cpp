#include "level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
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

board after_move(const board& position, const char* text) {
    board next = position;
    const move m = string_to_move(text);
    make_move(&next, &m);
    return next;
}

std::string text_of(const move& m) {
    char* text = move_to_string(&m);
    std::string result(text);
    std::free(text);
    return result;
}

std::vector<std::string> texts_of(const std::vector<move>& moves) {
    std::vector<std::string> texts;
    for (const move& m : moves) {
        texts.push_back(text_of(m));
    }
    return texts;
}

struct level_result {
    move found;
    level_search search;
};

level_result search_at_level(const level& plays, const board& position,
                             const std::vector<board>& history = {},
                             std::int32_t halfmove_clock = 0) {
    level_result result{};
    result.search.plays = &plays;
    result.search.history = &history;
    result.search.halfmove_clock = halfmove_clock;
    result.found = get_level_move(&position, &result.search);
    result.search.history = nullptr;
    return result;
}

std::int32_t is_mate_after(const board& position, const move& m) {
    board next = position;
    make_move(&next, &m);
    return get_result_type(&next) == RESULT_TYPE_CHECKMATE;
}

TEST(LevelTest, TheTableRisesInStepsOfAtMostAHundredWithinTheEnginesDepth) {
    EXPECT_LE(LOWEST_LEVEL_RATING, 500);
    EXPECT_GE(HIGHEST_LEVEL_RATING, 1300);
    for (std::int32_t at = 0; at < LEVEL_COUNT; ++at) {
        EXPECT_GE(LEVELS[at].depth, 1);
        EXPECT_LE(LEVELS[at].depth, MAX_DEPTH);
        if (at > 0) {
            EXPECT_GT(LEVELS[at].rating, LEVELS[at - 1].rating);
            EXPECT_LE(LEVELS[at].rating - LEVELS[at - 1].rating, 100);
            EXPECT_GE(LEVELS[at].depth, LEVELS[at - 1].depth);
        }
    }
}

TEST(LevelTest, ARatingFindsTheNearestLevelTheStrongerOnATie) {
    for (std::int32_t at = 0; at < LEVEL_COUNT; ++at) {
        const std::int32_t rating = LEVELS[at].rating;
        EXPECT_EQ(find_level(rating), &LEVELS[at]);
        if (at + 1 < LEVEL_COUNT) {
            const std::int32_t middle = (rating + LEVELS[at + 1].rating) / 2;
            EXPECT_EQ(find_level(middle), &LEVELS[at + 1]) << middle;
            EXPECT_EQ(find_level(middle - 1), &LEVELS[at]) << middle - 1;
        }
    }
}

// Won positions, where every level must play the mate and never the
// stalemate beside it; the nearer mate scores more.
TEST(LevelTest, EveryLevelMatesRatherThanStalematesAndTakesTheNearerMate) {
    struct won_case {
        const char* fen;
        const char* stalemate;
    };
    const won_case cases[] = {
        {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", "f1f7"},
        {"k7/8/1K6/8/8/8/8/2Q5 w - - 0 1", "c1c7"},
        {"8/8/8/8/8/1k6/8/K6q b - - 0 1", ""},
    };
    // At the 99th ply without a capture every move but the mate draws.
    for (const std::int32_t halfmove_clock : {0, 99}) {
        for (const level& plays : LEVELS) {
            for (const won_case& won : cases) {
                const board position = board_from_fen(won.fen);
                const level_result result = search_at_level(plays, position, {}, halfmove_clock);
                EXPECT_TRUE(is_mate_after(position, result.found))
                    << plays.rating << " " << won.fen << ": " << text_of(result.found);
                EXPECT_NE(text_of(result.found), won.stalemate);
                EXPECT_EQ(result.search.score, LEVEL_MATE - 1) << plays.rating << " " << won.fen;
            }
        }
    }
}

// A won game's search goes deeper and remembers the positions it has
// searched, which a rook's mate meets again and again by other move orders:
// every level still counts the mate in three from the position before it and
// plays it out, whatever the defence.
TEST(LevelTest, EveryLevelPlaysOutAMateInThreeWithARook) {
    const char* const fens[] = {"8/k7/8/1K6/8/8/8/7R w - - 0 1", "2k5/8/8/3K4/8/8/8/7R w - - 0 1"};
    for (const level& plays : LEVELS) {
        for (const char* fen : fens) {
            board position = board_from_fen(fen);
            for (std::int32_t mate_in = 3; mate_in >= 1; --mate_in) {
                level_result result{};
                result.search.plays = &plays;
                result.search.depth = MAX_LEVEL_DEPTH;
                result.found = get_level_move(&position, &result.search);
                ASSERT_EQ(result.search.score, LEVEL_MATE - (2 * mate_in - 1))
                    << plays.rating << " " << fen << ", mate in " << mate_in;
                make_move(&position, &result.found);
                if (mate_in == 1) {
                    EXPECT_EQ(get_result_type(&position), RESULT_TYPE_CHECKMATE);
                    break;
                }
                level_search defence{};
                defence.plays = &LEVELS[LEVEL_COUNT - 1];
                defence.depth = MAX_LEVEL_DEPTH;
                const move reply = get_level_move(&position, &defence);
                make_move(&position, &reply);
            }
        }
    }
}

// Mates in two, one from behind in material, one from a rating game where
// mates in three and five stood beside it: every level of depth 3 or more
// takes the mate in two, whatever its random bonuses.
TEST(LevelTest, LevelsOfDepthThreeOrMoreFindAMateInTwo) {
    const char* const fens[] = {
        "kbK5/pp6/1P6/8/8/8/8/R7 w - - 0 1",
        "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1",
        "8/p2k4/n1b1pr1p/q1p1Q3/P2P4/3K1PPP/1r6/R4BR1 b - - 0 1",
    };
    for (const level& plays : LEVELS) {
        if (plays.depth < 3) {
            continue;
        }
        for (const char* fen : fens) {
            for (std::int32_t seed = 1; seed <= 5; ++seed) {
                seed_random(seed);
                const level_result result = search_at_level(plays, board_from_fen(fen));
                EXPECT_EQ(result.search.score, LEVEL_MATE - 3)
                    << plays.rating << " " << fen << " seed " << seed << ": "
                    << text_of(result.found);
            }
        }
    }
    restart_random();
}

// Positions from rating games where a level's greed let the other side
// mate in two (Bxa7 Bh4+ Kh1 Qg2#; gxf3 Bxf3+ Kh2 Qg2#): no level plays such
// a move while another one is not mated.
TEST(LevelTest, NoLevelWalksIntoAMateThatItCouldSee) {
    const char* const fens[] = {
        "2k3r1/p1p2p1Q/2p1b3/3p4/6q1/N3B1b1/PPP5/RR4K1 w - - 0 1",
        "2k4r/1pp1n1p1/pb4q1/5p1p/B1P2Pb1/3p1r1P/PP3NP1/RNB1QR1K w - - 0 1",
    };
    for (const level& plays : LEVELS) {
        for (const char* fen : fens) {
            const board position = board_from_fen(fen);
            const level_result result = search_at_level(plays, position);
            board next = position;
            make_move(&next, &result.found);
            level_search reply{};
            reply.plays = &LEVELS[LEVEL_COUNT - 1];
            reply.depth = 4;
            get_level_move(&next, &reply);
            EXPECT_LT(reply.score, LEVEL_MATE - MAX_LEVEL_MATE_PLIES)
                << plays.rating << " " << fen << ": " << text_of(result.found);
        }
    }
}

// A level that overlooks looks at its own move alone: it takes a pawn that a
// pawn defends with its queen, which the same level looking at the replies
// never does, and it still sees a mate in one.
TEST(LevelTest, AnOversightSeesItsOwnMoveAloneAndStillAMateInOne) {
    constexpr level overlooking{0, 2, 0, 100};
    constexpr level attentive{0, 2, 0, 0};
    const board greedy = board_from_fen("r5k1/5ppp/4pb2/3p4/8/7P/5PP1/3Q2K1 w - - 0 1");
    EXPECT_EQ(text_of(search_at_level(overlooking, greedy).found), "d1d5");
    EXPECT_NE(text_of(search_at_level(attentive, greedy).found), "d1d5");
    const board mating = board_from_fen("6k1/5ppp/8/2n5/8/8/5PPP/R5K1 w - - 0 1");
    const level_result result = search_at_level(overlooking, mating);
    EXPECT_EQ(text_of(result.found), "a1a8");
    EXPECT_EQ(result.search.score, LEVEL_MATE - 1);
}

// A king against a king and rook: lost, unless every move repeats a
// position of the game or the fifty moves are up, which draw.
TEST(LevelTest, RepetitionsAndTheFiftyMovesAreDraws) {
    const board position = board_from_fen("r6k/8/8/8/8/8/8/7K w - - 0 1");
    // The game's positions before the root, oldest first: the last has
    // Black to move, as has every other one back from it.
    const board filler = board_from_fen("r5k1/8/8/8/8/8/8/7K w - - 0 1");
    const std::vector<board> history = {after_move(position, "h1g1"), filler,
                                        after_move(position, "h1g2"), filler,
                                        after_move(position, "h1h2")};
    for (const level& plays : LEVELS) {
        EXPECT_LT(search_at_level(plays, position).search.score, -300) << plays.rating;
        EXPECT_EQ(search_at_level(plays, position, history, 6).search.score, 0) << plays.rating;
        // Positions before the last capture or pawn's move never stand again.
        EXPECT_LT(search_at_level(plays, position, history, 0).search.score, -300) << plays.rating;
        EXPECT_EQ(search_at_level(plays, position, {}, 99).search.score, 0) << plays.rating;
        // Where every move draws, the stalemate (Bc7) is still not played.
        const board drawn = board_from_fen("k1NB4/8/1K6/8/8/8/8/8 w - - 99 140");
        EXPECT_NE(text_of(search_at_level(plays, drawn, {}, 99).found), "d8c7") << plays.rating;
    }
}

// The moves found apart are the legal moves, in their order, and the
// captures found apart exactly those that capture without promoting, or
// promote to a queen, over the bench's positions and the games played out
// from them at random.
TEST(LevelTest, TheMovesAndCapturesFoundApartAreTheLegalOnes) {
    std::srand(5);
    std::int32_t compared = 0;
    for (const bench_position& bench : BENCH_POSITIONS) {
        const char* const fen = bench.fen;
        board position = board_from_fen(fen);
        for (std::int32_t ply = 0; ply < 60; ++ply) {
            std::vector<std::string> expected;
            std::vector<move> all;
            move_list* const moves = get_legal_moves(&position);
            for (const move_list* node = moves; node != nullptr; node = node->next) {
                all.push_back(node->move);
                const move& m = node->move;
                const std::int32_t target = position.squares[m.to_file * 8 + m.to_rank];
                const std::int32_t is_pawn =
                    piece_to_piece_type(position.squares[m.from_file * 8 + m.from_rank]) == PAWN;
                const std::int32_t is_capture =
                    target != EMPTY || (is_pawn && m.from_file != m.to_file);
                if ((is_capture && m.promotion == 0) || m.promotion == QUEEN) {
                    expected.push_back(text_of(m));
                }
            }
            delete_move_list(moves);
            std::vector<move> level_moves;
            get_level_moves(&position, &level_moves);
            ASSERT_EQ(texts_of(level_moves), texts_of(all)) << fen << " after " << ply << " plies";
            std::vector<move> found;
            get_level_captures(&position, &found);
            std::vector<std::string> texts = texts_of(found);
            std::sort(expected.begin(), expected.end());
            std::sort(texts.begin(), texts.end());
            ASSERT_EQ(texts, expected) << fen << " after " << ply << " plies";
            ++compared;
            if (all.empty()) {
                break;
            }
            make_move(&position, &all[static_cast<std::size_t>(std::rand()) % all.size()]);
        }
    }
    EXPECT_GT(compared, 1000);
}

TEST(LevelTest, OneRandomNumberIsDrawnForEachRootMoveAndTheMoveIsReproduced) {
    const board position = board_from_fen(START_FEN);
    for (const level& plays : LEVELS) {
        seed_random(7);
        const level_result first = search_at_level(plays, position);
        const random_state after = get_random_state();
        seed_random(7);
        for (std::int32_t draw = 0; draw < 20 + (plays.oversight > 0); ++draw) {
            next_random();
        }
        const random_state expected = get_random_state();
        EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0) << plays.rating;
        seed_random(7);
        const level_result again = search_at_level(plays, position);
        EXPECT_EQ(text_of(again.found), text_of(first.found));
        EXPECT_EQ(again.search.nodes, first.search.nodes);
        EXPECT_TRUE(is_legal_move(&position, &first.found));
    }
    restart_random();
}

TEST(LevelTest, AStoppedSearchStillCompletesItsFirstDepthAndNoMoveIsNoMove) {
    stop_source stopped;
    stopped.request_stop();
    const board position = board_from_fen(START_FEN);
    level_search search{stopped.get_token()};
    search.plays = &LEVELS[LEVEL_COUNT - 1];
    const move found = get_level_move(&position, &search);
    EXPECT_EQ(search.completed_depth, 1);
    EXPECT_TRUE(is_legal_move(&position, &found));
    EXPECT_EQ(text_of(search.line.moves[0]), text_of(found));

    const board stalemated = board_from_fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    level_search none{};
    none.plays = &LEVELS[0];
    const move no_move = get_level_move(&stalemated, &none);
    EXPECT_TRUE(is_no_move(&no_move));
    EXPECT_EQ(none.completed_depth, 0);
}

}  // namespace
}  // namespace tolvane
