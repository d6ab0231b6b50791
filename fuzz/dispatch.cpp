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
#include "io.h"
#include "session.h"
#include "tolvane.h"

// Replays the input against one game and judges each step by comparing it with a snapshot taken
// just before. The entry point copies the board and player flags, dispatches the command, collects
// the replies and lets check_command work out what should have followed; finish_search does the
// same for a move posted by the engine. Both pass through the expect functions, and a mismatch
// ends in fail. The game lives for the whole input, so a command meets whatever state the earlier
// ones left, including a search still running.
extern const char tolvane::FUZZ_TARGET[] = "dispatch";

namespace {

using namespace tolvane;

// Searches take long under the sanitizers: an input may let only so many finish.
constexpr std::int32_t MAX_WAITS = 3;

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
void expect_search(const game& current, std::int32_t wanted, const std::string& command) {
    // A thread stays joinable until it is joined, even once its search is done, so this answer
    // does not depend on how fast the search runs. The wanted value must be exactly 0 or 1.
    const std::int32_t searching = current.engine_thread.joinable();
    if (searching != wanted) {
        fail(wanted ? "no search runs" : "a search runs that should not", command);
    }
    if (searching && !is_same_board(current.engine_board, current.board)) {
        fail("the search runs on another position than the game's", command);
    }
}

void check_command(const game& before, std::int32_t was_searching, const game& current,
                   const std::string& command, const std::vector<std::string>& got) {
    const board& old = before.board;
    const board& now = current.board;
    const std::int32_t is_unchanged = is_same_board(old, now) &&
                                      before.white_is_human == current.white_is_human &&
                                      before.black_is_human == current.black_is_human;
    // With Black to move, "go" skips this branch, matches no later one and must be answered as an
    // unknown command.
    if (old.side_to_move == WHITE && command == "go") {
        expect_replies(got, {}, command);
        if (!is_unchanged) {
            fail("\"go\" changed the game", command);
        }
        expect_search(current, 1, command);
    } else if (command == "new") {
        expect_replies(got, {}, command);
        board start;
        setup_board(&start, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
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
        // The en-passant right belongs to the side to move, so it lapses when the turn changes
        // hands. Naming the side already on move keeps it.
        if (side != old.side_to_move) {
            wanted.en_passant_file = -1;
        }
        // The named colour goes to the engine: after "white", white_is_human must be 0 and
        // black_is_human 1.
        if (!is_same_board(now, wanted) || current.white_is_human != (side == BLACK) ||
            current.black_is_human != (side == WHITE)) {
            fail("\"white\" or \"black\" set the game wrong", command);
        }
        // A running search survives only if the turn stays put; otherwise its position would no
        // longer be the game's.
        expect_search(current, was_searching && side == old.side_to_move, command);
    } else if (command.size() >= 4 && command[0] >= 'a' && command[0] <= 'h' && command[1] >= '1' &&
               command[1] <= '8' && command[2] >= 'a' && command[2] <= 'h' && command[3] >= '1' &&
               command[3] <= '8') {
        // Only the first four characters decide the shape, so "e7e8q" comes here, and so does
        // "e2e4" with other text behind it.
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
        // The wanted board comes from make_move itself and would share a mistake in it, so the
        // en-passant file is also checked against a separate calculation.
        if (!is_same_board(now, wanted) || now.en_passant_file != en_passant_after(old, m)) {
            fail("an accepted move was not made as the rules make it", command);
        }
        // Uses the side to move after the move. Following "new", "e2e4" leaves Black to move with
        // black_is_human 0, so a search must now run; with a human on move none may.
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

// Lets the running search post its move, and handles it as the main loop does.
void finish_search(game* current, std::unique_lock<std::mutex>* lock) {
    wait_for_event(lock);
    if (!event_objects.move_ready) {
        fail("something other than the search posted", "#wait");
    }
    const move found = event_objects.engine_move;
    const board before = current->board;
    if (!is_same_board(current->engine_board, before)) {
        fail("the search ran on another position than the game's", "#wait");
    }
    // A null list means that the side to move has no legal move. The list is owned here and must
    // be deleted.
    move_list* legal = get_legal_moves(&before);
    const std::int32_t has_moves = legal != nullptr;
    delete_move_list(legal);
    // A move that ends on its own starting square stands for having no move.
    const std::int32_t is_no_move =
        found.from_file == found.to_file && found.from_rank == found.to_rank;
    // With legal moves available the answer must be one of them; without any it must be the
    // no-move.
    if (has_moves ? is_no_move || !is_listed(before, found) : !is_no_move) {
        fail("the engine's move is not legal in the position it searched", "#wait");
    }

    handle_engine_move(current, &found);
    const std::vector<std::string> got = take_replies("#wait");
    if (is_no_move) {
        board handed_over = before;
        // Tells mate from stalemate by passing the turn: if the side without moves is in check,
        // the other side could now take its king, which makes the position illegal. With White
        // stuck in check the result is "0-1 { Checkmate }".
        handed_over.side_to_move = before.side_to_move == WHITE ? BLACK : WHITE;
        handed_over.en_passant_file = -1;
        const char* result =
            !is_legal_position(&handed_over)
                ? before.side_to_move == WHITE ? "0-1 { Checkmate }" : "1-0 { Checkmate }"
                : "1/2-1/2 { Stalemate }";
        expect_replies(got, {result}, "#wait");
        if (!is_same_board(current->board, before)) {
            fail("a game end changed the position", "#wait");
        }
    } else {
        char* text = move_to_string(&found);
        const std::string reply = std::string("move ") + text;
        std::free(text);
        expect_replies(got, {reply}, "#wait");
        board wanted = before;
        make_move(&wanted, &found);
        if (!is_same_board(current->board, wanted)) {
            fail("the engine's move was not made as the rules make it", "#wait");
        }
    }
    expect_search(*current, 0, "#wait");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catch_replies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> commands = split_commands(data, size);
    std::unique_lock lock(event_objects.mutex);
    game current{};
    setup_game(&current);
    std::int32_t waits = 0;
    for (const std::string& command : commands) {
        if (command == "#wait") {
            // The counter rises only when a search is running, so idle "#wait" lines cost nothing.
            // Values 0, 1 and 2 pass; later waits are skipped and leave the search running.
            if (current.engine_thread.joinable() && waits++ < MAX_WAITS) {
                finish_search(&current, &lock);
            }
            continue;
        }
        // A std::thread cannot be copied, so the snapshot leaves the last two members empty and
        // was_searching records separately whether a search ran.
        const game before{current.board, current.white_is_human, current.black_is_human, {}, {}};
        const std::int32_t was_searching = current.engine_thread.joinable();
        // The slot holds the command while it is handled, as in the main loop.
        event_objects.command_ready = 1;
        event_objects.move_ready = 0;
        std::snprintf(event_objects.command_text, sizeof event_objects.command_text, "%s",
                      command.c_str());
        const std::int32_t goes_on = dispatch_command(&current, event_objects.command_text);
        const std::vector<std::string> got = take_replies(command);
        // Handled before check_command, which has no branch for "quit" and would expect an
        // unknown-command error.
        if (command == "quit") {
            expect_replies(got, {}, command);
            if (goes_on) {
                fail("\"quit\" did not end the program", command);
            }
            expect_search(current, 0, command);
            break;
        }
        if (!goes_on) {
            fail("a command other than \"quit\" ended the program", command);
        }
        check_command(before, was_searching, current, command, got);
        check_board(current.board, command);
    }
    // The search must be ended before current goes out of scope, because destroying a joinable
    // std::thread terminates the program.
    abandon_search(&current);
    return 0;
}
