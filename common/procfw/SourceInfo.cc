/*
 * Finds the byte width of a source's values by trying one text after another. A value that is
 * missing, malformed or out of range is not clamped but passes the question on to the next place,
 * and 0 comes out when the last one fails.
 */
#include "common/procfw/SourceInfo.h"

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::procfw {
namespace {

// A whole positive decimal number.
bool PositiveNumber(const std::wstring& text, uint64_t& value) {
    int64_t number = 0;
    // Zero counts as no answer, and `value` is written only on success.
    if (!platform::ParseInt64Exact(text, number) || number <= 0) return false;
    value = static_cast<uint64_t>(number);
    return true;
}

}  // namespace

bool GetSourceDescription(IBasicDataManager* source, std::wstring& text) {
    // Cleared first, so text left by the caller is not taken for a description if GetInfo succeeds
    // without writing.
    text.clear();
    return source && source->GetInfo(&text) && !text.empty();
}

uint32_t GetSourceValueBytes(IBasicDataManager* source, IDataManagerFactory* factory,
                             uint32_t source_id) {
    std::wstring info;
    CXMLDOMDocumentHelpPtr doc;
    if (GetSourceDescription(source, info) && doc.LoadXmlTextToDocument(info)) {
        const xmlNode* root = doc.GetDocumentElement();
        std::wstring text;
        uint64_t value = 0;
        // Bits round up to whole bytes: 1 gives 1, 9 gives 2, 1024 gives 128, the same ceiling as
        // the byte attribute below.
        if (GetAttributeText(root, L"DATA", text) && PositiveNumber(text, value) && value <= 1024)
            return static_cast<uint32_t>((value + 7) / 8);
        if (GetAttributeText(root, L"DATAWIDTHOFBYTE", text) && PositiveNumber(text, value) &&
            value <= 128)
            return static_cast<uint32_t>(value);
    }
    return GetMadeValueBytes(factory, source_id);
}

uint32_t GetMadeValueBytes(IDataManagerFactory* factory, uint32_t source_id) {
    std::wstring name;
    CXMLDOMDocumentHelpPtr made;
    // The factory's name for the data set is parsed as XML; a name that is no XML, or lacks the
    // node below, ends in 0.
    if (!factory || !source_id || !AsFactoryExt(factory)->GetName(source_id, &name) ||
        name.empty() || !made.LoadXmlTextToDocument(name))
        return 0;
    const xmlNode* width = made.SelectSingleNode(L"/WRITE_DATAMANAGER_INFO/DATA_WIDTH");
    uint64_t value = 0;
    if (width && PositiveNumber(GetNodeTextValue(width), value) && value <= 0xFFFF)
        return static_cast<uint32_t>(value);
    return 0;
}

}  // namespace Orvane3::procfw
