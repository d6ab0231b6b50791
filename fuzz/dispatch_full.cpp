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
#include <string>
#include <vector>

#include "chess.h"
#include "full.h"
#include "io.h"
#include "session.h"
#include "tolvane.h"

extern const char tolvane::FUZZ_TARGET[] = "dispatch_full";

namespace {

using namespace tolvane;

// Searches take long under the sanitizers: an input may let only so many finish.
constexpr std::int32_t MAX_WAITS = 3;

// "PLY SCORE TIME NODES MOVE", the numbers whole, the score perhaps negative.
std::int32_t is_thinking_line(const std::string& text) {
    std::size_t at = 0;
    for (std::int32_t field = 0; field < 4; ++field) {
        if (field == 1 && at < text.size() && text[at] == '-') {
            ++at;
        }
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == digits || at >= text.size() || text[at] != ' ') {
            return 0;
        }
        ++at;
    }
    return is_move_reply(text.substr(at));
}

// The reply is one of the protocol's forms, and an echo is of the command.
void check_reply(const std::string& reply, const std::string& command) {
    static const char* const EXACT[] = {"1-0 {White mates}", "0-1 {Black mates}",
                                        "1/2-1/2 {Stalemate}", "tellusererror Illegal position"};
    for (const char* text : EXACT) {
        if (reply == text) {
            return;
        }
    }
    if (starts_with(reply, "feature ") && reply.size() > 15 &&
        reply.compare(reply.size() - 7, 7, " done=1") == 0) {
        return;
    }
    for (const char* kind : {"Error (unknown command): ", "Error (invalid argument): ",
                             "Error (command not legal now): "}) {
        if (starts_with(reply, kind)) {
            if (reply.substr(std::strlen(kind)) != command) {
                fail("an error that does not quote its command", command);
            }
            return;
        }
    }
    if (starts_with(reply, "Illegal move: ")) {
        return;
    }
    if ((starts_with(reply, "move ") && is_move_reply(reply.substr(5))) ||
        (starts_with(reply, "Hint: ") && is_move_reply(reply.substr(6))) ||
        is_thinking_line(reply)) {
        return;
    }
    if (starts_with(reply, "pong ")) {
        std::int32_t number = 0;
        if (read_integer(reply.c_str() + 5, &number) && std::to_string(number) == reply.substr(5)) {
            return;
        }
    }
    fail("a reply of none of the protocol's forms", command);
}

// What the rules guarantee of every position of a game.
void check_game(const full_game& current, const std::string& command) {
    check_record(current.record, command);
    if (current.depth_limit < 1 || current.depth_limit > MAX_DEPTH) {
        fail("the depth limit is out of range", command);
    }
    if (current.record.engine_thread.joinable() &&
        std::memcmp(&current.record.job.position, &current.record.positions.back(),
                    sizeof(board)) != 0) {
        fail("the search runs on another position than the game's", command);
    }
}

// Lets the running search post its answer, and handles it as the main loop does.
void finish_search(full_game* current, std::unique_lock<std::mutex>* lock) {
    wait_for_event(lock);
    if (!event_objects.move_ready) {
        fail("something other than the search posted", "#wait");
    }
    const move found = event_objects.engine_move;
    const board searched = current->record.job.position;
    const std::int32_t is_no_move =
        found.from_file == found.to_file && found.from_rank == found.to_rank;
    move_list* legal = get_legal_moves(&searched);
    const std::int32_t has_moves = legal != nullptr;
    delete_move_list(legal);
    if (has_moves ? is_no_move || !is_listed(searched, found) : !is_no_move) {
        fail("the engine's answer is not legal in the position it searched", "#wait");
    }
    const std::size_t plies = current->record.positions.size();
    const std::int32_t is_analysis = current->record.job.is_analysis;
    handle_full_engine_move(current, &found);
    for (const std::string& reply : take_replies("#wait")) {
        check_reply(reply, "#wait");
        if (is_analysis && starts_with(reply, "move ")) {
            fail("a move sent in analysis", "#wait");
        }
    }
    if (current->record.positions.size() != plies + (is_analysis || is_no_move ? 0 : 1)) {
        fail("the engine's answer changed the game record wrongly", "#wait");
    }
    check_game(*current, "#wait");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catch_replies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> commands = split_commands(data, size);
    std::unique_lock lock(event_objects.mutex);
    full_game current{};
    clear_time_control(&current.record.clock);
    setup_full_game(&current);
    std::int32_t waits = 0;
    for (const std::string& command : commands) {
        if (command == "#wait") {
            if (current.record.engine_thread.joinable() && waits++ < MAX_WAITS) {
                finish_search(&current, &lock);
            }
            continue;
        }
        // The slot holds the command while it is handled, as in the main loop.
        event_objects.command_ready = 1;
        event_objects.move_ready = 0;
        std::snprintf(event_objects.command_text, sizeof event_objects.command_text, "%s",
                      command.c_str());
        const std::int32_t goes_on = dispatch_full_command(&current, event_objects.command_text);
        for (const std::string& reply : take_replies(command)) {
            check_reply(reply, command);
        }
        if (command == "quit") {
            if (goes_on || current.record.engine_thread.joinable()) {
                fail("\"quit\" did not end the program", command);
            }
            break;
        }
        if (!goes_on) {
            fail("a command other than \"quit\" ended the program", command);
        }
        check_game(current, command);
    }
    abandon_full_search(&current);
    take_replies("the end");
    return 0;
}
