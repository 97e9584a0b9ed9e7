/*
 * Runs the compiler as a child process and sorts the outcome into one result. The request becomes
 * an argument list, input text and limits. After the run the checks go from not started through
 * timed out and bad exit to bad image, and the first that applies decides the failure kind and
 * text. Only when none applies is the image copied and ok set.
 */
#include "common/TriggerCompile.h"

#include "platform/number.h"
#include "platform/process.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

constexpr std::size_t kRecordBytes = 32;

std::wstring CompilerMessages(const std::string& errors) {
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    constexpr std::size_t kLimit = 2000;
    // Keeps the end of long output: 2500 bytes become "..." and the last 2000. The result's
    // messages field still gets the full text of a rejection.
    if (text.size() > kLimit) text = "..." + text.substr(text.size() - kLimit);
    return text.empty() ? std::wstring(L"(no messages)") : platform::Utf8ToWide(text);
}

}  // namespace

TriggerCompileResult CompileTriggerText(const TriggerCompileRequest& in) {
    // Room to see that there is more than the largest image.
    const std::size_t buffer = in.largest + 4;
    platform::ProcessRequest request;
    request.program = platform::PathToWide(platform::ResolveProgramPath(in.program));
    // The rate goes out without decimals, so 250000000.0 becomes 250000000.
    request.args = {L"/g", std::to_wstring(in.version), platform::FormatDoubleFixed(in.rate, 0)};
    request.input = in.text;
    // With largest at 8192 the limit is 8196, so an image of 8194 bytes still arrives whole and
    // its exact size can be reported.
    request.max_output = buffer;
    request.timeout_ms = in.timeout_ms;
    const platform::ProcessResult r = platform::RunProcess(request);
    TriggerCompileResult result;
    const std::wstring who = L"the trigger compiler " + request.program;
    if (!r.started) {
        result.failure = TriggerCompileFailure::kNotStarted;
        result.error = who + L" could not be started: " + r.error;
    } else if (r.timed_out) {
        result.failure = TriggerCompileFailure::kTimedOut;
        result.error = who + L" did not finish within " + std::to_wstring(in.timeout_ms / 1000) +
                       L" s and was ended";
    } else if (!r.exited || r.exit_code != 0) {
        result.failure = TriggerCompileFailure::kRejected;
        result.messages = r.errors;
        result.error = who + L" rejected the trigger text (" +
                       (r.exited ? L"exit code " + std::to_wstring(r.exit_code)
                                 : L"signal " + std::to_wstring(r.signal)) +
                       L"): " + CompilerMessages(r.errors);
    } else if (r.output.empty() || r.output_truncated || r.output.size() % kRecordBytes != 0 ||
               r.output.size() > in.largest) {
        // An image of 100 bytes ends here, as 100 leaves 4 over whole records; 8192 bytes are 256
        // records and pass.
        result.failure = TriggerCompileFailure::kBadImage;
        result.error = who + L" gave an image of " +
                       (r.output_truncated ? L"more than " + std::to_wstring(buffer)
                                           : std::to_wstring(r.output.size())) +
                       L" bytes; expected whole 32-byte records, at most " +
                       std::to_wstring(in.largest);
    } else {
        result.ok = true;
        result.image.assign(r.output.begin(), r.output.end());
    }
    return result;
}

}  // namespace Orvane3
