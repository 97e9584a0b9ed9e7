// The pictures in the program as a user sees them: the main frame with the real project over
// the installed tree and the device server it starts, one box of every module of the catalogue
// on the canvas with its picture, its medals and its panel of buttons, a stored-data box after
// loading a file, the catalogue's icons, the panes with their icons and the ribbon's command
// images.  The screenshots go to the artifacts folder.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/OVProject.h"
#include "Orvane/ribbon/RibbonBar.h"
#include "Storage/OVStorage.h"
#include "common/IOVProjectManager.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/StoredDataFiles.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

namespace fs = std::filesystem;
using namespace Orvane3;
using namespace std::chrono_literals;

namespace {

const fs::path kBin = ORVANE_BIN_DIR;
const QString kArtifacts = QStringLiteral(SHELL_ARTIFACTS);

using testsupport::SpinFor;
using testsupport::SpinUntil;
using testsupport::SpinUntilStill;

void Save(const QImage& image, const char* name) {
    fs::create_directories(kArtifacts.toStdString());
    EXPECT_TRUE(image.save(kArtifacts + "/" + name));
}

// Pixels of the picture near the art's outline colour (the dark slate every drawing is outlined
// with): none on a bare gradient box.
int InkPixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - 0x25) < 24 && std::abs(c.green() - 0x31) < 24 &&
                 std::abs(c.blue() - 0x3d) < 24;
        }
    return n;
}

int PixelsLike(const QImage& image, const QRect& area, const std::function<bool(QColor)>& like) {
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            n += like(image.pixelColor(x, y));
    return n;
}

bool Red(QColor c) { return c.red() > 170 && c.green() < 100 && c.blue() < 90; }
bool Amber(QColor c) { return c.red() > 200 && c.green() > 130 && c.green() < 190 && c.blue() < 80; }
bool Orange(QColor c) { return c.red() > 200 && c.green() > 60 && c.green() < 120 && c.blue() < 60; }
bool Blue(QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 140; }
bool Green(QColor c) { return c.green() > 130 && c.red() < 90 && c.blue() < 110; }

// The main frame of the program in this process, with node 0's configuration view.
class ProgramFrame {
public:
    ProgramFrame() {
        platform::SetProgramDir(kBin);
        ProjectOptions project;
        project.requireProjectView = true;
        project.requireAnalysisViews = true;
        FrameOptions options;
        options.project = std::make_unique<COVFrameProject>(std::move(project));
        options.settingsDir = settings_.path();
        options.restoreLayout = false;
        options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) {
            return true;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        created_ = frame_->Create();
        if (created_) {
            frame_->resize(1500, 980);
            frame_->show();
        }
    }
    ~ProgramFrame() {
        if (created_) frame_->close();
        frame_.reset();
    }
    bool created() const { return created_; }
    CMainFrame& frame() { return *frame_; }
    COVProject& project() { return static_cast<COVFrameProject*>(frame_->project())->Project(); }

private:
    testsupport::TempFolder settings_;
    std::unique_ptr<CMainFrame> frame_;
    bool created_ = false;
};

// The canvas of the configuration view, where the user drops and arranges the boxes.
class Canvas {
public:
    explicit Canvas(CMainFrame& frame) : frame_(frame) {
        IView* view = frame.project()->GetBuiltinView(0);
        if (view == nullptr) return;
        void* object = nullptr;
        frame.QueryViewInterface(view, kProjectViewInterfaceName, &object);
        view_ = static_cast<IOVProjectManagerView*>(object);
        area_ = view->GetHwnd()->findChild<QAbstractScrollArea*>(QStringLiteral("ProjectCanvas"));
        window_ = view->GetHwnd();
    }
    bool ok() const { return view_ && area_; }
    QWidget* viewport() const { return area_->viewport(); }
    QWidget* window() const { return window_; }

    // Moves the node's box so that its centre lies under the window point.
    bool Place(uint32_t id, QPoint at) {
        const QPoint global = viewport()->mapToGlobal(at);
        int32_t x = global.x(), y = global.y();
        view_->OnDeviceEvent(PROJECT_VIEW_EVENT_MAP_POINT, MessageArg::Pointer(VP_POINT, &x),
                             MessageArg::Pointer(VP_POINT, &y));
        ProjectViewPoint chart{x, y};
        return view_->OnDeviceEvent(PROJECT_VIEW_EVENT_PLACE_NODE, MessageArg::UInt32(id),
                                    MessageArg::Pointer(VP_POINT, &chart)) == 1;
    }
    // The pointer moves to the window point and rests there.
    void Rest(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        // The panel and its button's tip come after rests the canvas itself times.
        SpinFor(900ms);
    }
    QImage Grab() { return viewport()->grab().toImage(); }
    // The canvas takes the links the project made.
    void Reload() { view_->Notify(L"RELOAD_NOLAOUT"); }

private:
    CMainFrame& frame_;
    IOVProjectManagerView* view_ = nullptr;
    QAbstractScrollArea* area_ = nullptr;
    QWidget* window_ = nullptr;
};

std::wstring Medals(COVProject& project, uint32_t id) {
    std::wstring state, medals;
    project.GetDeviceText(id, &state);
    CXMLDOMDocumentHelpPtr doc;
    if (doc.LoadXmlTextToDocument(state)) {
        if (xmlNode* node = doc.SelectSingleNode(L"/INFO/MEDALS")) GetAttributeText(node, L"VALUE", medals);
    }
    return medals;
}

std::wstring Status(COVProject& project, uint32_t id) {
    std::wstring state, status;
    project.GetDeviceText(id, &state);
    CXMLDOMDocumentHelpPtr doc;
    if (doc.LoadXmlTextToDocument(state))
        if (xmlNode* node = doc.SelectSingleNode(L"/INFO/STATUSES"))
            GetAttributeText(node, L"VALUE", status);
    return status;
}

uint32_t Link(COVProject& project, uint32_t from, uint32_t to) {
    uint32_t link = 0;
    EXPECT_TRUE(project.AddDevice(0, &link));
    const std::wstring text = L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" + std::to_wstring(from) +
                              L"\" TO=\"" + std::to_wstring(to) + L"\"></ITEM>";
    EXPECT_TRUE(project.UpdateLink(link, text.c_str()));
    return link;
}

// A data file handed to the project as a drop on the main window hands it over.
uint32_t DropFile(COVProject& project, const fs::path& file) {
    const std::vector<uint32_t> ids = project.NodeIds();
    const std::set<uint32_t> before(ids.begin(), ids.end());
    const std::wstring path = platform::PathToWide(file);
    EXPECT_TRUE(project.ImportDataFile(platform::PathToWide(file.extension()).substr(1), path,
                                       platform::PathToWide(file.stem()), ProjectViewPoint{}));
    for (uint32_t id : project.NodeIds())
        if (!before.count(id)) return id;
    return 0;
}

// The box of a node on the canvas: 90 units square around the point it was placed at.
struct Box {
    uint32_t id;
    QPoint centre;
    const char* name;
};

QRect BoxRect(QPoint centre) { return QRect(centre - QPoint(45, 45), QSize(90, 90)); }

}  // namespace

// The simulated analyzers of the installed tree, the 16-channel one set to trigger.
class TriggeringSimulator {
public:
    explicit TriggeringSimulator(const fs::path& folder) : file_(folder / "Simulator.xml") {
        std::ifstream in(kBin / "Devices/Logic/Simulator.xml");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string sixteen = "<SIGNALS SEED=\"20221101\"";
        const auto at = text.find(sixteen);
        found_ = at != std::string::npos;
        if (found_) text.insert(at + sixteen.size(), " TRIGGER=\"100\"");
        std::ofstream(file_) << text;
        ::setenv("ORVANE_SIMULATOR", file_.c_str(), 1);  // the server the program starts reads it
    }
    ~TriggeringSimulator() { ::unsetenv("ORVANE_SIMULATOR"); }
    bool found() const { return found_; }

private:
    fs::path file_;
    bool found_ = false;
};

TEST(ProgramPictures, EveryModuleOfTheCatalogueShowsItsPicturesOnTheCanvas) {
    App();
    testsupport::TempFolder data;
    TriggeringSimulator simulator(data.path().string());
    ASSERT_TRUE(simulator.found());
    tessaly_test::OwnServerPort port;  // the program's device manager starts the server there
    platform::ScopedPromptHandler prompt([](const platform::PromptRequest&) { return IDOK; });
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = program.project();
    ASSERT_TRUE(SpinUntil([&] { return frame.StatusText(104) != QStringLiteral("在线设备:0"); }, 30s))
        << frame.StatusText(104).toStdString();
    Canvas canvas(frame);
    ASSERT_TRUE(canvas.ok());

    // One box of every module of the catalogue, and the stored-data source three times: with a
    // capture file, with the system's own export of it and with a file it cannot read.
    haldor_test::Capture capture;
    for (uint32_t i = 0; i < 400; ++i) {
        capture.values.push_back(i * 2654435761u);
        capture.bounds.push_back(int64_t(i) * 10);
    }
    capture.bounds.push_back(capture.bounds.back() + 100);
    const fs::path folder = data.path();
    std::ofstream(folder / "capture.qmr", std::ios::binary) << haldor_test::CaptureA(capture);
    std::ofstream(folder / "broken.ovd", std::ios::binary) << std::string(300, 'B');

    const uint32_t analyzer = project.AddUserDevice(100001);
    const uint32_t sixteen = project.AddUserDevice(100032);
    const uint32_t split = project.AddUserDevice(500001);
    const uint32_t processing = project.AddUserDevice(500002);
    const uint32_t spi = project.AddUserDevice(200001);
    const uint32_t can = project.AddUserDevice(200002);
    const uint32_t uart = project.AddUserDevice(200003);
    const uint32_t iic = project.AddUserDevice(200004);
    const uint32_t waveform = project.AddUserDevice(300001);
    for (uint32_t to : {split, processing, spi, can, uart, iic, waveform}) Link(project, analyzer, to);
    canvas.Reload();
    std::vector<Box> boxes = {
        {analyzer, {100, 90}, "analyzer"},     {sixteen, {100, 250}, "16-channel analyzer"},
        {split, {280, 60}, "bus split"},       {processing, {280, 200}, "processing"},
        {spi, {440, 60}, "SPI"},               {can, {440, 200}, "CAN"},
        {uart, {600, 60}, "UART"},             {iic, {600, 200}, "I2C"},
        {waveform, {760, 130}, "waveform"},
    };

    // Files dropped on the program: a capture file, the system's own export of it and a file
    // the source cannot read.
    const uint32_t qmr = DropFile(project, folder / "capture.qmr");
    ASSERT_NE(qmr, 0u);
    ASSERT_TRUE(SpinUntil([&] { return Status(project, qmr) == L"READY"; }))
        << platform::WideToUtf8(Status(project, qmr));
    {
        StoragePtr zip(CreateZipStorage(platform::PathToWide(folder / "export.ovd").c_str()));
        ASSERT_TRUE(zip);
        ASSERT_TRUE(project.FindDevice(qmr)->Serialize(zip.get(), kSerializeSaveNodeData));
    }
    const uint32_t ovd = DropFile(project, folder / "export.ovd");
    ASSERT_NE(ovd, 0u);
    Link(project, qmr, waveform);
    canvas.Reload();
    boxes.push_back({qmr, {280, 400}, "capture file"});
    boxes.push_back({ovd, {440, 400}, "exported file"});

    // A capture on both analyzers; once it has ended, the 16-channel one is set to capture
    // again and again, and the picture is taken while the project still runs.
    frame.ExecuteCommand(ID_PROJECT_RUN);
    ASSERT_TRUE(SpinUntil([&] {
        return Status(project, analyzer) == L"STOP" && Status(project, sixteen) == L"STOP";
    }, 60s)) << platform::WideToUtf8(Status(project, analyzer) + L" " + Status(project, sixteen));
    ASSERT_TRUE(project.DeviceCommand(sixteen, L"REPEAT_RUN"));
    // A file the source cannot read, dropped while the project runs.
    const uint32_t broken = DropFile(project, folder / "broken.ovd");
    ASSERT_NE(broken, 0u);
    boxes.push_back({broken, {600, 400}, "unreadable file"});
    ASSERT_TRUE(SpinUntil([&] { return Medals(project, broken).find(L"ERROR;") != std::wstring::npos; }))
        << platform::WideToUtf8(Medals(project, broken));
    // The user arranges the boxes.
    // (The picture below is waited for with every box at its place.)
    for (const Box& b : boxes) ASSERT_TRUE(canvas.Place(b.id, b.centre)) << b.name;

    // The medals down the left edge of a box, in the order of the module's state: "triggered"
    // in orange, "main device" in blue, "repeating" in green, "error" in red.  The repeating
    // analyzer goes on capturing, so the picture is taken once it shows all three of its own.
    auto medal = [&](QPoint centre, int index) {
        const QRect box = BoxRect(centre);
        return QRect(box.left() + 4, box.top() + 4 + 16 * index, 16, 16);
    };
    const std::map<std::wstring, std::function<bool(QColor)>> colours = {
        {L"TRIGGER", Orange}, {L"MAIN", Blue}, {L"REPEAT_RUN", Green}, {L"ERROR", Red}};
    auto shows = [&](const QImage& image, const Box& b, const std::wstring& medals) {
        int index = 0;
        for (size_t at = 0, end; (end = medals.find(L';', at)) != std::wstring::npos; at = end + 1) {
            auto colour = colours.find(medals.substr(at, end - at));
            if (colour == colours.end() ||
                PixelsLike(image, medal(b.centre, index++), colour->second) <= 20)
                return false;
        }
        return true;
    };
    QImage shot;
    std::wstring shown;
    EXPECT_TRUE(SpinUntil([&] {
        const std::wstring first = Medals(project, analyzer), sixteenth = Medals(project, sixteen);
        shot = canvas.Grab();
        shown = first + L" " + sixteenth + L" " + Medals(project, broken);
        return first.find(L"MAIN;") != std::wstring::npos &&
               sixteenth == L"TRIGGER;MAIN;REPEAT_RUN;" && shows(shot, boxes[0], first) &&
               shows(shot, boxes[1], sixteenth) && shows(shot, boxes[11], L"ERROR;");
    }, 20s)) << platform::WideToUtf8(shown);
    Save(shot, "pictures_canvas.png");
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        // The picture is drawn over the box's gradient.
        const QRect inner = BoxRect(b.centre).adjusted(4, 4, -4, -20);
        EXPECT_GT(InkPixels(shot, inner), 60);
    }

    // The loaded files show the pictures of their kinds in place of the source's own.
    for (const auto& [id, file] : {std::pair{qmr, "res/FileIcon/qmr.bmp"},
                                   std::pair{ovd, "res/FileIcon/ovd.bmp"}}) {
        SCOPED_TRACE(file);
        DeviceTypeInfo info;
        ASSERT_TRUE(project.GetDeviceName(id, &info));
        ASSERT_NE(info.picture, nullptr);
        const QImage expected =
            QImage(QString::fromStdString((kBin / file).string())).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(info.picture->convertToFormat(QImage::Format_ARGB32), expected);
    }

    // The panel of each box, the pointer resting on its first button: the buttons' pictures
    // and the button's tip below.
    const std::vector<std::pair<size_t, std::function<bool(QColor)>>> panels = {
        {0, Amber},   // the analyzer: TRIGGER's edge and arrow
        {2, Blue},    // bus split: BUS_MANAGER
        {3, Blue},    // processing: DEV_SETUP's sliders
        {9, Green},   // a loaded file: RUN
        {11, Green},  // a file that did not load: RUN
    };
    QImage sheet(5 * 130, 150, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int column = 0;
    for (const auto& [index, colour] : panels) {
        const Box& b = boxes[index];
        SCOPED_TRACE(b.name);
        const QRect box = BoxRect(b.centre);
        const QPoint firstButton(box.left() + 1 + 4 + 10, box.top() + 1 + 8 + 10);
        canvas.Rest(firstButton);
        const QImage panel = canvas.Grab();
        EXPECT_GT(PixelsLike(panel, QRect(firstButton - QPoint(10, 10), QSize(20, 20)), colour), 8);
        painter.drawImage(QPoint(column * 130 + 5, 5), panel.copy(box.adjusted(-10, -10, 10, 40)));
        ++column;
    }
    canvas.Rest(QPoint(5, canvas.viewport()->height() - 5));
    painter.end();
    Save(sheet, "pictures_canvas_panels.png");
    frame.ExecuteCommand(ID_PROJECT_STOP);
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() == RUN_READY; }, 30s));

    // The catalogue with the entries' icons, and the tools pane of the pressed analyzer.
    QMouseEvent press(QEvent::MouseButtonPress, boxes[0].centre,
                      canvas.viewport()->mapToGlobal(boxes[0].centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, boxes[0].centre,
                        canvas.viewport()->mapToGlobal(boxes[0].centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas.viewport(), &press);
    QApplication::sendEvent(canvas.viewport(), &release);
    SpinUntilStill(canvas.window());
    Save(canvas.window()->grab().toImage(), "pictures_configuration_view.png");
    QWidget* catalogue = canvas.window()->findChild<QWidget*>(QStringLiteral("DeviceCatalogue"));
    ASSERT_NE(catalogue, nullptr);
    {
        // The whole catalogue, each entry with its icon.
        const QSize size = catalogue->size();
        catalogue->resize(size.width(), 900);
        Save(catalogue->grab().toImage(), "pictures_catalogue.png");
        catalogue->resize(size);
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(catalogue)) {
        int entries = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->parent() == nullptr) continue;
            ++entries;
            EXPECT_FALSE((*it)->icon(0).isNull()) << (*it)->text(0).toStdString();
        }
        EXPECT_GT(entries, 20);
    }
    Save(frame.grab().toImage(), "pictures_program.png");

    // The analyzer's bus manager in the dialog frame: its command bar shows the bus assignment
    // view's command images.
    int commandImages = -1;
    QTimer::singleShot(800, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* bar = top->isVisible() ? top->findChild<QWidget*>(QStringLiteral("ViewDlgToolBar"))
                                         : nullptr;
            if (bar == nullptr) continue;
            commandImages = 0;
            for (QToolButton* button : bar->findChildren<QToolButton*>())
                commandImages += button->icon().isNull() ? -100 : 1;
            QWidget* window = bar->window();
            Save(window->grab().toImage(), "pictures_bus_manager_dialog.png");
            if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
            else window->close();
            return;
        }
    });
    ASSERT_TRUE(project.DeviceCommand(analyzer, L"BUS_MANAGER"));
    SpinUntil([&] { return commandImages >= 0; }, 5s);
    EXPECT_EQ(commandImages, 5) << "every command of the bar shows its image";
}

TEST(ProgramPictures, PanesTabsAndTheRibbonShowTheirImages) {
    App();
    tessaly_test::OwnServerPort port;
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = program.project();
    project.AddUserDevice(100001);
    const uint32_t waveform = project.AddUserDevice(300001);
    ASSERT_NE(waveform, 0u);

    // Every pane a node or the frame opens, shown by its command.
    std::vector<QDockWidget*> holders;
    const std::vector<std::pair<int, const char*>> panes = {
        {ID_BUILTIN_VIEW_FIRST + 1, "marks"},      {ID_BUILTIN_VIEW_FIRST + 2, "aliases"},
        {ID_BUILTIN_VIEW_FIRST + 3, "triggers"},   {ID_BUILTIN_VIEW_FIRST + 4, "search"},
        {ID_BUILTIN_VIEW_FIRST + 5, "measure"},    {ID_BUILTIN_VIEW_FIRST + 6, "statistics"},
        {ID_VERSION_VIEW, "versions"},             {ID_HARDWARE_VIEW, "analyzers"},
    };
    for (const auto& [command, name] : panes) {
        SCOPED_TRACE(name);
        const int selector =
            command <= ID_BUILTIN_VIEW_LAST ? command - ID_BUILTIN_VIEW_FIRST : command + 9;
        IView* view = frame.project()->GetBuiltinView(selector);
        ASSERT_NE(view, nullptr);
        if (!frame.IsViewVisible(view)) frame.ExecuteCommand(command);
        ASSERT_TRUE(frame.IsViewVisible(view));
        QWidget* holder = view->GetHwnd();
        while (holder && !qobject_cast<QDockWidget*>(holder)) holder = holder->parentWidget();
        ASSERT_NE(holder, nullptr) << "held by a pane";
        EXPECT_FALSE(holder->windowIcon().isNull());
        holders.push_back(static_cast<QDockWidget*>(holder));
    }
    // Each pane on top of its place, its title with its icon.
    QImage titles(300, 34 * static_cast<int>(holders.size()) + 40, QImage::Format_ARGB32);
    titles.fill(Qt::white);
    {
        QPainter painter(&titles);
        int y = 0;
        for (QDockWidget* pane : holders) {
            pane->raise();
            SpinUntilStill(pane);
            const QImage shot = pane->grab().toImage();
            painter.drawImage(QPoint(0, y), shot.copy(0, 0, std::min(300, shot.width()), 30));
            y += 34;
        }
    }
    int tabs = 0;
    QStringList plain;  // tabs without their icon
    SpinUntil([&] {
        tabs = 0;
        plain.clear();
        for (QTabBar* bar : frame.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (int i = 0; i < bar->count(); ++i) {
                ++tabs;
                if (bar->tabIcon(i).isNull()) plain << bar->tabText(i);
            }
        }
        return tabs > 0 && plain.isEmpty();
    });
    EXPECT_TRUE(plain.isEmpty()) << "the tabs of the stacked panes take their icons: "
                                 << plain.join(u'|').toStdString();
    EXPECT_GT(tabs, 0) << "some panes share a place";
    {
        // The tabs of the stacked panes below the titles.
        QPainter painter(&titles);
        for (QTabBar* bar : frame.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (bar->isVisible() && bar->count() > 1) {
                painter.drawImage(QPoint(0, titles.height() - 36), bar->grab().toImage());
                break;
            }
        }
    }
    Save(titles, "pictures_pane_titles.png");
    Save(frame.grab().toImage(), "pictures_panes.png");

    // The waveform view's tab and its ribbon tab with the command images.
    for (QMdiSubWindow* child : frame.findChildren<QMdiSubWindow*>())
        EXPECT_FALSE(child->windowIcon().isNull()) << child->windowTitle().toStdString();
    QMdiSubWindow* wave = nullptr;
    for (QMdiSubWindow* child : frame.findChildren<QMdiSubWindow*>())
        if (child->windowTitle().contains(QStringLiteral("波形"))) wave = child;
    ASSERT_NE(wave, nullptr);
    frame.activateWindow();
    QApplication::setActiveWindow(&frame);  // child frames are active only in an active window
    if (auto* area = wave->mdiArea()) area->setActiveSubWindow(wave);
    auto shownButtons = [&] {
        std::vector<QToolButton*> shown;
        for (const QString& caption :
             {QStringLiteral("标准"), QStringLiteral("放大镜"), QStringLiteral("全屏"),
              QStringLiteral("下一页"), QStringLiteral("垂直")}) {
            for (QToolButton* button : frame.ribbon()->findChildren<QToolButton*>())
                if (button->text() == caption && button->isVisible()) shown.push_back(button);
        }
        return shown;
    };
    EXPECT_TRUE(SpinUntil([&] { return shownButtons().size() == 5; }))
        << "the waveform view's tab is shown: " << shownButtons().size() << " of its buttons";
    for (QToolButton* button : shownButtons())
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
    SpinUntilStill(&frame);
    Save(frame.ribbon()->grab().toImage(), "pictures_ribbon_waveform.png");
    Save(frame.grab().toImage(), "pictures_waveform_view.png");
}
