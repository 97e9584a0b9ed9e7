// The flow-chart trigger view as the host uses it: loaded by name from the installed tree,
// asked for IBraxel, given the catalogue and the bus list, edited with real mouse events and a
// drop from the toolbox, written to a ".trig" through IBraxel::Serialize and read into a
// fresh view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <filesystem>

#include "Devices/Logic/Thessen/BusText.h"
#include "Views/Braxel/ui/WorkSpace.h"
#include "common/IBraxel.h"
#include "common/IView.h"
#include "common/SerializeInfo.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

namespace flowchart {
namespace {

namespace fs = std::filesystem;

// The bus list of a 32-channel logic analyzer with its default assignment, as the module's
// own BuildBusList makes it.
const std::wstring kBuses = thessen::BuildBusList(
    7, 32, {{L"MyBus0", L"FF FF 00 00", 11, 16}, {L"MyBus1", L"01 00 00 00", 12, 1}});

// One view made by the library's own CreateView, in a top-level window.
class ViewHost {
public:
    ViewHost() {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library_ = platform::LoadLibrary(L"Views\\Braxel.dll");
        EXPECT_TRUE(library_.IsLoaded()) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<Orvane3::CreateViewFunc>(Orvane3::kCreateViewExport);
        EXPECT_NE(create, nullptr);
        view_ = create();
        window_.resize(1000, 700);
        HWND hwnd = view_->Create(&window_);
        hwnd->setGeometry(0, 0, 1000, 700);
        window_.show();
        QApplication::processEvents();
        const wchar_t* name = Orvane3::kBraxelInterface;
        void* out = nullptr;
        EXPECT_EQ(view_->OnEvent(Orvane3::VIEW_EVENT_QUERY_INTERFACE,
                                 reinterpret_cast<WPARAM>(&name), reinterpret_cast<LPARAM>(&out)),
                  1);
        braxel_ = static_cast<Orvane3::IBraxel*>(out);
        // The view library's own workspace behind the interface it handed out (the same
        // class compiled into this test).
        space_ = braxel_ != nullptr ? static_cast<WorkSpace*>(braxel_) : nullptr;
        // The first paint centres the canvas in the window.
        if (space_ != nullptr) space_->Chart()->viewport()->repaint();
    }
    ~ViewHost() {
        view_->Release();
        QApplication::processEvents();
    }
    Orvane3::IView* view() { return view_; }
    Orvane3::IBraxel* braxel() { return braxel_; }
    WorkSpace* space() { return space_; }
    FlowchartCtrl* chart() { return space_->Chart(); }
    QWidget* viewport() { return chart()->viewport(); }
    // The window point of a chart point.
    QPoint At(Point chart) {
        Point w = this->chart()->Control().View().ToWindow(chart);
        return {w.x, w.y};
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), viewport()->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i) {
            Mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
        }
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void Drop(uint32_t function, QPoint at) {
        QMimeData data;
        data.setData(kFunctionMime, QByteArray::number(function));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &drop);
    }
    QWidget& window() { return window_; }

private:
    bool app_ = (App(), true);  // before any widget
    platform::Library library_;
    QWidget window_;
    Orvane3::IView* view_ = nullptr;
    Orvane3::IBraxel* braxel_ = nullptr;
    WorkSpace* space_ = nullptr;
};

TEST(BraxelViewTest, InfoRibbonAndInterfaces) {
    ViewHost host;
    Orvane3::ViewInfo info;
    ASSERT_TRUE(host.view()->GetInfo(&info));
    EXPECT_EQ(platform::FormatGuid(info.guid), L"{365DC731-6745-43CA-A975-D7BD073F566C}");
    EXPECT_EQ(std::wstring(info.name), L"流程图触发视图");
    ASSERT_NE(info.commandBarXml, nullptr);
    std::wstring ribbon = info.commandBarXml;
    for (int id : {101, 102, 103, 201, 202, 203, 204, 205, 301, 302, 401, 402}) {
        EXPECT_NE(ribbon.find(L"Id=\"" + std::to_wstring(id) + L"\""), ribbon.npos) << id;
    }
    ASSERT_NE(info.commandIcons, nullptr);
    EXPECT_EQ(info.commandIcons->height(), 32);
    EXPECT_GE(info.commandIcons->width(), 12 * 32);

    const wchar_t* other = L"IFoo";
    void* untouched = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(host.view()->OnEvent(Orvane3::VIEW_EVENT_QUERY_INTERFACE,
                                   reinterpret_cast<WPARAM>(&other),
                                   reinterpret_cast<LPARAM>(&untouched)),
              0);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    ASSERT_NE(host.braxel(), nullptr);

    Orvane3::ViewCommandUI ui;
    host.view()->OnEvent(Orvane3::VIEW_EVENT_UPDATE_UI, 201, reinterpret_cast<LPARAM>(&ui));
    EXPECT_TRUE(ui.handled);
    EXPECT_TRUE(ui.enabled);
    host.view()->OnEvent(Orvane3::VIEW_EVENT_UPDATE_UI, 301, reinterpret_cast<LPARAM>(&ui));
    EXPECT_FALSE(ui.enabled);
    host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, 102, 0);
    host.view()->OnEvent(Orvane3::VIEW_EVENT_UPDATE_UI, 102, reinterpret_cast<LPARAM>(&ui));
    EXPECT_TRUE(ui.checked);
}

TEST(BraxelViewTest, EditExportReloadAndGenerate) {
    const fs::path dir = fs::temp_directory_path() / ("braxel_view_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::wstring file = platform::PathToWide(dir / "chart.trig");
    std::wstring expected;
    {
        ViewHost host;
        Orvane3::IBraxel* braxel = host.braxel();
        ASSERT_TRUE(braxel->LoadFunctions(L""));
        EXPECT_FALSE(braxel->SetInfo(L"<BUSLIST"));
        ASSERT_TRUE(braxel->SetInfo(kBuses.c_str()));
        // The toolbox: the link group and the catalogue's functions.
        Toolbox* tools = host.space()->Tools();
        ASSERT_EQ(tools->topLevelItemCount(), 2);
        EXPECT_EQ(tools->topLevelItem(0)->childCount(), 1);
        EXPECT_GE(tools->topLevelItem(1)->childCount(), 6);

        // A data step dropped on the start link splits it.
        host.Drop(1, host.At({1500, 1500}));
        ChartController& c = host.chart()->Control();
        ASSERT_EQ(c.GetChart().Size(), 5u);
        // "后退" is offered after the edit and takes it back; "重做" brings it again.
        Orvane3::ViewCommandUI ui;
        host.view()->OnEvent(Orvane3::VIEW_EVENT_UPDATE_UI, CMD_UNDO, reinterpret_cast<LPARAM>(&ui));
        EXPECT_TRUE(ui.enabled);
        host.view()->OnEvent(Orvane3::VIEW_EVENT_UPDATE_UI, CMD_REDO, reinterpret_cast<LPARAM>(&ui));
        EXPECT_FALSE(ui.enabled);
        host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_UNDO, 0);
        EXPECT_EQ(c.GetChart().Size(), 3u);
        host.view()->OnEvent(Orvane3::VIEW_EVENT_UPDATE_UI, CMD_REDO, reinterpret_cast<LPARAM>(&ui));
        EXPECT_TRUE(ui.enabled);
        host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_REDO, 0);
        ASSERT_EQ(c.GetChart().Size(), 5u);
        // A timer step beside it, then a False link from the data step to it, drawn with the
        // connect tool.
        host.Drop(7, host.At({1700, 1500}));
        ASSERT_EQ(c.GetChart().Size(), 6u);
        host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_CONNECT_MODE, 0);
        host.Drag(host.At({1500, 1500}), host.At({1700, 1500}));
        ASSERT_EQ(c.GetChart().Size(), 7u);
        auto& link = static_cast<CLine&>(*c.GetChart().Shapes()[6]);
        EXPECT_EQ(link.startId, 3);
        EXPECT_EQ(link.endId, 5);
        host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_SELECT_MODE, 0);
        // A double click on the new link makes it the False branch.
        QPoint mid = host.At(link.GetHandlePoint(1));
        host.Mouse(QEvent::MouseButtonPress, mid, Qt::LeftButton);
        host.Mouse(QEvent::MouseButtonRelease, mid, Qt::NoButton);
        host.Mouse(QEvent::MouseButtonDblClick, mid, Qt::LeftButton);
        host.Mouse(QEvent::MouseButtonRelease, mid, Qt::NoButton);
        EXPECT_EQ(link.flag, 0);
        // The timer step needs an exit of its own: a True link to the end circle.
        host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_CONNECT_MODE, 0);
        host.Drag(host.At({1700, 1500}), host.At({1500, 1600}));
        host.view()->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_SELECT_MODE, 0);

        ASSERT_TRUE(braxel->GetTriggerText(&expected)) << platform::WideToUtf8(expected);
        EXPECT_EQ(expected,
                  L"step3_0:if(bus[4294967295]==0){ goto trigger;}else{ goto step5_0;}\n"
                  L"step5_0:if(timer[0]>=1000ns){ goto trigger;}else{ goto step5_0;}\n");

        QApplication::processEvents();
        fs::create_directories(BRAXEL_ARTIFACTS);
        host.window().grab().save(QString::fromStdString(
            (fs::path(BRAXEL_ARTIFACTS) / "braxel_chart.png").string()));

        Orvane3::StoragePtr out(Orvane3::CreateZipStorage(file.c_str()));
        ASSERT_TRUE(out);
        EXPECT_TRUE(braxel->Serialize(out.get(), kSerializeSaveTriggerFile));
        ASSERT_TRUE(out.release()->Release());
    }
    {
        ViewHost fresh;
        Orvane3::StoragePtr in(Orvane3::OpenZipStorage(file.c_str()));
        ASSERT_TRUE(in);
        EXPECT_TRUE(fresh.braxel()->Serialize(in.get(), kSerializeLoadTriggerFile));
        std::wstring text;
        EXPECT_TRUE(fresh.braxel()->GetTriggerText(&text));
        EXPECT_EQ(text, expected);
        EXPECT_EQ(fresh.chart()->Control().GetChart().Size(), 8u);

        // A file without a chart leaves the chart as it was and says why below the chart.
        Orvane3::StoragePtr empty(Orvane3::CreateZipStorage(
            platform::PathToWide(dir / "empty.trig").c_str()));
        Orvane3::IOVStream* other = nullptr;
        ASSERT_TRUE(empty->CreateStream(L"Other.xml", &other));
        other->Write("<x/>", 4);
        other->Release();
        ASSERT_TRUE(empty.release()->Release());
        Orvane3::StoragePtr bad(
            Orvane3::OpenZipStorage(platform::PathToWide(dir / "empty.trig").c_str()));
        ASSERT_TRUE(bad);
        EXPECT_TRUE(fresh.braxel()->Serialize(bad.get(), kSerializeLoadTriggerFile));
        EXPECT_EQ(fresh.chart()->Control().GetChart().Size(), 8u);
        EXPECT_FALSE(fresh.space()->ErrorLine()->isHidden());
    }
    fs::remove_all(dir);
}

TEST(BraxelViewTest, AChartThatCannotBeGeneratedGivesNoText) {
    ViewHost host;
    host.chart()->Control().GetChart().Clear();  // no start circle
    std::wstring text = L"x";
    EXPECT_FALSE(host.braxel()->GetTriggerText(&text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(host.space()->ErrorLine()->text().isEmpty());
}

}  // namespace
}  // namespace flowchart
