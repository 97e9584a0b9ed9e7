// The export of the row painter library: the painter that fits a data set.
#include "Views/Cindral/RowImpBus.h"
#include "Views/Cindral/RowImpDecode.h"
#include "Views/Cindral/RowImpSingal.h"
#include "platform/number.h"

using namespace Orvane3;

// Answers null for a missing argument, unreadable info or a data type without a painter. Otherwise
// the caller receives a newly allocated painter that works on the given source and callback.
extern "C" __attribute__((visibility("default"))) IRowItemImp* CreatItemTmp(
    IBasicDataManager* source, ImpCallBack* callback) {
    if (!source || !callback) return nullptr;
    try {
        std::wstring info;
        if (!source->GetInfo(&info) || info.empty()) return nullptr;
        CXMLDocument doc(L"BUS");
        if (!doc.LoadXml(info)) return nullptr;
        std::wstring type, child;
        doc.GetAttribute(0, L"DATATYPE", type);
        doc.GetAttribute(0, L"CHILDTYPE", child);
        if (type == L"LOGIC") {
            int64_t channels = 0;
            if (!platform::ParseInt64Exact(child, channels)) channels = 0;
            if (channels == 1) return new cindral::CRowImpSingal(source, callback);
            // A bus value is held in 64 bits, so wider sources get no painter. A channel count
            // that does not parse was set to 0 and takes the bus painter.
            if (channels > 64) return nullptr;
            return new cindral::CRowImpBus(source, callback);
        }
        if (type == L"DECODE") return new cindral::CRowImpDecode(source, callback);
    } catch (...) {
    }
    return nullptr;
}
