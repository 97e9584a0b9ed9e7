// The bus assignment view as a logic analyzer or bus-split module reaches it: keeps the
// module's document and hands back the buses the test commits, as the user does in the real
// view; the requests the module sends its view are recorded as every fake view records them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/IVestrel.h"
#include "testsupport/FakeModuleHost.h"

namespace testsupport {

class FakeBusView final : public module_test::FakeView, public Orvane3::IVestrel {
public:
    FakeBusView()
        : FakeView(Orvane3::kVestrelInterfaceName, static_cast<Orvane3::IVestrel*>(this)) {}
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
