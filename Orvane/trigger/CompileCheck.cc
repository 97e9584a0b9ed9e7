#include "Orvane/trigger/CompileCheck.h"

#include "DeviceAPI/ModelRecord.h"
#include "platform/text.h"

namespace Orvane3 {

TriggerCompileRequest CompileTargetOf(const std::wstring& model) {
    TriggerCompileRequest r;
    r.timeout_ms = kCompileCheckTimeoutMs;
    if (const ModelRecord* m = FindModel(model)) {
        r.rate = m->defaultRate;
        if (m->sixteenChannel) {
            r.version = 1016;
            r.largest = 512;
        }
    }
    return r;
}

std::wstring CheckText(CTriggerBuilder& builder) {
    builder.stepName = kCheckStepName;
    builder.trueAction = kCheckTrueAction;
    builder.falseAction = kCheckFalseAction;
    std::wstring text;
    builder.GetText(text);
    return text;
}

CompileCheckResult CompileCheck(CTriggerBuilder& builder, TriggerCompileRequest target,
                                const TriggerCompileRunner& run) {
    CompileCheckResult result;
    const std::wstring text = CheckText(builder);
    if (text.empty()) {
        result.error =
            builder.LastError().empty() ? L"the trigger has no text" : builder.LastError();
        return result;
    }
    target.text = platform::WideToUtf8(text);
    result.ran = true;
    TriggerCompileResult r = run ? run(target) : CompileTriggerText(target);
    result.ok = r.ok;
    result.error = std::move(r.error);
    return result;
}

}  // namespace Orvane3
