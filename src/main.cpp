#include <cstdio>
#include <cstring>

#include "full.h"
#include "tolvane.h"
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
    "  --version         the version\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        return tolvane::run_program();
    }
    if (argc == 2 && std::strcmp(argv[1], "--full-protocol") == 0) {
        return tolvane::run_full_program();
    }
    if (argc == 2 && std::strcmp(argv[1], "--uci") == 0) {
        return tolvane::run_uci_program();
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvane %s\n", tolvane::VERSION);
        return 0;
    }
    // Said before anything is read or any log opened.
    if (argc > 2) {
        std::fputs("tolvane: one option at most (try --help)\n", stderr);
    } else {
        std::fprintf(stderr, "tolvane: unknown option '%s' (try --help)\n", argv[1]);
    }
    return 2;
}
