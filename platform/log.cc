#include "platform/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {

std::mutex& SinkMutex() {
    static std::mutex* mutex = new std::mutex;  // lives past every static destructor
    return *mutex;
}

LogSink& Sink() {
    static LogSink* sink = new LogSink;
    return *sink;
}

void WriteToStandardError(std::string bytes) {
    bytes += '\n';
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void Log(std::wstring_view line) {
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(std::wstring(line));
        return;
    }
    WriteToStandardError(WideToUtf8(line));
}

void LogUtf8(std::string_view line) {
    std::lock_guard lock(SinkMutex());
    if (Sink()) {
        Sink()(Utf8ToWide(line));
        return;
    }
    WriteToStandardError(std::string(line));
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace platform
