/*
 * Measures one bus between two bounds on a worker thread of its own and presents the outcome as a
 * list row and a property sheet. An item turns its bound texts into seconds and its bus and type
 * choices into a data id and a plug-in name, then hands these to its job. The job's setters only
 * store settings, raise flags and, for most of them, wake the worker, which copies the settings at
 * the start of each pass, drives the plug-in in steps through the range and posts the result back
 * to the item. The worker calls into the item, so the item has to outlive its job.
 */
#include "Orvane/analysis/MeasureItem.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Orvane/analysis/BusList.h"
#include "Orvane/analysis/MarkList.h"
#include "Orvane/analysis/PluginCatalogue.h"
#include "common/SourceInfo.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

// BuildSheet addresses these elements by position, from 1 for Num to 5 for MeasureType, so a
// change of their order must be made there too.
constexpr const wchar_t* kSheetTemplate =
    L"<?xml version=\"1.0\" encoding=\"GB2312\" ?>"
    L"<MEASURE NAME=\"MeasureItem\" CAPTION=\"测量项信息\" CTYPE=\"category\" VALUE=\"1\">"
    L"<INFO NAME=\"Num\" CAPTION=\"编号\" CTYPE=\"EDIT\" VALUE=\"\" ENABLE=\"0\" "
    L"TIP=\"测量项编号\"/>"
    L"<INFO NAME=\"Start\" CAPTION=\"开始\" CTYPE=\"COMBOX\" OPTIONS=\"START\" VALUE=\"START\" "
    L"TIP=\"选择/输入测量的开始位置&#x000A;输入时间格式如1s、20us\"/>"
    L"<INFO NAME=\"End\" CAPTION=\"结束\" CTYPE=\"COMBOX\" OPTIONS=\"END\" VALUE=\"END\" "
    L"TIP=\"选择/输入测量的结束位置&#x000A;输入时间格式如1s、20us\"/>"
    L"<INFO NAME=\"Bus\" CAPTION=\"总线\" CTYPE=\"ENUM\" OPTIONS=\"\" VALUE=\"-1\" "
    L"TIP=\"选择需要测量的总线\"/>"
    L"<INFO NAME=\"MeasureType\" CAPTION=\"测量类型\" CTYPE=\"ENUM\" OPTIONS=\"\" VALUE=\"-1\" "
    L"TIP=\"选择测量类型\"/>"
    L"</MEASURE>";

// The fixed choice comes first; for START, no marks give "START;" and a mark M1 gives "START;M1".
std::wstring JoinChoices(const wchar_t* first, const std::wstring& names) {
    return names.empty() ? std::wstring(first) + L";" : std::wstring(first) + L";" + names;
}

}  // namespace

// ---- the job ---------------------------------------------------------------------------------

MeasureJob::MeasureJob(MeasureItem* item, const MeasureContext* context, std::wstring typeName,
                       uint32_t dataId, double start, double end)
    : item_(item), context_(context) {
    settings_.typeName = std::move(typeName);
    settings_.dataId = dataId;
    settings_.start = start;
    settings_.end = end;
    // The plug-in is made on the worker: a job with a name starts by making it.
    retype_ = !settings_.typeName.empty();
    // Started last, because Run reads the settings and the retype flag as soon as it begins.
    thread_ = std::thread([this] { Run(); });
}

// Joining is required, since destroying a joinable std::thread terminates the program; it also
// waits until Run has released the plug-in.
MeasureJob::~MeasureJob() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

// Counts wakes instead of setting a flag: the worker compares the count with the one its last
// Snapshot saw, so a wake that comes while it is busy still ends its next wait at once.
void MeasureJob::Wake() {
    std::lock_guard<std::mutex> g(lock_);
    ++wakes_;
    wake_.notify_all();
}

void MeasureJob::RequestStop() {
    stop_ = true;
    Wake();
}

void MeasureJob::SetRange(double start, double end) {
    {
        std::lock_guard<std::mutex> g(lock_);
        settings_.start = start;
        settings_.end = end;
        restart_ = true;
        ++wakes_;
    }
    wake_.notify_all();
}

// Neither wakes the worker nor restarts the measurement; the id is picked up by the next Snapshot,
// and SetRestart is what begins anew on it.
void MeasureJob::SetDataId(uint32_t id) {
    std::lock_guard<std::mutex> g(lock_);
    settings_.dataId = id;
}

// An empty name makes the worker release its plug-in and make none; the retype flag then stays set
// and is tried again on each pass.
void MeasureJob::SetTypeName(const std::wstring& name) {
    {
        std::lock_guard<std::mutex> g(lock_);
        settings_.typeName = name;
        retype_ = true;
        ++wakes_;
    }
    wake_.notify_all();
}

void MeasureJob::SetRestart() {
    restart_ = true;
    Wake();
}

// Continues the running measurement only when the start is the same and the end has not moved
// back. With a range of 0 to 5, (0, 8) goes on to 8, while (0, 3) or (1, 8) starts again.
void MeasureJob::DataGrew(double start, double end) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (restartOnData_ || start != settings_.start || end < settings_.end) {
            settings_.start = start;
            settings_.end = end;
            restartOnData_ = false;
            restart_ = true;
        } else {
            settings_.end = end;
            grow_ = true;
        }
        ++wakes_;
    }
    wake_.notify_all();
}

// Takes effect at the next DataGrew, which then restarts even if the range has merely grown.
void MeasureJob::RestartOnData() {
    std::lock_guard<std::mutex> g(lock_);
    restartOnData_ = true;
}

void MeasureJob::SetLive(bool live) {
    live_ = live;
}

// The lock keeps the worker from releasing the plug-in during the call.
void MeasureJob::StopMeasure() {
    std::lock_guard<std::mutex> g(measureLock_);
    if (measure_) measure_->Stop();
}

// Takes the growth flag with it, so each growth is handled by one pass. Reversed bounds are
// swapped in the copy only: 5 to 2 is measured as 2 to 5, while the stored settings keep their
// order for DataGrew to compare.
MeasureJob::Settings MeasureJob::Snapshot() {
    std::lock_guard<std::mutex> g(lock_);
    seenWakes_ = wakes_;
    Settings s = settings_;
    s.grew = grow_;
    grow_ = false;
    if (s.end < s.start) std::swap(s.start, s.end);
    return s;
}

bool MeasureJob::StartMeasure(const Settings& s) {
    return measure_ && measure_->Start(s.start, s.dataId);
}

// Returns where the plug-in is to be driven next, in seconds and at most s.end. At 1000 Hz with an
// end of 2.5, a run found at sample 1800 gives 1.8, and one at 2600, or none, gives 2.5. If the
// reader or its frequency is not available, the position comes back unchanged and dataEnd keeps
// the caller's value, so Run still advances by its own step.
double MeasureJob::NextPosition(const Settings& s, double position, double& dataEnd) {
    IDataManagerFactory* factory = context_->factory;
    IReadDataManager* reader = nullptr;
    if (!factory || !factory->OpenReadDataManager(s.dataId, &reader) || !reader) return position;
    double f = 0;
    if (ReadReaderFrequency(reader, f) && f > 0) {
        const uint64_t mask = ~uint64_t{0};
        uint64_t value = 0;
        int64_t end = 0;
        if (reader->GetEnd(&end)) dataEnd = static_cast<double>(end) / f;
        int64_t p = static_cast<int64_t>(position * f);
        const int64_t last = static_cast<int64_t>(f * s.end);
        if (!reader->NextRun(&mask, &p, &value) || p > last)
            position = s.end;
        else
            position = std::min(static_cast<double>(p) / f, s.end);
    }
    factory->CloseDataManager(s.dataId);
    return position;
}

void MeasureJob::Run() {
    auto make = [this](const std::wstring& name) {
        IMeasure* made = nullptr;
        if (!name.empty() && context_->catalogue) {
            if (auto create =
                    reinterpret_cast<CreateMeasureFunc>(context_->catalogue->Factory(name)))
                made = create();
        }
        // The new plug-in is created before the lock is taken; the lock covers only the exchange,
        // which StopMeasure must not see half done.
        std::lock_guard<std::mutex> g(measureLock_);
        if (measure_) measure_->Release();
        measure_ = made;
        hasMeasure_ = made != nullptr;
    };
    double position = 0;
    // How far the plug-in has been driven over data that was there: a measurement that goes
    // on when the data grows goes on from here.
    double covered = 0;
    bool done = false, started = false;
    while (!stop_) {
        Settings s = Snapshot();
        if (retype_) {
            started = false;
            make(s.typeName);
            if (measure_) {
                retype_ = false;
                if (StartMeasure(s)) {
                    restart_ = false;
                    started = true;
                    measure_->Stop();
                    position = covered = s.start;
                }
            }
        }
        if (restart_ && measure_) {
            if (StartMeasure(s)) {
                position = covered = s.start;
                measure_->Stop();
                restart_ = false;
                started = true;
                done = false;
            } else {
                started = false;
            }
        }
        // Example: the range ended at 5 but the data at 3, so position is 6 and covered is 3. When
        // the range grows to 8, the measurement resumes at 3, and the data that arrived since is
        // not skipped.
        if (s.grew && started && !restart_) {
            // Goes on where the data ended, and posts its result again once at the end.
            position = std::max(s.start, std::min(position, covered));
            done = false;
        }
        if (started && position <= s.end) {
            double dataEnd = s.end;
            position = NextPosition(s, position + 1.0, dataEnd);
            if (live_) {
                measure_->MeasureTo(position);
                covered = std::max(covered, std::min(position, dataEnd));
                ++steps_;
            }
            // One second past the end keeps the stepping branch closed until a restart or growth
            // moves the position back, and done lets the result be posted once.
            if (position >= s.end) {
                done = true;
                position = s.end + 1.0;
            }
            continue;
        }
        if (done && measure_) {
            std::wstring text;
            measure_->GetResult(&text);
            // A result is dropped when a stop, restart or type change is pending, as it belongs to
            // settings that no longer hold.
            if (!stop_ && !restart_ && !retype_) item_->SetResult(text);
            done = false;
        }
        // Idle: a second, or until a setter changes something (a flag that stays set because
        // its step could not be taken waits for the next second, not for nothing).
        std::unique_lock<std::mutex> g(lock_);
        wake_.wait_for(g, std::chrono::milliseconds(1000),
                       [&] { return stop_.load() || wakes_ != seenWakes_; });
    }
    // Releases the last plug-in on the thread that made it.
    make(L"");
}

// ---- the item --------------------------------------------------------------------------------

MeasureItem::MeasureItem(uint32_t number, const MeasureContext* context)
    : number_(number), context_(context) {
    // Both bounds are resolved before MakeJob, which copies the seconds into the job.
    ResolveMeasureBound(startText, start);
    ResolveMeasureBound(endText, end);
    MakeJob();
}

MeasureItem::MeasureItem(uint32_t number, const MeasureContext* context, double startSeconds,
                         double endSeconds)
    : start(startSeconds), end(endSeconds), number_(number), context_(context) {
    startText = FormatTimeText(startSeconds);
    endText = FormatTimeText(endSeconds);
    MakeJob();
}

MeasureItem::~MeasureItem() {
    // Ends the worker before the other members go, because it may still be in SetResult.
    job.reset();
}

void MeasureItem::MakeJob() {
    job = std::make_unique<MeasureJob>(this, context_, TypeName(), dataId, start, end);
}

std::wstring MeasureItem::Result() const {
    std::lock_guard<std::mutex> g(resultLock_);
    return result_;
}

// Runs on the job's worker. The callback is called after the lock is released, so it may read
// Result without deadlock.
void MeasureItem::SetResult(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> g(resultLock_);
        result_ = text;
    }
    if (context_->onMeasureChanged) context_->onMeasureChanged();
}

// Tries START and END in any case, then a mark's full name, then a time text, so a mark whose name
// looks like a time wins. END is the data's end over its frequency, 5000 samples at 1000 Hz giving
// 5 seconds, or 0 without a bus or readable source. On failure text and seconds stay as they were.
BOOL MeasureItem::ResolveMeasureBound(std::wstring& text, double& seconds) {
    const std::wstring upper = platform::AsciiUpper(text);
    if (upper == L"START") {
        text = L"START";
        seconds = 0;
        return TRUE;
    }
    if (upper == L"END") {
        text = L"END";
        seconds = 0;
        int64_t dataEnd = 0;
        double f = 0;
        if (dataId != 0 && ReadSourceEnd(context_->factory, dataId, dataEnd) &&
            ReadSourceFrequency(context_->factory, dataId, f) && f > 0)
            seconds = static_cast<double>(dataEnd) / f;
        return TRUE;
    }
    std::wstring error;
    uint32_t mark = 0;
    if (context_->marks && context_->marks->FindMarkByFullName(text, mark)) {
        std::wstring begin;
        context_->marks->QueryMarkBegin(mark, begin);
        const double value = ParseTimeText(begin, error);
        if (!error.empty()) return FALSE;
        seconds = value;
        return TRUE;
    }
    const double value = ParseTimeText(text, error);
    if (!error.empty()) return FALSE;
    seconds = value;
    return TRUE;
}

// The exact comparison suffices because ResolveMeasureBound stores the keyword in capitals. True
// means the end follows the data, not that it changed, and the job is not told here.
bool MeasureItem::ResolveEndAgain() {
    if (endText != L"END") return false;
    ResolveMeasureBound(endText, end);
    return true;
}

// The choices depend on the bus's type, so typeIndex has a meaning only together with the current
// bus.
std::wstring MeasureItem::TypeOptions() {
    std::wstring type, child;
    if (!context_->buses || dataId == 0 || !context_->buses->GetBusType(dataId, type, child))
        return L"";
    return context_->catalogue ? context_->catalogue->Lookup(type, child) : L"";
}

std::wstring MeasureItem::BusName() {
    if (busIndex < 0 || dataId == 0 || !context_->buses) return L"";
    std::wstring name;
    GetListItem(context_->buses->GetListText(), name, busIndex);
    return name;
}

// An empty name, for want of a bus or a type, leaves the job without a plug-in.
std::wstring MeasureItem::TypeName() {
    if (busIndex < 0 || dataId == 0 || typeIndex < 0) return L"";
    std::wstring name;
    GetListItem(TypeOptions(), name, typeIndex);
    return name;
}

// Values are escaped because mark names and plug-in results are free text that could break the
// XML.
std::wstring MeasureItem::BuildRow() {
    auto field = [](const wchar_t* column, const std::wstring& value) {
        return std::wstring(L"\t<LISTFIELD COLUMNNAME=\"") + column + L"\" VALUE=\"" +
               EscapeXmlText(value) + L"\"/>\n";
    };
    const std::wstring number = platform::FormatUInt(number_);
    return L"<LISTITEM ITEMID=\"" + number + L"\">\n" + field(L"NUM", number) +
           field(L"START", startText) + field(L"END", endText) + field(L"RESULT", Result()) +
           field(L"BUS", BusName()) + field(L"TYPE", TypeName()) + L"</LISTITEM>";
}

std::wstring MeasureItem::BuildSheet() {
    CXMLDocument sheet(L"MEASURE");
    sheet.LoadXml(kSheetTemplate);
    // The marks are queried before their names are read for the two bound lists.
    if (context_->marks) context_->marks->QueryMarkList();
    const std::wstring marks = context_->marks ? context_->marks->GetNames() : L"";
    const std::wstring buses = context_->buses ? context_->buses->GetListText() : L"";
    sheet.SetAttribute(1, L"VALUE", platform::FormatUInt(number_));
    sheet.SetAttribute(2, L"OPTIONS", JoinChoices(L"START", marks));
    sheet.SetAttribute(2, L"VALUE", startText);
    sheet.SetAttribute(3, L"OPTIONS", JoinChoices(L"END", marks));
    sheet.SetAttribute(3, L"VALUE", endText);
    sheet.SetAttribute(4, L"OPTIONS", buses);
    sheet.SetAttribute(4, L"VALUE", platform::FormatInt(busIndex));
    sheet.SetAttribute(5, L"OPTIONS", TypeOptions());
    sheet.SetAttribute(5, L"VALUE", platform::FormatInt(typeIndex));
    std::wstring text;
    sheet.GetXml(text, 0);
    return text;
}
