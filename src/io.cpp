#include "io.h"

#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

// Set once by catch_sigterm, before any other thread starts.
std::int32_t is_sigterm_caught = 0;
volatile std::sig_atomic_t has_sigterm_come = 0;

void note_sigterm(int) {
    has_sigterm_come = 1;
}

// Waits until the descriptor has input, its end or an error; returns 0 when
// SIGTERM has come instead. SIGTERM, blocked everywhere else once caught, is let
// through here alone, so that it cannot come between a test and a wait.
std::int32_t wait_for_input(std::int32_t descriptor) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (is_sigterm_caught) {
        sigdelset(&mask, SIGTERM);
    }
    pollfd wanted{descriptor, POLLIN, 0};
    while (ppoll(&wanted, 1, nullptr, &mask) < 0 && errno == EINTR) {
        if (has_sigterm_come) {
            return 0;
        }
    }
    return has_sigterm_come == 0;
}

// A reply must reach the interface whole, even when a signal cuts a write short.
void write_all(std::int32_t descriptor, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(descriptor, text, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void io_init() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    sigaction(SIGINT, &ignore, nullptr);
    if (!is_sigterm_caught) {
        sigaction(SIGTERM, &ignore, nullptr);
    }
    // With the interface gone, a reply fails instead of ending the engine.
    sigaction(SIGPIPE, &ignore, nullptr);
    // Every engine appends, so that none writes over another's lines, and
    // holds a shared lock while it lives. Only one that finds no other
    // holding it empties the log (a file system without locks counts as no other).
    if (std::freopen("tolvane.log", "a", stderr) == nullptr) {
        return;
    }
    const std::int32_t log = fileno(stderr);
    if (flock(log, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        ftruncate(log, 0);
    }
    // Blocks only while another engine, just started, empties the log.
    flock(log, LOCK_SH);
    // A reopened stream is fully buffered: make each log line reach the file at once.
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

void catch_sigterm() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    struct sigaction catcher {};
    catcher.sa_handler = note_sigterm;
    sigemptyset(&catcher.sa_mask);
    catcher.sa_flags = 0;
    sigaction(SIGTERM, &catcher, nullptr);
    is_sigterm_caught = 1;
}

std::int32_t add_input(command_input* input, const char* bytes, std::int32_t count) {
    const std::int32_t room = READ_SIZE - input->length;
    const std::int32_t taken = count < room ? count : room;
    std::memcpy(input->local_buffer + input->length, bytes, static_cast<std::size_t>(taken));
    input->length += taken;
    return taken;
}

void read_input(command_input* input, std::int32_t descriptor) {
    // Once SIGTERM is caught, a read may start only when it cannot block.
    std::int32_t must_wait = is_sigterm_caught;
    for (;;) {
        if (must_wait && wait_for_input(descriptor) == 0) {
            input->end_of_input = 1;
            return;
        }
        const ssize_t received = read(descriptor, input->local_buffer + input->length,
                                      static_cast<std::size_t>(READ_SIZE - input->length));
        if (received > 0) {
            input->length += static_cast<std::int32_t>(received);
            return;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        // A descriptor in non-blocking mode has nothing yet; that is no end.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            must_wait = 1;
            continue;
        }
        input->end_of_input = 1;
        return;
    }
}

std::int32_t take_command(command_input* input, char* command, std::int32_t size) {
    for (;;) {
        const char* newline = static_cast<const char*>(
            std::memchr(input->local_buffer, '\n', static_cast<std::size_t>(input->length)));
        std::int32_t length;  // the command's length, a carriage return at its end included
        std::int32_t used;    // the bytes it takes from the buffer, its newline included
        if (newline != nullptr) {
            length = static_cast<std::int32_t>(newline - input->local_buffer);
            used = length + 1;
        } else if (input->length == READ_SIZE || (input->end_of_input && input->length > 0)) {
            length = input->length;
            used = length;
        } else {
            return NO_COMMAND;
        }
        std::int32_t text_length = length;
        if (text_length > 0 && input->local_buffer[text_length - 1] == '\r') {
            text_length--;
        }
        // The rest of a line cut at the buffer's end is no command of its own
        // when the line ends right there.
        const std::int32_t is_empty_rest = input->cut_line && text_length == 0;
        // A NUL byte ends the text, though not the line.
        const char* nul = static_cast<const char*>(
            std::memchr(input->local_buffer, '\0', static_cast<std::size_t>(text_length)));
        if (nul != nullptr) {
            text_length = static_cast<std::int32_t>(nul - input->local_buffer);
        }
        if (!is_empty_rest) {
            if (length >= size) {
                return COMMAND_TOO_LARGE;
            }
            std::memcpy(command, input->local_buffer, static_cast<std::size_t>(text_length));
            command[text_length] = '\0';
        }
        input->cut_line = newline == nullptr && input->end_of_input == 0;
        input->length -= used;
        std::memmove(input->local_buffer, input->local_buffer + used,
                     static_cast<std::size_t>(input->length));
        if (!is_empty_rest) {
            return text_length;
        }
    }
}

std::int32_t fetch_command(char* command, std::int32_t size) {
    static command_input input;
    for (;;) {
        const std::int32_t length = take_command(&input, command, size);
        if (length == COMMAND_TOO_LARGE) {
            std::fprintf(stderr, "Error: Command too large for buffer\n");
            std::exit(1);
        }
        if (length != NO_COMMAND) {
            std::fprintf(stderr, "> %s\n", command);
            return length;
        }
        if (input.end_of_input) {
            return NO_COMMAND;
        }
        read_input(&input, 0);
    }
}

std::int32_t fetch_line(std::string* line) {
    static command_input input;
    line->clear();
    std::int32_t has_bytes = 0;    // of this line, though its text may be empty
    std::int32_t is_text_cut = 0;  // at a NUL byte, or at LINE_SIZE
    for (;;) {
        const char* newline = static_cast<const char*>(
            std::memchr(input.local_buffer, '\n', static_cast<std::size_t>(input.length)));
        const std::int32_t used = newline != nullptr
                                      ? static_cast<std::int32_t>(newline - input.local_buffer) + 1
                                      : input.length;
        std::int32_t text_length = newline != nullptr ? used - 1 : used;
        const char* nul = static_cast<const char*>(
            std::memchr(input.local_buffer, '\0', static_cast<std::size_t>(text_length)));
        if (nul != nullptr) {
            text_length = static_cast<std::int32_t>(nul - input.local_buffer);
        }
        if (!is_text_cut) {
            const std::size_t room = LINE_SIZE - line->size();
            const std::size_t taken = static_cast<std::size_t>(text_length) < room
                                          ? static_cast<std::size_t>(text_length)
                                          : room;
            line->append(input.local_buffer, taken);
            is_text_cut = nul != nullptr || taken < static_cast<std::size_t>(text_length);
        }
        has_bytes = has_bytes || used > 0;
        input.length -= used;
        std::memmove(input.local_buffer, input.local_buffer + used,
                     static_cast<std::size_t>(input.length));
        if (newline != nullptr || (input.end_of_input && has_bytes)) {
            // A carriage return before the newline belongs to the line end.
            if (!line->empty() && line->back() == '\r' && !is_text_cut) {
                line->pop_back();
            }
            std::fprintf(stderr, "> %s\n", line->c_str());
            return 1;
        }
        if (input.end_of_input) {
            return 0;
        }
        read_input(&input, 0);
    }
}

void send_command(const char* reply) {
    write_all(1, reply, std::strlen(reply));
    write_all(1, "\n", 1);
    std::fprintf(stderr, "< %s\n", reply);
}

void print_board(const board* position) {
    static const char SEPARATOR[] = "---------------------------------\n";
    const std::size_t separator_length = sizeof SEPARATOR - 1;
    // Drawn whole, then written in one call, so that no line that the input
    // thread logs meanwhile falls inside it.
    char drawing[17 * 34 + 1];  // 17 lines of 33 characters and a newline
    std::size_t at = 0;
    for (std::int32_t rank = 7; rank >= 0; rank--) {
        std::memcpy(drawing + at, SEPARATOR, separator_length);
        at += separator_length;
        for (std::int32_t file = 0; file < 8; file++) {
            drawing[at++] = '|';
            drawing[at++] = ' ';
            drawing[at++] = piece_to_char(position->squares[file * 8 + rank]);
            drawing[at++] = ' ';
        }
        drawing[at++] = '|';
        drawing[at++] = '\n';
    }
    std::memcpy(drawing + at, SEPARATOR, separator_length);
    at += separator_length;
    drawing[at] = '\0';
    std::fputs(drawing, stderr);
}

}  // namespace tolvane
