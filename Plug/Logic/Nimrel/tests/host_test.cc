// The decoder host module through its library, with the real decoders and data manager: the
// info text, the state text, messages, commands, input binding, the property sheet, the run
// and its stop, and a module without a decoder.
#include <chrono>
#include <thread>

#include "common/IDevice.h"
#include "common/PropertyAccess.h"
#include "common/xml/XmlDom.h"
#include "testsupport/DecoderTest.h"
#include "testsupport/DriverRig.h"
#include "testsupport/MemStorage.h"
#include "testsupport/Wait.h"

namespace {

using namespace Orvane3;
using namespace dectest;
using namespace std::chrono_literals;
using signals::Capture;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The node as the module sees it.
class FakeNode final : public ICallBack {
public:
    struct Posted {
        uint32_t id;
        int32_t peer;
        MessageArg first, second;
    };
    BOOL ShowProperties(IPropertyAccess* s, const wchar_t*) override {
        sheet = s;
        return TRUE;
    }
    BOOL OpenView(const wchar_t*, IView** view) override {
        *view = nullptr;
        return FALSE;
    }
    BOOL CloseView(IView*) override { return FALSE; }
    void ReportChange(const wchar_t*) override {}
    BOOL GetSharedObject(const wchar_t*, void**) override { return FALSE; }
    BOOL PostDeviceMessage(uint32_t id, int32_t peer, const MessageArg& first,
                           const MessageArg& second) override {
        std::lock_guard lock(mutex);
        posted.push_back({id, peer, first, second});
        return TRUE;
    }
    std::vector<Posted> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(posted, {});
    }
    IPropertyAccess* sheet = nullptr;
    std::mutex mutex;
    std::vector<Posted> posted;
};

// The catalogue item of the installed "DevList.xml" for a protocol.
std::wstring Item(const wchar_t* protocol) {
    CXMLDocument list(L"DEVLIST");
    EXPECT_TRUE(
        list.LoadFile(platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) / "DevList.xml")));
    const XmlNodeId item = list.FindByPath(
        std::wstring(L"//ITEM[@DEVICEPATH=\"Plug\\Logic\\Plug\\") + protocol + L".dll\"]");
    std::wstring text;
    EXPECT_TRUE(list.GetXml(text, item))
        << "the installed catalogue lists the " << platform::WideToUtf8(protocol) << " decoder";
    return text;
}

class Module {
public:
    explicit Module(const std::wstring& item) {
        library_ = platform::LoadPluginLibrary(L"Plug\\Logic\\Nimrel.dll", {L"Plug"});
        EXPECT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        device = create ? create(item.c_str()) : nullptr;
        EXPECT_NE(device, nullptr);
        if (device) {
            EXPECT_TRUE(device->Open(&node));
        }
    }
    ~Module() {
        if (device) device->Release();
    }
    std::wstring Status() { return StateAttr(L"/INFO/STATUSES/@VALUE"); }
    std::wstring StateAttr(const std::wstring& path) {
        return drig::Attribute(device->GetState(), path);
    }
    BOOL Send(uint32_t id, MessageArg a = MessageArg::Void(), MessageArg b = MessageArg::Void()) {
        return device->OnMessage(id, 0, a, b);
    }

    FakeNode node;
    IDevice* device = nullptr;

private:
    platform::Library library_;
};

TEST(NimrelHost, InfoTextOffersTheDecodersMessageGroups) {
    for (const wchar_t* protocol : {L"SPI", L"CAN", L"UART", L"IIC"}) {
        SCOPED_TRACE(platform::WideToUtf8(protocol));
        Module m(Item(protocol));
        const std::wstring info = m.device->GetInfo();
        CXMLDOMDocumentHelpPtr doc;
        ASSERT_TRUE(doc.LoadXmlTextToDocument(info)) << platform::WideToUtf8(info);
        std::vector<std::wstring> modes;
        for (const xmlNode* n : doc.SelectNodes(L"/PLUG/COMMAND/MODE")) {
            std::wstring name;
            GetAttributeText(n, L"NAME", name);
            modes.push_back(name);
        }
        EXPECT_EQ(modes, (std::vector<std::wstring>{L"PROJECT", L"DATA", L"RANGER", L"TRIGGER"}));
        EXPECT_TRUE(doc.SelectNodes(L"//PLUGINFO").empty());
        EXPECT_FALSE(doc.SelectNodes(L"/PLUG/INBUSES/INBUS").empty());
        EXPECT_EQ(doc.SelectNodes(L"/PLUG/OUTBUSES/OUTBUS").size(), 1u);
        DeviceTypeInfo type;
        EXPECT_TRUE(m.device->GetTypeInfo(&type));
        EXPECT_EQ(type.type, L"PLUG");
        EXPECT_NE(type.setupTemplate.find(L"FINISH"), std::wstring::npos);
        uint32_t out = 0;
        EXPECT_TRUE(m.device->GetOutBusDataId(protocol, &out));
        EXPECT_NE(out, 0u);
    }
}

// The binder the node and the command-line harness share keeps nothing of a decoder it
// cannot make, and says why, as the node's load error and the harness's message show it.
TEST(NimrelHost, TheDecoderBinderSaysWhyThereIsNoDecoder) {
    const struct {
        const wchar_t* path;
        const wchar_t* reason;
    } cases[] = {
        {L"Plug\\Logic\\Plug\\NoSuch.dll", L"not found"},
        {L"Plug\\Logic\\Nimrel.dll", L"outside the program's plug-in folders"},
    };
    Recorder recorder;
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.path));
        nimrel::DecoderPlugin decoder;
        std::wstring error;
        EXPECT_FALSE(nimrel::BindDecoder(decoder, c.path, L"", &recorder, &error));
        EXPECT_FALSE(decoder);
        EXPECT_FALSE(decoder.library());
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
    }
}

TEST(NimrelHost, ModulesWithoutADecoder) {
    const std::wstring items[] = {
        L"not xml",
        L"<ITEM NAME=\"200003\" TYPE=\"PLUG\" PATH=\"Plug\\Logic\\Nimrel.dll\"/>",
        L"<ITEM DEVICEPATH=\"Plug\\Logic\\Plug\\NoSuch.dll\"/>",
        // A library outside the decoder folder is never loaded, whatever a project names.
        L"<ITEM DEVICEPATH=\"Plug\\Logic\\Nimrel.dll\"/>",
        L"<ITEM DEVICEPATH=\"..\\..\\lib\\libovplug.a\"/>",
        L"<ITEM DEVICEPATH=\"/usr/lib/x86_64-linux-gnu/libz.so.1\"/>",
    };
    for (const std::wstring& item : items) {
        SCOPED_TRACE(platform::WideToUtf8(item));
        Module m(item);
        EXPECT_TRUE(m.device->GetInfo().empty());
        EXPECT_TRUE(m.device->GetState().empty());
        MemStorage storage;
        EXPECT_FALSE(m.device->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\"/>"));
        uint32_t id = 0;
        EXPECT_FALSE(m.device->GetOutBusDataId(L"UART", &id));
        EXPECT_FALSE(m.device->Command(L"RUN"));
        EXPECT_FALSE(m.Send(100));
        DeviceTypeInfo type;
        EXPECT_TRUE(m.device->GetTypeInfo(&type));
        EXPECT_EQ(type.type, L"PLUG");
    }
}

TEST(NimrelHost, StateTable) {
    Module m(Item(L"UART"));
    struct Row {
        const wchar_t* command;  // moves the decoder (nullptr: as it is)
        const wchar_t* status;
        const wchar_t* tools;
        const wchar_t* enabled;  // RUN PAUSE STOP CONTINUE
        bool progress;
    };
    const Row rows[] = {
        {nullptr, L"INIT", L"", L"0000", false},
        {L"CONTINUE", L"RUN", L"PAUSE;STOP;", L"0110", true},
        {L"PAUSE", L"PAUSE", L"CONTINUE;STOP;", L"0011", true},
        {L"STOP", L"STOP", L"RUN;", L"1000", false},
        {L"CONTINUE", L"RUN", L"PAUSE;STOP;", L"0110", true},
        // Outside the project's run no decoder runs: "RUN" decodes the inputs in a pass of its
        // own, and without inputs there is nothing to decode.
        {L"RUN", L"INIT", L"", L"0000", false},
    };
    for (const Row& r : rows) {
        if (r.command) {
            EXPECT_TRUE(m.device->Command(r.command));
        }
        SCOPED_TRACE(platform::WideToUtf8(r.status));
        EXPECT_EQ(m.Status(), r.status);
        EXPECT_EQ(m.StateAttr(L"/INFO/MODLES/@VALUE"), r.tools);
        std::wstring enabled;
        for (const wchar_t* item : {L"RUN", L"PAUSE", L"STOP", L"CONTINUE"})
            enabled += m.StateAttr(std::wstring(L"/INFO/MENU/ITEM[@NAME='") + item + L"']/@ENABLE");
        EXPECT_EQ(enabled, r.enabled);
        EXPECT_EQ(m.StateAttr(L"/INFO/STATUSES/PROCESS/@NAME") == L"DECODE", r.progress);
    }
    EXPECT_FALSE(m.device->Command(L"run"));  // commands compare case-sensitively
}

TEST(NimrelHost, RangeAndUpdateMessagesSetTheWindow) {
    Module m(Item(L"UART"));
    EXPECT_TRUE(m.device->Command(L"CONTINUE"));  // running: the progress is shown
    EXPECT_TRUE(m.Send(120, MessageArg::Int64(1000), MessageArg::Int64(5000)));
    EXPECT_EQ(m.StateAttr(L"/INFO/STATUSES/PROCESS/@VALUE"), L"-25");  // decoded-to 0
    LineSet line(std::vector<uint8_t>(8000, 1));
    const std::wstring buses = L"<BUSES NAME=\"SourceSignal\"><BUS ID=\"" +
                               platform::FormatUInt(line.id) + L"\"/></BUSES>";
    m.device->Command(L"STOP");
    ASSERT_TRUE(m.device->UpdateInput(buses.c_str()));
    m.device->Command(L"CONTINUE");
    // A data update of the bound bus: begin 0 (the bus's own begin stays), end its position.
    EXPECT_TRUE(m.Send(110, MessageArg::UInt32(line.id), MessageArg::Int64(4000)));
    EXPECT_EQ(m.StateAttr(L"/INFO/STATUSES/PROCESS/@VALUE"), L"0");
    EXPECT_FALSE(m.Send(99));
}

TEST(NimrelHost, UpdateInputBindsTheFirstBusOnly) {
    Module m(Item(L"CAN"));
    LineSet first(std::vector<uint8_t>(100, 1)), second(std::vector<uint8_t>(100, 1));
    const std::wstring buses = L"<BUSES NAME=\"SourceSignal\"><BUS ID=\"" +
                               platform::FormatUInt(first.id) + L"\"/><BUS ID=\"" +
                               platform::FormatUInt(second.id) + L"\"/></BUSES>";
    ASSERT_TRUE(m.device->UpdateInput(buses.c_str()));
    uint32_t out = 0;
    ASSERT_TRUE(m.device->GetOutBusDataId(L"CAN", &out));
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(first.factory->OpenReadDataManager(out, &reader));
    std::wstring info;
    reader->GetInfo(&info);
    first.factory->CloseDataManager(out);
    EXPECT_EQ(drig::Attribute(info, L"/BUSINFO/SOURCES/SOURCE/@ID"),
              platform::FormatUInt(first.id));
    EXPECT_FALSE(m.device->UpdateInput(L"<BUSES><BUS ID=\"1\"/></BUSES>"));
    EXPECT_FALSE(m.device->UpdateInput(L"<BUSES"));
}

TEST(NimrelHost, SequenceNumbersAndSettingChanges) {
    Module m(Item(L"UART"));
    m.node.Take();
    ASSERT_TRUE(m.device->Command(L""));
    ASSERT_NE(m.node.sheet, nullptr);
    std::wstring properties;
    m.node.sheet->GetProperties(&properties);
    CXMLDocument doc(L"INFO");
    ASSERT_TRUE(doc.LoadXml(properties));
    const std::wstring path = doc.GetPath(doc.FindByTagAndName(L"SETUP", L"BaudRate"));
    std::wstring error;
    EXPECT_TRUE(m.node.sheet->SetProperty(path.c_str(), L"19200", &error));
    EXPECT_TRUE(error.empty());
    // Refused by the decoder, which says why: the sheet shows the kept value again.
    EXPECT_FALSE(m.node.sheet->SetProperty(path.c_str(), L"0", &error));
    EXPECT_NE(error.find(L"波特率须为 1 到 100000000 之间的整数"), std::wstring::npos)
        << platform::WideToUtf8(error);
    properties.clear();
    m.node.sheet->GetProperties(&properties);
    EXPECT_NE(properties.find(L"VALUE=\"19200\""), std::wstring::npos);
    // Paused in the project's run the decoder keeps its settings, and says so.
    std::thread run([&] { m.Send(100); });
    testsupport::SpinUntil([&] { return m.Status() == L"RUN"; }, 1s);
    m.device->Command(L"PAUSE");
    error.clear();
    EXPECT_FALSE(m.node.sheet->SetProperty(path.c_str(), L"38400", &error));
    EXPECT_NE(error.find(L"解码进行中"), std::wstring::npos) << platform::WideToUtf8(error);
    std::wstring settings;
    ASSERT_TRUE(m.Send(131, MessageArg::OutText(&settings)));
    EXPECT_NE(settings.find(L"<SETUP NAME=\"BaudRate\""), std::wstring::npos);
    EXPECT_NE(settings.find(L"VALUE=\"19200\""), std::wstring::npos);
    // Stopped, it takes them.
    m.device->Command(L"STOP");
    error.clear();
    EXPECT_TRUE(m.node.sheet->SetProperty(path.c_str(), L"38400", &error))
        << platform::WideToUtf8(error);
    m.Send(102);
    run.join();
    EXPECT_EQ(m.Status(), L"INIT");

    // Binding an input makes the decoder announce its output anew: the first posted message
    // carries 1, the next 2.
    LineSet line(std::vector<uint8_t>(100, 1));
    m.node.Take();
    const std::wstring buses = L"<BUSES NAME=\"SourceSignal\"><BUS ID=\"" +
                               platform::FormatUInt(line.id) + L"\"/></BUSES>";
    ASSERT_TRUE(m.device->UpdateInput(buses.c_str()));
    EXPECT_TRUE(m.Send(100 + 2));  // stop while no run is active: at once, nothing aborted
    // The decoder's messages (the sheet's refresh request aside: the sheet is shown).
    std::vector<FakeNode::Posted> posted;
    for (const auto& p : m.node.Take())
        if (p.id >= 100) posted.push_back(p);
    ASSERT_GE(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, PLUG_MSG_DATA_RESET);
    // The numbers go on from those of the setting changes above.
    for (size_t i = 1; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].peer, posted[i - 1].peer + 1);
    }
}

TEST(NimrelHost, FirstPostCarriesSequenceOne) {
    Module m(Item(L"UART"));
    LineSet line(std::vector<uint8_t>(100, 1));
    const std::wstring buses = L"<BUSES NAME=\"SourceSignal\"><BUS ID=\"" +
                               platform::FormatUInt(line.id) + L"\"/></BUSES>";
    ASSERT_TRUE(m.device->UpdateInput(buses.c_str()));
    const auto posted = m.node.Take();
    ASSERT_GE(posted.size(), 1u);
    EXPECT_EQ(posted[0].peer, 1);
    if (posted.size() > 1) {
        EXPECT_EQ(posted[1].peer, 2);
    }
}

TEST(NimrelHost, RunDecodesOnItsThreadAndStopDoesNotWait) {
    Module m(Item(L"UART"));
    Capture capture;
    signals::UartWriter w(capture, {1e6 / 9600});
    w.Idle(20);
    for (char c : std::string("Orvane")) w.Char(static_cast<uint8_t>(c));
    w.Idle(20);
    LineSet line(capture.samples);
    const std::wstring buses = L"<BUSES NAME=\"SourceSignal\"><BUS ID=\"" +
                               platform::FormatUInt(line.id) + L"\"/></BUSES>";
    ASSERT_TRUE(m.device->UpdateInput(buses.c_str()));
    uint32_t out = 0;
    ASSERT_TRUE(m.device->GetOutBusDataId(L"UART", &out));
    m.node.Take();
    std::atomic<bool> returned{false};
    std::thread run([&] {
        EXPECT_TRUE(m.Send(100));
        returned = true;
    });
    // Data arrives while the run is on: half, then all, then its end.
    m.Send(110, MessageArg::UInt32(line.id), MessageArg::Int64(capture.Size() / 2));
    std::this_thread::sleep_for(50ms);
    m.Send(110, MessageArg::UInt32(line.id), MessageArg::Int64(capture.Size()));
    m.Send(111, MessageArg::UInt32(line.id), MessageArg::Int64(capture.Size()));
    auto decodedEnd = [&] {
        IReadDataManager* reader = nullptr;
        int64_t end = 0;
        if (line.factory->OpenReadDataManager(out, &reader)) {
            reader->GetEnd(&end);
            line.factory->CloseDataManager(out);
        }
        return end;
    };
    testsupport::SpinUntil([&] { return m.Status() == L"FINISH" || m.Status() == L"STOP"; }, 5s);
    EXPECT_GT(decodedEnd(), capture.Size() - 20 * 105);
    EXPECT_FALSE(returned);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(m.Send(102));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);  // the stop does not wait
    run.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(m.Status(), L"INIT");
    bool update = false;
    for (const auto& p : m.node.Take())
        update = update || (p.id == PLUG_MSG_DATA_UPDATE && p.first.AsUInt32() == out);
    EXPECT_TRUE(update) << "the decoder's data messages reach the node";
}

TEST(NimrelHost, ReleaseDuringARunAbortsIt) {
    auto m = std::make_unique<Module>(Item(L"UART"));
    IDevice* device = std::exchange(m->device, nullptr);
    std::thread run(
        [device] { device->OnMessage(100, 0, MessageArg::Void(), MessageArg::Void()); });
    std::this_thread::sleep_for(50ms);
    // The run thread still holds the module until the decoder returns: the release waits for
    // that, not the other way round.
    device->Release();
    run.join();
}

// Inputs without a bus: the decoder decodes nothing, and its sheet says which ones need a bus
// and of what width, where the inputs are chosen.
TEST(NimrelHost, InputsWithoutABusAreNamedOnTheSheet) {
    Module m(Item(L"SPI"));
    auto missing = [&] {
        EXPECT_TRUE(m.device->Command(L""));
        std::wstring xml;
        m.node.sheet->GetProperties(&xml);
        return drig::Attribute(xml, L"//SETUP[@NAME='MISSING']/@VALUE");
    };
    EXPECT_EQ(missing(), L"请为 CS、CLK、DATA 各选择一条 1 位的总线；尚未选择：CS、CLK、DATA。");
    LineSet line(std::vector<uint8_t>(100, 1));
    auto bind = [&](const wchar_t* input) {
        const std::wstring buses = std::wstring(L"<BUSES NAME=\"") + input + L"\"><BUS ID=\"" +
                                   platform::FormatUInt(line.id) + L"\"/></BUSES>";
        EXPECT_TRUE(m.device->UpdateInput(buses.c_str()));
    };
    bind(L"CLKSource");
    EXPECT_EQ(missing(), L"请为 CS、CLK、DATA 各选择一条 1 位的总线；尚未选择：CS、DATA。");
    bind(L"CSSource");
    bind(L"DATASource");
    EXPECT_EQ(missing(), L"");
}

// A bit rate beyond what the CAN decoder decodes is refused with the range it takes.
TEST(NimrelHost, AValueOutOfRangeIsRefusedWithItsReason) {
    Module m(Item(L"CAN"));
    ASSERT_TRUE(m.device->Command(L""));
    std::wstring xml;
    m.node.sheet->GetProperties(&xml);
    CXMLDocument doc(L"INFO");
    ASSERT_TRUE(doc.LoadXml(xml));
    const std::wstring path = doc.GetPath(doc.FindByTagAndName(L"SETUP", L"BaudRate"));
    std::wstring error;
    EXPECT_FALSE(m.node.sheet->SetProperty(path.c_str(), L"25000", &error));
    EXPECT_EQ(error, L"波特率须为 1 到 10000 之间的整数（单位 kbit/s），“25000”不可用。");
    error.clear();
    EXPECT_TRUE(m.node.sheet->SetProperty(path.c_str(), L"1000", &error));
    EXPECT_TRUE(error.empty());
}

}  // namespace
