// The platform layer of the WebAssembly build, under node or in a Web Worker.
// There are no descriptors to wait on: the JavaScript glue
// (platform_wasm_library.js and platform_wasm_pre.js) hands the program its
// input through tolvane_push_input and tolvane_end_input, and takes its
// replies and its log, which only node keeps, through tolvane_write_reply.
// Only node has signals, which its own thread receives and passes on through
// tolvane_end_signal.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform.h"

extern "C" {
// Under node: from now on an interrupt never ends the program, nor does
// SIGTERM, which with is_caught 1 calls tolvane_end_signal instead.
void tolvane_settle_signals(std::int32_t is_caught);
// Starts to pass the input to tolvane_push_input and tolvane_end_input.
void tolvane_start_input();
// Writes the bytes to node's descriptor, or posts each whole line of standard
// output from the worker; runs on the JavaScript main thread.
void tolvane_write_reply(std::int32_t descriptor, const char* text, std::size_t length);
// Opens the log under node; returns its descriptor, or -1 and why not; in a
// worker, which has no file system to keep a log in, -2.
std::int32_t tolvane_open_log(const char* path, char* reason, std::int32_t reason_size);
}

namespace tolvane {

namespace {

// The bytes that JavaScript has handed over and no read has taken yet.
struct input_queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::string bytes;
    std::int32_t is_ended = 0;
    std::int32_t has_end_signal_come = 0;
    std::int32_t is_line_ended = 1;  // unless the bytes last read ended inside a line
};

input_queue& get_input() {
    static input_queue queue;
    return queue;
}

// Read by the input thread alone.
std::int32_t is_input_started = 0;
// Set once by catch_end_signal, before any other thread starts.
std::int32_t is_sigterm_caught = 0;
// Node's descriptor of the log, or negative when there is none.
std::int32_t log_descriptor = -1;

}  // namespace

void ignore_signals() {
    tolvane_settle_signals(0);
}

void catch_end_signal() {
    is_sigterm_caught = 1;
}

void start_signals() {
    tolvane_settle_signals(is_sigterm_caught);
}

std::int32_t read_bytes(std::int32_t, char* buffer, std::int32_t count) {
    if (!is_input_started) {
        tolvane_start_input();
        is_input_started = 1;
    }
    input_queue& input = get_input();
    std::unique_lock lock(input.mutex);
    input.arrived.wait(lock, [&input] {
        return !input.bytes.empty() || input.is_ended || input.has_end_signal_come;
    });
    std::size_t taken = std::min(input.bytes.size(), static_cast<std::size_t>(count));
    // After SIGTERM, only the rest of the line that was being received.
    if (input.has_end_signal_come) {
        const std::size_t newline = input.bytes.find('\n');
        taken = input.is_line_ended
                    ? 0
                    : std::min(taken, newline == std::string::npos ? 0 : newline + 1);
        if (taken == 0) {
            return -1;
        }
    }
    std::memcpy(buffer, input.bytes.data(), taken);
    input.bytes.erase(0, taken);
    input.is_line_ended = taken > 0 && buffer[taken - 1] == '\n';
    return static_cast<std::int32_t>(taken);
}

std::int32_t has_end_signal_come() {
    input_queue& input = get_input();
    const std::lock_guard lock(input.mutex);
    return input.has_end_signal_come;
}

void write_bytes(std::int32_t descriptor, const char* text, std::size_t length) {
    tolvane_write_reply(descriptor, text, length);
}

void open_log(const char* path) {
    char reason[256];
    log_descriptor = tolvane_open_log(path, reason, sizeof reason);
    // A worker's page has no standard error to be told on.
    if (log_descriptor == -1) {
        const std::string said = std::string("tolvane: cannot open the log ") + path + ": " +
                                 reason + "; playing on without one\n";
        write_bytes(2, said.data(), said.size());
    }
}

// One write of node's from the runtime's thread, which does one thing at a
// time: the line stays whole among the other threads' lines.
void write_log(const char* text, std::size_t length) {
    if (log_descriptor >= 0) {
        tolvane_write_reply(log_descriptor, text, length);
    }
}

// The log has no lock, and taking stderr's would hang the runtime's exit,
// which flushes it.
void hold_log() {}

std::FILE* open_argument_file(char** argv, std::int32_t index) {
    return std::fopen(argv[index], "rb");
}

void use_text_output() {}

void hold_console_window() {}

}  // namespace tolvane

// Called by the JavaScript glue, on its own thread, with bytes of input.
extern "C" EMSCRIPTEN_KEEPALIVE void tolvane_push_input(const char* bytes, std::int32_t count) {
    tolvane::input_queue& input = tolvane::get_input();
    {
        const std::lock_guard lock(input.mutex);
        input.bytes.append(bytes, static_cast<std::size_t>(count));
    }
    input.arrived.notify_all();
}

// Called by the JavaScript glue once no more input will come.
extern "C" EMSCRIPTEN_KEEPALIVE void tolvane_end_input() {
    tolvane::input_queue& input = tolvane::get_input();
    {
        const std::lock_guard lock(input.mutex);
        input.is_ended = 1;
    }
    input.arrived.notify_all();
}

// Called by the JavaScript glue when a caught SIGTERM has come.
extern "C" EMSCRIPTEN_KEEPALIVE void tolvane_end_signal() {
    tolvane::input_queue& input = tolvane::get_input();
    {
        const std::lock_guard lock(input.mutex);
        input.has_end_signal_come = 1;
    }
    input.arrived.notify_all();
}
