// The trigger node's compile check: a builder's text with the step "Step0", the actions
// "goto trigger;" and "goto Step0;", compiled by "Trigger" for the selected analyzer's model
// (its target version and sample rate).  The text reaches the compiler as UTF-8.  An empty
// text fails without starting the compiler; otherwise it passes only with exit code 0 and an
// image of whole records (common/TriggerCompile.h).
#pragma once

#include <functional>
#include <string>

#include "Orvane/trigger/TriggerBuilder.h"
#include "common/TriggerCompile.h"

namespace Orvane3 {

inline constexpr const wchar_t* kCheckStepName = L"Step0";
inline constexpr const wchar_t* kCheckTrueAction = L"goto trigger;";
inline constexpr const wchar_t* kCheckFalseAction = L"goto Step0;";
// A check never holds the window longer than this.
inline constexpr DWORD kCompileCheckTimeoutMs = 5000;

// The target of a model's analyzer: 1016 and 512-byte images for the 16-channel model,
// 6052 and 8192 bytes for the register models (and for an unknown model), at the model's
// default rate (250 MHz when unknown).
TriggerCompileRequest CompileTargetOf(const std::wstring& model);

// The builder's text as it goes to the node (step and actions set); empty when it has none.
std::wstring CheckText(CTriggerBuilder& builder);

struct CompileCheckResult {
    bool ok = false;
    bool ran = false;     // the compiler was started
    std::wstring error;   // why it failed, as the compiler run says it (for the log)
    std::wstring reason;  // why it failed, in the program's words, for the user
};

// The user's words for a failed compile: each error of the compiler's messages with its row
// and column ("第 2 行第 14 列：..."), or what kept the compiler from judging the text.  The
// compiler's own text and its path stay out of it (they go to the log).
std::wstring CompileFailureReason(const TriggerCompileResult& result, DWORD timeoutMs);
// `target` gives the version, rate, image size, time-out and program; its text is ignored.
// `run` runs the compiler (CompileTriggerText when empty).
using TriggerCompileRunner = std::function<TriggerCompileResult(const TriggerCompileRequest&)>;
CompileCheckResult CompileCheck(CTriggerBuilder& builder, TriggerCompileRequest target,
                                const TriggerCompileRunner& run = {});

}  // namespace Orvane3
