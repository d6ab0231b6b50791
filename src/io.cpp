#include "io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform.h"

namespace tolvane {

namespace {

// Each line reaches the log's stream in one call, whose lock keeps it whole
// among the other thread's lines. (MinGW-w64's fprintf hands its text over a
// character at a time, under a lock of its own that Wine's msvcrt ignores.)
void log_line(std::string_view mark, std::string_view text) {
    std::string line;
    line.reserve(mark.size() + text.size() + 1);
    line.append(mark).append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void io_init() {
    ignore_signals();
    open_log("tolvane.log");
}

void catch_sigterm() {
    catch_end_signal();
}

std::int32_t add_input(command_input* input, const char* bytes, std::int32_t count) {
    const std::int32_t room = READ_SIZE - input->length;
    const std::int32_t taken = count < room ? count : room;
    std::memcpy(input->local_buffer + input->length, bytes, static_cast<std::size_t>(taken));
    input->length += taken;
    return taken;
}

void read_input(command_input* input, std::int32_t descriptor) {
    const std::int32_t received =
        read_bytes(descriptor, input->local_buffer + input->length, READ_SIZE - input->length);
    if (received > 0) {
        input->length += received;
    } else {
        input->end_of_input = 1;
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
            std::fputs("Error: Command too large for buffer\n", stderr);
            std::exit(1);
        }
        if (length != NO_COMMAND) {
            log_line("> ", command);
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
            log_line("> ", *line);
            return 1;
        }
        if (input.end_of_input) {
            return 0;
        }
        read_input(&input, 0);
    }
}

void send_command(const char* reply) {
    write_bytes(1, reply, std::strlen(reply));
    write_bytes(1, "\n", 1);
    log_line("< ", reply);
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
    std::fflush(stderr);
}

}  // namespace tolvane
