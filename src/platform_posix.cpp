#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform.h"

namespace tolvane {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// After SIGTERM, the longest that a reply may wait for a reader before the
// program ends without it, and the longest that the program may take to end
// as at the end of input before it ends at once.
constexpr milliseconds STUCK_REPLY_TIME{20};
constexpr milliseconds LONGEST_END{500};

// Set once by catch_end_signal, before any other thread starts.
std::int32_t is_sigterm_caught = 0;
std::atomic<std::int32_t> has_sigterm_come{0};
// Written to once SIGTERM has come, to wake a reader that waits for input.
int wake_pipe[2] = {-1, -1};
// When the reply being written to standard output began, in steady_clock
// ticks; 0 while none is.
std::atomic<std::int64_t> reply_started{0};
// The largest file that the program may write, or RLIM_INFINITY.
rlim_t file_size_limit = RLIM_INFINITY;

sigset_t get_end_signal() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    return term;
}

void set_disposition(std::int32_t signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

// Ends the program with status 0, as "quit" does, once the log's lock is held:
// no line is cut, and none is written twice.
[[noreturn]] void end_at_once() {
    hold_log();
    _exit(0);
}

// Waits for SIGTERM, which every other thread blocks. It ends the input, so
// that the commands already read are handled and the program ends as at the
// end of input; a program that cannot, its reply waiting for a reader that
// never reads or its end slow in coming, is ended here.
void watch_for_sigterm() {
    const sigset_t term = get_end_signal();
    int signal_number = 0;
    while (sigwait(&term, &signal_number) != 0) {
    }
    const steady_clock::time_point arrival = steady_clock::now();
    has_sigterm_come = 1;
    while (write(wake_pipe[1], "", 1) < 0 && errno == EINTR) {
    }
    for (;;) {
        std::this_thread::sleep_for(milliseconds(2));
        const steady_clock::time_point now = steady_clock::now();
        const std::int64_t started = reply_started;
        if (now - arrival > LONGEST_END ||
            (started != 0 &&
             now - steady_clock::time_point(steady_clock::duration(started)) > STUCK_REPLY_TIME)) {
            end_at_once();
        }
    }
}

// Waits until the descriptor has input, its end or an error; returns 0 when
// SIGTERM has come instead.
std::int32_t wait_for_input(std::int32_t descriptor) {
    pollfd wanted[2] = {{descriptor, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const nfds_t count = is_sigterm_caught ? 2 : 1;
    while (has_sigterm_come == 0 && poll(wanted, count, -1) < 0 && errno == EINTR) {
    }
    return has_sigterm_come == 0;
}

// A static release program sets up tcmalloc's heap inside the C library's
// start, some milliseconds before any constructor or main, and a signal that
// comes meanwhile would still have its default action. The resolver of an
// indirect function runs before that, before even thread-local storage
// exists: it settles them there, by bare system calls and no other code.
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
// The kernel's own layout, in its own words' sizes; constant, so that it is
// in place before any code runs.
struct kernel_sigaction {
    unsigned long handler;
    unsigned long flags;
    unsigned long restorer;
    unsigned long mask;
};

constexpr unsigned long KERNEL_SIG_IGN = 1;
constexpr kernel_sigaction IGNORE_ACTION = {KERNEL_SIG_IGN, 0, 0, 0};
constexpr unsigned long TERM_MASK = 1UL << (SIGTERM - 1);

#define TOLVANE_EARLY \
    __attribute__((no_stack_protector, no_sanitize("address", "undefined", "thread")))

// A system call of four arguments that cannot fail with these.
TOLVANE_EARLY void call_system(long x86_number, long arm_number, long first, const void* second) {
    const long size = sizeof(unsigned long);  // of the kernel's signal set
#if defined(__x86_64__)
    static_cast<void>(arm_number);
    long result = x86_number;
    register long fourth asm("r10") = size;
    asm volatile("syscall"
                 : "+a"(result)
                 : "D"(first), "S"(second), "d"(0L), "r"(fourth)
                 : "rcx", "r11", "memory");
#else
    static_cast<void>(x86_number);
    register long number asm("x8") = arm_number;
    register long argument_0 asm("x0") = first;
    register const void* argument_1 asm("x1") = second;
    register long argument_2 asm("x2") = 0;
    register long argument_3 asm("x3") = size;
    asm volatile("svc 0"
                 : "+r"(argument_0)
                 : "r"(number), "r"(argument_1), "r"(argument_2), "r"(argument_3)
                 : "memory");
#endif
}

void do_nothing() {}

}  // namespace

extern "C" TOLVANE_EARLY void (*tolvane_resolve_start())() {
    // rt_sigaction, then rt_sigprocmask.
    call_system(13, 134, SIGINT, &IGNORE_ACTION);
    call_system(13, 134, SIGPIPE, &IGNORE_ACTION);
    call_system(13, 134, SIGXFSZ, &IGNORE_ACTION);
    call_system(14, 135, SIG_BLOCK, &TERM_MASK);
    return do_nothing;
}

extern "C" void tolvane_start() __attribute__((ifunc("tolvane_resolve_start")));

namespace {
#else
void tolvane_start() {}
#endif

// 1 unless the bytes last read ended inside a line.
std::int32_t is_line_ended = 1;

// After SIGTERM: the rest of the line that was being received, as far as it
// has come or soon comes, a byte at a time so as to stop at its newline;
// returns how many bytes, or -1 when none came.
std::int32_t read_rest_of_line(std::int32_t descriptor, char* buffer, std::int32_t count) {
    constexpr std::int32_t WAIT_MILLISECONDS = 10;
    std::int32_t received = 0;
    pollfd wanted{descriptor, POLLIN, 0};
    while (received < count && !is_line_ended && poll(&wanted, 1, WAIT_MILLISECONDS) > 0 &&
           read(descriptor, buffer + received, 1) == 1) {
        is_line_ended = buffer[received] == '\n';
        received++;
    }
    return received > 0 ? received : -1;
}

}  // namespace

void ignore_signals() {
    // Calls what resolved it, so that the resolver stays in the program.
    tolvane_start();
    set_disposition(SIGINT, SIG_IGN);
    // With the interface gone, a reply fails instead of ending the engine.
    set_disposition(SIGPIPE, SIG_IGN);
    // A log at the file-size limit loses its line instead.
    set_disposition(SIGXFSZ, SIG_IGN);
    // Kept waiting, as blocked signals are, by every thread started from now on.
    const sigset_t term = get_end_signal();
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
}

void catch_end_signal() {
    is_sigterm_caught = 1;
}

void start_signals() {
    if (!is_sigterm_caught) {
        set_disposition(SIGTERM, SIG_IGN);
        const sigset_t term = get_end_signal();
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
        return;
    }
    if (pipe(wake_pipe) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    // Never joined: the program ends while it waits.
    std::thread(watch_for_sigterm).detach();
}

std::int32_t has_end_signal_come() {
    return has_sigterm_come;
}

std::int32_t read_bytes(std::int32_t descriptor, char* buffer, std::int32_t count) {
    // Once SIGTERM is caught, a read may start only when it cannot block.
    std::int32_t must_wait = is_sigterm_caught;
    for (;;) {
        if (must_wait && wait_for_input(descriptor) == 0) {
            return is_line_ended ? -1 : read_rest_of_line(descriptor, buffer, count);
        }
        const ssize_t received = read(descriptor, buffer, static_cast<std::size_t>(count));
        if (received > 0) {
            is_line_ended = buffer[received - 1] == '\n';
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
    // Only the main loop replies: a write to standard output is its own.
    const std::int32_t is_reply = descriptor == 1;
    if (is_reply) {
        reply_started = steady_clock::now().time_since_epoch().count();
    }
    while (length > 0) {
        const ssize_t written = write(descriptor, text, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    if (is_reply) {
        reply_started = 0;
    }
}

void open_log(const char* path) {
    // Every engine appends, so that none writes over another's lines, and
    // holds a shared lock while it lives. Only one that finds no other
    // holding it empties the log (a file system without locks counts as no other).
    const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (log < 0) {
        const std::string said = std::string("tolvane: cannot open the log ") + path + ": " +
                                 std::strerror(errno) + "; playing on without one\n";
        write_bytes(2, said.data(), said.size());
        // Nothing more for an interface that may never read it, and no
        // descriptor 2 left free for a file opened later.
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
            dup2(nowhere, 2);
            close(nowhere);
        }
        return;
    }
    dup2(log, 2);
    close(log);
    if (flock(2, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
        ftruncate(2, 0);
    }
    // Blocks only while another engine, just started, empties the log.
    flock(2, LOCK_SH);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        file_size_limit = limit.rlim_cur;
    }
}

void write_log(const char* text, std::size_t length) {
    flockfile(stderr);
    // The kernel would write what fits below the limit: a cut line.
    struct stat file {};
    if (file_size_limit == RLIM_INFINITY || fstat(2, &file) != 0 ||
        static_cast<rlim_t>(file.st_size) + length <= file_size_limit) {
        write_bytes(2, text, length);
    }
    funlockfile(stderr);
}

void hold_log() {
    flockfile(stderr);
}

std::FILE* open_argument_file(char** argv, std::int32_t index) {
    return std::fopen(argv[index], "rb");
}

void use_text_output() {}

void hold_console_window() {}

}  // namespace tolvane
