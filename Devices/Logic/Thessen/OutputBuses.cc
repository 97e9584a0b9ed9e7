// The logic analyzer module's output buses: the raw data set of the driver, one chained
// reader with the bus-split processor per bus of the assignment, the exchange with the bus
// assignment view and saving ("Thessen.xml" and the driver's own part).
#include "Devices/Logic/Thessen/LogicDevice.h"
#include "Devices/Logic/Thessen/Templates.h"
#include "common/DataSetInfo.h"
#include "common/ModuleSupport.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

using namespace Orvane3;

namespace thessen {
namespace {

constexpr const wchar_t* kAssignmentStream = L"Thessen.xml";

}  // namespace

void CLogicDevice::CloseBusesLocked() {
    buses_.clear();  // the buses read from the raw data set: closed first
    raw_.Close();
}

uint32_t CLogicDevice::RawIdLocked() const {
    return raw_ ? raw_.id() : 0xFFFFFFFFu;
}

void CLogicDevice::BindRawData() {
    IThessen* d = driver_.get();
    if (!d || !factory_) return;
    uint32_t id = 0;
    if (!d->GetDataId(0, &id)) return;
    {
        std::lock_guard<std::mutex> g(busLock_);
        if (raw_ && id == raw_.id()) return;
        CloseBusesLocked();
        raw_ = DataSetRef(factory_, id);
        if (!raw_) return;
        const uint32_t bytes = procfw::GetSourceValueBytes(raw_.get(), factory_, id);
        rawBytes_ = bytes ? bytes : 4;
    }
    Post(THESSEN_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(id), MessageArg::Bool(true));
    Post(THESSEN_MSG_TRIGGER_SET_POINT, MessageArg::UInt32(id), MessageArg::Double(1.5e-7));
}

std::vector<uint32_t> CLogicDevice::RebuildOutputs() {
    std::vector<uint32_t> changed;
    {
        std::lock_guard<std::mutex> g(busLock_);
        if (!raw_ || !factory_) return changed;
        uint32_t rawId = 0;
        if (!raw_->GetId(&rawId)) return changed;
        const std::wstring chained = ChainedReaderText(rawId);
        for (OutputBus& b : buses_) b.seen = false;
        std::vector<XmlNodeId> ids;
        assignment_.GetElementIds(L"BUS", ids);
        for (XmlNodeId id : ids) {
            std::wstring name, mask, widthText;
            assignment_.GetAttribute(id, L"NAME", name);
            assignment_.GetAttribute(id, L"VALUE", mask);
            assignment_.GetAttribute(id, L"WIDTH", widthText);
            int64_t width = 0;
            if (!platform::ParseInt64Exact(widthText, width) || width < INT32_MIN ||
                width > INT32_MAX)
                width = 0;
            // The same bus as before: only its width may have changed.
            auto same = std::find_if(buses_.begin(), buses_.end(), [&](const OutputBus& b) {
                return !b.seen && b.name == name && b.mask == mask;
            });
            if (same != buses_.end()) {
                same->width = static_cast<int32_t>(width);
                same->seen = true;
                continue;
            }
            // A bus of that name with a new mask keeps its data set (the last one first).
            auto renamed = std::find_if(buses_.rbegin(), buses_.rend(), [&](const OutputBus& b) {
                return !b.seen && b.name == name;
            });
            if (renamed != buses_.rend()) {
                renamed->seen = true;
                renamed->mask = mask;
                renamed->width = static_cast<int32_t>(width);
                if (DataSetRef r{factory_, renamed->dataId})
                    r->Configure(NewMaskProcessorText(MaskForWidth(mask, rawBytes_)).c_str());
                changed.push_back(renamed->dataId);
                continue;
            }
            // A new bus: a chained reader over the raw data with the bus-split processor.
            IReadDataManager* reader = nullptr;
            if (!factory_->CreateReadDataManager(chained.c_str(), &reader, 0) || !reader) continue;
            uint32_t dataId = 0;
            reader->GetId(&dataId);
            DataSetRef made = DataSetRef::Adopt(factory_, dataId, reader);
            bool configured = false;
            if (DataSetRef again{factory_, dataId}) {
                configured =
                    again->Configure(NewBusProcessorText(MaskForWidth(mask, rawBytes_)).c_str()) !=
                    FALSE;
            }
            // A bus the processor refused is not offered: its data set goes with `made`.
            if (configured) {
                buses_.emplace_back(
                    OutputBus{name, mask, dataId, static_cast<int32_t>(width), /*seen=*/true},
                    std::move(made));
                changed.push_back(dataId);
            }
        }
        std::erase_if(buses_, [](const HeldOutputBus& b) { return !b.seen; });
    }
    Post(NODE_REQ_RELOAD_OUTBUSES, MessageArg::Void(), MessageArg::Void());
    return changed;
}

std::vector<OutputBus> CLogicDevice::OutputSnapshot() const {
    std::lock_guard<std::mutex> g(busLock_);
    return std::vector<OutputBus>(buses_.begin(), buses_.end());
}

bool CLogicDevice::LoadAssignment(const std::wstring& text) {
    std::lock_guard<std::mutex> g(busLock_);
    // An empty or unreadable text leaves the assignment as it was.
    if (text.empty()) return false;
    CXMLDocument probe(L"VESTREL");
    if (!probe.LoadXml(text)) return false;
    std::wstring root;
    probe.GetAttribute(0, L"", root);
    if (root != L"VESTREL") return false;
    return assignment_.LoadXml(text) != FALSE;
}

std::wstring CLogicDevice::AssignmentText() const {
    std::lock_guard<std::mutex> g(busLock_);
    std::wstring text;
    assignment_.GetXml(text);
    return text;
}

BOOL CLogicDevice::GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) {
    std::lock_guard<std::mutex> g(busLock_);
    return FindOutBusId(buses_, busName, dataId, [](const OutputBus& b) {
        return std::pair(std::wstring_view(b.name), b.dataId);
    });
}

int CLogicDevice::OnChanged(int, const wchar_t*) {
    if (!vestrel_) return 1;
    std::wstring text;
    if (vestrel_->GetBusInfo(&text) && LoadAssignment(text)) AnnounceRebuilt(RebuildOutputs());
    Post(NODE_REQ_REFRESH_PROPERTIES, MessageArg::Void(), MessageArg::Void());
    return 1;
}

BOOL CLogicDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (!storage || !request) return FALSE;
    const int64_t mode = GetSerializeMode(request);
    IThessen* d = driver_.get();
    if (IsSaveMode(mode)) {
        // Success only when both the assignment and the driver's part were written.
        BOOL ok = WriteTextStream(storage, kAssignmentStream, AssignmentText());
        if (d && !d->Serialize(storage, request)) ok = FALSE;
        return ok;
    }
    if (!IsLoadMode(mode)) return FALSE;
    std::wstring text;
    ReadTextStream(storage, kAssignmentStream, text);
    BOOL ok = TRUE;
    if (d) {
        ok = d->Serialize(storage, request) ? TRUE : FALSE;
        // The driver may have bound a raw data set of its own for the loaded data.
        BindRawData();
    }
    // A text the view refuses is kept by this node alone: the view tells the user why and
    // hands back no table for it, so OnChanged takes nothing and the bus manager is not shown.
    if (vestrel_ && !text.empty()) vestrel_->SetBusInfo(text.c_str());
    if (!LoadAssignment(text) && !text.empty())
        SetError(L"the bus assignment in Thessen.xml cannot be read; the buses stay as they were");
    RebuildOutputs();
    ResetOutputs();
    return ok;
}

}  // namespace thessen
