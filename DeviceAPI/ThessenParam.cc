/*
 * Converts the capture parameters between their fields, an XML text and a project stream. Two
 * tables pair each stored attribute with its field, and comparison, writing and reading all walk
 * them, so an entry added there takes part in all three. Saving runs through ToXml to the stream;
 * loading runs back through FromXml, which assigns as it reads, so Serialize keeps a copy to fall
 * back on. The channel masks stand outside the tables: they are compared but not stored.
 */
#include "DeviceAPI/ThessenParam.h"

#include <cmath>
#include <limits>

#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

std::wstring_view Trim(std::wstring_view t) {
    while (!t.empty() && (t.front() == L' ' || t.front() == L'\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == L' ' || t.back() == L'\t')) t.remove_suffix(1);
    return t;
}

// The stored attributes in their order, each with its field.
struct IntField {
    const wchar_t* name;
    bool isSigned;
    // Set when isSigned is true, with u null; otherwise the reverse. Test isSigned before using an
    // entry, because following the null member pointer is undefined.
    int32_t CThessenParam::*s;
    uint32_t CThessenParam::*u;
};
struct DoubleField {
    const wchar_t* name;
    double CThessenParam::*d;
};

// Moving an entry changes the order of the written attributes, and also which fields FromXml has
// already set when a later one fails.
const IntField kIntFields[] = {
    {L"COMPRESS", true, &CThessenParam::COMPRESS, nullptr},
    {L"FILTERBUS", true, &CThessenParam::FILTERBUS, nullptr},
    {L"FILTERCHANNEL", true, &CThessenParam::FILTERCHANNEL, nullptr},
    {L"CHANNELTYPE", false, nullptr, &CThessenParam::CHANNELTYPE},
    {L"VERSION", false, nullptr, &CThessenParam::VERSION},
    {L"DISPLAYMODE", false, nullptr, &CThessenParam::DISPLAYMODE},
    {L"MEMORYSIZE", false, nullptr, &CThessenParam::MEMORYSIZE},
    {L"POSITIVEEDGE", false, nullptr, &CThessenParam::POSITIVEEDGE},
    {L"SAMPLETYPE", false, nullptr, &CThessenParam::SAMPLETYPE},
    {L"SOFTWAREFILTER", false, nullptr, &CThessenParam::SOFTWAREFILTER},
    {L"TRIGPOS", false, nullptr, &CThessenParam::TRIGPOS},
    {L"TRIGTYPE", false, nullptr, &CThessenParam::TRIGTYPE},
    {L"CYMOMETERSEL", false, nullptr, &CThessenParam::CYMOMETERSEL},
};
const DoubleField kDoubleFields[] = {
    {L"PODAVOLTAGE", &CThessenParam::PODAVOLTAGE},
    {L"PODBVOLTAGE", &CThessenParam::PODBVOLTAGE},
    {L"SAMPLEFREQ", &CThessenParam::SAMPLEFREQ},
};

}  // namespace

// Tries an exact whole number first and falls back to a floating-point reading only when that
// fails: "12" takes the first path, "12.5" the second, giving 12. On failure value is left alone.
bool ParseParamInt(std::wstring_view text, int64_t low, int64_t high, int64_t& value) {
    text = Trim(text);
    int64_t whole;
    if (platform::ParseInt64Exact(text, whole)) {
        if (whole < low || whole > high) return false;
        value = whole;
        return true;
    }
    double d;
    if (!platform::ParseDoubleExact(text, d) || !std::isfinite(d)) return false;
    // Rounding comes before the range check, so with a low limit of 0 the text "-0.4" becomes zero
    // and passes, while "-0.6" becomes -1 and is refused.
    d = std::nearbyint(d);
    if (d < static_cast<double>(low) || d > static_cast<double>(high)) return false;
    value = static_cast<int64_t>(d);
    return true;
}

bool ParseParamDouble(std::wstring_view text, double& value) {
    double d;
    if (!platform::ParseDoubleExact(Trim(text), d) || !std::isfinite(d)) return false;
    value = d;
    return true;
}

std::wstring FormatParamDouble(double value) {
    return platform::FormatDoubleGeneral(value, 15);
}

CThessenParam::CThessenParam(const ModelRecord& model)
    : MEMORYSIZE(model.memoryDepth), SAMPLEFREQ(model.defaultRate) {
    if (model.sixteenChannel) PODAVOLTAGE = PODBVOLTAGE = 1.77;
}

bool CThessenParam::operator==(const CThessenParam& o) const {
    for (const auto& f : kIntFields) {
        if (f.isSigned ? this->*f.s != o.*f.s : this->*f.u != o.*f.u) return false;
    }
    for (const auto& f : kDoubleFields) {
        // Exact comparison: a value that needs more than the 15 digits FormatParamDouble writes
        // can compare unequal after a save and load.
        if (this->*f.d != o.*f.d) return false;
    }
    return channelMasks == o.channelMasks;
}

std::wstring CThessenParam::ToXml() const {
    std::wstring text = L"<DEVICE_PARAM_INFO";
    for (const auto& f : kIntFields) {
        text += L' ';
        text += f.name;
        text += L"=\"";
        text += f.isSigned ? platform::FormatInt(this->*f.s) : platform::FormatUInt(this->*f.u);
        text += L'"';
    }
    for (const auto& f : kDoubleFields) {
        text += L' ';
        text += f.name;
        text += L"=\"";
        text += FormatParamDouble(this->*f.d);
        text += L'"';
    }
    text += L"/>";
    return text;
}

bool CThessenParam::FromXml(std::wstring_view text) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return false;
    auto attribute = [&](const wchar_t* name, std::wstring& out) {
        xmlNode* n = doc.SelectSingleNode(std::wstring(L"./DEVICE_PARAM_INFO/@") + name);
        if (!n) return false;
        out = GetNodeTextValue(n);
        return true;
    };
    std::wstring v;
    for (const auto& f : kIntFields) {
        if (std::wstring_view(f.name) == L"VERSION") continue;  // written, never read back
        if (!attribute(f.name, v)) return false;
        int64_t n;
        if (f.isSigned) {
            if (!ParseParamInt(v, std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max(), n))
                return false;
            this->*f.s = static_cast<int32_t>(n);
        } else {
            // The check against 0 to 4294967295 comes before the cast, so a negative number is
            // refused instead of wrapping.
            if (!ParseParamInt(v, 0, std::numeric_limits<uint32_t>::max(), n)) return false;
            this->*f.u = static_cast<uint32_t>(n);
        }
    }
    for (const auto& f : kDoubleFields) {
        double d;
        if (!attribute(f.name, v) || !ParseParamDouble(v, d)) return false;
        this->*f.d = d;
    }
    return true;
}

BOOL CThessenParam::Serialize(IOVStorage* storage, const wchar_t* request) {
    int64_t mode = GetSerializeMode(request ? request : L"");
    if (!storage) return FALSE;
    if (IsSaveMode(mode)) return WriteTextStream(storage, kDeviceParamStream, ToXml());
    if (!IsLoadMode(mode)) return FALSE;
    // FromXml overwrites fields as it goes: if SAMPLEFREQ, the last one read, is bad, the others
    // already hold new values. Assigning this copy back undoes that.
    CThessenParam backup(*this);
    std::wstring text;
    if (ReadTextStream(storage, kDeviceParamStream, text) && FromXml(text)) return TRUE;
    *this = backup;
    return FALSE;
}

}  // namespace Orvane3
