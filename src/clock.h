// The clock of the full protocol: the time control that the interface sets,
// the two clocks it reports, and the time the engine may take for a move.
#pragma once

#include <cstdint>

namespace tolvane {

// What get_move_budget gives when nothing limits the time; a budget is never negative.
inline constexpr std::int32_t NO_LIMIT = -1;

// Times in milliseconds. What the interface has set is told by flags of its
// own, since every number, an overdrawn clock's included, is a real reading.
struct time_control {
    std::int32_t has_level;           // 1 once "level" has set a session
    std::int32_t moves_per_session;   // "level": moves until the clock is filled again; 0 for all
    std::int32_t base_ms;             // "level": the time of a session
    std::int32_t increment_ms;        // "level": added after every move
    std::int32_t has_move_time;       // 1 once "st" has set a time per move
    std::int32_t move_time_ms;        // "st": the time of every move, instead of a session
    std::int32_t has_engine_clock;    // 1 once engine_ms is a reading
    std::int32_t engine_ms;           // "time", or counted down by the engine itself
    std::int32_t has_opponent_clock;  // 1 once opponent_ms is a reading
    std::int32_t opponent_ms;         // "otim"
};

void clear_time_control(time_control* clock);
// Fills both clocks as at the start of a game: with the session's time, or
// with no reading when no level is set.
void start_clocks(time_control* clock);

// Reads the arguments of "level MPS BASE INC" (BASE in minutes or
// minutes:seconds, INC in seconds) into the clock; returns 0, changing
// nothing, when they are not three such numbers within range. A level of no
// time at all is a clock already spent: interfaces send it once less than a
// second is left, and give the rest with "time".
std::int32_t read_level(time_control* clock, const char* arguments);
// Reads a number of seconds, such as 5 or 0.05, as milliseconds into *ms;
// returns 0, changing nothing, when it is not a positive number within range.
std::int32_t read_seconds(const char* text, std::int32_t* ms);

// Returns how long the engine may think about its next move, in
// milliseconds (0 or more), with a margin kept for the reply to reach the
// interface; or NO_LIMIT when no time limit is set. moves_made counts the
// engine's moves of the game so far.
std::int32_t get_move_budget(const time_control* clock, std::int32_t moves_made);
// Counts a move of the engine's against its own clock: elapsed_ms off, the
// increment on, and the session's time again when a session is complete.
void charge_engine_move(time_control* clock, std::int32_t elapsed_ms, std::int32_t moves_made);

}  // namespace tolvane
