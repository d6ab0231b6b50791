// Fuzz target: the UCI dispatcher with its session. The input is a session as
// a GUI sends it, cut into whole lines as the UCI front end reads them, and
// each is handled as the UCI main loop handles it. Every reply must be of one
// of UCI's forms, every "go" must get one "bestmove" at most before the next,
// and the session must hold what the rules guarantee. A line "#wait" lets the
// running search finish and its end be handled; the move it found must be
// legal in the position searched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "chess.h"
#include "io.h"
#include "session.h"
#include "tolvane.h"
#include "uci.h"

extern const char tolvane::FUZZ_TARGET[] = "dispatch_uci";

namespace {

using namespace tolvane;

// Searches take long under the sanitizers: an input may let only so many finish.
constexpr std::int32_t MAX_WAITS = 3;

// The lines of the input as the UCI front end reads them: whole, a carriage
// return before the newline dropped, a text ending at its first NUL byte.
std::vector<std::string> split_lines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    while (start < size) {
        const void* newline = std::memchr(text + start, '\n', size - start);
        const std::size_t end =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - text)
                               : size;
        std::string line(text + start, end - start);
        const std::size_t nul = line.find('\0');
        if (nul != std::string::npos) {
            line.resize(nul);
        } else if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The reply is one of UCI's forms.
void check_reply(const std::string& reply, const std::string& command) {
    static const char* const EXACT[] = {("id name tolvane " TOLVANE_VERSION),
                                        "id author the tolvane developers",
                                        "uciok",
                                        "readyok",
                                        "info depth 0 score mate 0",
                                        "info depth 0 score cp 0",
                                        "bestmove 0000"};
    for (const char* text : EXACT) {
        if (reply == text) {
            return;
        }
    }
    if (starts_with(reply, "info string ")) {
        return;
    }
    if (starts_with(reply, "bestmove ") && is_move_reply(reply.substr(9))) {
        return;
    }
    if (starts_with(reply, "info depth ")) {
        const std::size_t pv = reply.find(" pv ");
        if (pv != std::string::npos && reply.find(" score ") != std::string::npos &&
            reply.find(" nodes ") != std::string::npos && is_move_reply(reply.substr(pv + 4))) {
            return;
        }
    }
    fail("a reply of none of UCI's forms", command);
}

// What the rules and the session's states guarantee.
void check_session(const uci_session& current, const std::string& command) {
    check_record(current.record, command);
    if (current.record.engine_thread.joinable() && (!current.is_searching || current.is_finished)) {
        fail("a search runs outside a go", command);
    }
    if (current.is_searching && !current.is_finished && !current.record.engine_thread.joinable()) {
        fail("a go waits for a search that does not run", command);
    }
    if ((current.is_pondering && !current.is_waiting_for_stop) ||
        (!current.is_searching && (current.is_waiting_for_stop || current.is_finished))) {
        fail("the session's states disagree", command);
    }
}

// Counts bestmoves; each must end a go, and be legal in the position searched:
// the first in first, which a go that ends a running search differs from,
// the others in the position that the session searches now.
void check_replies(const board& first, const uci_session& current, std::int32_t* open_goes,
                   const std::string& command) {
    std::int32_t bestmoves = 0;
    for (const std::string& reply : take_replies(command)) {
        check_reply(reply, command);
        if (!starts_with(reply, "bestmove ")) {
            continue;
        }
        if (--*open_goes < 0) {
            fail("a bestmove without a go", command);
        }
        const board& searched = bestmoves++ == 0 ? first : current.record.job.position;
        move_list* legal = get_legal_moves(&searched);
        const std::int32_t has_moves = legal != nullptr;
        delete_move_list(legal);
        const std::string text = reply.substr(9);
        if (has_moves ? text == "0000" || !is_listed(searched, string_to_move(text.c_str()))
                      : text != "0000") {
            fail("a bestmove that is not legal in the position searched", command);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catch_replies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> commands = split_lines(data, size);
    std::unique_lock lock(event_objects.mutex);
    uci_session current{};
    setup_uci_session(&current);
    std::int32_t waits = 0;
    std::int32_t open_goes = 0;
    for (const std::string& command : commands) {
        if (command == "#wait") {
            if (current.record.engine_thread.joinable() && waits++ < MAX_WAITS) {
                wait_for_event(&lock);
                if (!event_objects.move_ready) {
                    fail("something other than the search posted", command);
                }
                handle_uci_engine_move(&current);
                check_replies(current.record.job.position, current, &open_goes, command);
                check_session(current, command);
            }
            continue;
        }
        // The slot holds the command while it is handled, as in the main loop.
        event_objects.command_ready = 1;
        event_objects.move_ready = 0;
        const std::int32_t was_busy = current.is_searching;
        const board searched = current.record.job.position;
        const std::int32_t goes_on = dispatch_uci_command(&current, command.c_str());
        // The first word, blanks around it as UCI allows them.
        const std::size_t word = command.find_first_not_of(" \t");
        const std::int32_t is_go =
            word != std::string::npos && command.compare(word, 2, "go") == 0 &&
            (command.size() == word + 2 || command[word + 2] == ' ' || command[word + 2] == '\t');
        if (is_go) {
            // A go during a search ends that one first.
            open_goes = was_busy ? open_goes + 1 : 1;
        }
        check_replies(is_go && !was_busy ? current.record.job.position : searched, current,
                      &open_goes, command);
        if (command == "quit") {
            if (goes_on || current.record.engine_thread.joinable()) {
                fail("\"quit\" did not end the program", command);
            }
            break;
        }
        if (!goes_on) {
            fail("a command other than \"quit\" ended the program", command);
        }
        check_session(current, command);
        if (open_goes != (current.is_searching ? 1 : 0)) {
            fail("a go without its one bestmove", command);
        }
    }
    abandon_search(&current.record);
    take_replies("the end");
    return 0;
}
