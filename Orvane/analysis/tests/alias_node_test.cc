// The alias node on a project bus: its message table, the look-ups of a table, subscriptions,
// the manager list, the project stream in a real zip container and ".als" files.
#include <gtest/gtest.h>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/TableFiles.h"
#include "Orvane/analysis/tests/node_fixture.h"
#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "common/propgrid/FileDialog.h"
#include "common/xml/XmlStream.h"
#include "platform/prompt.h"

using namespace Orvane3;
namespace fs = std::filesystem;

namespace {

// Puts one alias node on a bus and wraps the messages the tests send most; a fresh node already
// holds table 0, "BaseChart", with three aliases.
class AliasNodeTest : public NodeOnBus<COVAliasDevice> {
protected:
    void SetUp() override {
        nodeId = 3;
        Start(kAliasInfoResource);
    }
    IAliasChart* Subscribe(uint32_t table, uint32_t sender = 101) {
        // Starts as a pointer that is neither null nor usable, so a null result proves that the
        // node itself wrote null and did not merely leave the argument alone.
        IAliasChart* chart = reinterpret_cast<IAliasChart*>(0x1);
        Send(sender, ALIAS_MSG_SUBSCRIBE, MessageArg::UInt32(table),
             MessageArg::Pointer(VP_VOID, &chart));
        return chart;
    }
    void Release(uint32_t table) { Send(101, ALIAS_MSG_RALEASE, MessageArg::UInt32(table)); }
    // Counts over the whole of received, so a test clears that list just before the edit it
    // watches.
    size_t Updates() const {
        size_t n = 0;
        for (const ::Received& r : received) n += r.name == L"OV_MSG_VIEW_UPDATE";
        return n;
    }
    // A table of aliases given by (DATA, NAME) pairs, as the list makes them.
    uint32_t AddTable(const std::vector<std::pair<std::wstring, std::wstring>>& aliases) {
        // The new table becomes the one shown in the list, which is why ListChart() gives its
        // number on the next line.
        node.AddChartFromList();
        const uint32_t id = node.ListChart();
        CAliasChart* chart = node.Chart(id);
        for (const auto& [data, name] : aliases) {
            // An empty text makes an alias with default properties; DATA and NAME are then set on
            // it one by one.
            const uint32_t a = chart->AddEntryXml(L"");
            chart->SetEntryProperty(a, L"DATA", data);
            chart->SetEntryProperty(a, L"NAME", name);
        }
        return id;
    }
};

TEST_F(AliasNodeTest, MessageTableAndFreshState) {
    const std::pair<uint32_t, const wchar_t*> ids[] = {
        {ALIAS_MSG_VIEW_UPDATE, L"OV_MSG_VIEW_UPDATE"},
        {ALIAS_MSG_GET_LIST, L"OV_MSG_ALIAS_GET_LIST"},
        {ALIAS_MSG_SUBSCRIBE, L"OV_MSG_ALIAS_SUBSCRIBE"},
        {ALIAS_MSG_RALEASE, L"OV_MSG_ALIAS_RALEASE"},
        {ALIAS_MSG_SHOW_MANAGER, L"OV_MSG_ALIAS_SHOW_MANAGER"},
    };
    // The size and the names together show that no message is missing and that there is none
    // besides these five.
    EXPECT_EQ(node.Messages().size(), std::size(ids));
    for (const auto& [id, name] : ids) EXPECT_EQ(node.MessageName(id), name);
    EXPECT_EQ(node.GetName(), L"Alias");

    // The answer lists tables, not aliases: one ITEM for table 0, although that table holds three
    // aliases.
    EXPECT_EQ(AskText(ALIAS_MSG_GET_LIST),
              L"<LIST VERSION=\"1.0\"><ITEM ID=\"0\" NAME=\"BaseChart\" /></LIST>");
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart");
    EXPECT_EQ(listView.Value(L"tbCbChart", L"VALUE"), L"BaseChart");
    EXPECT_EQ(listView.Column(L"DATA"), (std::vector<std::wstring>{L"0x1", L"0x2", L"0x3"}));
    EXPECT_EQ(listView.Column(L"NAME"), (std::vector<std::wstring>{L"DATA", L"DATA", L"DATA"}));
    EXPECT_EQ(listView.Column(L"SHOW"), (std::vector<std::wstring>{L"True", L"True", L"True"}));
    EXPECT_EQ(listView.Column(L"COLOR").front(), L"255;255;255");
    EXPECT_NE(listView.config.find(L"NAME=\"AliasListView\""), std::wstring::npos);
}

TEST_F(AliasNodeTest, LookUps) {
    // A table on its own, without the node or its list, so only the matching rules are at work
    // here.
    CAliasChart chart(9, L"T");
    auto add = [&](const wchar_t* data, const wchar_t* name, const wchar_t* more = L"") {
        return chart.AddEntryXml(
            L"<ALIAS><INFO NAME=\"NUM\" VALUE=\"77\"/><INFO NAME=\"DATA\" "
            L"VALUE=\"" +
            std::wstring(data) +
            L"\"/><INFO NAME=\"NAME\" "
            L"VALUE=\"" +
            name + L"\"/>" + more + L"</ALIAS>");
    };
    // Aliases are numbered from 1 in the order of adding: "exact" is 1, "low one" 2, "older" 3,
    // "newer" 4. The NUM of 77 in each text plays no part.
    add(L"0x21", L"exact");
    add(L"0x?1", L"low one");
    add(L"0x5", L"older");
    add(L"0x5", L"newer");
    add(L"0x7", L"hidden", L"<INFO NAME=\"SHOW\" VALUE=\"FALSE\"/>");
    const uint32_t colours = add(L"0x8", L"colours",
                                 L"<INFO NAME=\"BACKCOLOR\" VALUE=\"1;2\"/>"
                                 L"<INFO NAME=\"TEXTCOLOR\" VALUE=\"10;20;30\"/>");
    struct Case {
        uint32_t value;
        const wchar_t* name;  // null: no alias
        BOOL shown;
    } cases[] = {
        {0x21, L"low one", TRUE},  // the smaller mask wins over the exact pattern
        {0x31, L"low one", TRUE},  // the open digit
        {0x05, L"older", TRUE},    // the same pattern twice: the older alias
        {0x07, L"hidden", FALSE}, {0x99, nullptr, FALSE},
    };
    // The variables start with values no look-up here would give, so a miss can be seen to leave
    // every one of them untouched.
    for (const Case& c : cases) {
        std::wstring name = L"untouched";
        COLORREF back = 7, text = 7;
        BOOL show = 7;
        EXPECT_EQ(chart.Lookup(c.value, &name, &back, &text, &show), c.name ? TRUE : FALSE);
        EXPECT_EQ(name, c.name ? c.name : L"untouched") << c.value;
        // A value without an alias counts as not shown, the same answer as for an alias whose SHOW
        // is FALSE.
        EXPECT_EQ(chart.IsShown(c.value), c.shown) << c.value;
        if (!c.name) {
            // Three variables still at 7 add up to 21; 0x99, which matches no pattern, is the case
            // that gets here.
            EXPECT_EQ(back + text + static_cast<COLORREF>(show), 21u);
        }
    }
    COLORREF back = 0, text = 0;
    EXPECT_TRUE(chart.GetColors(0x8, &back, &text));
    // A COLORREF holds red in its lowest byte, so "1;2" with blue at 255 reads 0xFF0201, and
    // "10;20;30" below reads 0x1E140A.
    EXPECT_EQ(back, 0xFF0201u);  // a missing component counts as 255
    EXPECT_EQ(text, 0x1E140Au);
    EXPECT_EQ(chart.Find(colours)->id, colours);  // the stored number is not read

    // A text that is no pattern leaves the alias where it was.
    const uint32_t older = 3;
    // The alias is the third one added. A refused pattern must change neither its text nor what
    // 0x05 finds, which the next lines look at in turn.
    EXPECT_FALSE(chart.SetEntryProperty(older, L"DATA", L"0xZZ"));
    EXPECT_EQ(chart.Find(older)->valueText, L"0x5");
    std::wstring name;
    EXPECT_TRUE(chart.GetName(0x05, &name));
    EXPECT_EQ(name, L"older");
    // An accepted pattern moves the alias: 0x05 now falls to "newer", which "older" had hidden,
    // and 0x06 finds "older".
    EXPECT_TRUE(chart.SetEntryProperty(older, L"DATA", L"0x6"));
    EXPECT_TRUE(chart.GetName(0x05, &name));
    EXPECT_EQ(name, L"newer");
    EXPECT_TRUE(chart.GetName(0x06, &name));
    EXPECT_EQ(name, L"older");
}

TEST_F(AliasNodeTest, SubscriptionsAndRedraws) {
    EXPECT_EQ(Subscribe(0), node.Chart(0));
    // The same sender subscribes twice on purpose: each call adds an entry of its own, so one edit
    // below brings two updates.
    EXPECT_EQ(Subscribe(0), node.Chart(0));
    EXPECT_EQ(Subscribe(42), nullptr);  // no such table: no interface
    received.clear();
    listView.callback->OnCellChanged(1, L"COL_COLOR", L"0;0;255");
    EXPECT_EQ(listView.rows.front().cells[L"COLOR"], L"0;0;255");
    COLORREF back = 0, text = 0;
    EXPECT_TRUE(node.Chart(0)->GetColors(1, &back, &text));
    // "0;0;255" is pure blue, which sits in the highest of the three bytes of a COLORREF.
    EXPECT_EQ(back, 0xFF0000u);
    EXPECT_EQ(Updates(), 2u);  // once per subscription entry

    // One release takes back one entry of the two, so the next edit still brings one update.
    Release(0);
    received.clear();
    listView.callback->OnCellChanged(1, L"COL_NAME", L"one");
    EXPECT_EQ(Updates(), 1u);
    Release(7);  // never subscribed: nothing changes
    Release(0);
    received.clear();
    listView.callback->OnCellChanged(1, L"COL_NAME", L"uno");
    // With the last entry gone no notice is sent, but the node's own list still follows the edit.
    EXPECT_EQ(Updates(), 0u);
    EXPECT_EQ(listView.rows.front().cells[L"NAME"], L"uno");
}

TEST_F(AliasNodeTest, ManagerList) {
    listView.callback->OnToolBarCommand(L"TB_BT_ADD_G", L"");
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart;CHART_1");
    EXPECT_EQ(listView.Value(L"tbCbChart", L"VALUE"), L"CHART_1");
    // A table added from the tool bar starts without aliases, unlike "BaseChart".
    EXPECT_TRUE(listView.rows.empty());
    listView.callback->OnToolBarCommand(L"TB_BT_DEL_G", L"");
    listView.callback->OnToolBarCommand(L"TB_BT_ADD_G", L"");
    // The number of a deleted table is not given out again: CHART_1 is gone, and the next one is
    // CHART_2.
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart;CHART_2");

    // A table a view holds stays until the view gives it back.
    EXPECT_NE(Subscribe(2), nullptr);
    // Refused while the subscription to table 2 stands; the same command works after the release
    // below.
    listView.callback->OnToolBarCommand(L"TB_BT_DEL_G", L"");
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart;CHART_2");
    Release(2);
    listView.callback->OnToolBarCommand(L"TB_BT_DEL_G", L"");
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart");
    listView.callback->OnToolBarCommand(L"TB_BT_DEL_G", L"");  // "BaseChart" stays
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart");

    // Aliases added and deleted from the list; the next number goes on.
    listView.callback->OnToolBarCommand(L"TB_BT_ADD", L"");
    // A new alias takes its number as its first pattern: three aliases exist, so this one is
    // number 4 with DATA 0x4.
    EXPECT_EQ(listView.Column(L"DATA").back(), L"0x4");
    EXPECT_EQ(node.ActiveEntry(), 4u);
    listView.selected = {1, 4};
    listView.callback->OnToolBarCommand(L"TB_BT_DEL", L"");
    EXPECT_EQ(listView.Column(L"NUM"), (std::vector<std::wstring>{L"2", L"3"}));
    EXPECT_EQ(listView.invoked.back(), 2);
    listView.callback->OnToolBarCommand(L"TB_BT_ADD", L"");
    // Number 4 was deleted just above, yet the next alias is 5, so numbers of aliases are not
    // reused either.
    EXPECT_EQ(listView.Column(L"DATA").back(), L"0x5");

    // The sheet: a refused value, a taken table name.
    listView.selected = {2};
    // The change of selection puts alias 2 into the property sheet, which the edits below rely on.
    listView.callback->OnInvoke(L"INVOKE_MSG_SELECT_CHANGE", 0, 0);
    // Finds the property's path afresh in the document shown at that moment, because the sheet
    // changes from an alias to a table halfway through the test.
    auto edit = [this](const std::wstring& property, const std::wstring& value) {
        CXMLDocument& shown = node.Sheet().ShownDocument();
        const std::wstring path = shown.GetPath(shown.FindByNameAttr(property));
        return node.Sheet().SetProperty(path.c_str(), value.c_str(), nullptr);
    };
    EXPECT_FALSE(edit(L"DATA", L"0xQ"));
    EXPECT_TRUE(edit(L"DATA", L"0x1?"));
    // Alias 2 is the first row now that alias 1 is deleted, so an accepted edit in the sheet shows
    // up in the list.
    EXPECT_EQ(listView.Column(L"DATA").front(), L"0x1?");
    listView.callback->OnToolBarCommand(L"TB_BT_ADD_G", L"");  // CHART_3 and its sheet
    // The sheet now belongs to the new table, so NAME means the table's name here; one that
    // another table bears is refused.
    EXPECT_FALSE(edit(L"NAME", L"BaseChart"));
    EXPECT_TRUE(edit(L"NAME", L"Opcodes"));
    EXPECT_EQ(listView.Value(L"tbCbChart", L"OPTION"), L"BaseChart;Opcodes");
    listView.callback->OnToolBarCommand(L"TB_CB_CHART", L"BaseChart");
    EXPECT_EQ(node.ListChart(), 0u);
    // Aliases 2, 3 and 5 are left in table 0 after the deletions above.
    EXPECT_EQ(listView.rows.size(), 3u);
}

TEST_F(AliasNodeTest, NoNoticeIsSentWhileTheNodeIsLocked) {
    // Without a subscription the edits below would send no notice, and the handler would not run.
    Subscribe(0);
    std::vector<bool> served;
    // While the notice is being delivered, another thread asks the node for its list. A node that
    // still held its lock at that point could not answer, and the entry would be false.
    onReceive = [&](const std::wstring&) {
        served.push_back(ServedFromAnotherThread([this] { AskText(ALIAS_MSG_GET_LIST); }));
    };
    listView.callback->OnCellChanged(1, L"COL_NAME", L"x");
    listView.callback->OnToolBarCommand(L"TB_BT_ADD", L"");
    // One notice for the changed cell and one for the added alias; the count makes sure the
    // handler ran for both.
    ASSERT_EQ(served.size(), 2u);
    EXPECT_TRUE(served[0] && served[1]);
}

// Adds a temporary folder to the alias node for tests that write real files.
class AliasFilesTest : public AliasNodeTest {
protected:
    void SetUp() override {
        AliasNodeTest::SetUp();
        folder = TempFolder();
    }
    void TearDown() override {
        // The node goes down before the folder does; the error code keeps a failed removal from
        // throwing.
        AliasNodeTest::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Looks up each value and gives the names in the same order; "-" stands where no alias
    // matches, as GetName then leaves the name alone.
    static std::vector<std::wstring> Table(IAliasChart* chart, std::vector<uint32_t> values) {
        std::vector<std::wstring> names;
        for (uint32_t v : values) {
            std::wstring name = L"-";
            chart->GetName(v, &name);
            names.push_back(name);
        }
        return names;
    }
    fs::path folder;
};

TEST_F(AliasFilesTest, ProjectRoundTripKeepsEveryTable) {
    node.Chart(0)->SetEntryProperty(2, L"NAME", L"two");
    // The two pattern forms of this table: "0x4?" covers 0x40 to 0x4F, and the quoted letter 'a'
    // stands for 0x61.
    const uint32_t id = AddTable({{L"0x4?", L"forty"}, {L"'a'", L"letter"}});
    const fs::path file = folder / "p.ov";
    {
        IOVStorage* zip = CreateZipStorage(platform::PathToWide(file).c_str());
        ASSERT_TRUE(node.Serialize(zip, kSerializeSaveProject));
        // The container is released, and that has to succeed, before anything else opens the file.
        ASSERT_TRUE(zip->Release());
    }
    // Reads the file with a separate program, so the stored form is checked without the node's own
    // reader: one stream, no byte order mark, and both tables with their alias counts.
    EXPECT_EQ(RunPython(folder, kTableFileCheck, file),
              (std::vector<std::string>{"entries AliasDeviceInfo.xml", "nobom", "root CHARTS ALIAS",
                                        "child CHART CHART_1 2", "child CHART BaseChart 3"}));

    FakeProject other;
    COVAliasDevice loaded;
    ASSERT_TRUE(loaded.Create(L"", 3, &other.host));
    IOVStorage* zip = OpenZipStorage(platform::PathToWide(file).c_str());
    EXPECT_TRUE(loaded.Serialize(zip, kSerializeLoadProject));
    zip->Release();
    // The table shown when the project was saved is shown again after loading.
    EXPECT_EQ(loaded.Chart(loaded.ListChart())->Name(), L"CHART_1");
    // 0x41 and 0x4F lie inside "0x4?", while 0x50 is just past it and finds nothing.
    EXPECT_EQ(Table(loaded.Chart(loaded.ListChart()), {0x61, 0x41, 0x4F, 0x50}),
              (std::vector<std::wstring>{L"letter", L"forty", L"forty", L"-"}));
    EXPECT_EQ(Table(loaded.Chart(0), {1, 2, 3}),
              (std::vector<std::wstring>{L"DATA", L"two", L"DATA"}));
    // Saving has left the first node's own table as it was.
    EXPECT_EQ(Table(node.Chart(id), {0x61}), std::vector<std::wstring>{L"letter"});
    loaded.Close(FALSE);
}

TEST_F(AliasFilesTest, AliasFileIntoAnotherNode) {
    AddTable({{L"0x4?", L"forty"}});
    const fs::path file = folder / "t.als";
    // The same path answers the save dialog and the open dialog, so what one node exports is what
    // the other imports.
    ScopedFileDialogHandler dialog([&](const FileDialogRequest& r) -> std::optional<std::wstring> {
        EXPECT_EQ(r.defaultExt, L"als");
        EXPECT_EQ(r.filter, L"别名表文件 (*.als)|*.als|All files (*.*)|*.*||");
        // The sum of the overwrite prompt (0x2), the hidden read-only box (0x4) and the
        // file-must-exist flag (0x1000).
        EXPECT_EQ(r.flags, 0x1006u);
        return platform::PathToWide(file);
    });
    listView.callback->OnToolBarCommand(L"TB_BT_OUTPUT", L"");
    // Only the table in the list is exported: "BaseChart" is not in the file.
    EXPECT_EQ(RunPython(folder, kTableFileCheck, file),
              (std::vector<std::string>{"entries AliasDeviceInfo.xml", "nobom", "root CHARTS ALIAS",
                                        "child CHART CHART_1 1"}));

    // Read into a node that has no such table: it is added and shown.
    FakeProject other;
    // The second node gets a host and a list view of its own, so its commands and rows stay apart
    // from the first node's.
    FakeListView otherList;
    other.frame.nextView = &otherList;
    other.frame.namedInterfaces[{&otherList, kListManagerInterface}] =
        static_cast<IPallixManager*>(&otherList);
    COVAliasDevice reader;
    ASSERT_TRUE(reader.Create(L"", 3, &other.host));
    ASSERT_TRUE(reader.Open());
    otherList.callback->OnToolBarCommand(L"TB_BT_INPUT", L"");
    EXPECT_EQ(otherList.Value(L"tbCbChart", L"OPTION"), L"BaseChart;CHART_1");
    EXPECT_EQ(otherList.Value(L"tbCbChart", L"VALUE"), L"CHART_1");
    // The imported table is number 1 in the reader, the first after "BaseChart"; 0x42 falls under
    // its one pattern, "0x4?".
    EXPECT_EQ(Table(reader.Chart(1), {0x42}), std::vector<std::wstring>{L"forty"});

    // A file whose table is "BaseChart" replaces the aliases of table 0.
    node.Chart(0)->SetEntryProperty(1, L"NAME", L"from file");
    listView.callback->OnToolBarCommand(L"TB_CB_CHART", L"BaseChart");
    // Writes over the first export, so the file now holds table 0 instead of CHART_1.
    listView.callback->OnToolBarCommand(L"TB_BT_OUTPUT", L"");
    otherList.callback->OnToolBarCommand(L"TB_BT_INPUT", L"");
    EXPECT_EQ(reader.ListChart(), 0u);
    // Alias 1 comes with its edited name, alias 2 with the default one, so the whole table has
    // been replaced.
    EXPECT_EQ(Table(reader.Chart(0), {1, 2}), (std::vector<std::wstring>{L"from file", L"DATA"}));
    EXPECT_EQ(reader.Chart(0)->Ids(), (std::vector<uint32_t>{4, 5, 6}));  // new numbers
    reader.Close(FALSE);
}

// Covers three stages of failure: a file that is no container, a stream whose XML is cut off, and
// sound XML without any table.
TEST_F(AliasFilesTest, DamagedFilesChangeNothing) {
    const fs::path notZip = folder / "plain.als", notXml = folder / "bad.als",
                   noChart = folder / "none.als";
    // Begins with the four bytes of a zip entry header, so the first bytes alone do not give the
    // file away.
    std::ofstream(notZip) << "PK\x03\x04 not really";
    for (const auto& [path, text] :
         {std::pair{notXml, L"<CHARTS><CHART"}, std::pair{noChart, L"<CHARTS NAME=\"ALIAS\"/>"}}) {
        IOVStorage* zip = CreateZipStorage(platform::PathToWide(path).c_str());
        WriteTextStream(zip, kAliasStreamName, text);
        zip->Release();
    }
    // The whole content as text; comparing it after each import shows that a failed one leaves
    // nothing half done.
    const std::wstring before = node.BuildChartsXml(false);
    std::vector<std::wstring> boxes;
    // Collects the message boxes instead of showing them, caption first, so that the text can be
    // checked.
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        boxes.push_back(r.caption + L": " + r.text);
        return IDOK;
    });
    for (const fs::path& file : {notZip, notXml, noChart}) {
        ScopedFileDialogHandler dialog(
            [&](const FileDialogRequest&) -> std::optional<std::wstring> {
                return platform::PathToWide(file);
            });
        listView.callback->OnToolBarCommand(L"TB_BT_INPUT", L"");
        EXPECT_EQ(node.BuildChartsXml(false), before) << file;
    }
    // One box for each file, in the order of the loop: boxes[1] belongs to the cut-off XML.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].find(L"别名表管理: "), std::wstring::npos);
    EXPECT_NE(boxes[1].find(L"no readable alias table"), std::wstring::npos);
}

// A small ".als" file of more aliases than a table holds (one alias of the real writer's file,
// repeated) is refused before it is read, and the aliases stay as they were.
TEST_F(AliasFilesTest, AFileOfMoreAliasesThanATableHoldsIsRefused) {
    AddTable({{L"0x4?", L"forty"}});
    const fs::path one = folder / "one.als";
    std::wstring error;
    ASSERT_TRUE(node.ExportChartTo(platform::PathToWide(one), &error));
    IOVStorage* read = OpenZipStorage(platform::PathToWide(one).c_str());
    ASSERT_TRUE(read);
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(read, kAliasStreamName, text));
    read->Release();
    const size_t from = text.find(L"<ALIAS"), to = text.find(L"</ALIAS>");
    ASSERT_NE(from, std::wstring::npos);
    ASSERT_NE(to, std::wstring::npos);
    // 8 is the length of "</ALIAS>", so the piece includes its end tag and the rest of the text
    // starts right after it.
    const std::wstring alias = text.substr(from, to + 8 - from);
    std::wstring many = text.substr(0, from);
    // One more than the limit, 16385 in all; empty elements are enough, since start tags are what
    // is counted.
    for (size_t i = 0; i < kMaxTableEntries + 1; ++i) many += L"<ALIAS/>";
    many += text.substr(to + 8);
    const fs::path crowded = folder / "crowded.als";
    IOVStorage* zip = CreateZipStorage(platform::PathToWide(crowded).c_str());
    ASSERT_TRUE(WriteTextStream(zip, kAliasStreamName, many));
    ASSERT_TRUE(zip->Release());
    // The file stays under 1 MiB, so its size on disk gives no hint of how many aliases it holds.
    EXPECT_LT(fs::file_size(crowded), 1u << 20);

    const std::wstring before = node.BuildChartsXml(false);
    EXPECT_FALSE(node.ImportChartFrom(platform::PathToWide(crowded), &error));
    EXPECT_NE(error.find(L"more ALIAS elements than"), std::wstring::npos)
        << platform::WideToUtf8(error);
    EXPECT_EQ(node.BuildChartsXml(false), before);
    // As many as a table holds are read.
    many = text.substr(0, from);
    for (size_t i = 0; i < 3; ++i) many += alias;
    many += text.substr(to + 8);
    zip = CreateZipStorage(platform::PathToWide(crowded).c_str());
    ASSERT_TRUE(WriteTextStream(zip, kAliasStreamName, many));
    ASSERT_TRUE(zip->Release());
    EXPECT_TRUE(node.ImportChartFrom(platform::PathToWide(crowded), &error))
        << platform::WideToUtf8(error);
    // The table of the same name is replaced, not added to: it held one alias before and holds the
    // three from the file now.
    EXPECT_EQ(node.Chart(node.ListChart())->Ids().size(), 3u);

    // A table filled up to what the other tables leave is taken, and the project it is saved
    // in reads back; one more alias is refused.
    const size_t room = kMaxTableEntries - node.Chart(0)->Ids().size();
    // The refused count goes first, so the accepted table is the one left for the project below.
    // The three aliases CHART_1 already holds do not lessen the room, as the import replaces them.
    for (const size_t count : {room + 1, room}) {
        many = text.substr(0, from);
        for (size_t i = 0; i < count; ++i) many += L"<ALIAS/>";
        many += text.substr(to + 8);
        zip = CreateZipStorage(platform::PathToWide(crowded).c_str());
        ASSERT_TRUE(WriteTextStream(zip, kAliasStreamName, many));
        ASSERT_TRUE(zip->Release());
        EXPECT_EQ(node.ImportChartFrom(platform::PathToWide(crowded), &error) != FALSE,
                  count == room)
            << count;
    }
    const fs::path project = folder / "full.ov";
    zip = CreateZipStorage(platform::PathToWide(project).c_str());
    // The project now holds 16381 + 3 = 16384 aliases, exactly the limit, and must load again in a
    // fresh node.
    ASSERT_TRUE(node.Serialize(zip, kSerializeSaveProject));
    ASSERT_TRUE(zip->Release());
    FakeProject other;
    COVAliasDevice loaded;
    ASSERT_TRUE(loaded.Create(L"", 3, &other.host));
    zip = OpenZipStorage(platform::PathToWide(project).c_str());
    EXPECT_TRUE(loaded.Serialize(zip, kSerializeLoadProject));
    zip->Release();
    EXPECT_EQ(loaded.Chart(loaded.ListChart())->Ids().size(), room);
    loaded.Close(FALSE);
}

}  // namespace
