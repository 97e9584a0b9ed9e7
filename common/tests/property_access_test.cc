/*
 * Drives CPropertyAccess against a fake node and checks traffic both ways: what a sheet asks of
 * its node when shown, refreshed or destroyed, and what the change callbacks receive when
 * SetProperty edits a value by path. A sheet takes its definitions and node from Init, and
 * callbacks are set before the edit so that the recorded calls can be compared. A callback that
 * returns FALSE undoes the edit, so the tests read the value again after a refusal. Each test
 * declares the node before its sheets, since a shown sheet still calls the node while it is being
 * destroyed.
 */
#include "common/PropertyAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/IDevice.h"

using Orvane3::MessageArg;

namespace {

// Records what the sheet asks of its node.
class FakeCallBack : public Orvane3::ICallBack {
public:
    // Keeps the pointer without using it. A nullptr entry is the request to empty the pane, which
    // is how a sheet's destruction shows up in the list.
    BOOL ShowProperties(Orvane3::IPropertyAccess* sheet, const wchar_t* text) override {
        shown.push_back(sheet);
        EXPECT_EQ(text, nullptr);
        return TRUE;
    }
    BOOL OpenView(const wchar_t*, Orvane3::IView**) override { return FALSE; }
    BOOL CloseView(Orvane3::IView*) override { return FALSE; }
    void ReportChange(const wchar_t*) override {}
    BOOL GetSharedObject(const wchar_t*, void**) override { return FALSE; }
    // The message must go to peer 0 with both arguments void; anything else fails here, not in the
    // test body.
    BOOL PostDeviceMessage(uint32_t id, int32_t peer, const MessageArg& first,
                           const MessageArg& second) override {
        posted.push_back(id);
        EXPECT_EQ(peer, 0);
        EXPECT_EQ(first.type, Orvane3::V_VOID);
        EXPECT_EQ(second.type, Orvane3::V_VOID);
        return TRUE;
    }

    std::vector<Orvane3::IPropertyAccess*> shown;
    std::vector<uint32_t> posted;
};

// General is child 1 of the root and Rate is child 1 of General, which makes Rate's id 0x0101: the
// lowest byte is the first level, the next byte the second.
const wchar_t* const kSheet =
    L"<PROPERTY><ITEM NAME=\"General\" CTYPE=\"category\">"
    L"<ITEM NAME=\"Rate\" CTYPE=\"spin\" VALUE=\"100\"/>"
    L"<ITEM NAME=\"Label\" CTYPE=\"edit\" VALUE=\"a\"/></ITEM></PROPERTY>";
const wchar_t* const kRatePath = L"/PROPERTY/ITEM[@NAME=\"General\"]/ITEM[@NAME=\"Rate\"]";

struct Call {
    uint32_t id;
    std::wstring path, value;
};

}  // namespace

TEST(PropertyAccess, ShowTwiceOnlyRefreshesAndDestructionClearsThePane) {
    FakeCallBack node;
    auto sheet = std::make_unique<CPropertyAccess>();
    // A failed Init does not spoil the object: the same sheet is initialised again below, this
    // time with a node.
    EXPECT_FALSE(sheet->Init(kSheet, nullptr));
    EXPECT_FALSE(sheet->Show());  // no node to show it
    ASSERT_TRUE(sheet->Init(kSheet, &node));
    EXPECT_TRUE(sheet->Show());
    // The second Show returns FALSE and posts a refresh in place of another ShowProperties, so
    // both lists hold exactly one entry.
    EXPECT_FALSE(sheet->Show());
    ASSERT_EQ(node.shown, (std::vector<Orvane3::IPropertyAccess*>{sheet.get()}));
    EXPECT_EQ(node.posted, (std::vector<uint32_t>{Orvane3::NODE_REQ_REFRESH_PROPERTIES}));
    EXPECT_EQ(Orvane3::NODE_REQ_REFRESH_PROPERTIES, 12u);

    // ClearShown makes the sheet forget that it is on the pane, so the next Show asks the node
    // again. Destroying it then has to pass nullptr, or the node would keep a pointer to a dead
    // sheet.
    sheet->ClearShown();
    EXPECT_TRUE(sheet->Show());
    sheet.reset();
    EXPECT_EQ(node.shown.back(), nullptr);

    CPropertyAccess hidden;  // a sheet that was never shown leaves the pane alone
    hidden.Init(kSheet, &node);
}

TEST(PropertyAccess, DefinedPropertyUpdatesTheBoundVariableFirst) {
    FakeCallBack node;
    CPropertyAccess sheet;
    ASSERT_TRUE(sheet.Init(kSheet, &node));
    uint32_t rate = 0;
    const XmlNodeId rateId = sheet.Definitions().FindByPath(kRatePath);
    ASSERT_EQ(rateId, 0x0101u);
    ASSERT_TRUE(sheet.Definitions().BindValue<XMLVALUE::UINT32>(rateId, L"VALUE", &rate));
    sheet.Definitions().ExchangeBoundValues(0, XML_EXCHANGE_LOAD);
    EXPECT_EQ(rate, 100u);

    std::vector<Call> calls;
    uint32_t seen = 0;
    bool accept = true;
    sheet.SetDefinitionChangeCallback(
        [&](uint32_t id, const std::wstring& p, const std::wstring& v) {
            // Copies rate at the moment of the call; 250 in seen proves that the variable was
            // updated before the callback ran.
            seen = rate;
            calls.push_back({id, p, v});
            return accept ? TRUE : FALSE;
        });
    EXPECT_TRUE(sheet.SetProperty(kRatePath, L"250", nullptr));
    EXPECT_EQ(seen, 250u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, rateId);
    EXPECT_EQ(calls[0].path, kRatePath);
    std::wstring text;
    ASSERT_TRUE(sheet.GetProperties(&text));
    EXPECT_NE(text.find(L"VALUE=\"250\""), std::wstring::npos);

    // A refused value is taken back everywhere: variable, definitions and shown sheet.
    accept = false;
    EXPECT_FALSE(sheet.SetProperty(kRatePath, L"999", nullptr));
    EXPECT_EQ(seen, 999u);
    EXPECT_EQ(rate, 250u);
    ASSERT_TRUE(sheet.GetProperties(&text));
    EXPECT_NE(text.find(L"VALUE=\"250\""), std::wstring::npos);
    EXPECT_EQ(text.find(L"999"), std::wstring::npos);

    // Paths that select nothing, or only the root, are ignored.
    calls.clear();
    // An ignored path still returns TRUE, so only the missing callback shows that nothing was
    // done.
    EXPECT_TRUE(sheet.SetProperty(L"/PROPERTY/ITEM[@NAME=\"Nope\"]", L"1", nullptr));
    EXPECT_TRUE(sheet.SetProperty(L"/PROPERTY", L"1", nullptr));
    EXPECT_TRUE(calls.empty());
    // A value XML cannot carry is refused with a reason, and nothing changes.
    std::wstring error;
    EXPECT_FALSE(sheet.SetProperty(kRatePath, L"\x01", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(rate, 250u);
}

TEST(PropertyAccess, AddedSheetsReportTheirPositionAndRelativePaths) {
    FakeCallBack node;
    CPropertyAccess sheet;
    ASSERT_TRUE(sheet.Init(kSheet, &node));
    sheet.ResetShown();
    // General already takes position 1 under the root, so the added items come out as 2 and 3.
    // Text that does not parse adds nothing and returns 0.
    EXPECT_EQ(sheet.AddShownText(L"<ITEM NAME=\"First\"><ITEM NAME=\"x\" VALUE=\"1\"/></ITEM>"),
              2u);
    EXPECT_EQ(sheet.AddShownText(L"<ITEM NAME=\"Second\"><ITEM NAME=\"y\" VALUE=\"2\"/></ITEM>"),
              3u);
    EXPECT_EQ(sheet.AddShownText(L"<broken"), 0u);

    std::vector<Call> calls;
    sheet.SetShownChangeCallback([&](uint32_t id, const std::wstring& p, const std::wstring& v) {
        calls.push_back({id, p, v});
        return TRUE;
    });
    const std::wstring path = L"/PROPERTY/ITEM[@NAME=\"Second\"]/ITEM[@NAME=\"y\"]";
    EXPECT_TRUE(sheet.SetProperty(path.c_str(), L"7", nullptr));
    ASSERT_EQ(calls.size(), 1u);
    // The edited node lies below the added item 3, so the callback gets that item's id and a path
    // without the leading /PROPERTY.
    EXPECT_EQ(calls[0].id, 3u);
    EXPECT_EQ(calls[0].path, L"/ITEM[@NAME=\"Second\"]/ITEM[@NAME=\"y\"]");
    EXPECT_EQ(calls[0].value, L"7");
    std::wstring name;
    EXPECT_TRUE(sheet.GetItemName(path, name));
    EXPECT_EQ(name, L"y");

    // Without definitions the first added text replaces the shown sheet; paths stay whole.
    CPropertyAccess bare;
    ASSERT_TRUE(bare.Init(L"", &node));
    bare.ResetShown();
    // This 0 is the id of the root the text has become. A failed add returns the same value, so it
    // is the edit below that proves the text was taken.
    EXPECT_EQ(bare.AddShownText(L"<SHEET><ITEM NAME=\"z\" VALUE=\"0\"/></SHEET>"), 0u);
    calls.clear();
    bare.SetShownChangeCallback([&](uint32_t id, const std::wstring& p, const std::wstring& v) {
        calls.push_back({id, p, v});
        return FALSE;
    });
    EXPECT_FALSE(bare.SetProperty(L"/SHEET/ITEM[@NAME=\"z\"]", L"5", nullptr));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, L"/SHEET/ITEM[@NAME=\"z\"]");
    std::wstring value;
    bare.ShownDocument().GetAttribute(1, L"VALUE", value);
    EXPECT_EQ(value, L"0");  // refused: the old value is back
}
