// The project object: start, names and ids, the configuration view's operations, the
// periodic refresh, and the import of dropped data files and the export of node data.
#include <gtest/gtest.h>

#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/ProjectDevice.h"
#include "Orvane/project/tests/project_fixture.h"
#include "Storage/OVStorage.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/DeviceManagerFakes.h"
#include "testsupport/MessageTemplate.h"
#include "testsupport/Wait.h"

namespace {

using Orvane3::MessageArg;

// Checks the message constants used in the code against the ids declared in the HTML resource of
// node 0, so a change to one side without the other fails here.
TEST(ProjectMessages, NodeZerosNamedIdsAreThoseOfItsTemplate) {
    const std::map<std::wstring, uint32_t> ids =
        testsupport::TemplateMessageIds(LoadHtmlResource(kProjectDeviceInfoResource));
    const std::pair<const wchar_t*, uint32_t> named[] = {
        {L"OV_MSG_VIEW_GOTO_POINT", PROJECT_MSG_GOTO_POINT},
        {L"OV_MSG_VIEW_RE_FLESH", PROJECT_MSG_REFRESH_VIEWS},
        {L"OV_MSG_PROJECT_RUN", PROJECT_MSG_RUN},
        {L"OV_MSG_PROJECT_PAUSE", PROJECT_MSG_PAUSE},
        {L"OV_MSG_PROJECT_STOP", PROJECT_MSG_STOP},
        {L"OV_MSG_PROJECT_GET_EXTERN_PROJECT", PROJECT_MSG_GET_EXTERN_PROJECT},
    };
    for (const auto& [name, id] : named) {
        // The ASSERT stops the test before it->second is read through an end iterator, and the
        // streamed name tells which row of the table broke.
        const auto it = ids.find(name);
        ASSERT_NE(it, ids.end()) << platform::WideToUtf8(name);
        EXPECT_EQ(it->second, id) << platform::WideToUtf8(name);
    }
    // The view refresh name must be a key of the template as well, since at() throws on a missing
    // one, and it must share the id of OV_MSG_VIEW_RE_FLESH.
    EXPECT_EQ(ids.at(kMsgViewRefresh), uint32_t{PROJECT_MSG_REFRESH_VIEWS});
}

TEST(ProjectInitTest, StartFailsWithAReasonWithoutDataManagerOrConfigurationView) {
    FakeFrame frame;
    {
        COVProject project;  // the data manager library beside the test programs is missing
        EXPECT_FALSE(project.Init(&frame));
        EXPECT_NE(project.InitError().find(L"Quorril"), std::wstring::npos) << project.InitError();
    }
    {
        // With a data manager supplied, the start gets as far as the view of node 0 and fails
        // there, so the reason names the node and not the library.
        ProjectOptions options;
        options.dataManager = std::make_unique<FakeDataManager>();
        COVProject project(std::move(options));  // the frame makes no view
        EXPECT_FALSE(project.Init(&frame));
        EXPECT_NE(project.InitError().find(L"node 0"), std::wstring::npos) << project.InitError();
    }
    {
        ProjectOptions options;
        options.dataManager = std::make_unique<FakeDataManager>();
        // The same frame without a view is now enough: Init succeeds and the project holds its
        // seven built-in nodes, before any user node is added.
        options.requireProjectView = false;
        COVProject project(std::move(options));
        EXPECT_TRUE(project.Init(&frame));
        EXPECT_EQ(project.NodeCount(), 7u);
        EXPECT_EQ(project.FindDevice(0)->GetName(), L"Project");
    }
}

TEST_F(ProjectTest, NodesGetUniqueNamesAndIdsThatSkipThoseInUse) {
    // The declarators are evaluated from left to right, so a, b and c are the first, second and
    // third node, and the ids can be compared in that order.
    const uint32_t a = Add(project.get(), kSink), b = Add(project.get(), kSink),
                   c = Add(project.get(), kSink);
    EXPECT_EQ((std::vector<uint32_t>{a, b, c}), (std::vector<uint32_t>{101, 102, 103}));
    // The first sink keeps the bare name of its type; the second and third get the suffixes _1 and
    // _2, so a suffix is one less than the node's place in the row.
    EXPECT_EQ(project->FindDevice(102)->GetName(), L"Sink_1");
    EXPECT_EQ(project->FindDevice(103)->GetName(), L"Sink_2");
    // A module renaming its node to a taken name gets the first free variant again.
    project->FindDevice(102)->Rename(L"Sink");
    // Sink belongs to 101 and Sink_2 to 103. The node gets Sink_1 back, which shows that its own
    // previous name does not count as taken.
    EXPECT_EQ(project->FindDevice(102)->GetName(), L"Sink_1");
    EXPECT_EQ(
        project->GetDeviceListText(),
        L"<DEVLIST>\r\n<ITEM NAME=\"Sink\" ID=\"101\" TYPE=\"500003\" INBUS=\"\" OUTBUS=\"\"/>"
        L"<ITEM NAME=\"Sink_1\" ID=\"102\" TYPE=\"500003\" INBUS=\"\" OUTBUS=\"\"/>"
        L"<ITEM NAME=\"Sink_2\" ID=\"103\" TYPE=\"500003\" INBUS=\"\" OUTBUS=\"\"/></DEVLIST>");

    // After the last id the numbering starts again at 101, passing ids still in use.
    project->SetNextUserIdForTest(0xFFFFFF);
    // 0xFFFFFF is the highest id a user node can have, because user links are numbered from
    // 0x1000000. The next node therefore wraps to 101, finds 101 to 103 in use and gets 104.
    EXPECT_EQ(Add(project.get(), kSink), 0xFFFFFFu);
    EXPECT_EQ(Add(project.get(), kSink), 104u);
    // A failed add returns 0, which cannot be mistaken for a new node because user ids start at
    // 101.
    EXPECT_EQ(project->AddUserDevice(999), 0u);  // not in the catalogue
}

TEST_F(ProjectTest, ResetEmptiesTheProjectAndRestartsItsIds) {
    const uint32_t a = Add(project.get(), kSource), b = Add(project.get(), kSink);
    EXPECT_EQ(project->CreateLink(a, b), 0x1000000u);
    // User and automatic links share one map and differ by id range. The user link just made is
    // 0x1000000, so a maximum of 0x2000000 or more proves that an automatic link exists too.
    uint32_t lastAutomatic = 0;
    for (const auto& [id, link] : project->Links().Links())
        lastAutomatic = std::max(lastAutomatic, id);
    EXPECT_GE(lastAutomatic, 0x2000000u);
    EXPECT_TRUE(project->IsModified());

    project->Reset();
    EXPECT_FALSE(project->IsModified());
    EXPECT_FALSE(project->HasUserNodes());
    EXPECT_TRUE(project->Links().Links().empty());
    EXPECT_EQ(view.notifies.back(), L"RELOAD");
    EXPECT_EQ(Add(project.get(), kSource), 101u);
    // A link may be made with both ends unset. It gets the first user link id again, so Reset
    // restarts the numbering of user links as well as that of nodes.
    EXPECT_EQ(project->CreateLink(kUnsetEnd, kUnsetEnd), 0x1000000u);
    // Only ids in the automatic range are compared; the new user link has restarted below it and
    // would fail the check.
    for (const auto& [id, link] : project->Links().Links())
        if (id >= 0x2000000u) {
            EXPECT_GT(id, lastAutomatic);  // automatic links count on
        }
}

TEST_F(ProjectTest, ConfigurationViewReadsAndEditsTheProject) {
    std::wstring xml;
    ASSERT_TRUE(project->GetProjectXml(&xml));
    EXPECT_EQ(xml, L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<PROJECT/>");

    uint32_t source = 0, sink = 0, link = 0;
    ASSERT_TRUE(project->AddDevice(kSource, &source));
    ASSERT_TRUE(project->AddDevice(kSink, &sink));
    // Type 0 asks AddDevice for a link instead of a node, so the id returned is 0x1000000, which
    // the XML below shows in decimal as 16777216.
    ASSERT_TRUE(project->AddDevice(0, &link));
    ASSERT_TRUE(project->GetProjectXml(&xml));
    // An end that is not set is written as 4294967295, the largest 32-bit value, and not left out
    // of the element.
    EXPECT_NE(xml.find(L"<LINK ID=\"16777216\" OLDID=\"16777216\" TYPE=\"0\" FROM=\"4294967295\" "
                       L"TO=\"4294967295\"/>"),
              std::wstring::npos)
        << xml;
    EXPECT_NE(xml.find(L"<DEVICE ID=\"101\" OLDID=\"101\" TYPE=\"500001\"/>"), std::wstring::npos);
    std::wstring text;
    ASSERT_TRUE(project->GetDeviceText(link, &text));
    EXPECT_EQ(text, L"0");

    // GetLinkText must give this text back character for character, so the order of the attributes
    // and the space before the closing slash matter.
    const std::wstring ends = L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"101\" TO=\"102\" />";
    EXPECT_EQ(project->CanConnect(source, sink), 3);  // buses and data messages
    ASSERT_TRUE(project->UpdateLink(link, ends.c_str()));
    ASSERT_TRUE(project->GetDeviceText(link, &text));
    EXPECT_EQ(text, L"3");  // buses bound, data messages forward
    ASSERT_TRUE(project->GetLinkText(link, &text));
    EXPECT_EQ(text, ends);
    // No link has this id, though it lies in the user link range; the lookup fails instead of
    // answering with an empty link.
    EXPECT_FALSE(project->GetLinkText(0x1000005, &text));

    // Queries: links never, the name in any letter case, other keys accepted unanswered.
    std::wstring name = L"untouched";
    EXPECT_FALSE(project->QueryDevice(link, L"NAME", MessageArg::OutText(&name)));
    EXPECT_TRUE(project->QueryDevice(sink, L"CAPTION", MessageArg::OutText(&name)));
    EXPECT_EQ(name, L"untouched");
    EXPECT_TRUE(project->QueryDevice(sink, L"name", MessageArg::OutText(&name)));
    EXPECT_EQ(name, L"Sink");
    EXPECT_TRUE(project->QueryDevice(sink, L"NAME", MessageArg::UInt32(5)));  // no out text

    Orvane3::DeviceTypeInfo info;
    EXPECT_FALSE(project->GetDeviceName(1, &info));
    ASSERT_TRUE(project->GetDeviceName(sink, &info));
    EXPECT_EQ(info.type, L"Sink");

    EXPECT_TRUE(project->DeviceCommand(sink, L"SET x"));
    EXPECT_EQ(State(project.get(), sink)->setting, L"x");
    // No node has this id, yet the command is reported as taken. The result alone therefore does
    // not prove delivery, which is why the module's setting is checked above.
    EXPECT_TRUE(project->DeviceCommand(0x123456, L""));

    // Removing a node leaves its user link with that end unset; built-in nodes stay.
    EXPECT_FALSE(project->RemoveItem(0));
    EXPECT_FALSE(project->RemoveItem(5));
    ASSERT_TRUE(project->RemoveItem(sink));
    EXPECT_EQ(project->FindDevice(sink), nullptr);
    ASSERT_NE(project->Links().FindLink(link), nullptr);
    EXPECT_EQ(project->Links().FindLink(link)->from, source);
    EXPECT_EQ(project->Links().FindLink(link)->to, kUnsetEnd);
    // The automatic links are covered too: none of those left in the map may still start at the
    // removed node.
    for (const auto& [id, l] : project->Links().Links()) EXPECT_NE(l->from, sink);
    EXPECT_TRUE(project->RemoveItem(link));
    EXPECT_FALSE(project->RemoveItem(link));
}

TEST_F(ProjectTest, SharedObjectsAndRequestsOfTheNodes) {
    void* object = nullptr;
    EXPECT_TRUE(project->GetSharedObject(L"data_factory", &object));
    EXPECT_EQ(object, &data->factory);
    EXPECT_TRUE(project->GetSharedObject(L"DEVICE_MANAGER", &object));
    // The object comes back as a void pointer, so the expected address must be that of the
    // interface base; the address of the whole fake could differ from it.
    EXPECT_EQ(object, static_cast<Orvane3::IOVDeviceManager*>(&devices));
    EXPECT_FALSE(project->GetSharedObject(L"OTHER", &object));
    // The pointer still held the device manager from the call before, so null here shows that a
    // failed lookup clears the result.
    EXPECT_EQ(object, nullptr);

    const uint32_t sink = Add(project.get(), kSink);
    EXPECT_TRUE(project->HandleRequest(Orvane3::NODE_REQ_REFRESH_SHAPE, sink));
    // The request is turned into an event for the configuration view that carries the node's id; a
    // request code that is not known, such as 42 below, is refused.
    ASSERT_FALSE(view.events.empty());
    EXPECT_EQ(view.events.back().code, Orvane3::PROJECT_VIEW_EVENT_REFRESH_NODE);
    EXPECT_EQ(view.events.back().first.AsUInt32(), sink);
    EXPECT_FALSE(project->HandleRequest(42, sink));
}

TEST_F(ProjectTest, RefreshNotifiesTheViewAndRedrawsSubscribers) {
    project->RefreshState(nullptr);  // with the built-in nodes only
    // The view is told even when the text is null, which the fake view records as "(null)".
    EXPECT_EQ(view.notifies, (std::vector<std::wstring>{L"(null)"}));
    const uint32_t source = Add(project.get(), kSource);
    project->RefreshState(nullptr);
    project->RefreshState(L"RELOAD");  // a reload does not redraw
    // Two refreshes ran while the source was in the project. A count of 1 means that the one with
    // null text redrew it and the RELOAD did not.
    EXPECT_EQ(State(project.get(), source)->refreshes, 1);
    EXPECT_EQ(view.notifies.back(), L"RELOAD");
}

TEST_F(ProjectTest, DroppedDataFileBecomesAStoredDataSource) {
    ASSERT_TRUE(project->ImportDataFile(L"CSV", L"/data/a&b/run1.CSV", L"run1", {5, 6}));
    ASSERT_EQ(project->NodeIds().back(), 101u);
    EXPECT_EQ(project->NodeType(101), kStoredDataSourceType);
    // The ampersand of the path must be escaped to keep the text valid XML, and the extension
    // arrives in lower case although the file was dropped as CSV.
    EXPECT_EQ(State(project.get(), 101)->initInfo,
              (std::vector<std::wstring>{L"<INITINFO FILEPATH=\"/data/a&amp;b/run1.CSV\" "
                                         L"FILENAME=\"run1\" FILEEXT=\"csv\" />"}));
    // The view mapped the point (event 7) and then placed the new node there (event 6).
    ASSERT_GE(view.events.size(), 2u);
    const auto& place = view.events.back();
    EXPECT_EQ(place.code, Orvane3::PROJECT_VIEW_EVENT_PLACE_NODE);
    EXPECT_EQ(place.first.AsUInt32(), 101u);
    EXPECT_EQ(view.events[view.events.size() - 2].code, Orvane3::PROJECT_VIEW_EVENT_MAP_POINT);

    // A txt file is accepted too, but no node is made for it: the last id is still 101. The result
    // therefore does not tell whether a node was added.
    EXPECT_TRUE(project->ImportDataFile(L"txt", L"/data/notes.txt", L"notes", {-1, -1}));
    EXPECT_EQ(project->NodeIds().back(), 101u);
}

TEST_F(ProjectTest, NodeDataExportWritesTheSelectedNodesData) {
    const uint32_t store = Add(project.get(), kStoredDataSourceType);
    const uint32_t sink = Add(project.get(), kSink);  // no output: nothing to export
    // The selection mixes a node with data, a node without an output and 16777216, an id from the
    // link range. Just the first can be exported, and that is enough to enable the command.
    view.selection = L"<SEL><ITEM ID=\"" + std::to_wstring(store) + L"\"/><ITEM ID=\"" +
                     std::to_wstring(sink) + L"\"/><ITEM ID=\"16777216\"/></SEL>";
    EXPECT_TRUE(project->OnUpdateExport());

    const auto file = folder / "stored.ovd";
    dialogAnswer = platform::PathToWide(file);
    ASSERT_TRUE(project->ExportDeviceData());
    // One dialog means that the sink and the link id were passed over without asking for a file
    // name.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, L"模块 Stored 数据另存为...");
    EXPECT_EQ(dialogs[0].filter, L"OV数据文件 (*.ovd)|*.ovd|CSV文件 (*.csv)|*.csv||");
    EXPECT_EQ(dialogs[0].flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
    const std::string written = FileBytes(file);
    EXPECT_FALSE(written.empty());

    // A data set that cannot be saved leaves the file as it was and says so.
    data->failSave = true;
    // Declared before the handler that fills it by reference, so that it is destroyed after the
    // handler.
    std::vector<std::wstring> boxes;
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    EXPECT_FALSE(project->ExportDeviceData());
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"导出 Stored 的数据失败"}));
    EXPECT_EQ(FileBytes(file), written);

    view.selection = L"<SEL/>";
    EXPECT_FALSE(project->OnUpdateExport());
}

}  // namespace

namespace {

// The main frame holds the project through its seam only.
TEST_F(ProjectTest, MainFrameDrivesTheProjectThroughItsSeam) {
    // This is a second project beside the fixture's own; it shares the fixture's frame, view and
    // device manager but needs a data manager of its own.
    ProjectOptions options;
    options.deviceManager = &devices;
    options.dataManager = std::make_unique<FakeDataManager>();
    std::unique_ptr<Orvane3::IFrameProject> seam =
        std::make_unique<COVFrameProject>(std::move(options));
    ASSERT_TRUE(seam->Init(&frame));
    EXPECT_EQ(seam->GetNodeCount(), 7u);
    EXPECT_FALSE(seam->HasUserNodes());
    COVProject& inner = static_cast<COVFrameProject&>(*seam).Project();
    const uint32_t source = inner.AddUserDevice(kSource);
    EXPECT_TRUE(seam->HasUserNodes());
    EXPECT_TRUE(seam->IsModified());
    EXPECT_EQ(seam->GetBuiltinView(0), static_cast<Orvane3::IView*>(&view));

    EXPECT_EQ(seam->GetRunState(), Orvane3::RUN_READY);
    seam->PostStop();  // refused outside a run
    EXPECT_EQ(seam->GetRunState(), Orvane3::RUN_READY);
    seam->PostRun();
    EXPECT_EQ(seam->GetRunState(), Orvane3::RUN_RUNNING);
    // The module starts its run asynchronously, so the running state alone does not prove that it
    // has begun; the stop is posted after the module has counted its run.
    ASSERT_TRUE(devices.State(inner.FindDevice(source)->GetModule())->WaitFor([](auto& m) {
        return m.runs == 1;
    }));
    seam->PostStop();
    // The run ends while the frame is being served, so the state must be awaited this way and not
    // read right after PostStop.
    EXPECT_TRUE(frame.ServeUntil([&] { return seam->GetRunState() == Orvane3::RUN_READY; }));
    seam->RefreshState();

    // The frame saves and opens through Serialize with the project file requests.
    const std::wstring file = platform::PathToWide(folder / "seam.ov");
    {
        Orvane3::StoragePtr out(Orvane3::CreateZipStorage(file.c_str()));
        ASSERT_TRUE(out);
        ASSERT_TRUE(seam->Serialize(out.get(), kSerializeSaveProject));
    }
    // Opens the file anew for each attempt. False can mean a failed open or a refused load; the
    // success after Reset, with the same file, shows that the first attempt was refused.
    auto load = [&] {
        Orvane3::StoragePtr in(Orvane3::OpenZipStorage(file.c_str()));
        return in && seam->Serialize(in.get(), kSerializeLoadProject);
    };
    EXPECT_FALSE(load());  // the project has user nodes
    seam->Reset();
    ASSERT_TRUE(load());
    // Eight nodes are the seven built-in ones and the source read back from the file.
    EXPECT_EQ(seam->GetNodeCount(), 8u);
    seam->Close();
}

}  // namespace

namespace {

// The project opens the module version list and the hardware list with itself; the hardware
// list's count of online analyzers is what the status bar shows.
TEST(ProjectListsTest, TheHardwareListPollsFromTheStartAndGivesTheOnlineCount) {
    FakeFrame frame;
    FakeProjectView view;
    devmgr_test::FakeList list;
    frame.nextView = &view;
    // The frame finds the list by the pair of view and interface name, so the project reaches this
    // fake by asking for the list manager of the view it was given.
    frame.namedInterfaces[{&view, Orvane3::kListManagerInterface}] =
        static_cast<Orvane3::IPallixManager*>(&list);
    // The options take ownership of the client further down. The raw pointer stays for changing
    // the devices during the test and must not be used after Close.
    auto* client = new devmgr_test::FakeClient;
    client->devices = {{4097, {4622, L"Jarnel", false}}, {8193, {32, L"Nustek", false}}};
    ProjectOptions options;
    options.dataManager = std::make_unique<FakeDataManager>();
    options.requireProjectView = false;
    options.hardwareClient.reset(client);
    COVFrameProject seam(std::move(options));
    EXPECT_EQ(seam.GetOnlineDeviceCount(), 0);
    ASSERT_TRUE(seam.Init(&frame));
    EXPECT_EQ(seam.GetBuiltinView(200), static_cast<Orvane3::IView*>(&view));
    EXPECT_EQ(seam.GetBuiltinView(203), static_cast<Orvane3::IView*>(&view));
    // The count comes from a poll, so the test waits for it instead of reading it once after Init.
    EXPECT_TRUE(testsupport::SpinUntil([&] { return seam.GetOnlineDeviceCount() == 2; }));
    {
        // The lock keeps the change of the device map apart from a poll that may be reading it at
        // the same time.
        std::lock_guard g(client->m);
        client->devices.erase(4097);
    }
    EXPECT_TRUE(testsupport::SpinUntil([&] { return seam.GetOnlineDeviceCount() == 1; }));
    // Closing ends the poll before the client goes (the client is gone after it).
    seam.Close();
    EXPECT_EQ(seam.GetBuiltinView(203), nullptr);
    EXPECT_EQ(seam.GetBuiltinView(200), nullptr);
}

}  // namespace
