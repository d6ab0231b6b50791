#include "session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "io.h"
#include "program.h"

namespace tolvane {

namespace {

std::int32_t replies = -1;  // the read end of the pipe that stands for standard output
std::int32_t reports = 2;   // where the fuzzer's output went before the log took descriptor 2

}  // namespace

[[noreturn]] void fail(const char* what, const std::string& command) {
    std::string text = std::string(FUZZ_TARGET) + ": " + what + " (command \"" + command + "\")\n";
    (void)!write(reports, text.data(), text.size());
    std::abort();
}

void run_commands(dispatched_session* session, const std::vector<std::string>& commands) {
    std::unique_lock lock(event_objects.mutex);
    std::int32_t waits = 0;
    for (const std::string& command : commands) {
        if (command == "#wait") {
            if (session->is_searching() && waits++ < MAX_WAITS) {
                session->finish_search(&lock);
            }
            continue;
        }
        // The slot holds the command while it is handled, as in the main loop.
        event_objects.command_ready = 1;
        event_objects.move_ready = 0;
        const std::int32_t goes_on = session->dispatch(command);
        if (session->is_quit(command)) {
            if (goes_on || session->is_searching()) {
                fail("\"quit\" did not end the program", command);
            }
            break;
        }
        if (!goes_on) {
            fail("a command other than \"quit\" ended the program", command);
        }
        session->check(command);
    }
    session->end();
}

void catch_replies() {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) {
        std::abort();
    }
    close(ends[1]);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    replies = ends[0];
}

// Sees only bytes that have reached the pipe; text still held in a stdio buffer is missed until it
// is flushed.
std::vector<std::string> take_replies(const std::string& command) {
    std::string bytes;
    char chunk[4096];
    ssize_t received;
    while ((received = read(replies, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<std::size_t>(received));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\nb\n" start ends at 4, the size, and two lines result. For "a\nb" it stops at 2 of 3
    // and the check below fails.
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(bytes.substr(start, end - start));
    }
    if (start != bytes.size()) {
        fail("a reply without its line end", command);
    }
    return lines;
}

std::vector<std::string> split_commands(const std::uint8_t* data, std::size_t size) {
    static command_input input;
    // The static object outlives the call, so it is reset to keep one input's leftovers out of the
    // next.
    input = command_input{};
    std::vector<std::string> commands;
    char command[COMMAND_SIZE];
    std::size_t fed = 0;
    for (;;) {
        const std::int32_t length = take_command(&input, command, COMMAND_SIZE);
        if (length >= 0) {
            commands.emplace_back(command, static_cast<std::size_t>(length));
        } else if (fed < size) {
            // Advances by the count add_input returns, so whatever it did not take is offered
            // again once take_command has run dry.
            fed += static_cast<std::size_t>(add_input(&input,
                                                      reinterpret_cast<const char*>(data) + fed,
                                                      static_cast<std::int32_t>(size - fed)));
        } else if (!input.end_of_input) {
            // Gives take_command one more try with the end marked; the loop returns only when that
            // yields nothing either.
            input.end_of_input = 1;
        } else {
            return commands;
        }
    }
}

namespace {

// The form's leading literal text, which a quantifier after it may make
// shorter; none when the form is an alternation at its top.
std::string get_literal_prefix(const std::string& form) {
    std::int32_t depth = 0;
    std::int32_t in_class = 0;
    for (std::size_t at = 0; at < form.size(); ++at) {
        const char c = form[at];
        if (c == '\\') {
            ++at;
        } else if (in_class) {
            in_class = c != ']';
        } else if (c == '[') {
            in_class = 1;
        } else if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
        } else if (c == '|' && depth == 0) {
            return "";
        }
    }
    const std::size_t end = form.find_first_of("\\^$.|?*+()[]{}");
    std::string prefix = form.substr(0, end);
    if (end != std::string::npos && !prefix.empty() && std::strchr("?*+{", form[end]) != nullptr) {
        prefix.pop_back();
    }
    return prefix;
}

}  // namespace

std::vector<reply_form> read_reply_forms(const char* front_end) {
    const std::string path = std::string(TOLVANE_REPLIES_DIR) + "/" + front_end + ".txt";
    std::ifstream file(path);
    if (!file) {
        fail(("no file of reply forms at " + path).c_str(), "");
    }
    std::string version = VERSION;
    for (std::size_t dot = version.find('.'); dot != std::string::npos;
         dot = version.find('.', dot + 2)) {
        version.insert(dot, "\\");
    }
    std::vector<reply_form> forms;
    for (std::string line; std::getline(file, line);) {
        // Blank lines, comments and the names of forms are no forms.
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') {
            continue;
        }
        for (std::size_t at = line.find("@VERSION@"); at != std::string::npos;
             at = line.find("@VERSION@", at)) {
            line.replace(at, 9, version);
        }
        forms.push_back({get_literal_prefix(line), std::regex(line, std::regex::ECMAScript)});
    }
    return forms;
}

std::int32_t is_one_of(const std::vector<reply_form>& forms, const std::string& reply) {
    for (const reply_form& form : forms) {
        if (reply.compare(0, form.prefix.size(), form.prefix) == 0 &&
            std::regex_match(reply, form.form)) {
            return 1;
        }
    }
    return 0;
}

std::int32_t starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::int32_t is_listed(const board& position, const move& wanted) {
    move_list* pseudo = get_pseudo_legal_moves(&position);
    std::int32_t found = 0;
    for (const move_list* node = pseudo; node != nullptr; node = node->next) {
        const move& m = node->move;
        found |= m.from_file == wanted.from_file && m.from_rank == wanted.from_rank &&
                 m.to_file == wanted.to_file && m.to_rank == wanted.to_rank &&
                 m.promotion == wanted.promotion;
    }
    delete_move_list(pseudo);
    if (!found) {
        return 0;
    }
    board next = position;
    make_move(&next, &wanted);
    return is_legal_position(&next);
}

// Squares run file by file: e1 is 4 * 8 + 0 = 32. The caller keeps both numbers within 0 to 7.
std::int32_t square_at(const board& position, std::int32_t file, std::int32_t rank) {
    return position.squares[file * 8 + rank];
}

void check_answer(const board& searched, const move& found, const char* what,
                  const std::string& command) {
    // The whole list only when there is no move, at the end of a game.
    if (is_no_move(&found)) {
        move_list* legal = get_legal_moves(&searched);
        const std::int32_t has_moves = legal != nullptr;
        delete_move_list(legal);
        if (has_moves) {
            fail(what, command);
        }
    } else if (!is_listed(searched, found)) {
        fail(what, command);
    }
}

void check_board(const board& position, const std::string& command) {
    for (const std::int32_t piece : position.squares) {
        if (piece < EMPTY || piece > BLACK_KING) {
            fail("a square holds no piece code", command);
        }
    }
    // The move generator steps pawns by index alone: a white pawn on e8 (39) would advance to 40,
    // which is f1.
    for (std::int32_t file = 0; file < 8; ++file) {
        for (const std::int32_t rank : {0, 7}) {
            if (piece_to_piece_type(square_at(position, file, rank)) == PAWN) {
                fail("a pawn stands on the first or last rank", command);
            }
        }
    }
    if (position.side_to_move != WHITE && position.side_to_move != BLACK) {
        fail("no side is to move", command);
    }
    const struct {
        std::int32_t right;
        std::int32_t rank;
        std::int32_t rook_file;
        std::int32_t colour;
    } castlings[] = {
        {position.castle_white_kingside, 0, 7, WHITE},
        {position.castle_white_queenside, 0, 0, WHITE},
        {position.castle_black_kingside, 7, 7, BLACK},
        {position.castle_black_queenside, 7, 0, BLACK},
    };
    for (const auto& castling : castlings) {
        if (castling.right != 0 && castling.right != 1) {
            fail("a castling right is neither 0 nor 1", command);
        }
        const std::int32_t king = piece_type_and_colour_to_piece(KING, castling.colour);
        const std::int32_t rook = piece_type_and_colour_to_piece(ROOK, castling.colour);
        // A king anywhere on the board counts, so one that has left home while its right is still
        // set fails below.
        std::int32_t has_king = 0;
        for (const std::int32_t piece : position.squares) {
            has_king |= piece == king;
        }
        // Once a king has been taken (a side given two moves in a row by "white"
        // or "black" can take it), no castling is generated for its side at all.
        if (castling.right && has_king &&
            (square_at(position, 4, castling.rank) != king ||
             square_at(position, castling.rook_file, castling.rank) != rook)) {
            fail("a castling right without its king and rook at home", command);
        }
    }
    // -1 means no en-passant file. Only the range is tested, not whether a pawn stands there.
    if (position.en_passant_file < -1 || position.en_passant_file > 7) {
        fail("the en-passant file is off the board", command);
    }
}

void check_record(const game_record& record, const std::string& command) {
    // Without this test an empty record would pass, since the loop below would check nothing.
    if (record.positions.empty()) {
        fail("the game record has no position", command);
    }
    for (const board& position : record.positions) {
        check_board(position, command);
    }
}

std::int32_t wait_for_search(std::unique_lock<std::mutex>* lock, const game_record& record,
                             const std::function<void(const search_report*)>& handle_report) {
    std::int32_t depth = 0;
    for (;;) {
        wait_for_event(lock);
        if (event_objects.move_ready) {
            return 1;
        }
        if (!event_objects.report_ready) {
            fail("something other than the search posted", "#wait");
        }
        const search_report& report = event_objects.report;
        if (record.job.options.reports == 0 || (depth != 0 && report.depth != depth + 1) ||
            report.depth < 1) {
            fail("a report of a depth out of turn", "#wait");
        }
        depth = report.depth;
        board next = record.job.position;
        for (std::int32_t ply = 0; ply < report.line.length; ++ply) {
            if (!is_listed(next, report.line.moves[ply])) {
                fail("a line with a move that is not legal", "#wait");
            }
            make_move(&next, &report.line.moves[ply]);
        }
        if (report.line.length < 1) {
            fail("a report without a move", "#wait");
        }
        handle_report(&report);
        if (record.job.options.goes_on && report.depth >= record.job.depth) {
            return 0;
        }
    }
}

}  // namespace tolvane

// The log is written to descriptor 2: libFuzzer's -close_fd_mask=2, added to
// the arguments here, sends it nowhere and the fuzzer's and the sanitizers'
// reports to a copy of the descriptor, which this target's reports use too.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static char close_log[] = "-close_fd_mask=2";
    arguments.push_back(close_log);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size() - 1);
    *argv = arguments.data();
    tolvane::reports = dup(2);
    tolvane::catch_replies();
    return 0;
}
