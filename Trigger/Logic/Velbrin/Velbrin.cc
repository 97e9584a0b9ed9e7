// The data-value source builder: Trigger/Logic/Velbrin.so, exporting CreateTLSourceBuilder.
// From a captured logic data set and a position in it (the request's POSITION, 0 when absent)
// it makes the trigger "the bus shows the value the data had there": a bus parameter (any bus
// of the analyzer, the data's width as the first mask) and the value, editable, that must fit
// the data's width.
#include <cstdint>
#include <new>

#include "common/DataManager.h"
#include "common/ITLSourceBuilder.h"
#include "common/xml/XMLDocument.h"
#include "platform/number.h"

#define VELBRIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Orvane3;

std::wstring Attr(const CXMLDocument& doc, XmlNodeId id, const wchar_t* name) {
    std::wstring v;
    doc.GetAttribute(id, name, v);
    return v;
}

class ValueSource final : public ITLSourceBuilder {
public:
    BOOL Init(IReadDataManager* data, const std::wstring& request) override {
        if (!data) return FALSE;
        CXMLDocument asked(L"REQUEST");
        int64_t position = 0;
        if (!asked.LoadXml(request)) return FALSE;
        const std::wstring at = Attr(asked, 0, L"POSITION");
        if (!at.empty() && (!platform::ParseInt64Exact(at, position) || position < 0))
            return FALSE;
        std::wstring text;
        CXMLDocument info(L"DATA_INFO");
        if (!data->GetInfo(&text) || !info.LoadXml(text)) return FALSE;
        uint64_t bytes = 0, bits = 0;
        if (!platform::ParseUInt64Exact(Attr(info, 0, L"DATAWIDTHOFBYTE"), bytes)) {
            // A bus's description (a view's row): its channels are the value's bits, and its
            // split mask names those channels of the analyzer.
            uint64_t channels = 0;
            if (!platform::ParseUInt64Exact(Attr(info, 0, L"CHILDTYPE"), channels) ||
                channels == 0 || channels > 64)
                return FALSE;
            bytes = (channels + 7) / 8;
            bits = channels;
            mask_ = SplitMask(info);
        } else if (!platform::ParseUInt64Exact(Attr(info, 0, L"DATA"), bits) || bits == 0 ||
                   bits > bytes * 8) {
            bits = bytes * 8;
        }
        if (bytes == 0 || bytes > 8) return FALSE;
        const uint64_t mask = ~0ull;
        uint64_t value = 0;
        if (!data->GetValue(&mask, position, &value)) return FALSE;
        bits_ = static_cast<unsigned>(bits);
        value_ = value & Limit();
        return TRUE;
    }

    void GetInfo(std::wstring& info) override {
        const std::wstring value = platform::FormatUInt(value_);
        info = L"<INFO CAPTION=\"数据值触发_" + value + L"\">"
               L"<PARAMS NAME=\"params\" CAPTION=\"数据值触发\" CTYPE=\"category\" VALUE=\"1\">"
               L"<BUS NAME=\"P_BUS\" CTYPE=\"COMBOX\" OPTIONS=\"\" VALUE=\"\" EDITABLE=\"0\" "
               L"BUSTYPE=\"\" BUSMASK=\"" + platform::FormatUInt(mask_ ? mask_ : Limit()) +
               L"\" CAPTION=\"总线\" TIP=\"选择触发的总线\"/>"
               L"<PARAM NAME=\"P_VALUE\" CTYPE=\"EDIT\" VALUE=\"" + value +
               L"\" EDITABLE=\"1\" CAPTION=\"触发数值\" TIP=\"总线等于该数值时触发\"/>"
               L"</PARAMS></INFO>";
    }

    void SetParams(const std::wstring& params, std::wstring& error) override {
        error.clear();
        CXMLDocument doc(L"PARAMS");
        if (!doc.LoadXml(params)) {
            error = L"触发参数无法读取";
            return;
        }
        const XmlNodeId id = doc.FindByPath(L"//PARAM[@NAME=\"P_VALUE\"]");
        uint64_t value = 0;
        if (id == 0 || id == kInvalidXmlNodeId ||
            !platform::ParseUInt64Exact(Attr(doc, id, L"VALUE"), value)) {
            error = L"触发数值必须是十进制整数";
            return;
        }
        if (value > Limit()) {
            error = L"触发数值超出数据宽度";
            return;
        }
        value_ = value;
    }

    void BuildText(std::wstring& text) override {
        text = L"STEPT_NAME:if(bus[P_BUS]==P_VALUE){TRUE_ACTION}else{FALSE_ACTION}";
    }

    void GetExtra(std::wstring&) override {}

private:
    uint64_t Limit() const { return bits_ >= 64 ? ~0ull : (1ull << bits_) - 1; }
    // The channels of a split bus ("01 00 00 00": bytes from the lowest), 0 when none is named.
    static uint64_t SplitMask(const CXMLDocument& info) {
        const XmlNodeId split = info.FindByPath(L"//SPLIT[@MASK]");
        if (split == 0 || split == kInvalidXmlNodeId) return 0;
        uint64_t mask = 0;
        int shift = 0;
        const std::wstring text = Attr(info, split, L"MASK");
        for (size_t at = 0; at < text.size() && shift < 64;) {
            while (at < text.size() && text[at] == L' ') ++at;
            const size_t end = text.find(L' ', at);
            const std::wstring byte = text.substr(at, end == std::wstring::npos ? end : end - at);
            if (byte.empty()) break;
            uint64_t v = 0;
            for (wchar_t c : byte) {
                const int digit = platform::HexDigitValue(c);
                if (digit < 0 || v > 0xF) return 0;
                v = v * 16 + uint64_t(digit);
            }
            mask |= v << shift;
            shift += 8;
            if (end == std::wstring::npos) break;
            at = end;
        }
        return mask;
    }

    unsigned bits_ = 8;
    uint64_t mask_ = 0;
    uint64_t value_ = 0;
};

}  // namespace

VELBRIN_EXPORT Orvane3::ITLSourceBuilder* CreateTLSourceBuilder() {
    return new (std::nothrow) ValueSource();
}
