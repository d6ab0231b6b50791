#include "io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform.h"

namespace tolvane {

namespace {

// Each line reaches the log in one write, whole among the other thread's
// lines and those of other engines that share the file, however long it is.
void log_line(std::string_view mark, std::string_view text) {
    std::string line;
    line.reserve(mark.size() + text.size() + 1);
    line.append(mark).append(text).push_back('\n');
    write_log(line.data(), line.size());
}

// Takes the bytes off the front of the pending input.
void drop_bytes(command_input* input, std::int32_t count) {
    input->length -= count;
    std::memmove(input->local_buffer, input->local_buffer + count,
                 static_cast<std::size_t>(input->length));
}

// After a line that ended at a carriage return: drops the carriage returns
// and the newline that belong to the same line end, as far as they have come.
void drop_line_end_rest(command_input* input) {
    std::int32_t count = 0;
    while (input->is_after_cr && count < input->length) {
        const char c = input->local_buffer[count];
        if (c == '\r' || c == '\n') {
            count++;
        }
        input->is_after_cr = c == '\r';
    }
    drop_bytes(input, count);
}

// The byte that ends the first pending line, or null when its end has not come.
const char* find_line_end(const command_input* input) {
    const std::size_t length = static_cast<std::size_t>(input->length);
    const char* newline = static_cast<const char*>(std::memchr(input->local_buffer, '\n', length));
    if (input->is_cr_line_end) {
        const char* carriage_return = static_cast<const char*>(std::memchr(
            input->local_buffer, '\r',
            newline != nullptr ? static_cast<std::size_t>(newline - input->local_buffer) : length));
        if (carriage_return != nullptr) {
            return carriage_return;
        }
    }
    return newline;
}

}  // namespace

void io_init() {
    start_signals();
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
        return;
    }
    input->end_of_input = 1;
    // Ended by SIGTERM amid the input: a line not yet received whole is none
    // that the interface sent.
    if (received < 0) {
        std::int32_t kept = input->length;
        while (kept > 0 && input->local_buffer[kept - 1] != '\n') {
            kept--;
        }
        input->length = kept;
    }
}

std::int32_t take_command(command_input* input, char* command, std::int32_t size) {
    for (;;) {
        drop_line_end_rest(input);
        const char* newline = find_line_end(input);
        std::int32_t length;  // the command's length, a carriage return at its end included
        std::int32_t used;    // the bytes it takes from the buffer, its line end included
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
        if (newline != nullptr) {
            input->is_after_cr = *newline == '\r';
        }
        drop_bytes(input, used);
        if (!is_empty_rest) {
            return text_length;
        }
    }
}

std::int32_t fetch_command(char* command, std::int32_t size, std::int32_t is_cr_line_end) {
    static command_input input;
    input.is_cr_line_end = is_cr_line_end;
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

std::int32_t take_line(line_input* input) {
    command_input* bytes = &input->bytes;
    bytes->is_cr_line_end = 1;
    for (;;) {
        drop_line_end_rest(bytes);
        const char* line_end = find_line_end(bytes);
        const std::int32_t used =
            line_end != nullptr ? static_cast<std::int32_t>(line_end - bytes->local_buffer) + 1
                                : bytes->length;
        if (used == 0 && !(bytes->end_of_input && input->has_bytes)) {
            return NO_LINE;
        }
        std::int32_t text_length = line_end != nullptr ? used - 1 : used;
        const char* nul = static_cast<const char*>(
            std::memchr(bytes->local_buffer, '\0', static_cast<std::size_t>(text_length)));
        if (nul != nullptr) {
            text_length = static_cast<std::int32_t>(nul - bytes->local_buffer);
        }
        std::string* line = &input->line;
        if (!input->is_text_cut && !input->is_too_long) {
            if (line->size() + static_cast<std::size_t>(text_length) > LINE_SIZE) {
                // Kept only to say which line it was: a line cut short is never carried out.
                input->is_too_long = 1;
                line->append(bytes->local_buffer,
                             static_cast<std::size_t>(
                                 text_length < LINE_PREFIX_SIZE ? text_length : LINE_PREFIX_SIZE));
                if (line->size() > LINE_PREFIX_SIZE) {
                    line->resize(LINE_PREFIX_SIZE);
                }
                line->shrink_to_fit();
            } else {
                line->append(bytes->local_buffer, static_cast<std::size_t>(text_length));
            }
            input->is_text_cut = nul != nullptr;
        }
        input->has_bytes = 1;
        if (line_end != nullptr) {
            bytes->is_after_cr = *line_end == '\r';
        }
        drop_bytes(bytes, used);
        if (line_end != nullptr || bytes->end_of_input) {
            const std::int32_t got = input->is_too_long ? LINE_TOO_LONG : LINE_READ;
            input->has_bytes = 0;
            input->is_text_cut = 0;
            input->is_too_long = 0;
            return got;
        }
    }
}

std::int32_t fetch_line(std::string* line) {
    // Never destroyed: when the program ends, the input thread may still be using it.
    static line_input& input = *new line_input{};
    for (;;) {
        const std::int32_t got = take_line(&input);
        if (got != NO_LINE) {
            log_line("> ", got == LINE_TOO_LONG ? input.line + "..." : input.line);
            line->swap(input.line);
            input.line.clear();
            return got;
        }
        if (input.bytes.end_of_input) {
            return NO_LINE;
        }
        read_input(&input.bytes, 0);
    }
}

void send_command(const char* reply) {
    // In one write, so that an end that comes meanwhile never leaves a reply
    // without its newline.
    std::string line(reply);
    line.push_back('\n');
    write_bytes(1, line.data(), line.size());
    log_line("< ", reply);
}

void send_reply_quoting(const char* words, const char* text) {
    char reply[REPLY_SIZE];
    std::snprintf(reply, sizeof reply, "%s%s", words, text);
    send_command(reply);
}

void log_note(const std::string& text) {
    log_line("# ", text);
}

void print_board(const board* position) {
    static const char SEPARATOR[] = "---------------------------------\n";
    const std::size_t separator_length = sizeof SEPARATOR - 1;
    // Drawn whole, then written in one call, so that no line that the input
    // thread logs meanwhile falls inside it.
    char drawing[17 * 34];  // 17 lines of 33 characters and a newline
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
    write_log(drawing, at);
}

}  // namespace tolvane
