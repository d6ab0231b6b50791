#include "uci.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "fen.h"
#include "io.h"
#include "level.h"
#include "program.h"
#include "protocol_text.h"

namespace tolvane {

namespace {

// The longest move text that a command may hold, a promotion letter included.
constexpr std::size_t MOVE_TEXT_SIZE = 6;

void send_info_string(const std::string& text) {
    send_command(("info string " + text).c_str());
}

std::int32_t is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The words of the text, one space between each two: UCI allows any run of
// blanks between words and around them.
std::string join_words(const char* text) {
    std::string joined;
    for (const char* at = text; *at != '\0'; ++at) {
        if (!is_blank(*at)) {
            if (!joined.empty() && is_blank(at[-1])) {
                joined += ' ';
            }
            joined += *at;
        }
    }
    return joined;
}

// Returns the next word of *at, blanks skipped, and moves *at past it; an
// empty word at the end of the text.
std::string take_word(const char** at) {
    while (is_blank(**at)) {
        ++*at;
    }
    const char* start = *at;
    while (**at != '\0' && !is_blank(**at)) {
        ++*at;
    }
    return std::string(start, static_cast<std::size_t>(*at - start));
}

// Reads a whole decimal number, a sign allowed, into *value, held to the
// 32-bit range; returns 0, changing nothing, when the word is no such number.
std::int32_t read_clamped(const std::string& word, std::int32_t* value) {
    std::size_t at = word[0] == '-' || word[0] == '+' ? 1 : 0;
    if (at == word.size() || word.find_first_not_of("0123456789", at) != std::string::npos) {
        return 0;
    }
    errno = 0;
    const long long number = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || number > INT32_MAX || number < INT32_MIN) {
        *value = word[0] == '-' ? INT32_MIN : INT32_MAX;
    } else {
        *value = static_cast<std::int32_t>(number);
    }
    return 1;
}

// Returns the move of the word when it is a legal move in the position; the
// all-zero move otherwise.
move read_legal_move(const board* position, const std::string& word) {
    if (word.size() >= MOVE_TEXT_SIZE || !is_move_text(word.c_str())) {
        return move{0, 0, 0, 0, 0};
    }
    const move m = string_to_move(word.c_str());
    return is_legal_move(position, &m) ? m : move{0, 0, 0, 0, 0};
}

std::string move_to_text(const move* m) {
    char* text = move_to_string(m);
    std::string copy = text;
    std::free(text);
    return copy;
}

std::string get_score_text(std::int32_t score, std::int32_t depth, std::int32_t colour) {
    const std::int32_t centipawns = score_to_centipawns(score, depth, colour);
    if (centipawns > MATE_CENTIPAWNS / 2) {
        return "mate " + std::to_string(centipawns - MATE_CENTIPAWNS);
    }
    if (centipawns < -MATE_CENTIPAWNS / 2) {
        return "mate -" + std::to_string(-centipawns - MATE_CENTIPAWNS);
    }
    return "cp " + std::to_string(centipawns);
}

// One info line: the depth, the rank of the line among several, its score,
// the figures and the line.
void send_info_line(const search_report* figures, std::int32_t rank, std::int32_t score,
                    const search_line* line, std::int32_t colour) {
    // The nodes are those of the depth's own search, the speed that of all of them.
    const std::int32_t elapsed_ms = figures->elapsed_ms;
    const std::int64_t nps = figures->all_nodes * 1000 / (elapsed_ms > 0 ? elapsed_ms : 1);
    std::string text = "info depth " + std::to_string(figures->depth);
    if (rank > 0) {
        text += " multipv " + std::to_string(rank);
    }
    text += " score " + get_score_text(score, figures->depth, colour) + " time " +
            std::to_string(elapsed_ms) + " nodes " + std::to_string(figures->nodes) + " nps " +
            std::to_string(nps) + " pv";
    for (std::int32_t ply = 0; ply < line->length; ++ply) {
        text += ' ' + move_to_text(&line->moves[ply]);
    }
    send_command(text.c_str());
}

// The figures of a depth that the job's search completed, and its line;
// with several lines asked for, each, ranked.
void send_search_info(const search_report* figures, const search_job* job) {
    const std::int32_t colour = job->position.side_to_move;
    if (job->options.line_count <= 1) {
        send_info_line(figures, 0, figures->score, &figures->line, colour);
        return;
    }
    send_info_line(figures, 1, figures->score, &figures->line, colour);
    std::int32_t rank = 2;
    for (const ranked_line& next : figures->next_lines) {
        send_info_line(figures, rank++, next.score, &next.line, colour);
    }
}

// What a GUI gets for a game that has ended: a search's figures, the
// reason, then no move.
void send_no_move_info(std::int32_t game_state) {
    if (game_state == GAME_CHECKMATE) {
        send_command("info depth 0 score mate 0");
        send_info_string("no legal move: the side to move is checkmated");
    } else {
        send_command("info depth 0 score cp 0");
        send_info_string("no legal move: the side to move is stalemated");
    }
}

// After "go mate N": whether the search found a mate in N moves or fewer.
void send_mate_verdict(const search_job* job) {
    const std::int32_t sought = job->options.mate_moves;
    if (sought == 0) {
        return;
    }
    const std::int32_t found =
        job->figures.depth > 0 ? get_mate_moves(&job->figures, job->position.side_to_move) : 0;
    if (found > 0 && found <= sought) {
        send_info_string("mate in " + std::to_string(found) + " found");
    } else {
        send_info_string("no mate in " + std::to_string(sought) + " found, " +
                         std::to_string(job->figures.depth) + " plies searched");
    }
}

// The move, and the reply that its line expects, for a GUI that ponders.
void send_best_move(uci_session* current) {
    const search_job* job = &current->record.job;
    send_mate_verdict(job);
    const move* found = &job->found;
    std::string text = "bestmove 0000";
    if (!is_no_move(found)) {
        text = "bestmove " + move_to_text(found);
        if (job->figures.depth > 0 && job->figures.line.length > 1) {
            text += " ponder " + move_to_text(&job->figures.line.moves[1]);
        }
    }
    send_command(text.c_str());
    current->is_searching = 0;
    current->is_waiting_for_stop = 0;
    current->is_pondering = 0;
    current->is_finished = 0;
}

// A search that ended before it began: no move, no figures.
void clear_search_job(search_job* job) {
    job->found = move{0, 0, 0, 0, 0};
    job->figures = search_report{};
    job->options = ONE_DEPTH;
}

// "stop", and a "go" that comes during a search: the search ends
// at once, and its move is sent.
void stop_search(uci_session* current) {
    if (!current->is_searching) {
        return;
    }
    if (!current->is_finished) {
        // The search leaves what it found in the job; it is never posted. A
        // deepening search has sent the figures of each depth it completed.
        abandon_search(&current->record);
        // The depth whose figures the search was waiting to post when it was
        // stopped is the one whose move is played: its line comes first.
        const search_job* job = &current->record.job;
        if (!is_no_move(&job->found) && job->figures.depth > current->shown_depth) {
            send_search_info(&job->figures, job);
        }
    }
    send_best_move(current);
}

// A "position" that cannot be read: until the next good one there is no
// position, so that "go" cannot play a move of the game before it.
void refuse_position(uci_session* current, const std::string& reason, const std::string& text) {
    current->no_position = reason;
    send_info_string(reason + ", no position until a good one: " + text);
}

void handle_position(uci_session* current, const char* arguments) {
    board start{};
    std::int32_t halfmove_clock = 0;
    const char* rest = nullptr;
    if ((rest = get_arguments(arguments, "startpos")) != nullptr) {
        setup_board(&start, START_FEN);
    } else if ((rest = get_arguments(arguments, "fen")) != nullptr) {
        const char* moves = std::strstr(rest, " moves");
        while (moves != nullptr && moves[6] != '\0' && !is_blank(moves[6])) {
            moves = std::strstr(moves + 1, " moves");
        }
        const std::string fen =
            moves != nullptr ? std::string(rest, static_cast<std::size_t>(moves - rest)) : rest;
        const fen_reading reading = read_cleaned_position(fen.c_str(), &start);
        if (reading.refusal != FEN_PLAYABLE) {
            refuse_position(
                current, "illegal FEN (" + std::string(describe_fen_refusal(reading.refusal)) + ")",
                fen);
            return;
        }
        halfmove_clock = reading.halfmove_clock;
        const std::string cleaning = describe_fen_cleaning(&reading);
        if (!cleaning.empty()) {
            send_info_string("FEN cleaned, " + cleaning);
        }
        rest = moves != nullptr ? moves + 1 : "";
    } else {
        refuse_position(current, "position needs startpos or fen", arguments);
        return;
    }
    current->no_position.clear();
    std::vector<board> positions(1, start);
    const char* at = rest;
    std::string word = take_word(&at);
    if (word == "moves") {
        for (word = take_word(&at); !word.empty(); word = take_word(&at)) {
            const move m = read_legal_move(&positions.back(), word);
            if (is_no_move(&m)) {
                send_info_string("illegal move " + word + ", the position stops before it");
                break;
            }
            board next = positions.back();
            make_move(&next, &m);
            positions.push_back(next);
        }
    } else if (!word.empty()) {
        send_info_string("position takes moves after the position, not: " + word);
    }
    // Logged: the boards of the positions that the game did not already
    // reach, or, when it reached them all, the last one.
    const std::vector<board>& old = current->record.positions;
    std::size_t same = 0;
    while (same < old.size() && same < positions.size() &&
           std::memcmp(&old[same], &positions[same], sizeof(board)) == 0) {
        ++same;
    }
    for (std::size_t at_position = same < positions.size() ? same : positions.size() - 1;
         at_position < positions.size(); ++at_position) {
        print_board(&positions[at_position]);
    }
    current->record.positions.swap(positions);
    current->record.first_halfmove_clock = halfmove_clock;
}

// The words of "go", which a missing number leaves to be read as the next word.
const char* const GO_WORDS[] = {"wtime", "btime", "winc", "binc",     "movestogo", "movetime",
                                "depth", "nodes", "mate", "infinite", "ponder",    "searchmoves"};

std::int32_t is_go_word(const std::string& word) {
    for (const char* known : GO_WORDS) {
        if (word == known) {
            return 1;
        }
    }
    return 0;
}

// Reads the number after a limit of "go"; returns 0 when there is none.
std::int32_t read_limit(const char** at, const std::string& name, std::int32_t* value) {
    const char* before = *at;
    const std::string word = take_word(at);
    if (word.empty() || is_go_word(word)) {
        *at = before;
        send_info_string("go " + name + " needs a number, ignored");
        return 0;
    }
    if (!read_clamped(word, value)) {
        send_info_string("go " + name + " needs a number, not " + word + ", ignored");
        return 0;
    }
    return 1;
}

// 1 when the word is among the words of the text.
std::int32_t has_word(const char* text, const std::string& word) {
    const char* at = text;
    for (std::string next = take_word(&at); !next.empty(); next = take_word(&at)) {
        if (next == word) {
            return 1;
        }
    }
    return 0;
}

// What "go" answers when there is no position: the reason and no move, as
// for a game that has ended.
void answer_without_position(uci_session* current, const char* arguments) {
    abandon_search(&current->record);
    clear_search_job(&current->record.job);
    current->is_searching = 1;
    current->is_pondering = has_word(arguments, "ponder");
    current->is_waiting_for_stop = current->is_pondering || has_word(arguments, "infinite");
    current->is_finished = 1;
    send_info_string("no position to search: " + current->no_position);
    if (!current->is_waiting_for_stop) {
        send_best_move(current);
    }
}

void handle_go(uci_session* current, const char* arguments) {
    stop_search(current);
    if (!current->no_position.empty()) {
        answer_without_position(current, arguments);
        return;
    }
    const board* position = &current_board(&current->record);
    const std::int32_t is_white = position->side_to_move == WHITE;
    time_control clock;
    clear_time_control(&clock);
    std::int32_t depth = MAX_DEPTH;
    std::int32_t is_infinite = 0;
    std::int32_t is_ponder = 0;
    std::int64_t node_limit = INT64_MAX;
    std::int32_t mate_moves = 0;
    std::vector<move> root_moves;
    const char* at = arguments;
    for (std::string word = take_word(&at); !word.empty(); word = take_word(&at)) {
        std::int32_t value = 0;
        if (word == "infinite") {
            is_infinite = 1;
        } else if (word == "ponder") {
            is_ponder = 1;
        } else if (word == "searchmoves") {
            const char* before = at;
            for (std::string text = take_word(&at); is_move_text(text.c_str());
                 text = take_word(&at)) {
                const move m = read_legal_move(position, text);
                if (is_no_move(&m)) {
                    send_info_string("searchmoves: " + text + " is no legal move, left out");
                } else {
                    root_moves.push_back(m);
                }
                before = at;
            }
            at = before;
            if (root_moves.empty()) {
                send_info_string("searchmoves names no legal move: every move is searched");
            }
        } else if (word == "wtime" || word == "btime") {
            if (read_limit(&at, word, &value) && (word[0] == 'w') == is_white) {
                clock.has_engine_clock = 1;
                clock.engine_ms = value;
            }
        } else if (word == "winc" || word == "binc") {
            if (read_limit(&at, word, &value) && (word[0] == 'w') == is_white) {
                // An increment never takes time away.
                clock.increment_ms = value > 0 ? value : 0;
            }
        } else if (word == "movestogo") {
            if (read_limit(&at, word, &value)) {
                if (value > 0) {
                    clock.moves_per_session = value;
                } else {
                    send_info_string("go movestogo must be 1 or more, ignored");
                }
            }
        } else if (word == "movetime") {
            if (read_limit(&at, word, &value)) {
                // No time, rather than a time that the clock cannot give.
                clock.has_move_time = 1;
                clock.move_time_ms = value > 0 ? value : 0;
            }
        } else if (word == "depth") {
            if (read_limit(&at, word, &value)) {
                if (value > 0) {
                    depth = value < MAX_DEPTH ? value : MAX_DEPTH;
                } else {
                    send_info_string("go depth must be 1 or more, ignored");
                }
            }
        } else if (word == "nodes") {
            if (read_limit(&at, word, &value)) {
                node_limit = value > 1 ? value : 1;
            }
        } else if (word == "mate") {
            if (read_limit(&at, word, &value)) {
                if (value > 0) {
                    mate_moves = value;
                } else {
                    send_info_string("go mate must be 1 or more, ignored");
                }
            }
        } else {
            send_info_string("go: unknown argument " + word + ", ignored");
        }
    }
    current->is_searching = 1;
    current->shown_depth = 0;
    current->is_waiting_for_stop = is_infinite || is_ponder;
    current->is_pondering = is_ponder;
    current->is_finished = 0;
    current->record.clock = clock;
    const std::int32_t game_state = get_game_state(&current->record);
    // UCI has no claims: the GUI is told of a draw by the rules, and gets its move.
    if (game_state == GAME_DRAW_BY_REPETITION) {
        send_info_string("the game is drawn: the position stands for the third time");
    } else if (game_state == GAME_DRAW_BY_FIFTY_MOVES) {
        send_info_string("the game is drawn: fifty moves without a capture or a pawn's move");
    } else if (game_state == GAME_DRAW_BY_MATERIAL) {
        send_info_string("the game is drawn: neither side can mate");
    }
    if (is_without_move(game_state)) {
        // Nothing to search: the search has ended before it began.
        abandon_search(&current->record);
        clear_search_job(&current->record.job);
        current->record.job.position = *position;
        current->is_finished = 1;
        send_no_move_info(game_state);
        if (!current->is_waiting_for_stop) {
            send_best_move(current);
        }
        return;
    }
    // Deepening whenever something may end the search before its depth, past
    // the depth in an infinite analysis, and as deep as a mate sought needs;
    // one search to the depth otherwise.
    search_options options = ONE_DEPTH;
    options.deepens = is_infinite || is_ponder || node_limit != INT64_MAX || mate_moves > 0 ||
                      get_move_budget(&clock, 0) != NO_LIMIT;
    options.goes_on = is_infinite;
    options.node_limit = node_limit;
    options.reports = options.deepens;
    options.line_count = current->line_count;
    options.mate_moves = mate_moves;
    // A level plays games; an analysis and a mate search are the engine's own.
    if (current->is_limiting_strength && !is_infinite && mate_moves == 0) {
        options.level = current->level_rating;
        options.line_count = 1;
    }
    start_search(&current->record, depth, current->is_waiting_for_stop, 0, &root_moves, &options);
}

void handle_ponderhit(uci_session* current) {
    if (!current->is_pondering) {
        return;
    }
    current->is_pondering = 0;
    // A ponder search that was not infinite is now played, on the clock.
    current->is_waiting_for_stop = 0;
    if (current->is_finished) {
        send_best_move(current);
    } else {
        set_search_deadline(&current->record, 0);
    }
}

// Option names are compared as UCI GUIs write them, in any case.
std::int32_t is_same_name(const std::string& name, const std::string& known) {
    return std::equal(name.begin(), name.end(), known.begin(), known.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

void handle_setoption(uci_session* current, const char* arguments) {
    const char* name = get_arguments(arguments, "name");
    if (name == nullptr || *name == '\0') {
        send_info_string("setoption needs a name: " + std::string(arguments));
        return;
    }
    const char* value = std::strstr(name, " value");
    const std::string option =
        value != nullptr ? std::string(name, static_cast<std::size_t>(value - name)) : name;
    const std::string text = value != nullptr && value[6] == ' ' ? value + 7 : "";
    if (is_same_name(option, "MultiPV")) {
        std::int32_t count = 0;
        if (!read_clamped(text.empty() ? "x" : text, &count) || count < 1 ||
            count > MAX_LINE_COUNT) {
            send_info_string("MultiPV takes 1 to " + std::to_string(MAX_LINE_COUNT) + ", not " +
                             text);
            return;
        }
        current->line_count = count;
    } else if (is_same_name(option, "Ponder")) {
        // The ponder move is sent whatever the GUI says: it decides whether to ponder.
        if (text != "true" && text != "false") {
            send_info_string("Ponder takes true or false, not " + text);
        }
    } else if (is_same_name(option, "Random games")) {
        if (text != "true" && text != "false") {
            send_info_string("Random games takes true or false, not " + text);
            return;
        }
        const std::int32_t was_on = current->is_random_games;
        current->is_random_games = text == "true";
        if (current->is_random_games && !was_on) {
            start_random_game(&current->record, current->random_seed);
        }
    } else if (is_same_name(option, "Random seed")) {
        std::int32_t seed = 0;
        if (!read_clamped(text.empty() ? "x" : text, &seed) || seed < 0 || seed > MAX_RANDOM_SEED) {
            send_info_string("Random seed takes 0 to " + std::to_string(MAX_RANDOM_SEED) +
                             ", not " + text);
            return;
        }
        current->random_seed = seed;
        if (current->is_random_games) {
            start_random_game(&current->record, seed);
        }
    } else if (is_same_name(option, "UCI_LimitStrength")) {
        if (text != "true" && text != "false") {
            send_info_string("UCI_LimitStrength takes true or false, not " + text);
            return;
        }
        current->is_limiting_strength = text == "true";
    } else if (is_same_name(option, "UCI_Elo")) {
        std::int32_t rating = 0;
        if (!read_clamped(text.empty() ? "x" : text, &rating) || rating < LOWEST_LEVEL_RATING ||
            rating > HIGHEST_LEVEL_RATING) {
            send_info_string("UCI_Elo takes " + std::to_string(LOWEST_LEVEL_RATING) + " to " +
                             std::to_string(HIGHEST_LEVEL_RATING) + ", not " + text);
            return;
        }
        current->level_rating = rating;
    } else {
        send_info_string("no such option: " + option);
    }
}

}  // namespace

std::int32_t run_uci_program() {
    // Interfaces that end their engines with SIGTERM get the end of "quit".
    catch_sigterm();
    std::unique_lock lock = start_program(input_lines);
    uci_session current{};
    setup_uci_session(&current);
    std::int32_t is_input_over = 0;
    for (;;) {
        if (wait_for_game_event(&current.record, &lock) == 0) {
            continue;
        }
        if (event_objects.command_ready && event_objects.is_line_too_long) {
            send_info_string("a line of over " + std::to_string(LINE_SIZE >> 20) +
                             " MiB is not read: " + event_objects.command_line + "...");
        } else if (event_objects.command_ready) {
            if (dispatch_uci_command(&current, event_objects.command_line.c_str()) == 0) {
                end_program();
                return 0;
            }
        } else if (event_objects.report_ready) {
            handle_uci_search_report(&current, &event_objects.report);
        } else if (event_objects.input_ended) {
            // The search ends as on "stop" if it waits for one, else within its limits.
            is_input_over = 1;
            if (current.is_waiting_for_stop) {
                stop_search(&current);
            }
        } else {
            handle_uci_engine_move(&current);
        }
        if (is_input_over && !current.is_searching) {
            end_program();
            return 0;
        }
    }
}

void setup_uci_session(uci_session* current) {
    board start;
    setup_board(&start, START_FEN);
    setup_record(&current->record, &start);
    clear_time_control(&current->record.clock);
    current->record.hurry_at = NO_DEADLINE;
    current->is_searching = 0;
    current->is_waiting_for_stop = 0;
    current->is_pondering = 0;
    current->is_finished = 0;
    current->no_position.clear();
    current->line_count = 1;
    current->is_random_games = 0;
    current->random_seed = 0;
    current->record.next_seed = 0;
    current->is_limiting_strength = 0;
    current->level_rating = HIGHEST_LEVEL_RATING;
}

// Command                          Reply (blanks between words as the GUI likes)
// "uci"                            "id name ...", "id author ...", the options, "uciok"
// "isready"                        "readyok", at once, during a search too
// "ucinewgame", "register ..."     none
// "debug on", "debug off"          none
// "setoption name N [value V]"     none for MultiPV, Ponder, Random games, Random
//                                    seed, UCI_LimitStrength and UCI_Elo; "info
//                                    string ..." for a bad value or another N
// "position startpos|fen FEN       none, or "info string ..." for a FEN cleaned,
//   [moves M ...]"                   one refused (no position until a good one:
//                                    "go" answers "bestmove 0000") or a bad
//                                    move (the position stops before it)
// "go [limits]"                    "info depth ..." and "bestmove M [ponder P]" when
//                                    the search ends; after "infinite" or "ponder", on
//                                    "stop"
// "stop"                           "bestmove M" at once during a search; else none
// "ponderhit"                      none; the ponder search goes on, on the clock
// "quit"                           none; the program ends
// an empty line                    none
// anything else                    "info string unknown command: ..."
std::int32_t dispatch_uci_command(uci_session* current, const char* received) {
    const std::string words = join_words(received);
    const char* text = words.c_str();
    const char* arguments = nullptr;
    if (std::strcmp(text, "uci") == 0) {
        send_command("id name tolvane " TOLVANE_VERSION);
        send_command("id author the tolvane developers");
        send_command(
            ("option name MultiPV type spin default 1 min 1 max " + std::to_string(MAX_LINE_COUNT))
                .c_str());
        send_command("option name Ponder type check default false");
        send_command("option name Random games type check default false");
        send_command(("option name Random seed type spin default 0 min 0 max " +
                      std::to_string(MAX_RANDOM_SEED))
                         .c_str());
        send_command("option name UCI_LimitStrength type check default false");
        send_command(("option name UCI_Elo type spin default " +
                      std::to_string(HIGHEST_LEVEL_RATING) + " min " +
                      std::to_string(LOWEST_LEVEL_RATING) + " max " +
                      std::to_string(HIGHEST_LEVEL_RATING))
                         .c_str());
        send_command("uciok");
    } else if (std::strcmp(text, "isready") == 0) {
        send_command("readyok");
    } else if (std::strcmp(text, "ucinewgame") == 0) {
        // Nothing is kept from one game to the next but the options.
        if (current->is_random_games) {
            start_random_game(&current->record, current->random_seed);
        }
    } else if ((arguments = get_arguments(text, "debug")) != nullptr) {
        if (std::strcmp(arguments, "on") != 0 && std::strcmp(arguments, "off") != 0) {
            send_info_string("debug takes on or off: " + std::string(text));
        }
    } else if (get_arguments(text, "register") != nullptr) {
        // No registration is needed.
    } else if ((arguments = get_arguments(text, "setoption")) != nullptr) {
        handle_setoption(current, arguments);
    } else if ((arguments = get_arguments(text, "position")) != nullptr) {
        handle_position(current, arguments);
    } else if ((arguments = get_arguments(text, "go")) != nullptr) {
        handle_go(current, arguments);
    } else if (std::strcmp(text, "stop") == 0) {
        stop_search(current);
    } else if (std::strcmp(text, "ponderhit") == 0) {
        handle_ponderhit(current);
    } else if (std::strcmp(text, "quit") == 0) {
        abandon_search(&current->record);
        return 0;
    } else if (*text == '\0') {
        // Not a command.
    } else {
        send_info_string("unknown command: " + std::string(received));
    }
    return 1;
}

void handle_uci_search_report(uci_session* current, const search_report* figures) {
    send_search_info(figures, &current->record.job);
    current->shown_depth = figures->depth;
}

void handle_uci_engine_move(uci_session* current) {
    end_search(&current->record);
    current->is_finished = 1;
    const search_job* job = &current->record.job;
    if (job->options.deepens == 0 && job->figures.depth > 0) {
        send_search_info(&job->figures, job);
        current->shown_depth = job->figures.depth;
    }
    if (!current->is_waiting_for_stop) {
        send_best_move(current);
    }
}

}  // namespace tolvane
