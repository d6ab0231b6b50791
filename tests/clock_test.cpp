#include "clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tolvane {
namespace {

struct level_case {
    const char* arguments;
    std::int32_t is_read;
    std::int32_t moves_per_session;
    std::int32_t base_ms;
    std::int32_t increment_ms;
};

// The forms that interfaces send, and texts that must change nothing.
const level_case LEVEL_CASES[] = {
    {"40 5 0", 1, 40, 300000, 0},
    {"0 2 12", 1, 0, 120000, 12000},
    {"40 0:30 0", 1, 40, 30000, 0},
    {"0 1:05 0.5", 1, 0, 65000, 500},
    {"0 0.5 0", 1, 0, 30000, 0},
    {"0 0 5", 1, 0, 0, 5000},
    // No time at all, as python-chess sends it under a second and xboard
    // once the clock is spent: a clock that is already empty.
    {"0 0:00 0", 1, 0, 0, 0},
    {"0 0 0", 1, 0, 0, 0},
    {"40 0:00 0", 1, 40, 0, 0},
    {"40 5", 0, 0, 0, 0},
    {"40 5 0 1", 0, 0, 0, 0},
    {"40  5 0", 0, 0, 0, 0},
    {"-1 5 0", 0, 0, 0, 0},
    {"40 -5 0", 0, 0, 0, 0},
    {"40 5 x", 0, 0, 0, 0},
    {"40 5:60 0", 0, 0, 0, 0},
    {"1.5 5 0", 0, 0, 0, 0},
    {"40 99999999999999999999 0", 0, 0, 0, 0},
    {"40 5 99999999999", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
};

TEST(ClockTest, ReadsLevelArguments) {
    for (const level_case& entry : LEVEL_CASES) {
        time_control clock;
        clear_time_control(&clock);
        clock.has_move_time = 1;
        clock.move_time_ms = 1000;
        EXPECT_EQ(read_level(&clock, entry.arguments), entry.is_read) << entry.arguments;
        if (entry.is_read) {
            EXPECT_EQ(clock.moves_per_session, entry.moves_per_session) << entry.arguments;
            EXPECT_EQ(clock.base_ms, entry.base_ms) << entry.arguments;
            EXPECT_EQ(clock.increment_ms, entry.increment_ms) << entry.arguments;
            EXPECT_EQ(clock.has_engine_clock, 1) << entry.arguments;
            EXPECT_EQ(clock.engine_ms, entry.base_ms) << entry.arguments;
            // A session clock replaces a time per move.
            EXPECT_EQ(clock.has_move_time, 0) << entry.arguments;
            EXPECT_NE(get_move_budget(&clock, 0), NO_LIMIT) << entry.arguments;
        } else {
            EXPECT_EQ(clock.has_level, 0) << entry.arguments;
            EXPECT_EQ(clock.has_move_time, 1) << entry.arguments;
            EXPECT_EQ(clock.move_time_ms, 1000) << entry.arguments;
        }
    }
}

TEST(ClockTest, ReadsSeconds) {
    const struct {
        const char* text;
        std::int32_t is_read;
        std::int32_t ms;
    } seconds[] = {{"5", 1, 5000},   {"0.05", 1, 50}, {".5", 1, 500},
                   {"0", 0, 0},      {"-1", 0, 0},    {"1e3", 0, 0},
                   {"", 0, 0},       {"5 ", 0, 0},    {"2147483.647", 1, 2147483647},
                   {"2147484", 0, 0}};
    for (const auto& entry : seconds) {
        std::int32_t ms = -7;
        EXPECT_EQ(read_seconds(entry.text, &ms), entry.is_read) << entry.text;
        EXPECT_EQ(ms, entry.is_read ? entry.ms : -7) << entry.text;
    }
}

TEST(ClockTest, BudgetsStayInsideTheClock) {
    time_control clock;
    clear_time_control(&clock);
    EXPECT_EQ(get_move_budget(&clock, 0), NO_LIMIT);

    clock.has_move_time = 1;
    clock.move_time_ms = 50;
    EXPECT_EQ(get_move_budget(&clock, 0), 30);
    clock.move_time_ms = 1000;
    EXPECT_EQ(get_move_budget(&clock, 0), 950);

    ASSERT_EQ(read_level(&clock, "40 5 0"), 1);
    // 300 s for 40 moves, less the margin.
    EXPECT_EQ(get_move_budget(&clock, 0), 7450);
    // The last move of the session may use half of what is left.
    clock.engine_ms = 1000;
    EXPECT_EQ(get_move_budget(&clock, 39), 450);
    // An empty or overdrawn clock leaves nothing to think with.
    clock.engine_ms = 0;
    EXPECT_EQ(get_move_budget(&clock, 0), 0);
    clock.engine_ms = -500;
    EXPECT_EQ(get_move_budget(&clock, 0), 0);

    // However large the increment, never more than half the clock.
    ASSERT_EQ(read_level(&clock, "0 0:02 60"), 1);
    EXPECT_LE(get_move_budget(&clock, 0), 1000);
    // An increment too large for 32-bit arithmetic times three still gives half.
    ASSERT_EQ(read_level(&clock, "0 5 1000000"), 1);
    EXPECT_EQ(get_move_budget(&clock, 0), 149950);
}

TEST(ClockTest, ChargesTheEnginesMoves) {
    time_control clock;
    clear_time_control(&clock);
    ASSERT_EQ(read_level(&clock, "2 1 3"), 1);
    charge_engine_move(&clock, 10000, 1);
    EXPECT_EQ(clock.engine_ms, 60000 - 10000 + 3000);
    // The second move completes the session: its time comes again.
    charge_engine_move(&clock, 10000, 2);
    EXPECT_EQ(clock.engine_ms, 53000 - 10000 + 3000 + 60000);
    // With a time per move there is no clock to charge.
    clock.has_move_time = 1;
    clock.move_time_ms = 1000;
    charge_engine_move(&clock, 500, 3);
    EXPECT_EQ(clock.engine_ms, 106000);
}

// Every reading of an overdrawn clock is a clock, never "no clock": a move
// charged against an empty clock leaves it at any small negative number.
TEST(ClockTest, AnOverdrawnClockStillLimitsTheNextMove) {
    for (const std::int32_t elapsed_ms : {0, 1, 2, 5, 1000, INT32_MAX}) {
        time_control clock;
        clear_time_control(&clock);
        ASSERT_EQ(read_level(&clock, "2 0:10 0"), 1);
        clock.engine_ms = 0;
        charge_engine_move(&clock, elapsed_ms, 1);
        EXPECT_EQ(get_move_budget(&clock, 1), 0) << elapsed_ms;
    }
    time_control clock;
    clear_time_control(&clock);
    for (const std::int32_t reading : {-1, INT32_MIN, 0}) {
        clock.has_engine_clock = 1;
        clock.engine_ms = reading;
        EXPECT_EQ(get_move_budget(&clock, 0), 0) << reading;
    }
    // Nor is a time per move below zero, which no reader of "st" lets through.
    for (const std::int32_t move_time : {-1, -2, INT32_MIN}) {
        clock.has_move_time = 1;
        clock.move_time_ms = move_time;
        EXPECT_EQ(get_move_budget(&clock, 0), 0) << move_time;
    }
    clock.has_move_time = 0;
    // A level of no time gives no time until "time" says what is left.
    ASSERT_EQ(read_level(&clock, "0 0:00 0"), 1);
    EXPECT_EQ(get_move_budget(&clock, 0), 0);
    clock.engine_ms = 900;
    EXPECT_EQ(get_move_budget(&clock, 0), 18);
}

}  // namespace
}  // namespace tolvane
