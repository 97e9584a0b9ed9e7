// The waveform view loaded by name from the installed tree, with its frame and painters beside
// it, on a node that stands in for the project (the data manager of the build, the messages
// posted recorded): its events, its rows built and rebuilt from BUSES texts, the data
// messages and the periodic refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <memory>
#include <thread>

#include "Orvane/analysis/MarkDevice.h"
#include "Views/Cindral/RowImpBus.h"
#include "Views/Lessivo/MainView.h"
#include "Views/Wendrick/FrameIds.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/PainterFixture.h"
#include "testsupport/ProcessorTestSupport.h"

using namespace Orvane3;

namespace {

class FakeNode final : public ICallBack {
public:
    std::vector<uint32_t> posted;
    // The marks of the view's group (1), answered as the mark node answers the frame.
    MarkGroup marks = [] {
        MarkGroup g;
        g.id = 1;
        g.name = L"BASE";
        return g;
    }();
    BOOL ShowProperties(IPropertyAccess*, const wchar_t*) override { return TRUE; }
    BOOL OpenView(const wchar_t*, IView**) override { return FALSE; }
    BOOL CloseView(IView*) override { return FALSE; }
    void ReportChange(const wchar_t*) override {}
    BOOL GetSharedObject(const wchar_t* name, void** object) override {
        if (std::wstring_view(name) != L"DATA_FACTORY") return FALSE;
        *object = proctest::Factory();
        return TRUE;
    }
    BOOL PostDeviceMessage(uint32_t id, int32_t, const MessageArg& first,
                           const MessageArg& second) override {
        posted.push_back(id);
        if (id == wendrick::MSG_MARK_GET_GROUP_MARK_LIST && first.AsUInt32() == marks.id) {
            if (auto* answer = second.AsPointer<std::wstring>()) *answer = marks.GetMarkListXml();
        } else if (id == wendrick::MSG_MARK_GET_NEXT || id == wendrick::MSG_MARK_GET_PRO) {
            const MarkItem* mark = id == wendrick::MSG_MARK_GET_NEXT
                                       ? marks.NextMark(first.AsDouble())
                                       : marks.PrevMark(first.AsDouble());
            if (auto* answer = second.AsPointer<uint32_t>()) *answer = mark ? mark->id : 0;
        } else if (id == wendrick::MSG_MARK_GET_INFO) {
            const MarkItem* mark = marks.Find(first.AsUInt32());
            if (auto* answer = second.AsPointer<std::wstring>(); answer && mark)
                *answer = mark->GetInfoXml();
        }
        return TRUE;
    }
    size_t Count(uint32_t id) const { return size_t(std::count(posted.begin(), posted.end(), id)); }
};

std::wstring Logic(uint32_t channels, uint32_t bits) {
    return L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"" + proctest::Dec(channels) + L"\" DATA=\"" +
           proctest::Dec(bits) + L"\" FREQUENCY=\"1000\"/>";
}

std::wstring Bus(uint32_t id, const wchar_t* caption, bool tip = true) {
    return L"<BUS ID=\"" + proctest::Dec(id) + L"\" CAPTION=\"" + caption + L"\" TYPE=\"Info\"" +
           (tip ? L" TIP=\"t\"" : L"") + L"/>";
}

class WaveformView : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library = platform::LoadLibrary(platform::Utf8ToWide(ORVANE_BIN_DIR "/Views/Lessivo.so"));
        auto create = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create, nullptr) << platform::WideToUtf8(platform::LastLoadError());
        view = create();
        parent = std::make_unique<QWidget>();
        parent->resize(800, 400);
        ASSERT_NE(view->Create(parent.get()), nullptr);
        const wchar_t* name = L"IDevice";
        ASSERT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, WPARAM(&name), LPARAM(&module)), 1);
        ASSERT_NE(module, nullptr);
        main = static_cast<lessivo::CMainView*>(view);
    }
    void TearDown() override {
        if (view) view->Release();
    }
    void Input(const std::wstring& buses) {
        module->UpdateInput((L"<BUSES NAME=\"INBUSES\">" + buses + L"</BUSES>").c_str());
    }
    // The frame's "时间偏移" box: the time at the left edge of the waveform.
    std::wstring TimeOffset() {
        auto* edit = view->GetHwnd()->findChild<QLineEdit*>();
        return edit ? edit->text().toStdWString() : L"<no time box>";
    }
    // A time text of the box ("450ms") in seconds; -1 for anything else.
    static double Seconds(const std::wstring& text) {
        wchar_t* unit = nullptr;
        const double value = std::wcstod(text.c_str(), &unit);
        const std::wstring u = unit && unit != text.c_str() ? unit : L"?";
        const double scale = u == L"s"    ? 1
                             : u == L"ms" ? 1e-3
                             : u == L"us" ? 1e-6
                             : u == L"ns" ? 1e-9
                             : u == L"ps" ? 1e-12
                                          : -1;
        return scale < 0 ? -1 : value * scale;
    }
    // Pixels of the marks' colour (255;0;255) in the view's picture.
    int MarkPixels() {
        const QImage shot = view->GetHwnd()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) ++n;
        return n;
    }
    std::vector<lessivo::RowNode*> Rows() {
        std::vector<lessivo::RowNode*> rows;
        for (auto& c : main->Tree().Root().children) rows.push_back(c.get());
        return rows;
    }

    platform::Library library;
    std::unique_ptr<QWidget> parent;
    IView* view = nullptr;
    IDevice* module = nullptr;
    lessivo::CMainView* main = nullptr;
    FakeNode node;
};

TEST_F(WaveformView, AnswersItsEventsBeforeAndAfterOpening) {
    void* other = reinterpret_cast<void*>(1);
    const wchar_t* name = L"IWendrick";
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, WPARAM(&name), LPARAM(&other)), 0);
    EXPECT_EQ(other, reinterpret_cast<void*>(1)) << "left untouched";
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0), kEventNotHandled);
    ViewInfo info;
    ASSERT_TRUE(view->GetInfo(&info));
    EXPECT_EQ(platform::FormatGuid(info.guid), std::wstring(lessivo::kWaveformViewGuid));
    EXPECT_NE(std::wstring(info.commandBarXml).find(L"波形"), std::wstring::npos);
    EXPECT_NE(module->GetInfo().find(L"MATCHDATA=\"LOGIC;DECODE\""), std::wstring::npos);

    ASSERT_TRUE(module->Open(&node));
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0), 1);
    // Grid toggles: the horizontal flag twice is off again.
    ViewCommandUI ui;
    view->OnEvent(VIEW_EVENT_COMMAND, 401, 0);
    view->OnEvent(VIEW_EVENT_UPDATE_UI, 401, LPARAM(&ui));
    EXPECT_TRUE(ui.checked);
    view->OnEvent(VIEW_EVENT_COMMAND, 401, 0);
    view->OnEvent(VIEW_EVENT_UPDATE_UI, 401, LPARAM(&ui));
    EXPECT_FALSE(ui.checked);
    // At the largest zoom, zooming in is disabled, zooming out and the whole view are not.
    main->Frame()->SetFrequency(1e6);
    main->Frame()->SetDataLength(1000000);
    int lo = 0, hi = 0;
    main->Frame()->GetZoomRange(&lo, &hi);
    ASSERT_LT(lo, hi);
    main->Frame()->SetZoom(hi);
    for (uint32_t id : {202u, 201u, 203u}) {
        ViewCommandUI zoom;
        view->OnEvent(VIEW_EVENT_UPDATE_UI, id, LPARAM(&zoom));
        EXPECT_EQ(zoom.enabled, id != 202 ? TRUE : FALSE) << id;
    }
    // The frame's messages below 110 are dropped, the others posted.
    node.posted.clear();
    auto* logic = static_cast<ILogicCallback*>(main);
    logic->SendMessage(105, MessageArg::Void(), MessageArg::Void());
    logic->SendMessage(153, MessageArg::UInt32(1), MessageArg::Void());
    EXPECT_EQ(node.posted, std::vector<uint32_t>{153});
    EXPECT_TRUE(module->Command(L"OnLButtonDblClk"));
    EXPECT_TRUE(module->Command(nullptr));
    // It keeps nothing in a project file, and that is no failure of the save or the load.
    EXPECT_TRUE(module->Serialize(nullptr, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />"));
    EXPECT_TRUE(module->Serialize(nullptr, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
}

TEST_F(WaveformView, RowsFollowTheBusesTextAndTheDataMessages) {
    proctest::DataSet bus =
        proctest::MakeSource(1, 0, {{0, 500, 0x12}, {500, 900, 0x34}}, Logic(8, 8));
    proctest::DataSet clock = proctest::MakeSource(1, 0, {{0, 300, 0}, {300, 800, 1}}, Logic(1, 8));
    ASSERT_TRUE(module->Open(&node));
    Input(Bus(bus.id, L"B") + Bus(clock.id, L"C") + Bus(clock.id + 1000, L"X", false));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u) << "an element without TIP and an unknown id make no row";
    EXPECT_EQ(rows[0]->children.size(), 8u) << "the bus painter's channel rows";
    EXPECT_EQ(main->Frame()->GetDataLength(), 900u);
    EXPECT_DOUBLE_EQ(main->Frame()->GetFrequency(), 1000);
    EXPECT_EQ(node.Count(lessivo::kMsgTriggerClearSubscribe), 1u);
    EXPECT_EQ(node.Count(lessivo::kMsgTriggerSubscribe), 2u);
    EXPECT_EQ(rows[0]->frameRow->GetItemFlags(), lessivo::kNoTriggerMark)
        << "no trigger mark: no mark line on the rows";
    EXPECT_EQ(rows[0]->children[3]->frameRow->GetItemFlags(), lessivo::kNoTriggerMark);

    // The same buses in the other order keep their rows, painters and children.
    IRowItemImp* busPainter = rows[0]->painter;
    lessivo::RowNode* firstChannel = rows[0]->children[0].get();
    Input(Bus(clock.id, L"C2") + Bus(bus.id, L"B2"));
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->painter, busPainter);
    EXPECT_EQ(rows[0]->children[0].get(), firstChannel);
    EXPECT_EQ(rows[0]->caption, L"B2");

    // Data messages: an unknown id changes nothing; a top-level bus moves its channels too.
    EXPECT_TRUE(module->OnMessage(110, 0, MessageArg::UInt32(4242), MessageArg::Int64(5)));
    EXPECT_TRUE(
        module->OnMessage(110, 0, MessageArg::UInt32(firstChannel->id()), MessageArg::Int64(5)));
    EXPECT_EQ(firstChannel->end.load(), 900) << "child rows are not found by id";
    EXPECT_TRUE(module->OnMessage(111, 0, MessageArg::UInt32(bus.id), MessageArg::Int64(600)));
    EXPECT_EQ(rows[0]->end.load(), 600);
    EXPECT_EQ(firstChannel->end.load(), 600);
    EXPECT_TRUE(module->OnMessage(142, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_EQ(main->Frame()->GetDataLength(), 800u) << "the longest row at the refresh";

    // A bus whose data became one channel gets a new painter and loses its channel rows.
    bus.writer->SetInfo(Logic(1, 8).c_str());
    Input(Bus(clock.id, L"C2") + Bus(bus.id, L"B2"));
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0]->painter, busPainter);
    EXPECT_TRUE(rows[0]->children.empty());
    EXPECT_EQ(rows[0]->frameRow->GetImpCount(), 1);

    // A bus no longer named goes with its channel rows.
    Input(Bus(clock.id, L"C"));
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(main->Tree().NodeCount(), 2u) << "the root and the clock";
    module->UpdateInput(L"<BUSES");
    EXPECT_EQ(Rows().size(), 1u) << "a text that does not parse changes nothing";
}

// A row the user deleted in the tree (its owner lets its painter and data go) stays away while
// the node gives the view the same buses; a bus taken away and given again brings it back.
TEST_F(WaveformView, ADeletedRowStaysAwayUntilItsBusIsGivenAgain) {
    proctest::DataSet bus =
        proctest::MakeSource(1, 0, {{0, 500, 0x12}, {500, 900, 0x34}}, Logic(8, 8));
    proctest::DataSet clock = proctest::MakeSource(1, 0, {{0, 300, 0}, {300, 800, 1}}, Logic(1, 8));
    ASSERT_TRUE(module->Open(&node));
    Input(Bus(bus.id, L"B") + Bus(clock.id, L"C"));
    ASSERT_EQ(Rows().size(), 2u);
    const size_t nodes = main->Tree().NodeCount();
    // (Through the frame's interface, as the tree's command reaches the view.)
    ILogicCallback* owner = main;
    ASSERT_EQ(owner->DeleteRow(Rows()[0]->frameRow), 1);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]->caption, L"C");
    EXPECT_EQ(main->Tree().NodeCount(), nodes - 9) << "the bus and its eight channel rows";
    EXPECT_EQ(main->Frame()->GetDataLength(), 800u) << "the length of what is left";
    EXPECT_EQ(owner->DeleteRow(nullptr), 0);
    Input(Bus(bus.id, L"B") + Bus(clock.id, L"C"));
    EXPECT_EQ(Rows().size(), 1u) << "the same buses again: it stays away";
    Input(Bus(clock.id, L"C"));
    Input(Bus(bus.id, L"B") + Bus(clock.id, L"C"));
    EXPECT_EQ(Rows().size(), 2u) << "given anew, it is back";
}

TEST_F(WaveformView, WithoutRowsTheRefreshGivesALengthOfZero) {
    ASSERT_TRUE(module->Open(&node));
    Input(L"");
    EXPECT_TRUE(module->OnMessage(142, 0, MessageArg::Void(), MessageArg::Void()));
    EXPECT_EQ(main->Frame()->GetDataLength(), 0u);
    EXPECT_TRUE(module->OnMessage(140, 0, MessageArg::Double(10.0), MessageArg::Void()));
    EXPECT_EQ(TimeOffset(), L"0s") << "with nothing to show the view stays at the start";
}

// The mark node's notices as the user sees them on a second of data zoomed in: "go to"
// (140, a time in seconds) brings that time into view, beyond the end the end; "update"
// (141) shows a mark that changed in the mark node, which the frame does not see before.
TEST_F(WaveformView, GoToAndUpdateFromTheMarkNodeMoveTheViewAndShowTheMarks) {
    proctest::DataSet bus =
        proctest::MakeSource(1, 0, {{0, 500, 0x12}, {500, 1000, 0x34}}, Logic(8, 8));
    ASSERT_TRUE(module->Open(&node));
    parent->resize(900, 400);
    view->GetHwnd()->resize(900, 400);
    parent->show();
    Input(Bus(bus.id, L"B"));
    IWendrick* frame = main->Frame();
    ASSERT_EQ(frame->GetDataLength(), 1000u);
    int lo = 0, hi = 0;
    frame->GetZoomRange(&lo, &hi);
    for (int i = lo; i < hi; ++i) frame->ZoomIn();
    QApplication::processEvents();
    frame->GoTo(0);
    QApplication::processEvents();
    ASSERT_EQ(TimeOffset(), L"0s");

    // A mark at 0.6 s, far off the page, in a colour nothing else has.
    const uint32_t mark = node.marks.AddMarkXml(
        L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"600ms\"/><ITEM NAME=\"BACKCOLOR\" "
        L"VALUE=\"255;0;255\"/></MARK>");
    ASSERT_NE(mark, 0u);
    EXPECT_TRUE(module->OnMessage(140, 0, MessageArg::Double(0.6), MessageArg::Void()));
    QApplication::processEvents();
    const double left = Seconds(TimeOffset());
    EXPECT_GT(left, 0.3) << platform::WideToUtf8(TimeOffset());
    EXPECT_LT(left, 0.6) << "0.6 s is on the page";
    EXPECT_EQ(MarkPixels(), 0) << "the frame has not read the new mark yet: the update shows it";
    EXPECT_TRUE(module->OnMessage(141, 0, MessageArg::Void(), MessageArg::Void()));
    QApplication::processEvents();
    EXPECT_GT(MarkPixels(), 0) << "after the update the mark is drawn";

    // The mark moves away in the mark node: after the update it is no longer on the page.
    ASSERT_TRUE(node.marks.MoveMark(mark, 0.998));
    EXPECT_TRUE(module->OnMessage(141, 0, MessageArg::Void(), MessageArg::Void()));
    QApplication::processEvents();
    EXPECT_EQ(MarkPixels(), 0);

    // Beyond the data the view goes to its end, and the moved mark is in view again.
    EXPECT_TRUE(module->OnMessage(140, 0, MessageArg::Double(10.0), MessageArg::Void()));
    QApplication::processEvents();
    EXPECT_GT(Seconds(TimeOffset()), left);
    EXPECT_LT(Seconds(TimeOffset()), 1.0);
    EXPECT_GT(MarkPixels(), 0);
}

// A bus in values and in chart mode, a channel and a decoded UART stream (the decoders'
// output layout through the decoded-data index), drawn by the frame into a picture:
// build/tests/artifacts/lessivo_rows.png.
TEST_F(WaveformView, PaintsBusChartChannelAndDecodedRows) {
    using proctest::Stretch;
    std::vector<Stretch> counter, ramp, clock, uart;
    for (int64_t i = 0; i < 40; ++i)
        counter.push_back({i * 50, i * 50 + 50, uint64_t(i * 7 % 256)});
    for (int64_t i = 0; i < 200; ++i)
        ramp.push_back({i * 10, i * 10 + 10, uint64_t(128 + 120 * std::sin(double(i) / 12))});
    for (int64_t i = 0; i < 100; ++i) clock.push_back({i * 20, i * 20 + 20, uint64_t(i & 1)});
    const char* text = "Hello, UART";
    for (int i = 0; text[i]; ++i)
        cindral_test::AppendCharacter(uart, 40 + i * 170, uint32_t(text[i]), 14, 110, 14);
    uart.push_back({uart.back().end, 2000, cindral_test::kUartGap});
    proctest::DataSet bus = proctest::MakeSource(1, 0, counter, Logic(8, 8));
    proctest::DataSet chart = proctest::MakeSource(1, 0, ramp, Logic(8, 8));
    proctest::DataSet channel = proctest::MakeSource(1, 0, clock, Logic(1, 8));
    cindral_test::Decoded decoded = cindral_test::MakeDecoded(uart, 1000, {channel.id});
    ASSERT_TRUE(decoded.chain.configured);

    ASSERT_TRUE(module->Open(&node));
    parent->resize(1400, 420);
    view->GetHwnd()->resize(1400, 420);
    parent->show();
    Input(Bus(bus.id, L"MyBus0") + Bus(chart.id, L"Analog") + Bus(channel.id, L"CLK") +
          Bus(decoded.chain.id, L"UART"));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3]->children.size(), 1u) << "the decoder's input as a child row";
    EXPECT_FALSE(rows[1]->painter->SetProperty(L"DISPLAY_TYPE", L"1"));
    auto* chartPainter = static_cast<cindral::CRowImpBus*>(rows[1]->painter);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (chartPainter->SummaryPosition() < 2000 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    IWendrick* frame = main->Frame();
    frame->ShowNavigator(1);
    frame->ZoomFull();
    QApplication::processEvents();
    EXPECT_TRUE(module->OnMessage(142, 0, MessageArg::Void(), MessageArg::Void()));
    QApplication::processEvents();
    const QImage shot = parent->grab().toImage();
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_rows.png")));
}

}  // namespace
