#include "plain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "fen.h"
#include "io.h"
#include "program.h"

namespace tolvane {

namespace {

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

void start_plain_search(plain_game* current) {
    abandon_plain_search(current);
    current->engine_board = current->board;
    current->engine_thread = stoppable_thread(engine, &current->engine_board);
}

// "white" and "black": the engine plays that colour, which is now to move. A
// search for the side that had the move no longer applies.
void play_colour(plain_game* current, std::int32_t colour) {
    current->white_is_human = colour == WHITE ? 0 : 1;
    current->black_is_human = colour == BLACK ? 0 : 1;
    if (current->board.side_to_move != colour) {
        abandon_plain_search(current);
        set_side_to_move(&current->board, colour);
    }
}

void handle_user_move(plain_game* current, const char* text) {
    const move user_move = string_to_move(text);
    if (!is_legal_move(&current->board, &user_move)) {
        send_reply_quoting("Illegal move: ", text);
        return;
    }
    abandon_plain_search(current);
    make_move(&current->board, &user_move);
    print_board(&current->board);
    const std::int32_t side = current->board.side_to_move;
    if ((side == WHITE && current->white_is_human == 0) ||
        (side == BLACK && current->black_is_human == 0)) {
        start_plain_search(current);
    }
}

}  // namespace

std::int32_t run_plain_program() {
    std::unique_lock lock = start_program();
    plain_game current{};
    setup_plain_game(&current);
    for (;;) {
        wait_for_event(&lock);
        if (event_objects.command_ready) {
            if (dispatch_plain_command(&current, event_objects.command_text) == 0) {
                end_program();
                return 0;
            }
        } else {
            handle_plain_engine_move(&current, &event_objects.engine_move);
        }
    }
}

void engine(stop_token stop, const board* position) {
    search_control control{stop};
    const move found = get_tolvane_move(position, &control);
    post_engine_move(stop, &found);
}

void setup_plain_game(plain_game* current) {
    setup_board(&current->board, START_FEN);
    current->white_is_human = 1;
    current->black_is_human = 0;
}

// Command                       Reply
// "go" while White is to move   none at once; "move ..." when the search ends
// "new"                         none
// "protover 2"                  "feature colors=1 done=1"
// "white", "black"              none
// "quit"                        none; the program ends
// a coordinate move             none when legal, else "Illegal move: ..."
// anything else                 "Error (unknown command): ..."
std::int32_t dispatch_plain_command(plain_game* current, const char* text) {
    if (current->board.side_to_move == WHITE && std::strcmp(text, "go") == 0) {
        start_plain_search(current);
    } else if (std::strcmp(text, "new") == 0) {
        abandon_plain_search(current);
        setup_plain_game(current);
        print_board(&current->board);
    } else if (std::strcmp(text, "protover 2") == 0) {
        send_command("feature colors=1 done=1");
    } else if (std::strcmp(text, "white") == 0) {
        play_colour(current, WHITE);
    } else if (std::strcmp(text, "black") == 0) {
        play_colour(current, BLACK);
    } else if (std::strcmp(text, "quit") == 0) {
        abandon_plain_search(current);
        return 0;
    } else if (has_move_shape(text)) {
        handle_user_move(current, text);
    } else {
        send_reply_quoting("Error (unknown command): ", text);
    }
    return 1;
}

void handle_plain_engine_move(plain_game* current, const move* found) {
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

void abandon_plain_search(plain_game* current) {
    if (!current->engine_thread.joinable()) {
        return;
    }
    current->engine_thread.request_stop();
    wake_search_threads();
    // Released for the join alone, since the search may need it to see its stop.
    // No producer can post meanwhile: the command being handled holds the slot.
    event_objects.mutex.unlock();
    current->engine_thread.join();
    event_objects.mutex.lock();
}

}  // namespace tolvane
