/*
 * Splits the work in two: InstallCrashHandler fills static buffers and registers OnFatalSignal
 * while the process is still healthy, and the handler later reads those buffers and writes its
 * text with raw system calls. Put and PutNumber take the place of stdio, which may need a lock or
 * the heap that the crashed code was holding. The buffers belong to the whole process, so a second
 * installation replaces the earlier program name and report path.
 */
#include "Orvane/core/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Orvane3 {

namespace {

// Everything the handler uses is prepared before a crash: it only writes fixed buffers.
char g_report_path[4096];
char g_program_name[64];
char g_alt_stack[64 * 1024];

// A write may take only part of the text, so the loop advances by what was taken; the first error
// or zero return drops the rest.
void Put(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void PutNumber(int fd, long value) {
    char digits[24];
    // Digits go in from the end backwards: -11 leaves "-11" at the tail of the buffer with p on
    // the minus sign. The longest 64-bit value has 20 characters, so 24 bytes also hold the
    // terminator.
    char* p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    // Negating in unsigned arithmetic stays defined for LONG_MIN, where -value would overflow.
    unsigned long v =
        negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) *--p = '-';
    Put(fd, p);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    const int fd = ::open(g_report_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kept before the first Put, because a write may change errno.
        const int error = errno;
        Put(2, "Failed to create dump file '");
        Put(2, g_report_path);
        Put(2, "' (error ");
        PutNumber(2, error);
        Put(2, ")\n");
        ::_exit(255);
    }
    Put(fd, g_program_name);
    Put(fd, " crashed: ");
    Put(fd, SignalName(sig));
    Put(fd, " (");
    PutNumber(fd, sig);
    Put(fd, "), code ");
    PutNumber(fd, info != nullptr ? info->si_code : 0);
    Put(fd, ", address 0x");
    {
        // The faulting address in hex.
        uintptr_t a = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
        char hex[2 * sizeof a + 1];
        // Takes the lowest four bits first and fills from the right, so the address is zero-padded
        // to full width.
        for (int i = static_cast<int>(2 * sizeof a) - 1; i >= 0; --i, a >>= 4) {
            hex[i] = "0123456789abcdef"[a & 0xF];
        }
        hex[2 * sizeof a] = '\0';
        Put(fd, hex);
    }
    Put(fd, "\nprocess ");
    PutNumber(fd, ::getpid());
    Put(fd, "\n\nback trace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    const bool saved = ::close(fd) == 0;
    Put(2, saved ? "Saved dump file to '" : "Failed to save dump file to '");
    Put(2, g_report_path);
    Put(2, "'\n");
    ::_exit(255);
}

}  // namespace

std::filesystem::path InstallCrashHandler(const std::string& programName,
                                          const std::filesystem::path& folder) {
    const std::filesystem::path report = folder / (programName + ".crash");
    std::strncpy(g_report_path, report.c_str(), sizeof g_report_path - 1);
    std::strncpy(g_program_name, programName.c_str(), sizeof g_program_name - 1);

    // backtrace loads its unwinder on first use; do that now, not inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);

    // A stack of its own, so that a stack overflow is reported too.
    stack_t stack{};
    stack.ss_sp = g_alt_stack;
    stack.ss_size = sizeof g_alt_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_RESETHAND restores the default action on entry, so a second fault of the same kind inside
    // the handler kills the process instead of entering it again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &action, nullptr);
    return report;
}

}  // namespace Orvane3
