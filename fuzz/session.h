// What the dispatcher targets share: their loop over the commands of an
// input, the replies caught in a pipe in place of standard output, the input
// cut into commands as the line splitter cuts it, the rules' guarantees about
// a board and a move, and the report of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "chess.h"
#include "game.h"

namespace tolvane {

// The target's name, which begins every failure report; each target defines it.
extern const char FUZZ_TARGET[];

[[noreturn]] void fail(const char* what, const std::string& command);

// Searches take long under the sanitizers: an input may let only so many finish.
inline constexpr std::int32_t MAX_WAITS = 3;

// One front end's game under a dispatcher target: the steps that
// run_commands takes with it, each a step of that front end's main loop.
class dispatched_session {
public:
    virtual ~dispatched_session() = default;
    // 1 while a search runs whose answer a "#wait" may let come.
    virtual std::int32_t is_searching() const = 0;
    // Lets the running search post its answer, and handles and checks it.
    virtual void finish_search(std::unique_lock<std::mutex>* lock) = 0;
    // Handles the command, which the slot holds meanwhile, and checks its
    // replies; returns what the dispatcher returned.
    virtual std::int32_t dispatch(const std::string& command) = 0;
    // Checks the game after a command that did not end the program.
    virtual void check(const std::string& command) = 0;
    // Stops whatever still runs once the input is over.
    virtual void end() = 0;
    // 1 when the command is the front end's "quit".
    virtual std::int32_t is_quit(const std::string& command) const { return command == "quit"; }
};

// Handles the commands in order as the main loop would, up to "quit": a line
// "#wait" lets the running search answer first (MAX_WAITS times at most).
// Only "quit" may end the program, and then no search may be left running.
// Holds event_objects.mutex throughout, as the main loop does.
void run_commands(dispatched_session* session, const std::vector<std::string>& commands);

// Sends standard output into a pipe whose replies take_replies reads;
// LLVMFuzzerInitialize calls it once, before the first input.
void catch_replies();
// Returns the reply lines written since the last call; a reply cut short fails.
std::vector<std::string> take_replies(const std::string& command);
std::vector<std::string> split_commands(const std::uint8_t* data, std::size_t size);

// A form of reply, and the text that every reply of that form begins with,
// which spares most replies most of the forms' regexes.
struct reply_form {
    std::string prefix;
    std::regex form;
};

// The forms of the front end's replies, from the file that the stress tests
// read too (tests/replies/FRONT_END.txt), the version filled in.
std::vector<reply_form> read_reply_forms(const char* front_end);
// Returns 1 when one of the forms matches the whole reply.
std::int32_t is_one_of(const std::vector<reply_form>& forms, const std::string& reply);

std::int32_t starts_with(const std::string& text, const char* prefix);

// Returns 1 when the move is legal in the position: one of its pseudo-legal
// moves that leaves no king of the mover to be taken. That is how
// get_legal_moves defines its list, here found through make_move and
// is_legal_position rather than through the trial boards that the list and
// is_legal_move share, and at a tenth of the cost of the list.
std::int32_t is_listed(const board& position, const move& wanted);
// Fails unless the engine's answer is a legal move of the position it
// searched, or the all-zero move when that position has none.
void check_answer(const board& searched, const move& found, const char* what,
                  const std::string& command);
std::int32_t square_at(const board& position, std::int32_t file, std::int32_t rank);
// Fails unless the position holds what the rules guarantee of every position of a game.
void check_board(const board& position, const std::string& command);
// Fails unless the record has a position and each holds what check_board checks.
void check_record(const game_record& record, const std::string& command);
// Lets the running search post its move, handling the figures of each depth
// it posts first, each of the next depth and with a line of legal moves from
// the position searched: handle_report sends them. Returns 1 once the move is
// posted; 0 after one depth of a search that goes on until stopped, which
// posts no move.
std::int32_t wait_for_search(std::unique_lock<std::mutex>* lock, const game_record& record,
                             const std::function<void(const search_report*)>& handle_report);

}  // namespace tolvane
