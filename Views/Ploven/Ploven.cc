// The trigger management view: the trigger device's triggers as a tree in a docked pane.
#include <new>

#include "Views/Ploven/TriggerDlg.h"
#include "common/IPallix.h"
#include "common/IView.h"
#include "platform/guid.h"

namespace Orvane3 {

namespace {

// Adapts the dialog object to IView: window calls go straight to dialog_, and the host gets
// IPloven through a query event. The private destructor keeps instances on the heap, to be ended
// by Release.
class CPloven final : public IView {
public:
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        switch (code) {
            case VIEW_EVENT_COMMAND:
            case VIEW_EVENT_UPDATE_UI:
                return 1;
            case VIEW_EVENT_ACTIVATE:
                if (dialog_.callback() != nullptr) {
                    dialog_.callback()->OnToolBarCommand(kInvokeActiveView, L"");
                }
                return 1;
            // wparam points to a variable holding the interface name, lparam to the void* that
            // receives the result. A void* carries no base class offset, so the IPloven base is
            // picked before storing. The pointer refers to a member of this view and ends with
            // Release.
            case VIEW_EVENT_QUERY_INTERFACE: {
                if (wparam == 0 || lparam == 0) return 0;
                const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
                if (name == nullptr || std::wstring_view(name) != kPlovenInterfaceName) return 0;
                *reinterpret_cast<void**>(lparam) = static_cast<IPloven*>(&dialog_);
                return 1;
            }
            default:
                return kEventNotHandled;
        }
    }
    void Release() override { delete this; }
    BOOL GetInfo(ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = ViewInfo{};
        platform::ParseGuid(kPlovenViewGuid, info->guid);
        info->name = L"触发视图";
        return TRUE;
    }
    HWND Create(HWND parent) override { return dialog_.CreateWindow(parent); }
    HWND GetHwnd() override { return dialog_.window(); }

private:
    ~CPloven() = default;
    CTriggerDlg dialog_;
};

}  // namespace

}  // namespace Orvane3

// Returns null instead of throwing when memory runs out; the caller ends the view with Release.
extern "C" __attribute__((visibility("default"))) Orvane3::IView* CreateView() {
    return new (std::nothrow) Orvane3::CPloven();
}
