// The logic analyzer module's messages, commands, state text, bus list and trigger
// information.
#include "Devices/Logic/Thessen/LogicDevice.h"
#include "Devices/Logic/Thessen/Templates.h"
#include "common/MainFrameHost.h"
#include "common/Resource.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

using namespace Orvane3;

namespace thessen {

// Answers TRUE for each id it handles, even when the argument has the wrong type and nothing was
// done; FALSE means that the id is unknown here or that the run or the trigger program failed.
BOOL CLogicDevice::OnMessage(uint32_t id, int32_t, const MessageArg& first, const MessageArg&) {
    switch (id) {
        case kNodeNameChangedMessage:
            if (first.type == V_BSTR && first.AsText()) {
                {
                    // The block ends the lock before SetViewCaption is called, because no other
                    // lock may be taken while infoLock_ is held.
                    std::lock_guard<std::mutex> g(infoLock_);
                    nodeName_ = first.AsText();
                }
                SetViewCaption();
            }
            return TRUE;
        case THESSEN_MSG_PROJECT_RUN:
            return Run();
        case THESSEN_MSG_PROJECT_STOP:
            // The stop is recorded before StopRoutine, so that a run woken by it already finds
            // MODULE_STOPPING; EnterPhase cannot leave that phase, only EndRun does.
            run_.AskStop();
            StopRoutine();
            return TRUE;
        case THESSEN_MSG_DATA_GET_LIST:
            // The sender passes a pointer to its own string and the answer is written into it;
            // with another argument type or a null pointer the string is left alone.
            if (first.type == VP_BSTR && first.AsPointer<std::wstring>())
                *first.AsPointer<std::wstring>() = BusListText();
            return TRUE;
        case THESSEN_MSG_TRIGGER_DEVICE_GET_INFO:
            if (first.type == VP_BSTR && first.AsPointer<std::wstring>())
                *first.AsPointer<std::wstring>() = TriggerInfoText();
            return TRUE;
        case THESSEN_MSG_TRIGGER_DEVICE_SET_INFO:
            // The trigger device learns whether its program is in the analyzer.
            return SetTriggerProgram(first.type == V_BSTR ? first.AsText() : nullptr) ? TRUE
                                                                                      : FALSE;
        default:
            return FALSE;
    }
}

// A null command counts as an empty one and rebuilds the sheet. Unknown commands are ignored and
// still answer TRUE.
BOOL CLogicDevice::Command(const wchar_t* command) {
    const std::wstring c = command ? command : L"";
    if (c.empty()) {
        RebuildSheet(true);
    } else if (c == L"BUS_MANAGER" || c == L"OnLButtonDblClk") {
        ShowBusManager();
    } else if (c == L"RUN") {
        // Resumes a run that waits between captures and starts none from idle. The online test
        // comes first, so that an offline analyzer leaves the phase at MODULE_WAITING; the wake
        // follows the phase change, so the woken run sees MODULE_CAPTURING.
        if ((status_ & kStatusOnline) && run_.ResumeFromWaiting()) wake_.Set();
    } else if (c == L"REPEAT_RUN") {
        const int32_t repeat = repeat_ ? 0 : 1;
        repeat_ = repeat;
        SetSheetAttribute(L"CYCLE_START", L"VALUE", repeat ? L"1" : L"0");
        wake_.Set();
        ShowSheet();
    } else if (c == L"STOP") {
        // Unlike the project's stop this does not call AskStop, so the capture ends but the run is
        // not marked as stopped. In other phases the command does nothing.
        if (run_.Phase() == MODULE_CAPTURING) StopRoutine();
    } else if (c == L"TRIGGER") {
        Post(THESSEN_MSG_TRIGGER_DEVICE_ACTIVE_MANAGER, MessageArg::Void(), MessageArg::Void());
    }
    return TRUE;
}

void CLogicDevice::ShowBusManager() {
    if (!busView_ || !vestrel_) {
        // This installation has no bus assignment view: the buses stay as they are.
        SetError(L"no bus assignment view is installed; the output buses keep their assignment");
        return;
    }
    // A view that cannot show this node's assignment has told the user why; it is not shown
    // with a table that is not this node's, which a commit would write back.
    if (!vestrel_->SetBusInfo(AssignmentText().c_str())) return;
    // The first size grows with the channels: 32 channels give 32 * 20 + 133 = 773, while the
    // second stays at 350.
    busView_->SendToHost(VIEW_REQ_SHOW_DIALOG, static_cast<WPARAM>(channelCount_ * 20 + 133),
                         static_cast<LPARAM>(350));
}

std::wstring CLogicDevice::GetState() {
    DynamicReading reading;
    StatePoll(&reading);
    // Pool threads may not call the main frame, so the sheet changes they left are handed on here,
    // on the user-interface thread.
    HandSheetChanges();
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(LoadHtmlResource(kStateTemplate))) return L"";
    const XmlNodeId statuses = doc.FindByTag(L"STATUSES");
    const XmlNodeId medals = doc.FindByTag(L"MEDALS");
    const XmlNodeId modles = doc.FindByTag(L"MODLES");
    // Status and phase are each read once, so that the value, the buttons and the trigger medal
    // agree even if another thread changes them meanwhile.
    const uint32_t status = status_;
    const int state = run_.Phase();
    std::wstring value, buttons;
    // Being offline or without a driver outranks the phase: even during a capture the state is
    // then IDLE and RUN is not offered.
    if (!(status & kStatusOnline) || !driver_) {
        value = L"IDLE";
        buttons = L"TRIGGER;BUS_MANAGER;";
    } else if (state == MODULE_CAPTURING) {
        value = L"RUN";
        buttons = L"BUS_MANAGER;STOP;";
        doc.AppendXml(L"<PROGRESS VALUE=\"" + platform::FormatUInt(captureProgress_) + L"\"/>",
                      statuses);
    } else if (state == MODULE_READING) {
        // No buttons are set here, so the panel offers none while the memory is read out.
        value = L"READ";
        doc.AppendXml(L"<PROGRESS VALUE=\"" + platform::FormatUInt(readProgress_) + L"\"/>",
                      statuses);
    } else {
        // Only the wait between captures shows as STOP; idle and stopping both show as ONLINE.
        value = state == MODULE_WAITING ? L"STOP" : L"ONLINE";
        buttons = L"TRIGGER;BUS_MANAGER;RUN;REPEAT_RUN;";
    }
    doc.SetAttribute(statuses, L"VALUE", value);
    doc.SetAttribute(modles, L"VALUE", buttons);
    if (!reading.indicators.empty()) {
        CXMLDOMDocumentHelpPtr indicators;
        // The indicators are sibling elements without a common root, which XML does not allow, so
        // a temporary one is put around them. Text that does not parse is left out of the state.
        if (indicators.LoadXmlTextToDocument(L"<I>" + reading.indicators + L"</I>"))
            for (xmlNode* n : ChildElements(indicators.GetDocumentElement()))
                doc.AppendNode(n, statuses);
    }
    std::wstring medalList;
    if (status & THESSEN_STATUS_TRIGGERED) medalList += L"TRIGGER;";
    if (externalTrigger_ == 0) medalList += L"MAIN;";
    if (repeat_) medalList += L"REPEAT_RUN;";
    if (failed_) medalList += L"ERROR;";
    doc.SetAttribute(medals, L"VALUE", medalList);
    {
        std::lock_guard<std::mutex> g(dynamicLock_);
        if (failed_ && !lastError_.empty()) doc.SetAttribute(medals, L"TIP", lastError_);
    }
    std::wstring text;
    doc.GetXml(text);
    return text;
}

std::wstring CLogicDevice::BusListText() {
    std::vector<BusLine> lines;
    for (const OutputBus& b : OutputSnapshot())
        lines.push_back({b.name, b.mask, b.dataId, b.width});
    uint32_t rawId = 0;
    {
        std::lock_guard<std::mutex> g(busLock_);
        rawId = RawIdLocked();
    }
    return BuildBusList(rawId, channelCount_, lines);
}

std::wstring CLogicDevice::TriggerInfoText() {
    // Held to the end because the cached text is read on every path below; infoLock_ may be taken
    // inside it, never the other way round.
    std::lock_guard<std::mutex> g(triggerInfoLock_);
    // The cache is filled once and kept without a sample rate, which is added to a parsed copy on
    // each call.
    if (triggerInfo_.empty()) {
        std::wstring text = LoadHtmlResource(kTriggerTemplate);
        std::wstring type;
        {
            std::lock_guard<std::mutex> g2(infoLock_);
            // Escaped because it goes into XML text: a bare "&" in the type would make the LoadXml
            // below fail.
            type = EscapeXmlText(hardwareType_);
        }
        const std::wstring key = L"DEV_TYPE";
        // The search goes on behind the inserted type, so a type that itself contains DEV_TYPE is
        // not replaced again without end. A match at 10 with a type of 5 characters continues at
        // 15.
        for (size_t at = text.find(key); at != std::wstring::npos;
             at = text.find(key, at + type.size()))
            text.replace(at, key.size(), type);
        triggerInfo_ = text;
    }
    // The trigger node checks triggers for the rate the analyzer samples at now.
    const std::wstring rate = DriverSampleRate(driver_.get());
    if (rate.empty()) return triggerInfo_;
    CXMLDocument doc(L"INFO");
    std::wstring text;
    if (!doc.LoadXml(triggerInfo_)) return triggerInfo_;
    const XmlNodeId trigger = doc.GetChildByName(L"TRIGGER");
    // If the rate cannot be added, the caller still gets the cached text, only without RATE.
    if (trigger == 0 || trigger == kInvalidXmlNodeId ||
        !doc.SetAttribute(trigger, L"RATE", rate) || !doc.GetXml(text))
        return triggerInfo_;
    return text;
}

bool CLogicDevice::SetTriggerProgram(const wchar_t* text) {
    CXMLDOMDocumentHelpPtr doc;
    if (!text || !doc.LoadXmlTextToDocument(text)) {
        SetError(L"the trigger text is not readable XML");
        return false;
    }
    xmlNode* tl = doc.SelectSingleNode(L"//TL");
    std::wstring program;
    // A text without a program succeeds before the driver is looked at, so it is accepted with no
    // analyzer bound, and the driver is not told to drop an earlier program.
    if (!tl || !GetAttributeText(tl, L"VALUE", program) || program.empty()) return true;
    IThessen* d = driver_.get();
    if (!d) {
        SetError(L"the trigger program cannot be set: no analyzer is bound");
        return false;
    }
    // The driver keeps the text and compiles it at the next start, where a program it cannot
    // compile fails the start with its reason; its answer here carries nothing.
    MessageArg in = MessageArg::Text(program.c_str()), out;
    d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    return true;
}

}  // namespace thessen
