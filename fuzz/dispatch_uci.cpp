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
#include <regex>
#include <string>
#include <vector>

#include "chess.h"
#include "io.h"
#include "program.h"
#include "session.h"
#include "uci.h"

extern const char tolvane::FUZZ_TARGET[] = "dispatch_uci";

namespace {

using namespace tolvane;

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
    static const std::vector<reply_form> FORMS = read_reply_forms("uci");
    if (!is_one_of(FORMS, reply)) {
        fail("a reply of none of UCI's forms", command);
    }
}

// What the rules and the session's states guarantee.
void check_session(const uci_session& current, const std::string& command) {
    check_record(current.record, command);
    if (current.record.is_searching && (!current.is_searching || current.is_finished)) {
        fail("a search runs outside a go", command);
    }
    if (current.is_searching && !current.is_finished && !current.record.is_searching) {
        fail("a go waits for a search that does not run", command);
    }
    if ((current.is_pondering && !current.is_waiting_for_stop) ||
        (!current.is_searching && (current.is_waiting_for_stop || current.is_finished))) {
        fail("the session's states disagree", command);
    }
}

// Where the bestmoves of a command are judged: the first in first, which a go
// that ends a running search differs from, the others in the position that the
// session searches now. A go that came with no position has none to judge in.
struct searched_positions {
    const board* first;
    std::int32_t is_first_unplaced;
    std::int32_t is_now_unplaced;
};

// Counts bestmoves; each must end a go, and be legal in its position searched,
// or be 0000 for a go without a position.
void check_replies(const searched_positions& positions, const uci_session& current,
                   std::int32_t* open_goes, const std::string& command) {
    std::int32_t bestmoves = 0;
    for (const std::string& reply : take_replies(command)) {
        check_reply(reply, command);
        if (!starts_with(reply, "bestmove ")) {
            continue;
        }
        if (--*open_goes < 0) {
            fail("a bestmove without a go", command);
        }
        const std::int32_t is_first = bestmoves++ == 0;
        const board& searched = is_first ? *positions.first : current.record.job.position;
        const std::string rest = reply.substr(9);
        const std::size_t ponder_at = rest.find(" ponder ");
        const std::string text = rest.substr(0, ponder_at);
        if (is_first ? positions.is_first_unplaced : positions.is_now_unplaced) {
            if (rest != "0000") {
                fail("a bestmove of a go without a position", command);
            }
            continue;
        }
        const move found = text == "0000" ? move{0, 0, 0, 0, 0} : string_to_move(text.c_str());
        check_answer(searched, found, "a bestmove that is not legal in the position searched",
                     command);
        if (ponder_at != std::string::npos) {
            board after = searched;
            make_move(&after, &found);
            check_answer(after, string_to_move(rest.substr(ponder_at + 8).c_str()),
                         "a ponder move that is not legal after the bestmove", command);
        }
    }
}

// UCI's session, every bestmove counted against the goes that call for one.
class uci_dispatched_session : public dispatched_session {
public:
    uci_dispatched_session() { setup_uci_session(&current); }

    std::int32_t is_searching() const override { return current.record.is_searching; }

    void finish_search(std::unique_lock<std::mutex>* lock) override {
        const std::int32_t is_moved =
            wait_for_search(lock, current.record, [this](const search_report* report) {
                handle_uci_search_report(&current, report);
                check_replies({&current.record.job.position, 0, 0}, current, &open_goes, "#wait");
            });
        if (!is_moved) {
            return;
        }
        handle_uci_engine_move(&current);
        check_replies({&current.record.job.position, 0, 0}, current, &open_goes, "#wait");
        check_session(current, "#wait");
    }

    std::int32_t dispatch(const std::string& command) override {
        const std::int32_t was_busy = current.is_searching;
        const board searched = current.record.job.position;
        const std::int32_t was_unplaced = is_unplaced;
        const std::int32_t is_go_unplaced = !current.no_position.empty();
        const std::int32_t goes_on = dispatch_uci_command(&current, command.c_str());
        // The first word, blanks around it as UCI allows them.
        const std::size_t word = command.find_first_not_of(" \t");
        const std::int32_t is_go =
            word != std::string::npos && command.compare(word, 2, "go") == 0 &&
            (command.size() == word + 2 || command[word + 2] == ' ' || command[word + 2] == '\t');
        if (is_go) {
            // A go during a search ends that one first.
            open_goes = was_busy ? open_goes + 1 : 1;
            is_unplaced = is_go_unplaced;
        }
        const std::int32_t is_new = is_go && !was_busy;
        check_replies({is_new ? &current.record.job.position : &searched,
                       is_new ? is_go_unplaced : was_unplaced, is_unplaced},
                      current, &open_goes, command);
        return goes_on;
    }

    void check(const std::string& command) override {
        check_session(current, command);
        if (open_goes != (current.is_searching ? 1 : 0)) {
            fail("a go without its one bestmove", command);
        }
    }

    void end() override {
        abandon_search(&current.record);
        take_replies("the end");
    }

    // UCI allows blanks around the word.
    std::int32_t is_quit(const std::string& command) const override {
        const std::size_t first = command.find_first_not_of(" \t");
        return first != std::string::npos &&
               command.compare(first, command.find_last_not_of(" \t") + 1 - first, "quit") == 0;
    }

private:
    uci_session current{};
    std::int32_t open_goes = 0;    // goes whose bestmove has not come yet
    std::int32_t is_unplaced = 0;  // the last go came with no position
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    uci_dispatched_session session;
    run_commands(&session, split_lines(data, size));
    return 0;
}
