/*
 * Turns find queries into callback messages and parses the XML answers into sample positions and
 * ids. QueryRange fills bySource with result ids grouped by source, and GetResult then supplies
 * the details for an id. Both remember failures as well as answers, so a failed query is not sent
 * again until Invalidate or, for ranges, a changed key. GetGroupNames keeps nothing and asks on
 * each call.
 */
#include "Views/Wendrick/FindDisplay.h"

#include <algorithm>
#include <cmath>

#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/XmlChildren.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3 {

using namespace wendrick;

// Leaves bySource filled; dropping haveRange_ makes the next QueryRange with showAll set clear and
// rebuild it.
void FindDisplay::Invalidate() {
    results_.clear();
    unknown_.clear();
    haveRange_ = false;
}

bool FindDisplay::QueryRange(int64_t begin, int64_t end) {
    if (!showAll) return false;
    if (haveRange_ && rangeGroup_ == findGroup && rangeBegin_ == begin && rangeEnd_ == end) {
        return !bySource.empty();
    }
    bySource.clear();
    // The key is stored before anything can fail, so repeating a failed range returns false from
    // the empty map without another message.
    haveRange_ = true;
    rangeGroup_ = findGroup;
    rangeBegin_ = begin;
    rangeEnd_ = end;
    if (callback == nullptr) return false;
    // The times go out so that they read back exactly.
    const std::wstring request = L"<FIND ID=\"" + platform::FormatUInt(findGroup) + L"\" BEGIN=\"" +
                                 FormatTimeTextExact(double(begin) / rate) + L"\" END=\"" +
                                 FormatTimeTextExact(double(end) / rate) + L"\"/>";
    std::wstring answer;
    callback->SendMessage(MSG_FIND_GET_RANGER, MessageArg::Text(request.c_str()),
                          MessageArg::OutText(&answer));
    if (answer.empty()) return false;
    CXMLDocument doc(L"LISTS");
    if (!doc.LoadXml(answer)) return false;
    for (const xmlNode* item : RootChildElements(doc)) {
        uint32_t id = 0, source = 0;
        bool hasId = false;
        const std::wstring idText = AttributeOf(item, L"ID", &hasId);
        if (!hasId) continue;
        ParseTypedValue<XMLVALUE::UINT32>(idText, &id);
        ParseTypedValue<XMLVALUE::UINT32>(AttributeOf(item, L"DATA"), &source);
        // Ids keep the order of the answer within their source, and duplicates stay.
        bySource[source].push_back(id);
    }
    return !bySource.empty();
}

bool FindDisplay::GetResult(uint32_t findId, FindResult& result) {
    if (const auto known = results_.find(findId); known != results_.end()) {
        result = known->second;
        return true;
    }
    // A null callback is not recorded in unknown_, so the id can still be asked once a callback is
    // set.
    if (unknown_.count(findId) != 0 || callback == nullptr) return false;
    std::wstring answer;
    callback->SendMessage(MSG_FIND_GET_INFO, MessageArg::UInt32(findId),
                          MessageArg::OutText(&answer));
    CXMLDocument doc(L"PROPERTY");
    if (answer.empty() || !doc.LoadXml(answer) || doc.GetChildCount(0) < 5) {
        // Only the presence of the key counts; the stored value is not read.
        unknown_[findId] = true;
        return false;
    }
    std::wstring text;
    // A property whose VALUE cannot be fetched keeps the default set here.
    FindResult r;
    double begin = 0, end = 0;
    if (doc.GetAttribute(doc.MakeChildId(0, 1), L"VALUE", text))
        ParseTypedValue<XMLVALUE::UINT32>(text, &r.source);
    if (doc.GetAttribute(doc.MakeChildId(0, 3), L"VALUE", text))
        ParseTypedValue<XMLVALUE::TIME>(text, &begin);
    if (doc.GetAttribute(doc.MakeChildId(0, 4), L"VALUE", text))
        ParseTypedValue<XMLVALUE::TIME>(text, &end);
    if (doc.GetAttribute(doc.MakeChildId(0, 5), L"VALUE", text))
        ParseTypedValue<XMLVALUE::COLOR>(text, &r.color);
    // Adding 0.5 before truncating absorbs floating-point error: a product of 41.9999 gives 42,
    // where truncation alone would give 41.
    r.begin = int64_t(std::trunc(rate * begin + 0.5));
    r.end = int64_t(std::trunc(rate * end + 0.5));
    results_[findId] = r;
    result = r;
    return true;
}

void FindDisplay::GetGroupNames(std::wstring& names, std::wstring& ids) {
    names.clear();
    ids.clear();
    if (callback == nullptr) return;
    std::wstring answer;
    callback->SendMessage(MSG_FIND_GET_GROUP_LIST, MessageArg::OutText(&answer),
                          MessageArg::Void());
    CXMLDocument doc(L"FINDS");
    if (answer.empty() || !doc.LoadXml(answer)) return;
    CollectNamesAndIds(doc, names, ids);
}

}  // namespace Orvane3
