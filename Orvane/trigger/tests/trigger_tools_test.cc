// The trigger node's run-time builders and tool bar: flow charts in the real flow-chart view
// ("Views/Braxel.so", loaded by name) compiled by the real "Trigger", ".trig" import and
// export, renaming, custom triggers and the per-user catalogue, builders that a node offers,
// and the compile check at the node's own sample rate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "Devices/Logic/Thessen/BusText.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "Views/Braxel/core/ChartController.h"
#include "Views/Braxel/ui/WorkSpace.h"
#include "common/IView.h"
#include "common/hardware/ModelRecord.h"
#include "platform/file_dialog.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/AnalysisFixture.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

using namespace Orvane3;
namespace fs = std::filesystem;

namespace {

const wchar_t* kHardwareInfo =
    L"<INFO><COMMAND><MODE NAME=\"TRIGGER\">"
    L"<MSG NAME=\"OV_MSG_TRIGGER_DEVICE_LOGIN\" ID=\"130\" MSGTYPE=\"NOT_IN\" WPARAM=\"V_BOOL\" "
    L"LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_TRIGGER_DEVICE_GET_INFO\" ID=\"131\" MSGTYPE=\"NOT_OUT\" "
    L"WPARAM=\"VP_BSTR\" LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_TRIGGER_DEVICE_SET_INFO\" ID=\"132\" MSGTYPE=\"NOT_OUT\" "
    L"WPARAM=\"V_BSTR\" LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_DATA_GET_LIST\" ID=\"123\" MSGTYPE=\"NOT_OUT\" WPARAM=\"VP_BSTR\" "
    L"LPARAM=\"V_VOID\"/>"
    L"</MODE></COMMAND></INFO>";

// The bus list of a logic analyzer node with the module's default assignment (MyBus0 on
// channels 0 to 15, MyBus1 on channel 0), made by the module's own BuildBusList.
std::wstring AnalyzerBusList(int32_t channels = 32) {
    return thessen::BuildBusList(
        7, channels, {{L"MyBus0", L"FF FF 00 00", 11, 16}, {L"MyBus1", L"01 00 00 00", 12, 1}});
}
const std::wstring kBuses = AnalyzerBusList();

// A logic analyzer node of a model: its trigger information carries its model and sample
// rate, its bus list is the module's for the model's channels.
struct Hardware {
    Hardware(FakeProject& project, uint32_t id, const std::wstring& name,
             std::wstring model = L"Brenna")
        : node(project, id, name, kHardwareInfo), model(std::move(model)) {
        const ModelRecord* record = FindModel(this->model);
        buses = AnalyzerBusList(record && record->sixteenChannel ? 16 : 32);
        node.handler = [this](const MessageRecord& r, const std::wstring& n) {
            if (n == L"OV_MSG_TRIGGER_DEVICE_GET_INFO")
                *r.first.AsPointer<std::wstring>() =
                    L"<INFO NAME=\"LOGIC\"><TRIGGER VALUE=\"LOGIC\" OPTIONS=\"LOGIC\" "
                    L"DEVICE=\"" + this->model + L"\" RATE=\"" + rate + L"\"/><TL VALUE=\"\"/></INFO>";
            else if (n == L"OV_MSG_DATA_GET_LIST")
                *r.first.AsPointer<std::wstring>() = buses;
            else if (n == L"OV_MSG_TRIGGER_DEVICE_SET_INFO")
                sent.push_back(r.first.AsText());
        };
        SubscribeBoth(*static_cast<CBaseDevice*>(project.FindDevice(2)), node);
        Login(true);
    }
    void Login(bool on) { node.SendToNode(2, 130, MessageArg::Bool(on), MessageArg::Void()); }
    std::wstring LastText() {
        if (sent.empty()) return L"";
        CXMLDocument doc(L"INFO");
        EXPECT_TRUE(doc.LoadXml(sent.back()));
        std::wstring v;
        doc.GetAttribute(doc.GetChildByName(L"TL"), L"VALUE", v);
        return v;
    }
    ScriptedNode node;
    std::wstring model;
    std::wstring buses;
    std::wstring rate = L"100000000";
    std::vector<std::wstring> sent;
};

// The main frame as far as flow charts need it: views made by the real view library, in a
// hidden window, and the requests they were sent.  Everything else goes to the fake frame.
class ChartFrame final : public IMainFrameHost {
public:
    explicit ChartFrame(FakeFrame& rest) : rest_(rest) {}
    ~ChartFrame() {
        for (IView* v : open) v->Release();
    }
    LRESULT OpenView(const wchar_t* xml, IView** view) override {
        *view = nullptr;
        if (!xml || std::wstring(xml).find(L"BraxelView") == std::wstring::npos) return 0;
        opened.push_back(xml);
        if (!library_) {
            library_ = platform::LoadLibrary(L"Views\\Braxel.dll");
            EXPECT_TRUE(library_.IsLoaded()) << platform::WideToUtf8(platform::LastLoadError());
        }
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        if (!create || std::wstring(xml).find(L"365DC731") == std::wstring::npos) return 0;
        IView* v = create();
        v->Create(&window_);
        open.push_back(v);
        *view = v;
        return 0;
    }
    LRESULT CloseView(IView* view) override {
        auto it = std::find(open.begin(), open.end(), view);
        if (it != open.end()) {
            open.erase(it);
            view->Release();
            ++closed;
        }
        return 0;
    }
    LRESULT ShowProperties(IPropertyAccess* sheet, const wchar_t* text) override {
        return rest_.ShowProperties(sheet, text);
    }
    LRESULT RequestView(IView*, ViewRequest* request) override {
        requests.push_back(request->code);
        if (request->code == VIEW_REQ_SET_CAPTION)
            captions.push_back(reinterpret_cast<const wchar_t*>(request->value1));
        return 0;
    }
    LRESULT RefreshProperties() override { return rest_.RefreshProperties(); }
    BOOL QueryViewInterface(IView* view, const wchar_t* name, void** object) override {
        *object = nullptr;
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(object));
        return *object ? TRUE : FALSE;
    }
    void RunOnUiThread(const std::function<void()>& work) override { rest_.RunOnUiThread(work); }
    void PumpUntil(const std::function<bool()>& done) override { rest_.PumpUntil(done); }
    void WakePump() override { rest_.WakePump(); }

    std::vector<std::wstring> opened, captions;
    std::vector<uint32_t> requests;
    std::vector<IView*> open;
    int closed = 0;

private:
    FakeFrame& rest_;
    bool app_ = (App(), true);  // before any widget
    platform::Library library_;
    QWidget window_;
};

// A chart of one data step on the analyzer's first bus (all its channels) written to a ".trig"
// file by the editor's own core; answers the text the chart generates.
std::wstring WriteChart(const fs::path& file) {
    flowchart::ChartController c;
    EXPECT_TRUE(c.Catalogue().Load(L""));
    EXPECT_TRUE(c.SetBusList(kBuses));
    c.SetClientSize(3000, 3000);
    EXPECT_TRUE(c.AddShapeAt(1, {1500, 1500}));
    std::wstring error;
    EXPECT_TRUE(c.ExportFile(platform::PathToWide(file), &error)) << platform::WideToUtf8(error);
    return c.GenerateText().text;
}

class TriggerToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        // The user's settings folder of this test.
        if (const char* old = getenv("XDG_DATA_HOME")) oldHome = old;
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        platform::SetPromptHandler([this](const platform::PromptRequest& r) {
            shown.push_back(r.text);
            return IDOK;
        });
        project.host.frame = &frame;
    }
    void Make(TriggerNodeOptions options = {}) {
        trigger = std::make_unique<COVTriggerDevice>(std::move(options));
        ASSERT_TRUE(trigger->Create(L"", 2, &project.host));
        ASSERT_TRUE(trigger->Open());
        project.AddNode(trigger.get());
    }
    void Close() {
        if (!trigger) return;
        project.RemoveNode(2);
        trigger->Close(TRUE);
        trigger.reset();
    }
    void TearDown() override {
        Close();
        platform::SetPromptHandler(nullptr);
        if (oldHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldHome.c_str(), 1);
    }
    std::wstring Caption(uint32_t id) { return trigger->Builder(id)->caption; }

    std::string oldHome;
    testsupport::TempFolder home, files;
    FakeProject project;
    ChartFrame frame{project.frame};
    std::unique_ptr<COVTriggerDevice> trigger;
    std::vector<std::wstring> shown;
};

TEST_F(TriggerToolsTest, FlowChartsAreAddedCompiledSentAndDeleted) {
    Make();
    Hardware hw(project, 101, L"LA");
    trigger->OnToolBarCommand(L"TB_BT_ADD", L"");
    trigger->OnToolBarCommand(L"TB_BT_ADD", L"");
    const std::vector<uint32_t> charts = trigger->ItemIds(L"AdvanceTrigger", L"LOGIC");
    ASSERT_EQ(charts.size(), 2u);
    EXPECT_EQ(Caption(charts[0]), L"流程图触发_0");
    EXPECT_EQ(Caption(charts[1]), L"流程图触发_1");
    // Opened hidden, then shown under its caption.
    ASSERT_EQ(frame.opened.size(), 2u);
    EXPECT_NE(frame.opened[0].find(L"SHOW=\"0\""), std::wstring::npos);
    EXPECT_EQ(frame.requests.front(), VIEW_REQ_HIDE);
    EXPECT_EQ(frame.requests.back(), VIEW_REQ_SHOW);
    EXPECT_EQ(frame.captions.back(), L"流程图触发_1");
    EXPECT_EQ(trigger->CurrentBuilder(), trigger->Builder(charts[1]));
    EXPECT_NE(trigger->BuildTriggerTree(L"LOGIC", L"Brenna").find(L"流程图触发_1"),
              std::wstring::npos);

    // A click checks the new chart's text with the real compiler and sends it unchanged.
    trigger->OnItemEvent(charts[0], L"ItemClick");
    EXPECT_EQ(hw.LastText(), L"step0:if(true){goto trigger;}")
        << platform::WideToUtf8(trigger->LastCheckError());
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->Builder(charts[0]));

    // Deleting the node's chart gives the node the default trigger and closes the view; the
    // next chart may repeat a caption.
    trigger->OnToolBarCommand(L"TB_BT_DEL", L"");
    EXPECT_EQ(trigger->Builder(charts[0]), nullptr);
    EXPECT_EQ(frame.closed, 1);
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->DefaultBuilder(L"LOGIC"));
    EXPECT_EQ(trigger->CurrentBuilder(), nullptr);
    EXPECT_EQ(Caption(trigger->AddBraxelTrigger()), L"流程图触发_1");
    Close();
    EXPECT_EQ(frame.closed, 3);
    EXPECT_TRUE(frame.open.empty());
}

TEST_F(TriggerToolsTest, ChartFilesImportExportAndDamagedOnesAreRefused) {
    Make();
    Hardware hw(project, 101, L"LA");
    const fs::path good = files / "chart.trig";
    const std::wstring text = WriteChart(good);
    ASSERT_NE(text.find(L"bus[4294967295]==0"), std::wstring::npos) << platform::WideToUtf8(text);

    // Through the open dialog, as the tool bar does it.
    std::vector<FileDialogRequest> asked;
    std::wstring answer = platform::PathToWide(good);
    ScopedFileDialogHandler dialogs([&](const FileDialogRequest& r) -> std::optional<std::wstring> {
        asked.push_back(r);
        return answer;
    });
    trigger->OnToolBarCommand(L"TB_BT_INPUT", L"");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, FileDialogRequest::Open);
    EXPECT_EQ(asked[0].defaultExt, L"trig");
    EXPECT_TRUE(asked[0].flags & OFN_FILEMUSTEXIST);
    std::vector<uint32_t> charts = trigger->ItemIds(L"AdvanceTrigger", L"LOGIC");
    ASSERT_EQ(charts.size(), 1u);
    trigger->OnItemEvent(charts[0], L"ItemClick");
    EXPECT_EQ(hw.LastText(), text) << platform::WideToUtf8(trigger->LastCheckError());
    {
        // The imported chart as the view shows it.
        QWidget* shown = frame.open.back()->GetHwnd();
        shown->resize(900, 600);
        shown->show();
        QApplication::processEvents();
        fs::create_directories(TRIGGER_ARTIFACTS);
        shown->grab().save(
            QString::fromStdString((fs::path(TRIGGER_ARTIFACTS) / "trigger_imported_chart.png").string()));
    }

    // Exported again through the save dialog, and the copy reads back to the same text.
    const fs::path copy = files / "copy.trig";
    answer = platform::PathToWide(copy);
    trigger->OnToolBarCommand(L"TB_BT_CUSTOM", L"");
    EXPECT_EQ(asked.back().kind, FileDialogRequest::Save);
    ASSERT_TRUE(fs::exists(copy));
    const uint32_t again = trigger->ImportBraxelTrigger(platform::PathToWide(copy));
    ASSERT_NE(again, kNoItem) << platform::WideToUtf8(trigger->LastActionError());
    trigger->OnItemEvent(again, L"ItemClick");
    EXPECT_EQ(hw.LastText(), text);

    // Damaged files: refused with the reason, nothing added, nothing else changed.
    const fs::path cut = files / "cut.trig", junk = files / "junk.trig";
    const std::string bytes = testsupport::ReadFileBytes(good);
    testsupport::WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
    testsupport::WriteFileBytes(junk, "not a chart at all");
    const size_t sent = hw.sent.size();
    shown.clear();
    for (const fs::path& bad : {cut, junk, files / "missing.trig"}) {
        EXPECT_EQ(trigger->ImportBraxelTrigger(platform::PathToWide(bad)), kNoItem);
        EXPECT_NE(trigger->LastActionError().find(platform::PathToWide(bad)), std::wstring::npos)
            << platform::WideToUtf8(trigger->LastActionError());
    }
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(trigger->ItemIds(L"AdvanceTrigger", L"LOGIC").size(), 2u);
    EXPECT_EQ(frame.open.size(), 2u);  // the refused charts' views are closed again
    EXPECT_EQ(hw.sent.size(), sent);
    EXPECT_EQ(testsupport::ReadFileBytes(good), bytes);
}

// The flow chart's workspace in the view library (the same class built into this test).
flowchart::WorkSpace* SpaceOf(CTriggerBuilder* builder) {
    auto* chart = dynamic_cast<CBraxel*>(builder);
    return chart && chart->Braxel() ? static_cast<flowchart::WorkSpace*>(chart->Braxel()) : nullptr;
}

// The path by which the property pane edits the parameter of that name in a shown sheet.
std::wstring PanePath(IPropertyAccess* sheet, const std::wstring& name) {
    CXMLDocument& shown = static_cast<CPropertyAccess*>(sheet)->ShownDocument();
    return shown.GetPath(shown.FindByPath(L"//param[@NAME=\"" + name + L"\"]"));
}

// The shipped steps with a bus parameter, and whether it takes single channels only.
std::vector<std::pair<uint32_t, bool>> BusSteps() {
    flowchart::FunctionCatalogue cat;
    EXPECT_TRUE(cat.Load(L""));
    std::vector<std::pair<uint32_t, bool>> steps;
    for (const flowchart::CatalogueEntry& e : cat.Entries()) {
        std::wstring xml, caption;
        cat.Function(e.id, xml, caption);
        const size_t type = xml.find(L"BUSTYPE=\"");
        if (type != std::wstring::npos) steps.emplace_back(e.id, xml.compare(type, 12, L"BUSTYPE=\"[1]") == 0);
    }
    return steps;
}

// Every bus step of the shipped catalogue in a flow chart of the trigger node, with a bus or
// channel of the list the node's analyzer answers, is checked by the real compiler for the
// analyzer's model at its rate and sent to it, for every model at two rates.  The 16-channel
// sequencer cannot test a change of a bus: the check refuses that step, and OK tells why in
// the program's words, at the row and column.
TEST_F(TriggerToolsTest, EveryBusStepIsCheckedAndSentForEveryModelAtTwoRates) {
    Make();
    const auto steps = BusSteps();
    ASSERT_EQ(steps.size(), 6u);
    uint32_t id = 101;
    for (const ModelRecord& model : AllModels()) {
        Hardware hw(project, id++, L"LA", model.name);
        const int32_t channels = model.sixteenChannel ? 16 : 32;
        const uint32_t chart = trigger->AddBraxelTrigger();
        flowchart::WorkSpace* space = SpaceOf(trigger->Builder(chart));
        ASSERT_NE(space, nullptr);
        flowchart::ChartController& c = space->Chart()->Control();
        // The choices tried: the first (all channels, or MyBus1 for an edge), MyBus0 or
        // channel 0, and the last channel; the masks they stand for.
        const uint32_t all = channels == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        const uint32_t last = 1u << (channels - 1);
        // The chart's own sheet, which the property pane shows for the step last dropped.
        IPropertyAccess* sheet = nullptr;
        for (const auto& [function, edge] : steps) {
            const std::vector<std::pair<int, uint32_t>> choices =
                edge ? std::vector<std::pair<int, uint32_t>>{{0, 1}, {1, 1}, {channels, last}}
                     : std::vector<std::pair<int, uint32_t>>{{0, all}, {1, 0xFFFF}, {channels + 2, last}};
            flowchart::Chart fresh;
            flowchart::MakeInitialChart(fresh);
            c.ReplaceChart(fresh);
            const flowchart::Point at = c.View().ToWindow({1500, 1500});
            ASSERT_TRUE(c.AddShapeAt(function, at));
            if (!sheet) sheet = project.frame.sheets.back();
            const bool change = function == 4;
            for (const auto& [choice, mask] : choices) {
                std::wstring error;
                ASSERT_TRUE(sheet->SetProperty(PanePath(sheet, L"P_BUS").c_str(),
                                               std::to_wstring(choice).c_str(), &error))
                    << platform::WideToUtf8(error);
                for (const wchar_t* rate : {L"", L"10000000"}) {
                    hw.rate = rate;  // empty: the model's default
                    const size_t before = hw.sent.size();
                    trigger->OnItemEvent(chart, L"ItemClick");
                    if (model.sixteenChannel && change) {
                        EXPECT_EQ(hw.sent.size(), before);
                        continue;
                    }
                    ASSERT_EQ(hw.sent.size(), before + 1)
                        << platform::WideToUtf8(model.name) << " step " << function << " choice "
                        << choice << ": " << platform::WideToUtf8(trigger->LastCheckError());
                    EXPECT_NE(hw.LastText().find(L"bus[" + std::to_wstring(mask) + L"]"),
                              std::wstring::npos)
                        << platform::WideToUtf8(hw.LastText());
                }
            }
            if (model.sixteenChannel && change) {
                shown.clear();
                trigger->OnToolBarCommand(L"TB_BT_OK", L"");
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0], std::wstring(kTriggerCheckFailedText) +
                                        L"\n第 1 行第 26 列：步骤 step3_0 的条件限定 (changed) "
                                        L"无法在该分析仪上实现");
            }
        }
        hw.Login(false);
    }
}

// A custom trigger's definition is loaded and deleted only when it really lies in the user's
// "Triggers" folder: a stored path that climbs out of it, or a link in it to a file elsewhere,
// is neither read nor removed.
TEST_F(TriggerToolsTest, CustomTriggersOutsideTheUsersFolderAreNeitherLoadedNorDeleted) {
    const fs::path folder = home / "Halvorne/OV3/Triggers";
    fs::create_directories(folder);
    const std::string definition =
        testsupport::ReadFileBytes(fs::path(ORVANE_BIN_DIR) / "Trigger/Base/Immediate.xml");
    const fs::path outside = home / "outside.xml", linked = home / "linked.xml";
    testsupport::WriteFileBytes(outside, definition);
    testsupport::WriteFileBytes(linked, definition);
    testsupport::WriteFileBytes(folder / "mine.xml", definition);
    fs::create_symlink(linked, folder / "link.xml");
    const std::wstring in = platform::PathToWide(folder);
    testsupport::WriteFileBytes(
        home / "Halvorne/OV3/SystemTriggerList.xml",
        platform::WideToUtf8(
            L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><LIST><TREECTRL NAME=\"LOGIC\">"
            L"<ITEMS NAME=\"CustomTrigger\">"
            L"<ITEM CAPTION=\"dots\" PATH=\"" + in + L"/../../../outside.xml\" MENU=\"DELETE\"/>"
            L"<ITEM CAPTION=\"relative\" PATH=\"Triggers/../../../outside.xml\" MENU=\"DELETE\"/>"
            L"<ITEM CAPTION=\"link\" PATH=\"" + in + L"/link.xml\" MENU=\"DELETE\"/>"
            L"<ITEM CAPTION=\"mine\" PATH=\"" + in + L"/mine.xml\" MENU=\"DELETE\"/>"
            L"</ITEMS></TREECTRL></LIST>"));
    Make();
    const std::vector<uint32_t> customs = trigger->ItemIds(L"CustomTrigger", L"LOGIC");
    std::vector<std::wstring> captions;
    for (uint32_t id : customs) captions.push_back(Caption(id));
    EXPECT_EQ(captions, std::vector<std::wstring>{L"mine"});
    for (uint32_t id : customs) {
        trigger->OnItemEvent(id, L"ItemClick");
        trigger->OnToolBarCommand(L"TB_BT_DEL", L"");
    }
    EXPECT_TRUE(trigger->ItemIds(L"CustomTrigger", L"LOGIC").empty());
    EXPECT_FALSE(fs::exists(folder / "mine.xml"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(linked));
    EXPECT_TRUE(fs::is_symlink(folder / "link.xml"));
}

TEST_F(TriggerToolsTest, RenamesCustomTriggersAndThePerUserCatalogue) {
    Make();
    Hardware hw(project, 101, L"LA");
    const uint32_t chart = trigger->AddBraxelTrigger();
    // A clash with another item of the type is refused and changes nothing.
    EXPECT_EQ(trigger->OnItemRenamed(chart, L"立即触发"), 0);
    EXPECT_EQ(Caption(chart), L"流程图触发_0");
    EXPECT_NE(trigger->LastActionError().find(L"立即触发"), std::wstring::npos);
    EXPECT_EQ(trigger->OnItemRenamed(chart, L""), 0);
    EXPECT_EQ(trigger->OnItemRenamed(chart, L"我的流程图"), 1);
    EXPECT_EQ(Caption(chart), L"我的流程图");
    EXPECT_EQ(frame.captions.back(), L"我的流程图");
    EXPECT_NE(trigger->BuildTriggerTree(L"LOGIC", L"Brenna").find(L"我的流程图"),
              std::wstring::npos);
    // The catalogue's own items keep their names.
    const uint32_t value = trigger->ItemIds(L"BaseTrigger", L"LOGIC").at(3);
    EXPECT_EQ(trigger->OnItemRenamed(value, L"x"), 0);

    // The bus value trigger with its value set becomes a custom trigger of the user's.
    trigger->OnItemEvent(value, L"ItemClick");
    std::wstring error;
    ASSERT_TRUE(trigger->Sheet().SetProperty(L"//PARAM[@NAME=\"P_VALUE\"]", L"9", &error));
    const uint32_t custom = trigger->ExportCurrentTrigger();
    ASSERT_NE(custom, kNoItem) << platform::WideToUtf8(trigger->LastActionError());
    EXPECT_EQ(Caption(custom), L"总线值触发_自定义");
    EXPECT_EQ(trigger->OnItemRenamed(custom, L"值九"), 1);
    trigger->OnItemEvent(custom, L"ItemClick");
    EXPECT_EQ(hw.LastText(), L"Step0:if(bus[255]==9){goto trigger;}else{goto Step0;}");
    Close();

    // Written to the user's settings folder, never beside the program.
    const fs::path copy = home / "Halvorne/OV3/SystemTriggerList.xml";
    ASSERT_TRUE(fs::exists(copy));
    CXMLDocument saved(L"LIST");
    ASSERT_TRUE(saved.LoadFile(platform::PathToWide(copy)));
    std::wstring xml;
    saved.GetXml(xml);
    EXPECT_EQ(xml.find(L"我的流程图"), std::wstring::npos);  // run-time items are not kept
    EXPECT_NE(xml.find(L"值九"), std::wstring::npos);
    EXPECT_NE(xml.find(L"NAME=\"AdvanceTrigger\""), std::wstring::npos);

    // The next start reads the custom trigger back, with its value.
    Make();
    Hardware again(project, 102, L"LB");
    const std::vector<uint32_t> customs = trigger->ItemIds(L"CustomTrigger", L"LOGIC");
    ASSERT_EQ(customs.size(), 1u);
    EXPECT_EQ(Caption(customs[0]), L"值九");
    trigger->OnItemEvent(customs[0], L"ItemClick");
    EXPECT_EQ(again.LastText(), L"Step0:if(bus[255]==9){goto trigger;}else{goto Step0;}");
    // Deleting it removes its definition from the user's folder too.
    const fs::path def = home / "Halvorne/OV3/Triggers/Custom_0.xml";
    EXPECT_TRUE(fs::exists(def));
    trigger->OnToolBarCommand(L"TB_BT_DEL", L"");
    EXPECT_TRUE(trigger->ItemIds(L"CustomTrigger", L"LOGIC").empty());
    EXPECT_FALSE(fs::exists(def));
}

}  // namespace

namespace {

const wchar_t* kDecoderInfo =
    L"<INFO><COMMAND><MODE NAME=\"TRIGGER\">"
    L"<MSG NAME=\"OV_MSG_TRIGGER_BUILDOR_LOGIN\" ID=\"130\" MSGTYPE=\"NOT_IN\" WPARAM=\"V_BOOL\" "
    L"LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_TRIGGER_BUILDOR_GET_INFO\" ID=\"131\" MSGTYPE=\"NOT_OUT\" "
    L"WPARAM=\"VP_BSTR\" LPARAM=\"V_VOID\"/>"
    L"</MODE></COMMAND></INFO>";

// A node that offers the UART builder with its own bit rate and data.
struct Offerer {
    Offerer(FakeProject& project, uint32_t id, std::wstring path)
        : node(project, id, L"UART解码", kDecoderInfo), path(std::move(path)) {
        node.handler = [this](const MessageRecord& r, const std::wstring& n) {
            if (n == L"OV_MSG_TRIGGER_BUILDOR_GET_INFO")
                *r.first.AsPointer<std::wstring>() =
                    L"<INFO PATH=\"" + this->path + L"\"><PARAMS>"
                    L"<PARAM NAME=\"BaudRate\" VALUE=\"19200\"/>"
                    L"<PARAM NAME=\"TriggerData\" VALUE=\"85\"/></PARAMS></INFO>";
        };
        SubscribeBoth(*static_cast<CBaseDevice*>(project.FindDevice(2)), node);
    }
    void Login(bool on) { node.SendToNode(2, 130, MessageArg::Bool(on), MessageArg::Void()); }
    ScriptedNode node;
    std::wstring path;
};

std::wstring PropertyValue(CTriggerBuilder& b, const wchar_t* name, const wchar_t* attr) {
    std::wstring v;
    b.Properties().GetAttribute(b.Properties().FindByPath(
                                    std::wstring(L"//PARAM[@NAME=\"") + name + L"\"]"),
                                attr, v);
    return v;
}

TEST_F(TriggerToolsTest, ANodeOffersABuilderAndLeavesItDetached) {
    Make();
    Hardware hw(project, 101, L"LA");
    auto offerer = std::make_unique<Offerer>(project, 120, L"Trigger\\Logic\\Tolmek.dll");
    offerer->Login(true);
    offerer->Login(true);  // a second login adds nothing
    const std::vector<uint32_t> ids = trigger->ItemIds(L"DeviceTrigger", L"LOGIC");
    ASSERT_EQ(ids.size(), 1u);
    CTriggerBuilder* b = trigger->Builder(ids[0]);
    EXPECT_EQ(b->caption, L"UART解码");
    EXPECT_EQ(PropertyValue(*b, L"BaudRate", L"VALUE"), L"19200");
    EXPECT_EQ(PropertyValue(*b, L"BaudRate", L"HIDE"), L"1");
    EXPECT_NE(trigger->BuildTriggerTree(L"LOGIC", L"Brenna").find(L"UART解码"), std::wstring::npos);

    // Its text is the UART builder's for the node's values.
    CDLLTriggerBuilder own(L"Trigger\\Logic\\Tolmek.dll");
    ASSERT_TRUE(own.Init());
    own.SetBusList(kBuses);
    ASSERT_TRUE(own.SetBuilderProperty(L"//PARAM[@NAME=\"BaudRate\"]", L"19200"));
    ASSERT_TRUE(own.SetBuilderProperty(L"//PARAM[@NAME=\"TriggerData\"]", L"85"));
    const std::wstring expected = CheckText(own);
    trigger->OnItemEvent(ids[0], L"ItemClick");
    EXPECT_EQ(hw.LastText(), expected) << platform::WideToUtf8(trigger->LastCheckError());

    // The node leaves: the builder stays, detached, with the library's own values; the node it
    // was sent to keeps a working trigger.
    offerer->Login(false);
    offerer.reset();
    auto* device = dynamic_cast<CDeviceTriggerBuilder*>(trigger->Builder(ids[0]));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Node(), 0u);
    EXPECT_NE(PropertyValue(*device, L"BaudRate", L"HIDE"), L"1");
    ASSERT_TRUE(device->SetBuilderProperty(L"//PARAM[@NAME=\"BaudRate\"]", L"9600"));
    const size_t sent = hw.sent.size();
    trigger->OnItemEvent(ids[0], L"ItemClick");
    EXPECT_EQ(hw.sent.size(), sent + 1) << platform::WideToUtf8(trigger->LastCheckError());
    EXPECT_NE(hw.LastText(), expected);
    EXPECT_FALSE(hw.LastText().empty());
    // Deleting it from the tree leaves the node the default trigger.
    EXPECT_TRUE(trigger->DeleteTriggerItem(ids[0]));
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->DefaultBuilder(L"LOGIC"));

    // A library outside the program's trigger folder is never loaded: no builder.
    for (const wchar_t* path : {L"../tests/trigger_plugins/Canary.so", L"/tmp/x.so"}) {
        Offerer outside(project, 121, path);
        outside.Login(true);
        EXPECT_TRUE(trigger->ItemIds(L"DeviceTrigger", L"LOGIC").empty());
        outside.Login(false);
    }
}

TEST_F(TriggerToolsTest, TheCheckCompilesAtTheNodesRate) {
    const fs::path args = files / "args";
    const fs::path compiler = files / "records";
    testsupport::WriteFileBytes(compiler, "#!/bin/sh\necho \"$@\" > '" + args.string() +
                                              "'\ncat > /dev/null\nhead -c 32 /dev/zero\n");
    fs::permissions(compiler, fs::perms::owner_all);
    TriggerNodeOptions options;
    options.compiler = platform::PathToWide(compiler);
    Make(options);
    Hardware hw(project, 101, L"LA");
    const uint32_t immediate = trigger->ItemIds(L"BaseTrigger", L"LOGIC").at(0);
    trigger->OnItemEvent(immediate, L"ItemClick");
    EXPECT_EQ(testsupport::ReadFileBytes(args), "/g 6052 100000000\n");
    // The user changed the analyzer's rate since it registered.
    hw.rate = L"50000000";
    trigger->OnToolBarCommand(L"TB_BT_OK", L"");
    EXPECT_EQ(testsupport::ReadFileBytes(args), "/g 6052 50000000\n");
    // A node that says nothing of its rate is checked at its model's default.
    hw.rate = L"";
    trigger->OnToolBarCommand(L"TB_BT_OK", L"");
    EXPECT_EQ(testsupport::ReadFileBytes(args), "/g 6052 200000000\n");
    EXPECT_EQ(hw.sent.size(), 3u);
}

}  // namespace

namespace {

// A data trigger from a captured logic data set: the shipped source builder takes the value at
// the asked position; the data set is held while the trigger lives and given back after.
TEST_F(TriggerToolsTest, DataTriggersFromACapturedDataSet) {
    project.sharedObjects[L"DATA_FACTORY"] = proctest::Factory();
    Make();
    Hardware hw(project, 101, L"LA");
    EXPECT_EQ(trigger->FindDataSourceBuilder(L"LOGIC", L"LOGIC", L"8"), L"Trigger\\Logic\\Velbrin.dll");
    EXPECT_EQ(trigger->FindDataSourceBuilder(L"LOGIC", L"UART", L""), L"");
    EXPECT_EQ(trigger->FindDataSourceBuilder(L"CAN", L"LOGIC", L""), L"");

    proctest::DataSet data =
        proctest::MakeSource(1, 0, {{0, 10, 0x5A}, {10, 20, 0x33}}, proctest::LogicInfo(8));
    const std::wstring id = platform::FormatUInt(data.id);
    auto request = [&](const std::wstring& more) {
        return L"<REQUEST ID=\"" + id + L"\" DATATYPE=\"LOGIC\" CHILDTYPE=\"8\" " + more + L"/>";
    };
    // Through the node's message, as a node would ask.
    ScriptedNode asker(project, 130,  L"Asker",
        L"<INFO><COMMAND><MODE NAME=\"TRIGGER\"><MSG NAME=\"OV_MSG_TRIGGER_SOURCE\" ID=\"140\" "
        L"MSGTYPE=\"NACK;NOT_IN\" WPARAM=\"V_BSTR\" LPARAM=\"V_VOID\"/></MODE></COMMAND></INFO>");
    SubscribeBoth(*trigger, asker);
    const std::wstring text = request(L"POSITION=\"12\"");
    asker.SendToNode(2, 140, MessageArg::Text(text.c_str()), MessageArg::Void());
    std::vector<uint32_t> ids = trigger->ItemIds(L"DataTrigger", L"LOGIC");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(Caption(ids[0]), L"数据值触发_51");
    trigger->OnItemEvent(ids[0], L"ItemClick");
    EXPECT_EQ(hw.LastText(), L"Step0:if(bus[255]==51){goto trigger;}else{goto Step0;}")
        << platform::WideToUtf8(trigger->LastCheckError());
    // The value must fit the data's width; the builder says why not.
    shown.clear();
    std::wstring error;
    trigger->Sheet().SetProperty(L"//PARAM[@NAME=\"P_VALUE\"]", L"256", &error);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], L"触发数值超出数据宽度");

    // Requests that make nothing: no such data set, a position beyond the data, a data type
    // without a source builder.
    for (const std::wstring& bad :
         {std::wstring(L"<REQUEST ID=\"999999\" DATATYPE=\"LOGIC\"/>"), request(L"POSITION=\"50\""),
          L"<REQUEST ID=\"" + id + L"\" DATATYPE=\"UART\"/>", std::wstring(L"<REQUEST")})
        EXPECT_EQ(trigger->OnTriggerSource(bad), kNoItem) << platform::WideToUtf8(bad);
    EXPECT_EQ(trigger->ItemIds(L"DataTrigger", L"LOGIC").size(), 1u);

    // Deleting the trigger gives the data set back (the test's own reference still holds it).
    EXPECT_TRUE(trigger->DeleteTriggerItem(ids[0]));
    EXPECT_EQ(trigger->FindEntry(101)->builder, trigger->DefaultBuilder(L"LOGIC"));
    IReadDataManager* again = nullptr;
    ASSERT_TRUE(proctest::Factory()->OpenReadDataManager(data.id, &again));
    proctest::Factory()->CloseDataManager(data.id);
}

}  // namespace
