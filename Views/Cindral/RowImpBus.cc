/*
 * Serves a bus row of 2 to 64 channels: splits the bus into one data set per channel for the child
 * rows, keeps an analog summary fed in the background, and answers menu commands, the property
 * sheet and tooltips. Init reads the bus, binds the sheet to the settings, opens the first summary
 * and then starts Work on its own thread. Later changes reach that thread through atomic flags
 * followed by Wake, and the summary itself is touched under summaryLock_. Display modes are
 * switched by LeaveMode for the old mode, then EnterMode for the new one. Destroy ends the thread
 * and deletes the object.
 */
#include "Views/Cindral/RowImpBus.h"

#include <algorithm>
#include <chrono>

#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/prompt.h"

namespace Orvane3::cindral {
namespace {

// The processor libraries, resolved by the data manager against the program folder (never the
// working directory) and accepted only inside its processor folders.
constexpr const wchar_t* kSplitPath = L".\\DataProcess\\Logic\\Marrisk.dll";
constexpr const wchar_t* kAnalogPath = L".\\DataProcess\\Logic\\Crandel.dll";

// Names the bus data set as the source of a new reader; both the channel readers and the summary
// are created from this text.
std::wstring CreationText(uint32_t id) {
    return L"<CREATINFO><SOURCE><ID>" + platform::FormatUInt(id) + L"</ID></SOURCE></CREATINFO>";
}

// The path is given when a reader is new; a channel reader that is kept already has its processor,
// so it gets the changed mask alone.
std::wstring SplitText(const std::wstring& mask, bool withPath) {
    std::wstring text = L"<PROCESSORINFO>";
    if (withPath) text += L"<PATH>" + std::wstring(kSplitPath) + L"</PATH>";
    return text +
           L"<INFO><OPERATIONINFO NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" MASK=\"" +
           mask + L"\"/></OPERATIONINFO></INFO></PROCESSORINFO>";
}

}  // namespace

// The mask as hexadecimal bytes, low byte first, each followed by a space. Bit 9 of a 12-bit bus
// takes (12 + 7) / 8 = 2 bytes and gives "00 02 ". A width of 0 gives an empty text, and more than
// 64 bits stops at 8 bytes.
std::wstring MaskText(uint64_t mask, uint32_t widthBits) {
    const uint32_t bytes = std::min<uint32_t>((widthBits + 7) / 8, 8);
    std::wstring text;
    for (uint32_t i = 0; i < bytes; ++i)
        text += platform::FormatHex((mask >> (8 * i)) & 0xFF, 2) + L" ";
    return text;
}

CRowImpBus::CRowImpBus(IBasicDataManager* source, ImpCallBack* callback)
    : CRowImpBase(source, callback) {}

// ---- data, channels, summary ---------------------------------------------------------------

bool CRowImpBus::ReadBusInfo() {
    std::wstring info;
    if (!source_ || !source_->GetInfo(&info) || info.empty()) return false;
    uint64_t channels = 0;
    platform::ParseUInt64Exact(InfoAttribute(info, L"CHILDTYPE"), channels);
    // The upper limit keeps the shift by the channel number in SplitChannels below 64; a missing
    // count stays 0 and is refused as well.
    if (channels <= 1 || channels > 64) return false;
    channelCount_ = static_cast<uint32_t>(channels);
    int64_t bits = 0;
    platform::ParseInt64Exact(InfoAttribute(info, L"DATA"), bits);
    widthBits_ = static_cast<uint32_t>(std::clamp<int64_t>(bits, 0, 64));
    double rate = 0;
    platform::ParseDoubleExact(InfoAttribute(info, L"FREQUENCY"), rate);
    rate_ = rate;
    summaryWidth_.store(channelCount_);
    // One millisecond in samples, the least distance Work tries to advance: 1000 at 1 MHz. Below 1
    // kHz it truncates to 0, and Work then relies on its own minimum of one sample.
    stepSamples_.store(static_cast<int64_t>(rate_ * 0.001));
    SplitChannels();
    return rate_ != 0 && widthBits_ != 0;
}

// Brings the channel readers in line with the present bus. Readers from an earlier call keep their
// ids and are only given a new mask, others are created, and the resulting list goes to the frame
// as child rows. Index c in channels_ is always bit c of the bus.
void CRowImpBus::SplitChannels() {
    uint32_t id = 0;
    if (!factory_ || !source_ || !source_->GetId(&id)) return;
    std::wstring buses = L"<BUSES NAME=\"BUSNAME\">";
    std::vector<uint32_t> kept;
    for (uint32_t c = 0; c < channelCount_; ++c) {
        const std::wstring mask = MaskText(uint64_t(1) << c, widthBits_);
        uint32_t channelId = 0;
        if (c < channels_.size() && channels_[c] != 0) {
            channelId = channels_[c];
            IReadDataManager* reader = nullptr;
            if (factory_->OpenReadDataManager(channelId, &reader) && reader) {
                reader->Configure(SplitText(mask, false).c_str());
                // Pairs with the open just above; the reader held since its creation stays until
                // the bus gets narrower or Destroy runs.
                factory_->CloseDataManager(channelId);
            }
        } else {
            IReadDataManager* reader = nullptr;
            if (!factory_->CreateReadDataManager(CreationText(id).c_str(), &reader, 0) || !reader) {
                // The 0 holds the place of the failed channel, so later channels keep their index.
                // No row is listed for it, and the next call tries to create it again.
                kept.push_back(0);
                continue;
            }
            reader->GetId(&channelId);
            if (!reader->Configure(SplitText(mask, true).c_str())) {
                // The id is not stored anywhere after a failure, so it has to be closed here or
                // nobody could close it later.
                factory_->CloseDataManager(channelId);
                kept.push_back(0);
                continue;
            }
        }
        kept.push_back(channelId);
        buses += L"<BUS ID=\"" + platform::FormatUInt(channelId) + L"\" CAPTION=\"ITEM[" +
                 platform::FormatUInt(c) + L"]\" TYPE=\"\" TIP=\"ChildBusInfo\"/>";
    }
    // Channels beyond the count (the bus became narrower) are given up.
    for (size_t c = channelCount_; c < channels_.size(); ++c)
        if (channels_[c]) factory_->CloseDataManager(channels_[c]);
    // Replaced only after the loop above, which needs the old ids: a bus going from 8 channels to
    // 4 closes entries 4 to 7 there.
    channels_ = std::move(kept);
    buses += L"</BUSES>";
    if (callback_) callback_->SetChildRows(id, buses.c_str());
}

// Callers hold summaryLock_, here and in OpenAnalogSummary, because the worker uses summary_ under
// the same lock.
void CRowImpBus::CloseSummary() {
    if (summaryId_ && factory_) factory_->CloseDataManager(summaryId_);
    summary_ = nullptr;
    summaryId_ = 0;
}

// The old summary is closed first, so a failure leaves none at all rather than one with outdated
// settings. The members are set only once the new reader accepts its configuration.
bool CRowImpBus::OpenAnalogSummary() {
    CloseSummary();
    uint32_t id = 0;
    if (!factory_ || !source_ || !source_->GetId(&id)) return false;
    IReadDataManager* reader = nullptr;
    if (!factory_->CreateReadDataManager(CreationText(id).c_str(), &reader, 0) || !reader)
        return false;
    uint32_t summaryId = 0;
    reader->GetId(&summaryId);
    auto item = [](const wchar_t* name, uint32_t value) {
        return L"<ANALOG NAME=\"" + std::wstring(name) + L"\" VALUE=\"" +
               platform::FormatUInt(value) + L"\"/>";
    };
    // Width and type come from atomics because a rebuild runs this on the worker thread while the
    // settings can change elsewhere.
    const std::wstring text = L"<PROCESSORINFO><PATH>" + std::wstring(kAnalogPath) +
                              L"</PATH><INFO><OPERATIONINFO NAME=\"OPERATION_INFO\">" +
                              item(L"DATAWIDTH", summaryWidth_.load()) +
                              item(L"DATATYPE", summaryType_.load()) +
                              item(L"FIRSTBUFFERSIZE", 32) + item(L"SECONDBUFFERSIZE", 512) +
                              L"</OPERATIONINFO></INFO></PROCESSORINFO>";
    if (!reader->Configure(text.c_str())) {
        factory_->CloseDataManager(summaryId);
        return false;
    }
    summary_ = reader;
    summaryId_ = summaryId;
    return true;
}

// The caller sets its flag before calling this. Taking the mutex for a moment makes sure the
// worker is either before its check of the flags, and will see the new one, or already asleep, and
// gets the notification. Without it a notification could fall between the two and be missed until
// the timeout.
void CRowImpBus::Wake() {
    { std::lock_guard<std::mutex> g(wakeMutex_); }
    wake_.notify_all();
}

// The worker's loop: each pass handles one thing, in the order stop, new data end, rebuild, wait,
// one step of feeding. `snapshot` is the data end as last noticed and `position` is how far the
// summary is fed; both belong to this thread, and summaryPosition_ publishes the latter.
void CRowImpBus::Work() {
    int64_t snapshot = DataEnd();
    int64_t position = 0;
    while (!stop_.load()) {
        // The flag is cleared before the end is read, so an update arriving in between sets it
        // again and costs at most another pass.
        if (dataChanged_.exchange(false)) {
            snapshot = DataEnd();
            if (snapshot < position) {
                // A new capture: the summary starts again.
                std::lock_guard<std::mutex> g(summaryLock_);
                if (summary_) summary_->Reset();
                position = 0;
                summaryPosition_.store(0);
            }
            continue;
        }
        if (rebuild_.load()) {
            std::lock_guard<std::mutex> g(summaryLock_);
            // Cleared before the summary is opened, so a request made during the opening leads to
            // another rebuild. The position returns to 0 because a new summary has to be fed all
            // the data again.
            rebuild_.store(false);
            if (OpenAnalogSummary()) summary_->Reset();
            position = 0;
            summaryPosition_.store(0);
            continue;
        }
        if (position >= snapshot) {
            std::unique_lock<std::mutex> g(wakeMutex_);
            // The condition is checked before sleeping, so a flag raised earlier is handled at
            // once; the timeout bounds the sleep in any case.
            wake_.wait_for(g, std::chrono::milliseconds(100),
                           [&] { return stop_.load() || dataChanged_.load() || rebuild_.load(); });
            continue;
        }
        {
            std::lock_guard<std::mutex> g(summaryLock_);
            if (!summary_) {
                // Without a summary there is nothing to feed: wait for new data or a rebuild.
                position = snapshot;
                continue;
            }
            // Goes at least a step ahead and then on to the next change of value. With position
            // 1000, a step of 1000, a snapshot of 5000 and a change at 2300, the summary is fed up
            // to 2300; with no further change it goes to 5000. The minimum keeps it inside the
            // snapshot, and the maximum guarantees progress, so the loop cannot stall on one
            // position. The lock is taken anew for each step, which lets other threads in between.
            int64_t next = position + stepSamples_.load();
            uint64_t mask = kFullMask, value = 0;
            int64_t change = next;
            if (!source_->NextRun(&mask, &change, &value)) change = snapshot;
            position = std::max(position + 1, std::min(change, snapshot));
            summary_->UpdateTo(position);
            summaryPosition_.store(position);
        }
        // Called after the lock is released, so the callback never runs while this thread holds
        // summaryLock_.
        if (chart_.load() && callback_) callback_->Redraw();
    }
}

// ---- the painter interface -----------------------------------------------------------------

BOOL CRowImpBus::Init(IDataManagerFactory* factory) {
    if (!source_ || !factory) return FALSE;
    // Must be set before ReadBusInfo, whose SplitChannels does nothing without a factory.
    factory_ = factory;
    if (!ReadBusInfo()) return FALSE;
    LoadTemplates(kBusMenu, kBusProperty);
    auto bind = [&](const wchar_t* name, XmlValueRef ref) {
        property_.BindValue(property_.FindByNameAttr(name), L"VALUE", ref);
    };
    bind(L"CAPTION", XmlValueRef::Of<XMLVALUE::STRING>(&caption));
    bind(L"WAVE_COLOR", XmlValueRef::Of<XMLVALUE::COLOR>(&waveColor));
    bind(L"TEXT_COLOR", XmlValueRef::Of<XMLVALUE::COLOR>(&textColor));
    bind(L"DISPLAY_TYPE", XmlValueRef::Of<XMLVALUE::UINT32>(&mode));
    bind(L"ALIASCHART", XmlValueRef::Of<XMLVALUE::STRING>(&aliasName));
    bind(L"UALIAS_SHOW", XmlValueRef::Of<XMLVALUE::UINT32>(&showUnaliased));
    bind(L"ANALOG_TYPE", XmlValueRef::Of<XMLVALUE::UINT32>(&analogType));
    bind(L"TEXT_ITEMID", XmlValueRef::Of<XMLVALUE::UINT32>(&textFormat));
    property_.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    NoteSettings();
    {
        std::lock_guard<std::mutex> g(summaryLock_);
        OpenAnalogSummary();
    }
    // Started last, when the bindings and the first summary are in place. If the summary could not
    // be opened the thread still runs and skips to the data end until a rebuild is asked for.
    worker_ = std::thread([this] { Work(); });
    return TRUE;
}

BOOL CRowImpBus::Reload() {
    if (!source_) return FALSE;
    std::wstring info;
    if (!source_->GetInfo(&info) || info.empty()) return FALSE;
    found_ = {-1, -1};  // a new capture or a changed bus: the run found is gone
    rebuild_.store(true);
    Wake();
    return ReadBusInfo() ? TRUE : FALSE;
}

BOOL CRowImpBus::OnDataUpdate(int64_t position) {
    // The end is stored before the flag is raised, because Work clears the flag and then reads the
    // end; in the other order it could keep the old end.
    TakeDataEnd(position);
    dataChanged_.store(true);
    if (position == 0) guard_.Abort();
    Wake();
    return TRUE;
}

void CRowImpBus::Destroy() {
    // The alias node forgets the address of this row's table pointer before the row goes.
    if (subscribed_) Release(subscribed_);
    menu_.Clear();
    property_.Clear();
    if (factory_)
        for (uint32_t id : channels_)
            if (id) factory_->CloseDataManager(id);
    channels_.clear();
    // Set before Wake, since the worker's wait condition tests it. The join comes before the
    // summary is closed and the object deleted, as Work uses both until it returns.
    stop_.store(true);
    Wake();
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard<std::mutex> g(summaryLock_);
        CloseSummary();
    }
    // The object frees itself, so the caller must not use the pointer after Destroy.
    delete this;
}

BOOL CRowImpBus::GetText(std::wstring& text, int kind) {
    text.clear();
    return MenuXml(kind, text) ? TRUE : FALSE;
}

void CRowImpBus::OnMenuCommand(const wchar_t* itemText) {
    MenuItem item;
    if (!ReadMenuItem(itemText, item)) return;
    if (item.type == L"Tree") {
        const XmlNodeId tree = menu_.FindByTagAndName(L"MENU", L"TREE");
        const XmlNodeId first = menu_.FindByTag(L"ITEM", tree);
        if (tree != 0 && first != 0 && first != kInvalidXmlNodeId) {
            // The place of the chosen item under the first ITEM is the format: children count from
            // 1 and formats from 0, so the third child gives 2, octal. Places past the fifth are
            // held at 4, the last format.
            const int64_t n = menu_.GetChildCount(first);
            for (int64_t k = 1; k <= n; ++k) {
                std::wstring name;
                if (menu_.GetAttribute(menu_.MakeChildId(first, k), L"NAME", name) &&
                    name == item.name)
                    textFormat = static_cast<uint32_t>(std::min<int64_t>(k - 1, 4));
            }
        }
        if (callback_) callback_->Redraw();
    } else if (item.type == L"View" && (item.name == L"FIND_NEXT" || item.name == L"FIND_PRO")) {
        FindValue(item, item.name == L"FIND_NEXT");
    } else if (item.type == L"Range") {
        RangeCommand(item);
    }
}

// Looks for the nearest other run with the value under the click, forward or back. Positions are
// own samples throughout and are converted only for GoTo; a click outside the data does nothing.
void CRowImpBus::FindValue(const MenuItem& item, bool forward) {
    if (!source_ || !callback_ || item.frequency <= 0) return;
    const int64_t end = std::min(DataEnd(), SourceEnd());
    const int64_t s = OwnSample(item.point, item.frequency, rate_);
    if (s < 0 || s >= end) return;
    int64_t begin = -1, stop = -1;
    {
        // Covers only the reads: the scope closes before the callbacks and the message box, so
        // this search does not count as an active reader while the box is open.
        DrawGuard::Scope scope(guard_);
        uint64_t wanted = 0, value = 0;
        if (!source_->GetValue(&kFullMask, s, &wanted)) return;
        // Run by run from the run under the click; the data's last run ends at its end.
        if (forward) {
            int64_t at = s;
            // Each call moves `at` to the start of the next run, so the clicked run itself is
            // never a match. With value 5 up to 99, 7 from 100 and 5 from 200, a click at 40
            // passes 100 and stops at 200.
            while (!scope.Aborted() && source_->NextRun(&kFullMask, &at, &value) && at < end) {
                if (value == wanted) {
                    begin = at;
                    break;
                }
            }
        } else {
            // Back run by run; the run holding the click (it ends after it) is passed over.
            int64_t at = s;
            while (!scope.Aborted() && source_->PrevRun(&kFullMask, &at, &value) == TRUE) {
                if (value == wanted) {
                    int64_t next = at;
                    uint64_t scratch = 0;
                    // The first step back lands on the start of the clicked run, which has the
                    // wanted value too. With 5 from 100, 7 from 200 and 5 from 300 to 399, a click
                    // at 350 first finds 300, whose run ends at 400, after the click, and is
                    // skipped; 100 ends at 200 and is taken.
                    if (!source_->NextRun(&kFullMask, &next, &scratch)) next = end;
                    if (next <= s) {
                        begin = at;
                        break;
                    }
                }
                // No run lies before sample 0.
                if (at == 0) break;
            }
        }
        if (begin >= 0) {
            stop = begin;
            uint64_t scratch = 0;
            // `stop` is exclusive, the first sample after the run; a last run, or one reaching
            // past the known data, is cut at `end`.
            if (!source_->NextRun(&kFullMask, &stop, &scratch) || stop > end) stop = end;
        }
    }
    if (begin < 0) {
        found_ = {-1, -1};
        callback_->Redraw();
        platform::MessageBox(nullptr, forward ? L"后面没有相同数值的数据" : L"前面没有相同数值的数据",
                             forward ? L"查找下一个" : L"查找上一个", MB_OK);
        return;
    }
    found_ = {begin, stop};
    // Back to the frame's units: sample 1500 at an own rate of 1000 and a frequency of 2000
    // becomes 3000. found_ stays in own samples.
    callback_->GoTo(static_cast<int64_t>(FrameTime(begin, item.frequency, rate_)));
    callback_->Redraw();
}

// ---- sheet and display modes ---------------------------------------------------------------

void CRowImpBus::SetItem(const wchar_t* name, const wchar_t* attribute, const std::wstring& value) {
    const XmlNodeId id = property_.FindByNameAttr(name);
    // An item the template lacks is passed over, so callers need no check; both 0 and
    // kInvalidXmlNodeId mean not found.
    if (id != 0 && id != kInvalidXmlNodeId) property_.SetAttribute(id, attribute, value);
}

// 0 stands for a name that is not in the list.
uint32_t CRowImpBus::AliasId(const std::wstring& name) const {
    auto it = aliasIds_.find(name);
    return it == aliasIds_.end() ? 0 : it->second;
}

void CRowImpBus::Subscribe(uint32_t id) {
    if (!callback_) return;
    // Sends the address of alias_, not its value, so this object must stay in place until the
    // release. subscribed_ keeps the id for Destroy.
    callback_->SendMessage(GetSourceId(), kMsgAliasSubscribe, MessageArg::UInt32(id),
                           MessageArg::Pointer(V_VOID, &alias_));
    subscribed_ = id;
}

void CRowImpBus::Release(uint32_t id) {
    if (callback_)
        callback_->SendMessage(GetSourceId(), kMsgAliasRelease, MessageArg::UInt32(id),
                               MessageArg::Void());
    subscribed_ = 0;
}

void CRowImpBus::FetchAliasList() {
    std::wstring list;
    if (callback_)
        callback_->SendMessage(GetSourceId(), kMsgAliasGetList, MessageArg::OutText(&list),
                               MessageArg::Void());
    aliasIds_.clear();
    CXMLDOMDocumentHelpPtr doc;
    if (!list.empty() && doc.LoadXmlTextToDocument(list)) {
        for (const xmlNode* n = doc.GetDocumentElement()->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            std::wstring idText, name;
            uint64_t id = 0;
            // Entries without a name or with an id that is not a number are left out; of two
            // entries with the same name the later id wins.
            if (GetAttributeText(n, L"ID", idText) && GetAttributeText(n, L"NAME", name) &&
                platform::ParseUInt64Exact(idText, id))
                aliasIds_[name] = static_cast<uint32_t>(id);
        }
    }
    std::wstring names;
    for (const auto& [name, id] : aliasIds_) names += (names.empty() ? L"" : L";") + name;
    // Also the outcome when the list is empty or cannot be parsed, as the map was cleared before
    // reading.
    if (aliasIds_.empty()) {
        SetItem(L"ALIASCHART", L"OPTIONS", L"");
        SetItem(L"ALIASCHART", L"VALUE", L"");
        aliasName.clear();
        return;
    }
    SetItem(L"ALIASCHART", L"OPTIONS", names);
    // GetProperty comes through here every time it is asked for the sheet in mode 2, so a name
    // already chosen is kept and not subscribed again. Only an empty name takes the first entry.
    if (aliasName.empty()) {
        const auto& first = *aliasIds_.begin();
        SetItem(L"ALIASCHART", L"VALUE", first.first);
        aliasName = first.first;
        Subscribe(first.second);
    }
}

// Shows the items of the mode and writes its number to DISPLAY_TYPE, to which `mode` is bound. It
// does not hide what the previous mode had shown, such as the alias items, so LeaveMode has to run
// first on a switch.
void CRowImpBus::EnterMode(uint32_t m) {
    if (m == 1) {
        SetItem(L"CAPTION", L"HIDE", L"1");
        SetItem(L"TEXT_COLOR", L"HIDE", L"1");
        SetItem(L"TEXT_ITEMID", L"HIDE", L"1");
        SetItem(L"ANALOG_TYPE", L"HIDE", L"0");
        SetItem(L"DISPLAY_TYPE", L"VALUE", L"1");
        SetItem(L"ANALOG_TYPE", L"VALUE", platform::FormatUInt(analogType));
    } else if (m == 2) {
        SetItem(L"CAPTION", L"HIDE", L"1");
        SetItem(L"TEXT_COLOR", L"HIDE", L"0");
        SetItem(L"ALIASCHART", L"HIDE", L"0");
        SetItem(L"UALIAS_SHOW", L"HIDE", L"0");
        SetItem(L"TEXT_ITEMID", L"HIDE", L"0");
        SetItem(L"DISPLAY_TYPE", L"VALUE", L"2");
        FetchAliasList();
    } else {
        SetItem(L"CAPTION", L"HIDE", L"1");
        SetItem(L"TEXT_COLOR", L"HIDE", L"0");
        SetItem(L"TEXT_ITEMID", L"HIDE", L"0");
        SetItem(L"DISPLAY_TYPE", L"VALUE", L"0");
    }
    ReadBack();
    if (callback_) callback_->Redraw();
}

void CRowImpBus::LeaveMode(uint32_t m) {
    if (m == 1) {
        SetItem(L"ANALOG_TYPE", L"HIDE", L"1");
        ReadBack();
        if (callback_) callback_->Redraw();
    } else if (m == 2) {
        SetItem(L"ALIASCHART", L"HIDE", L"1");
        SetItem(L"UALIAS_SHOW", L"HIDE", L"1");
        SetItem(L"ALIASCHART", L"VALUE", L"");
        // The id is looked up by name, so the release must come before the name and the map are
        // cleared. alias_ is then nulled so that no lookup goes to the released table.
        Release(AliasId(aliasName));
        aliasName.clear();
        aliasIds_.clear();
        alias_ = nullptr;
        ReadBack();
    }
}

BOOL CRowImpBus::GetProperty(double, double divisor, std::wstring& text) {
    text.clear();
    // The sheet is given only for a divisor of 0; any other call gets an empty text.
    if (divisor != 0) return FALSE;
    property_.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    if (mode == 1) EnterMode(1);
    if (mode == 2) EnterMode(2);
    // Comes after EnterMode, which writes the same HIDE by mode alone; HiddenText() has the last
    // word.
    SetItem(L"TEXT_ITEMID", L"HIDE", HiddenText() ? L"1" : L"0");
    return property_.GetXml(text);
}

// TRUE means the value was taken and the set of visible items is unchanged. FALSE comes back after
// a mode switch or when the text format item appears or disappears, and also for a null or unknown
// name.
BOOL CRowImpBus::SetProperty(const wchar_t* name, const wchar_t* value) {
    if (!name) return FALSE;
    const std::wstring item = name, text = value ? value : L"";
    const bool hidden = HiddenText();
    if (item == L"DISPLAY_TYPE") {
        LeaveMode(mode);
        // Any text other than "1" or "2" selects mode 0.
        EnterMode(text == L"1" ? 1 : text == L"2" ? 2 : 0);
        return FALSE;
    }
    const XmlNodeId id = property_.FindByNameAttr(item);
    if (id == 0 || id == kInvalidXmlNodeId) return FALSE;
    if (item == L"ALIASCHART") {
        Release(AliasId(aliasName));
        alias_ = nullptr;
        // The old subscription is gone by now. A name not in the list leaves alias_ null, and the
        // tooltip then shows the plain value; the count check keeps the lookup from adding an
        // empty entry to the map.
        if (aliasIds_.count(text)) Subscribe(aliasIds_[text]);
        property_.SetAttribute(id, L"VALUE", text, TRUE);
        if (callback_) callback_->Redraw();
        return TRUE;
    }
    property_.SetAttribute(id, L"VALUE", text, TRUE);
    NoteSettings();
    if (item == L"ANALOG_TYPE") {
        // The worker opens the summary again and feeds it from sample 0, so this thread does not
        // wait for it.
        rebuild_.store(true);
        Wake();
    }
    if (callback_) callback_->Redraw();
    if (HiddenText() == hidden) return TRUE;
    SetItem(L"TEXT_ITEMID", L"HIDE", HiddenText() ? L"1" : L"0");
    return FALSE;
}

std::wstring CRowImpBus::ValueText(uint64_t value) const {
    return FormatValueText(value, textFormat, channelCount_, ZeroRule::Bus);
}

// The text passed in becomes the caption of the tooltip. In mode 2 the value's alias replaces the
// number, but only if the table has an entry and that entry is marked to be shown; otherwise the
// chosen number format applies.
BOOL CRowImpBus::GetToolTip(double time, double divisor, std::wstring& text) {
    return RunToolTip(time, divisor, text, kFullMask, false, [&](uint64_t value, uint64_t) {
        if (mode == 2 && alias_) {
            std::wstring name;
            COLORREF back = 0, fore = 0;
            BOOL show = FALSE;
            if (alias_->Lookup(static_cast<uint32_t>(value), &name, &back, &fore, &show) && show)
                return name;
        }
        return ValueText(value);
    });
}

}  // namespace Orvane3::cindral
