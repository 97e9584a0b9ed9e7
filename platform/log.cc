/*
 * Filters log lines by level and library, then hands each to the installed sink or to standard
 * error. The filter runs first, outside the lock; one mutex then covers both delivery and the
 * replacing of the sink. A sink must therefore not log or replace the sink itself, since the mutex
 * is not recursive.
 */
#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <optional>

#include "platform/text.h"

namespace platform {
namespace {

std::mutex& SinkMutex() {
    static std::mutex* mutex = new std::mutex;  // lives past every static destructor
    return *mutex;
}

// Allocated once and not freed, like the mutex, so that static destructors can still log. Access
// it with SinkMutex held.
LogSink& Sink() {
    static LogSink* sink = new LogSink;
    return *sink;
}

void WriteToStandardError(std::string bytes) {
    // Added before writing, so that text and line end go out in one write when the system takes
    // them whole.
    bytes += '\n';
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        // A call interrupted by a signal is repeated; other failures drop the rest of the line, as
        // there is nowhere left to report them.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::wstring Lower(std::wstring_view text) {
    std::wstring lower(text);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return lower;
}

// The number of levels a filter word lets through ("none" none, "debug" all four).
std::optional<int> LevelsOf(std::wstring_view word) {
    const std::wstring w = Lower(word);
    if (w == L"none") return 0;
    if (w == L"error") return 1;
    if (w == L"warning") return 2;
    if (w == L"info") return 3;
    if (w == L"debug") return 4;
    return std::nullopt;
}

// How many levels ORVANE_LOG lets through for `library`: its own entry, else the entry for
// every library, else three.
int LevelsFor(std::wstring_view library) {
    // "warning,Torvik=debug" gives 4 for Torvik and 2 for other libraries. A library's own entry
    // wins wherever it stands in the list; among entries of the same kind the last readable one
    // wins.
    const char* value = std::getenv(kLogVariable);
    if (value == nullptr) return 3;
    const std::wstring filter = Utf8ToWide(value);
    const std::wstring name = Lower(library);
    std::optional<int> all;
    std::optional<int> own;
    for (size_t at = 0; at <= filter.size();) {
        size_t end = filter.find(L',', at);
        if (end == std::wstring::npos) end = filter.size();
        const std::wstring_view entry = std::wstring_view(filter).substr(at, end - at);
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring_view::npos) {
            if (auto levels = LevelsOf(entry)) all = levels;
        } else if (Lower(entry.substr(0, equals)) == name) {
            if (auto levels = LevelsOf(entry.substr(equals + 1))) own = levels;
        }
        at = end + 1;
    }
    return own ? *own : all ? *all : 3;
}

void Write(std::wstring line) {
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(line);
        return;
    }
    WriteToStandardError(WideToUtf8(line));
}

}  // namespace

bool LogEnabled(LogLevel level, std::wstring_view library) {
    // Relies on the order of LogLevel: "warning" counts 2, which admits Error (0) and Warning (1)
    // but not Info (2).
    return static_cast<int>(level) < LevelsFor(library);
}

void Log(LogLevel level, std::wstring_view library, std::wstring_view text) {
    if (!LogEnabled(level, library)) return;
    std::wstring line(library);
    line += L": ";
    line += text;
    Write(std::move(line));
}

void LogUtf8(LogLevel level, std::string_view library, std::string_view text) {
    Log(level, Utf8ToWide(library), Utf8ToWide(text));
}

LogSink SetLogSink(LogSink sink) {
    // Waits for a line being delivered, so the old sink is no longer running when it is returned.
    std::lock_guard lock(SinkMutex());
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace platform
