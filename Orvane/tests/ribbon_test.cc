// The command-bar registry over the program's ribbon template and small view command bars:
// renumbering, what is appended where, the maps back to the views, refused merges, and the
// layout the ribbon widget is built from.
#include <gtest/gtest.h>

#include <memory>

#include "Orvane/ribbon/CommandBarRegistry.h"
#include "Orvane/ribbon/RibbonLayout.h"
#include "Orvane/ribbon/RibbonTemplate.h"
#include "common/xml/XmlDom.h"

using namespace Orvane3;

namespace {

// A view's command bars: a ribbon tab (id 3) with a group, a button 101 with icon 2, a
// control without an id, a popup control opening bar 5, and the popup bar 5 itself.
constexpr const wchar_t* kViewBars =
    L"<Settings><CommandBars><CommandBars>"
    L"<CommandBar Class='CXTPRibbonBar'><Tabs><Tab Caption='波形' Id='3'><Groups>"
    L"<Group Id='9' Caption='g'><Controls>"
    L"<Control Class='CXTPControlButton' Id='101' Caption='放大' Icon='2'/>"
    L"<Control Class='CXTPControlButton' Caption='无号'/>"
    L"<Control Class='CXTPControlPopup' Id='102' Caption='更多' CommandBarId='5'/>"
    L"</Controls></Group></Groups></Tab></Tabs></CommandBar>"
    L"<CommandBar Class='CXTPPopupBar' BarID='5'><Controls>"
    L"<Control Class='CXTPControlButton' Id='103' Caption='甲' Icon='0'/>"
    L"</Controls></CommandBar>"
    L"</CommandBars></CommandBars></Settings>";

// The tag is added to data1, so Info(1) and Info(2) differ in their guid alone and every other
// field keeps its default. Calling it twice with one tag gives the same view type, which the
// refusal test relies on.
ViewInfo Info(uint8_t tag) {
    ViewInfo info;
    info.guid.data1 = 0x1000 + tag;
    return info;
}

// Gives one entry for each matching node, so the length of the result also checks the node count.
// The value is declared inside the loop: a node without the attribute yields an empty string, not
// the text of the node before it.
std::vector<std::wstring> Attributes(const CXMLDOMDocumentHelpPtr& doc, const wchar_t* xpath,
                                     const wchar_t* name) {
    std::vector<std::wstring> values;
    for (xmlNode* node : doc.SelectNodes(xpath)) {
        std::wstring value;
        GetAttributeText(node, name, value);
        values.push_back(value);
    }
    return values;
}

// Each test gets its own registry with the template already loaded, so view numbers start again at
// 1. If the template does not load, the assertion in SetUp keeps the test body from running.
class Registry : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registry_.LoadMain(LoadMainRibbonTemplate())); }
    // Parses the registry's text at the moment of the call, so a later merge does not show in the
    // returned document. EXPECT is used because the ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    std::unique_ptr<CXMLDOMDocumentHelpPtr> Merged() const {
        auto doc = std::make_unique<CXMLDOMDocumentHelpPtr>();
        EXPECT_TRUE(doc->LoadXmlTextToDocument(registry_.GetText()));
        return doc;
    }
    CommandBarRegistry registry_;
};

TEST_F(Registry, RenumbersEachViewTypeIntoItsOwnRangeAndAppendsTabsAndPopups) {
    const ViewInfo first = Info(1), second = Info(2);
    // The same text goes in under two guids, so all local ids collide and only the view number
    // keeps the two sets apart.
    ASSERT_TRUE(registry_.MergeView(first, kViewBars));
    ASSERT_TRUE(registry_.MergeView(second, kViewBars));
    EXPECT_EQ(registry_.nextViewNumber(), 3);

    platform::Guid view;
    UINT local = 0;
    // A global id is the view number times 65536 plus the local id: 65536 + 101 = 65637 for the
    // first view and 131072 + 103 = 131175 for the second. The last case, 65536 + 9, shows that a
    // group's id is mapped like a control's.
    struct Case {
        int global;
        const ViewInfo* view;
        UINT local;
    } cases[] = {{65637, &first, 101},
                 {131173, &second, 101},
                 {65638, &first, 102},
                 {131175, &second, 103},
                 {65545, &first, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global);
        ASSERT_TRUE(registry_.LookupCommand(c.global, &view, &local));
        EXPECT_EQ(view, c.view->guid);
        EXPECT_EQ(local, c.local);
    }
    // The template's own commands are not view commands.
    EXPECT_FALSE(registry_.LookupCommand(57600, &view, &local));
    // 101 is a local id of both views; without a view number in front it must not resolve to
    // either.
    EXPECT_FALSE(registry_.LookupCommand(101, &view, &local));

    const auto merged = Merged();
    const CXMLDOMDocumentHelpPtr& doc = *merged;
    const wchar_t* tabs = L"//CommandBar[@Class='CXTPRibbonBar']/Tabs/Tab";
    EXPECT_EQ(Attributes(doc, tabs, L"Caption"),
              (std::vector<std::wstring>{L"开始", L"波形", L"波形"}));
    // The template's tab keeps id 1, while tab 3 of the views becomes 65536 + 3 and 131072 + 3, in
    // the order of merging.
    EXPECT_EQ(Attributes(doc, tabs, L"Id"), (std::vector<std::wstring>{L"1", L"65539", L"131075"}));
    EXPECT_EQ(registry_.GetTabs(first.guid), std::vector<int>{65539});
    ASSERT_TRUE(registry_.LookupTab(131075, &view));
    EXPECT_EQ(view, second.guid);
    EXPECT_FALSE(registry_.LookupTab(1, &view));

    // Popup bars go under the inner CommandBars with their bar ids renumbered, and the popup
    // controls name them by the new ids.
    EXPECT_EQ(
        doc.SelectNodes(L"/Settings/CommandBars/CommandBars/CommandBar[@BarID='65541']").size(),
        1u);
    EXPECT_EQ(doc.SelectNodes(L"//CommandBar[@BarID='131077']").size(), 1u);
    // Both ends of the link move by the same offset, 5 + 65536 = 65541. If only one of them were
    // renumbered, the popup control would open no bar, or the template's bar 5.
    EXPECT_EQ(Attributes(doc, L"//Control[@Caption='更多']", L"CommandBarId"),
              (std::vector<std::wstring>{L"65541", L"131077"}));
    // The template's bar 5 keeps its id.
    EXPECT_EQ(doc.SelectNodes(L"//CommandBar[@BarID='5']").size(), 1u);
    // A control without an id stays as it was.
    EXPECT_EQ(Attributes(doc, L"//Control[@Caption='无号']", L"Id"),
              (std::vector<std::wstring>{L"", L""}));
}

TEST_F(Registry, IconSlotsHoldTheCommandOfEachIconIndex) {
    ASSERT_TRUE(registry_.MergeView(Info(1), kViewBars));
    // The position in the vector is the icon index, and its length is the highest index plus one.
    // Button 103 of the popup bar has icon 0 and button 101 has icon 2; nothing uses icon 1, so
    // its slot holds the filler.
    EXPECT_EQ(registry_.GetIconIds(Info(1).guid),
              (std::vector<int>{65639, kNoCommandIconId, 65637}));
    EXPECT_TRUE(registry_.GetIconIds(Info(7).guid).empty());

    // Only icon 2: the slots 0 and 1 name no command.
    CommandBarRegistry only;
    // A fresh registry counts views from 1 again, so control 5 becomes 65541 whatever registry_
    // has merged.
    ASSERT_TRUE(only.LoadMain(LoadMainRibbonTemplate()));
    ASSERT_TRUE(only.MergeView(
        Info(3),
        L"<Settings><CommandBars><CommandBars><CommandBar Class='CXTPRibbonBar'><Tabs>"
        L"<Tab Id='1'><Groups><Group><Controls><Control Id='5' Icon='2'/></Controls>"
        L"</Group></Groups></Tab></Tabs></CommandBar></CommandBars></CommandBars>"
        L"</Settings>"));
    EXPECT_EQ(only.GetIconIds(Info(3).guid),
              (std::vector<int>{kNoCommandIconId, kNoCommandIconId, 65541}));
}

TEST_F(Registry, RefusedMergesChangeNothing) {
    // One accepted view comes first, so that a refused merge has text, commands and a view number
    // it could disturb.
    ASSERT_TRUE(registry_.MergeView(Info(1), kViewBars));
    const std::wstring before = registry_.GetText();
    const size_t commands = registry_.commands().size();
    // The two bad texts come with a view type not merged yet, so they can be refused for the text
    // alone and not for a repeated guid.
    struct Case {
        const char* why;
        ViewInfo info;
        const wchar_t* xml;
    } cases[] = {
        {"same view type again", Info(1), kViewBars},
        {"empty text", Info(2), L""},
        {"malformed text", Info(2), L"<Settings><CommandBars>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(registry_.MergeView(c.info, c.xml));
        EXPECT_EQ(registry_.GetText(), before);
        EXPECT_EQ(registry_.commands().size(), commands);
        // A refused merge uses up no number: the next accepted view still gets 2 and the ids from
        // 131072 on.
        EXPECT_EQ(registry_.nextViewNumber(), 2);
    }

    // A template without ribbon tabs takes no view, and maps nothing of it.
    CommandBarRegistry bare;
    // A template with no ribbon bar loads without complaint; the refusal comes only when a view
    // has tabs to append.
    ASSERT_TRUE(bare.LoadMain(L"<Settings><CommandBars><CommandBars/></CommandBars></Settings>"));
    EXPECT_FALSE(bare.MergeView(Info(1), kViewBars));
    EXPECT_TRUE(bare.commands().empty());
    EXPECT_TRUE(bare.GetTabs(Info(1).guid).empty());
    EXPECT_FALSE(CommandBarRegistry().LoadMain(L"<Settings"));
}

TEST_F(Registry, TheMergedTextReadsAsTheRibbonLayout) {
    ASSERT_TRUE(registry_.MergeView(Info(1), kViewBars));
    RibbonLayout layout;
    ASSERT_TRUE(ParseRibbonLayout(registry_.GetText(), layout));

    ASSERT_EQ(layout.tabs.size(), 2u);
    EXPECT_EQ(layout.tabs[0].caption, L"开始");
    EXPECT_TRUE(layout.tabs[0].selected);
    ASSERT_EQ(layout.tabs[0].groups.size(), 3u);
    const RibbonControl& save = layout.tabs[0].groups[0].controls.back();
    EXPECT_EQ(save.id, 57603);
    EXPECT_TRUE(save.split);
    EXPECT_EQ(save.commandBarId, 3);
    // The layout takes over the renumbered ids, but the icon stays the view's own index. Slot 2 of
    // GetIconIds for this view holds 65637, the id of this very control.
    EXPECT_EQ(layout.tabs[1].id, 65539);
    EXPECT_EQ(layout.tabs[1].groups[0].controls[0].id, 65637);
    EXPECT_EQ(layout.tabs[1].groups[0].controls[0].icon, 2);

    ASSERT_TRUE(layout.systemButton.has_value());
    EXPECT_EQ(layout.systemButton->commandBarId, 2);
    EXPECT_EQ(layout.systemButton->iconId, 300);
    EXPECT_EQ(layout.controls.size(), 4u);
    EXPECT_EQ(layout.quickAccess.size(), 4u);
    EXPECT_EQ(layout.quickAccess[2].caption, L"开启");
    // Checked before the at() calls below, which throw on a key that is absent. The map is keyed
    // by bar id, so the view's popup bar is found under 65541.
    ASSERT_EQ(layout.popups.count(2), 1u);
    EXPECT_TRUE(layout.popups.at(2).controls.back().beginGroup);
    EXPECT_EQ(layout.popups.at(11).controls.size(), 5u);
    EXPECT_EQ(layout.popups.count(65541), 1u);

    std::wstring error;
    // This text is well-formed XML, so the refusal is about the missing content and not the
    // syntax. The error text is an optional argument, left out in the call above.
    EXPECT_FALSE(ParseRibbonLayout(L"<Settings/>", layout, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
