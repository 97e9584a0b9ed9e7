// A view library for the tests.  FAKE_GUID names its view type; FAKE_MODE picks a fault:
// 0 a working view, 1 no CreateView export, 2 CreateView returns null, 3 GetInfo fails.
// With FAKE_RIBBON the view brings a ribbon tab: group 7 with the commands 101 (icon 2) and
// 102 (checked by the view), and a popup bar 5 with command 103 opened by 104.
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <atomic>
#include <map>
#include <string>

#include "Orvane/tests/FakeViewProbe.h"
#include "common/IView.h"
#include "platform/guid.h"

#ifndef FAKE_MODE
#define FAKE_MODE 0
#endif
#ifndef FAKE_RIBBON
#define FAKE_RIBBON 0
#endif

// C linkage keeps the plain name, so a lookup by string such as frame_test.cc's
// "FakeViewLiveCount" finds it; the visibility attribute exports it even when the build hides
// symbols by default.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Raised by the constructor and lowered by Release, so a view deleted any other way would stay in
// the count.
std::atomic<int> g_live{0};

class FakeView final : public Orvane3::IView, public fakes::IFakeViewProbe {
public:
    FakeView() : icon_(16, 16, QImage::Format_RGB32), strip_(48, 16, QImage::Format_RGB32) {
        icon_.fill(Qt::red);
        strip_.fill(Qt::blue);
        ++g_live;
    }

    void SetEventPublisher(Orvane3::IEventPublisher*) override { ++publisherSet_; }
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        // Counted before any branch, so interface queries and updates are tallied as well as plain
        // events.
        ++events_[code];
        if (code == Orvane3::VIEW_EVENT_QUERY_INTERFACE) {
            // For this event wparam is the address of the name pointer, not the name itself, and
            // lparam is the address of the slot for the answer.
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            // The slot must hold the address of the probe base, because the caller casts the void*
            // straight back to IFakeViewProbe; with two base classes, a bare `this` could point at
            // the wrong one.
            if (std::wstring(name) == fakes::kProbeName) {
                *reinterpret_cast<void**>(lparam) = static_cast<fakes::IFakeViewProbe*>(this);
                return 1;
            }
            return Orvane3::kEventNotHandled;
        }
        if (code == Orvane3::VIEW_EVENT_COMMAND) lastCommand_ = static_cast<unsigned>(wparam);
        if (code == Orvane3::VIEW_EVENT_UPDATE_UI && wparam == 102 && lparam != 0) {
            auto* ui = reinterpret_cast<Orvane3::ViewCommandUI*>(lparam);
            ui->checked = TRUE;
            ui->handled = TRUE;
        }
        return code;  // other views' events are answered with their code
    }
    void Release() override {
        // The label may already be gone with its Qt parent; the QPointer is then null and the
        // delete does nothing.
        delete window_.data();
        --g_live;
        delete this;
    }
    BOOL GetInfo(Orvane3::ViewInfo* info) override {
        *info = Orvane3::ViewInfo{};
        // The caller's struct has been reset by now, so a failed call leaves default values in it,
        // not stale ones.
        if (FAKE_MODE == 3) return FALSE;
        platform::ParseGuid(FAKE_GUID, info->guid);
        info->name = L"" FAKE_NAME;
        // The icon and the strip are members handed out by address, valid only until Release.
        info->icon = &icon_;
        if (FAKE_RIBBON) {
            info->commandBarXml = kRibbon;
            info->commandIcons = &strip_;
        }
        return TRUE;
    }
    HWND Create(HWND parent) override {
        window_ = new QLabel(QStringLiteral(FAKE_NAME), parent);
        window_->setObjectName(QStringLiteral(FAKE_NAME));
        return window_;
    }
    HWND GetHwnd() override { return window_; }

    int ActivateCount() const override { return EventCount(Orvane3::VIEW_EVENT_ACTIVATE); }
    int EventCount(int code) const override {
        // A lookup with find adds no entry, which a const method needs, and a code never received
        // reads as 0.
        auto it = events_.find(code);
        return it != events_.end() ? it->second : 0;
    }
    const wchar_t* Name() const override { return L"" FAKE_NAME; }
    unsigned LastCommand() const override { return lastCommand_; }

private:
    // The popup control 104 opens its bar by number: its CommandBarId "5" matches the BarID "5" of
    // the second bar.
    static constexpr const wchar_t* kRibbon =
        L"<Settings><CommandBars><CommandBars>"
        L"<CommandBar Class=\"CXTPRibbonBar\"><Tabs><Tab Caption=\"" FAKE_NAME L"\" Id=\"1\">"
        L"<Groups><Group Id=\"7\" Caption=\"g\"><Controls>"
        L"<Control Class=\"CXTPControlButton\" Id=\"101\" Caption=\"c101\" Icon=\"2\"/>"
        L"<Control Class=\"CXTPControlButton\" Id=\"102\" Caption=\"c102\"/>"
        L"<Control Class=\"CXTPControlPopup\" Id=\"104\" Caption=\"c104\" CommandBarId=\"5\"/>"
        L"</Controls></Group></Groups></Tab></Tabs></CommandBar>"
        L"<CommandBar Class=\"CXTPPopupBar\" BarID=\"5\"><Controls>"
        L"<Control Class=\"CXTPControlButton\" Id=\"103\" Caption=\"c103\"/>"
        L"</Controls></CommandBar>"
        L"</CommandBars></CommandBars></Settings>";
    QImage icon_;
    QImage strip_;
    unsigned lastCommand_ = 0;
    QPointer<QLabel> window_;
    std::map<int, int> events_;
    int publisherSet_ = 0;
};

}  // namespace

#if FAKE_MODE != 1
// Mode 1 has to be settled by the preprocessor, since the symbol itself must be absent; a run-time
// test could only change what the function returns.
FAKE_EXPORT Orvane3::IView* CreateView() {
    if (FAKE_MODE == 2) return nullptr;
    return new FakeView();
}
#endif

// Views of this library that are alive (made and not yet released).
FAKE_EXPORT int FakeViewLiveCount() {
    return g_live.load();
}
