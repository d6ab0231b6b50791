// Fuzz target: the full protocol's dispatcher with its game record. The input
// is a session as the interface sends it; the line splitter cuts it into
// commands, and each is handled as the full main loop handles it. Every reply
// must be of one of the protocol's forms, and the game record must hold what
// the rules guarantee. A line "#wait" lets the running search finish and its
// answer be handled, as when the engine answers before the next command; a
// move it plays must be legal in the position searched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "chess.h"
#include "engine.h"
#include "full.h"
#include "io.h"
#include "program.h"
#include "protocol_text.h"
#include "session.h"

extern const char tolvane::FUZZ_TARGET[] = "dispatch_full";

namespace {

using namespace tolvane;

// The reply is one of the protocol's forms, an error quotes the command it
// answers, and a pong gives its number as a whole number is written.
void check_reply(const std::string& reply, const std::string& command) {
    static const std::vector<reply_form> FORMS = read_reply_forms("full");
    if (!is_one_of(FORMS, reply)) {
        fail("a reply of none of the protocol's forms", command);
    }
    for (const char* kind : {"Error (unknown command): ", "Error (invalid argument): ",
                             "Error (command not legal now): "}) {
        if (starts_with(reply, kind) && reply.substr(std::strlen(kind)) != command) {
            fail("an error that does not quote its command", command);
        }
    }
    std::int32_t number = 0;
    if (starts_with(reply, "pong ") &&
        !(read_integer(reply.c_str() + 5, &number) && std::to_string(number) == reply.substr(5))) {
        fail("a pong whose number is not written whole", command);
    }
}

// What the rules guarantee of every position of a game.
void check_game(const full_game& current, const std::string& command) {
    check_record(current.record, command);
    if (current.depth_limit < 1 || current.depth_limit > MAX_DEPTH) {
        fail("the depth limit is out of range", command);
    }
    if (current.record.is_searching &&
        std::memcmp(&current.record.job.position, &current.record.positions.back(),
                    sizeof(board)) != 0) {
        fail("the search runs on another position than the game's", command);
    }
}

// The full protocol's game, its replies checked for their forms and its
// record for what the rules guarantee.
class full_session : public dispatched_session {
public:
    full_session() {
        clear_time_control(&current.record.clock);
        setup_full_game(&current);
    }

    std::int32_t is_searching() const override { return current.record.is_searching; }

    void finish_search(std::unique_lock<std::mutex>* lock) override {
        const std::int32_t is_moved =
            wait_for_search(lock, current.record, [this](const search_report* report) {
                handle_full_search_report(&current, report);
                for (const std::string& reply : take_replies("#wait")) {
                    check_reply(reply, "#wait");
                }
            });
        if (!is_moved) {
            return;
        }
        const move found = event_objects.engine_move;
        check_answer(current.record.job.position, found,
                     "the engine's answer is not legal in the position it searched", "#wait");
        const std::size_t plies = current.record.positions.size();
        const std::int32_t is_analysis = current.record.job.is_analysis;
        handle_full_engine_move(&current, &found);
        for (const std::string& reply : take_replies("#wait")) {
            check_reply(reply, "#wait");
            if (is_analysis && starts_with(reply, "move ")) {
                fail("a move sent in analysis", "#wait");
            }
        }
        if (current.record.positions.size() !=
            plies + (is_analysis || is_no_move(&found) ? 0 : 1)) {
            fail("the engine's answer changed the game record wrongly", "#wait");
        }
        check_game(current, "#wait");
    }

    std::int32_t dispatch(const std::string& command) override {
        std::snprintf(event_objects.command_text, sizeof event_objects.command_text, "%s",
                      command.c_str());
        const std::int32_t goes_on = dispatch_full_command(&current, event_objects.command_text);
        for (const std::string& reply : take_replies(command)) {
            check_reply(reply, command);
        }
        return goes_on;
    }

    void check(const std::string& command) override { check_game(current, command); }

    void end() override {
        abandon_full_search(&current);
        take_replies("the end");
    }

private:
    full_game current{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    full_session session;
    run_commands(&session, split_commands(data, size));
    return 0;
}
