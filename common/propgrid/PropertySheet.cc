/*
 * Turns property XML into a tree of PropertyItem objects and converts between the stored, shown
 * and reported texts of a value. BuildPropertySheet loads the document and hands its root to
 * BuildElement, which reads the attributes, normalises them by kind, hangs the item under its
 * parent and goes down again through BuildChildren for a category. The sheet owns the items
 * through unique_ptr, while parent links are plain pointers back up. For spin items MakeSpinSetup
 * settles range, step and decimals at load, and the snapping and formatting functions rely on that
 * setup afterwards.
 */
#include "common/propgrid/PropertySheet.h"

#include <algorithm>
#include <cmath>

#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

constexpr int kMaxStepDecimals = 10;
// Flags use bits 0 to 62, so 1 << index stays positive in an int64_t.
constexpr size_t kMaxFlagBits = 63;

// The fallback is used only when GetAttributeText returns false; otherwise the text it filled in
// is returned.
std::wstring Attribute(const xmlNode* node, std::wstring_view name, std::wstring_view fallback) {
    std::wstring text;
    if (!GetAttributeText(node, name, text)) return std::wstring(fallback);
    return text;
}

// The parse result is ignored because value starts at 0. The clamp comes before the cast so that a
// large number cannot wrap: 3000000000 becomes 2147483647.
int ReadInt(std::wstring_view text) {
    int64_t value = 0;
    platform::ParseInt64(text, value);
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Declared ahead because BuildElement and BuildChildren call each other.
void BuildElement(const CXMLDocument& doc, const xmlNode* node, PropertyItem* parent,
                  PropertySheet& sheet);

void BuildChildren(const CXMLDocument& doc, const xmlNode* node, PropertyItem* parent,
                   PropertySheet& sheet) {
    for (const xmlNode* child = node->children; child; child = child->next) {
        // Text between the elements, such as line breaks and indentation, also appears as child
        // nodes and must not become items.
        if (child->type == XML_ELEMENT_NODE) BuildElement(doc, child, parent, sheet);
    }
}

void BuildElement(const CXMLDocument& doc, const xmlNode* node, PropertyItem* parent,
                  PropertySheet& sheet) {
    // Returning before anything is recorded keeps a hidden element out of sheet.kinds too, and its
    // children are not visited.
    if (Attribute(node, L"HIDE", L"0") == L"1") return;
    auto item = std::make_unique<PropertyItem>();
    PropertyItem& it = *item;
    it.parent = parent;
    it.ctype = platform::AsciiLower(Attribute(node, L"CTYPE", L""));
    if (it.ctype.empty()) it.ctype = L"category";
    it.kind = ParsePropertyKind(it.ctype);
    it.path = doc.BuildPath(node);
    // Recorded before the parent check below, so a root of an item kind leaves its CTYPE here
    // although no item is built for it.
    sheet.kinds[it.path] = it.ctype;
    // Every kind but a category needs a category above it.
    if (it.kind != PropertyKind::Category && parent == nullptr) return;

    it.name = Attribute(node, L"NAME", L"");
    it.caption = Attribute(node, L"CAPTION", L"");
    it.tip = Attribute(node, L"TIP", L"");
    it.enabled = Attribute(node, L"ENABLE", L"1") != L"0";
    it.constrained = Attribute(node, L"EDITABLE", L"1") == L"0";
    // A category without VALUE counts as "1" and so starts expanded.
    it.value = Attribute(node, L"VALUE", it.kind == PropertyKind::Category ? L"1" : L"");
    switch (it.kind) {
        case PropertyKind::Category:
            // ENABLE "0" wins over VALUE "1": a disabled category starts collapsed.
            it.expanded = it.value == L"1" && it.enabled;
            break;
        case PropertyKind::Combox:
        case PropertyKind::Enum:
            it.options = ParseOptions(Attribute(node, L"OPTIONS", L""), false);
            break;
        case PropertyKind::Flags:
            it.options = ParseOptions(Attribute(node, L"OPTIONS", L""), true);
            break;
        case PropertyKind::Slider: {
            // The value is read first because the maximum depends on it. With VALUE 150 and no
            // MAX, the maximum goes from 0 to 100 and then to 150, so the value still fits the
            // slider.
            const int value = ReadInt(it.value);
            it.sliderMin = ReadInt(Attribute(node, L"MIN", L"0"));
            it.sliderMax = ReadInt(Attribute(node, L"MAX", L"0"));
            if (it.sliderMax == 0) it.sliderMax = 100;
            if (it.sliderMax < value) it.sliderMax = value;
            it.value = platform::FormatInt(value);
            break;
        }
        case PropertyKind::Spin:
            it.spin =
                MakeSpinSetup(it.value, Attribute(node, L"MIN", L""), Attribute(node, L"MAX", L""),
                              Attribute(node, L"STEP", L""), Attribute(node, L"UNIT", L""));
            // The text is rewritten from the value after it was brought into the range, but it is
            // not snapped: 2.3 with a step of 0.5 stays "2.3".
            it.value = FormatSpinNumber(it.spin.value, it.spin.decimals);
            break;
        case PropertyKind::File:
        case PropertyKind::Folder:
            it.fileExt = Attribute(node, L"FILEEXT", L"");
            it.filter = Attribute(node, L"FILTER", L"");
            break;
        default:
            break;
    }
    // Taken before the move below empties item. The object itself does not move, so this pointer
    // and the parent pointers of its children stay valid.
    PropertyItem* built = item.get();
    if (parent != nullptr) {
        parent->children.push_back(std::move(item));
    } else {
        sheet.roots.push_back(std::move(item));
    }
    // Elements nested in any other kind are not read, so only categories have children.
    if (built->kind == PropertyKind::Category) BuildChildren(doc, node, built, sheet);
}

// Searches depth first in document order, so the first item wins if two have the same path.
PropertyItem* FindIn(const std::vector<std::unique_ptr<PropertyItem>>& items,
                     std::wstring_view path) {
    for (const auto& item : items) {
        if (item->path == path) return item.get();
        if (PropertyItem* found = FindIn(item->children, path)) return found;
    }
    return nullptr;
}

}  // namespace

PropertyKind ParsePropertyKind(std::wstring_view ctype) {
    static const std::pair<const wchar_t*, PropertyKind> kKinds[] = {
        {L"category", PropertyKind::Category}, {L"combox", PropertyKind::Combox},
        {L"edit", PropertyKind::Edit},         {L"time", PropertyKind::Edit},
        {L"enum", PropertyKind::Enum},         {L"color", PropertyKind::Color},
        {L"font", PropertyKind::Font},         {L"size", PropertyKind::Size},
        {L"slider", PropertyKind::Slider},     {L"bool", PropertyKind::Bool},
        {L"spin", PropertyKind::Spin},         {L"file", PropertyKind::File},
        {L"folder", PropertyKind::Folder},     {L"flags", PropertyKind::Flags},
    };
    // Lower-cased here as well, so that a caller may pass a CTYPE in any letter case.
    const std::wstring lower = platform::AsciiLower(ctype);
    if (lower.empty()) return PropertyKind::Category;
    for (const auto& [name, kind] : kKinds) {
        if (lower == name) return kind;
    }
    return PropertyKind::Other;
}

std::vector<PropertyOption> ParseOptions(std::wstring_view text, bool flags) {
    std::vector<PropertyOption> options;
    size_t index = 0;
    size_t start = 0;
    // The <= lets the piece after the last ";" be looked at, even when it is empty. The loop then
    // ends because start becomes size + 1.
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring_view::npos) end = text.size();
        const std::wstring_view piece = text.substr(start, end - start);
        // The index is tested before the shift below, since shifting an int64_t by 64 or more is
        // undefined.
        if (!piece.empty() && !(flags && index >= kMaxFlagBits)) {
            const int64_t data = flags ? (int64_t{1} << index) : static_cast<int64_t>(index);
            options.push_back(PropertyOption{std::wstring(piece), data});
        }
        // Counts empty pieces too: in "a;;c" the piece c gets index 2, or data 4 as a flag.
        ++index;
        start = end + 1;
    }
    return options;
}

double ReadNumber(std::wstring_view text) {
    double value = 0;
    // Infinity and NaN also read as 0, so the range and step arithmetic starts from finite
    // numbers.
    if (platform::ParseDouble(text, value) == 0 || !std::isfinite(value)) return 0;
    return value;
}

SpinSetup MakeSpinSetup(std::wstring_view value, std::wstring_view min, std::wstring_view max,
                        std::wstring_view step, std::wstring_view unit) {
    SpinSetup spin;
    spin.value = ReadNumber(value);
    spin.min = ReadNumber(min);
    spin.max = max.empty() ? 100 : ReadNumber(max);
    spin.step = step.empty() ? 1 : ReadNumber(step);
    // Tested after reading, so a STEP text without a number also ends up as 1. SnapSpinValue
    // divides by the step and needs it to be above 0.
    if (spin.step == 0) spin.step = 1;
    if (spin.step < 0) spin.step = -spin.step;
    if (spin.min == 0 && spin.max == 0) spin.max = 100;
    // The minimum is applied last, so it decides if MIN is larger than MAX.
    if (spin.value > spin.max) spin.value = spin.max;
    if (spin.value < spin.min) spin.value = spin.min;
    spin.unit = unit;
    spin.decimals = StepDecimals(spin.step);
    return spin;
}

int StepDecimals(double step) {
    if (!std::isfinite(step)) return 0;
    const std::wstring text = platform::FormatDoubleShortest(std::fabs(step));
    const size_t e = text.find_first_of(L"eE");
    // Without an exponent e is npos, and substr then takes the whole text.
    const std::wstring_view mantissa = std::wstring_view(text).substr(0, e);
    int64_t exponent = 0;
    if (e != std::wstring::npos)
        platform::ParseInt64(std::wstring_view(text).substr(e + 1), exponent);
    const size_t point = mantissa.find(L'.');
    const int64_t fraction =
        point == std::wstring_view::npos ? 0 : static_cast<int64_t>(mantissa.size() - point - 1);
    // An exponent moves the point: 1e-7 has no fraction digits and exponent -7, giving 0 + 7 = 7
    // decimals. A positive exponent can make the difference negative, which the clamp turns into
    // 0.
    return static_cast<int>(std::clamp<int64_t>(fraction - exponent, 0, kMaxStepDecimals));
}

double SnapSpinValue(double value, const SpinSetup& spin) {
    if (!std::isfinite(value)) value = spin.min;
    if (value < spin.min) value = spin.min;
    // Counts whole steps from the minimum, with halves rounded up. For minimum 1, step 2 and value
    // 4 this is floor(1.5 + 0.5) = 2, giving 5.
    const double n = std::floor((value - spin.min) / spin.step + 0.5);
    value = n * spin.step + spin.min;
    // Comes after the snapping, which can overshoot: with maximum 5 and step 1.1, a value of 5
    // snaps to 5.5 and is cut back to 5. The maximum can therefore be returned although it is off
    // the grid.
    if (value > spin.max) value = spin.max;
    return value;
}

double SpinArrowValue(std::wstring_view text, bool up, const SpinSetup& spin) {
    // The text may still carry its unit, as ReadNumber takes the leading number. From 3.3 with a
    // step of 0.5, up gives 3.8, which then snaps to 4.0.
    double value = ReadNumber(text) + (up ? spin.step : -spin.step);
    if (value < spin.min) {
        value = spin.min;
    } else if (value > spin.max) {
        value = spin.max;
    }
    return SnapSpinValue(value, spin);
}

std::wstring FormatSpinNumber(double value, int decimals) {
    std::wstring text = platform::FormatDoubleFixed(value, decimals);
    // A small negative number can round to zero and keep its sign. Text made only of "-", "0" and
    // "." loses the minus, so "-0.0" becomes "0.0".
    if (text.find_first_not_of(L"-0.") == std::wstring::npos && text[0] == L'-') text.erase(0, 1);
    return text;
}

std::wstring SpinDisplayText(double value, const SpinSetup& spin) {
    // The blank is added even when the unit is empty, so 5 without a unit shows as "5 ".
    return FormatSpinNumber(value, spin.decimals) + L" " + spin.unit;
}

bool ReadBoolValue(std::wstring_view value) {
    // Blanks are not trimmed here; ReportedValue trims typed text before it asks.
    return platform::AsciiUpper(value) == L"TRUE";
}

// Finds the item by address among its parent's children, so it may be called only on an item that
// has a parent, not on a root.
int PropertyItem::Row() const {
    const auto& siblings = parent->children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) return static_cast<int>(i);
    }
    return 0;
}

// The sheet keeps ownership of the result, which is null when no item has the path.
PropertyItem* PropertySheet::Find(std::wstring_view path) const {
    return FindIn(roots, path);
}

bool BuildPropertySheet(std::wstring_view xml, PropertySheet& sheet, std::wstring* error) {
    // Cleared before parsing, so a failed load leaves an empty sheet. Pointers to items of the
    // earlier tree are invalid from here on.
    sheet = PropertySheet();
    CXMLDocument doc(L"SHEET");
    if (!doc.LoadXml(xml)) {
        if (error != nullptr) *error = doc.LastError();
        return false;
    }
    // A root that is hidden or of an item kind adds nothing, and the call still returns true with
    // roots empty.
    BuildElement(doc, doc.GetNode(0), nullptr, sheet);
    return true;
}

std::wstring TrimBlanks(std::wstring_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::wstring(text.substr(begin, end - begin));
}

std::wstring DisplayText(const PropertyItem& item) {
    switch (item.kind) {
        case PropertyKind::Category:
        case PropertyKind::Bool:
            return L"";
        case PropertyKind::Enum: {
            int64_t index = 0;
            if (platform::ParseInt64Exact(item.value, index)) {
                for (const PropertyOption& o : item.options) {
                    if (o.data == index) return o.text;
                }
            }
            return item.value;
        }
        case PropertyKind::Flags: {
            int64_t mask = 0;
            platform::ParseInt64Exact(item.value, mask);
            std::wstring text;
            for (const PropertyOption& o : item.options) {
                // An option shows when its bit is set: mask 5 is 1 + 4, so options a;b;c give "a;
                // c".
                if ((mask & o.data) == 0) continue;
                if (!text.empty()) text += L"; ";
                text += o.text;
            }
            return text;
        }
        case PropertyKind::Spin:
            return SpinDisplayText(ReadNumber(item.value), item.spin);
        default:
            return item.value;
    }
}

std::wstring ReportedValue(const PropertyItem& item, std::wstring_view text) {
    switch (item.kind) {
        case PropertyKind::Category:
            return text == L"1" ? L"1" : L"0";
        case PropertyKind::Bool:
            return ReadBoolValue(TrimBlanks(text)) ? L"TRUE" : L"FALSE";
        case PropertyKind::Enum:
        case PropertyKind::Flags: {
            const std::wstring trimmed = TrimBlanks(text);
            int64_t data = 0;
            // A number is taken as option data before the option texts are tried.
            if (platform::ParseInt64Exact(trimmed, data)) return platform::FormatInt(data);
            // A choice typed as its text.
            for (const PropertyOption& o : item.options) {
                if (o.text == trimmed) return platform::FormatInt(o.data);
            }
            // Text that names no option gives an empty value.
            return L"";
        }
        case PropertyKind::Spin:
            // "3.3 V" with a step of 0.5 is read as 3.3, snapped to 3.5 and reported as "3.5".
            return FormatSpinNumber(SnapSpinValue(ReadNumber(text), item.spin), item.spin.decimals);
        default:
            return TrimBlanks(text);
    }
}

}  // namespace Orvane3
