// The list view plug-in: a view whose window is one list control of the list-control library
// (common/listctrl, the same list Pallix.so makes), answered to "IOVListManager" and
// "IPallixManager".  It serves the module version list, the hardware list and the analysis
// nodes' lists.
#include <QEvent>
#include <QWidget>
#include <new>

#include "common/IPallix.h"
#include "common/IView.h"
#include "common/listctrl/ListView.h"
#include "platform/guid.h"

#define LISTVIEW_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

constexpr const wchar_t* kGuid = L"{4517fc0e-2862-4150-8193-99a9d2e463e2}";

class CListView final : public IView, public QObject {
public:
    CListView() : list_(new COVListView()) {}

    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE) {
            const wchar_t* name =
                wparam != 0 ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
            if (name == nullptr || lparam == 0) return kEventNotHandled;
            const std::wstring_view asked = name;
            if (asked != kListManagerInterface && asked != kPallixManagerInterface) {
                return kEventNotHandled;
            }
            *reinterpret_cast<void**>(lparam) = static_cast<IPallixManager*>(list_);
            return 1;
        }
        if (code == VIEW_EVENT_ACTIVATE) {
            list_->Activate();
            return 0;
        }
        return kEventNotHandled;
    }
    void Release() override {
        list_->Destroy();
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        *info = ViewInfo{};
        platform::ParseGuid(kGuid, info->guid);
        info->name = L"Mossel";
        return TRUE;
    }
    HWND Create(HWND parent) override {
        HWND window = list_->Create(parent);
        // The list's host hears of the view when it is first shown as well as when it becomes
        // the active view.
        if (window != nullptr) window->installEventFilter(this);
        return window;
    }
    HWND GetHwnd() override { return list_->GetHwnd(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) list_->Activate();
        return false;
    }

private:
    ~CListView() override = default;

    IPallix* list_;
};

}  // namespace

}  // namespace Orvane3

LISTVIEW_EXPORT Orvane3::IView* CreateView() {
    return new (std::nothrow) Orvane3::CListView();
}
