/*
 * Converts search conditions between three forms: editable texts, an XML document in which each
 * FINDER element holds INFO fields, and numeric conditions with masked values and sample
 * positions. The writers and ReadFindDocument share the INFO names and the type codes, so a change
 * to either must be made on both sides. The Check functions tidy the texts in place and put range
 * limits in ascending order, while the To functions parse the texts again and keep the limits in
 * the order given. A caller that wants reversed limits swapped therefore runs the checks before
 * converting. The parsing functions that return bool fill their output only on success and
 * otherwise leave a message in the error string.
 */
#include "common/FindCondition.h"

#include <cmath>

#include "common/BitValue.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

// The position in each list is the stored type code, so entries must not be reordered. Here 0 is
// NONE, 1 to 6 compare with one value, and 7 (IN) and 8 (OUT) take two limits.
constexpr const wchar_t* kDataOptions = L"NONE;=;!=;>;<;>=;<=;IN;OUT";
// Code 0 is NONE, 1 and 2 compare with one time, 3 (IN) and 4 (OUT) take two.
constexpr const wchar_t* kTimeOptions = L"NONE;>=;<=;IN;OUT";
// With no NONE entry the codes sit one lower than in the data list: "=" is 0, and IN and OUT are 6
// and 7.
constexpr const wchar_t* kTrendOptions = L"=;!=;>;<;>=;<=;IN;OUT";

void AddInfo(xmlNode* parent, const wchar_t* name, const wchar_t* ctype,
             const std::wstring& caption, const std::wstring& value, const wchar_t* options,
             bool hide, const wchar_t* tip) {
    // A field with HIDE set is still written with its VALUE, so text typed for another comparison
    // type survives a write and a read.
    xmlNode* info = AppendChildElement(parent, L"INFO");
    AddAttribute(info, L"NAME", name);
    AddAttribute(info, L"CTYPE", ctype);
    AddAttribute(info, L"CAPTION", caption);
    AddAttribute(info, L"VALUE", value);
    // Edit fields pass null and get no OPTIONS attribute at all.
    if (options) AddAttribute(info, L"OPTIONS", options);
    AddAttribute(info, L"HIDE", hide ? L"1" : L"0");
    AddAttribute(info, L"TIP", tip);
}

xmlNode* AddFinder(xmlNode* parent, const std::wstring& caption) {
    xmlNode* finder = AppendChildElement(parent, L"FINDER");
    AddAttribute(finder, L"NAME", L"FIND");
    AddAttribute(finder, L"CAPTION", caption);
    AddAttribute(finder, L"CTYPE", L"category");
    AddAttribute(finder, L"VALUE", L"1");
    return finder;
}

// Writes one condition as a FINDER with six INFO fields, the number ReadFindDocument takes from
// each element. A negative index leaves the number out of the caption.
void AppendCondition(xmlNode* parent, const FindConditionText& c, int index) {
    xmlNode* f =
        AddFinder(parent, L"查找" + (index >= 0 ? platform::FormatInt(index) : L"") + L"信息");
    const uint32_t d = c.dataType, t = c.timeType;
    // The type code decides the captions and which fields show. With d = 3 only the first value is
    // visible, with d = 7 both limits are, and with 0 or anything above 8 neither is.
    const bool range = d == 7 || d == 8, compare = d >= 1 && d <= 6;
    AddInfo(f, L"DATA_TYPE", L"ENUM", L"数据比较", platform::FormatUInt(d), kDataOptions, false,
            L"数据比较类型");
    AddInfo(f, L"DATA_MIN", L"EDIT",
            compare ? L"比较数据"
            : range ? L"最小数据"
                    : L"",
            c.dataMin, nullptr, d == 0 || d > 8, L"比较数据，或者最小数据");
    AddInfo(f, L"DATA_MAX", L"EDIT", range ? L"最大数据" : L"", c.dataMax, nullptr, !range,
            L"数据掩码,或者最大数据");
    const bool trange = t == 3 || t == 4, tcompare = t == 1 || t == 2;
    AddInfo(f, L"TIME_TYPE", L"ENUM", L"时间比较", platform::FormatUInt(t), kTimeOptions, false,
            L"时间比较类型");
    AddInfo(f, L"TIME_MIN", L"EDIT",
            tcompare ? L"比较时间"
            : trange ? L"最小时间"
                     : L"",
            c.timeMin, nullptr, t == 0 || t > 4, L"比较时间或者最小时间");
    AddInfo(f, L"TIME_MAX", L"EDIT", trange ? L"最大时间" : L"", c.timeMax, nullptr, !trange,
            L"最大时间");
}

// Writes the trend as a single FINDER with four INFO fields, whose captions spell out the test on
// the difference between neighbouring values.
void AppendTrend(xmlNode* parent, const FindTrendText& tr) {
    xmlNode* f = AddFinder(parent, L"查找趋势信息");
    const uint32_t u = tr.useType;
    // Entries 6 and 7 are the first halves of IN and OUT. IN reads as ">=" the first limit and
    // "<=" the second, OUT as "<=" the first and ">=" the second.
    static const wchar_t* const kRel[] = {L"=", L"!=", L">", L"<", L">=", L"<=", L">=", L"<="};
    const std::wstring x = tr.useAbs ? L"|D[N+1]-D[N]| " : L"D[N+1]-D[N] ";
    // The bound check guards the table lookup; a code above 7 gets an empty caption and its limit
    // field is hidden.
    const std::wstring first = u <= 7 ? x + kRel[u] : L"";
    const std::wstring second = u == 6 ? x + L"<=" : u == 7 ? x + L">=" : L"";
    AddInfo(f, L"USE_TYPE", L"ENUM", L"比较类型", platform::FormatUInt(u), kTrendOptions, false,
            L"数据比较类型");
    AddInfo(f, L"USE_ABS", L"ENUM", L"绝对值", tr.useAbs ? L"1" : L"0", L"FALSE;TRUE", false,
            L"时间比较类型");
    AddInfo(f, L"DATA_MIN", L"EDIT", first, tr.dataMin, nullptr, u > 7, L"比较数据，或者最小数据");
    AddInfo(f, L"DATA_MAX", L"EDIT", second, tr.dataMax, nullptr, !(u == 6 || u == 7),
            L"数据掩码,或者最大数据");
}

// Runs append on a scratch FINDINFO document and returns the first child it added as a document of
// its own. Append must add at least one node, and any further ones are not returned.
std::wstring ElementText(void (*append)(xmlNode*, const void*), const void* what) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"FINDINFO");
    append(root, what);
    CXMLDOMDocumentHelpPtr one;
    // The deep copy is made for the second document, so the node that becomes its root belongs to
    // it and the scratch tree stays whole.
    xmlNode* copy = xmlDocCopyNode(root->children, one.get(), 1);
    xmlDocSetRootElement(one.get(), copy);
    return one.GetXml();
}

// "%u" as the readers take it: the leading decimal digits.
uint32_t ReadCode(const std::wstring& text) {
    uint64_t v = 0;
    platform::ParseUInt64(text, v);
    return static_cast<uint32_t>(v);
}

// The limit counts element nodes only, so whitespace and comments between them use none of it. A
// null node gives an empty list.
std::vector<xmlNode*> ChildElements(xmlNode* node, size_t limit) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node ? node->children : nullptr; c && out.size() < limit; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

// Reads a value and its mask, telling an empty text apart from an unreadable one in the message;
// what names the field there.
bool ReadValue(const std::wstring& text, const wchar_t* what, uint64_t& value, uint64_t& mask,
               int& radix, std::wstring& error) {
    if (text.empty()) {
        error = std::wstring(what) + L"为空";
        return false;
    }
    if (!ParseMaskedValue64(text, value, mask, radix)) {
        error = std::wstring(what) + L"“" + text + L"”不是64位以内的数值";
        return false;
    }
    return true;
}

// Turns a time text into a sample position by multiplying its seconds by the frequency.
bool ReadSamples(const std::wstring& text, const wchar_t* what, double frequency, int64_t& out,
                 std::wstring& error) {
    if (text.empty()) {
        error = std::wstring(what) + L"为空";
        return false;
    }
    std::wstring why;
    const double seconds = ParseTimeText(text, why);
    const double samples = seconds * frequency;
    // The limit lies just under 2^63, about 9.22e18, so the conversion to int64_t below cannot
    // overflow. The finite test also stops NaN, which would pass the magnitude comparison.
    if (!why.empty() || !std::isfinite(samples) || std::fabs(samples) >= 9.2e18) {
        error = std::wstring(what) + L"“" + text + L"”不是时间";
        return false;
    }
    // Truncated toward zero, but a time that names a whole number of samples ("1001us" at
    // 1 MS/s is 1000.9999... in binary) keeps that number.
    const double whole = std::nearbyint(samples);
    // At 1 MS/s, 1.5us gives 1.5 samples; the nearest whole number is 0.5 away, so the result is
    // cut to 1.
    out = static_cast<int64_t>(std::fabs(samples - whole) < 1e-6 ? whole : samples);
    return true;
}

}  // namespace

std::wstring FindSetupItemText() {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"FINDITEM");
    AddAttribute(root, L"TYPE", L"VIEW");
    AddAttribute(root, L"VIEWID", kFindSetupViewGuid);
    AddAttribute(root, L"WIDTH", L"650");
    AddAttribute(root, L"HEIGHT", L"400");
    return doc.GetXml();
}

std::wstring FindConditionElement(const FindConditionText& c, int index) {
    // ElementText takes a plain function pointer, which a capturing lambda cannot become, so both
    // arguments travel through this struct. It lives on the stack, which is enough because append
    // runs before ElementText returns.
    struct Arg {
        const FindConditionText* c;
        int index;
    } arg{&c, index};
    return ElementText(
        [](xmlNode* root, const void* p) {
            auto* a = static_cast<const Arg*>(p);
            AppendCondition(root, *a->c, a->index);
        },
        &arg);
}

std::wstring FindTrendElement(const FindTrendText& t) {
    return ElementText(
        [](xmlNode* root, const void* p) {
            AppendTrend(root, *static_cast<const FindTrendText*>(p));
        },
        &t);
}

// Writes the whole search. DATALIST is present for every kind but filled only for a data list, and
// a trend search writes its trend in place of the conditions.
std::wstring WriteFindDocument(const FindDocument& d) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"FINDINFO");
    // The mask keeps the index within the four kind names.
    AddAttribute(root, L"TYPE", kFindKindNames[static_cast<uint32_t>(d.kind) & 3]);
    AddAttribute(root, L"DATALIST", d.kind == FindKind::DataList ? d.dataList : L"");
    if (d.kind == FindKind::Trend) {
        AppendTrend(root, d.trend);
    } else {
        // A Data search stores at most its first condition; the remaining kinds store all of them.
        const size_t n = d.kind == FindKind::Data ? std::min<size_t>(1, d.conditions.size())
                                                  : d.conditions.size();
        for (size_t i = 0; i < n; ++i) AppendCondition(root, d.conditions[i], -1);
    }
    return doc.GetXml();
}

// Reads the form WriteFindDocument produces. Everything is gathered in a local document, so out is
// untouched when the text does not load. An unknown TYPE leaves the kind at its default, and
// exactNames affects trend fields only.
bool ReadFindDocument(std::wstring_view text, FindDocument& out, std::wstring& error,
                      bool exactNames) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) {
        error = L"查找条件无法读取";
        return false;
    }
    xmlNode* root = doc.GetDocumentElement();
    FindDocument d;
    std::wstring type;
    GetAttributeText(root, L"TYPE", type);
    for (uint32_t i = 0; i < 4; ++i)
        if (type == kFindKindNames[i]) d.kind = static_cast<FindKind>(i);
    GetAttributeText(root, L"DATALIST", d.dataList);
    auto named = [](xmlNode* n, std::wstring& name, std::wstring& value) {
        return GetAttributeText(n, L"NAME", name) && GetAttributeText(n, L"VALUE", value);
    };
    std::wstring name, value;
    if (d.kind == FindKind::Trend) {
        // Only the first child element is read as the trend; with none, the trend keeps its
        // defaults.
        std::vector<xmlNode*> first = ChildElements(root, 1);
        for (xmlNode* info : ChildElements(first.empty() ? nullptr : first[0], 4)) {
            if (!named(info, name, value)) continue;
            auto is = [&](const wchar_t* key) {
                // Without exactNames a name matches when it merely contains the key, so a prefixed
                // or suffixed USE_TYPE is still found.
                return exactNames ? name == key : name.find(key) != std::wstring::npos;
            };
            if (is(L"USE_TYPE"))
                d.trend.useType = ReadCode(value);
            else if (is(L"USE_ABS"))
                d.trend.useAbs = value == L"1";
            else if (is(L"DATA_MIN"))
                d.trend.dataMin = value;
            else if (is(L"DATA_MAX"))
                d.trend.dataMax = value;
        }
    } else {
        static const wchar_t* const kKeys[] = {L"DATA_TYPE", L"TIME_TYPE", L"DATA_MIN",
                                               L"DATA_MAX",  L"TIME_MIN",  L"TIME_MAX"};
        // Each child element becomes a condition whatever its tag, and one without usable fields
        // still adds a default condition.
        for (xmlNode* element : ChildElements(root, SIZE_MAX)) {
            FindConditionText c;
            for (xmlNode* info : ChildElements(element, 6)) {
                if (!named(info, name, value)) continue;
                int key = -1;
                // The first key contained in the name wins. Fields are found by name, so their
                // order within the element does not matter.
                for (int k = 0; k < 6 && key < 0; ++k)
                    if (name.find(kKeys[k]) != std::wstring::npos) key = k;
                switch (key) {
                    case 0:
                        c.dataType = static_cast<uint16_t>(ReadCode(value));
                        break;
                    case 1:
                        c.timeType = static_cast<uint16_t>(ReadCode(value));
                        break;
                    case 2:
                        c.dataMin = value;
                        break;
                    case 3:
                        c.dataMax = value;
                        break;
                    case 4:
                        c.timeMin = value;
                        break;
                    case 5:
                        c.timeMax = value;
                        break;
                    default:
                        break;
                }
            }
            d.conditions.push_back(std::move(c));
        }
    }
    out = std::move(d);
    return true;
}

// Clears values that do not parse and orders the limits of a range. Returns 1 when it changed
// nothing, otherwise 0.
int CheckConditionData(FindConditionText& c) {
    int result = 1;
    uint64_t n[2] = {0, 0};
    std::wstring* texts[2] = {&c.dataMin, &c.dataMax};
    for (int i = 0; i < 2; ++i) {
        if (texts[i]->empty()) continue;
        uint64_t value = 0, mask = 0;
        int radix = 10;
        if (ParseMaskedValue64(*texts[i], value, mask, radix)) {
            // The masked value serves only the order test below; the text itself keeps its
            // spelling.
            n[i] = value & mask;
        } else {
            texts[i]->clear();
            result = 0;
        }
    }
    // A cleared or empty limit is never swapped, since its number is just the initial 0. For type
    // 7 with "20" and "10" the texts trade places and the result is 0.
    if ((c.dataType == 7 || c.dataType == 8) && !c.dataMin.empty() && !c.dataMax.empty() &&
        n[0] > n[1]) {
        std::swap(c.dataMin, c.dataMax);
        result = 0;
    }
    return result;
}

int CheckConditionTime(FindConditionText& c) {
    int result = 1;
    double t[2] = {0, 0};
    std::wstring* texts[2] = {&c.timeMin, &c.timeMax};
    for (int i = 0; i < 2; ++i) {
        std::wstring& text = *texts[i];
        if (text.empty()) continue;
        std::wstring error;
        t[i] = ParseTimeText(text, error);
        // An unreadable time and a time of zero end alike, as "0s".
        if (!error.empty() || t[i] == 0) {
            t[i] = 0;
            text = L"0s";
            // The text is not empty here, so back() is valid. A readable time that does not end in
            // s or S is rewritten from its parsed seconds.
            result = 0;
        } else if (text.back() != L's' && text.back() != L'S') {
            text = FormatTimeText(t[i]);
            result = 0;
        }
    }
    // The comparison uses the parsed seconds, so limits in different units are ordered by length:
    // "2ms" and "5us" are swapped.
    if ((c.timeType == 3 || c.timeType == 4) && !c.timeMin.empty() && !c.timeMax.empty() &&
        t[1] < t[0]) {
        std::swap(c.timeMin, c.timeMax);
        result = 0;
    }
    return result;
}

// Splits the text at semicolons and commas into one "equals" condition per readable piece. Returns
// 0 for an empty text with both outputs untouched, 1 when no piece was refused and 2 when some
// were dropped.
int AcceptDataList(const std::wstring& text, std::vector<FindConditionText>& conditions,
                   std::wstring& listText) {
    if (text.empty()) return 0;
    conditions.clear();
    std::wstring cleaned;
    bool dropped = false;
    size_t from = 0;
    // The last piece sets from to size + 1, which ends the loop. A trailing separator yields one
    // more empty piece, which is skipped.
    while (from <= text.size()) {
        size_t to = text.find_first_of(L";,", from);
        if (to == std::wstring::npos) to = text.size();
        const std::wstring piece = text.substr(from, to - from);
        from = to + 1;
        if (piece.empty()) continue;
        uint64_t value = 0, mask = 0;
        int radix = 10;
        if (!ParseMaskedValue64(piece, value, mask, radix)) {
            dropped = true;
            continue;
        }
        conditions.push_back(FindConditionText{1, piece, L"", 0, L"", L""});
        cleaned += piece + L";";
    }
    // The text is kept as typed unless a piece was dropped. If x does not parse, "5,x;7" becomes
    // "5;7;", while "5,7" stays as it is.
    listText = dropped ? cleaned : text;
    return dropped ? 2 : 1;
}

// Converts the texts to the numeric condition, reading only the fields the type codes call for; an
// unused field may hold anything.
bool ToSearchCondition(const FindConditionText& c, double frequency, SearchCondition& out,
                       std::wstring& error) {
    SearchCondition s;
    s.dataType = static_cast<uint16_t>(c.dataType);
    s.timeType = static_cast<uint16_t>(c.timeType);
    uint64_t value = 0, mask = 0;
    int radix = 10;
    if (s.dataType >= 1 && s.dataType <= 8) {
        if (!ReadValue(c.dataMin, L"数据", value, mask, radix, error)) return false;
        // Field b depends on the type: for 1 and 2 it is the mask of bits to compare, for 7 and 8
        // the upper limit. A hexadecimal value 0x10 with mask 0xF0 and type 1 gives a = 0x10 and b
        // = 0xF0.
        s.a = value & mask;
        // A decimal or character value fixes every bit.
        if (s.dataType <= 2) s.b = (radix == 16 || radix == 2) ? mask : ~uint64_t{0};
    }
    if (s.dataType == 7 || s.dataType == 8) {
        if (!ReadValue(c.dataMax, L"最大数据", value, mask, radix, error)) return false;
        s.b = value & mask;
    }
    if (s.timeType >= 1 && s.timeType <= 4 &&
        !ReadSamples(c.timeMin, L"时间", frequency, s.t1, error))
        return false;
    // Only IN and OUT need the second time; for codes 1 and 2 t2 keeps its default.
    if ((s.timeType == 3 || s.timeType == 4) &&
        !ReadSamples(c.timeMax, L"最大时间", frequency, s.t2, error))
        return false;
    out = s;
    return true;
}

// Converts a trend's limits, which are signed because a difference between neighbouring values can
// be negative. Masks are not accepted here, unlike in the data conditions.
bool ToTrendCondition(const FindTrendText& t, TrendCondition& out, std::wstring& error) {
    TrendCondition s;
    s.useType = t.useType;
    s.useAbs = t.useAbs;
    auto limit = [&](const std::wstring& text, int64_t& v) {
        if (platform::ParseInt64Exact(text, v)) return true;
        error = text.empty() ? L"趋势数据为空" : L"趋势数据“" + text + L"”不是64位有符号整数";
        return false;
    };
    if (s.useType <= 7 && !limit(t.dataMin, s.l1)) return false;
    // IN and OUT are the only types that read the second limit; for the others l2 keeps its
    // default.
    if ((s.useType == 6 || s.useType == 7) && !limit(t.dataMax, s.l2)) return false;
    out = s;
    return true;
}

}  // namespace Orvane3
