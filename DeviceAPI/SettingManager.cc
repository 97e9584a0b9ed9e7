/*
 * Builds the property sheet of the capture settings as XML and applies the user's edits to the
 * shared parameter record. GetSettings picks one of two sheet builders by model; each fills a
 * table of groups and items whose options and enable flags are computed from the live record.
 * Edits go the other way: ApplySettings wraps one item into a small PARAMETERS document, and
 * ApplyParameters converts the plain fields first and the interdependent ones after them, in a
 * fixed order. Either the whole document is applied or the record and the saved channel-mode
 * values are put back. A record must be set before either direction does anything.
 */
#include "DeviceAPI/SettingManager.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// Number part of a rate; RateOptions multiplies it by the unit of the current rate. The order here
// is the order of the drop-down list.
constexpr double kRateValues[] = {500, 200, 100, 50, 20, 10, 5, 2, 1};
constexpr const wchar_t* kUnitTexts[] = {L"Hz", L"KHz", L"MHz", L"GHz"};
constexpr uint64_t kUnitMultipliers[] = {1, 1000, 1000000, 1000000000};
// Entry i is the text for 512 << i bytes. In half-channel mode MemoryOptions reads entry i + 1, so
// the table needs one entry more than there are candidates: the last index used is 17 + 1 = 18.
constexpr const wchar_t* kMemoryTexts[] = {
    L"512B", L"1K", L"2K", L"4K", L"8K", L"16K", L"32K", L"64K", L"128K", L"256K",
    L"512K", L"1M", L"2M", L"4M", L"8M", L"16M", L"32M", L"64M", L"128M"};
constexpr int kMemoryCandidates = 18;  // 512 to 64M; 128M is only a half-channel text

// Rates the edits settle on.
constexpr double kRegisterFastRate = 500000000.0;
constexpr double kSixteenClockBase = 100000000.0;
// At or below this rate an edit settles on 1000 Hz, which is the 100 MHz base divided by 100000.
constexpr double kSixteenSlowestRate = 1000.0;
constexpr double kHighSpeedRate = 5000000000.0;
constexpr double kHalfChannelRate = 1000000000.0;
// MemoryText shows this as "5K", a text that is not in the options list; the item is disabled in
// that mode.
constexpr uint32_t kHighSpeedMemory = 5120;
constexpr uint32_t kHighSpeedTrigPos = 39;

// The first unit of the sheet's table in the unit table above.
int FirstUnit(const ModelRecord& model) {
    // Unit indexes in the sheet count from the model's own first unit, so unit 0 is KHz on the
    // 16-channel model and Hz on the others.
    return model.sixteenChannel ? 1 : 0;
}

// True is written as "-1", not "1", in the ENABLE attributes computed from the record.
std::wstring Flag(bool value) {
    return value ? L"-1" : L"0";
}

std::wstring Number(double value) {
    return FormatParamDouble(value);
}

// Callers cast 32-bit fields to uint64_t before calling Number: a uint32_t converts equally well
// to double and to uint64_t, and the call would be ambiguous.
std::wstring Number(uint64_t value) {
    return platform::FormatUInt(value);
}

// One item: the attributes in the order the pane lists them, each only when given.
struct Item {
    // The sheet tables below fill this struct by position, so a field moved or inserted here
    // shifts the meaning of every item. nullptr leaves out a pointer attribute; an empty string
    // leaves out options or enable, while value is written even when empty.
    const wchar_t* ctype;
    const wchar_t* name;
    std::wstring options;
    const wchar_t* vtype = nullptr;
    const wchar_t* min = nullptr;
    const wchar_t* max = nullptr;
    std::wstring value;
    const wchar_t* editable = nullptr;
    std::wstring enable;  // empty: not written
    const wchar_t* caption = L"";
    const wchar_t* tip = L"";
};

bool AddItem(xmlNode* group, const Item& item) {
    xmlNode* e = AppendChildElement(group, L"SETUP");
    if (!e) return false;
    // Each step runs only while ok still holds, so the first attribute that cannot be added ends
    // the item and fails the whole sheet.
    bool ok = AddAttribute(e, L"CTYPE", item.ctype) && AddAttribute(e, L"NAME", item.name);
    if (ok && !item.options.empty()) ok = AddAttribute(e, L"OPTIONS", item.options);
    if (ok && item.vtype) ok = AddAttribute(e, L"VTYPE", item.vtype);
    if (ok && item.min) ok = AddAttribute(e, L"MIN", item.min);
    if (ok && item.max) ok = AddAttribute(e, L"MAX", item.max);
    if (ok) ok = AddAttribute(e, L"VALUE", item.value);
    if (ok && item.editable) ok = AddAttribute(e, L"EDITABLE", item.editable);
    if (ok && !item.enable.empty()) ok = AddAttribute(e, L"ENABLE", item.enable);
    return ok && AddAttribute(e, L"CAPTION", item.caption) && AddAttribute(e, L"TIP", item.tip);
}

struct Group {
    const wchar_t* caption;
    const wchar_t* tip;
    bool enable;  // the group carries ENABLE "1"
    std::vector<Item> items;
};

xmlNode* AddGroup(xmlNode* root, const wchar_t* caption, const wchar_t* tip, bool enable) {
    xmlNode* g = AppendChildElement(root, L"GROUP");
    if (!g) return nullptr;
    bool ok = AddAttribute(g, L"CTYPE", L"category") && AddAttribute(g, L"CAPTION", caption);
    if (ok && enable) ok = AddAttribute(g, L"ENABLE", L"1");
    ok = ok && AddAttribute(g, L"TIP", tip) && AddAttribute(g, L"VALUE", L"1");
    return ok ? g : nullptr;
}

// Stops at the first group or item that fails and leaves what was already added in the document;
// the caller learns of it from the result only.
bool AddGroups(xmlNode* root, const std::vector<Group>& groups) {
    for (const auto& g : groups) {
        xmlNode* group = AddGroup(root, g.caption, g.tip, g.enable);
        if (!group) return false;
        for (const auto& item : g.items)
            if (!AddItem(group, item)) return false;
    }
    return true;
}

// The sheet's pieces that depend on the record.
std::wstring RateOptions(const ModelRecord& model, const CThessenParam& p) {
    // The list is in the unit the current rate falls into, so it changes with the rate. With a
    // largest rate of 200 MHz and a current rate of 10 MHz the unit is MHz, 500 is left out and
    // the list starts at 200.
    const FrequencySplit split = SplitFrequency(model, p.SAMPLEFREQ);
    const double multiplier = double(UnitMultiplier(model, split.unit));
    std::wstring list;
    for (double r : kRateValues) {
        if (r * multiplier <= model.largestRate) list += Number(r) + L";";
    }
    return list;
}

// Offers the units in which the current number stays within the model's largest rate. The products
// grow with i, so the limit cuts units from the end only, and an option's place in the list stays
// equal to the unit index that SAMPLEFREQUNIT carries.
std::wstring UnitOptions(const ModelRecord& model, const CThessenParam& p) {
    const FrequencySplit split = SplitFrequency(model, p.SAMPLEFREQ);
    // Normal mode does not offer the last unit, GHz; the other channel modes need it to show their
    // forced rates of 1 and 5 GHz.
    const int n = UnitCount(model) - (p.CHANNELTYPE == 0 ? 1 : 0);
    std::wstring list;
    for (int i = 0; i < n; ++i) {
        if (double(UnitMultiplier(model, i)) * split.value <= model.largestRate)
            list += std::wstring(kUnitTexts[FirstUnit(model) + i]) + L";";
    }
    return list;
}

std::wstring MemoryOptions(const ModelRecord& model, const CThessenParam& p) {
    // The record holds half of the depth shown in half-channel mode: a stored 512 is listed as
    // "1K". The limit below is tested against the stored size, not the text.
    const int k = p.CHANNELTYPE == 1 ? 1 : 0;
    std::wstring list;
    for (int i = 0; i < kMemoryCandidates; ++i) {
        if ((uint64_t(512) << i) <= model.memoryDepth)
            list += std::wstring(kMemoryTexts[i + k]) + L";";
    }
    return list;
}

std::wstring MemoryText(const CThessenParam& p) {
    // The counterpart of the MEMORYSIZE edit: a stored 2048 in half-channel mode becomes 4096 and
    // reads "4K". The 64-bit shift keeps a large size from overflowing, and the divisions below
    // drop any remainder.
    const uint64_t m = uint64_t(p.MEMORYSIZE) << (p.CHANNELTYPE == 1 ? 1 : 0);
    if (m >= 1048576) return Number(m / 1048576) + L"M";
    if (m >= 1024) return Number(m / 1024) + L"K";
    return Number(m) + L"B";
}

std::wstring ChannelModeOptions(const ModelRecord& model) {
    std::wstring list;
    // An option's place in this list is the number the sheet shows and takes back as CHANNELTYPE,
    // so the model's order of modes matters.
    for (const wchar_t* mode : model.ChannelModes()) list += std::wstring(mode) + L";";
    return list;
}

// The enable flags mirror what ApplySpecial forces: mode 2 locks memory size, trigger position,
// compression and trigger type, and mode 1 locks the second pod's voltage. A setting newly forced
// there needs its flag here, or the sheet would offer an edit the mode does not expect.
bool BuildRegisterSheet(xmlNode* root, const ModelRecord& model, const CThessenParam& p) {
    const FrequencySplit split = SplitFrequency(model, p.SAMPLEFREQ);
    const bool mode0 = p.CHANNELTYPE == 0, notHalf = p.CHANNELTYPE != 1,
               notFast = p.CHANNELTYPE != 2;
    // The rate can be edited only with sample type 0 in normal mode. The clock edge works the
    // other way round: its enable flag is the sample type itself, so it is off at 0.
    const bool rateEnabled = p.SAMPLETYPE == 0 && mode0;
    const wchar_t* kVoltages = L"1.5;1.8;2.5;3.3;5";
    const wchar_t* kBool = L"False;True";
    return AddGroups(
        root,
        {
            {L"采样",
             L"设置采样的频率和模式",
             false,
             {{L"enum", L"SAMPLETYPE", L"异步采样;同步采样", L"ENUM", nullptr, nullptr,
               Number(uint64_t(p.SAMPLETYPE)), nullptr, Flag(mode0), L"采样模式",
               L"机器的采样模式"},
              {L"combox", L"SAMPLEFREQVAL", RateOptions(model, p), L"FLOAT", nullptr, nullptr,
               Number(split.value), nullptr, Flag(rateEnabled), L"频率值", L"采样用的频率数值部分"},
              {L"enum", L"SAMPLEFREQUNIT", UnitOptions(model, p), L"ENUM", nullptr, nullptr,
               Number(uint64_t(split.unit)), nullptr, Flag(rateEnabled), L"频率单位",
               L"采样频率的单位"},
              {L"enum", L"POSITIVEEDGE", L"上升沿;下降沿;双边沿", L"ENUM", nullptr, nullptr,
               Number(uint64_t(p.POSITIVEEDGE)), nullptr, Number(uint64_t(p.SAMPLETYPE)),
               L"时钟类型", L"异步采样的输入时钟信号类型"}}},
            {L"门限电压",
             L"设置信号的高电平阈值",
             false,
             {{L"combox", L"PODAVOLTAGE", kVoltages, L"FLOAT", nullptr, nullptr,
               Number(p.PODAVOLTAGE), L"1", L"", L"POD A(上)电压(V)",
               L"POD A(上)的门限电压值(-10~10V)"},
              {L"combox", L"PODBVOLTAGE", kVoltages, L"FLOAT", nullptr, nullptr,
               Number(p.PODBVOLTAGE), L"1", Flag(notHalf), L"POD B(下)电压(V)",
               L"POD B(下)门限电压值(-10~10V)"}}},
            {L"采集控制",
             L"设置采集数据的方法和存储容量",
             true,
             {{L"combox", L"MEMORYSIZE", MemoryOptions(model, p), nullptr, nullptr, nullptr,
               MemoryText(p), nullptr, Flag(notFast), L"存储深度", L"采集时使用的存储深度"},
              {L"slider", L"TRIGPOS", L"", L"ULONG", L"1", L"99", Number(uint64_t(p.TRIGPOS)),
               nullptr, Flag(notFast), L"触发位置", L"触发点相对存储区域的位置(1~99)"},
              {L"enum", L"COMPRESS", kBool, L"ENUM", nullptr, nullptr,
               platform::FormatInt(p.COMPRESS), nullptr, Flag(notFast), L"压缩",
               L"是否使用压缩模式，压缩模式时必须预留一个通道"}}},
            {L"滤波",
             L"设置滤波方式",
             false,
             {{L"enum", L"FILTERBUS", kBool, L"ENUM", nullptr, nullptr,
               platform::FormatInt(p.FILTERBUS), L"1", L"", L"总线滤波", L"是否使用硬件总线滤波"},
              {L"enum", L"FILTERCHANNEL", kBool, L"ENUM", nullptr, nullptr,
               platform::FormatInt(p.FILTERCHANNEL), L"1", L"", L"通道滤波",
               L"是否使用硬件通道滤波"},
              {L"combox", L"SOFTWAREFILTER", L"0;1;2;3", L"ULONG", nullptr, nullptr,
               Number(uint64_t(p.SOFTWAREFILTER)), L"1", L"", L"软件滤波",
               L"软件滤波级别，在显示时将忽略指定采样点个数以下的电平"}}},
            {L"其他",
             L"其他设置项",
             false,
             {{L"enum", L"TRIGTYPE", L"状态优先;位置优先", L"ENUM", nullptr, nullptr,
               Number(uint64_t(p.TRIGTYPE)), nullptr, Flag(notFast), L"触发模式",
               L"设置触发点的优先放置位置"},
              {L"enum", L"CHANNELTYPE", ChannelModeOptions(model), L"ENUM", nullptr, nullptr,
               Number(uint64_t(p.CHANNELTYPE)), L"1", L"", L"通道模式", L"通道的使用范围和模式"}}},
        });
}

// Leaves out sample type, clock edge, compression, channel filter, trigger type and channel mode.
// The voltage and the memory size are shown with ENABLE "0", for information only. The bus filter
// offers 0 to 2 here instead of False and True.
bool BuildSixteenSheet(xmlNode* root, const ModelRecord& model, const CThessenParam& p) {
    const FrequencySplit split = SplitFrequency(model, p.SAMPLEFREQ);
    const bool rateEnabled = p.SAMPLETYPE == 0 && p.CHANNELTYPE == 0;
    return AddGroups(
        root,
        {
            {L"采样频率",
             L"设置采样的频率和模式",
             false,
             {{L"combox", L"SAMPLEFREQVAL", RateOptions(model, p), L"FLOAT", nullptr, nullptr,
               Number(split.value), nullptr, Flag(rateEnabled), L"频率值", L"采样用的频率数值部分"},
              {L"enum", L"SAMPLEFREQUNIT", UnitOptions(model, p), L"ENUM", nullptr, nullptr,
               Number(uint64_t(split.unit)), nullptr, Flag(rateEnabled), L"频率单位",
               L"采样频率的单位"}}},
            {L"门限电压",
             L"设置信号的高电平阈值",
             false,
             {{L"combox", L"PODAVOLTAGE", L"1.77;1.8;2.5;3.3;5", L"FLOAT", nullptr, nullptr,
               Number(p.PODAVOLTAGE), L"0", L"0", L"POD电压(V)",
               L"POD A(上)的门限电压值(-10~10V)"}}},
            {L"采集控制",
             L"设置采集数据的方法和存储容量",
             true,
             {{L"combox", L"MEMORYSIZE", MemoryOptions(model, p), nullptr, nullptr, nullptr,
               MemoryText(p), nullptr, L"0", L"存储深度", L"采集时使用的存储深度"},
              {L"slider", L"TRIGPOS", L"", L"ULONG", L"1", L"99", Number(uint64_t(p.TRIGPOS)),
               nullptr, Flag(p.CHANNELTYPE != 2), L"触发位置", L"触发点相对存储区域的位置(1~99)"}}},
            {L"滤波",
             L"设置滤波方式",
             false,
             {{L"enum", L"FILTERBUS", L"0;1;2", L"ENUM", nullptr, nullptr,
               platform::FormatInt(p.FILTERBUS), L"1", L"", L"总线滤波", L"是否使用硬件总线滤波"},
              {L"combox", L"SOFTWAREFILTER", L"0;1;2;3", L"ULONG", nullptr, nullptr,
               Number(uint64_t(p.SOFTWAREFILTER)), L"1", L"", L"软件滤波",
               L"软件滤波级别，在显示时将忽略指定采样点个数以下的电平"}}},
        });
}

// The first child element of that name, or null.
const xmlNode* ChildElement(const xmlNode* parent, std::wstring_view name) {
    // libxml2 keeps element names in UTF-8, so the name is converted once before the loop. Text
    // and comment nodes are passed over, and of several children with the same name the first one
    // counts.
    const std::string n = platform::WideToUtf8(name);
    for (const xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && n == reinterpret_cast<const char*>(c->name)) return c;
    return nullptr;
}

bool ToUInt(const std::wstring& text, uint32_t& out) {
    // out is written only after a successful conversion; the limits passed are those of the target
    // type, so the narrowing cast below loses nothing.
    int64_t v;
    if (!ParseParamInt(text, 0, std::numeric_limits<uint32_t>::max(), v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ToInt(const std::wstring& text, int32_t& out) {
    int64_t v;
    if (!ParseParamInt(text, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), v))
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int UnitCount(const ModelRecord& model) {
    return model.sixteenChannel ? 3 : 4;
}

uint64_t UnitMultiplier(const ModelRecord& model, int unit) {
    const int i = FirstUnit(model) + unit;
    // Both ends are tested before the table is read. On the 16-channel model unit 3 would be index
    // 4, past the end, and unit -1 would be index 0, the Hz that model does not have; both give 0.
    return (unit >= 0 && i < 4) ? kUnitMultipliers[i] : 0;
}

// Tries the units from the largest down: 200 MHz gives 200 and unit 2 on a register model, unit 1
// on the 16-channel model. A rate that is zero, negative or not a number passes no comparison and
// falls through to the zero result.
FrequencySplit SplitFrequency(const ModelRecord& model, double rate) {
    for (int u = UnitCount(model) - 1; u >= 0; --u) {
        const double m = double(UnitMultiplier(model, u));
        if (m <= rate) return {rate / m, u};
    }
    return {0, 0};
}

// The model is kept by reference and has to outlive the manager.
SettingManager::SettingManager(const ModelRecord& model) : model_(model) {
    // Leaving a channel mode that was not entered through the sheet (it came with a stored
    // project) puts back the model's defaults.
    const CThessenParam defaults(model);
    // Filled by position in the order SavedMode declares; four neighbours are all uint32_t, so a
    // swap would compile unnoticed.
    saved_ = {defaults.SAMPLEFREQ, defaults.MEMORYSIZE, defaults.SAMPLETYPE,
              defaults.TRIGPOS,    defaults.TRIGTYPE,   defaults.COMPRESS};
}

SettingManager::~SettingManager() = default;

// Shares the caller's record, so edits show up at every other holder. The values saved for leaving
// a channel mode are not touched by the exchange.
void SettingManager::SetParameters(std::shared_ptr<CThessenParam> parameters) {
    params_ = std::move(parameters);
}

// The text is assigned even when building failed half way, so a caller must look at the result
// before using it.
BOOL SettingManager::GetSettings(std::wstring* text) const {
    if (!params_ || !text) return FALSE;
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"ROOT");
    bool ok = root && AddAttribute(root, L"CTYPE", L"category") &&
              AddAttribute(root, L"CAPTION", L"设备设置") &&
              AddAttribute(root, L"TIP", L"设置设备的运行参数") &&
              AddAttribute(root, L"VALUE", L"1");
    if (ok) {
        ok = model_.sixteenChannel ? BuildSixteenSheet(root, model_, *params_)
                                   : BuildRegisterSheet(root, model_, *params_);
    }
    *text = doc.GetXml(FALSE);
    return ok ? TRUE : FALSE;
}

// Turns a single edit into a one-item document so that it gets the same conversion, dependencies
// and rollback as a full set. A path naming "TRIGPOS" with the value 40 becomes PARAMETERS with
// one TRIGPOS child holding 40. A name that matches no field changes nothing and answers 1.
int SettingManager::ApplySettings(std::wstring_view path, std::wstring_view value) {
    if (path.find(L"/ROOT") == std::wstring_view::npos) return 1;
    const size_t open = path.find(L'"');
    // Without a first quote, open + 1 would wrap from npos to 0 and search from the start, so npos
    // is passed on instead.
    const size_t close = open == std::wstring_view::npos ? open : path.find(L'"', open + 1);
    if (close == std::wstring_view::npos) return 0;  // no item named: nothing to apply
    const std::wstring_view name = path.substr(open + 1, close - open - 1);
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"PARAMETERS");
    xmlNode* item = root ? AppendChildElement(root, name) : nullptr;
    if (!item) return 0;  // not an element name
    const std::string utf8 = platform::WideToUtf8(value);
    // This libxml2 call takes raw text, so a value holding & or < stays text and does not turn
    // into markup.
    xmlNodeAddContent(item, reinterpret_cast<const xmlChar*>(utf8.c_str()));
    return ApplyParameters(doc.GetXml(FALSE));
}

// Handles the settings that change others or need more than a conversion. It may return false with
// the record already touched; ApplyParameters, its only caller here, restores the copy. That
// caller has also checked that params_ is set.
bool SettingManager::ApplySpecial(const std::wstring& key, const std::wstring* text, int& result) {
    result = 0;
    if (!text) return true;
    CThessenParam& p = *params_;
    const bool sixteen = model_.sixteenChannel;
    if (key == L"SAMPLEFREQVAL") {
        double v;
        // Written as a negation so that a value that is not a number is refused together with zero
        // and negatives; the rate is a divisor further down.
        if (!ParseParamDouble(*text, v) || !(v > 0)) return false;
        // The edit carries only the number, so the unit comes from the rate in force: "5" typed
        // while the rate is 10 MHz means 5 MHz.
        const int u = SplitFrequency(model_, p.SAMPLEFREQ).unit;
        double r = v * double(UnitMultiplier(model_, u));
        // Outside normal mode the rate is taken as it is, without fitting it to the clock divider.
        if (p.CHANNELTYPE != 0) {
            p.SAMPLEFREQ = r;
        } else {
            // A rate the clock divider divides exactly from its base.
            const double base = sixteen ? kSixteenClockBase : kClockBase;
            if (sixteen && r >= base) {
                p.SAMPLEFREQ = base;
            } else if (!sixteen && r > base) {
                p.SAMPLEFREQ = kRegisterFastRate;
            } else {
                if (sixteen && r <= kSixteenSlowestRate) r = kSixteenSlowestRate;
                // Truncating the divider gives a rate at or above the one asked for. On the
                // 16-channel model 30 MHz gives 3.33, cut to 3, and the record gets 33.33 MHz.
                const double n = std::trunc(base / r);
                // A tiny rate can make the quotient infinite, and dividing by that would store a
                // rate of 0.
                if (!std::isfinite(n) || n < 1) return false;
                p.SAMPLEFREQ = base / n;
            }
        }
    } else if (key == L"SAMPLEFREQUNIT") {
        uint32_t u;
        // A unit outside the sheet's table has the multiplier 0 and would turn the rate into 0.
        if (!ToUInt(*text, u) || u >= static_cast<uint32_t>(UnitCount(model_))) return false;
        // The number stays and only the unit changes, so 200 MHz switched to KHz becomes 200 KHz.
        // A result above the clock base becomes the fast rate.
        const double v = SplitFrequency(model_, p.SAMPLEFREQ).value;
        double r = double(UnitMultiplier(model_, static_cast<int>(u))) * v;
        if (r > kClockBase) r = kRegisterFastRate;
        p.SAMPLEFREQ = r;
    } else if (key == L"CHANNELTYPE") {
        uint32_t mode;
        if (!ToUInt(*text, mode)) return false;
        // The old mode is left before the new one is entered. Saving first would store the forced
        // values as if the user had chosen them; in this order a change from 2 to 1, or choosing
        // the same mode twice, still keeps the user's own rate.
        if (p.CHANNELTYPE == 2) {
            p.SAMPLEFREQ = saved_.SAMPLEFREQ;
            p.MEMORYSIZE = saved_.MEMORYSIZE;
            p.COMPRESS = saved_.COMPRESS;
            p.SAMPLETYPE = saved_.SAMPLETYPE;
            p.TRIGPOS = saved_.TRIGPOS;
            p.TRIGTYPE = saved_.TRIGTYPE;
        } else if (p.CHANNELTYPE == 1) {
            // Mode 1 forces only the rate and the sample type, so only these two come back; the
            // memory and trigger settings made meanwhile stay.
            p.SAMPLEFREQ = saved_.SAMPLEFREQ;
            p.SAMPLETYPE = saved_.SAMPLETYPE;
        }
        p.CHANNELTYPE = mode;
        if (mode == 2) {
            saved_ = {p.SAMPLEFREQ, p.MEMORYSIZE, p.SAMPLETYPE, p.TRIGPOS, p.TRIGTYPE, p.COMPRESS};
            p.SAMPLEFREQ = kHighSpeedRate;
            p.MEMORYSIZE = kHighSpeedMemory;
            p.SAMPLETYPE = 0;
            p.COMPRESS = 0;
            p.TRIGPOS = kHighSpeedTrigPos;
            p.TRIGTYPE = 1;
        } else if (mode == 1) {
            // The other saved fields may hold older values here; leaving mode 1 does not read
            // them.
            saved_.SAMPLEFREQ = p.SAMPLEFREQ;
            saved_.SAMPLETYPE = p.SAMPLETYPE;
            p.SAMPLEFREQ = kHalfChannelRate;
            p.SAMPLETYPE = 0;
        }
    } else if (key == L"SAMPLETYPE") {
        if (!ToUInt(*text, p.SAMPLETYPE)) return false;
    } else if (key == L"MEMORYSIZE") {
        // Upper case lets "64k" and "64K" read alike. The letter K or M becomes a point and B is
        // dropped, so "64K" reaches the integer conversion as "64." with the multiplier 1024.
        std::wstring t = platform::AsciiUpper(*text);
        uint64_t multiplier = 1;
        if (t.find(L'K') != std::wstring::npos) multiplier = 1024;
        if (t.find(L'M') != std::wstring::npos) multiplier <<= 20;
        std::wstring digits;
        for (wchar_t c : t) {
            if (c == L'K' || c == L'M')
                digits += L'.';
            else if (c != L'B')
                digits += c;
        }
        uint32_t n;
        if (!ToUInt(digits, n)) return false;
        // The largest multiplier, with both letters present, is 2^30, so the product stays below
        // 2^62 and cannot wrap before the range test.
        uint64_t size = uint64_t(n) * multiplier;
        // The text shows twice the stored size in half-channel mode: "128K" is stored as 65536.
        if (p.CHANNELTYPE == 1) size /= 2;
        // No memory at all, or more than the record holds, is no depth.
        if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return false;
        p.MEMORYSIZE = static_cast<uint32_t>(size);
    }
    // A key that was present asks for a fresh sheet, because it changes option lists, texts or
    // enable flags of other items.
    result = 2;
    return true;
}

// Returns 1 when the text does not parse or has no PARAMETERS root, leaving the record alone; 0 is
// kept for a missing record and for values that do not convert.
int SettingManager::ApplyParameters(std::wstring_view xml) {
    if (!params_) return 0;
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return 1;
    const xmlNode* root = doc.SelectSingleNode(L"./PARAMETERS");
    if (!root) return 1;
    // Both copies are needed: a channel mode edit rewrites saved_ as well as the record.
    const CThessenParam backup(*params_);
    const SavedMode savedBackup = saved_;
    // Assigns into the existing record rather than replacing the pointer, so the other holders see
    // the old values again.
    auto fail = [&] {
        *params_ = backup;
        saved_ = savedBackup;
        return 0;
    };
    CThessenParam& p = *params_;
    // Exactly one of the three member pointers is set in each row and selects the conversion; a
    // row with none would end up using a null d.
    struct Plain {
        const wchar_t* name;
        int32_t CThessenParam::*s;
        uint32_t CThessenParam::*u;
        double CThessenParam::*d;
    } plain[] = {
        {L"COMPRESS", &CThessenParam::COMPRESS, nullptr, nullptr},
        {L"SAMPLEFREQ", nullptr, nullptr, &CThessenParam::SAMPLEFREQ},
        {L"FILTERBUS", &CThessenParam::FILTERBUS, nullptr, nullptr},
        {L"FILTERCHANNEL", &CThessenParam::FILTERCHANNEL, nullptr, nullptr},
        {L"DISPLAYMODE", nullptr, &CThessenParam::DISPLAYMODE, nullptr},
        {L"POSITIVEEDGE", nullptr, &CThessenParam::POSITIVEEDGE, nullptr},
        {L"SOFTWAREFILTER", nullptr, &CThessenParam::SOFTWAREFILTER, nullptr},
        {L"TRIGPOS", nullptr, &CThessenParam::TRIGPOS, nullptr},
        {L"TRIGTYPE", nullptr, &CThessenParam::TRIGTYPE, nullptr},
        {L"CYMOMETERSEL", nullptr, &CThessenParam::CYMOMETERSEL, nullptr},
        {L"VERSION", nullptr, &CThessenParam::VERSION, nullptr},
        {L"PODAVOLTAGE", nullptr, nullptr, &CThessenParam::PODAVOLTAGE},
        {L"PODBVOLTAGE", nullptr, nullptr, &CThessenParam::PODBVOLTAGE},
    };
    for (const auto& f : plain) {
        const xmlNode* child = ChildElement(root, f.name);
        // An absent field keeps its value, which lets a document with a single child serve as an
        // edit.
        if (!child) continue;
        const std::wstring text = GetNodeTextValue(child);
        const bool ok = f.s   ? ToInt(text, p.*f.s)
                        : f.u ? ToUInt(text, p.*f.u)
                              : ParseParamDouble(text, p.*f.d);
        if (!ok) return fail();
    }
    int result = 1;
    // The order carries meaning: the unit edit reuses the number the value edit has just set, both
    // work under the old channel mode, and the memory size is read under the new one, so its
    // halving matches the mode that ends up in force.
    for (const wchar_t* key :
         {L"SAMPLEFREQVAL", L"SAMPLEFREQUNIT", L"CHANNELTYPE", L"SAMPLETYPE", L"MEMORYSIZE"}) {
        const xmlNode* child = ChildElement(root, key);
        const std::wstring text = child ? GetNodeTextValue(child) : std::wstring();
        int applied;
        // A missing key is passed as null, not as empty text: null is skipped, while an empty
        // element goes through conversion like any other value.
        if (!ApplySpecial(key, child ? &text : nullptr, applied)) return fail();
        if (applied == 2) result = 2;
    }
    return result;
}

}  // namespace Orvane3
