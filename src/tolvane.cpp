#include "tolvane.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "platform.h"

namespace tolvane {

// Never destroyed: when the program ends, the input thread may still be
// waiting on it, or inside a read after which it would lock it.
event_slot& event_objects = *new event_slot{};

namespace {

const char START_POSITION[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The longest reply: "Error (unknown command): " and a whole command.
constexpr std::int32_t REPLY_SIZE = 25 + COMMAND_SIZE;

bool is_slot_free() {
    return event_objects.command_ready == 0 && event_objects.move_ready == 0;
}

// Clearing both flags ends the handling of the last event; a waiting producer may post.
void free_slot() {
    event_objects.command_ready = 0;
    event_objects.move_ready = 0;
    event_objects.consumed.notify_all();
}

void post_command(const char* text) {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, is_slot_free);
    std::snprintf(event_objects.command_text, sizeof event_objects.command_text, "%s", text);
    event_objects.command_ready = 1;
    event_objects.posted.notify_one();
}

void post_command_line(std::string* line) {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, is_slot_free);
    event_objects.command_line.swap(*line);
    event_objects.command_ready = 1;
    event_objects.posted.notify_one();
}

const char* result_to_text(std::int32_t result) {
    switch (result) {
        case RESULT_DRAW:
            return "1/2-1/2";
        case RESULT_WHITE_WINS:
            return "1-0";
        case RESULT_BLACK_WINS:
            return "0-1";
        default:
            return "";
    }
}

const char* result_type_to_text(std::int32_t result_type) {
    switch (result_type) {
        case RESULT_TYPE_CHECKMATE:
            return "Checkmate";
        case RESULT_TYPE_STALEMATE:
            return "Stalemate";
        default:
            return "";
    }
}

void start_search(game* current) {
    abandon_search(current);
    current->engine_board = current->board;
    current->engine_thread = std::jthread(engine, &current->engine_board);
}

// "white" and "black" that hand the move to the other side: a search for the
// side that had it no longer applies, and the right to take en passant
// belonged to that side's reply alone.
void set_side_to_move(game* current, std::int32_t colour) {
    if (current->board.side_to_move == colour) {
        return;
    }
    abandon_search(current);
    current->board.side_to_move = colour;
    current->board.en_passant_file = -1;
}

void handle_user_move(game* current, const char* text) {
    const move user_move = string_to_move(text);
    if (!is_legal_move(&current->board, &user_move)) {
        char reply[REPLY_SIZE];
        std::snprintf(reply, sizeof reply, "Illegal move: %s", text);
        send_command(reply);
        return;
    }
    abandon_search(current);
    make_move(&current->board, &user_move);
    print_board(&current->board);
    const std::int32_t side = current->board.side_to_move;
    if ((side == WHITE && current->white_is_human == 0) ||
        (side == BLACK && current->black_is_human == 0)) {
        start_search(current);
    }
}

}  // namespace

std::unique_lock<std::mutex> start_program(std::int32_t is_line_input) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::signal(SIGINT, catch_sigint);
    io_init();
    std::unique_lock lock(event_objects.mutex);
    // Never joined: at the end it may be blocked inside a read.
    std::thread(is_line_input ? input_lines : input).detach();
    std::signal(SIGINT, catch_sigint);
    return lock;
}

void end_program() {
    // exit() writes out the log without taking its lock, so a line that the
    // input thread is logging at that moment would be written twice; holding
    // the lock to the end keeps it whole.
    hold_log();
}

std::int32_t run_program() {
    std::unique_lock lock = start_program();
    game current{};
    setup_game(&current);
    for (;;) {
        wait_for_event(&lock);
        if (event_objects.command_ready) {
            if (dispatch_command(&current, event_objects.command_text) == 0) {
                end_program();
                return 0;
            }
        } else {
            handle_engine_move(&current, &event_objects.engine_move);
        }
    }
}

// xboard interrupts the engine before every move it forwards; that must not end it.
void catch_sigint(int signal_number) {
    std::signal(signal_number, catch_sigint);
}

void input() {
    char command[COMMAND_SIZE];
    while (fetch_command(command, COMMAND_SIZE) != NO_COMMAND) {
        post_command(command);
    }
    // The end of input ends the program as "quit" does, after every command read.
    post_command("quit");
}

void input_lines() {
    std::string line;
    while (fetch_line(&line)) {
        post_command_line(&line);
    }
    line = "quit";
    post_command_line(&line);
}

void engine(std::stop_token stop, const board* position) {
    search_control control{stop};
    const move found = get_tolvane_move(position, &control);
    post_engine_move(stop, &found);
}

void post_engine_move(std::stop_token stop, const move* found) {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, stop, is_slot_free);
    // Tested under the mutex, so a search that the main loop has abandoned never posts.
    if (stop.stop_requested()) {
        return;
    }
    event_objects.engine_move = *found;
    event_objects.move_ready = 1;
    event_objects.posted.notify_one();
}

void setup_game(game* current) {
    setup_board(&current->board, START_POSITION);
    current->white_is_human = 1;
    current->black_is_human = 0;
}

void wait_for_event(std::unique_lock<std::mutex>* lock) {
    free_slot();
    event_objects.posted.wait(*lock, [] { return !is_slot_free(); });
}

std::int32_t wait_for_event_until(std::unique_lock<std::mutex>* lock,
                                  std::chrono::steady_clock::time_point deadline) {
    free_slot();
    return event_objects.posted.wait_until(*lock, deadline, [] { return !is_slot_free(); }) ? 1 : 0;
}

std::int32_t has_move_shape(const char* text) {
    return text[0] >= 'a' && text[0] <= 'h' && text[1] >= '1' && text[1] <= '8' && text[2] >= 'a' &&
           text[2] <= 'h' && text[3] >= '1' && text[3] <= '8';
}

// Command                       Reply
// "go" while White is to move   none at once; "move ..." when the search ends
// "new"                         none
// "protover 2"                  "feature colors=1 done=1"
// "white", "black"              none
// "quit"                        none; the program ends
// a coordinate move             none when legal, else "Illegal move: ..."
// anything else                 "Error (unknown command): ..."
std::int32_t dispatch_command(game* current, const char* text) {
    if (current->board.side_to_move == WHITE && std::strcmp(text, "go") == 0) {
        start_search(current);
    } else if (std::strcmp(text, "new") == 0) {
        abandon_search(current);
        setup_game(current);
        print_board(&current->board);
    } else if (std::strcmp(text, "protover 2") == 0) {
        send_command("feature colors=1 done=1");
    } else if (std::strcmp(text, "white") == 0) {
        current->white_is_human = 0;
        current->black_is_human = 1;
        set_side_to_move(current, WHITE);
    } else if (std::strcmp(text, "black") == 0) {
        current->white_is_human = 1;
        current->black_is_human = 0;
        set_side_to_move(current, BLACK);
    } else if (std::strcmp(text, "quit") == 0) {
        abandon_search(current);
        return 0;
    } else if (has_move_shape(text)) {
        handle_user_move(current, text);
    } else {
        char reply[REPLY_SIZE];
        std::snprintf(reply, sizeof reply, "Error (unknown command): %s", text);
        send_command(reply);
    }
    return 1;
}

void handle_engine_move(game* current, const move* found) {
    // The thread that posted has let go of the mutex and is ending.
    current->engine_thread.join();
    char reply[REPLY_SIZE];
    if (found->from_file != found->to_file || found->from_rank != found->to_rank) {
        make_move(&current->board, found);
        char* text = move_to_string(found);
        std::snprintf(reply, sizeof reply, "move %s", text);
        send_command(reply);
        std::free(text);
        print_board(&current->board);
    } else {
        std::snprintf(reply, sizeof reply, "%s { %s }", result_to_text(get_result(&current->board)),
                      result_type_to_text(get_result_type(&current->board)));
        send_command(reply);
    }
}

void abandon_search(game* current) {
    if (!current->engine_thread.joinable()) {
        return;
    }
    current->engine_thread.request_stop();
    // Released for the join alone, since the search may need it to see its stop.
    // No producer can post meanwhile: the command being handled holds the slot.
    event_objects.mutex.unlock();
    current->engine_thread.join();
    event_objects.mutex.lock();
}

}  // namespace tolvane
