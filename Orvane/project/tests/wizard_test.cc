// The new-project wizard: the choices of its form turned into nodes and links of the real
// project over the test modules.
#include <gtest/gtest.h>

#include "Orvane/project/tests/project_fixture.h"

namespace {

// The form with the test modules: a device (a source, a stored-data source, none), a plug-in
// (none, a filter) and a view (a sink, none).
const wchar_t kForm[] =
    L"<INFO><TOOLBAR>"
    L"<SUBTOOLBAR><TOOLBARCTRL NAME=\"d\" TYPE=\"COMBOBOX\" OPTION=\"Source;Stored;无\" "
    L"OPVALUE=\"500001;600001;0;\" MSG=\"TB_BT_SEL_DEVICE\"/></SUBTOOLBAR>"
    L"<SUBTOOLBAR><TOOLBARCTRL NAME=\"p\" TYPE=\"COMBOBOX\" OPTION=\"无;Filter\" "
    L"OPVALUE=\"0;500002;\" MSG=\"TB_BT_SEL_PLUG\"/></SUBTOOLBAR>"
    L"<SUBTOOLBAR><TOOLBARCTRL NAME=\"v\" TYPE=\"COMBOBOX\" OPTION=\"Sink;无\" "
    L"OPVALUE=\"500003;0;\" MSG=\"TB_BT_SEL_VIEW\"/></SUBTOOLBAR>"
    L"</TOOLBAR></INFO>";

class WizardTest : public ProjectTest {
protected:
    std::vector<uint32_t> Types() {
        std::vector<uint32_t> types;
        for (uint32_t id : project->NodeIds()) {
            if (id > 100) types.push_back(project->NodeType(id));
        }
        return types;
    }
    // "from>to" of every link, by the nodes' types.
    std::vector<std::pair<uint32_t, uint32_t>> Links() {
        std::wstring text;
        project->GetProjectXml(&text);
        InfoDocument doc;
        std::vector<std::pair<uint32_t, uint32_t>> links;
        if (!doc.Load(text)) return links;
        for (const XmlElement& e : doc.Elements(L"LINK")) {
            uint32_t from = 0, to = 0;
            ParseUInt32Text(e.Get(L"FROM"), from);
            ParseUInt32Text(e.Get(L"TO"), to);
            links.emplace_back(project->NodeType(from), project->NodeType(to));
        }
        return links;
    }
    void Choose(const wchar_t* device, const wchar_t* plug, const wchar_t* view) {
        CProjectWizard& w = project->Wizard();
        w.OnToolBarCommand(L"TB_BT_SEL_DEVICE", device);
        w.OnToolBarCommand(L"TB_BT_SEL_PLUG", plug);
        w.OnToolBarCommand(L"TB_BT_SEL_VIEW", view);
        w.OnToolBarCommand(L"OV_WIZARD_FINISH", L"");
    }
};

TEST_F(WizardTest, ChoicesBecomeNodesAndLinks) {
    using Link = std::pair<uint32_t, uint32_t>;
    struct Case {
        const wchar_t *device, *plug, *view;
        std::vector<uint32_t> types;
        std::vector<Link> links;
    };
    const Case cases[] = {
        {L"Source", L"Filter", L"Sink", {kSource, kFilter, kSink}, {{kSource, kFilter}, {kFilter, kSink}}},
        // No plug-in: one link from the device to the view.
        {L"Source", L"无", L"Sink", {kSource, kSink}, {{kSource, kSink}}},
        // A stored-data source feeds a bus split of its own, which the rest is linked to.
        {L"Stored", L"无", L"Sink", {600001, kSource, kSink}, {{600001, kSource}, {kSource, kSink}}},
        // Without a device nothing is made, whatever else was chosen.
        {L"无", L"Filter", L"Sink", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.device) + " " + platform::WideToUtf8(c.plug));
        COVProject* p = FreshProject();
        std::swap(project, extra.back());
        project->Wizard().SetFormText(kForm);
        ASSERT_TRUE(project->Wizard().Prepare(false));
        EXPECT_EQ(project->Wizard().Choices()[0].chosen, L"Source");
        Choose(c.device, c.plug, c.view);
        EXPECT_EQ(Types(), c.types);
        EXPECT_EQ(Links(), c.links);
        std::swap(project, extra.back());
        (void)p;
    }
    // The configuration view is told to lay the new flow out.
    EXPECT_NE(std::find(view.notifies.begin(), view.notifies.end(), L"RELOAD"),
              view.notifies.end());
}

TEST_F(WizardTest, AnExistingNodeIsLinkedInsteadOfMadeAgain) {
    const uint32_t source = Add(project.get(), kSource);
    CProjectWizard& w = project->Wizard();
    w.SetFormText(kForm);
    ASSERT_TRUE(w.Prepare(true));
    // The node is offered in brackets after the types, with its id as its value.
    const auto& device = w.Choices()[0];
    EXPECT_NE(device.options.find(L";[Source]"), std::wstring::npos) << platform::WideToUtf8(device.options);
    EXPECT_NE(device.values.find(std::to_wstring(source) + L";"), std::wstring::npos);
    // The plug-in entry of value 0 is not the first: the page offers none.
    EXPECT_NE(w.FormText().find(L"ENABLE=\"1\""), std::wstring::npos);
    Choose(L"[Source]", L"Filter", L"无");
    EXPECT_EQ(Types(), (std::vector<uint32_t>{kSource, kFilter}));
    EXPECT_EQ(Links(), (std::vector<std::pair<uint32_t, uint32_t>>{{kSource, kFilter}}));
}

TEST_F(WizardTest, AMissingFormOffersNothing) {
    CProjectWizard& w = project->Wizard();
    EXPECT_FALSE(w.Prepare(false));  // no "Wizard\LogicProjectWizard.xml" beside the tests
    EXPECT_TRUE(w.Choices()[0].options.empty());
    w.OnToolBarCommand(L"OV_WIZARD_FINISH", L"");
    EXPECT_TRUE(Types().empty());
}

}  // namespace
