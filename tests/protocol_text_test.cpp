#include "protocol_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "engine.h"

namespace tolvane {
namespace {

TEST(ProtocolText, ReadsIntegers) {
    const struct {
        const char* text;
        std::int32_t is_read;
        std::int32_t value;
    } integers[] = {{"12", 1, 12},
                    {"-3", 1, -3},
                    {"007", 1, 7},
                    {"2147483647", 1, INT32_MAX},
                    {"-2147483648", 1, INT32_MIN},
                    {"2147483648", 0, 0},
                    {"99999999999999999999", 0, 0},
                    {"", 0, 0},
                    {" 1", 0, 0},
                    {"1 ", 0, 0},
                    {"1.5", 0, 0},
                    {"x", 0, 0}};
    for (const auto& entry : integers) {
        std::int32_t value = -7;
        EXPECT_EQ(read_integer(entry.text, &value), entry.is_read) << entry.text;
        EXPECT_EQ(value, entry.is_read ? entry.value : -7) << entry.text;
    }
}

TEST(ProtocolText, FindsTheArgumentsOfAWord) {
    const struct {
        const char* text;
        const char* word;
        const char* arguments;  // null when the text is not the word
    } cases[] = {
        {"ping 7", "ping", "7"},   {"ping", "ping", ""},
        {"ping ", "ping", ""},     {"pingpong 3", "ping", nullptr},
        {"pin", "ping", nullptr},  {" ping 7", "ping", nullptr},
        {"ping  7", "ping", " 7"}, {"level 40 5 0", "level", "40 5 0"},
    };
    for (const auto& entry : cases) {
        const char* found = get_arguments(entry.text, entry.word);
        if (entry.arguments == nullptr) {
            EXPECT_EQ(found, nullptr) << entry.text;
        } else {
            ASSERT_NE(found, nullptr) << entry.text;
            EXPECT_STREQ(found, entry.arguments) << entry.text;
        }
    }
}

TEST(ProtocolText, KnowsACoordinateMove) {
    for (const char* text : {"e2e4", "a7a8q", "h2h1N", "b7b8r", "c2c1B"}) {
        EXPECT_EQ(is_move_text(text), 1) << text;
    }
    for (const char* text :
         {"", "e2e", "e2e4 ", "e2e4k", "e2e4qq", "i2i4", "e0e1", "E2E4", "e2-e4"}) {
        EXPECT_EQ(is_move_text(text), 0) << text;
    }
}

// Scores from White's side as the search gives them: material in tenths of
// a pawn, and a lost king's constant moved one step toward zero for every
// ply that the search still had to go.
TEST(ProtocolText, TurnsScoresIntoCentipawnsAndMates) {
    const struct {
        std::int32_t score;
        std::int32_t depth;
        std::int32_t colour;
        std::int32_t centipawns;
    } cases[] = {
        {0, 4, WHITE, 0},
        {35, 4, WHITE, 350},
        {35, 4, BLACK, -350},
        {-12, 2, WHITE, -120},
        // Black's king taken with 2 plies of 4 left: White's move at the root mated.
        {SCORE_BLACK_KING_LOST + 2, 4, WHITE, MATE_CENTIPAWNS + 1},
        {SCORE_BLACK_KING_LOST + 2, 4, BLACK, -MATE_CENTIPAWNS - 1},
        // Taken with no depth left: the mate came at the third ply, White's second move.
        {SCORE_BLACK_KING_LOST, 4, WHITE, MATE_CENTIPAWNS + 2},
        {SCORE_WHITE_KING_LOST - 1, 4, BLACK, MATE_CENTIPAWNS + 1},
        {SCORE_WHITE_KING_LOST, 4, WHITE, -MATE_CENTIPAWNS - 2},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(score_to_centipawns(entry.score, entry.depth, entry.colour), entry.centipawns)
            << entry.score << " at depth " << entry.depth;
    }
}

}  // namespace
}  // namespace tolvane
