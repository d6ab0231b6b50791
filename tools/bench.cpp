// tolvane-bench [FILE], --help, --version: times the engine's move choice over a fixed list of
// positions, or over the FENs of a file, and prints a signature (the total
// node count and a hash of the moves chosen) that a change meant only to make
// the search faster must leave as it is.
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_positions.h"
#include "chess.h"
#include "engine.h"
#include "fen.h"
#include "platform.h"
#include "program.h"
#include "tool_main.h"

namespace {

const char USAGE[] =
    "Usage: tolvane-bench [FILE] | --help | --version\n"
    "Chooses the engine's move in each of 34 built-in positions, or in each FEN\n"
    "of FILE (one a line), and prints the move, the nodes and the time of each,\n"
    "then the totals and the signature: the total node count and a hash of the\n"
    "moves chosen, which a change meant only to make the search faster keeps.\n"
    "  --help      this text\n"
    "  --version   the version\n";

struct bench_entry {
    std::string name;
    std::string fen;
};

constexpr std::uint64_t FNV_OFFSET_BASIS = 14695981039346656037ULL;
constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

std::uint64_t add_to_hash(std::uint64_t hash, const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<unsigned char>(*c)) * FNV_PRIME;
    }
    return hash;
}

// Reads a line without its line end (a line feed, or a carriage return and
// a line feed) into line; returns false at the end of the file.
bool read_line(std::FILE* file, std::string* line) {
    line->clear();
    std::int32_t c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        line->push_back(static_cast<char>(c));
    }
    if (c == EOF && line->empty()) {
        return false;
    }
    if (!line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    return true;
}

// Reads one FEN a line from the file that the command line's argument at
// index names; a line that setup_board cannot be trusted with ends the tool
// before anything is searched.
bool read_bench_file(char** argv, std::int32_t index, std::vector<bench_entry>* entries) {
    const char* const path = argv[index];
    std::FILE* const file = tolvane::open_argument_file(argv, index);
    if (file == nullptr) {
        std::fprintf(stderr, "tolvane-bench: cannot read %s\n", path);
        return false;
    }
    std::string line;
    std::int32_t line_number = 0;
    while (read_line(file, &line)) {
        ++line_number;
        // The line itself is not echoed: it may hold control characters.
        if (tolvane::is_well_formed_fen(line.c_str()) == 0) {
            std::fprintf(stderr, "tolvane-bench: %s:%" PRId32 ": not a well-formed FEN\n", path,
                         line_number);
            std::fclose(file);
            return false;
        }
        entries->push_back({"line-" + std::to_string(line_number), line});
    }
    const std::int32_t is_read = std::ferror(file) == 0;
    std::fclose(file);
    if (!is_read) {
        std::fprintf(stderr, "tolvane-bench: cannot read %s\n", path);
    }
    return is_read;
}

void run_bench(const std::vector<bench_entry>& entries) {
    std::printf("%-20s %-6s %12s %10s\n", "position", "move", "nodes", "ms");
    std::int64_t total_nodes = 0;
    double total_ms = 0.0;
    double worst_ms = 0.0;
    std::uint64_t moves_hash = FNV_OFFSET_BASIS;
    for (const bench_entry& entry : entries) {
        tolvane::board position;
        tolvane::setup_board(&position, entry.fen.c_str());
        tolvane::search_control control;
        const auto start = std::chrono::steady_clock::now();
        const tolvane::move chosen = tolvane::get_tolvane_move(&position, &control);
        const auto end = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        char* text = tolvane::move_to_string(&chosen);
        std::printf("%-20s %-6s %12" PRId64 " %10.1f\n", entry.name.c_str(), text, control.nodes,
                    ms);
        // The separator keeps two lists whose texts join to the same string apart.
        moves_hash = add_to_hash(add_to_hash(moves_hash, text), " ");
        std::free(text);
        total_nodes += control.nodes;
        total_ms += ms;
        if (ms > worst_ms) {
            worst_ms = ms;
        }
    }
    const double mean_ms = entries.empty() ? 0.0 : total_ms / static_cast<double>(entries.size());
    const double nodes_per_second =
        total_ms > 0.0 ? static_cast<double>(total_nodes) * 1000.0 / total_ms : 0.0;
    std::printf("total %zu positions, %" PRId64 " nodes, %.1f ms, %.0f nodes/s\n", entries.size(),
                total_nodes, total_ms, nodes_per_second);
    std::printf("per move %.1f ms mean, %.1f ms worst\n", mean_ms, worst_ms);
    std::printf("signature %" PRId64 " %016" PRIx64 "\n", total_nodes, moves_hash);
}

int run(int argc, char** argv) {
    std::vector<bench_entry> entries;
    if (argc == 1) {
        for (const tolvane::bench_position& position : tolvane::BENCH_POSITIONS) {
            entries.push_back({position.name, position.fen});
        }
    } else if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tolvane-bench %s\n", tolvane::VERSION);
        return 0;
    } else if (argc == 2) {
        if (!read_bench_file(argv, 1, &entries)) {
            return 2;
        }
    } else {
        std::fprintf(stderr, "usage: tolvane-bench [FILE]\n");
        return 2;
    }
    run_bench(entries);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return tolvane::run_tool(run, argc, argv);
}
