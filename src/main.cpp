#include <cstdint>
#include <cstdio>
#include <cstring>

#include "full.h"
#include "plain.h"
#include "platform.h"
#include "program.h"
#include "uci.h"

namespace {

const char USAGE[] =
    "Usage: tolvane [--full-protocol | --uci | --help | --version]\n"
    "A chess engine for interfaces of the xboard family and UCI, spoken to on\n"
    "standard input and output; it writes tolvane.log in its working directory.\n"
    "  (no option)       the small protocol: new, white, black, go, moves, quit\n"
    "  --full-protocol   the whole of protocol version 2: force, undo, setboard,\n"
    "                    time controls, analysis and the rest\n"
    "  --uci             the Universal Chess Interface: uci, isready, position,\n"
    "                    go with its limits, stop, ponderhit and the rest\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "tolvane-xboard and tolvane-uci are tolvane --full-protocol and tolvane --uci\n"
    "as commands without arguments, for programs that run an engine by one name.\n";

// The front end that the program runs without an argument: none for tolvane,
// which is the small protocol, and the option's for tolvane-xboard and
// tolvane-uci, which take no other.
constexpr char FRONT_END[] = TOLVANE_FRONT_END;

}  // namespace

int main(int argc, char** argv) {
    // First, so that no signal that the engine ignores can end it while it starts.
    tolvane::ignore_signals();
    const char* option = argc == 2 ? argv[1] : FRONT_END;
    const std::int32_t is_help =
        argc == 2 && (std::strcmp(option, "--help") == 0 || std::strcmp(option, "--version") == 0);
    // tolvane-uci --uci is tolvane-uci, as a user who mixes the two forms expects.
    const std::int32_t is_own_option =
        argc == 2 && FRONT_END[0] != '\0' && std::strcmp(option, FRONT_END) == 0;
    if (argc == 1 && FRONT_END[0] == '\0') {
        return tolvane::run_plain_program();
    }
    if (argc <= 2 && (FRONT_END[0] == '\0' || argc == 1 || is_help || is_own_option)) {
        if (std::strcmp(option, "--full-protocol") == 0) {
            return tolvane::run_full_program();
        }
        if (std::strcmp(option, "--uci") == 0) {
            return tolvane::run_uci_program();
        }
        if (std::strcmp(option, "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(option, "--version") == 0) {
            std::printf("tolvane %s\n", tolvane::VERSION);
            return 0;
        }
    }
    // Said before anything is read or any log opened.
    if (argc > 2) {
        std::fputs("tolvane: one option at most (try --help)\n", stderr);
    } else {
        std::fprintf(stderr, "tolvane: unknown option '%s' (try --help)\n", argv[1]);
    }
    return 2;
}
