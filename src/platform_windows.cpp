#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace tolvane {

namespace {

// The log's locks are on one byte far past any text the log will hold:
// Windows forbids others to write into a locked range, and a shared lock
// forbids even its holder.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

// Takes the stream's lock, the one that msvcrt's own functions take. The
// _lock_file that MinGW-w64 links in works that lock out by the layout of
// Windows' msvcrt, and under Wine takes another one; the DLL's own export is
// right on both.
void lock_stream(std::FILE* stream) {
    using lock_function = void(__cdecl*)(std::FILE*);
    static const lock_function LOCK_FILE = [] {
        const FARPROC found = GetProcAddress(GetModuleHandleA("msvcrt.dll"), "_lock_file");
        lock_function lock = _lock_file;
        if (found != nullptr) {
            std::memcpy(&lock, &found, sizeof lock);
        }
        return lock;
    }();
    LOCK_FILE(stream);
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

}  // namespace

void ignore_signals() {
    SetConsoleCtrlHandler(handle_console_event, TRUE);
}

void catch_end_signal() {}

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
    if (log == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::int32_t descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(log), _O_APPEND);
    if (descriptor < 0) {
        CloseHandle(log);
        return;
    }
    std::fflush(stderr);
    _dup2(descriptor, 2);
    _close(descriptor);
    // msvcrt has no line buffering: the stream holds what is written until
    // it is flushed, which io does after every line, so that each reaches
    // the file in one write.
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
}

void hold_log() {
    lock_stream(stderr);
}

}  // namespace tolvane
