#include "program.h"

#include <csignal>
#include <cstdio>
#include <thread>

#include "platform.h"

namespace tolvane {

// Never destroyed: when the program ends, the input thread may still be
// waiting on it, or inside a read after which it would lock it.
event_slot& event_objects = *new event_slot{};

namespace {

bool is_slot_free() {
    return event_objects.command_ready == 0 && event_objects.move_ready == 0 &&
           event_objects.report_ready == 0 && event_objects.input_ended == 0;
}

// Clearing the flags ends the handling of the last event; a waiting producer may post.
void free_slot() {
    event_objects.command_ready = 0;
    event_objects.move_ready = 0;
    event_objects.report_ready = 0;
    event_objects.input_ended = 0;
    event_objects.consumed.notify_all();
}

void post_command(const char* text) {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, is_slot_free);
    std::snprintf(event_objects.command_text, sizeof event_objects.command_text, "%s", text);
    event_objects.command_ready = 1;
    event_objects.posted.notify_one();
}

void post_command_line(std::string* line, std::int32_t is_too_long) {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, is_slot_free);
    event_objects.command_line.swap(*line);
    event_objects.is_line_too_long = is_too_long;
    event_objects.command_ready = 1;
    event_objects.posted.notify_one();
}

void post_end_of_input() {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, is_slot_free);
    event_objects.input_ended = 1;
    event_objects.posted.notify_one();
}

// Waits for the slot and fills it, unless the search was abandoned meanwhile.
template <typename Fill>
void post_from_search(stop_token stop, Fill fill) {
    std::unique_lock lock(event_objects.mutex);
    event_objects.consumed.wait(lock, [&stop] { return stop.stop_requested() || is_slot_free(); });
    // Tested under the mutex, so a search that the main loop has abandoned never posts.
    if (stop.stop_requested()) {
        return;
    }
    fill();
    event_objects.posted.notify_one();
}

}  // namespace

std::unique_lock<std::mutex> start_program(void (*input_thread)()) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::signal(SIGINT, catch_sigint);
    io_init();
    std::unique_lock lock(event_objects.mutex);
    // Never joined: at the end it may be blocked inside a read.
    std::thread(input_thread).detach();
    std::signal(SIGINT, catch_sigint);
    return lock;
}

void end_program() {
    // exit() writes out the log without taking its lock, so a line that the
    // input thread is logging at that moment would be written twice; holding
    // the lock to the end keeps it whole.
    hold_log();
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

void input_commands() {
    char command[COMMAND_SIZE];
    while (fetch_command(command, COMMAND_SIZE, 1) != NO_COMMAND) {
        post_command(command);
    }
    // SIGTERM ends the program as "quit" does; the end of input owes the
    // running search's answer first.
    if (has_end_signal_come()) {
        post_command("quit");
    } else {
        post_end_of_input();
    }
}

void input_lines() {
    std::string line;
    for (std::int32_t got = fetch_line(&line); got != NO_LINE; got = fetch_line(&line)) {
        post_command_line(&line, got == LINE_TOO_LONG);
        // The line swapped back is the one before: a long line's room is not kept.
        if (line.capacity() > COMMAND_SIZE * 64) {
            std::string().swap(line);
        }
    }
    if (has_end_signal_come()) {
        line = "quit";
        post_command_line(&line, 0);
    } else {
        post_end_of_input();
    }
}

void post_engine_move(stop_token stop, const move* found) {
    post_from_search(stop, [found] {
        event_objects.engine_move = *found;
        event_objects.move_ready = 1;
    });
}

void post_search_report(stop_token stop, const search_report* report) {
    post_from_search(stop, [report] {
        event_objects.report = *report;
        event_objects.report_ready = 1;
    });
}

void wake_search_threads() {
    event_objects.consumed.notify_all();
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

}  // namespace tolvane
