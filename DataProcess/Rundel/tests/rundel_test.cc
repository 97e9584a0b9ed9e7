// The processing module library loaded by name: over a test processor that describes itself
// (inputs, output, property sheet, setup view), and over the bus-split processor as the
// installed catalogue names it.
#include <gtest/gtest.h>

#include <filesystem>

#include "Storage/tests/MemStorage.h"
#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/ISetupView.h"
#include "common/PropertyAccess.h"
#include "common/tests/FakeModuleHost.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;
using module_test::FakeModuleHost;
using module_test::FakeView;
namespace fs = std::filesystem;

// Drives the processing module from outside, through the exported creation function and the device
// interface. A fake host records what the node posts, opens and shows, and a fake setup view
// stands in for the processor's own. Results are read from the node's info and state texts, from
// the log the test processor keeps of its calls, and by walking the output's runs. The fixture
// collects every module and data set it makes and gives them back in TearDown, so the tests
// release nothing themselves.
constexpr const wchar_t* kTestItem =
    L"<ITEM NAME=\"500002\" PATH=\"DataProcess\\Rundel.dll\" "
    L"PROCPATH=\"DataProcess\\Logic\\RundelTest.dll\"/>";

// Returns the text of whatever node the path selects, element or attribute. The two marker texts
// let a failed comparison show whether the XML was broken or the node was absent.
std::wstring Attribute(const std::wstring& xml, const wchar_t* xpath) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return L"<unparsed>";
    xmlNode* n = doc.SelectSingleNode(xpath);
    return n ? GetNodeTextValue(n) : L"<none>";
}

class FakeSetupView final : public FakeView, public ISetupView {
public:
    // The pointer is converted to ISetupView here because the module gets it back as void*. With
    // two bases, the address of the object itself need not be that of its ISetupView part.
    FakeSetupView() : FakeView(kSetupViewInterfaceName, static_cast<ISetupView*>(this)) {}
    BOOL SetCallBack(ISetupCallBack* c) override {
        callback = c;
        return c ? TRUE : FALSE;
    }
    BOOL SetBusList(const wchar_t* t) override {
        busList = t ? t : L"";
        return TRUE;
    }
    BOOL SetCondition(const wchar_t* c) override {
        condition = c ? c : L"";
        ++conditionsSet;
        return TRUE;
    }
    BOOL GetCondition(std::wstring* c) override {
        *c = condition;
        return TRUE;
    }
    int Invoke(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               uint32_t) override {
        return 0;
    }
    ISetupCallBack* callback = nullptr;
    // The condition that the module finds unless a test or a load replaces it; LEVEL 3 therefore
    // shows up in the first configuration.
    std::wstring busList, condition = L"<CONDITION LEVEL=\"3\"/>";
    int conditionsSet = 0;
};

class Processing : public ::testing::Test {
protected:
    void SetUp() override { Use(RUNDEL_PROGRAM); }
    // Modules go first, because their outputs read from the data sets that are closed after them.
    void TearDown() override {
        for (IDevice* d : modules) d->Release();
        for (uint32_t id : sets) factory->CloseDataManager(id);
    }
    // Can run again within a test, as the catalogue test does, but only before anything is made:
    // TearDown closes all sets through the factory loaded last. A failed ASSERT here leaves this
    // function only, not the test that called it.
    void Use(const fs::path& programDir) {
        platform::SetProgramDir(programDir);
        factory = LoadDataManagerFactory(quorril);
        ASSERT_TRUE(factory) << platform::WideToUtf8(platform::LastLoadError());
        host.factory = factory;
        library = platform::LoadLibrary(
            platform::PathToWide(fs::path(ORVANE_BIN_DIR) / "DataProcess/Rundel.so"));
        ASSERT_TRUE(library) << platform::WideToUtf8(platform::LastLoadError());
        create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        ASSERT_TRUE(create);
    }
    IDevice* Make(const wchar_t* item = kTestItem, bool open = true) {
        IDevice* d = create(item);
        EXPECT_TRUE(d);
        modules.push_back(d);
        if (open) {
            EXPECT_TRUE(d->Open(&host));
        }
        return d;
    }
    // Each pair is a start and a value, and the last pair only marks the end: {0, 5}, {10, 6},
    // {30, 0} stores 5 from 0 up to 10 and 6 from 10 up to 30. Values come from 32-bit numbers, so
    // bytes must not exceed 4.
    uint32_t Source(int bytes, const std::vector<std::pair<int64_t, uint32_t>>& runs) {
        IReadDataManager* r = nullptr;
        IWriteDataManager* w = nullptr;
        const std::wstring made =
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" +
            std::to_wstring(bytes) +
            L"</DATA_WIDTH><TYPE>1</TYPE>"
            L"</WRITE_DATAMANAGER_INFO>";
        EXPECT_TRUE(factory->CreateWriteDataManager(made.c_str(), &r, &w));
        w->Initialize(L"<WRITE_DATAMANAGER_INFO><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>");
        const std::wstring info = L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
                                  std::to_wstring(bytes * 8) + L"\" DATA=\"" +
                                  std::to_wstring(bytes * 8) + L"\" FREQUENCY=\"1000000\"/>";
        w->SetInfo(info.c_str());
        // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an
        // empty list.
        for (size_t i = 0; i + 1 < runs.size(); ++i)
            w->Append(runs[i].first, runs[i + 1].first, &runs[i].second);
        uint32_t id = 0;
        r->GetId(&id);
        sets.push_back(id);
        return id;
    }
    // Builds the text that UpdateInput reads. The name is inserted without escaping, so it has to
    // be free of markup characters.
    static std::wstring Bind(const wchar_t* input, uint32_t id) {
        return L"<BUSES NAME=\"" + std::wstring(input) + L"\">\r\n<BUS ID=\"" +
               std::to_wstring(id) + L"\" CAPTION=\"x\" TYPE=\"Info\" TIP=\"\"/>\r\n</BUSES>";
    }
    // Opens the output as a second reader, asks the processor behind it for its call log, and
    // closes that reader again. An empty log can also mean that the node has no output.
    std::wstring Log(IDevice* d) {
        uint32_t id = 0;
        IReadDataManager* r = nullptr;
        std::wstring log;
        if (d->GetOutBusDataId(L"", &id) && factory->OpenReadDataManager(id, &r)) {
            r->Query(L"LOG", &log);
            factory->CloseDataManager(id);
        }
        return log;
    }
    // GetValue supplies the run at position 0, since NextRun only moves on to later ones. The walk
    // stops at the end position, which lies past the last value.
    std::vector<std::pair<int64_t, uint64_t>> Walk(uint32_t id) {
        std::vector<std::pair<int64_t, uint64_t>> runs;
        IReadDataManager* r = nullptr;
        if (!factory->OpenReadDataManager(id, &r)) return runs;
        uint64_t mask = ~0ull, value = 0;
        int64_t p = 0, end = 0;
        r->GetEnd(&end);
        if (r->GetValue(&mask, 0, &value)) runs.emplace_back(0, value);
        // The value is cleared before each step, because a bus narrower than eight bytes may fill
        // only part of it.
        for (value = 0; r->NextRun(&mask, &p, &value) && p < end; value = 0)
            runs.emplace_back(p, value);
        factory->CloseDataManager(id);
        return runs;
    }

    // Members are destroyed in reverse order, so declaring the libraries first keeps them loaded
    // until the others are gone.
    platform::Library quorril, library;
    IDataManagerFactory* factory = nullptr;
    CreateDeviceFunc create = nullptr;
    FakeModuleHost host;
    std::vector<IDevice*> modules;
    std::vector<uint32_t> sets;
};

TEST_F(Processing, TheProcessorsDescriptionMakesTheNode) {
    FakeSetupView view;
    // View and node name are set before Make, because Open already asks the host for both.
    host.nextViews = {&view};
    host.nodeName = L"Proc";
    IDevice* d = Make();
    const std::wstring info = d->GetInfo();
    EXPECT_EQ(Attribute(info, L"/INFO/INBUS[1]/@NAME"), L"A");
    EXPECT_EQ(Attribute(info, L"/INFO/INBUS[1]/@MATCHTYPE"), L"TYPE_MATCH;");
    EXPECT_EQ(Attribute(info, L"/INFO/INBUS[2]/@NAME"), L"B");
    EXPECT_EQ(Attribute(info, L"/INFO/OUTBUS/@CAPTION"), L"SUM");
    EXPECT_EQ(Attribute(info, L"/INFO/OUTBUS/@CHILDTYPE"), L"8");
    EXPECT_EQ(Attribute(info, L"/INFO/COMMAND/@TYPE"), L"1");
    // The setup view named by the description, hidden, with the node's name in its caption.
    ASSERT_EQ(host.openedViews.size(), 1u);
    EXPECT_NE(host.openedViews[0].find(L"GUID=\"{11111111-2222-3333-4444-555555555555}\""),
              std::wstring::npos);
    // The order is fixed by OpenSetupView: the view is hidden first and gets its caption only
    // after it has handed out its interface.
    EXPECT_EQ(view.requests.at(0).code, VIEW_REQ_HIDE);
    EXPECT_EQ(view.requests.at(1).caption, L"Proc配置");
    EXPECT_TRUE(view.callback);
    EXPECT_EQ(view.busList,
              L"<BUSES>\r\n<BUS INDEX=\"0\" NAME=\"A\" DATATYPE=\"LOGIC\" CHILDTYPE=\"8\"  "
              L"MATCHTYPE=\"TYPE_MATCH;\" MATCHDATA=\"LOGIC\"/>\r\n<BUS INDEX=\"1\" NAME=\"B\" "
              L"DATATYPE=\"LOGIC\" CHILDTYPE=\"\"  MATCHTYPE=\"\" MATCHDATA=\"\"/>\r\n</BUSES>");

    // Binding the inputs one by one.
    EXPECT_EQ(Attribute(d->GetState(), L"/INFO/STATUSES/@VALUE"), L"IDLE");
    // With only A linked the node must stay IDLE; the link to B completes it.
    const uint32_t a = Source(1, {{0, 5}, {10, 6}, {30, 0}}), b = Source(1, {{0, 1}, {4, 0}});
    d->UpdateInput(Bind(L"A", a).c_str());
    EXPECT_EQ(Attribute(d->GetState(), L"/INFO/STATUSES/@VALUE"), L"IDLE");
    d->UpdateInput(Bind(L"B", b).c_str());
    const std::wstring state = d->GetState();
    EXPECT_EQ(Attribute(state, L"/INFO/STATUSES/@VALUE"), L"INIT");
    EXPECT_EQ(Attribute(state, L"/INFO/MODLES/@VALUE"), L"DEV_SETUP");
    EXPECT_EQ(Attribute(state, L"/INFO/MENU/ITEM/@ENABLE"), L"1");
    uint32_t out = 0;
    ASSERT_TRUE(d->GetOutBusDataId(L"any name", &out));
    // The expected runs are those of A alone: 5 from 0 and 6 from 10. The change in B at position
    // 4 starts no run in the output.
    EXPECT_EQ(Walk(out), (std::vector<std::pair<int64_t, uint64_t>>{{0, 5}, {10, 6}}));
    const std::wstring log = Log(d);
    // The number after SetSource is the input's index from the description, 0 for A and 1 for B,
    // followed by the linked data set's id.
    EXPECT_NE(log.find(L"SetSource 0 " + std::to_wstring(a)), std::wstring::npos);
    EXPECT_NE(log.find(L"SetSource 1 " + std::to_wstring(b)), std::wstring::npos);
    EXPECT_NE(log.find(L"Configure <INFO><PROPERTY><SETUPS NAME=\"TEST\""), std::wstring::npos)
        << platform::WideToUtf8(log);
    EXPECT_NE(log.find(L"<VIEWINFO><CONDITION LEVEL=\"3\"/></VIEWINFO>"), std::wstring::npos);
    // Unbinding an input makes the node idle again.
    d->UpdateInput(L"<BUSES NAME=\"B\">\r\n</BUSES>");
    EXPECT_EQ(Attribute(d->GetState(), L"/INFO/STATUSES/@VALUE"), L"IDLE");
}

TEST_F(Processing, DataMessagesGoOnWithTheOutputsId) {
    IDevice* d = Make();
    const uint32_t a = Source(1, {{0, 5}, {10, 0}});
    d->UpdateInput(Bind(L"A", a).c_str());
    uint32_t out = 0;
    ASSERT_TRUE(d->GetOutBusDataId(L"", &out));
    // Drops the posts made while opening and linking, so the counts below belong to the messages
    // sent here.
    host.Clear();
    // The input's id must be exchanged for the output's, while peer 4 and position 10 arrive
    // unchanged.
    EXPECT_TRUE(d->OnMessage(120, 4, MessageArg::UInt32(a), MessageArg::Int64(10)));
    auto posted = host.Posts(120);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first.value.u32, out);
    EXPECT_EQ(posted[0].second.value.i64, 10);
    EXPECT_EQ(posted[0].peer, 4);
    // Data of a data set that is no input goes nowhere; other messages go on unchanged.
    d->OnMessage(121, 0, MessageArg::UInt32(a + 1000), MessageArg::Int64(10));
    EXPECT_TRUE(host.Posts(121).empty());
    d->OnMessage(333, 2, MessageArg::UInt32(7), MessageArg::Void());
    ASSERT_EQ(host.Posts(333).size(), 1u);
    EXPECT_EQ(host.Posts(333)[0].first.value.u32, 7u);
}

TEST_F(Processing, TheSettingsAreSavedWithTheProject) {
    FakeSetupView view;
    host.nextViews = {&view};
    IDevice* d = Make();
    ASSERT_TRUE(d->Command(L"BUS_MANAGER")) << "with a view, other commands show the sheet";
    ASSERT_TRUE(host.shown);
    std::wstring error;
    // The NAME conditions pick one item of the sheet; a path that matches no item has to be
    // refused, as the NONE case shows.
    const wchar_t* gain = L"/SETUPS[@NAME=\"TEST\"]/SETUP[@NAME=\"GAIN\"]";
    EXPECT_TRUE(host.shown->SetProperty(gain, L"5", &error)) << platform::WideToUtf8(error);
    EXPECT_FALSE(host.shown->SetProperty(L"/SETUPS/SETUP[@NAME=\"NONE\"]", L"5", &error));
    // No further call is needed after SetProperty, which reconfigures the processor before it
    // returns.
    EXPECT_NE(Log(d).find(L"VALUE=\"5\""), std::wstring::npos);
    // Changed behind the module's back: saving has to ask the view for its condition rather than
    // write the one last sent to the processor.
    view.condition = L"<CONDITION LEVEL=\"9\"/>";
    MemStorage storage;
    ASSERT_TRUE(d->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />"));
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(&storage, L"Rundel.xml", text));
    EXPECT_EQ(Attribute(text, L"/RUNDELINFO/VERSION"), L"1.0");

    // A new node with a new view, so the gain of 5 and LEVEL 9 can reach it only through the
    // storage.
    FakeSetupView second;
    host.nextViews = {&second};
    IDevice* loaded = Make();
    EXPECT_TRUE(loaded->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    std::wstring sheet;
    // Makes the host show the second node's sheet; until then host.shown still refers to the first
    // node.
    loaded->Command(L"");
    ASSERT_TRUE(host.shown->GetProperties(&sheet));
    EXPECT_EQ(Attribute(sheet, L"//SETUP[@NAME='GAIN']/@VALUE"), L"5");
    EXPECT_EQ(second.condition, L"<CONDITION LEVEL=\"9\"/>");
    MemStorage empty;
    EXPECT_FALSE(loaded->Serialize(&empty, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    // Mode 5 saved and 133 loaded above; 9 is neither, so the call has to fail whatever the
    // storage holds.
    EXPECT_FALSE(loaded->Serialize(&empty, L"<SERIALIZEINFO MODE=\"9\" />"));
}

TEST_F(Processing, SetupViewRequestsAndCommands) {
    FakeSetupView view;
    host.nextViews = {&view};
    IDevice* d = Make();
    ASSERT_TRUE(view.callback);
    MessageArg input = MessageArg::Text(L"<BUS NAME=\"C\" DATATYPE=\"LOGIC\" CHILDTYPE=\"1\"/>");
    // Adds C to the table only. The request to reload the inputs is expected after code 0, not
    // here.
    EXPECT_EQ(view.callback->Invoke(2, MessageArg::Void(), input), 1);
    host.Clear();
    EXPECT_EQ(view.callback->Invoke(0, MessageArg::Void(), MessageArg::Void()), 1);
    EXPECT_EQ(host.Posts(NODE_REQ_RELOAD_INBUSES).size(), 1u);
    // Added inputs follow the described ones, so C comes third after A and B.
    EXPECT_EQ(Attribute(d->GetInfo(), L"/INFO/INBUS[3]/@NAME"), L"C");
    EXPECT_NE(view.busList.find(L"<BUS INDEX=\"-1\" NAME=\"C\""), std::wstring::npos);
    // The second code 0 finds the change mark cleared by the first and must apply without asking
    // for a reload.
    host.Clear();
    EXPECT_EQ(view.callback->Invoke(0, MessageArg::Void(), MessageArg::Void()), 1);
    EXPECT_TRUE(host.Posts(NODE_REQ_RELOAD_INBUSES).empty()) << "nothing changed since";
    EXPECT_EQ(view.callback->Invoke(3, MessageArg::Void(), MessageArg::Void()), 1);
    EXPECT_EQ(view.callback->Invoke(5, MessageArg::Void(), MessageArg::Void()), 0);
    EXPECT_EQ(view.callback->Reserved1(1, 2), 0);

    // The double click shows the hidden view and hides the shown one.
    view.requests.clear();
    // Start hidden, so the first command has to show the view and the second, by its other name,
    // has to hide it again.
    view.visible = 0;
    EXPECT_TRUE(d->Command(L"OnLButtonDblClk"));
    EXPECT_EQ(view.requests.back().code, VIEW_REQ_SHOW);
    EXPECT_TRUE(d->Command(L"DEV_SETUP"));
    EXPECT_EQ(view.requests.back().code, VIEW_REQ_HIDE);
    // A rename reaches the view's caption.
    EXPECT_TRUE(d->OnMessage(1, 0, MessageArg::Text(L"Renamed"), MessageArg::Void()));
    EXPECT_EQ(view.requests.back().caption, L"Renamed配置");
}

// In each case construction ends before a description is read, so the info text stays empty. With
// no inputs there is nothing left to link, which makes the state INIT rather than IDLE.
TEST_F(Processing, WithoutAUsableProcessorTheNodeIsEmpty) {
    const wchar_t* items[] = {
        L"<ITEM PROCPATH=\"DataProcess\\Logic\\Missing.dll\"/>",
        L"<ITEM PROCPATH=\"..\\..\\Quorril.dll\"/>",  // outside the processor folders
        L"<ITEM/>",
        L"",
    };
    for (const wchar_t* item : items) {
        SCOPED_TRACE(platform::WideToUtf8(item));
        IDevice* d = Make(item);
        EXPECT_TRUE(d->GetInfo().empty());
        EXPECT_EQ(Attribute(d->GetState(), L"/INFO/STATUSES/@VALUE"), L"INIT");
        EXPECT_TRUE(d->Command(L""));
        EXPECT_TRUE(host.openedViews.empty());
        EXPECT_FALSE(d->Serialize(nullptr, L"<SERIALIZEINFO MODE=\"77\" />"));
    }
}

// The installed catalogue item: the bus-split processor, its mask the sheet's one item.
TEST_F(Processing, OverTheBusSplitProcessorOfTheCatalogue) {
    // Switches from the test's program folder to the installed one, before any module or data set
    // exists.
    Use(ORVANE_BIN_DIR);
    CXMLDocument list(L"DEVLIST");
    ASSERT_TRUE(list.LoadFile(platform::PathToWide(fs::path(ORVANE_BIN_DIR) / "DevList.xml")));
    const XmlNodeId found = list.FindByPath(L"//ITEM[@NAME=\"500002\"]");
    ASSERT_NE(found, 0u);
    std::wstring item, path;
    list.GetXml(item, found);
    list.GetAttribute(found, L"PATH", path);
    EXPECT_EQ(path, L"DataProcess\\Rundel.dll");
    IDevice* d = Make(item.c_str());
    EXPECT_EQ(Attribute(d->GetInfo(), L"/INFO/INBUS/@NAME"), L"IN");
    // Two bytes give 16 channels. With the catalogue's own mask every channel passes, so the first
    // walk returns the source's values as they are.
    const uint32_t in = Source(2, {{0, 0x0102}, {5, 0x0302}, {9, 0x0703}, {12, 0}});
    d->UpdateInput(Bind(L"IN", in).c_str());
    uint32_t out = 0;
    ASSERT_TRUE(d->GetOutBusDataId(L"SPLIT", &out));
    EXPECT_EQ(Walk(out),
              (std::vector<std::pair<int64_t, uint64_t>>{{0, 0x0102}, {5, 0x0302}, {9, 0x0703}}));
    d->Command(L"");
    ASSERT_TRUE(host.shown);
    std::wstring error;
    EXPECT_TRUE(host.shown->SetProperty(L"/SETUPS[@NAME=\"SPLIT\"]/SETUP[@NAME=\"SPLIT_INFO\"]",
                                        L"00 FF", &error));
    // The mask's first byte covers the low eight channels, so "00 FF" keeps the high byte: 0x0102
    // gives 1, 0x0302 gives 3 and 0x0703 gives 7. The id obtained before the change still reads
    // the output.
    EXPECT_EQ(Walk(out), (std::vector<std::pair<int64_t, uint64_t>>{{0, 1}, {5, 3}, {9, 7}}));
}

}  // namespace
