// One run of the trigger compiler ("Trigger" of the program folder): the trigger text, in
// UTF-8, on its standard input, the image on its standard output.  The program is started
// directly with an argument vector ("/g", the target version, the sample rate), never through
// a shell, and ended at the time-out.  A compile passes only when the compiler exits with 0
// and gives an image of whole 32-byte records, at most `largest` bytes; everything else is a
// failure whose text names the reason and holds what the compiler wrote on standard error.
// Shared by the drivers' trigger manager and the main program's compile check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

struct TriggerCompileRequest {
    std::string text;  // UTF-8
    int version = 6052;
    double rate = 250000000.0;
    std::size_t largest = 8192;  // the largest image the target takes
    DWORD timeout_ms = 20000;
    // The compiler program, resolved by platform::ResolveProgramPath.
    std::wstring program = L"Trigger.exe";
};

enum class TriggerCompileFailure { kNone, kNotStarted, kTimedOut, kRejected, kBadImage };

struct TriggerCompileResult {
    bool ok = false;
    std::vector<uint8_t> image;
    std::wstring error;  // why it failed; empty when ok
    // The kind of failure and, for kRejected, the compiler's own messages (its standard
    // error, UTF-8), for callers that tell the user in words of their own.
    TriggerCompileFailure failure = TriggerCompileFailure::kNone;
    std::string messages;
};

TriggerCompileResult CompileTriggerText(const TriggerCompileRequest& request);

}  // namespace Orvane3
