/*
 * Turns one UART character into a chain of trigger steps, with its settings held in an XML
 * parameter sheet. The constructor loads the sheet and binds six of its values to public fields;
 * SetParams checks new values, writes them to the sheet and reloads the fields from it. BuildText
 * works from the fields alone: it gets the line levels from BuildBitPattern, which asks ParityBit
 * for the parity, groups equal levels into runs and writes two steps for each run. Step names are
 * built with numeric suffixes that RemoveZeroSuffixes shortens at the end.
 */
#include "Trigger/Logic/Tolmek/Tolmek.h"

#include <new>

#include "platform/number.h"

#define TOLMEK_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3::Tolmek {
namespace {

// The parameter sheet the builder offers.
constexpr const wchar_t* kTemplate =
    L"<SETUPS TYPE=\"LOGIC\" CTYPE=\"Category\" VALUE=\"1\" CAPTION=\"基本参数设置\">"
    L"<PARAMS NAME=\"params\" CAPTION=\"UART数据触发\" CTYPE=\"category\" VALUE=\"1\">"
    L"<BUS NAME=\"P_BUS\" CTYPE=\"COMBOX\" OPTIONS=\"\" VALUE=\"\" EDITABLE=\"0\" CAPTION=\"总线\" "
    L"TIP=\"选择信号线\" BUSTYPE=\"[1]\" MARK=\"\"/>"
    L"<PARAM NAME=\"BaudRate\" CTYPE=\"COMBOX\" "
    L"OPTIONS=\"300;600;1200;2400;4800;9600;19200;38400;56800;115200\" VALUE=\"115200\" "
    L"EDITABLE=\"1\" CAPTION=\"波特率\" TIP=\"请输入波特率\" HIDE=\"0\" ENABLE=\"1\"/>"
    L"<PARAM NAME=\"DataLength\" CTYPE=\"COMBOX\" OPTIONS=\"4;5;6;7;8;12;16\" VALUE=\"4\" "
    L"EDITABLE=\"1\" CAPTION=\"数据宽度\" TIP=\"请输入数据宽度\" HIDE=\"0\" ENABLE=\"1\"/>"
    L"<PARAM NAME=\"StopBit\" CTYPE=\"COMBOX\" OPTIONS=\"1;2\" VALUE=\"1\" EDITABLE=\"0\" "
    L"CAPTION=\"结束位Bit数\" TIP=\"请选择结束位bit数\" HIDE=\"0\" ENABLE=\"1\"/>"
    L"<PARAM NAME=\"ParityMode\" CTYPE=\"ENUM\" OPTIONS=\"Even;Odd;Mark;Space;None\" VALUE=\"4\" "
    L"EDITABLE=\"0\" CAPTION=\"校验类型\" TIP=\"请输入校验类型\" HIDE=\"0\" ENABLE=\"1\"/>"
    L"<PARAM NAME=\"Reverse\" CTYPE=\"ENUM\" OPTIONS=\"FALSE;TRUE\" VALUE=\"0\" EDITABLE=\"0\" "
    L"CAPTION=\"取反\" TIP=\"将数据反向\" HIDE=\"0\" ENABLE=\"1\"/>"
    L"<PARAM NAME=\"TriggerData\" CTYPE=\"EDIT\" VALUE=\"1\" EDITABLE=\"1\" CAPTION=\"触发数据\" "
    L"TIP=\"请输入您需要触发的数据\" HIDE=\"0\" ENABLE=\"1\"/>"
    L"</PARAMS>"
    L"<MODULES NAME=\"Modules\" CAPTION=\"使用到的模块\" CTYPE=\"category\" HIDE=\"1\" VALUE=\"1\">"
    L"<MODULE NAME=\"M_TIMER\" CAPTION=\"计时器\" CTYPE=\"ENUM\" DTYPE=\"TIMER\" OPTIONS=\"\" "
    L"VALUE=\"timer[0]\" TIP=\"选择该模块中需要使用的资源模块\"/>"
    L"</MODULES></SETUPS>";

std::wstring Ns(uint64_t value) {
    return platform::FormatUInt(value) + L"ns";
}

bool IsRunChar(wchar_t c) {
    return c == L'_' || (c >= L'0' && c <= L'9');
}

}  // namespace

CTriggerBuilder::CTriggerBuilder() {
    if (!doc_.LoadXml(kTemplate)) return;
    params_ = doc_.GetChildByName(L"PARAMS");
    if (params_ == 0 || params_ == kInvalidXmlNodeId) return;
    // The order must follow the sheet: the bus is child 1, so field n belongs to child n + 2.
    // SetParams relies on the same positions.
    uint32_t* fields[] = {&bitRate, &dataBits, &stopBits, &parityMode, &inversion, &triggerData};
    for (int n = 0; n < 6; ++n)
        doc_.BindValue<XMLVALUE::UINT32>(doc_.MakeChildId(params_, n + 2), L"VALUE", fields[n]);
    bound_ = true;
    // Copies the field defaults into the sheet, so a new builder shows 9600 and 8 rather than the
    // template's 115200 and 4.
    doc_.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
}

void CTriggerBuilder::GetInfo(std::wstring& info) {
    doc_.GetXml(info);
}

void CTriggerBuilder::SetParams(const std::wstring& params, std::wstring& error) {
    if (!bound_) return;
    CXMLDocument given(L"INFO");
    if (!given.LoadXml(params)) return;
    // The values are matched by position; the bus at position 1 is skipped.
    const int64_t count = doc_.GetChildCount(params_);
    // Checked before anything changes: a bit rate of 0 would divide by zero, and trigger data
    // wider than the data bits would silently drop the parity and stop bits.
    uint32_t rate = bitRate, bits = dataBits, data = triggerData;
    std::wstring values[8];
    for (int64_t n = 2; n <= count && n <= 7; ++n) {
        std::wstring v;
        if (given.GetAttribute(given.MakeChildId(0, n), L"VALUE", v)) values[n] = v;
    }
    uint32_t parsed = 0;
    if (!values[2].empty() && platform::ParseUInt32Exact(values[2], parsed)) rate = parsed;
    if (!values[3].empty() && platform::ParseUInt32Exact(values[3], parsed)) bits = parsed;
    if (!values[7].empty() && platform::ParseUInt32Exact(values[7], parsed)) data = parsed;
    if (rate == 0) {
        error = L"波特率不能为0";
        return;
    }
    if (bits == 0 || bits > 32) {
        error = L"数据宽度必须在1到32之间";
        return;
    }
    // Shifting a 32-bit value by 32 is undefined, and 32 data bits hold any value. With 8 bits,
    // 256 >> 8 leaves 1 and is refused.
    if (bits < 32 && (data >> bits) != 0) {
        error = L"触发数据超出数据宽度";
        return;
    }
    for (int64_t n = 2; n <= count && n <= 7; ++n) {
        std::wstring v;
        if (given.GetAttribute(given.MakeChildId(0, n), L"VALUE", v))
            doc_.SetAttribute(doc_.MakeChildId(params_, n), L"VALUE", v);
    }
    // BuildText reads the fields, not the sheet, so without this load it would go on using the old
    // values.
    doc_.ExchangeBoundValues(0, XML_EXCHANGE_LOAD);
}

uint32_t CTriggerBuilder::ParityBit(uint32_t data) const {
    if (parityMode == kMark) return 1;
    if (parityMode == kSpace) return 0;
    // The ones are counted over whole groups of four bits: 5 data bits give a width of 8.
    const uint32_t width = 4 * ((dataBits + 3) / 4);
    const uint64_t mask = width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1);
    const uint32_t ones = static_cast<uint32_t>(__builtin_popcountll(data & mask));
    return parityMode == kOdd ? 1 - (ones % 2) : ones % 2;
}

// Inversion swaps the level of every bit, while parity is worked out from the value as given. Data
// 0x55 with 8 bits, no parity and one stop bit gives 1 0 1 0 1 0 1 0 1.
std::vector<int> CTriggerBuilder::BuildBitPattern() const {
    const int one = inversion ? 0 : 1;
    const int zero = inversion ? 1 : 0;
    std::vector<int> pattern;
    uint64_t data = triggerData;
    for (uint32_t b = 0; b < dataBits; ++b) {
        pattern.push_back((data & 1) ? one : zero);
        data >>= 1;
    }
    if (data != 0) return pattern;
    if (parityMode != kNone) pattern.push_back(ParityBit(triggerData) ? one : zero);
    pattern.push_back(one);
    if (stopBits == 2) pattern.push_back(one);
    return pattern;
}

std::wstring CTriggerBuilder::StepName(const std::wstring& base, int n) {
    return base + L"_" + std::to_wstring(n);
}

std::wstring CTriggerBuilder::RemoveZeroSuffixes(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'_' || !(i + 1 < text.size() && IsRunChar(text[i + 1]))) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsRunChar(text[end])) ++end;
        std::wstring run = text.substr(i, end - i);
        const bool named = end < text.size() && (text[end] == L' ' || text[end] == L':' ||
                                                 text[end] == L'}' || text[end] == L';');
        // Only a suffix that ends a name is shortened, by whole _0 parts: STEPT_NAME_1_0: becomes
        // STEPT_NAME_1:, but STEPT_NAME_1_10: stays.
        if (named)
            while (run.size() >= 2 && run.compare(run.size() - 2, 2, L"_0") == 0)
                run.resize(run.size() - 2);
        out += run;
        i = end;
    }
    return out;
}

void CTriggerBuilder::BuildText(std::wstring& text) {
    if (bitRate == 0) return;  // refused by SetParams; never divide by it
    const int zero = inversion ? 1 : 0;
    // The start bit leaves the idle level: with inversion the line goes high.
    text = StepName(L"STEPT_NAME", 0) + L":if(bus[P_BUS] " +
           (inversion ? L"goes high" : L"goes low") + L"){M_TIMER.start;goto next;}\r\n";
    const std::wstring base = StepName(L"STEPT_NAME", 1);
    std::vector<int> pattern = BuildBitPattern();
    // The pattern lacks the start bit, so the first run begins at that bit's level with length 1,
    // and left counts one bit more than the pattern.
    int level = zero;
    uint64_t run = 1;
    uint64_t left = pattern.size() + 1;
    int i = 0;
    // Bit period and tolerance in whole nanoseconds: at 115200 they are 8680 and 3472, so a single
    // bit must last between 5208 and 12152.
    const uint64_t t = 1000000000ull / bitRate;
    const uint64_t q = 400000000ull / bitRate;
    size_t at = 0;
    while (at < pattern.size()) {
        while (at < pattern.size() && pattern[at] == level) {
            ++run;
            ++at;
        }
        const std::wstring lower = Ns(t * run - q), upper = Ns(t * run + q);
        const std::wstring lv = std::to_wstring(level);
        // The last run ends in the stop bit, whose level is also the idle level, so the line may
        // stay there: this run gets no upper limit and succeeds once it outlasts upper.
        if (at < pattern.size())
            text += StepName(base, i) + L":if(bus[P_BUS]==" + lv + L" lasts " + lower + L"<time<" +
                    upper + L"){M_TIMER.clear;goto " + StepName(base, i + 2) +
                    L";}else{goto next;}\r\n";
        else
            text += StepName(base, i) + L":if(bus[P_BUS]==" + lv + L" lasts time>" + upper +
                    L"){M_TIMER.clear;TRUE_ACTION}else{goto next;}\r\n";
        // The timer is cleared when a run passes, so its limit covers the bits from this run to
        // the character's end: 10 bits at 115200 give 8680 * 10 + 3472 = 90272 ns.
        text += StepName(base, i + 1) + L":if(M_TIMER>=" + Ns(t * left + q) +
                L"){ M_TIMER.clear;FALSE_ACTION}\r\n";
        left -= run;
        // The inner loop stopped at a bit of the other level, so the next run starts empty and
        // takes in at least that bit, which keeps the outer loop moving.
        run = 0;
        level = 1 - level;
        i += 2;
    }
    text = RemoveZeroSuffixes(text);
}

}  // namespace Orvane3::Tolmek

TOLMEK_EXPORT Orvane3::ITriggerBuilder* CreateTriggerBuilder() {
    return new (std::nothrow) Orvane3::Tolmek::CTriggerBuilder();
}
