/*
 * Checks the setup sheet of a node, which joins the node's own entries (name, inputs, outputs)
 * with the sheets its module shows. Reading goes through GetProperties, which returns one combined
 * XML text; a change comes back through SetProperty with a path into that text and is passed to
 * the part the path names. FakeSheet stands for the module's part and records what reaches it. A
 * showing has to come first, since only then does the module hand over its sheet.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/tests/node_fixture.h"
#include "common/xml/XMLDocument.h"

namespace {

// A module's property sheet: a fixed text; records what the setup sheet passes on.
class FakeSheet final : public Orvane3::IPropertyAccess {
public:
    // The text never changes, not even after SetProperty, so a test sees a change only in the set
    // list.
    explicit FakeSheet(std::wstring text) : text_(std::move(text)) {}
    BOOL GetProperties(std::wstring* xml) override {
        *xml = text_;
        return TRUE;
    }
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring*) override {
        // Path and value are kept as they arrive, so that a test can check how the path was
        // shortened on the way.
        set.emplace_back(path, value);
        return TRUE;
    }
    void ClearShown() override { cleared++; }
    std::vector<std::pair<std::wstring, std::wstring>> set;
    int cleared = 0;

private:
    std::wstring text_;
};

// Parses the XML anew and returns the attribute with its entities resolved, so A&amp;B reads as
// A&B. A text that does not parse fails the test but does not stop it.
std::wstring Attribute(const std::wstring& xml, const std::wstring& xpath, const wchar_t* name) {
    CXMLDocument doc(L"X");
    EXPECT_TRUE(doc.LoadXml(xml));
    std::wstring value;
    doc.GetAttribute(doc.FindByPath(xpath), name, value);
    return value;
}

// Paths name each step by element and NAME attribute, the form in which the sheet hands back a
// changed entry; the tests append the inner SETUP step to them.
const std::wstring kIn = L"/OVDEVICE[@NAME=\"OVDevice\"]/INDATA[@NAME=\"InDataSetup\"]";
const std::wstring kOut = L"/OVDEVICE[@NAME=\"OVDevice\"]/OUTDATA[@NAME=\"OutDataSetup\"]";
const std::wstring kName =
    L"/OVDEVICE[@NAME=\"OVDevice\"]/BASESETUP[@NAME=\"Setup\"]/SETUP[@NAME=\"DeviceName\"]";

using DeviceSetupTest = NodeTest;

TEST_F(DeviceSetupTest, NodeWithoutBusesHidesBothCategoriesAndEscapesItsName) {
    Made m = Make(101, Info(Msg(L"OV_MSG_A", 200)));
    // The name holds all three characters that need care in XML text, which shows whether they are
    // escaped in both the caption and the value.
    m.node->SetNameOnly(L"A&B<C>");
    const std::wstring xml = m.node->BuildSetupXml();
    EXPECT_EQ(Attribute(xml, kIn, L"HIDE"), L"1");
    EXPECT_EQ(Attribute(xml, kOut, L"HIDE"), L"1");
    EXPECT_EQ(Attribute(xml, L"/OVDEVICE", L"CAPTION"), L"A&B<C>设置");
    EXPECT_EQ(Attribute(xml, kName, L"VALUE"), L"A&B<C>");
    // Attribute resolves entities, so only the raw text can show that the name was escaped.
    EXPECT_NE(xml.find(L"CAPTION=\"A&amp;B&lt;C&gt;设置\""), std::wstring::npos);
}

// Node 103 stands between two sources and a reader: 101 and 102 feed its inputs, and 104 reads its
// outputs through a group input.
class SetupSheetTest : public NodeTest {
protected:
    void SetUp() override {
        Make(101, Info(OutBus(L"O", L"LOGIC")), true, {{L"O", 11}});
        Make(102, Info(OutBus(L"O", L"LOGIC")), true, {{L"O", 12}});
        // Inputs: an ordinary one, a group input that stays unconnected, a second ordinary
        // one.  Outputs: renameable, grouped and renameable, grouped only.
        node =
            Make(103,
                 Info(InBus(L"I1", L"LOGIC") +
                      InBus(L"G", L"OTHER", L"",
                            L"MATCHTYPE=\"GROUP;TYPE_MATCH\" MATCHDATA=\"ANALOG\"") +
                      InBus(L"I2", L"LOGIC") + OutBus(L"R", L"LOGIC", L"", L"BUSTYPE=\"RENAME\"") +
                      OutBus(L"GR", L"LOGIC", L"", L"BUSTYPE=\"GROUP;RENAME\"") +
                      OutBus(L"GO", L"LOGIC", L"", L"BUSTYPE=\"GROUP\"")),
                 true, {{L"R", 31}, {L"GR", 32}, {L"GO", 33}});
        reader = Make(104, Info(InBus(L"X", L"LOGIC", L"", L"MATCHTYPE=\"GROUP\"")));
        Link(101, 103);
        Link(102, 103);
        Link(103, 104);
        // ShowSetup with an empty command reaches the module as an empty command, and the module
        // answers by showing its sheet. Other commands show nothing.
        node.script->onCommand = [this](const std::wstring& command) {
            if (command.empty()) node.script->Callback()->ShowProperties(&sheet, nullptr);
        };
    }
    std::wstring Sheet() {
        std::wstring xml;
        EXPECT_TRUE(node.node->GetSetup()->GetProperties(&xml));
        return xml;
    }
    // The node is given a bare pointer to this sheet, so it is a member of the fixture and lives
    // as long as the test.
    FakeSheet sheet{L"<MODULE NAME=\"Mod\" CAPTION=\"m\"><P NAME=\"Rate\" VALUE=\"1\"/></MODULE>"};
    Made node{}, reader{};
};

TEST_F(SetupSheetTest, SheetHoldsTheNodesPartsThenTheModuleSheets) {
    node.node->ShowSetup(L"");
    ASSERT_EQ(project.frame.sheets.size(), 1u);
    EXPECT_EQ(project.frame.sheets[0], node.node->GetSetup());
    EXPECT_TRUE(node.node->GetSetup()->IsShown());
    EXPECT_EQ(node.node->GetSetup()->SheetCount(), 1u);

    const std::wstring xml = Sheet();
    EXPECT_EQ(Attribute(xml, kIn, L"HIDE"), L"0");
    EXPECT_EQ(Attribute(xml, kOut, L"HIDE"), L"0");
    // Both sources are linked to the node, so the ordinary input offers both as options.
    EXPECT_EQ(Attribute(xml, kIn + L"/SETUP[@NAME=\"I1\"]", L"OPTIONS"),
              L"O out(N101);O out(N102)");
    // The unconnected group input contributes nothing.
    EXPECT_EQ(xml.find(L"NAME=\"G\""), std::wstring::npos);
    EXPECT_EQ(Attribute(xml, kOut + L"/SETUP[@NAME=\"GR\"]", L"ENABLE"), L"1");
    EXPECT_EQ(Attribute(xml, kOut + L"/SETUP[@NAME=\"R\"]", L"VALUE"), L"R out");
    // An output that is grouped but not renameable has nothing to set and gets no entry.
    EXPECT_EQ(xml.find(L"NAME=\"GO\""), std::wstring::npos);
    EXPECT_EQ(Attribute(xml, L"/OVDEVICE/MODULE", L"NAME"), L"Mod");

    // A new showing first takes the old one out of the pane.
    node.node->ShowSetup(L"");
    // The three calls are the first showing, a null that empties the pane, and the second showing.
    ASSERT_EQ(project.frame.sheets.size(), 3u);
    EXPECT_EQ(project.frame.sheets[1], nullptr);
}

TEST_F(SetupSheetTest, ChangesReachTheNodeTheInputsTheOutputsOrTheModuleSheet) {
    node.node->ShowSetup(L"");
    Sheet();
    CDeviceSetup* setup = node.node->GetSetup();

    // The second entry under the inputs belongs to the third input (the group input has none).
    EXPECT_TRUE(setup->SetProperty((kIn + L"/SETUP[@NAME=\"I2\"]").c_str(), L"1", nullptr));
    // Inputs without an entry must not shift the others: I2 is the second entry shown but index 2
    // among the inputs, and I1 must keep its selection.
    EXPECT_EQ(node.node->WithInBuses([](auto& ins) { return ins[2]->selected; }), 1u);
    EXPECT_EQ(node.node->WithInBuses([](auto& ins) { return ins[0]->selected; }), 0u);

    EXPECT_TRUE(setup->SetProperty(kName.c_str(), L"Renamed", nullptr));
    EXPECT_EQ(node.node->GetName(), L"Renamed");
    ASSERT_FALSE(project.changes.empty());
    // A rename is also reported to the project, with the node id and the kind of change.
    EXPECT_EQ(project.changes.back(), std::make_pair(103u, std::wstring(L"NAME")));

    // A renamed output shows under its new caption once the reader applies its inputs again.
    EXPECT_TRUE(setup->SetProperty((kOut + L"/SETUP[@NAME=\"GR\"]").c_str(), L"Fast", nullptr));
    reader.node->ApplyAllInBuses();
    {
        std::lock_guard<std::mutex> g(reader.script->m);
        // The reader's caption joins output and node name, so it shows both renames made above.
        // The list is read under the script's mutex.
        EXPECT_NE(reader.script->inputs.back().find(L"ID=\"32\" CAPTION=\"Fast(Renamed)\""),
                  std::wstring::npos);
    }

    // The module's sheet gets the path below the combined root.
    EXPECT_TRUE(setup->SetProperty(
        L"/OVDEVICE[@NAME=\"OVDevice\"]/MODULE[@NAME=\"Mod\"]/P[@NAME=\"Rate\"]", L"7", nullptr));
    ASSERT_EQ(sheet.set.size(), 1u);
    // The OVDEVICE step is cut off, so the module sees a path that starts at its own root element.
    EXPECT_EQ(sheet.set[0].first, L"/MODULE[@NAME=\"Mod\"]/P[@NAME=\"Rate\"]");
    EXPECT_EQ(sheet.set[0].second, L"7");

    // A category itself takes the value; a path that names nothing changes nothing.
    EXPECT_TRUE(setup->SetProperty(kOut.c_str(), L"0", nullptr));
    EXPECT_FALSE(setup->SetProperty(L"/OVDEVICE/NOTHING", L"1", nullptr));
    EXPECT_EQ(node.node->SetSetupValue(L"/OVDEVICE/NOTHING", L"1"), 0);

    setup->ClearShown();
    EXPECT_FALSE(setup->IsShown());
    // Taking the combined sheet down is passed on to the module's sheet once.
    EXPECT_EQ(sheet.cleared, 1);
}

TEST_F(SetupSheetTest, ClosingTheNodeTakesAShownSheetOutOfThePane) {
    node.node->ShowSetup(L"");
    node.node->Close(FALSE);
    ASSERT_EQ(project.frame.sheets.size(), 2u);
    // The null takes the sheet out of the pane, and the node also lets go of the module's sheets,
    // so no pointer to them is left behind.
    EXPECT_EQ(project.frame.sheets[1], nullptr);
    EXPECT_EQ(node.node->GetSetup()->SheetCount(), 0u);
}

TEST(FillTemplateTest, InsertedValuesAreNotSearchedAgain) {
    // The text put in for NAME is itself the key CAPTION. Replacing one key after the other would
    // turn it into x as well and give A=x B=x.
    EXPECT_EQ(FillTemplate(L"A=NAME B=CAPTION", {{L"NAME", L"CAPTION"}, {L"CAPTION", L"x"}}),
              L"A=CAPTION B=x");
}

}  // namespace
