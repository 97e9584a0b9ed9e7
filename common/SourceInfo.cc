/*
 * Reads single figures of a data set, either from a reader the caller holds or from one opened by
 * id just for the call.
 */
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
    // Assigned only after every step has passed, so a failed read keeps the caller's figure.
    frequency = value;
    return TRUE;
}

BOOL ReadSourceFrequency(IDataManagerFactory* factory, uint32_t id, double& frequency) {
    IReadDataManager* reader = nullptr;
    if (!factory || !factory->OpenReadDataManager(id, &reader) || !reader) return FALSE;
    const BOOL ok = ReadReaderFrequency(reader, frequency);
    // Closed whether or not the read worked, since a successful open needs its close; ok carries
    // the result across.
    factory->CloseDataManager(id);
    return ok;
}

BOOL ReadSourceEnd(IDataManagerFactory* factory, uint32_t id, int64_t& end) {
    IReadDataManager* reader = nullptr;
    if (!factory || !factory->OpenReadDataManager(id, &reader) || !reader) return FALSE;
    int64_t value = 0;
    const BOOL ok = reader->GetEnd(&value);
    factory->CloseDataManager(id);
    if (ok) end = value;
    return ok;
}

}  // namespace Orvane3
