// A dialog frame for the tests: records what the frame asks of it.
#include <mutex>
#include <string>

#include "common/IZenmor.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::wstring g_log;

// Each entry ends in a semicolon, so a test can search for an unbroken run of calls such as
// "DoModal 300x200;Close;".
void Log(const std::wstring& entry) {
    std::lock_guard lock(g_mutex);
    g_log += entry + L";";
}

class FakeZenmor final : public Orvane3::IZenmor {
public:
    int DoModal(int width, int height) override {
        // Without a view the call fails and leaves no entry; with one it logs the size and returns
        // 1 at once, running no event loop.
        if (view_ == nullptr) return -1;
        Log(L"DoModal " + std::to_wstring(width) + L"x" + std::to_wstring(height));
        return 1;
    }
    void Close() override { Log(L"Close"); }
    void Destroy() override {
        // The log is global, so this entry outlives the object.
        Log(L"Destroy");
        delete this;
    }
    void SetView(Orvane3::IView* view) override {
        view_ = view;
        Log(view != nullptr ? L"SetView" : L"SetView null");
    }
    void SetTitle(const wchar_t* title) override { Log(L"SetTitle " + std::wstring(title)); }
    LRESULT SetIcon(HBITMAP icon) override {
        Log(icon != nullptr ? L"SetIcon" : L"SetIcon null");
        return 0;
    }

private:
    Orvane3::IView* view_ = nullptr;
};

}  // namespace

FAKE_EXPORT Orvane3::IZenmor* CreateViewDlg() {
    return new FakeZenmor();
}

// Everything asked so far, "SetView;SetTitle x;...".
FAKE_EXPORT const wchar_t* FakeZenmorLog() {
    // The static copy keeps the returned pointer valid after the lock is released, until the next
    // call overwrites it.
    static std::wstring copy;
    std::lock_guard lock(g_mutex);
    copy = g_log;
    return copy.c_str();
}
