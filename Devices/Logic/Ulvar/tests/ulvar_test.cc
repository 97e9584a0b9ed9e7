// The bus-split processing module library loaded by name, over the data manager and the
// bus-split processor of the build: inputs and their output buses, bus assignment views, the
// passing on of data messages and the saved bus list.
#include <gtest/gtest.h>

#include <QApplication>

#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/IVestrel.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/FakeBusView.h"
#include "testsupport/FakeModuleHost.h"
#include "testsupport/MemStorage.h"
#include "testsupport/OffscreenApp.h"

namespace {

using namespace Orvane3;
using module_test::FakeModuleHost;
using module_test::FakeView;
using testsupport::FakeBusView;

// The item text Make uses unless a test passes its own. PROCPATH decides whether an input gets
// output buses at all: the last test gives another path there and ends up with none.
constexpr const wchar_t* kItem =
    L"<ITEM NAME=\"500001\" TYPE=\"DataProcessor\" PATH=\"Devices\\Logic\\Ulvar.dll\" "
    L"PROCPATH=\"DataProcess\\Logic\\Marrisk.dll\"/>";

// Gives the text of the first node the path selects. The two marker strings keep text that is not
// XML apart from a path that matches nothing, so a failed comparison prints which of the two
// happened instead of stopping on a null node.
std::wstring Attribute(const std::wstring& xml, const wchar_t* xpath) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return L"<unparsed>";
    xmlNode* n = doc.SelectSingleNode(xpath);
    return n ? GetNodeTextValue(n) : L"<none>";
}

using Runs = std::vector<std::pair<int64_t, uint64_t>>;

// Runs the real module, data manager and processor against a recording host. A test queues its
// views in host.nextViews, calls Make, builds data sets with Input and hands them over through
// UpdateInput; Out then finds an output bus by name and Walk reads it back for comparison with
// Expected. Input and Expected work out the same values separately, so a change to the formula or
// the run count in one must be made in the other.
class BusSplit : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        factory = LoadDataManagerFactory(quorril);
        ASSERT_TRUE(factory);
        host.factory = factory;
        library = platform::LoadPluginLibrary(L"Devices\\Logic\\Ulvar.dll", {L"Devices"});
        ASSERT_TRUE(library) << platform::WideToUtf8(platform::LastLoadError());
        create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        ASSERT_TRUE(create);
    }
    // The module goes first, because its output buses read over the input data sets closed after
    // it. This also runs when SetUp has failed; module is then null and inputs is empty, so the
    // factory pointer is not touched. A test that releases the module itself must set the pointer
    // to null, or it would be released twice here.
    void TearDown() override {
        if (module) module->Release();
        for (uint32_t id : inputs) factory->CloseDataManager(id);
    }
    // Overwrites the module pointer without releasing what it held, so a test that makes a second
    // module releases the first one beforehand.
    void Make(const wchar_t* item = kItem) {
        module = create(item);
        ASSERT_TRUE(module);
        ASSERT_TRUE(module->Open(&host));
    }
    // An input data set of `width` channels whose value counts up every 10 samples.
    uint32_t Input(int width, int runs = 20) {
        // Rounds the channels up to whole bytes: 16 channels take 2 bytes, 32 take 4, and a single
        // channel still takes 1.
        const int bytes = (width + 7) / 8;
        IReadDataManager* r = nullptr;
        IWriteDataManager* w = nullptr;
        const std::wstring made =
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" +
            std::to_wstring(bytes) + L"</DATA_WIDTH><TYPE>1</TYPE></WRITE_DATAMANAGER_INFO>";
        EXPECT_TRUE(factory->CreateWriteDataManager(made.c_str(), &r, &w));
        w->Initialize(L"<WRITE_DATAMANAGER_INFO><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>");
        // CHILDTYPE carries the number of channels and DATA the bits stored per value, a multiple
        // of 8. The two differ for a width such as 12, which is stored in 16 bits.
        const std::wstring info = L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
                                  std::to_wstring(width) + L"\" DATA=\"" +
                                  std::to_wstring(bytes * 8) + L"\" FREQUENCY=\"1000000\"/>";
        w->SetInfo(info.c_str());
        for (int i = 0; i < runs; ++i) {
            // The low half grows by 3 and the high half by 1 with each run, while channel 31 stays
            // set: 0x80000000, 0x80010003, 0x80020006 and so on. Channel 0 therefore flips on
            // every run. With the default 20 runs the low half ends at 57, so channels 8 to 15
            // stay 0 throughout.
            const uint64_t v = uint64_t(i) * 0x00010003u + 0x80000000u;
            // The runs lie back to back, each ending where the next begins; 20 of them cover
            // positions 0 to 200.
            w->Append(i * 10, i * 10 + 10, &v);
        }
        uint32_t id = 0;
        r->GetId(&id);
        // Remembered so that TearDown closes the data set; the tests themselves leave it open.
        inputs.push_back(id);
        return id;
    }
    // Builds the input list that UpdateInput takes. Each call states the whole list, so an input
    // left out is removed, and an empty vector removes them all. Captions are put in unescaped and
    // must not hold XML special characters.
    static std::wstring Buses(const std::vector<std::pair<uint32_t, std::wstring>>& in) {
        std::wstring t = L"<BUSES NAME=\"INBUSES\">\r\n";
        for (const auto& [id, caption] : in)
            t += L"<BUS ID=\"" + std::to_wstring(id) + L"\" CAPTION=\"" + caption +
                 L"\" TYPE=\"Info\" TIP=\"\"/>\r\n";
        return t + L"</BUSES>";
    }
    // Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
    // test goes on with whatever id holds, 0 unless the module wrote to it.
    uint32_t Out(const wchar_t* name) {
        uint32_t id = 0;
        EXPECT_TRUE(module->GetOutBusDataId(name, &id)) << platform::WideToUtf8(name);
        return id;
    }
    // Reads a data set back as pairs of start position and value, one for each run. The close at
    // the end pairs with the open here and does not end the data set: the first test walks the
    // same id again after a commit.
    Runs Walk(uint32_t id) {
        Runs runs;
        IReadDataManager* r = nullptr;
        if (!factory->OpenReadDataManager(id, &r)) {
            ADD_FAILURE() << "no data set " << id;
            return runs;
        }
        uint64_t mask = ~0ull, value = 0;
        int64_t position = 0, end = 0;
        r->GetEnd(&end);
        // The run at position 0 is read by itself, because the loop below only steps forward to
        // later runs.
        if (r->GetValue(&mask, 0, &value)) runs.emplace_back(0, value);
        // The value is cleared before each step, so no bits of the previous run can remain if
        // fewer than eight bytes are written. A position at or past the end is not a run of the
        // data and stops the walk.
        for (value = 0; r->NextRun(&mask, &position, &value) && position < end; value = 0)
            runs.emplace_back(position, value);
        factory->CloseDataManager(id);
        return runs;
    }
    // What a bus of that mask holds: the masked channels of the input packed together, equal
    // neighbours merged.
    static Runs Expected(uint32_t mask, int runs = 20) {
        // Channels are taken from low to high and packed without gaps. For mask 0x80000000,
        // channel 31 lands in bit 0 and is set in every run, so the result is the single run (0,
        // 1). For mask 0x1 the bit follows the parity of i, giving (0, 0), (10, 1), (20, 0) and so
        // on, 20 runs in all.
        Runs out;
        for (int i = 0; i < runs; ++i) {
            const uint64_t v = uint64_t(i) * 0x00010003u + 0x80000000u;
            uint64_t packed = 0;
            int bit = 0;
            for (int c = 0; c < 32; ++c)
                if (mask & (1u << c)) packed |= ((v >> c) & 1u) << bit++;
            if (out.empty() || out.back().second != packed) out.emplace_back(i * 10, packed);
        }
        return out;
    }
    // Counts by the module's own description, so buses that share a name under different inputs
    // are counted separately.
    size_t OutBusCount() {
        CXMLDOMDocumentHelpPtr doc;
        doc.LoadXmlTextToDocument(module->GetInfo());
        return doc.SelectNodes(L"/INFO/OUTBUSES/OUTBUS").size();
    }

    // Members are destroyed in reverse order, so both library handles outlive the host and
    // everything else declared below them.
    platform::Library quorril, library;
    IDataManagerFactory* factory = nullptr;
    CreateDeviceFunc create = nullptr;
    FakeModuleHost host;
    IDevice* module = nullptr;
    std::vector<uint32_t> inputs;
};

// Follows one input through its whole life: default buses, a commit that changes them, the same
// commit again, and removal. The host's records are cleared before each later step so that the
// counts cover that step alone.
TEST_F(BusSplit, AFirstInputGetsOneHiddenViewAndTheDefaultBuses) {
    FakeBusView view;
    host.nextViews = {&view};
    Make();
    EXPECT_EQ(Attribute(module->GetState(), L"/INFO/STATUSES/@VALUE"), L"IDLE");
    EXPECT_EQ(OutBusCount(), 0u) << "no output buses before an input";
    const uint32_t in = Input(32);
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"LA.MyBus0"}}).c_str()));
    ASSERT_EQ(host.openedViews.size(), 1u);
    EXPECT_NE(host.openedViews[0].find(L"{8c05020d-f295-4bd1-aa21-640ba74c7dd0}"),
              std::wstring::npos);
    ASSERT_FALSE(view.requests.empty());
    // The hide has to be the first request, so that the view does not appear before the user asks
    // for the bus manager.
    EXPECT_EQ(view.requests[0].code, VIEW_REQ_HIDE);
    EXPECT_EQ(Attribute(view.text, L"/VESTREL/PODES/POD/@WIDTH"), L"32");
    EXPECT_EQ(Attribute(view.text, L"/VESTREL/PODES/POD/@NAME"), L"LA.MyBus0");
    EXPECT_EQ(Attribute(view.text, L"/VESTREL/BUSES/BUS[2]/@NAME"), L"MyBus1");
    // Two buses were made, yet the node is asked to reload once for the whole update.
    EXPECT_EQ(host.Posts(NODE_REQ_RELOAD_OUTBUSES).size(), 1u);
    EXPECT_EQ(OutBusCount(), 2u);
    EXPECT_EQ(Attribute(module->GetInfo(), L"/INFO/OUTBUSES/OUTBUS[1]/@CHILDTYPE"), L"16");
    EXPECT_EQ(Walk(Out(L"MyBus0")), Expected(0xFFFF));
    EXPECT_EQ(Walk(Out(L"MyBus1")), Expected(0x1));
    EXPECT_EQ(Attribute(module->GetState(), L"/INFO/STATUSES/@VALUE"), L"INIT");

    // The user commits another assignment: a changed mask, a new bus, a bus gone.
    const uint32_t before = Out(L"MyBus0");
    host.Clear();
    // A mask lists its bytes from the lowest channels up. "00 FF 00 00" selects channels 8 to 15,
    // which is 0xFF00 for Expected, and "00 00 00 80" selects channel 31, which is 0x80000000.
    // MyBus1 is left out, and a commit replaces the whole assignment, so that bus goes.
    view.Commit(
        L"<BUS NAME=\"MyBus0\" VALUE=\"00 FF 00 00\" WIDTH=\"8\"/>"
        L"<BUS NAME=\"High\" VALUE=\"00 00 00 80\" WIDTH=\"1\"/>");
    EXPECT_EQ(host.Posts(NODE_REQ_RELOAD_OUTBUSES).size(), 1u);
    // Whoever reads the bus holds its data id, so a new mask must be applied to the existing data
    // set rather than to a new one.
    EXPECT_EQ(Out(L"MyBus0"), before) << "a new mask keeps the bus's data set";
    EXPECT_EQ(Walk(before), Expected(0xFF00));
    EXPECT_EQ(Walk(Out(L"High")), Expected(0x80000000u));
    uint32_t id = 0;
    EXPECT_FALSE(module->GetOutBusDataId(L"MyBus1", &id));
    EXPECT_EQ(OutBusCount(), 2u);
    // The same assignment again changes nothing and asks the node for nothing.
    host.Clear();
    view.Commit(
        L"<BUS NAME=\"MyBus0\" VALUE=\"00 FF 00 00\" WIDTH=\"8\"/>"
        L"<BUS NAME=\"High\" VALUE=\"00 00 00 80\" WIDTH=\"1\"/>");
    EXPECT_TRUE(host.Posts(NODE_REQ_RELOAD_OUTBUSES).empty());

    // The input goes: its buses and its view go with it.
    host.Clear();
    ASSERT_TRUE(module->UpdateInput(Buses({}).c_str()));
    EXPECT_EQ(host.Posts(NODE_REQ_RELOAD_OUTBUSES).size(), 1u);
    EXPECT_EQ(host.closedViews, (std::vector<IView*>{&view}));
    IReadDataManager* r = nullptr;
    EXPECT_FALSE(factory->OpenReadDataManager(before, &r)) << "the output's data set is closed";
    EXPECT_EQ(OutBusCount(), 0u);
}

TEST_F(BusSplit, WithoutAViewAnInputKeepsTheModulesAssignment) {
    // No view is queued on the host, so the input has to live on the assignment the module itself
    // keeps.
    Make();
    const uint32_t in = Input(16);
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"A"}}).c_str()));
    EXPECT_EQ(Walk(Out(L"MyBus0")), Expected(0xFFFF));
    EXPECT_EQ(Walk(Out(L"MyBus1")), Expected(0x1));
    // Without a view there is no assignment to show.
    EXPECT_FALSE(module->Command(L"BUS_MANAGER"));
}

TEST_F(BusSplit, AnInputWhoseWidthChangesGetsTheDefaultBuses) {
    FakeBusView view;
    host.nextViews = {&view};
    Make();
    const uint32_t narrow = Input(16);
    ASSERT_TRUE(module->UpdateInput(Buses({{narrow, L"A"}}).c_str()));
    // The same data id now describes 32 channels.
    IWriteDataManager* w = nullptr;
    ASSERT_TRUE(AsFactoryExt(factory)->OpenWriteDataManager(narrow, &w));
    // Only the channel count changes; the id and the stored 16 bits stay. The module can notice
    // this only by comparing the width it kept with the one the data set now reports.
    w->SetInfo(L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"32\" DATA=\"16\" FREQUENCY=\"1000000\"/>");
    factory->CloseDataManager(narrow);
    host.Clear();
    ASSERT_TRUE(module->UpdateInput(Buses({{narrow, L"A"}}).c_str()));
    EXPECT_EQ(Attribute(view.text, L"/VESTREL/PODES/POD/@WIDTH"), L"32");
    EXPECT_EQ(Attribute(view.text, L"/VESTREL/BUSES/BUS[1]/@NAME"), L"DataBus1");
    Out(L"DataBus1");
    Out(L"DataBus2");
    uint32_t id = 0;
    EXPECT_FALSE(module->GetOutBusDataId(L"MyBus0", &id));
    // The old buses go and the new ones come within one update, and the node still gets a single
    // reload request.
    EXPECT_EQ(host.Posts(NODE_REQ_RELOAD_OUTBUSES).size(), 1u);
}

// Data messages of an input go to that input's output buses only, each with its own id.
TEST_F(BusSplit, DataMessagesGoToTheOutputsOfTheSendingInput) {
    Make();
    const uint32_t a = Input(16), b = Input(16);
    ASSERT_TRUE(module->UpdateInput(Buses({{a, L"A"}, {b, L"B"}}).c_str()));
    // Both inputs have MyBus0 and MyBus1; the last one of a name answers.
    EXPECT_EQ(OutBusCount(), 4u);
    host.Clear();
    // The first argument names the sending data set. Input A has two buses, so the message is
    // posted twice, each time with an output's id in place of A's, while the position 150 and the
    // peer 7 are carried over.
    EXPECT_FALSE(module->OnMessage(120, 7, MessageArg::UInt32(a), MessageArg::Int64(150)));
    const auto posted = host.Posts(120);
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& p : posted) {
        EXPECT_NE(p.first.value.u32, a);
        EXPECT_EQ(p.second.value.i64, 150);
        EXPECT_EQ(p.peer, 7);
    }
    EXPECT_NE(posted[0].first.value.u32, posted[1].first.value.u32);
    // The outputs of B are not told about A's data; an unknown input reaches nobody.
    const uint32_t bBus1 = Out(L"MyBus1");
    for (const auto& p : posted) EXPECT_NE(p.first.value.u32, bBus1);
    host.Clear();
    module->OnMessage(122, 0, MessageArg::UInt32(99999), MessageArg::Void());
    EXPECT_TRUE(host.posts.empty());
    // Any other message goes on unchanged.
    module->OnMessage(300, 3, MessageArg::UInt32(5), MessageArg::Bool(true));
    ASSERT_EQ(host.Posts(300).size(), 1u);
    EXPECT_EQ(host.Posts(300)[0].first.value.u32, 5u);
    // Starts at a recognisable number to show that a failed lookup leaves the caller's variable as
    // it was.
    uint32_t id = 12345;
    EXPECT_FALSE(module->GetOutBusDataId(L"Nobody", &id));
    EXPECT_EQ(id, 12345u);
}

TEST_F(BusSplit, TheBusManagerShowsTheFirstInputsAssignment) {
    host.nodeName = L"Split";
    FakeBusView view;
    host.nextViews = {&view};
    Make();
    // With no inputs the command still reports success, unlike the case of an input that has no
    // view, where it returns false.
    EXPECT_TRUE(module->Command(L"BUS_MANAGER")) << "nothing to show without inputs";
    const uint32_t in = Input(32);
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"A"}}).c_str()));
    // Drops the requests made while the input was added, the hide among them, so the indices below
    // count from the command.
    view.requests.clear();
    EXPECT_TRUE(module->Command(L"OnLButtonDblClk"));
    ASSERT_EQ(view.requests.size(), 2u);
    EXPECT_EQ(view.requests[0].caption, L"Split总线配置");
    EXPECT_EQ(view.requests[1].code, VIEW_REQ_SHOW_DIALOG);
    // The first size grows with the input's width: 32 channels give 32 * 20 + 133 = 773.
    EXPECT_EQ(view.requests[1].wparam, 32u * 20 + 133);
    EXPECT_EQ(view.requests[1].lparam, 350);
    // Any other command shows the processor sheet.
    EXPECT_TRUE(module->Command(L""));
    EXPECT_TRUE(host.shown);
}

TEST_F(BusSplit, TheBusListIsSavedWithTheProject) {
    FakeBusView view;
    host.nextViews = {&view};
    Make();
    const uint32_t in = Input(16);
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"A"}}).c_str()));
    // The entity stands for a plain ampersand, so the bus is named "Low&". Mask "0F 00" selects
    // channels 0 to 3, which is 0x0F for Expected. The ampersand checks the escaping on the way
    // into the project and back.
    view.Commit(L"<BUS NAME=\"Low&amp;\" VALUE=\"0F 00\" WIDTH=\"4\"/>");
    MemStorage storage;
    ASSERT_TRUE(module->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />"));
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(&storage, L"DataFilterInfo.xml", text));
    EXPECT_EQ(Attribute(text, L"/DATAFILTERDEVINFO/VERSION"), L"1.0");
    // FILTER_INFO holds the bus list as escaped text, not as child elements. The inner call undoes
    // one level of escaping and yields the list's XML, which the outer call then parses.
    EXPECT_EQ(Attribute(Attribute(text, L"/DATAFILTERDEVINFO/FILTER_INFO"), L"/BUSES/BUS/@NAME"),
              L"Low&");

    // A new module takes the list for its inputs.
    module->Release();
    module = nullptr;
    FakeBusView second;
    host.nextViews = {&second};
    Make();
    // The list is loaded before the input arrives, since a new input is given the list the module
    // holds at that moment.
    EXPECT_TRUE(module->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"A"}}).c_str()));
    EXPECT_EQ(Walk(Out(L"Low&")), Expected(0x0F));

    // A stream that is no bus list leaves the list; a missing one empties it.
    MemStorage bad;
    // The entity unescapes to "<x", which does not parse as XML, so the load must fail without
    // touching the list already held.
    WriteTextStream(&bad, L"DataFilterInfo.xml",
                    L"<DATAFILTERDEVINFO><FILTER_INFO>&lt;x"
                    L"</FILTER_INFO></DATAFILTERDEVINFO>");
    EXPECT_FALSE(module->Serialize(&bad, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    MemStorage after;
    module->Serialize(&after, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />");
    ASSERT_TRUE(ReadTextStream(&after, L"DataFilterInfo.xml", text));
    // The ampersand is escaped once inside the list and again when the list is stored as text,
    // hence the doubled entity in the raw stream.
    EXPECT_NE(text.find(L"Low&amp;amp;"), std::wstring::npos);
    MemStorage empty;
    EXPECT_FALSE(module->Serialize(&empty, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    MemStorage none;
    // Saving an empty list succeeds but writes no stream, and loading from such a storage leads
    // back to an empty list.
    EXPECT_TRUE(module->Serialize(&none, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />"));
    EXPECT_FALSE(ReadTextStream(&none, L"DataFilterInfo.xml", text));
}

// The bus assignment view of the installed tree (Views/Vestrel.so), offscreen, reached through
// a recording stand-in for its frame window: the module talks to the real view's IVestrel.
class RealBusView final : public FakeView {
public:
    RealBusView() : FakeView(kVestrelInterfaceName, nullptr) {
        // Qt needs its application object before any widget exists, so this comes before the view
        // is created.
        App();
        library = platform::LoadPluginLibrary(L"Views\\Vestrel.dll", {L"Views"});
        auto make = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        view = make ? make() : nullptr;
        // On a failed load both pointers stay null; the test checks vestrel and prints the load
        // error.
        if (!view) return;
        view->Create(nullptr);
        const wchar_t* name = kVestrelInterfaceName;
        // The interface name goes in by address and the pointer comes back through the last
        // argument.
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(&vestrel));
    }
    ~RealBusView() {
        // The destructor body runs before the members are destroyed, so the library handle still
        // exists while the view is released.
        if (view) view->Release();
    }
    // Hands out the real view's interface whatever name is asked for, and leaves every other event
    // unhandled.
    int OnEvent(int code, WPARAM, LPARAM lparam) override {
        if (code != VIEW_EVENT_QUERY_INTERFACE) return kEventNotHandled;
        *reinterpret_cast<void**>(lparam) = vestrel;
        return 0;
    }
    bool Shown() const {
        for (const Request& r : requests)
            if (r.code == VIEW_REQ_SHOW_DIALOG) return true;
        return false;
    }
    platform::Library library;
    IView* view = nullptr;
    void* vestrel = nullptr;
};

// A stored bus list that the bus assignment view cannot show (a mask of an odd number of
// digits in a damaged project file): the user is told why, the module keeps its list, the bus
// manager is not shown with a table that is not the module's, and no commit writes one back.
TEST_F(BusSplit, ABusListTheViewRefusesIsToldKeptAndNeverReplaced) {
    RealBusView view;
    ASSERT_NE(view.vestrel, nullptr) << platform::WideToUtf8(platform::LastLoadError());
    std::vector<std::wstring> boxes;
    // Answers each prompt with OK so that no box waits for a user, and keeps its text. The handler
    // captures boxes by reference, so boxes is declared first and outlives it.
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    host.nextViews = {&view};
    Make();
    MemStorage stored;
    WriteTextStream(&stored, L"DataFilterInfo.xml",
                    L"<DATAFILTERDEVINFO><VERSION>1.0</VERSION><FILTER_INFO>&lt;BUSES&gt;"
                    L"&lt;BUS NAME=\"Odd\" VALUE=\"F\" WIDTH=\"4\"/&gt;&lt;/BUSES&gt;"
                    L"</FILTER_INFO></DATAFILTERDEVINFO>");
    // The load itself succeeds, because the single digit "F" is still well-formed XML; the refusal
    // comes only when the view is given the list.
    ASSERT_TRUE(module->Serialize(&stored, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    const uint32_t in = Input(16);
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"A"}}).c_str()));
    // Runs what is waiting on the event loop, so that a box that was queued rather than shown at
    // once is counted as well.
    QApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u) << "told why";
    EXPECT_NE(boxes[0].find(L"odd number of digits"), std::wstring::npos)
        << platform::WideToUtf8(boxes[0]);
    // Saves into a fresh storage on each call, so the text returned is what the module holds now
    // and not what an earlier save left behind.
    auto savedList = [&] {
        MemStorage saved;
        module->Serialize(&saved, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />");
        std::wstring text;
        ReadTextStream(&saved, L"DataFilterInfo.xml", text);
        return Attribute(text, L"/DATAFILTERDEVINFO/FILTER_INFO");
    };
    uint32_t id = 0;
    EXPECT_FALSE(module->GetOutBusDataId(L"MyBus0", &id)) << "not the view's table";
    EXPECT_NE(savedList().find(L"VALUE=\"F\""), std::wstring::npos) << "the module's own list";

    EXPECT_TRUE(module->Command(L"BUS_MANAGER"));
    EXPECT_FALSE(view.Shown()) << "not shown with a table that is not the module's";
    QApplication::processEvents();
    // Asking for the bus manager tells the user the reason again, which makes two boxes in all.
    EXPECT_EQ(boxes.size(), 2u);
    view.view->OnEvent(VIEW_EVENT_COMMAND, 105, 0);  // the view's commit
    EXPECT_FALSE(module->GetOutBusDataId(L"MyBus0", &id));
    EXPECT_NE(savedList().find(L"VALUE=\"F\""), std::wstring::npos);
}

TEST_F(BusSplit, ModulesWithoutAHostOrProcessor) {
    // Created but never opened, so there is no host to post to; a message must then simply return
    // false.
    module = create(L"");
    ASSERT_TRUE(module);
    EXPECT_FALSE(module->OnMessage(120, 0, MessageArg::UInt32(1), MessageArg::Int64(0)));
    DeviceTypeInfo a, b;
    ASSERT_TRUE(module->GetTypeInfo(&a));
    ASSERT_TRUE(module->GetTypeInfo(&b));
    EXPECT_EQ(a.type, L"DataProcessor");
    EXPECT_EQ(a.setupTemplate, b.setupTemplate);
    EXPECT_EQ(Attribute(module->GetInfo(), L"/INFO/COMMAND/@TYPE"), L"1");
    // A processor path outside the processor folders makes no output bus.
    module->Release();
    module = nullptr;
    Make(L"<ITEM PROCPATH=\"..\\Quorril.dll\"/>");
    const uint32_t in = Input(16);
    // The input itself is accepted; only its output buses are missing.
    ASSERT_TRUE(module->UpdateInput(Buses({{in, L"A"}}).c_str()));
    EXPECT_EQ(OutBusCount(), 0u);
}

}  // namespace
