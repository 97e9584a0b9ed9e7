/*
 * Checks a builder's trigger by compiling its text and wording a failure for the user.
 * CompileCheck drives the work: CheckText fetches the text, a runner or CompileTriggerText
 * compiles it, and CompileFailureReason splits the compiler's output into lines that
 * ParseErrorLine takes apart and TranslateMessage rewords. CompileTargetOf prepares a request for
 * a model, which still lacks the text. Nothing is kept here between calls, but the builder keeps
 * the step name and actions that the check gave it.
 */
#include "Orvane/trigger/CompileCheck.h"

#include <regex>
#include <string_view>
#include <vector>

#include "common/hardware/ModelRecord.h"
#include "platform/log.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

// One message of the compiler in the program's words; empty when it is none the table knows.
std::wstring TranslateMessage(const std::string& message) {
    // The first matching row wins, and a pattern must cover the whole message: trailing text is
    // accepted only where the pattern ends in ".*", as for "syntax error".
    static const struct {
        const char* pattern;
        const wchar_t* words;  // $1, $2: the pattern's groups
    } kTable[] = {
        {R"(syntax error.*)", L"语法错误"},
        {R"(symbol \[(.*)\] is not a bus\.)", L"“$1”不是总线"},
        {R"(symbol \[(.*)\] is not a data sequence\.)", L"“$1”不是数据序列"},
        {R"(symbol \[(.*)\] is not a data\.)", L"“$1”不是数据"},
        {R"(symbol \[(.*)\] is not a time unit\.)", L"“$1”不是时间单位"},
        {R"(symbol \[(.*)\] is not a time\.)", L"“$1”不是时间"},
        {R"(integer \[(.*)\] does not fit in 32 bits\.)", L"整数 $1 超出 32 位"},
        {R"(bus index over flow\.)", L"总线下标超出总线的通道数"},
        {R"(bus over flow with value=(\d+)\.)", L"数值 $1 超出总线的宽度"},
        {R"(timer over flow with index=(\d+)\.)", L"没有定时器 $1"},
        {R"(counter over flow with index=(\d+)\.)", L"没有计数器 $1"},
        {R"(\[(.*)\] is not a valid label\.)", L"“$1”不是有效的跳转目标"},
        {R"((.*) is redefined\.)", L"步骤名“$1”重复定义"},
        {R"(Step \[(.*)\] the qualifier \((.*)\) of this event cannot be encoded for this analyzer\.)",
         L"步骤 $1 的条件限定 ($2) 无法在该分析仪上实现"},
        {R"(Step \[(.*)\] a data sequence \(present\) cannot be encoded for this analyzer\.)",
         L"步骤 $1 的数据序列 (present) 无法在该分析仪上实现"},
        {R"(Step \[(.*)\] this edge \(goes\) cannot be encoded for this analyzer\.)",
         L"步骤 $1 的边沿 (goes) 无法在该分析仪上实现"},
        {R"(Step \[(.*)\] a timer or counter cannot be tested with goes\.)",
         L"步骤 $1 的定时器或计数器不能用 goes 判断"},
        {R"(Step \[(.*)\] has mutually exclusive events\.)", L"步骤 $1 的条件互相矛盾"},
        {R"(the time does not fit the trigger's 32-bit counter\.)", L"时间超出触发计数器的范围"},
        {R"(the lasts minimum does not fit the trigger's 32-bit counter\.)",
         L"持续时间的下限超出触发计数器的范围"},
        {R"(the lasts maximum does not fit the trigger's 32-bit counter\.)",
         L"持续时间的上限超出触发计数器的范围"},
        {R"(an event cannot occur 0 times\.)", L"事件的次数不能为 0"},
        {R"(the program needs (\d+) steps; the trigger image holds (\d+)\.)",
         L"触发需要 $1 步，该分析仪的触发最多 $2 步"},
        {R"(the trigger text is too long\.)", L"触发语句太长"},
        {R"(parser stack overflow.*)", L"触发语句嵌套太深"},
        {R"(Version : (\d+) is NOT supported currently\.)", L"该分析仪的触发版本 $1 不受支持"},
    };
    for (const auto& entry : kTable) {
        std::smatch m;
        if (!std::regex_match(message, m, std::regex(entry.pattern))) continue;
        std::wstring words = entry.words;
        // Group 0 is the whole message, so filling starts at 1. "the program needs 20 steps; the
        // trigger image holds 16." puts 20 for $1 and 16 for $2.
        for (size_t g = 1; g < m.size() && g <= 2; ++g) {
            const std::wstring key = L"$" + std::to_wstring(g);
            const std::wstring value = platform::Utf8ToWide(m[g].str());
            // The search goes on behind the inserted value, so a symbol that itself contains the
            // key cannot make the loop endless.
            for (size_t at = words.find(key); at != std::wstring::npos;
                 at = words.find(key, at + value.size()))
                words.replace(at, key.size(), value);
        }
        return words;
    }
    return {};
}

// Reads "(<digits>)" at `pos` and moves past it.
bool ReadNumberInBrackets(const std::string& text, size_t& pos, long& value) {
    if (pos >= text.size() || text[pos] != '(') return false;
    size_t end = pos + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Empty brackets and numbers of ten or more digits are refused; nine digits fit a 32-bit long,
    // so std::stol cannot throw. On refusal pos and value stay as they were.
    if (end == pos + 1 || end >= text.size() || text[end] != ')' || end - pos > 10) return false;
    value = std::stol(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
    return true;
}

// One "error : ..." line: its row and column (0 when it names none) and its message.
struct CompilerError {
    long row = 0, col = 0;
    std::string message;
};

// Trailing '\r' and spaces go first, since they would defeat the whole-message patterns. "error :
// at row(3), col(15), syntax error" gives row 3, column 15 and the message "syntax error". Lines
// with neither known prefix return false and are not counted as errors.
bool ParseErrorLine(std::string line, CompilerError& e) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A version message keeps its prefix because its table pattern includes it; "error : " is cut
    // off as 8 characters.
    const bool version = line.rfind("Version : ", 0) == 0;
    if (!version && line.rfind("error : ", 0) != 0) return false;
    size_t pos = version ? 0 : 8;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (line.compare(pos, 7, "at row(") == 0) {
        // Points at the opening bracket, the last of the 7 characters just matched. If no number
        // follows, pos does not move and the position text stays in the message.
        size_t at = pos + 6;
        if (ReadNumberInBrackets(line, at, e.row)) {
            pos = at;
            if (line.compare(pos, 6, ", col(") == 0) {
                at = pos + 5;
                if (ReadNumberInBrackets(line, at, e.col)) pos = at;
            }
            while (pos < line.size() && (line[pos] == ',' || line[pos] == ' ')) ++pos;
        }
    }
    e.message = line.substr(pos);
    return true;
}

}  // namespace

// Every outcome but a rejection has one fixed sentence; a rejection goes on to the compiler's
// messages. The timeout is cut to whole seconds, so 1500 ms reads as 1.
std::wstring CompileFailureReason(const TriggerCompileResult& result, DWORD timeoutMs) {
    switch (result.failure) {
        case TriggerCompileFailure::kNone: return {};
        case TriggerCompileFailure::kNotStarted: return L"无法启动触发编译程序";
        case TriggerCompileFailure::kTimedOut:
            return L"触发编译程序未能在 " + std::to_wstring(timeoutMs / 1000) + L" 秒内完成";
        case TriggerCompileFailure::kBadImage: return L"触发编译程序没有给出有效的触发映像";
        case TriggerCompileFailure::kRejected: break;
    }
    constexpr size_t kShown = 5;
    std::vector<std::wstring> lines;
    size_t errors = 0;
    size_t start = 0;
    const std::string& text = result.messages;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        CompilerError e;
        // ParseErrorLine runs first, so only error lines raise the count. Counting continues past
        // kShown without translating: 8 errors give five lines and a closing line that names 3
        // more.
        if (ParseErrorLine(text.substr(start, end - start), e) && ++errors <= kShown) {
            std::wstring words = TranslateMessage(e.message);
            if (words.empty()) words = L"触发语句有误";
            std::wstring where;
            if (e.row > 0) where = L"第 " + std::to_wstring(e.row) + L" 行";
            if (e.row > 0 && e.col > 0) where += L"第 " + std::to_wstring(e.col) + L" 列";
            lines.push_back(where.empty() ? words : where + L"：" + words);
        }
        // Steps over the newline; after a last line without one, start passes the end and the loop
        // stops.
        start = end + 1;
    }
    // Reached with no lines when the output held no recognised error, so a rejection still gets a
    // reason.
    if (lines.empty()) return L"触发编译程序拒绝了触发语句";
    std::wstring reason;
    for (const std::wstring& line : lines) reason += (reason.empty() ? L"" : L"\n") + line;
    if (errors > kShown)
        reason += L"\n另有 " + std::to_wstring(errors - kShown) + L" 处错误";
    return reason;
}

TriggerCompileRequest CompileTargetOf(const std::wstring& model) {
    TriggerCompileRequest r;
    r.timeout_ms = kCompileCheckTimeoutMs;
    // A model that is not found keeps the request's default rate, version and largest; only the
    // timeout is set.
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
    // Set before GetText so that a builder which writes these fields into its text uses the
    // check's values. They are not restored, so a caller wanting others must set them again.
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
    // No text means no compiler run: ran is not set, and the builder's LastError, if any, serves
    // as both error and reason.
    if (text.empty()) {
        result.error =
            builder.LastError().empty() ? L"the trigger has no text" : builder.LastError();
        result.reason = builder.LastError().empty() ? L"触发没有触发语句" : builder.LastError();
        return result;
    }
    target.text = platform::WideToUtf8(text);
    result.ran = true;
    // A supplied runner takes the place of the real compiler. target is a copy, so adding the text
    // leaves the caller's request unchanged.
    TriggerCompileResult r = run ? run(target) : CompileTriggerText(target);
    result.ok = r.ok;
    if (!r.ok) {
        result.reason = CompileFailureReason(r, target.timeout_ms);
        platform::Log(L"Orvane: the trigger check failed: " + r.error);
    }
    // Moved only after the log line above has used it.
    result.error = std::move(r.error);
    return result;
}

}  // namespace Orvane3
