#include "common/plug/ReadData.h"

#include "common/XMLDocument.h"

using namespace Orvane3;

namespace {
constexpr uint64_t kFullMask = ~uint64_t{0};
}

BOOL CReadData::OnOtherInfo(const std::wstring&) {
    return TRUE;
}

BOOL CReadData::OnInfo(const std::wstring&) {
    return TRUE;
}

BOOL CReadData::Attach(IReadDataManager* source) {
    source_ = source;
    if (!source) {
        dataId_ = 0;
        return TRUE;
    }
    uint32_t id = 0;
    source->GetId(&id);
    dataId_ = id;
    return ReadDescription();
}

BOOL CReadData::ReadDescription() {
    if (!source_) return FALSE;
    std::wstring info;
    if (!source_->GetInfo(&info)) return FALSE;
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(info)) return FALSE;
    double frequency = 0;
    if (doc.GetValue<XMLVALUE::DOUBLE>(0, L"FREQUENCY", &frequency) && frequency > 0)
        frequency_ = frequency;
    const XmlNodeId other = doc.FindByTag(L"OTHERINFO");
    std::wstring otherText;
    if (other && other != kInvalidXmlNodeId && doc.GetXml(otherText, other)) OnOtherInfo(otherText);
    OnInfo(info);
    return TRUE;
}

int64_t CReadData::GetEnd() const {
    int64_t e = 0;
    if (!source_ || !source_->GetEnd(&e)) return 0;
    return e;
}

int64_t CLogicReadData::ValueAt(int64_t position) const {
    uint64_t value = 0;
    if (!source_ || !source_->GetValue(&kFullMask, position, &value)) return 0;
    return static_cast<int64_t>(value);
}

BOOL CLogicReadData::NextEdge(int64_t& position) const {
    int64_t value = 0;
    return NextEdge(position, &value);
}

BOOL CLogicReadData::NextEdge(int64_t& position, int64_t* next, int64_t knownEnd) const {
    if (!source_) return FALSE;
    uint64_t value = 0;
    int64_t p = position;
    if (!source_->NextRun(&kFullMask, &p, &value)) return FALSE;
    // The move that reaches the data end is no edge: there is no run after the last one.
    int64_t dataEnd = 0;
    if (p <= position) return FALSE;
    if (p >= knownEnd && source_->GetEnd(&dataEnd) && p >= dataEnd) return FALSE;
    position = p;
    *next = static_cast<int64_t>(value);
    return TRUE;
}

BOOL CLogicReadData::SeekLow(int64_t& position) const {
    if (ValueAt(position) == 0) return TRUE;
    return NextEdge(position);
}

BOOL CLogicReadData::SeekHigh(int64_t& position) const {
    if (ValueAt(position) != 0) return TRUE;
    return NextEdge(position);
}
