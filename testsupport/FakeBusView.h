// The bus assignment view as a logic analyzer module reaches it: keeps the module's document
// and hands back the buses the test commits, as the user does in the real view.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/IVestrel.h"
#include "common/IView.h"

namespace testsupport {

class FakeBusView final : public Orvane3::IView, public Orvane3::IVestrel {
public:
    void SetEventPublisher(Orvane3::IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code != Orvane3::VIEW_EVENT_QUERY_INTERFACE) return Orvane3::kEventNotHandled;
        const std::wstring name = *reinterpret_cast<const wchar_t**>(wparam);
        *reinterpret_cast<void**>(lparam) = name == Orvane3::kVestrelInterfaceName
                                                ? static_cast<Orvane3::IVestrel*>(this)
                                                : nullptr;
        return 0;
    }
    void Release() override {}
    BOOL GetInfo(Orvane3::ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }
    BOOL SetCallBack(Orvane3::IModleCallBack* c) override {
        callback = c;
        return c ? TRUE : FALSE;
    }
    BOOL SetBusInfo(const wchar_t* t) override {
        text = t ? t : L"";
        return TRUE;
    }
    BOOL GetBusInfo(std::wstring* t) override {
        *t = text;
        return TRUE;
    }
    // The user commits an assignment with these BUS elements.
    void Commit(const std::wstring& buses) {
        text = L"<VESTREL><PODES/><BUSES>" + buses + L"</BUSES></VESTREL>";
        ASSERT_TRUE(callback);
        EXPECT_EQ(callback->OnChanged(0, L""), 1);
    }
    Orvane3::IModleCallBack* callback = nullptr;
    std::wstring text;
};

}  // namespace testsupport
