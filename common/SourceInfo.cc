#include "common/SourceInfo.h"

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3 {

BOOL ReadReaderFrequency(IBasicDataManager* reader, double& frequency) {
    std::wstring info;
    if (!reader || !reader->GetInfo(&info)) return FALSE;
    CXMLDOMDocumentHelpPtr dom;
    if (!dom.LoadXmlTextToDocument(info)) return FALSE;
    std::wstring text;
    double value = 0;
    if (!GetAttributeText(dom.GetDocumentElement(), L"FREQUENCY", text) ||
        !platform::ParseDoubleExact(text, value))
        return FALSE;
    frequency = value;
    return TRUE;
}

BOOL ReadSourceFrequency(IDataManagerFactory* factory, uint32_t id, double& frequency) {
    const DataSetRef reader(factory, id);
    return reader ? ReadReaderFrequency(reader.get(), frequency) : FALSE;
}

BOOL ReadSourceEnd(IDataManagerFactory* factory, uint32_t id, int64_t& end) {
    const DataSetRef reader(factory, id);
    if (!reader) return FALSE;
    int64_t value = 0;
    const BOOL ok = reader->GetEnd(&value);
    if (ok) end = value;
    return ok;
}

}  // namespace Orvane3
