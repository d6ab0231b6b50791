// tolvane-random-check [DRAWS]: draws DRAWS numbers (default 100000000) from
// the engine's generator and as many from the C library's rand(), neither
// seeded, and checks that they are the same numbers in the same order. The
// engine's sequence is glibc's, so elsewhere there is nothing to compare.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine.h"

int main(int argc, char** argv) {
    std::int64_t draws = 100000000;
    if (argc == 2) {
        char* end = nullptr;
        draws = std::strtoll(argv[1], &end, 10);
        if (argv[1][0] < '0' || argv[1][0] > '9' || *end != '\0' || draws <= 0) {
            std::fprintf(stderr, "tolvane-random-check: not a count of draws\n");
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: tolvane-random-check [DRAWS]\n");
        return 2;
    }
#if defined(__GLIBC__)
    for (std::int64_t i = 0; i < draws; ++i) {
        const std::int32_t engine = tolvane::next_random();
        const std::int32_t library = std::rand();
        if (engine != library) {
            std::printf("draw %" PRId64 ": the engine's %" PRId32 ", rand()'s %" PRId32 "\n", i + 1,
                        engine, library);
            return 1;
        }
    }
    std::printf("%" PRId64 " draws, the same as rand()'s\n", draws);
    return 0;
#else
    std::printf("not glibc: nothing to compare with\n");
    return 0;
#endif
}
