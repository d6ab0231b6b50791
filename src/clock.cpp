#include "clock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

// Assumed for a whole game in one session: the clock is shared out as if
// this many moves were still to come.
constexpr std::int32_t MOVES_TO_GO_GUESSED = 30;
// Kept back from every budget for starting the search, stopping it and
// sending the move, which on a busy machine can take ten milliseconds: two
// fifths of a short budget, at most this much of a long one.
constexpr std::int32_t MARGIN_MS = 50;

std::int64_t get_margin(std::int64_t budget) {
    return budget * 2 / 5 < MARGIN_MS ? budget * 2 / 5 : MARGIN_MS;
}

// Reads a number of the form 12, 12.5 or .5 as thousandths, up to the first
// character in stop (or the end); returns 0 when it is not such a number or
// is larger than max_thousandths.
std::int32_t read_thousandths(const char* text, const char* stop, std::int64_t max_thousandths,
                              std::int64_t* value) {
    std::int64_t whole = 0;
    std::int32_t digits = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
        whole = whole * 10 + (*at - '0');
        if (whole * 1000 > max_thousandths) {
            return 0;
        }
    }
    std::int64_t fraction = 0;
    if (*at == '.') {
        ++at;
        std::int64_t scale = 100;
        for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
            fraction += (*at - '0') * scale;
            scale /= 10;
        }
    }
    if (digits == 0 || (*at != '\0' && std::strchr(stop, *at) == nullptr)) {
        return 0;
    }
    if (whole * 1000 + fraction > max_thousandths) {
        return 0;
    }
    *value = whole * 1000 + fraction;
    return 1;
}

}  // namespace

void clear_time_control(time_control* clock) {
    *clock = time_control{};
}

void start_clocks(time_control* clock) {
    clock->has_engine_clock = clock->has_level;
    clock->engine_ms = clock->base_ms;
    clock->has_opponent_clock = clock->has_level;
    clock->opponent_ms = clock->base_ms;
}

std::int32_t read_seconds(const char* text, std::int32_t* ms) {
    std::int64_t thousandths = 0;
    if (!read_thousandths(text, "", INT32_MAX, &thousandths) || thousandths == 0) {
        return 0;
    }
    *ms = static_cast<std::int32_t>(thousandths);
    return 1;
}

std::int32_t read_level(time_control* clock, const char* arguments) {
    // Three fields, each followed by one blank but the last.
    const char* moves = arguments;
    const char* base = std::strchr(moves, ' ');
    if (base == nullptr) {
        return 0;
    }
    ++base;
    const char* increment = std::strchr(base, ' ');
    if (increment == nullptr) {
        return 0;
    }
    ++increment;
    std::int64_t moves_thousandths = 0;
    if (!read_thousandths(moves, " ", 1000000LL * 1000, &moves_thousandths) ||
        moves_thousandths % 1000 != 0) {
        return 0;
    }
    std::int64_t minutes = 0;
    // Minutes in thousandths, times 60, are milliseconds.
    if (!read_thousandths(base, ": ", INT32_MAX / 60, &minutes)) {
        return 0;
    }
    std::int64_t base_ms = minutes * 60;
    if (*std::strpbrk(base, ": ") == ':') {
        std::int64_t seconds = 0;
        if (!read_thousandths(std::strchr(base, ':') + 1, " ", 59999, &seconds)) {
            return 0;
        }
        base_ms += seconds;
    }
    std::int64_t increment_ms = 0;
    if (!read_thousandths(increment, "", INT32_MAX, &increment_ms) || base_ms > INT32_MAX) {
        return 0;
    }
    clock->has_level = 1;
    clock->moves_per_session = static_cast<std::int32_t>(moves_thousandths / 1000);
    clock->base_ms = static_cast<std::int32_t>(base_ms);
    clock->increment_ms = static_cast<std::int32_t>(increment_ms);
    clock->has_move_time = 0;
    clock->move_time_ms = 0;
    start_clocks(clock);
    return 1;
}

std::int32_t get_move_budget(const time_control* clock, std::int32_t moves_made) {
    if (clock->has_move_time) {
        // A time per move below zero is none at all, never NO_LIMIT's value.
        const std::int64_t move_time = clock->move_time_ms > 0 ? clock->move_time_ms : 0;
        return static_cast<std::int32_t>(move_time - get_margin(move_time));
    }
    if (!clock->has_engine_clock) {
        return NO_LIMIT;
    }
    const std::int64_t left = clock->engine_ms > 0 ? clock->engine_ms : 0;
    const std::int64_t moves_to_go =
        clock->moves_per_session > 0
            ? clock->moves_per_session - moves_made % clock->moves_per_session
            : MOVES_TO_GO_GUESSED;
    std::int64_t budget =
        left / moves_to_go + static_cast<std::int64_t>(clock->increment_ms) * 3 / 4;
    // Never more than half of what is left, whatever the increment promises.
    if (budget > left / 2) {
        budget = left / 2;
    }
    return static_cast<std::int32_t>(budget - get_margin(budget));
}

void charge_engine_move(time_control* clock, std::int32_t elapsed_ms, std::int32_t moves_made) {
    if (clock->has_move_time || !clock->has_engine_clock) {
        return;
    }
    std::int64_t left =
        static_cast<std::int64_t>(clock->engine_ms) - elapsed_ms + clock->increment_ms;
    if (clock->moves_per_session > 0 && moves_made % clock->moves_per_session == 0) {
        left += clock->base_ms;
    }
    clock->engine_ms = static_cast<std::int32_t>(left > INT32_MAX   ? INT32_MAX
                                                 : left < INT32_MIN ? INT32_MIN
                                                                    : left);
}

}  // namespace tolvane
