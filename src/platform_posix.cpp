#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform.h"

namespace tolvane {

namespace {

// Set once by catch_end_signal, before any other thread starts.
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

}  // namespace

void ignore_signals() {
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
}

void catch_end_signal() {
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

std::int32_t read_bytes(std::int32_t descriptor, char* buffer, std::int32_t count) {
    // Once SIGTERM is caught, a read may start only when it cannot block.
    std::int32_t must_wait = is_sigterm_caught;
    for (;;) {
        if (must_wait && wait_for_input(descriptor) == 0) {
            return 0;
        }
        const ssize_t received = read(descriptor, buffer, static_cast<std::size_t>(count));
        if (received > 0) {
            return static_cast<std::int32_t>(received);
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        // A descriptor in non-blocking mode has nothing yet; that is no end.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            must_wait = 1;
            continue;
        }
        return 0;
    }
}

void write_bytes(std::int32_t descriptor, const char* text, std::size_t length) {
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

void open_log(const char* path) {
    // Every engine appends, so that none writes over another's lines, and
    // holds a shared lock while it lives. Only one that finds no other
    // holding it empties the log (a file system without locks counts as no other).
    if (std::freopen(path, "a", stderr) == nullptr) {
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

void hold_log() {
    flockfile(stderr);
}

}  // namespace tolvane
