#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"

namespace tolvane {

namespace {

// The log's locks are on one byte far past any text the log will hold:
// Windows forbids others to write into a locked range, and a shared lock
// forbids even its holder.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

// The stream's lock is the one that msvcrt's own functions take. The
// _lock_file that MinGW-w64 links in works that lock out by the layout of
// Windows' msvcrt, and under Wine takes another one; the DLL's own export is
// right on both.
using lock_function = void(__cdecl*)(std::FILE*);

lock_function find_lock_function(const char* name, lock_function linked) {
    const FARPROC found = GetProcAddress(GetModuleHandleA("msvcrt.dll"), name);
    if (found != nullptr) {
        std::memcpy(&linked, &found, sizeof linked);
    }
    return linked;
}

void lock_stream(std::FILE* stream) {
    static const lock_function LOCK_FILE = find_lock_function("_lock_file", _lock_file);
    LOCK_FILE(stream);
}

void unlock_stream(std::FILE* stream) {
    static const lock_function UNLOCK_FILE = find_lock_function("_unlock_file", _unlock_file);
    UNLOCK_FILE(stream);
}

HANDLE get_handle(std::int32_t descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Ctrl-C and Ctrl-Break are the console's interrupts, and Wine turns a SIGINT
// into Ctrl-C: ignored. When the console closes, or the user logs off or the
// system shuts down, the process ends as soon as this returns; taking the
// log's stream lock first keeps a line being written from being cut.
BOOL WINAPI handle_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    lock_stream(stderr);
    return FALSE;
}

std::int32_t lock_log(HANDLE log, DWORD flags) {
    OVERLAPPED where{};
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(log, flags, 0, 1, 0, &where) != 0;
}

// Standard input, output and error in binary mode from the start, as on
// Linux: no carriage return added before a newline, none taken away, and no
// Ctrl-Z taken for the end of input.
const std::int32_t IS_BINARY_MODE_SET =
    (_setmode(0, _O_BINARY), _setmode(1, _O_BINARY), _setmode(2, _O_BINARY), 1);

// Makes the handle descriptor 2, which the log is written to; returns 0 when
// it cannot (the handle is closed then).
std::int32_t set_standard_error(HANDLE file) {
    const std::int32_t descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_APPEND);
    if (descriptor < 0) {
        CloseHandle(file);
        return 0;
    }
    std::fflush(stderr);
    _dup2(descriptor, 2);
    _close(descriptor);
    return 1;
}

// Says once on the standard error inherited that there is no log, then sends
// it nowhere: an interface may never read it, and a pipe that fills would
// stop the engine.
void do_without_log(const char* path) {
    char reason[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, reason, sizeof reason, nullptr);
    std::string said = std::string("tolvane: cannot open the log ") + path + ": " + reason;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.')) {
        said.pop_back();
    }
    said += "; playing on without one\n";
    write_bytes(2, said.data(), said.size());
    const HANDLE nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nowhere != INVALID_HANDLE_VALUE) {
        set_standard_error(nowhere);
    }
}

}  // namespace

void ignore_signals() {
    SetConsoleCtrlHandler(handle_console_event, TRUE);
}

void catch_end_signal() {}

void start_signals() {}

std::int32_t has_end_signal_come() {
    return 0;
}

std::int32_t read_bytes(std::int32_t descriptor, char* buffer, std::int32_t count) {
    // Straight from the handle: no text-mode translation, so that a Ctrl-Z byte
    // is no end of input and a carriage return reaches the command reader.
    DWORD received = 0;
    if (ReadFile(get_handle(descriptor), buffer, static_cast<DWORD>(count), &received, nullptr) ==
        0) {
        return 0;
    }
    return static_cast<std::int32_t>(received);
}

void write_bytes(std::int32_t descriptor, const char* text, std::size_t length) {
    const HANDLE output = get_handle(descriptor);
    while (length > 0) {
        DWORD written = 0;
        const DWORD chunk = length < 0x40000000 ? static_cast<DWORD>(length) : 0x40000000;
        if (WriteFile(output, text, chunk, &written, nullptr) == 0) {
            return;
        }
        text += written;
        length -= written;
    }
}

void open_log(const char* path) {
    constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // The handle that holds the lock while the engine lives. As on Linux, only
    // an engine that finds no other holding it empties the log.
    const HANDLE lock = CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
        do_without_log(path);
        return;
    }
    if (lock_log(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY) ||
        GetLastError() != ERROR_LOCK_VIOLATION) {
        const HANDLE emptied = CreateFileA(path, GENERIC_WRITE, SHARE_ALL, nullptr,
                                           TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (emptied != INVALID_HANDLE_VALUE) {
            CloseHandle(emptied);
        }
        OVERLAPPED where{};
        where.OffsetHigh = LOCK_OFFSET_HIGH;
        UnlockFileEx(lock, 0, 1, 0, &where);
    }
    // Blocks only while another engine, just started, empties the log.
    lock_log(lock, 0);
    // A handle that may only append: Windows writes each of its writes at the
    // file's end at that moment, so that engines sharing the log never write
    // over each other's lines.
    const HANDLE log = CreateFileA(path, FILE_APPEND_DATA, SHARE_ALL, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE || set_standard_error(log) == 0) {
        do_without_log(path);
    }
}

void write_log(const char* text, std::size_t length) {
    lock_stream(stderr);
    write_bytes(2, text, length);
    unlock_stream(stderr);
}

void hold_log() {
    lock_stream(stderr);
}

// msvcrt's own parse of the command line, the one behind main's argv, in
// UTF-16: the same arguments in the same places. Exported by msvcrt.dll but
// declared in no public header.
struct startup_info {
    std::int32_t new_mode;
};
extern "C" __declspec(dllimport) int __cdecl __wgetmainargs(std::int32_t* count,
                                                            wchar_t*** arguments,
                                                            wchar_t*** environment,
                                                            std::int32_t is_wildcard_expanded,
                                                            startup_info* start);

std::FILE* open_argument_file(char** argv, std::int32_t index) {
    std::int32_t count = 0;
    wchar_t** arguments = nullptr;
    wchar_t** environment = nullptr;
    startup_info start{0};
    if (__wgetmainargs(&count, &arguments, &environment, 0, &start) < 0 || arguments == nullptr ||
        index >= count) {
        return std::fopen(argv[index], "rb");
    }
    return _wfopen(arguments[index], L"rb");
}

void use_text_output() {
    _setmode(1, _O_TEXT);
    _setmode(2, _O_TEXT);
}

void hold_console_window() {
    // A console that only this process is attached to was made for it: a
    // program started from a Command Prompt shares the prompt's, and one on
    // pipes has none. One whose output goes elsewhere (a program that runs
    // the tool on pipes and leaves Windows to make it a console) shows
    // nothing to wait for.
    DWORD processes[2];
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1 ||
        GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
        return;
    }
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return;
    }
    std::fflush(stdout);
    std::fputs("\nPress a key to close this window.\n", stderr);
    std::fflush(stderr);
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (ReadConsoleInputW(input, &record, 1, &count) == 0 || count == 0) {
            break;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            break;
        }
    }
    CloseHandle(input);
}

}  // namespace tolvane
