// The configuration view as the project node drives it: the view library loaded by name from
// the installed tree, handed the real project over the test modules, and used as a user does
// — entries dropped from the catalogue, boxes linked with real mouse events, state colours
// from the modules' own state texts, and refusals while the project runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Views/Configuration/ui/Cursors.h"
#include "Views/Configuration/ui/WorkSpace.h"
#include "common/IView.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/InstalledCatalogue.h"
#include "testsupport/MemStorage.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ProjectFixture.h"
#include "testsupport/TempFolder.h"

namespace flowchart {
namespace {

namespace fs = std::filesystem;

// The test modules' catalogue as the program's "DevList.xml" groups it.
class GroupedDevices final : public Orvane3::IOVDeviceManager {
public:
    BOOL GetDeviceList(std::wstring& text) override {
        text = L"<DEVLIST><GROUP NAME=\"1\" CAPTION=\"测试\">"
               L"<ITEM NAME=\"500001\" CAPTION=\"Source\" TIP=\"数据源\"/>"
               L"<ITEM NAME=\"500003\" CAPTION=\"Sink\" TIP=\"接收\"/></GROUP></DEVLIST>";
        return TRUE;
    }
    BOOL Refresh(uint32_t type, std::wstring& text) override { return inner.Refresh(type, text); }
    BOOL CreateDevice(uint32_t type, uint32_t hw, std::wstring& name, Orvane3::IDevice** device,
                      Orvane3::IView** view) override {
        if (type == kProcessingItem && installed)
            return installed->CreateDevice(type, hw, name, device, view);
        return inner.CreateDevice(type, hw, name, device, view);
    }
    FakeDeviceManager inner{kTestDevList};
    // The processing module of the installed tree, whose box offers a button, when set.
    static constexpr uint32_t kProcessingItem = 500002;
    Orvane3::IOVDeviceManager* installed = nullptr;
};

class ConfigurationViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        CBaseDevice::SetModuleFolders({L"project_modules"});
        library_ = platform::LoadLibrary(
            platform::PathToWide(fs::path(ORVANE_BIN_DIR) / "Views" / "Configuration.so"));
        ASSERT_TRUE(library_.IsLoaded()) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<Orvane3::CreateViewFunc>(Orvane3::kCreateViewExport);
        ASSERT_NE(create, nullptr);
        view_ = create();
        window_.resize(1100, 700);
        HWND hwnd = view_->Create(&window_);
        hwnd->setGeometry(0, 0, 1100, 700);
        window_.show();
        const wchar_t* name = Orvane3::kProjectViewInterfaceName;
        void* out = nullptr;
        ASSERT_EQ(view_->OnEvent(Orvane3::VIEW_EVENT_QUERY_INTERFACE,
                                 reinterpret_cast<WPARAM>(&name), reinterpret_cast<LPARAM>(&out)),
                  1);
        projectView_ = static_cast<Orvane3::IOVProjectManagerView*>(out);
        space_ = static_cast<WorkSpace*>(projectView_);

        frame_.nextView = view_;
        frame_.namedInterfaces[{view_, Orvane3::kProjectViewInterfaceName}] = out;
        ProjectOptions options;
        options.deviceManager = &devices_;
        // (Null: the data manager library of the installed tree, which real modules need.)
        if (!realData_) options.dataManager = std::make_unique<FakeDataManager>();
        project_ = std::make_unique<COVProject>(std::move(options));
        ASSERT_TRUE(project_->Init(&frame_)) << project_->InitError();
        QApplication::processEvents();
        space_->Canvas()->viewport()->repaint();  // the first paint centres the canvas
    }
    void TearDown() override {
        if (project_) project_->Close();
        project_.reset();
        if (view_) view_->Release();
        QApplication::processEvents();
    }

    QWidget* Viewport() { return space_->Canvas()->viewport(); }
    ProjectCanvas& Canvas() { return space_->Canvas()->Canvas(); }
    QPoint At(Point chart) {
        Point w = Canvas().View().ToWindow(chart);
        return {w.x, w.y};
    }
    void Drop(uint32_t type, QPoint at) {
        QMimeData data;
        data.setData(kDeviceTypeMime, QByteArray::number(type));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &drop);
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), Viewport()->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &e);
    }
    // The pointer rests: the event loop runs for that long with no further event.
    static void Rest(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(Viewport(), &leave);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i) {
            Mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
        }
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Two modules dropped from the catalogue and linked with the mouse in connect mode.
    std::vector<uint32_t> TwoLinkedModules(Point from, Point to) {
        Drop(500001, At(from));
        Drop(500003, At(to));
        view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_CONNECT_MODE, 0);
        Drag(At(from), At(to));
        view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_SELECT_MODE, 0);
        return UserNodes();
    }
    size_t Links() {
        std::wstring text;
        project_->GetProjectXml(&text);
        size_t n = 0;
        for (size_t at = text.find(L"<LINK "); at != text.npos; at = text.find(L"<LINK ", at + 1))
            ++n;
        return n;
    }
    void Shot(const char* name) {
        QApplication::processEvents();
        Viewport()->repaint();
        fs::create_directories(CONFIGURATION_ARTIFACTS);
        window_.grab().save(
            QString::fromStdString((fs::path(CONFIGURATION_ARTIFACTS) / name).string()));
    }
    std::vector<uint32_t> UserNodes() {
        std::vector<uint32_t> ids;
        for (uint32_t id : project_->NodeIds()) {
            if (id > 100) ids.push_back(id);
        }
        return ids;
    }

    bool realData_ = false;
    bool app_ = (App(), true);  // before any widget
    platform::Library library_;
    QWidget window_;
    Orvane3::IView* view_ = nullptr;
    Orvane3::IOVProjectManagerView* projectView_ = nullptr;
    WorkSpace* space_ = nullptr;
    FakeFrame frame_;
    GroupedDevices devices_;
    std::unique_ptr<COVProject> project_;
};

TEST_F(ConfigurationViewTest, DropLinkShowStateAndRefuseWhileRunning) {
    // The catalogue came from the device manager when the node handed the view its host.
    ASSERT_EQ(space_->Catalogue()->topLevelItemCount(), 1);
    EXPECT_EQ(space_->Catalogue()->topLevelItem(0)->childCount(), 2);

    Drop(500001, At({1300, 1500}));
    Drop(500003, At({1700, 1500}));
    std::vector<uint32_t> nodes = UserNodes();
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_NE(Canvas().Find(nodes[0]), nullptr);
    ASSERT_NE(Canvas().Find(nodes[1]), nullptr);

    // Linking the two boxes links the nodes.
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_CONNECT_MODE, 0);
    Drag(At({1300, 1500}), At({1700, 1500}));
    std::wstring text;
    ASSERT_TRUE(project_->GetProjectXml(&text));
    EXPECT_NE(text.find(L"FROM=\"" + std::to_wstring(nodes[0]) + L"\" TO=\"" +
                        std::to_wstring(nodes[1]) + L"\""),
              text.npos)
        << platform::WideToUtf8(text);
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_SELECT_MODE, 0);

    // The source box takes its colour from its module's state text.
    CBaseDevice* node = project_->FindDevice(nodes[0]);
    ASSERT_NE(node, nullptr);
    node->GetModule()->Command(
        L"DESCRIPTION <INFO><STATUSES><STATUS NAME=\"RUN\" COLOR1=\"0;177;44\" "
        L"COLOR2=\"0;177;44\"/></STATUSES></INFO>");
    node->GetModule()->Command(L"STATE <INFO><STATUSES VALUE=\"RUN\"/></INFO>");
    EXPECT_TRUE(projectView_->OnDeviceEvent(9, Orvane3::MessageArg::UInt32(nodes[0]),
                                            Orvane3::MessageArg::Void()));
    projectView_->Notify(nullptr);  // the 100 ms refresh
    auto* box = static_cast<CDeviceShape*>(Canvas().Find(nodes[0]));
    EXPECT_EQ(box->StateName(), L"RUN");
    EXPECT_EQ(box->Color1().g, 177);

    QApplication::processEvents();
    Viewport()->repaint();
    fs::create_directories(CONFIGURATION_ARTIFACTS);
    window_.grab().save(QString::fromStdString(
        (fs::path(CONFIGURATION_ARTIFACTS) / "configuration_canvas.png").string()));

    // While the project runs nothing is dropped or deleted.
    projectView_->OnDeviceEvent(0, Orvane3::MessageArg::Bool(true), Orvane3::MessageArg::Void());
    Drop(500003, At({1500, 1800}));
    EXPECT_EQ(UserNodes().size(), 2u);
    Mouse(QEvent::MouseButtonPress, At({1300, 1500}), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, At({1300, 1500}), Qt::NoButton);
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_DELETE, 0);
    EXPECT_EQ(UserNodes().size(), 2u);
    projectView_->OnDeviceEvent(0, Orvane3::MessageArg::Bool(false), Orvane3::MessageArg::Void());
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_DELETE, 0);
    EXPECT_EQ(UserNodes().size(), 1u);
}

// The view over the data manager of the installed tree, for the installed modules.
class ConfigurationViewOnRealData : public ConfigurationViewTest {
protected:
    ConfigurationViewOnRealData() {
        realData_ = true;
        platform::SetProgramDir(ORVANE_BIN_DIR);
        installed_ = std::make_unique<Orvane3::InstalledCatalogue>(
            std::vector<Orvane3::InstalledCatalogue::Module>{{GroupedDevices::kProcessingItem,
                                                              L"DataProcess\\Rundel.dll",
                                                              L"DataProcess", L"数据处理"}});
        devices_.installed = installed_.get();
    }
    ~ConfigurationViewOnRealData() override { platform::SetProgramDir({}); }

    std::unique_ptr<Orvane3::InstalledCatalogue> installed_;
};

// The module panel of a box, as the pointer of a user brings it: it shows once the pointer
// has rested on the box for half a second, with the module's own buttons, and goes when the
// pointer leaves the canvas.
TEST_F(ConfigurationViewOnRealData, TheModulePanelShowsWhileThePointerRestsOnABox) {
    const uint32_t id = project_->AddUserDevice(GroupedDevices::kProcessingItem);
    ASSERT_NE(id, 0u);
    projectView_->Notify(L"RELOAD");
    projectView_->Notify(nullptr);  // the 100 ms refresh reads the module's state
    auto* box = static_cast<CDeviceShape*>(Canvas().Find(id));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->ModuleButtons().size(), 1u) << "the processing module's one button";
    EXPECT_EQ(box->ModuleButtons()[0].tip, L"配置总线");
    // Moved onto the box, where the panel's first button will be, and left there: the panel
    // comes after half a second with no further move, that button lit and its tip below.
    const QPoint corner = At({box->rect.left, box->rect.top});
    Mouse(QEvent::MouseMove, corner + QPoint(16, 19), Qt::NoButton);
    EXPECT_FALSE(box->PanelShown()) << "not at once";
    Rest(std::chrono::milliseconds(400));
    EXPECT_FALSE(box->PanelShown()) << "not before half a second";
    Rest(std::chrono::milliseconds(200));
    EXPECT_TRUE(box->PanelShown()) << "the pointer rested on the box for 0.6 s";
    Shot("module_panel_after_rest.png");

    Leave();
    EXPECT_FALSE(box->PanelShown()) << "the pointer left the canvas";
    Rest(std::chrono::milliseconds(700));
    EXPECT_FALSE(box->PanelShown()) << "and stays closed while the pointer is away";

    // The half second counts from entering the box, however the pointer moves on it; off the
    // box the panel goes at once.
    Mouse(QEvent::MouseMove, At(box->rect.Center()) + QPoint(-10, 0), Qt::NoButton);
    for (int i = 0; i < 4; ++i) {
        Rest(std::chrono::milliseconds(100));
        Mouse(QEvent::MouseMove, At(box->rect.Center()) + QPoint(-10 + 5 * i, 0), Qt::NoButton);
    }
    Rest(std::chrono::milliseconds(200));
    EXPECT_TRUE(box->PanelShown());
    Mouse(QEvent::MouseMove, At({box->rect.right + 200, box->rect.bottom + 200}), Qt::NoButton);
    EXPECT_FALSE(box->PanelShown()) << "the pointer left the box";
}

TEST_F(ConfigurationViewTest, InterfaceNamesEventsAndSavedPositions) {
    const wchar_t* other = L"iovprojectmanagerview";
    void* untouched = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(view_->OnEvent(Orvane3::VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&other),
                             reinterpret_cast<LPARAM>(&untouched)),
              0);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x77));
    EXPECT_TRUE(projectView_->Notify(L"reload"));  // not a command: nothing happens

    uint32_t a = project_->AddUserDevice(500001);
    projectView_->Notify(L"RELOAD");
    ASSERT_NE(Canvas().Find(a), nullptr);
    // Event 6 places the node at a canvas point; event 8 lists the selection.
    Orvane3::ProjectViewPoint at{640, 480};
    EXPECT_EQ(projectView_->OnDeviceEvent(6, Orvane3::MessageArg::UInt32(a),
                                          Orvane3::MessageArg::Pointer(Orvane3::VP_POINT, &at)),
              1);
    EXPECT_EQ(Canvas().Find(a)->rect.Center(), (Point{640, 480}));
    std::wstring selection;
    projectView_->OnDeviceEvent(8, Orvane3::MessageArg::OutText(&selection),
                                Orvane3::MessageArg::Void());
    EXPECT_EQ(selection.rfind(L"<LIST>\r\n", 0), 0u);
    // Event 7 outside the window answers (-1, -1).
    int32_t x = -50000, y = -50000;
    EXPECT_EQ(projectView_->OnDeviceEvent(7, Orvane3::MessageArg::Pointer(Orvane3::VP_POINT, &x),
                                          Orvane3::MessageArg::Pointer(Orvane3::VP_POINT, &y)),
              0);
    EXPECT_EQ(x, -1);

    // Saved through the node into a real zip container, read back into the canvas.
    const fs::path dir = fs::temp_directory_path() / ("cfg_view_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::wstring file = platform::PathToWide(dir / "p.ov");
    {
        Orvane3::StoragePtr out(Orvane3::CreateZipStorage(file.c_str()));
        ASSERT_TRUE(out);
        EXPECT_TRUE(project_->ProjectDevice()->Serialize(out.get(), kSerializeSaveProject));
        ASSERT_TRUE(out.release()->Release());
    }
    Canvas().Find(a)->MoveCenterTo(100, 100);
    {
        Orvane3::StoragePtr in(Orvane3::OpenZipStorage(file.c_str()));
        ASSERT_TRUE(in);
        EXPECT_TRUE(project_->ProjectDevice()->Serialize(in.get(), kSerializeLoadProject));
    }
    EXPECT_EQ(Canvas().Find(a)->rect.Center(), (Point{640, 480}));
    fs::remove_all(dir);
}

// Deleting a module takes its links with it, from the project and from the canvas, and the
// tip that named it.
TEST_F(ConfigurationViewTest, DeletingAModuleTakesItsLinksAndItsNameTip) {
    const std::vector<uint32_t> nodes = TwoLinkedModules({1300, 1500}, {1700, 1500});
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(Links(), 1u);
    ASSERT_EQ(Canvas().GetChart().Size(), 3u);

    // The pointer rests on the first box: its name shows.
    const QPoint on = At({1300, 1500});
    Mouse(QEvent::MouseMove, on, Qt::NoButton);
    Rest(std::chrono::milliseconds(CanvasWindow::kTipDelayMs + 150));
    ASSERT_EQ(space_->Canvas()->TipBox(), nodes[0]);
    EXPECT_TRUE(space_->Canvas()->Tip()->isVisible());
    // Selected alone and deleted with the key.
    Mouse(QEvent::MouseButtonPress, At({2200, 2200}), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, At({2200, 2200}), Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, on, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, on, Qt::NoButton);
    ASSERT_EQ(Canvas().Selection().size(), 1u);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(space_->Canvas(), &del);
    EXPECT_EQ(UserNodes(), std::vector<uint32_t>{nodes[1]});
    EXPECT_EQ(Links(), 0u) << "the link went with the module";
    EXPECT_EQ(Canvas().GetChart().Size(), 1u) << "nothing of it is left on the canvas";
    EXPECT_EQ(space_->Canvas()->TipBox(), 0u);
    EXPECT_FALSE(space_->Canvas()->Tip()->isVisible());
    Shot("canvas_after_delete.png");
}

// A project opened again shows its boxes where they were, none selected, and in the window,
// however the canvas was scrolled when the file was opened.
TEST_F(ConfigurationViewTest, AReopenedProjectShowsItsBoxesUnselectedInTheWindow) {
    ASSERT_EQ(TwoLinkedModules({1300, 1500}, {1700, 1500}).size(), 2u);
    testsupport::TempFolder folder("cfg_reopen");
    const fs::path file = folder.path() / "p.ov";
    std::wstring error;
    ASSERT_TRUE(project_->SaveToFile(file, &error)) << platform::WideToUtf8(error);

    // Another session: a smaller window, the canvas scrolled elsewhere.
    window_.resize(800, 500);
    view_->GetHwnd()->setGeometry(0, 0, 800, 500);
    QApplication::processEvents();
    Canvas().SetScroll(2200, 2200);
    space_->Canvas()->Refresh();
    project_->Reset();
    ASSERT_TRUE(project_->LoadFromFile(file, &error)) << platform::WideToUtf8(error);
    QApplication::processEvents();
    Viewport()->repaint();

    const std::vector<uint32_t> nodes = UserNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_TRUE(Canvas().Selection().empty());
    EXPECT_EQ(Canvas().Find(nodes[0])->rect.Center(), (Point{1300, 1500}));
    const QRect port = Viewport()->rect();
    for (const auto& shape : Canvas().GetChart().Shapes()) {
        const Rect r = shape->GetRect();
        const Point a = Canvas().View().ToWindow({r.left, r.top});
        const Point b = Canvas().View().ToWindow({r.right, r.bottom});
        EXPECT_TRUE(port.contains(QRect(QPoint(a.x, a.y), QPoint(b.x, b.y))))
            << "shape " << shape->id << " at " << a.x << "," << a.y << " - " << b.x << ","
            << b.y << " in a window of " << port.width() << " by " << port.height();
    }
    Shot("canvas_reopened.png");
}

// A box's name tip as the tooltip context times it: after the pointer has rested on the box
// for a second, for five seconds at most, gone when the pointer leaves the box or the canvas;
// a tip gone by time comes again only after the pointer has left its box.  Qt's own tooltip
// event shows nothing.
TEST_F(ConfigurationViewTest, TheNameTipFollowsThePointerWithItsDelays) {
    const std::vector<uint32_t> nodes = TwoLinkedModules({1300, 1500}, {1700, 1500});
    ASSERT_EQ(nodes.size(), 2u);
    CanvasWindow* window = space_->Canvas();
    const QPoint first = At({1300, 1500});
    const QPoint second = At({1700, 1500});

    QHelpEvent qtTip(QEvent::ToolTip, first, Viewport()->mapToGlobal(first));
    QApplication::sendEvent(Viewport(), &qtTip);
    EXPECT_FALSE(window->Tip()->isVisible());

    // Moving on the box keeps the tip away; resting brings it after a second.
    Mouse(QEvent::MouseMove, first, Qt::NoButton);
    Rest(std::chrono::milliseconds(600));
    Mouse(QEvent::MouseMove, first + QPoint(3, 2), Qt::NoButton);
    Rest(std::chrono::milliseconds(700));
    EXPECT_FALSE(window->Tip()->isVisible()) << "the pointer moved 0.7 s ago";
    Rest(std::chrono::milliseconds(450));
    ASSERT_TRUE(window->Tip()->isVisible());
    EXPECT_EQ(window->TipBox(), nodes[0]);
    EXPECT_NE(window->Tip()->Document().toPlainText().toStdWString().find(
                  static_cast<CDeviceShape*>(Canvas().Find(nodes[0]))->Name()),
              std::wstring::npos);
    {
        // The tip is a window of its own: drawn over the canvas where it stands.
        QApplication::processEvents();
        QPixmap picture = window_.grab();
        QPainter painter(&picture);
        painter.drawPixmap(window_.mapFromGlobal(window->Tip()->pos()), window->Tip()->grab());
        painter.end();
        fs::create_directories(CONFIGURATION_ARTIFACTS);
        picture.save(QString::fromStdString(
            (fs::path(CONFIGURATION_ARTIFACTS) / "canvas_name_tip.png").string()));
    }

    // From one box's tip to the other box: its tip at once.
    Mouse(QEvent::MouseMove, second, Qt::NoButton);
    Rest(std::chrono::milliseconds(50));
    EXPECT_TRUE(window->Tip()->isVisible());
    EXPECT_EQ(window->TipBox(), nodes[1]);

    // Five seconds on screen at most; not again while the pointer stays on the box.
    Rest(std::chrono::milliseconds(CanvasWindow::kTipShownMs - 400));
    EXPECT_TRUE(window->Tip()->isVisible());
    Rest(std::chrono::milliseconds(600));
    EXPECT_FALSE(window->Tip()->isVisible()) << "shown for five seconds";
    Mouse(QEvent::MouseMove, second + QPoint(2, 0), Qt::NoButton);
    Rest(std::chrono::milliseconds(CanvasWindow::kTipDelayMs + 200));
    EXPECT_FALSE(window->Tip()->isVisible()) << "not again before the pointer leaves the box";

    // Off the box and back: the delay again; then the pointer leaves the canvas.
    Mouse(QEvent::MouseMove, At({1500, 1900}), Qt::NoButton);
    Mouse(QEvent::MouseMove, second, Qt::NoButton);
    Rest(std::chrono::milliseconds(CanvasWindow::kTipDelayMs + 150));
    EXPECT_TRUE(window->Tip()->isVisible());
    Leave();
    EXPECT_FALSE(window->Tip()->isVisible()) << "the pointer left the canvas";
    EXPECT_EQ(window->TipBox(), 0u);
    // Leaving the box for the empty canvas hides it too.
    Mouse(QEvent::MouseMove, first, Qt::NoButton);
    Rest(std::chrono::milliseconds(CanvasWindow::kTipDelayMs + 150));
    ASSERT_TRUE(window->Tip()->isVisible());
    Mouse(QEvent::MouseMove, At({1500, 1900}), Qt::NoButton);
    EXPECT_FALSE(window->Tip()->isVisible()) << "the pointer left the box";
}

// The cursors of the modes and the splitters are the view's own pictures.
TEST_F(ConfigurationViewTest, ModesAndSplittersShowTheirCursors) {
    auto same = [](const QCursor& cursor, int resource) {
        return cursor.shape() == Qt::BitmapCursor &&
               cursor.pixmap().toImage() == CursorPicture(resource).toImage();
    };
    const QPoint empty = At({200, 200});
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_CONNECT_MODE, 0);
    Mouse(QEvent::MouseMove, empty, Qt::NoButton);
    EXPECT_TRUE(same(Viewport()->cursor(), kCursorConnect));
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_PAN_MODE, 0);
    Mouse(QEvent::MouseMove, empty, Qt::NoButton);
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::PointingHandCursor);
    view_->OnEvent(Orvane3::VIEW_EVENT_COMMAND, CMD_SELECT_MODE, 0);
    Mouse(QEvent::MouseMove, empty, Qt::NoButton);
    EXPECT_EQ(Viewport()->cursor().shape(), Qt::ArrowCursor);

    auto* split = space_->findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    QSplitter* outer = split->orientation() == Qt::Horizontal ? split : nullptr;
    QSplitter* inner = nullptr;
    for (QSplitter* s : space_->findChildren<QSplitter*>()) {
        if (s->orientation() == Qt::Horizontal) outer = s;
        if (s->orientation() == Qt::Vertical) inner = s;
    }
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(same(outer->handle(1)->cursor(), kCursorVerticalSplitter));
    EXPECT_TRUE(same(inner->handle(1)->cursor(), kCursorHorizontalSplitter));

    // A module dragged over the canvas may be dropped, except while the project runs.
    QMimeData data;
    data.setData(kDeviceTypeMime, QByteArray::number(500001));
    const QPoint at = At({1500, 1500});
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &enter);
    QDragMoveEvent idle(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &idle);
    EXPECT_TRUE(idle.isAccepted());
    EXPECT_EQ(idle.dropAction(), Qt::CopyAction);
    projectView_->OnDeviceEvent(0, Orvane3::MessageArg::Bool(true), Orvane3::MessageArg::Void());
    QDragMoveEvent running(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &running);
    EXPECT_EQ(running.dropAction(), Qt::MoveAction) << "shown with the not-allowed sign";
    projectView_->OnDeviceEvent(0, Orvane3::MessageArg::Bool(false), Orvane3::MessageArg::Void());
}

// A project whose box positions the original layout wrote (window points of the canvas, no
// mark) opens with each box where it stood in the window; a file of this program opens with
// its boxes where they were on the canvas, however the canvas is scrolled when it opens.
TEST_F(ConfigurationViewTest, ProjectsOfTheOriginalLayoutOpenWhereTheirBoxesWere) {
    ASSERT_EQ(TwoLinkedModules({1300, 1500}, {1700, 1500}).size(), 2u);
    Canvas().SetScroll(900, 1100);
    space_->Canvas()->Refresh();
    ::MemStorage file;
    ASSERT_TRUE(project_->Serialize(&file, kSerializeSaveProject));
    auto child = [](::MemStorage* in, const wchar_t* name) {
        auto it = in->children.find(name);
        return it != in->children.end() ? it->second.get() : nullptr;
    };
    ::MemStorage* flowchart =
        child(child(child(&file, L"ProjectDevice"), L"ProjectView"), L"Flowchart");
    ASSERT_NE(flowchart, nullptr);
    const std::wstring ours = platform::Utf16leToWide(flowchart->streams.at(kPositionStream));
    EXPECT_NE(ours.find(L"VERSION=\"2\""), std::wstring::npos) << platform::WideToUtf8(ours);

    // The same file as the original layout writes it: the items' window points alone.
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(ours));
    std::wstring original = L"<SHAPE_INFO>";
    std::map<std::wstring, QPoint> shownAt;
    for (xmlNode* item : doc.SelectNodes(L"/SHAPE_INFO/ITEM")) {
        std::wstring id, x, y;
        GetAttributeText(item, L"ID", id);
        GetAttributeText(item, L"PX", x);
        GetAttributeText(item, L"PY", y);
        original += L"<ITEM ID=\"" + id + L"\" PX=\"" + x + L"\" PY=\"" + y + L"\"/>";
        shownAt[id] = QPoint(std::stoi(x), std::stoi(y));
    }
    original += L"</SHAPE_INFO>";

    struct Case {
        const char* what;
        std::wstring positions;
        bool original;
    } cases[] = {{"this program's file", ours, false}, {"the original's file", original, true}};
    for (const Case& k : cases) {
        flowchart->streams[kPositionStream] = platform::WideToUtf16le(k.positions);
        project_->Reset();
        // The canvas stands elsewhere when the file comes.
        Canvas().SetScroll(k.original ? 500 : 200, k.original ? 700 : 300);
        ASSERT_TRUE(project_->Serialize(&file, kSerializeLoadProject)) << k.what;
        QApplication::processEvents();
        const std::vector<uint32_t> nodes = UserNodes();
        ASSERT_EQ(nodes.size(), 2u) << k.what;
        std::wstring text;
        project_->GetProjectXml(&text);
        Orvane3::CXMLDOMDocumentHelpPtr projectDoc;
        ASSERT_TRUE(projectDoc.LoadXmlTextToDocument(text));
        for (xmlNode* node : projectDoc.SelectNodes(L"/PROJECT/DEVICE")) {
            std::wstring id, old;
            GetAttributeText(node, L"ID", id);
            GetAttributeText(node, L"OLDID", old);
            if (std::stoul(id) < 101) continue;
            const Point centre = Canvas().Find(std::stoul(id))->rect.Center();
            if (k.original) {
                // On the screen where they stood when the file was written.
                const Point window = Canvas().View().ToWindow(centre);
                EXPECT_EQ(QPoint(window.x, window.y), shownAt.at(old)) << k.what << " " << id;
                EXPECT_EQ(centre.y, 1500 - 400) << "moved on the canvas with its scroll";
            } else {
                EXPECT_TRUE(centre == (Point{1300, 1500}) || centre == (Point{1700, 1500}))
                    << k.what << " " << centre.x << "," << centre.y;
            }
        }
    }
}

}  // namespace
}  // namespace flowchart
