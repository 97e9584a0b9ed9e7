#include "Views/Wendrick/MarkManager.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/XmlChildren.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3 {

using namespace wendrick;

void CMarkManager::SetCallback(ILogicCallback* callback) {
    callback_ = callback;
    InvalidateMarks();
}

void CMarkManager::SetRate(double rate) {
    rate_ = rate;
    InvalidateMarks();
}

int CMarkManager::Send(uint32_t message, MessageArg first, MessageArg second) {
    if (callback_ == nullptr) return 0;
    return callback_->SendMessage(message, first, second);
}

void CMarkManager::InvalidateMarks() {
    valid_ = false;
    marks_.clear();
    extra_.clear();
}

bool CMarkManager::ReadMark(uint32_t id, Fields& f) {
    if (callback_ == nullptr) return false;
    std::wstring answer;
    Send(MSG_MARK_GET_INFO, MessageArg::UInt32(id), MessageArg::OutText(&answer));
    if (answer.empty()) return false;
    CXMLDocument doc(L"MARK");
    if (!doc.LoadXml(answer)) return false;
    const int64_t count = std::min<int64_t>(doc.GetChildCount(0), 255);
    for (int64_t i = 1; i <= count; ++i) {
        const XmlNodeId item = doc.MakeChildId(0, i);
        std::wstring name, value;
        if (!doc.GetAttribute(item, L"NAME", name)) continue;
        const bool has = doc.GetAttribute(item, L"VALUE", value);
        if (name == L"ICON") {
            f.hasIconPath = doc.GetAttribute(item, L"PATH", f.iconPath) != FALSE;
            if (has) {
                ParseTypedValue<XMLVALUE::UINT32>(value, &f.icon);
                f.hasIcon = true;
            }
            continue;
        }
        if (!has) continue;
        if (name == L"NAME") {
            f.mark.name = value;
            f.hasName = true;
        } else if (name == L"TYPE") {
            ParseTypedValue<XMLVALUE::UINT32>(value, &f.mark.type);
            f.hasType = true;
        } else if (name == L"BEGIN" || name == L"END") {
            double seconds = 0;
            ParseTypedValue<XMLVALUE::TIME>(value, &seconds);
            (name == L"BEGIN" ? f.mark.begin : f.mark.end) = seconds * rate_;
            (name == L"BEGIN" ? f.hasBegin : f.hasEnd) = true;
        } else if (name == L"BACKCOLOR") {
            ParseTypedValue<XMLVALUE::COLOR>(value, &f.mark.back);
            f.hasBack = true;
        } else if (name == L"TEXTCOLOR") {
            ParseTypedValue<XMLVALUE::COLOR>(value, &f.mark.text);
            f.hasText = true;
        } else if (name == L"TIP") {
            f.mark.tip = value;
            f.hasTip = true;
        }
    }
    f.mark.id = id;
    return true;
}

// --- snapshot ---------------------------------------------------------------------------------

void CMarkManager::BuildSnapshot() {
    valid_ = true;
    marks_.clear();
    ++builds_;
    if (callback_ == nullptr) return;
    std::set<uint32_t> seen;
    double m = -1;
    while (marks_.size() < kSnapshotLimit) {
        uint32_t id = 0;
        if (!GetNextMark(m, id) || !seen.insert(id).second) break;
        Fields f;
        if (!ReadMark(id, f)) {
            // An id that reads as nothing: step past it by one sample.
            m += 1;
            continue;
        }
        const double v = f.mark.begin;
        // A mark that does not lie beyond the search position (rounding between seconds and
        // samples) moves the search on, so the walk always ends.
        m = v > m ? v : m + std::max(1.0, std::fabs(m) * 1e-12);
        marks_.push_back(std::move(f.mark));
    }
    std::stable_sort(marks_.begin(), marks_.end(),
                     [](const MarkEntry& a, const MarkEntry& b) { return a.begin < b.begin; });
}

const std::vector<MarkEntry>& CMarkManager::Marks() {
    if (!valid_) BuildSnapshot();
    return marks_;
}

std::vector<const MarkEntry*> CMarkManager::MarksIn(double from, double to) {
    const auto& all = Marks();
    std::vector<const MarkEntry*> found;
    auto it = std::lower_bound(all.begin(), all.end(), from,
                               [](const MarkEntry& e, double v) { return e.begin < v; });
    for (; it != all.end() && it->begin <= to; ++it) found.push_back(&*it);
    return found;
}

const MarkEntry* CMarkManager::CachedMark(uint32_t id) {
    if (id == 0) return nullptr;
    for (const MarkEntry& e : Marks()) {
        if (e.id == id) return &e;
    }
    auto extra = extra_.find(id);
    if (extra == extra_.end()) {
        Fields f;
        MarkEntry entry;
        entry.id = 0;  // remembered as unknown
        if (ReadMark(id, f)) entry = f.mark;
        extra = extra_.emplace(id, std::move(entry)).first;
    }
    return extra->second.id == 0 ? nullptr : &extra->second;
}

// --- IMarkManager -----------------------------------------------------------------------------

void CMarkManager::SubscribeGroup(uint32_t groupId) {
    group_ = groupId;
    InvalidateMarks();
    if (callback_ == nullptr) return;
    const std::wstring text =
        L"<LIST><ITEM ID=\"" + platform::FormatInt(int32_t(groupId)) + L"\" TYPE=\"255\"/></LIST>";
    Send(MSG_MARK_SUBSCRIBE_GROUP_LIST, MessageArg::Text(text.c_str()), MessageArg::Void());
}

void CMarkManager::GetGroupNames(std::wstring& names, std::wstring& ids) {
    std::wstring xml;
    GetGroupList(xml);
    if (xml.empty()) return;
    CXMLDocument doc(L"LIST");
    if (!doc.LoadXml(xml)) return;
    names.clear();
    ids.clear();
    CollectNamesAndIds(doc, names, ids);
}

void CMarkManager::GetGroupList(std::wstring& xml) {
    xml.clear();
    Send(MSG_MARK_GET_GROUP_LIST, MessageArg::OutText(&xml), MessageArg::Void());
}

void CMarkManager::GetMark(uint32_t id, std::wstring& name, uint32_t& type, double& begin,
                           double& end, COLORREF& back, COLORREF& text, std::wstring& iconPath,
                           uint32_t& icon, std::wstring& tip) {
    Fields f;
    if (!ReadMark(id, f)) return;
    if (f.hasName) name = f.mark.name;
    if (f.hasType) type = f.mark.type;
    if (f.hasBegin) begin = f.mark.begin;
    if (f.hasEnd) end = f.mark.end;
    if (f.hasBack) back = f.mark.back;
    if (f.hasText) text = f.mark.text;
    if (f.hasIconPath) iconPath = f.iconPath;
    if (f.hasIcon) icon = f.icon;
    if (f.hasTip) tip = f.mark.tip;
}

void CMarkManager::GetMarkTip(uint32_t id, std::wstring& name, double& begin, std::wstring& tip) {
    Fields f;
    if (!ReadMark(id, f)) return;
    if (f.hasName) name = f.mark.name;
    if (f.hasBegin) begin = f.mark.begin;
    if (f.hasTip) tip = f.mark.tip;
}

void CMarkManager::GetMarkType(uint32_t id, double& begin, uint32_t& type) {
    Fields f;
    if (!ReadMark(id, f)) return;
    if (f.hasType) type = f.mark.type;
    if (f.hasBegin) begin = f.mark.begin;
}

void CMarkManager::GetMarkLabel(uint32_t id, std::wstring& name, double& begin, COLORREF& back,
                                COLORREF& text) {
    Fields f;
    if (!ReadMark(id, f)) return;
    if (f.hasName) name = f.mark.name;
    if (f.hasBegin) begin = f.mark.begin;
    if (f.hasBack) back = f.mark.back;
    if (f.hasText) text = f.mark.text;
}

void CMarkManager::GetMarkColor(uint32_t id, double& begin, COLORREF& back) {
    Fields f;
    if (!ReadMark(id, f)) return;
    if (f.hasBegin) begin = f.mark.begin;
    if (f.hasBack) back = f.mark.back;
}

void CMarkManager::GetMarkPosition(uint32_t id, double& begin) {
    Fields f;
    if (ReadMark(id, f) && f.hasBegin) begin = f.mark.begin;
}

void CMarkManager::GetMarkInfo(uint32_t id, std::wstring& xml) {
    xml.clear();
    Send(MSG_MARK_GET_INFO, MessageArg::UInt32(id), MessageArg::OutText(&xml));
}

void CMarkManager::AddMark(double position) {
    if (callback_ == nullptr) return;
    // The begin goes out at full precision: a time text rounded to the display's digits would
    // move the mark by several samples at high rates.
    const std::wstring text = L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"" +
                              FormatTimeTextExact(position / rate_) + L"\" /></MARK>";
    Send(MSG_MARK_ADD, MessageArg::Text(text.c_str()), MessageArg::UInt32(group_));
    InvalidateMarks();
}

int CMarkManager::DeleteMark(uint32_t id) {
    const int r = Send(MSG_MARK_DELETE, MessageArg::UInt32(id), MessageArg::Void());
    InvalidateMarks();
    return r;
}

int CMarkManager::DeleteAllMarks() {
    const int r = Send(MSG_MARK_DELETE_ALL, MessageArg::UInt32(group_), MessageArg::Void());
    InvalidateMarks();
    return r;
}

int CMarkManager::SetMarkPosition(uint32_t id, double position) {
    if (callback_ == nullptr) return 0;
    const int r =
        Send(MSG_MARK_SET_POINT, MessageArg::UInt32(id), MessageArg::Double(position / rate_));
    if (valid_) {
        for (MarkEntry& e : marks_) {
            if (e.id == id) e.begin = position;
        }
        std::stable_sort(marks_.begin(), marks_.end(),
                         [](const MarkEntry& a, const MarkEntry& b) { return a.begin < b.begin; });
    }
    auto extra = extra_.find(id);
    if (extra != extra_.end() && extra->second.id != 0) extra->second.begin = position;
    return r;
}

int CMarkManager::ActivateMark(uint32_t id) {
    return Send(MSG_MARK_ACTIVE, MessageArg::UInt32(id), MessageArg::Void());
}

int CMarkManager::HideMark(uint32_t id) {
    const int r = Send(MSG_MARK_HIDE, MessageArg::UInt32(id), MessageArg::Void());
    InvalidateMarks();
    return r;
}

int CMarkManager::ShowManager() {
    return Send(MSG_MARK_SHOW_MANAGER, MessageArg::UInt32(group_), MessageArg::Void());
}

bool CMarkManager::GetNextMark(double position, uint32_t& id) {
    id = 0;
    if (callback_ == nullptr) return false;
    Send(MSG_MARK_GET_NEXT, MessageArg::Double(position / rate_), MessageArg::OutUInt32(&id));
    return id != 0;
}

bool CMarkManager::GetPrevMark(double position, uint32_t& id) {
    id = 0;
    if (callback_ == nullptr) return false;
    Send(MSG_MARK_GET_PRO, MessageArg::Double(position / rate_), MessageArg::OutUInt32(&id));
    return id != 0;
}

bool CMarkManager::GetNextMarkInRange(double position, double limit, uint32_t& id) {
    if (!GetNextMark(position, id)) return false;
    double begin = -1;
    bool found = false;
    Fields f;
    if (ReadMark(id, f) && f.hasBegin) {
        begin = f.mark.begin;
        found = true;
    }
    if (!found || begin < position || begin > limit) id = 0;
    return id != 0;
}

std::wstring CMarkManager::GetGroupMarkList() {
    std::wstring xml;
    Send(MSG_MARK_GET_GROUP_MARK_LIST, MessageArg::UInt32(group_), MessageArg::OutText(&xml));
    return xml;
}

}  // namespace Orvane3
