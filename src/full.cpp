#include "full.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "fen.h"
#include "io.h"
#include "level.h"
#include "program.h"
#include "protocol_text.h"

namespace tolvane {

namespace {

board& current_board(full_game* current) {
    return current_board(&current->record);
}

// The text is the whole command as received, not only its argument. snprintf cuts a reply that
// would not fit, so an overlong command is shortened rather than written past the buffer.
void send_error(const char* kind, const char* text) {
    char reply[REPLY_SIZE];
    std::snprintf(reply, sizeof reply, "Error (%s): %s", kind, text);
    send_command(reply);
}

// A draw offered is taken when the engine's last search saw it this far behind.
constexpr std::int32_t DRAW_TAKEN_CENTIPAWNS = -300;
// The threshold of Resign at the start, and its bounds: a mate is 100000 and more.
constexpr std::int32_t RESIGN_CENTIPAWNS = 800;
constexpr std::int32_t MIN_RESIGN_CENTIPAWNS = 100;
constexpr std::int32_t MAX_RESIGN_CENTIPAWNS = 100000;

// Two flags describe three modes: the engine plays White, Black or, with both flags at 1, neither
// side. The commands never leave both at 0, so the engine does not play against itself.
std::int32_t is_engine_side(const full_game* current, std::int32_t colour) {
    return colour == WHITE ? current->white_is_human == 0 : current->black_is_human == 0;
}

std::int32_t is_thinking_of_own_move(const full_game* current) {
    return current->record.is_searching && current->record.job.is_analysis == 0;
}

// Returns the result line of a game that has ended, or null while it goes on.
const char* get_result_line(game_record* record) {
    switch (get_game_state(record)) {
        case GAME_CHECKMATE:
            return current_board(record).side_to_move == WHITE ? "0-1 {Black mates}"
                                                               : "1-0 {White mates}";
        case GAME_STALEMATE:
            return "1/2-1/2 {Stalemate}";
        case GAME_DRAW_BY_REPETITION:
            return "1/2-1/2 {Draw by repetition}";
        case GAME_DRAW_BY_FIFTY_MOVES:
            return "1/2-1/2 {50 move rule}";
        case GAME_DRAW_BY_MATERIAL:
            return "1/2-1/2 {Insufficient material}";
        default:
            return nullptr;
    }
}

void send_thinking_line(const search_report* figures, std::int32_t score, const search_line* line,
                        std::int32_t colour) {
    char text[96];
    std::snprintf(text, sizeof text, "%" PRId32 " %" PRId32 " %" PRId32 " %" PRId64, figures->depth,
                  score_to_centipawns(score, figures->depth, colour), figures->elapsed_ms / 10,
                  figures->nodes);
    std::string reply = text;
    for (std::int32_t ply = 0; ply < line->length; ++ply) {
        char* move_text = move_to_string(&line->moves[ply]);
        reply += ' ';
        reply += move_text;
        std::free(move_text);
    }
    send_command(reply.c_str());
}

// The thinking output of a depth that the search of the position completed:
// its depth, score, time, nodes and line; with several lines, one a line, best first.
void send_thinking(const search_report* figures, const board* searched) {
    if (figures->line.length == 0) {
        return;
    }
    send_thinking_line(figures, figures->score, &figures->line, searched->side_to_move);
    for (const ranked_line& next : figures->next_lines) {
        send_thinking_line(figures, next.score, &next.line, searched->side_to_move);
    }
}

// Reads "NAME=VALUE" for one of the options in the feature line, a whole
// number from lowest to highest; returns 0 for another name, -1 for a bad value.
std::int32_t read_option(const char* arguments, const char* name, std::int32_t lowest,
                         std::int32_t highest, std::int32_t* value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arguments, name, length) != 0 || arguments[length] != '=') {
        return 0;
    }
    std::int32_t number = 0;
    if (!read_integer(arguments + length + 1, &number) || number < lowest || number > highest) {
        return -1;
    }
    *value = number;
    return 1;
}

// "option NAME=VALUE" for the options that the feature line offers; xboard
// sends no other, and any other is ignored.
void handle_option(full_game* current, const char* text, const char* arguments) {
    std::int32_t value = 0;
    std::int32_t got = 0;
    if ((got = read_option(arguments, "MultiPV", 1, MAX_LINE_COUNT, &value)) == 1) {
        current->line_count = value;
    } else if (got == 0 && (got = read_option(arguments, "Random games", 0, 1, &value)) == 1) {
        const std::int32_t was_on = current->is_random_games;
        current->is_random_games = value;
        if (value && !was_on) {
            start_random_game(&current->record, current->random_seed);
        }
    } else if (got == 0 &&
               (got = read_option(arguments, "Random seed", 0, MAX_RANDOM_SEED, &value)) == 1) {
        current->random_seed = value;
        if (current->is_random_games) {
            start_random_game(&current->record, value);
        }
    } else if (got == 0 && (got = read_option(arguments, "Resign", 0, 1, &value)) == 1) {
        current->is_resigning = value;
    } else if (got == 0 && (got = read_option(arguments, "Resign Threshold", MIN_RESIGN_CENTIPAWNS,
                                              MAX_RESIGN_CENTIPAWNS, &value)) == 1) {
        current->resign_centipawns = value;
    } else if (got == 0 && (got = read_option(arguments, "UCI_LimitStrength", 0, 1, &value)) == 1) {
        current->is_limiting_strength = value;
    } else if (got == 0 && (got = read_option(arguments, "UCI_Elo", LOWEST_LEVEL_RATING,
                                              HIGHEST_LEVEL_RATING, &value)) == 1) {
        current->level_rating = value;
    }
    if (got == -1) {
        send_error("invalid argument", text);
    }
}

// Answers in the order in which the pings came, then empties the list so that none is answered
// twice. The longest reply, "pong -2147483648", takes 17 bytes with its end.
void send_held_pongs(full_game* current) {
    for (const std::int32_t number : current->held_pongs) {
        char reply[32];
        std::snprintf(reply, sizeof reply, "pong %" PRId32, number);
        send_command(reply);
    }
    current->held_pongs.clear();
}

void start_full_search(full_game* current, std::int32_t is_analysis) {
    abandon_full_search(current);
    const std::int32_t moves_made = count_moves_of_side_to_move(&current->record);
    // Deepening when the clock may end the search before its depth, and past
    // the depth in analysis; each depth is shown as it is completed.
    search_options options = ONE_DEPTH;
    options.deepens =
        is_analysis || get_move_budget(&current->record.clock, moves_made) != NO_LIMIT;
    options.goes_on = is_analysis;
    options.node_limit = INT64_MAX;
    options.reports = options.deepens && (is_analysis || current->is_posting);
    options.line_count = current->line_count;
    // A level plays games; an analysis is the engine's own.
    if (current->is_limiting_strength && !is_analysis) {
        options.level = current->level_rating;
        options.line_count = 1;
    }
    start_search(&current->record, current->depth_limit, is_analysis, moves_made, nullptr,
                 &options);
}

void restart_analysis(full_game* current) {
    if (current->is_analysing && !is_without_move(get_game_state(&current->record))) {
        start_full_search(current, 1);
    }
}

// What follows a change of the game: a search for the engine's side when it
// is to move, or, in analysis, a search of the new position.
void start_turn(full_game* current) {
    if (current->is_analysing) {
        restart_analysis(current);
    } else if (current->is_over == 0 &&
               is_engine_side(current, current_board(current).side_to_move)) {
        start_full_search(current, 0);
    }
}

// Sends the result line of a game that has ended; no search follows until
// the game goes on from another position.
void end_game(full_game* current) {
    send_command(get_result_line(&current->record));
    current->is_over = 1;
}

// Reports the end of the game after a move, once; analysis claims no result.
void report_game_end(full_game* current) {
    if (current->is_analysing == 0 && get_game_state(&current->record) != GAME_GOES_ON) {
        end_game(current);
    }
}

// What follows a change of the game other than a move ("new", "setboard",
// the end of "edit", "undo"): the game goes on from the current position,
// whose board the log shows, and an analysis starts over on it.
void resume_game(full_game* current) {
    current->is_over = 0;
    print_board(&current_board(current));
    restart_analysis(current);
}

// Starts a new game from the position; the modes stay as they are.
void set_position(full_game* current, const board* position, std::int32_t halfmove_clock = 0) {
    abandon_full_search(current);
    setup_record(&current->record, position, halfmove_clock);
    current->has_last_score = 0;
    current->is_editing = 0;
    resume_game(current);
}

void handle_move(full_game* current, const char* text) {
    // string_to_move reads four characters, which the shape test guarantees.
    const move user_move = is_move_text(text) ? string_to_move(text) : move{0, 0, 0, 0, 0};
    if (is_no_move(&user_move) || !is_legal_move(&current_board(current), &user_move)) {
        send_reply_quoting("Illegal move: ", text);
        return;
    }
    abandon_full_search(current);
    play_move(&current->record, &user_move);
    print_board(&current_board(current));
    report_game_end(current);
    start_turn(current);
}

// Castling rights and an en-passant square that the placement cannot have
// are dropped without a word: xboard drops such rights itself as it reads a
// FEN (an en-passant square it passes on), and would show a telluser in a
// dialog for what changes nothing in the game.
void handle_setboard(full_game* current, const char* fen) {
    board position{};
    const fen_reading reading = read_cleaned_position(fen, &position);
    if (reading.refusal != FEN_PLAYABLE) {
        send_command("tellusererror Illegal position");
        return;
    }
    set_position(current, &position, reading.halfmove_clock);
}

// Returns 1 when the text is a line of edit mode, and handles it.
std::int32_t handle_edit_line(full_game* current, const char* text) {
    board* position = &current->edit_board;
    if (std::strcmp(text, "c") == 0) {
        current->edit_colour = current->edit_colour == WHITE ? BLACK : WHITE;
    } else if (std::strcmp(text, "#") == 0) {
        for (std::int32_t& square : position->squares) {
            square = EMPTY;
        }
    } else if (std::strcmp(text, ".") == 0) {
        current->is_editing = 0;
        // The rights to castle follow from where kings and rooks stand.
        position->castle_white_kingside =
            position->squares[32] == WHITE_KING && position->squares[56] == WHITE_ROOK;
        position->castle_white_queenside =
            position->squares[32] == WHITE_KING && position->squares[0] == WHITE_ROOK;
        position->castle_black_kingside =
            position->squares[39] == BLACK_KING && position->squares[63] == BLACK_ROOK;
        position->castle_black_queenside =
            position->squares[39] == BLACK_KING && position->squares[7] == BLACK_ROOK;
        position->en_passant_file = -1;
        if (!is_playable_board(position)) {
            send_command("tellusererror Illegal position");
            return 1;
        }
        const board edited = *position;
        set_position(current, &edited);
    } else if (std::strlen(text) == 3 && std::strchr("PNBRQKx", text[0]) != nullptr &&
               text[1] >= 'a' && text[1] <= 'h' && text[2] >= '1' && text[2] <= '8') {
        const std::int32_t square = (text[1] - 'a') * 8 + (text[2] - '1');
        position->squares[square] =
            text[0] == 'x' ? EMPTY
                           : piece_type_and_colour_to_piece(
                                 piece_to_piece_type(char_to_piece(text[0])), current->edit_colour);
    } else {
        return 0;
    }
    return 1;
}

// Only on the user's turn: on the engine's own, the hint would be its move.
void handle_hint(full_game* current) {
    if (current->record.is_searching || current->is_over ||
        is_engine_side(current, current_board(current).side_to_move) ||
        is_without_move(get_game_state(&current->record))) {
        return;
    }
    search_control control;
    control.depth = 1;
    const move hint = get_tolvane_move(&current_board(current), &control);
    char* text = move_to_string(&hint);
    char reply[REPLY_SIZE];
    std::snprintf(reply, sizeof reply, "Hint: %s", text);
    std::free(text);
    send_command(reply);
}

// The engine plays colour alone.
void set_engine_colour(full_game* current, std::int32_t colour) {
    current->white_is_human = colour == WHITE ? 0 : 1;
    current->black_is_human = colour == BLACK ? 0 : 1;
}

// "white" and "black": the engine plays that colour, which is now to move. A
// search for the side that had the move no longer applies.
void play_colour(full_game* current, std::int32_t colour) {
    set_engine_colour(current, colour);
    if (current_board(current).side_to_move != colour) {
        abandon_full_search(current);
        set_side_to_move(&current_board(current), colour);
        restart_analysis(current);
    }
}

// The commands that are understood and change nothing here.
const char* const IGNORED_COMMANDS[] = {
    "xboard", "accepted", "rejected", "hard",   "easy",  "random",  "computer",
    "name",   "rating",   "ics",      "memory", "cores", "egtpath", "pause",
    "resume", "bk",       "nps",      "lift",   "put",   "hover",   ".",
};

// The "." in the list is reached only outside edit mode, since handle_edit_line takes it first.
std::int32_t is_ignored_command(const char* text) {
    for (const char* word : IGNORED_COMMANDS) {
        if (get_arguments(text, word) != nullptr) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

std::int32_t run_full_program() {
    // Interfaces that end their engines with SIGTERM get the end of "quit".
    catch_sigterm();
    std::unique_lock lock = start_program(input_commands);
    full_game current{};
    clear_time_control(&current.record.clock);
    current.line_count = 1;
    current.resign_centipawns = RESIGN_CENTIPAWNS;
    current.level_rating = HIGHEST_LEVEL_RATING;
    setup_full_game(&current);
    std::int32_t is_input_over = 0;
    for (;;) {
        if (wait_for_game_event(&current.record, &lock) == 0) {
            continue;
        }
        if (event_objects.command_ready) {
            if (dispatch_full_command(&current, event_objects.command_text) == 0) {
                end_program();
                return 0;
            }
        } else if (event_objects.report_ready) {
            handle_full_search_report(&current, &event_objects.report);
        } else if (event_objects.input_ended) {
            is_input_over = 1;
        } else {
            handle_full_engine_move(&current, &event_objects.engine_move);
        }
        // The move that a search of the engine's own owes is sent first; an analysis owes none.
        if (is_input_over && !is_thinking_of_own_move(&current)) {
            abandon_full_search(&current);
            end_program();
            return 0;
        }
    }
}

void setup_full_game(full_game* current) {
    board start;
    setup_board(&start, START_FEN);
    setup_record(&current->record, &start);
    current->white_is_human = 1;
    current->black_is_human = 0;
    current->is_over = 0;
    current->is_editing = 0;
    current->depth_limit = MAX_DEPTH;
    current->has_last_score = 0;
    current->record.hurry_at = NO_DEADLINE;
    start_clocks(&current->record.clock);
}

// Command                         Reply
// "protover N"                    the feature line
// "new", "force", "playother",    none
//   "white", "black"
// "go"                            none at once; "move ..." when the search ends
// "usermove MOVE", a bare MOVE    none when legal, else "Illegal move: MOVE";
//                                   the result line when it ends the game
// "setboard FEN", "edit" to "."   none, or "tellusererror Illegal position"
// "undo", "remove"                none, or "Error (command not legal now): ..."
// "ping N"                        "pong N", after the engine's move while it thinks of one
// "level", "st", "sd", "time",    none, or "Error (invalid argument): ..."
//   "otim", "variant"
// "post", "nopost", "exit"        none
// "analyze"                       a thinking line after every analysis search
// "hint"                          "Hint: MOVE", or none
// "?"                             the engine's move, at once, while it thinks of one
// "result ..."                    none; the game is over
// "draw"                          "offer draw" when the engine's last search saw it
//                                   lost by three pawns or more; else none
// "option NAME=VALUE"             none, or "Error (invalid argument): ..." for a bad
//                                   value of an option that the feature line offers
// IGNORED_COMMANDS                none
// "quit"                          none; the program ends
// anything else                   "Error (unknown command): ..."
std::int32_t dispatch_full_command(full_game* current, const char* text) {
    const char* arguments = nullptr;
    std::int32_t number = 0;
    if (current->is_editing && handle_edit_line(current, text)) {
        return 1;
    }
    if ((arguments = get_arguments(text, "protover")) != nullptr) {
        if (read_integer(arguments, &number)) {
            send_command(
                ("feature ping=1 setboard=1 playother=1 usermove=1 colors=0 time=1 sigint=0 "
                 "sigterm=0 reuse=1 analyze=1 variants=\"normal\" myname=\"tolvane " TOLVANE_VERSION
                 "\" option=\"MultiPV -spin 1 1 218\" option=\"Random games -check 0\" "
                 "option=\"Random seed -spin 0 0 2147483646\" option=\"Resign -check 0\" "
                 "option=\"Resign Threshold -spin 800 100 100000\" "
                 "option=\"UCI_LimitStrength -check 0\" option=\"UCI_Elo -spin " +
                 std::to_string(HIGHEST_LEVEL_RATING) + " " + std::to_string(LOWEST_LEVEL_RATING) +
                 " " + std::to_string(HIGHEST_LEVEL_RATING) + "\" done=1")
                    .c_str());
        } else {
            send_error("invalid argument", text);
        }
    } else if (std::strcmp(text, "new") == 0) {
        abandon_full_search(current);
        setup_full_game(current);
        if (current->is_random_games) {
            start_random_game(&current->record, current->random_seed);
        }
        resume_game(current);
    } else if (std::strcmp(text, "force") == 0) {
        if (is_thinking_of_own_move(current)) {
            abandon_full_search(current);
        }
        current->white_is_human = 1;
        current->black_is_human = 1;
    } else if (std::strcmp(text, "go") == 0 || std::strcmp(text, "playother") == 0) {
        if (current->is_analysing) {
            send_error("command not legal now", text);
            return 1;
        }
        const std::int32_t side = current_board(current).side_to_move;
        const std::int32_t engine_colour = text[0] == 'g' ? side : (side == WHITE ? BLACK : WHITE);
        if (is_thinking_of_own_move(current) && engine_colour != side) {
            abandon_full_search(current);
        }
        set_engine_colour(current, engine_colour);
        if (!is_thinking_of_own_move(current)) {
            start_turn(current);
        }
    } else if (std::strcmp(text, "white") == 0) {
        play_colour(current, WHITE);
    } else if (std::strcmp(text, "black") == 0) {
        play_colour(current, BLACK);
    } else if ((arguments = get_arguments(text, "usermove")) != nullptr) {
        handle_move(current, arguments);
    } else if (has_move_shape(text)) {
        handle_move(current, text);
    } else if ((arguments = get_arguments(text, "setboard")) != nullptr) {
        handle_setboard(current, arguments);
    } else if (std::strcmp(text, "edit") == 0) {
        current->is_editing = 1;
        current->edit_colour = WHITE;
        current->edit_board = current_board(current);
    } else if (std::strcmp(text, "undo") == 0 || std::strcmp(text, "remove") == 0) {
        const std::size_t plies = text[0] == 'u' ? 1 : 2;
        if (current->record.positions.size() <= plies) {
            send_error("command not legal now", text);
            return 1;
        }
        abandon_full_search(current);
        current->record.positions.resize(current->record.positions.size() - plies);
        resume_game(current);
    } else if ((arguments = get_arguments(text, "ping")) != nullptr) {
        if (!read_integer(arguments, &number)) {
            send_error("invalid argument", text);
        } else {
            current->held_pongs.push_back(number);
            if (!is_thinking_of_own_move(current)) {
                send_held_pongs(current);
            }
        }
    } else if ((arguments = get_arguments(text, "level")) != nullptr) {
        if (!read_level(&current->record.clock, arguments)) {
            send_error("invalid argument", text);
        }
    } else if ((arguments = get_arguments(text, "st")) != nullptr) {
        if (!read_seconds(arguments, &number)) {
            send_error("invalid argument", text);
        } else {
            current->record.clock.has_move_time = 1;
            current->record.clock.move_time_ms = number;
        }
    } else if ((arguments = get_arguments(text, "sd")) != nullptr) {
        if (!read_integer(arguments, &number) || number < 1) {
            send_error("invalid argument", text);
        } else {
            current->depth_limit = number < MAX_DEPTH ? number : MAX_DEPTH;
        }
    } else if ((arguments = get_arguments(text, "time")) != nullptr ||
               (arguments = get_arguments(text, "otim")) != nullptr) {
        if (!read_integer(arguments, &number)) {
            send_error("invalid argument", text);
        } else {
            // Centiseconds; the clock counts milliseconds, and a 32-bit number of them.
            const std::int64_t ms = static_cast<std::int64_t>(number) * 10;
            const std::int32_t clamped = static_cast<std::int32_t>(ms > INT32_MAX   ? INT32_MAX
                                                                   : ms < INT32_MIN ? INT32_MIN
                                                                                    : ms);
            time_control* clock = &current->record.clock;
            if (text[0] == 't') {
                clock->has_engine_clock = 1;
                clock->engine_ms = clamped;
            } else {
                clock->has_opponent_clock = 1;
                clock->opponent_ms = clamped;
            }
        }
    } else if ((arguments = get_arguments(text, "variant")) != nullptr) {
        if (std::strcmp(arguments, "normal") != 0) {
            send_error("invalid argument", text);
        }
    } else if (std::strcmp(text, "post") == 0 || std::strcmp(text, "nopost") == 0) {
        current->is_posting = text[0] == 'p' ? 1 : 0;
    } else if (std::strcmp(text, "analyze") == 0) {
        if (is_thinking_of_own_move(current)) {
            abandon_full_search(current);
        }
        current->white_is_human = 1;
        current->black_is_human = 1;
        current->is_analysing = 1;
        restart_analysis(current);
    } else if (std::strcmp(text, "exit") == 0) {
        if (current->is_analysing) {
            abandon_full_search(current);
            current->is_analysing = 0;
        }
    } else if (std::strcmp(text, "hint") == 0) {
        handle_hint(current);
    } else if (std::strcmp(text, "?") == 0) {
        if (is_thinking_of_own_move(current)) {
            hurry_search(&current->record);
        }
    } else if (get_arguments(text, "result") != nullptr) {
        abandon_full_search(current);
        current->is_over = 1;
    } else if ((arguments = get_arguments(text, "option")) != nullptr) {
        handle_option(current, text, arguments);
    } else if (std::strcmp(text, "draw") == 0) {
        // Taken by offering one in turn; declined without a word.
        if (!current->is_over && current->has_last_score &&
            current->last_score <= DRAW_TAKEN_CENTIPAWNS) {
            send_command("offer draw");
        }
    } else if (is_ignored_command(text)) {
        // Understood; nothing here depends on it.
    } else if (std::strcmp(text, "quit") == 0) {
        abandon_full_search(current);
        return 0;
    } else {
        send_error("unknown command", text);
    }
    return 1;
}

void handle_full_engine_move(full_game* current, const move* found) {
    end_search(&current->record);
    const search_job* job = &current->record.job;
    // A deepening search has shown each depth as it completed it.
    const std::int32_t is_shown = job->options.deepens;
    if (job->is_analysis) {
        if (!is_shown) {
            send_thinking(&job->figures, &job->position);
        }
        return;
    }
    if (current->is_posting && !is_shown) {
        send_thinking(&job->figures, &job->position);
    }
    if (job->figures.depth > 0) {
        current->has_last_score = 1;
        current->last_score =
            score_to_centipawns(job->figures.score, job->figures.depth, job->position.side_to_move);
    }
    if (is_no_move(found)) {
        end_game(current);
    } else if (current->is_resigning && current->has_last_score &&
               current->last_score <= -current->resign_centipawns) {
        send_command("resign");
        current->is_over = 1;
    } else {
        const std::int32_t elapsed_ms = get_elapsed_ms(job);
        // This move included, whichever side moved first in the game.
        const std::int32_t moves_made = count_moves_of_side_to_move(&current->record) + 1;
        play_move(&current->record, found);
        char* text = move_to_string(found);
        char reply[REPLY_SIZE];
        std::snprintf(reply, sizeof reply, "move %s", text);
        std::free(text);
        send_command(reply);
        print_board(&current_board(current));
        charge_engine_move(&current->record.clock, elapsed_ms, moves_made);
        report_game_end(current);
    }
    send_held_pongs(current);
}

void handle_full_search_report(full_game* current, const search_report* figures) {
    send_thinking(figures, &current->record.job.position);
}

// The commands use this rather than abandon_search alone: the move that held pings were waiting
// for will not come now, and they would stay unanswered.
void abandon_full_search(full_game* current) {
    abandon_search(&current->record);
    send_held_pongs(current);
}

}  // namespace tolvane
