// Fuzz target: the dispatcher with a game. The input is a session as the
// interface sends it; the line splitter cuts it into commands, and each is
// handled as the main loop handles it. After every command the reply must be
// the one that command calls for, the game must have changed only as it says,
// and the board must hold what the rules guarantee. A line "#wait" lets the
// running search finish and its move be handled, as when the engine answers
// before the next command; its move must be legal in the position searched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "chess.h"
#include "fen.h"
#include "io.h"
#include "plain.h"
#include "program.h"
#include "session.h"

// Replays the input against one game and judges each step by comparing it with a snapshot taken
// just before. The entry point copies the board and player flags, dispatches the command, collects
// the replies and lets check_command work out what should have followed; finish_search does the
// same for a move posted by the engine. Both pass through the expect functions, and a mismatch
// ends in fail. The game lives for the whole input, so a command meets whatever state the earlier
// ones left, including a search still running.
extern const char tolvane::FUZZ_TARGET[] = "dispatch";

namespace {

using namespace tolvane;

// Compares raw bytes, so the side to move and the en-passant file count as well as the squares.
std::int32_t is_same_board(const board& a, const board& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The en-passant file that a move leaves: set by a pawn's two-square advance only.
std::int32_t en_passant_after(const board& before, const move& m) {
    // The piece is read from the board before the move, while it still stands on its from square.
    // For a pawn, e2e4 gives a step of 2 and e7e5 one of -2, and both yield the e file whether or
    // not an enemy pawn could capture; e2e3 yields -1.
    const std::int32_t piece = square_at(before, m.from_file, m.from_rank);
    const std::int32_t step = m.to_rank - m.from_rank;
    return piece_to_piece_type(piece) == PAWN && (step == 2 || step == -2) ? m.to_file : -1;
}

void expect_replies(const std::vector<std::string>& got, const std::vector<std::string>& wanted,
                    const std::string& command) {
    // Order and number of replies count too, and an empty wanted list demands silence.
    if (got != wanted) {
        fail(got.empty() ? "a reply is missing" : "a wrong or unexpected reply", command);
    }
}

// A search runs exactly when it should, on the game's position.
void expect_search(const plain_game& current, std::int32_t wanted, const std::string& command) {
    const std::int32_t searching = current.engine_thread.joinable();
    if (searching != wanted) {
        fail(wanted ? "no search runs" : "a search runs that should not", command);
    }
    if (searching && !is_same_board(current.engine_board, current.board)) {
        fail("the search runs on another position than the game's", command);
    }
}

void check_command(const plain_game& before, std::int32_t was_searching, const plain_game& current,
                   const std::string& command, const std::vector<std::string>& got) {
    const board& old = before.board;
    const board& now = current.board;
    const std::int32_t is_unchanged = is_same_board(old, now) &&
                                      before.white_is_human == current.white_is_human &&
                                      before.black_is_human == current.black_is_human;
    if (old.side_to_move == WHITE && command == "go") {
        expect_replies(got, {}, command);
        if (!is_unchanged) {
            fail("\"go\" changed the game", command);
        }
        expect_search(current, 1, command);
    } else if (command == "new") {
        expect_replies(got, {}, command);
        board start;
        setup_board(&start, START_FEN);
        if (!is_same_board(now, start) || current.white_is_human != 1 ||
            current.black_is_human != 0) {
            fail("\"new\" did not set up a new game", command);
        }
        expect_search(current, 0, command);
    } else if (command == "protover 2") {
        expect_replies(got, {"feature colors=1 done=1"}, command);
        if (!is_unchanged) {
            fail("\"protover 2\" changed the game", command);
        }
        expect_search(current, was_searching, command);
    } else if (command == "white" || command == "black") {
        expect_replies(got, {}, command);
        const std::int32_t side = command == "white" ? WHITE : BLACK;
        board wanted = old;
        wanted.side_to_move = side;
        if (side != old.side_to_move) {
            wanted.en_passant_file = -1;
        }
        if (!is_same_board(now, wanted) || current.white_is_human != (side == BLACK) ||
            current.black_is_human != (side == WHITE)) {
            fail("\"white\" or \"black\" set the game wrong", command);
        }
        expect_search(current, was_searching && side == old.side_to_move, command);
    } else if (command.size() >= 4 && command[0] >= 'a' && command[0] <= 'h' && command[1] >= '1' &&
               command[1] <= '8' && command[2] >= 'a' && command[2] <= 'h' && command[3] >= '1' &&
               command[3] <= '8') {
        const move m = string_to_move(command.c_str());
        if (!is_listed(old, m)) {
            expect_replies(got, {"Illegal move: " + command}, command);
            if (!is_unchanged) {
                fail("a refused move changed the game", command);
            }
            expect_search(current, was_searching, command);
            return;
        }
        expect_replies(got, {}, command);
        board wanted = old;
        make_move(&wanted, &m);
        if (!is_same_board(now, wanted) || now.en_passant_file != en_passant_after(old, m)) {
            fail("an accepted move was not made as the rules make it", command);
        }
        const std::int32_t engine_to_move =
            now.side_to_move == WHITE ? current.white_is_human == 0 : current.black_is_human == 0;
        expect_search(current, engine_to_move, command);
    } else {
        expect_replies(got, {"Error (unknown command): " + command}, command);
        if (!is_unchanged) {
            fail("an unknown command changed the game", command);
        }
        expect_search(current, was_searching, command);
    }
}

// The plain front end's game, each step checked against what the command calls for.
class plain_session : public dispatched_session {
public:
    plain_session() { setup_plain_game(&current); }

    std::int32_t is_searching() const override { return current.engine_thread.joinable(); }

    void finish_search(std::unique_lock<std::mutex>* lock) override {
        wait_for_event(lock);
        if (!event_objects.move_ready) {
            fail("something other than the search posted", "#wait");
        }
        const move found = event_objects.engine_move;
        const board searched = current.board;
        if (!is_same_board(current.engine_board, searched)) {
            fail("the search ran on another position than the game's", "#wait");
        }
        check_answer(searched, found, "the engine's move is not legal in the position it searched",
                     "#wait");

        handle_plain_engine_move(&current, &found);
        const std::vector<std::string> answered = take_replies("#wait");
        if (is_no_move(&found)) {
            board handed_over = searched;
            handed_over.side_to_move = searched.side_to_move == WHITE ? BLACK : WHITE;
            handed_over.en_passant_file = -1;
            const char* result =
                !is_legal_position(&handed_over)
                    ? searched.side_to_move == WHITE ? "0-1 { Checkmate }" : "1-0 { Checkmate }"
                    : "1/2-1/2 { Stalemate }";
            expect_replies(answered, {result}, "#wait");
            if (!is_same_board(current.board, searched)) {
                fail("a game end changed the position", "#wait");
            }
        } else {
            char* text = move_to_string(&found);
            const std::string reply = std::string("move ") + text;
            std::free(text);
            expect_replies(answered, {reply}, "#wait");
            board wanted = searched;
            make_move(&wanted, &found);
            if (!is_same_board(current.board, wanted)) {
                fail("the engine's move was not made as the rules make it", "#wait");
            }
        }
        expect_search(current, 0, "#wait");
    }

    std::int32_t dispatch(const std::string& command) override {
        before = plain_game{current.board, current.white_is_human, current.black_is_human, {}, {}};
        was_searching = current.engine_thread.joinable();
        std::snprintf(event_objects.command_text, sizeof event_objects.command_text, "%s",
                      command.c_str());
        const std::int32_t goes_on = dispatch_plain_command(&current, event_objects.command_text);
        got = take_replies(command);
        if (command == "quit") {
            expect_replies(got, {}, command);
        }
        return goes_on;
    }

    void check(const std::string& command) override {
        check_command(before, was_searching, current, command, got);
        check_board(current.board, command);
    }

    void end() override { abandon_plain_search(&current); }

private:
    plain_game current{};
    plain_game before{};  // the game as the last command found it
    std::int32_t was_searching = 0;
    std::vector<std::string> got;  // the last command's replies
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    plain_session session;
    run_commands(&session, split_commands(data, size));
    return 0;
}
