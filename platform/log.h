// The one log of the programs and libraries: what went wrong where nobody is asked, one line
// each ("Orvane: data set 7 cannot be saved: ...").  Lines go to standard error, each written
// whole even when threads log at once; a test takes them with a sink of its own.  A program's
// own output on its command line (usage texts, a compiler's diagnostics) is not a log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes `line` (a line end is added) to the log.
void Log(std::wstring_view line);
void LogUtf8(std::string_view line);

// Where the lines go instead of standard error (empty: back to standard error); the sink is
// called on the logging thread, one line at a time.  Returns the sink it replaced.
using LogSink = std::function<void(const std::wstring& line)>;
LogSink SetLogSink(LogSink sink);

}  // namespace platform
