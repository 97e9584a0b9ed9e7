/*
 * Keeps a table from attribute names to typed variable addresses and converts the values to text
 * and back. Reading runs from ReadElement through StoreValue, which fills a temporary, asks
 * OnValueChanging and only then changes the variable. Writing runs from WriteElement through
 * FormatValue, straight from the variable. Variables must be bound before either direction runs
 * and must outlive it. Font texts also depend on a process-wide dpi, so that has to be set first.
 */
#include "Views/Wendrick/XMLDataExchange.h"

#include <atomic>
#include <cstring>

#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

// Shared by all exchanges and loaded afresh for each font conversion. A height of 16 pixels is
// written as 12pt at 96 but as 8pt at 144.
std::atomic<int> g_dpi{96};

// MulDiv: a × b ÷ c rounded to the nearest integer.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
    // The callers here divide by 72 or by the dpi, which SetExchangeDpi keeps above zero.
    if (c == 0) return -1;
    const int64_t p = a * b;
    // Division truncates toward zero, so half the divisor is added in the direction of the
    // quotient's sign. 14 × 72 ÷ 96 is 10.5: (1008 + 48) / 96 gives 11.
    const int64_t q =
        (p >= 0) == (c > 0) ? (p + (c > 0 ? c : -c) / 2) / c : (p - (c > 0 ? c : -c) / 2) / c;
    return int32_t(q);
}

template <XMLVALUE Code, class T>
int ParseAs(std::wstring_view text, void* buffer) {
    // Starts at zero so that the copied bytes are defined even if the parser leaves the value
    // untouched.
    T value{};
    ParseTypedValue<Code>(text, &value);
    std::memcpy(buffer, &value, sizeof(T));
    // The size is returned whatever the text held, so a positive result means a known type code,
    // not a well-formed text.
    return int(sizeof(T));
}

template <XMLVALUE Code, class T>
int FormatAs(const void* variable, std::wstring& text) {
    T value;
    std::memcpy(&value, variable, sizeof(T));
    return int(FormatTypedValue<Code>(text, &value));
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

void SetExchangeDpi(int dpi) {
    g_dpi = dpi > 0 ? dpi : 96;
}
int ExchangeDpi() {
    return g_dpi;
}

// `value` points to a std::wstring for XDX_STRING, a FrameFont for XDX_FONT and the plain number
// otherwise. It is a temporary of StoreValue, so an override must copy what it keeps; the variable
// still holds its old value.
bool CXMLDataExchange::OnValueChanging(const std::wstring&, int32_t, const void*, intptr_t,
                                       intptr_t) {
    return true;
}

int CXMLDataExchange::BindInt(const std::wstring& name, int32_t* variable) {
    return Bind(name, XDX_INT32, variable);
}

// The type code is not checked against the variable: XDX_INT64 on an int32_t would write past its
// end.
int CXMLDataExchange::Bind(const std::wstring& name, int32_t type, void* variable) {
    return bindings_.emplace(name, Binding{type, variable}).second ? 1 : 0;
}

void CXMLDataExchange::ReadElement(const CXMLDocument& doc, XmlNodeId element) {
    for (const auto& [name, binding] : bindings_) {
        std::wstring text;
        // An attribute that is not found leaves the variable as it was, so defaults set beforehand
        // survive.
        if (doc.GetAttribute(element, name, text)) StoreValue(name, text);
    }
}

bool CXMLDataExchange::WriteElement(std::wstring_view templateText, CXMLDocument& doc) {
    if (!doc.LoadXml(templateText)) return false;
    for (const auto& [name, binding] : bindings_) {
        std::wstring text;
        // An empty string formats to length 0 and is not written, so the template's own attribute
        // stays.
        if (FormatValue(binding.variable, text, binding.type) > 0) doc.SetAttribute(0, name, text);
    }
    return true;
}

bool CXMLDataExchange::StoreValue(const std::wstring& name, std::wstring_view text,
                                  intptr_t context1, intptr_t context2) {
    const auto found = bindings_.find(name);
    // The answer is true on every path, also for a refused value, so it does not tell whether the
    // variable changed.
    if (found == bindings_.end()) return true;
    const Binding& binding = found->second;
    if (binding.type == XDX_STRING) {
        const std::wstring value(text);
        if (OnValueChanging(name, binding.type, &value, context1, context2)) {
            *static_cast<std::wstring*>(binding.variable) = value;
        }
        return true;
    }
    // FrameFont contains a std::wstring, so it needs a live object and real assignment; the byte
    // copy below would corrupt it.
    if (binding.type == XDX_FONT) {
        FrameFont font;
        if (ParseValue(XDX_FONT, text, &font) > 0 &&
            OnValueChanging(name, binding.type, &font, context1, context2)) {
            *static_cast<FrameFont*>(binding.variable) = font;
        }
        return true;
    }
    // Aligned for the widest number, so that OnValueChanging can read it through a typed pointer.
    alignas(8) unsigned char buffer[100] = {};
    const int bytes = ParseValue(binding.type, text, buffer);
    if (bytes > 0 && OnValueChanging(name, binding.type, buffer, context1, context2)) {
        std::memcpy(binding.variable, buffer, std::size_t(bytes));
    }
    return true;
}

int CXMLDataExchange::ParseValue(int32_t type, std::wstring_view text, void* buffer) {
    switch (type) {
        case XDX_INT8:
            return ParseAs<XMLVALUE::INT8, int8_t>(text, buffer);
        case XDX_INT16:
            return ParseAs<XMLVALUE::INT16, int16_t>(text, buffer);
        case XDX_INT32:
            return ParseAs<XMLVALUE::INT32, int32_t>(text, buffer);
        case XDX_INT64:
            return ParseAs<XMLVALUE::INT64, int64_t>(text, buffer);
        case XDX_UINT8:
            return ParseAs<XMLVALUE::UINT8, uint8_t>(text, buffer);
        case XDX_UINT16:
            return ParseAs<XMLVALUE::UINT16, uint16_t>(text, buffer);
        case XDX_UINT32:
            return ParseAs<XMLVALUE::UINT32, uint32_t>(text, buffer);
        case XDX_UINT64:
            return ParseAs<XMLVALUE::UINT64, uint64_t>(text, buffer);
        case XDX_COLOR:
            return ParseAs<XMLVALUE::COLOR, uint32_t>(text, buffer);
        case XDX_FONT: {
            FrameFont font;
            std::wstring face, size, weight;
            GetListItem(text, face, 0);
            GetListItem(text, size, 1);
            // The weight counts only after a second semicolon: "Arial;12pt" stays at 400. The
            // first test matters because npos + 1 wraps to 0 and would restart the search at the
            // beginning.
            const bool hasWeight = text.find(L';') != std::wstring_view::npos &&
                                   text.find(L';', text.find(L';') + 1) != std::wstring_view::npos;
            GetListItem(text, weight, 2);
            font.face = face.substr(0, 31);
            int64_t points = 0;
            platform::ParseInt64(size, points);
            // 12pt at 96 dpi gives 12 × 96 ÷ 72 = 16 pixels.
            const int32_t h = MulDivRound(points, ExchangeDpi(), 72);
            font.height = h < 0 ? -h : h;
            // The match is case-sensitive, though spaces and tabs around the word are allowed.
            font.weight = hasWeight && Trim(weight) == L"bold" ? 700 : 400;
            *static_cast<FrameFont*>(buffer) = font;
            return int(sizeof(FrameFont));
        }
        default:
            return 0;
    }
}

int CXMLDataExchange::FormatValue(const void* value, std::wstring& text, int32_t type) {
    text.clear();
    switch (type) {
        case XDX_INT8:
            return FormatAs<XMLVALUE::INT8, int8_t>(value, text);
        case XDX_INT16:
            return FormatAs<XMLVALUE::INT16, int16_t>(value, text);
        case XDX_INT32:
            return FormatAs<XMLVALUE::INT32, int32_t>(value, text);
        case XDX_INT64:
            return FormatAs<XMLVALUE::INT64, int64_t>(value, text);
        case XDX_UINT8:
            return FormatAs<XMLVALUE::UINT8, uint8_t>(value, text);
        case XDX_UINT16:
            return FormatAs<XMLVALUE::UINT16, uint16_t>(value, text);
        case XDX_UINT32:
            return FormatAs<XMLVALUE::UINT32, uint32_t>(value, text);
        case XDX_UINT64:
            return FormatAs<XMLVALUE::UINT64, uint64_t>(value, text);
        case XDX_COLOR:
            return FormatAs<XMLVALUE::COLOR, uint32_t>(value, text);
        case XDX_FONT: {
            const auto& font = *static_cast<const FrameFont*>(value);
            // Whole points lose precision: at 96 dpi a height of 14 is written as 11pt, which
            // reads back as 15.
            text = font.face + L";" +
                   platform::FormatInt(MulDivRound(font.height, 72, ExchangeDpi())) + L"pt";
            // Other weights are written without a third item and read back as 400.
            if (font.weight == 700) text += L";bold";
            return int(text.size());
        }
        case XDX_STRING:
            text = *static_cast<const std::wstring*>(value);
            return int(text.size());
        default:
            return 0;
    }
}

}  // namespace Orvane3
