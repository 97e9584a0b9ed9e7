// A view library for the tests.  FAKE_GUID names its view type; FAKE_MODE picks a fault:
// 0 a working view, 1 no CreateView export, 2 CreateView returns null, 3 GetInfo fails.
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

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_live{0};

class FakeView final : public Orvane3::IView, public fakes::IFakeViewProbe {
public:
    FakeView() : icon_(16, 16, QImage::Format_RGB32) {
        icon_.fill(Qt::red);
        ++g_live;
    }

    void SetEventPublisher(Orvane3::IEventPublisher*) override { ++publisherSet_; }
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        ++events_[code];
        if (code == Orvane3::VIEW_EVENT_QUERY_INTERFACE) {
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (std::wstring(name) == fakes::kProbeName) {
                *reinterpret_cast<void**>(lparam) = static_cast<fakes::IFakeViewProbe*>(this);
                return 1;
            }
            return Orvane3::kEventNotHandled;
        }
        return code;  // other views' events are answered with their code
    }
    void Release() override {
        delete window_.data();
        --g_live;
        delete this;
    }
    BOOL GetInfo(Orvane3::ViewInfo* info) override {
        *info = Orvane3::ViewInfo{};
        if (FAKE_MODE == 3) return FALSE;
        platform::ParseGuid(FAKE_GUID, info->guid);
        info->name = L"" FAKE_NAME;
        info->icon = &icon_;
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
        auto it = events_.find(code);
        return it != events_.end() ? it->second : 0;
    }
    const wchar_t* Name() const override { return L"" FAKE_NAME; }

private:
    QImage icon_;
    QPointer<QLabel> window_;
    std::map<int, int> events_;
    int publisherSet_ = 0;
};

}  // namespace

#if FAKE_MODE != 1
FAKE_EXPORT Orvane3::IView* CreateView() {
    if (FAKE_MODE == 2) return nullptr;
    return new FakeView();
}
#endif

// Views of this library that are alive (made and not yet released).
FAKE_EXPORT int FakeViewLiveCount() {
    return g_live.load();
}
