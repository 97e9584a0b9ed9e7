// Child processes.  A program is started directly from its path and argument vector, never
// through a shell, so no argument text can change what runs.  A relative program path is
// resolved against the program folder as library names are (a ".exe" extension in any case
// is dropped); the search path is never consulted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"  // INFINITE
#include "platform/types.h"

namespace platform {

// ResolveProgramFile, with a ".exe" extension (any case) removed.  When that names a folder,
// the program is the file of the same name inside it ("Trigger" -> "Trigger/Trigger"): the
// trigger compiler shares its name with the folder of the trigger catalogues.
std::filesystem::path ResolveProgramPath(std::wstring_view path);

struct ProcessRequest {
    std::wstring program;            // resolved by ResolveProgramPath
    std::vector<std::wstring> args;  // argv[1] ...; argv[0] is the program path
    // Bytes for the child's standard input, written while its output is read and then
    // closed.  Without them standard input is empty (/dev/null).
    std::optional<std::string> input;
    // Milliseconds until the child (with every process it started in its group) is killed;
    // INFINITE waits without limit.
    DWORD timeout_ms = INFINITE;
    // At most this many bytes of each output stream are kept; the rest is read and dropped.
    std::size_t max_output = SIZE_MAX;
};

struct ProcessResult {
    bool started = false;    // false: the program could not be started (see error)
    bool timed_out = false;  // killed at the time-out
    bool exited = false;     // ended through exit(); exit_code is valid
    int exit_code = -1;
    int signal = 0;                 // the signal that ended it, 0 when it exited
    std::string output;             // standard output
    std::string errors;             // standard error
    bool output_truncated = false;  // more than max_output bytes came on a stream
    std::wstring error;             // why it did not start or could not be waited for

    // Started, exited by itself with code 0 and not timed out.
    bool Succeeded() const { return started && exited && !timed_out && exit_code == 0; }
};

// Runs the program to its end (or its time-out) and returns what it wrote and how it ended.
// Standard output and standard error are read concurrently with writing standard input, so
// a child that writes much before it reads cannot deadlock either side.
ProcessResult RunProcess(const ProcessRequest& request);

// Starts the program in a session of its own and does not wait for it.  It is not a child of
// this process afterwards, so it leaves no zombie and outlives this process.  Its standard
// streams are /dev/null.  False (with `error` set) when it could not be started.
bool StartDetached(std::wstring_view program, const std::vector<std::wstring>& args,
                   std::wstring* error = nullptr);

}  // namespace platform
