// The one log of the programs and libraries: what went wrong where nobody is asked, one line
// each, with the level it is written at and the library that writes it ("Orvane: data set 7
// cannot be saved: ...").  Lines go to standard error, each written whole even when threads
// log at once; a test takes them with a sink of its own.  A program's own output on its
// command line (usage texts, a compiler's diagnostics) is not a log.
//
// Which lines are written is set by the environment variable ORVANE_LOG, read at each line: a
// comma-separated list of a level ("warning") for every library and "<library>=<level>"
// entries for single ones ("warning,Torvik=debug"); the levels are "none", "error",
// "warning", "info" and "debug", in any letter case, and a level lets through itself and the
// levels before it.  Without the variable (or for an entry it cannot read) everything up to
// "info" is written.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { Error, Warning, Info, Debug };

inline constexpr const char* kLogVariable = "ORVANE_LOG";

// Whether a line of `library` at `level` passes the filter of ORVANE_LOG.
bool LogEnabled(LogLevel level, std::wstring_view library);

// Writes "<library>: <text>" (a line end is added) when the filter lets it through.
void Log(LogLevel level, std::wstring_view library, std::wstring_view text);
void LogUtf8(LogLevel level, std::string_view library, std::string_view text);

// Where the lines go instead of standard error (empty: back to standard error); the sink is
// called on the logging thread, one whole line at a time, after the filter.  Returns the sink
// it replaced.
using LogSink = std::function<void(const std::wstring& line)>;
LogSink SetLogSink(LogSink sink);

}  // namespace platform
