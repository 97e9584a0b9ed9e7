// Every command of the program, in its real main frame over the installed tree: a project that
// holds every module of the catalogue and every view, then every ribbon command, every command
// of every view's command bar, every button of the module panels on the canvas and of the
// panes, and every item of every context menu (rows, marks, canvas, tabs, panes, trees, lists).
// Each must change the program's state or show something (a window or pane, a dialog, a
// message, a file); the table kRows at the end says what each must do, and the test fails on a
// command that does nothing, on one that does other than its row says, and on a command the
// table does not know.  What every command did is written to
// build/tests/artifacts/commands/commands.txt.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDialog>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/OVProject.h"
#include "Orvane/project/ProjectDevice.h"
#include "Orvane/ribbon/RibbonBar.h"
#include "Orvane/ribbon/RibbonLayout.h"
#include "Views/Lessivo/MainView.h"
#include "common/MessageArg.h"
#include "common/propgrid/FileDialog.h"
#include "common/propgrid/PropertiesPane.h"
#include "common/propgrid/PropertyGrid.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/MainFramePanes.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

namespace fs = std::filesystem;
using namespace Orvane3;
using namespace std::chrono_literals;

namespace {

const fs::path kBin = ORVANE_BIN_DIR;
const fs::path kShots = COMMANDS_ARTIFACTS;

using testsupport::SpinUntil;
using testsupport::SpinUntilServed;
using testsupport::SpinUntilStill;

// A window of time, for what the harness cannot name before it happens (the effects of a
// command, what a view draws by itself) and for rests the program itself times.
void Wait(std::chrono::milliseconds time) { testsupport::SpinFor(time); }

std::string U8(const QString& text) {
    return text.toStdString();
}
std::string U8(const std::wstring& text) {
    return platform::WideToUtf8(text);
}

// A menu or button caption without its accelerator mark and its "...".
QString Plain(QString text) {
    text.remove(QLatin1Char('&'));
    const int open = text.indexOf(QStringLiteral("(&"));
    if (open >= 0) text.truncate(open);
    const QRegularExpression accel(QStringLiteral("\\([A-Z]\\)$"));
    text.remove(accel);
    if (text.endsWith(QStringLiteral("..."))) text.chop(3);
    return text.trimmed();
}

std::string FileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- what a command did -----------------------------------------------------------------

enum Effect : unsigned {
    kDialog = 1u << 0,      // a dialog came up (the test closes it)
    kMessage = 1u << 1,     // a message box
    kFileDialog = 1u << 2,  // a file dialog
    kFile = 1u << 3,        // a file was written
    kWindow = 1u << 4,      // a window or pane came, went or came to the front; a tab chosen
    kProject = 1u << 5,     // the project changed: nodes, links, places, run state
    kSettings = 1u << 6,    // the program's settings changed, or the updater was started
    kChecks = 1u << 7,      // a command became checked, unchecked, enabled or disabled
    kPicture = 1u << 8,     // a view's picture changed
    kSheet = 1u << 9,       // the property pane shows another sheet, or other values
    kClipboard = 1u << 10,  // something was put on the clipboard
    kModule = 1u << 11,     // a module went into another state (it ran, paused, stopped ...)
    // Not effects: what a row may say instead.
    kDisabled = 1u << 20,  // the command cannot be given here, and says so by being greyed
};

const std::pair<Effect, const char*> kEffectNames[] = {
    {kDialog, "dialog"},     {kMessage, "message"}, {kFileDialog, "file dialog"},
    {kFile, "file"},         {kWindow, "window"},   {kProject, "project"},
    {kSettings, "settings"}, {kChecks, "checks"},   {kPicture, "picture"},
    {kSheet, "sheet"},       {kClipboard, "clipboard"}, {kModule, "module"},
    {kDisabled, "disabled"},
};

std::string EffectText(unsigned effects) {
    std::string text;
    for (const auto& [effect, name] : kEffectNames) {
        if ((effects & effect) == 0) continue;
        if (!text.empty()) text += "+";
        text += name;
    }
    return text.empty() ? "nothing" : text;
}

// What shows up while a command runs, each answered the way a row asks.
struct Shown {
    std::vector<std::string> dialogs;
    std::vector<std::string> messages;
    std::vector<std::string> fileDialogs;
};

// The state of the program that a command can change.
struct Snapshot {
    std::set<std::string> windows;
    std::string project;
    std::string settings;
    std::map<int, std::string> actions;
    std::map<std::string, QByteArray> pictures;
    std::string sheet;
    std::map<std::string, uintmax_t> files;
    QString clipboard;
};

// ---- the test's user: dialogs, boxes, file dialogs and menus --------------------------------

// Answers every dialog, box and file dialog that a command brings up, and works the menus:
// each one that opens is read (its items with their paths) and, when a path is asked for,
// that item is chosen with the keyboard, as a user would; otherwise the menu is closed.
class User : public QObject {
public:
    User() {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }
    ~User() override { timer_.stop(); }

    Shown* shown = nullptr;
    // Answer of a message box: IDCANCEL where there is one (nothing is done), else IDNO,
    // else IDOK; a row may ask for another.
    int answer = IDCANCEL;
    // The file a file dialog is answered with; none cancels it.
    std::optional<std::wstring> file;
    // A dialog a row handles itself (nullptr: the dialog is cancelled).
    std::function<bool(QWidget*)> dialog;
    std::string shotName;

    // The menu to choose from: the captions on the way to the item.
    std::vector<QString> path;
    // The items of the last menu read, each by its path, with whether it was enabled.
    std::vector<std::pair<std::vector<QString>, bool>> items;
    bool menuSeen = false;
    bool chosen = false;

    int Prompt(const platform::PromptRequest& r) {
        if (shown) shown->messages.push_back(U8(r.text));
        const UINT buttons = r.buttons();
        int a = answer;
        if (buttons == MB_OK) return IDOK;
        if (a == IDCANCEL && (buttons == MB_YESNO)) a = IDNO;
        if (a == IDNO && buttons == MB_OKCANCEL) a = IDCANCEL;
        return a;
    }
    std::optional<std::wstring> FileDialog(const FileDialogRequest& r) {
        if (shown)
            shown->fileDialogs.push_back(U8(r.title.empty() ? std::wstring(L"(file dialog)")
                                                            : r.title));
        return file;
    }

private:
    void ReadMenu(QMenu* menu, std::vector<QString> prefix) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible()) continue;
            std::vector<QString> here = prefix;
            here.push_back(Plain(action->text()));
            if (action->menu() != nullptr) {
                ReadMenu(action->menu(), here);
            } else {
                items.emplace_back(here, action->isEnabled());
            }
        }
    }
    void Tick() {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            Menu(menu);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || handled_.count(modal) != 0) return;
        if (!modal->isVisible()) return;
        handled_.insert(modal);
        QPointer<QWidget> guard(modal);
        const QString title = modal->windowTitle().isEmpty() ? modal->objectName()
                                                             : modal->windowTitle();
        if (shown) shown->dialogs.push_back(U8(title));
        if (!shotName.empty()) {
            fs::create_directories(kShots);
            modal->grab().save(QString::fromStdString((kShots / (shotName + ".png")).string()));
        }
        // Later, so that a dialog whose showing is still on its way is not closed under it.
        QTimer::singleShot(50, this, [this, guard] {
            if (guard == nullptr || !guard->isVisible()) return;
            if (dialog && dialog(guard)) return;
            if (auto* d = qobject_cast<QDialog*>(guard.data())) {
                d->reject();
            } else {
                guard->close();
            }
        });
    }
    // Closes every menu that is open, submenus and the menu they belong to.
    static void CloseMenus() {
        for (int i = 0; i < 8; ++i) {
            QWidget* popup = QApplication::activePopupWidget();
            if (popup == nullptr) return;
            popup->close();
        }
    }
    void Menu(QMenu* menu) {
        // A choice that does not come about within a second is given up.
        if (path.empty()) ticks_ = 0;
        if (!path.empty() && ++ticks_ > 50) {
            path.clear();
            depth_ = 0;
            ticks_ = 0;
            CloseMenus();
            return;
        }
        if (depth_ == 0) {
            menuSeen = true;
            items.clear();
            ReadMenu(menu, {});
        }
        if (path.empty() || depth_ >= path.size()) {
            depth_ = 0;
            CloseMenus();
            return;
        }
        QAction* target = nullptr;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && Plain(action->text()) == path[depth_]) target = action;
        if (target == nullptr) {
            // The submenu asked for has not opened yet: the next tick looks again.
            if (depth_ > 0 && menu->menuAction() != nullptr &&
                Plain(menu->menuAction()->text()) != path[depth_ - 1])
                return;
            depth_ = 0;
            path.clear();
            CloseMenus();
            return;
        }
        if (!target->isEnabled()) {
            depth_ = 0;
            path.clear();
            CloseMenus();
            return;
        }
        menu->setActiveAction(target);
        if (target->menu() != nullptr && depth_ + 1 < path.size()) {
            ++depth_;
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(menu, &right);
            return;
        }
        depth_ = 0;
        ticks_ = 0;
        chosen = true;
        path.clear();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &enter);
    }

    QTimer timer_;
    std::set<QWidget*> handled_;
    size_t depth_ = 0;
    int ticks_ = 0;
};

// ---- the program -----------------------------------------------------------------------------

// The analyzers of the catalogue come first; the other modules by their catalogue caption.
constexpr uint32_t kJarnel = 100001;
constexpr uint32_t kNustek = 100032;
constexpr uint32_t kDataSource = 600001;
constexpr uint32_t kProcessing = 500002;
constexpr uint32_t kBusSplit = 500001;
constexpr uint32_t kSpi = 200001, kCan = 200002, kUart = 200003, kIic = 200004;
constexpr uint32_t kWaveform = 300001;
const wchar_t* const kCanvasGuid = L"{71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66}";

class Program {
public:
    Program() : home_("orvane-commands") {
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (home_ / "documents").c_str(), 1);
        fs::create_directories(home_ / "runtime");
        fs::permissions(home_ / "runtime", fs::perms::owner_all);
        fs::create_directories(Work());
        platform::SetProgramDir(kBin);
        port_ = tessaly_test::FreePort();
        server_ = tessaly_test::StartSimulatedServer(port_, kBin / "Devices/Logic/Simulator.xml",
                                                     home_ / "runtime");
        listening_ = tessaly_test::WaitListening(port_);
        ProjectOptions project;
        project.requireProjectView = true;
        project.requireAnalysisViews = true;
        project.saveFileDialog = [this](const SaveFileRequest& request, std::wstring* path) {
            FileDialogRequest r;
            r.kind = FileDialogRequest::Save;
            r.title = request.title.empty() ? L"(save)" : request.title;
            r.filter = request.filter;
            auto chosen = ShowFileDialog(r);
            if (!chosen) return false;
            *path = *chosen;
            return true;
        };
        FrameOptions options;
        options.project = std::make_unique<COVFrameProject>(std::move(project));
        options.settingsDir = home_ / "settings";
        options.restoreLayout = false;
        options.stopLimit = 20s;
        options.updateLauncher = [this](const fs::path&, const std::vector<std::wstring>&) {
            ++launches_;
            return true;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        created_ = frame_->Create();
        if (created_) {
            frame_->resize(1600, 1000);
            frame_->show();
        }
    }
    ~Program() {
        if (frame_ && created_) {
            user.answer = IDNO;
            frame_->close();
        }
        frame_.reset();
        server_.reset();
        ::unsetenv("ORVANE_SERVER_PORT");
    }

    bool ready() const { return listening_ && created_; }
    CMainFrame& frame() { return *frame_; }
    COVProject& project() { return static_cast<COVFrameProject*>(frame_->project())->Project(); }
    fs::path Work() const { return home_ / "work"; }
    int launches() const { return launches_; }

    User user;
    Shown shown;

private:
    testsupport::TempFolder home_;
    uint16_t port_ = 0;
    std::unique_ptr<tessaly_test::ServerProcess> server_;
    bool listening_ = false;
    bool created_ = false;
    int launches_ = 0;
    std::unique_ptr<CMainFrame> frame_;
    platform::ScopedPromptHandler prompts_{[this](const platform::PromptRequest& r) {
        return user.Prompt(r);
    }};
    ScopedFileDialogHandler dialogs_{
        [this](const FileDialogRequest& r) { return user.FileDialog(r); }};
};

// ---- looking at the program --------------------------------------------------------------

// The widget a view shows, in its holder, when it is visible.
QWidget* HolderOf(CMainFrame& frame, IView* view) {
    if (view == nullptr) return nullptr;
    if (CViewPane* pane = frame.PaneOfView(view)) return pane->isVisible() ? pane : nullptr;
    if (auto* child = frame.ChildFrameOfView(view)) return child->isVisible() ? child : nullptr;
    return nullptr;
}

std::string PaneSheet(CMainFrame& frame) {
    auto* pane = frame.propertyPane()->findChild<CPropertiesPane*>();
    if (pane == nullptr || pane->current() == nullptr) return "(none)";
    // What the pane shows: the rows with their values as the grid has them.
    std::string text;
    QAbstractItemModel* model = pane->grid()->model();
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex name = model->index(row, 0, parent);
            text += std::string(depth, ' ') + U8(name.data().toString()) + "=" +
                    U8(model->index(row, 1, parent).data().toString()) + "\n";
            walk(name, depth + 1);
        }
    };
    walk({}, 0);
    return text;
}

QByteArray PictureOf(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
        QCryptographicHash::Md5);
}

class Looker {
public:
    Looker(Program& program) : program_(program) {}

    Snapshot Take() {
        CMainFrame& frame = program_.frame();
        Snapshot s;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            const Qt::WindowType type = top->windowType();
            if (type == Qt::ToolTip || type == Qt::Popup) continue;
            s.windows.insert("window " + U8(top->windowTitle()) + " " + U8(top->objectName()));
        }
        for (QDockWidget* dock : frame.findChildren<QDockWidget*>()) {
            if (!dock->isVisible()) continue;
            s.windows.insert("pane " + U8(dock->windowTitle()) +
                             (dock->isFloating() ? " floating" : "") +
                             (dock->allowedAreas() == Qt::NoDockWidgetArea ? " undockable" : "") +
                             (frame.tabifiedDockWidgets(dock).isEmpty() ? "" : " tabbed"));
            // The pane in front of a group of tabbed panes.
            if (!dock->visibleRegion().isEmpty()) s.windows.insert("front " + U8(dock->windowTitle()));
        }
        for (QMdiSubWindow* child : frame.mdiArea()->subWindowList())
            s.windows.insert("child " + U8(child->windowTitle()) +
                             (child == frame.mdiArea()->currentSubWindow() ? " active" : ""));
        s.windows.insert(frame.statusBar()->isVisible() ? "status bar" : "no status bar");
        s.windows.insert(frame.mdiArea()->isVisible() ? "workspace" : "no workspace");
        if (CRibbonBar* ribbon = frame.ribbon()) {
            s.windows.insert("tab " + U8(ribbon->tabBar()->tabText(ribbon->tabBar()->currentIndex())));
            for (int id : ribbon->CommandIds()) {
                QAction* a = ribbon->Action(id);
                s.actions[id] = std::string(a->isEnabled() ? "e" : "-") +
                                (a->isCheckable() && a->isChecked() ? "c" : "-");
            }
        }
        COVProject& project = program_.project();
        std::wstring xml;
        project.GetProjectXml(&xml);
        s.project = U8(xml) + " state " + std::to_string(project.GetRunState()) + " nodes " +
                    std::to_string(project.NodeCount());
        s.settings = FileText(frame.settingsFile()) + " launches " +
                     std::to_string(program_.launches());
        for (IView* view : frame.openViews()) {
            if (QWidget* holder = HolderOf(frame, view)) {
                // In the tabbed workspace only the active child shows; a pane shows unless
                // another pane's tab is in front of it.
                if (auto* child = qobject_cast<QMdiSubWindow*>(holder)) {
                    if (child != frame.mdiArea()->currentSubWindow()) continue;
                } else if (holder->visibleRegion().isEmpty()) {
                    continue;
                }
                // Views may share a caption: each keeps a picture of its own.
                std::string name = U8(frame.ViewCaption(view));
                while (s.pictures.count(name) != 0) name += "'";
                s.pictures[name] = PictureOf(holder);
            }
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != &frame && top->windowType() == Qt::Window)
                s.pictures["window " + U8(top->windowTitle())] = PictureOf(top);
        s.sheet = PaneSheet(frame);
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(program_.Work(), ec))
            if (entry.is_regular_file(ec)) s.files[entry.path().string()] = entry.file_size(ec);
        s.clipboard = QApplication::clipboard()->text() +
                      QString::number(QApplication::clipboard()->image().cacheKey());
        return s;
    }

    // Which views draw something new by themselves meanwhile (a blinking box, a running
    // capture): their pictures tell nothing about a command.
    std::set<std::string> Restless(const Snapshot& a) {
        Wait(200ms);  // two of the frame's 100 ms refresh ticks: what changes in them by itself
        const Snapshot b = Take();
        std::set<std::string> moving;
        for (const auto& [name, picture] : a.pictures) {
            auto it = b.pictures.find(name);
            if (it != b.pictures.end() && it->second != picture) moving.insert(name);
        }
        return moving;
    }

    unsigned Compare(const Snapshot& a, const Snapshot& b, const Shown& shown,
                     const std::set<std::string>& restless, std::string* what) {
        unsigned effects = 0;
        auto note = [&](Effect e, const std::string& text) {
            effects |= e;
            if (what != nullptr && text.size() > 0) *what += (what->empty() ? "" : "; ") + text;
        };
        for (const std::string& d : shown.dialogs) note(kDialog, "dialog \"" + d + "\"");
        for (const std::string& m : shown.messages) note(kMessage, "message \"" + m + "\"");
        for (const std::string& f : shown.fileDialogs) note(kFileDialog, "file dialog \"" + f + "\"");
        for (const std::string& w : b.windows)
            if (a.windows.count(w) == 0) note(kWindow, "+" + w);
        for (const std::string& w : a.windows)
            if (b.windows.count(w) == 0) note(kWindow, "-" + w);
        if (a.project != b.project) note(kProject, "project");
        if (a.settings != b.settings) note(kSettings, "settings");
        for (const auto& [id, state] : b.actions) {
            auto it = a.actions.find(id);
            if (it != a.actions.end() && it->second != state)
                note(kChecks, "command " + std::to_string(id) + " " + it->second + ">" + state);
        }
        for (const auto& [name, picture] : b.pictures) {
            auto it = a.pictures.find(name);
            if (it != a.pictures.end() && it->second != picture && restless.count(name) == 0)
                note(kPicture, "picture of " + name);
        }
        if (a.sheet != b.sheet) note(kSheet, "property pane");
        for (const auto& [file, size] : b.files) {
            auto it = a.files.find(file);
            if (it == a.files.end() || it->second != size)
                note(kFile, "file " + fs::path(file).filename().string());
        }
        if (a.clipboard != b.clipboard) note(kClipboard, "clipboard");
        return effects;
    }

private:
    Program& program_;
};

// ---- the user's hands ------------------------------------------------------------------------

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, modifiers);
    QApplication::sendEvent(widget, &e);
}

void Click(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    SendMouse(widget, QEvent::MouseButtonPress, at, button, button);
    SendMouse(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

void ContextMenuAt(QWidget* widget, QPoint at) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &e);
}

// The canvas of the configuration view, as the user's mouse reaches its boxes.
class Canvas {
public:
    Canvas(Program& program, QAbstractScrollArea* area) : program_(program), area_(area) {}
    QWidget* port() const { return area_->viewport(); }

    // The chart point under a point of the window (the view's event 7).
    std::pair<int32_t, int32_t> ChartAt(QPoint window) {
        const QPoint global = port()->mapToGlobal(window);
        int32_t x = global.x(), y = global.y();
        program_.project().ProjectDevice()->ViewEvent(
            7, MessageArg::Pointer(VP_POINT, &x), MessageArg::Pointer(VP_POINT, &y));
        return {x, y};
    }
    // Puts the box's centre under that window point (the view's event 6).
    bool Place(uint32_t id, QPoint window) {
        auto [x, y] = ChartAt(window);
        ProjectViewPoint at{x, y};
        const bool placed = program_.project().ProjectDevice()->ViewEvent(
                                6, MessageArg::UInt32(id), MessageArg::Pointer(VP_POINT, &at)) == 1;
        if (placed) centres_[id] = window;
        return placed;
    }
    // Window pixels per chart unit.
    double Scale() {
        const auto a = ChartAt(QPoint(100, 100)), b = ChartAt(QPoint(300, 100));
        return b.first != a.first ? 200.0 / double(b.first - a.first) : 1.0;
    }
    QPoint Centre(uint32_t id) const { return centres_.at(id); }
    QRect Box(uint32_t id) {
        const int half = static_cast<int>(45 * Scale());
        const QPoint c = Centre(id);
        return QRect(c.x() - half, c.y() - half, 2 * half, 2 * half);
    }
    // The pointer leaves the canvas afterwards: a module panel that its resting would bring
    // is no effect of the command.
    void Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(port(), &leave);
    }
    void ClickBox(uint32_t id) {
        Click(port(), Centre(id));
        Leave();
    }
    void RightClickBox(uint32_t id) {
        Click(port(), Centre(id), Qt::RightButton);
        Leave();
    }
    // The pointer rests on the box until its module panel shows, then presses its button.
    void PressPanelButton(uint32_t id, int index) {
        const QRect r = Box(id);
        const double s = Scale();
        SendMouse(port(), QEvent::MouseMove, r.center(), Qt::NoButton, Qt::NoButton);
        Wait(800ms);  // the panel comes after a rest the canvas itself times
        const QPoint at(r.left() + 1 + static_cast<int>((5 + 28 * (index % 3) + 10) * s),
                        r.top() + 1 + static_cast<int>((8 + 28 * (index / 3) + 10) * s));
        SendMouse(port(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        SendMouse(port(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        SendMouse(port(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        // The pointer leaves, so that the panel closes before the next command.
        Leave();
    }

private:
    Program& program_;
    QAbstractScrollArea* area_;
    std::map<uint32_t, QPoint> centres_;
};

// ---- commands ----------------------------------------------------------------------------------

struct Command {
    std::string label;
    // Gives the command as the user does; false when it cannot be given (greyed).
    std::function<bool()> give;
};

// What each command must do: the effects of which at least one must be seen (kDisabled: the
// command is greyed here), and in words.  A row whose `gap` is set is a command that still
// does nothing; it belongs to a part another change mends, and is listed, not failed.
struct Row {
    const char* label;
    unsigned expect;
    const char* what;
    const char* gap = nullptr;
};

// The first row whose label matches: "*" stands for any text, so that "wave row */放大" is
// the command of every row's menu.
const Row* FindRow(const std::vector<Row>& rows, const std::string& label) {
    for (const Row& row : rows)
        if (::fnmatch(row.label, label.c_str(), 0) == 0) return &row;
    return nullptr;
}

// ---- the run --------------------------------------------------------------------------------

std::string FileName(std::string label) {
    for (char& c : label)
        if (c == '/' || c == ' ' || c == '\\' || c == ':' || c == '*') c = '_';
    return label;
}

std::wstring StatusOf(IDevice* module) {
    std::wstring value;
    GetAttributeByXPath(module->GetState(), L"VALUE", value);
    return value;
}

class Walk {
public:
    explicit Walk(Program& program) : program_(program), looker_(program) {}

    // The file a file dialog of that command is answered with (none: cancelled).
    std::map<std::string, std::wstring> files;
    // The answer to the command's message boxes (default IDCANCEL).
    std::map<std::string, int> answers;
    // Done before a command that can only be given in a state of its own; the label tells
    // the record that it was.
    std::function<bool(const std::string& label)> whileRunning;
    // Done before every command, out of the record: brings about the state in which the
    // command can show what it does (a waveform zoomed in and scrolled off its ends before a
    // command that moves it, no sheet shown before one that shows a sheet).
    std::function<void(const std::string& label)> prepare;

    // Gives a command once (a label seen before is not given again) and keeps what it did.
    unsigned Give(const std::string& label, const std::function<bool()>& act) {
        if (!given_.insert(label).second) return seen_[label].first;
        order_.push_back(label);
        User& user = program_.user;
        Shown shown;
        user.shown = &shown;
        auto answer = answers.find(label);
        user.answer = answer != answers.end() ? answer->second : IDCANCEL;
        auto file = files.find(label);
        user.file = file != files.end() ? std::optional<std::wstring>(file->second) : std::nullopt;
        user.shotName = FileName(label);
        user.dialog = [this, label](QWidget* dialog) { return OnDialog(label, dialog); };
        if (prepare) prepare(label);
        const Snapshot before = looker_.Take();
        // The modules' states while the command runs: a capture may begin and end within it.
        const std::map<uint32_t, std::wstring> statesBefore = States();
        std::set<std::pair<uint32_t, std::wstring>> states;
        QTimer sampler;
        sampler.setInterval(15);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            for (const auto& state : States()) states.insert(state);
        });
        sampler.start();
        const auto began = std::chrono::steady_clock::now();
        const bool could = act();
        SpinUntil([] {
            return QApplication::activeModalWidget() == nullptr &&
                   QApplication::activePopupWidget() == nullptr;
        }, 15s);
        Wait(100ms);  // one refresh tick for effects no one can name beforehand
        Snapshot after = looker_.Take();
        {
            // A view that draws what a command changed on its next refresh is given the time.
            std::string ignored;
            const unsigned quick = looker_.Compare(before, after, shown, {}, &ignored);
            if ((quick & ~unsigned(kChecks)) == 0) {
                Wait(300ms);  // (the view's refresh follows the frame's tick)
                after = looker_.Take();
            }
        }
        sampler.stop();
        for (const auto& state : States()) states.insert(state);
        user.shown = nullptr;
        user.file.reset();
        user.answer = IDCANCEL;
        user.shotName.clear();
        user.dialog = nullptr;
        std::string what;
        unsigned effects = looker_.Compare(before, after, shown, {}, &what);
        if ((effects & ~unsigned(kPicture)) == 0 && (effects & kPicture) != 0) {
            // Only a picture changed: it counts when the view does not change by itself.
            const std::set<std::string> restless = looker_.Restless(after);
            what.clear();
            effects = looker_.Compare(before, after, shown, restless, &what);
            for (const std::string& name : restless)
                what += (what.empty() ? "" : "; ") + ("(" + name + " changes by itself)");
        }
        for (const auto& [node, state] : states) {
            auto it = statesBefore.find(node);
            if (it == statesBefore.end() || it->second == state) continue;
            CBaseDevice* device = program_.project().FindDevice(node);
            effects |= kModule;
            what += (what.empty() ? "" : "; ") +
                    (device ? U8(device->GetName()) : std::to_string(node)) + " " + U8(state);
        }
        if (!could) effects |= kDisabled;
        seen_[label] = {effects, what};
        std::fprintf(stderr, "command %s: %lld ms\n", label.c_str(),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - began)
                                                .count()));
        return effects;
    }

    // A command of a module: given as the project stands; when it does nothing there, given
    // again while the project runs (a capture command of an analyzer that waits for its next
    // capture, a decoder's pause ...).
    void GiveModuleCommand(const std::string& label, const std::function<bool()>& act) {
        const unsigned effects = Give(label, act);
        if ((effects & ~unsigned(kDisabled)) != 0 || !whileRunning) return;
        given_.erase(label);
        order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
        if (!whileRunning(label)) return;
        Give(label, act);
        seen_[label].second = "(while the project runs) " + seen_[label].second;
        whileRunning({});
    }

    // The items of a menu that `open` brings up (read, then closed), each by its path.
    std::vector<std::pair<std::vector<QString>, bool>> MenuItems(const std::function<void()>& open) {
        User& user = program_.user;
        user.path.clear();
        user.menuSeen = false;
        user.items.clear();
        open();
        SpinUntil([] { return QApplication::activePopupWidget() == nullptr; }, 5s);
        return user.menuSeen ? user.items : decltype(user.items){};
    }
    // Every item of the menu, each chosen from the menu opened again; `label` names them.
    void GiveMenu(const std::string& label, const std::function<void()>& open,
                  bool moduleMenu = false, const std::function<void()>& after = {}) {
        const auto items = MenuItems(open);
        if (items.empty()) {
            noMenu_.push_back(label);
            return;
        }
        std::set<QString> markGiven;
        for (const auto& [path, enabled] : items) {
            // The marks of "到标签" are alike: the first stands for them all.
            if (path.size() == 2 &&
                (path[0] == QStringLiteral("到标签") || path[0] == QStringLiteral("放置标签")) &&
                path[1].startsWith(QLatin1Char('M'))) {
                if (!markGiven.insert(path[0]).second) continue;
            }
            std::string name = label;
            for (const QString& step : path) name += "/" + U8(step);
            auto choose = [&, path = path] {
                User& user = program_.user;
                user.path = path;
                user.chosen = false;
                user.menuSeen = false;
                open();
                return user.chosen;
            };
            if (moduleMenu) {
                GiveModuleCommand(name, choose);
            } else {
                Give(name, choose);
            }
            if (after) after();
        }
    }

    // The buttons of a dialog's own command bar, each given while the dialog is up.
    std::map<std::string, std::vector<QString>> dialogButtons;  // dialog title part -> captions

    const std::vector<std::string>& order() const { return order_; }
    const std::map<std::string, std::pair<unsigned, std::string>>& seen() const { return seen_; }
    const std::vector<std::string>& noMenu() const { return noMenu_; }

private:
    // A dialog that has a command bar of its own: each of its buttons is given in it, once.
    bool OnDialog(const std::string&, QWidget* dialog) {
        for (const auto& [title, captions] : dialogButtons) {
            if (!dialog->windowTitle().contains(QString::fromStdString(title))) continue;
            if (!walkedDialogs_.insert(title).second) return false;
            for (const QString& caption : captions) GiveInDialog(dialog, caption);
            return false;
        }
        return false;
    }
    void GiveInDialog(QWidget* dialog, const QString& caption) {
        QPointer<QWidget> guard(dialog);
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible() && Plain(b->text()) == caption) button = b;
        const std::string label = "dialog " + U8(dialog->windowTitle()) + "/" + U8(caption);
        order_.push_back(label);
        User& user = program_.user;
        Shown* outer = user.shown;
        Shown shown;
        user.shown = &shown;
        auto file = files.find(label);
        user.file = file != files.end() ? std::optional<std::wstring>(file->second) : std::nullopt;
        if (caption == QStringLiteral("删除")) {
            // What is deleted is the row chosen: the last one.
            for (auto* rows : dialog->findChildren<QAbstractItemView*>()) {
                if (!rows->isVisible() || rows->model() == nullptr) continue;
                const int last = rows->model()->rowCount() - 1;
                if (last < 0) continue;
                const QRect cell = rows->visualRect(rows->model()->index(last, 0));
                Click(rows->viewport(), cell.center());
                break;
            }
            SpinUntilStill(dialog);
        }
        const QByteArray before = PictureOf(dialog);
        std::map<std::string, uintmax_t> filesBefore = looker_.Take().files;
        const bool could = button != nullptr && button->isEnabled();
        if (could) button->click();
        Wait(250ms);  // for the button's effects, which the harness finds afterwards
        std::string what;
        unsigned effects = could ? 0 : unsigned(kDisabled);
        if (guard == nullptr || !guard->isVisible()) {
            effects |= kWindow;
            what = "the dialog closed";
        } else if (PictureOf(dialog) != before) {
            effects |= kPicture;
            what = "picture of the dialog";
        }
        for (const auto& [f, size] : looker_.Take().files) {
            auto it = filesBefore.find(f);
            if (it == filesBefore.end() || it->second != size) {
                effects |= kFile;
                what += "; file " + fs::path(f).filename().string();
            }
        }
        for (const std::string& m : shown.messages) {
            effects |= kMessage;
            what += "; message \"" + m + "\"";
        }
        for (const std::string& f : shown.fileDialogs) {
            effects |= kFileDialog;
            what += "; file dialog \"" + f + "\"";
        }
        user.shown = outer;
        user.file.reset();
        seen_[label] = {effects, what};
    }

    std::map<uint32_t, std::wstring> States() {
        std::map<uint32_t, std::wstring> states;
        COVProject& project = program_.project();
        for (uint32_t id : project.NodeIds()) {
            if (id <= 100) continue;
            CBaseDevice* node = project.FindDevice(id);
            if (node == nullptr || node->GetModule() == nullptr) continue;
            states[id] = StatusOf(node->GetModule());
        }
        return states;
    }

    Program& program_;
    Looker looker_;
    std::set<std::string> given_;
    std::set<std::string> walkedDialogs_;
    std::vector<std::string> order_;
    std::map<std::string, std::pair<unsigned, std::string>> seen_;
    std::vector<std::string> noMenu_;
};

}  // namespace

namespace {

extern const std::vector<Row> kRows;

TEST(EveryCommand, DoesWhatItsRowSays) {
    App();
    Program program;
    ASSERT_TRUE(program.ready());
    CMainFrame& frame = program.frame();
    COVProject& project = program.project();

    // ---- the project: every module of the catalogue on the canvas -------------------------
    QTreeWidget* catalogue = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* c = top->findChild<QTreeWidget*>(QStringLiteral("DeviceCatalogue")))
                catalogue = c;
        return catalogue != nullptr;
    }));
    SpinUntilStill(&frame);
    QWidget* space = catalogue->parentWidget();
    while (space && space->objectName() != QStringLiteral("ConfigurationWorkSpace"))
        space = space->parentWidget();
    ASSERT_NE(space, nullptr);
    QAbstractScrollArea* area = nullptr;
    for (auto* a : space->findChildren<QAbstractScrollArea*>())
        if (a != catalogue && (!area || a->width() > area->width())) area = a;
    ASSERT_NE(area, nullptr);
    Canvas canvas(program, area);
    std::vector<uint32_t> types;
    int n = 0;
    for (int g = 0; g < catalogue->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = catalogue->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i, ++n) {
            QTreeWidgetItem* entry = group->child(i);
            std::unique_ptr<QMimeData> data(
                catalogue->model()->mimeData({catalogue->indexFromItem(entry)}));
            const QPoint at(70 + (n % 8) * 110, 70 + (n / 8) * 125);
            QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas.port(), &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(canvas.port(), &drop);
            QApplication::processEvents();
        }
    }
    std::map<uint32_t, uint32_t> nodeOf;  // type -> node
    std::vector<uint32_t> analyzers;
    n = 0;
    for (uint32_t id : project.NodeIds()) {
        if (id <= 100) continue;
        const uint32_t type = project.NodeType(id);
        nodeOf[type] = id;
        if (type < 200000) analyzers.push_back(id);
        ASSERT_TRUE(canvas.Place(id, QPoint(70 + (n % 8) * 110, 70 + (n / 8) * 125)));
        ++n;
    }
    ASSERT_EQ(n, 24) << "every module of the catalogue";
    ASSERT_EQ(analyzers.size(), 16u);
    for (uint32_t type : {kJarnel, kNustek, kDataSource, kProcessing, kBusSplit, kSpi, kCan,
                          kUart, kIic, kWaveform})
        ASSERT_NE(nodeOf[type], 0u) << type;
    const uint32_t jarnel = nodeOf[kJarnel], wave = nodeOf[kWaveform];
    for (uint32_t to : {wave, nodeOf[kSpi], nodeOf[kCan], nodeOf[kUart], nodeOf[kIic],
                        nodeOf[kProcessing], nodeOf[kBusSplit]})
        EXPECT_NE(project.CreateLink(jarnel, to), 0u) << "link to " << to;
    for (uint32_t from : {nodeOf[kSpi], nodeOf[kUart], nodeOf[kDataSource]})
        EXPECT_NE(project.CreateLink(from, wave), 0u) << "link from " << from;
    project.ProjectDevice()->NotifyView(L"RELOAD_NOLAOUT");
    for (uint32_t id : project.NodeIds())
        if (id > 100) canvas.Place(id, canvas.Centre(id));
    SpinUntilStill(&frame);
    fs::create_directories(kShots);
    frame.grab().save(QString::fromStdString((kShots / "00-project.png").string()));

    // Every analyzer online, each with a small memory, so that a capture of all is quick.
    for (uint32_t id : analyzers) {
        IDevice* module = project.FindDevice(id)->GetModule();
        ASSERT_TRUE(SpinUntil([&] { return StatusOf(module) == L"ONLINE"; }, 30s))
            << U8(project.FindDevice(id)->GetName()) << " " << U8(module->GetState());
        ASSERT_TRUE(project.DeviceCommand(id, L""));
        ASSERT_TRUE(SpinUntil(
            [&] {
                return testsupport::PropertyPaneRow(frame, QStringLiteral("存储深度")).isValid();
            },
            5s));
        const QModelIndex depth = testsupport::PropertyPaneRow(frame, QStringLiteral("存储深度"));
        auto* pane = frame.propertyPane()->findChild<CPropertiesPane*>();
        const PropertyItem* item = pane->grid()->model()->ItemAt(depth);
        ASSERT_TRUE(item != nullptr && !item->options.empty());
        auto* model = const_cast<QAbstractItemModel*>(depth.model());
        // 64K samples: enough for the view to zoom and scroll, little to capture.
        std::wstring chosen = item->options.front().text;
        for (const PropertyOption& option : item->options)
            if (option.text == L"64K") chosen = option.text;
        model->setData(depth, QString::fromStdWString(chosen), Qt::EditRole);
        SpinUntil([&] {
            return testsupport::PropertyPaneRow(frame, QStringLiteral("存储深度"))
                       .data()
                       .toString() == QString::fromStdWString(chosen);
        });
    }
    // A first capture, so that the views, decoders, searches and exports have data.
    frame.ExecuteCommand(ID_PROJECT_RUN);
    for (uint32_t id : analyzers) {
        IDevice* module = project.FindDevice(id)->GetModule();
        ASSERT_TRUE(SpinUntil([&] { return StatusOf(module) == L"STOP"; }, 120s))
            << U8(project.FindDevice(id)->GetName()) << " " << U8(module->GetState());
    }
    frame.ExecuteCommand(ID_PROJECT_STOP);
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }, 30s));
    frame.grab().save(QString::fromStdString((kShots / "01-captured.png").string()));
    // The capture of one analyzer exported, and opened by the data source.
    {
        const fs::path capture = program.Work() / "capture.ovd";
        QApplication::setActiveWindow(&frame);
        frame.ShowView(project.GetBuiltinView(0), true);
        canvas.ClickBox(jarnel);
        program.user.file = capture.wstring();
        frame.ExecuteCommand(ID_EXPORT_DATA);
        program.user.file.reset();
        ASSERT_TRUE(fs::exists(capture));
        IDevice* source = project.FindDevice(nodeOf[kDataSource])->GetModule();
        ASSERT_TRUE(project.DeviceCommand(nodeOf[kDataSource], L""));
        const QModelIndex file = testsupport::PropertyPaneRow(frame, QStringLiteral("文件位置"));
        ASSERT_TRUE(file.isValid());
        const_cast<QAbstractItemModel*>(file.model())
            ->setData(file, QString::fromStdString(capture.string()), Qt::EditRole);
        source->Command(L"INIT");
        ASSERT_TRUE(SpinUntil([&] { return StatusOf(source) == L"READY"; }, 20s))
            << U8(source->GetState());
    }

    Walk run(program);
    const fs::path work = program.Work();
    IView* const waveformView = project.FindDevice(wave)->GetView();
    run.prepare = [&](const std::string& label) {
        auto matches = [&](const char* pattern) { return ::fnmatch(pattern, label.c_str(), 0) == 0; };
        if (matches("波形/位置/*") || matches("wave */到*") || matches("wave */缩小到全屏") ||
            matches("wave (to the first mark)")) {
            if (auto* view = static_cast<lessivo::CMainView*>(waveformView); view && view->Frame()) {
                IWendrick* wendrick = view->Frame();
                wendrick->ZoomFull();
                for (int i = 0; i < 4; ++i) wendrick->ZoomIn();
                wendrick->ScrollTo(static_cast<int64_t>(wendrick->GetDataLength() * 37 / 100));
                QApplication::processEvents();
            }
        }
        if (matches("*/设置属性") || matches("panel 数据处理/DEV_SETUP")) {
            // Another module's sheet in the pane, as after a click on that module.
            project.DeviceCommand(matches("panel *") ? jarnel : nodeOf[kDataSource], L"");
            SpinUntilServed();
            SpinUntilStill(frame.propertyPane());
        }
    };
    RibbonLayout layout;
    ASSERT_TRUE(ParseRibbonLayout(frame.commandBars().GetText(), layout));
    auto ribbonCommand = [&](int id) {
        frame.Refresh();  // the command states as the 100 ms refresh leaves them
        QAction* action = frame.CommandAction(id);
        if (action == nullptr || !action->isEnabled()) return false;
        action->trigger();
        return true;
    };
    // Offscreen no window is active unless told: the main window is, as on a desktop.
    QApplication::setActiveWindow(&frame);
    // The view made the active one, as a click into its window does.
    auto activate = [&](IView* view) {
        if (view == nullptr) return;
        // A view shown only in a dialog has no holder of its own here.
        if (frame.ChildFrameOfView(view) == nullptr && frame.PaneOfView(view) == nullptr) return;
        frame.ShowView(view, true);
        if (auto* child = frame.ChildFrameOfView(view)) {
            frame.mdiArea()->setActiveSubWindow(child);
            if (view->GetHwnd()) view->GetHwnd()->setFocus(Qt::MouseFocusReason);
        } else if (CViewPane* pane = frame.PaneOfView(view)) {
            pane->raise();
            if (view->GetHwnd()) view->GetHwnd()->setFocus(Qt::MouseFocusReason);
        }
        QApplication::processEvents();
        frame.CheckActiveView();
    };
    IView* canvasView = project.GetBuiltinView(0);
    auto stopProject = [&] {
        if (project.GetRunState() == RUN_RUNNING) frame.ExecuteCommand(ID_PROJECT_STOP);
        return SpinUntil([&] { return project.GetRunState() <= RUN_READY; }, 30s);
    };
    // A running project whose analyzers have captured and wait for the next capture.
    run.whileRunning = [&](const std::string& label) {
        if (label.empty()) return stopProject();
        frame.ExecuteCommand(ID_PROJECT_RUN);
        if (!SpinUntil([&] { return project.GetRunState() == RUN_RUNNING; }, 10s)) return false;
        for (uint32_t id : analyzers) {
            IDevice* module = project.FindDevice(id)->GetModule();
            if (!SpinUntil([&] { return StatusOf(module) == L"STOP"; }, 60s)) return false;
        }
        // The decoders and the other modules settle on what was captured.
        std::wstring last;
        auto stable = std::chrono::steady_clock::now();
        SpinUntil([&] {
            std::wstring now;
            for (uint32_t id : project.NodeIds())
                if (id > 100) now += StatusOf(project.FindDevice(id)->GetModule()) + L";";
            if (now != last) {
                last = now;
                stable = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - stable > 800ms;
        }, 20s);
        return true;
    };
    // The analyzers are alike; the other modules are named by their catalogue entry (a node's
    // own name changes: the data source takes its file's).
    auto kindOf = [&](uint32_t id) -> std::string {
        const uint32_t type = project.NodeType(id);
        static const std::map<uint32_t, std::string> kKinds = {
            {kDataSource, "数据源"},          {kProcessing, "数据处理"},
            {kBusSplit, "总线拆分"},          {kSpi, "SPI总线协议分析"},
            {kCan, "CAN总线协议分析"},        {kUart, "UART总线协议分析"},
            {kIic, "IIC总线协议分析"},        {kWaveform, "波形视图"}};
        auto it = kKinds.find(type);
        return it != kKinds.end() ? it->second : std::string("analyzer");
    };
    run.dialogButtons["总线配置"] = {QStringLiteral("增加"), QStringLiteral("删除"),
                                     QStringLiteral("导出"), QStringLiteral("导入"),
                                     QStringLiteral("提交")};
    run.files["dialog Brenna总线配置/导出"] = (work / "buses.bus").wstring();
    run.files["dialog Brenna总线配置/导入"] = (work / "buses.bus").wstring();

    // ---- the module panels on the canvas ------------------------------------------------------
    activate(canvasView);
    for (uint32_t id : project.NodeIds()) {
        if (id <= 100) continue;
        IDevice* module = project.FindDevice(id)->GetModule();
        // The panel's buttons: the modules of its state, in order.
        std::wstring tools;
        {
            CXMLDOMDocumentHelpPtr state;
            if (state.LoadXmlTextToDocument(module->GetState()))
                GetAttributeText(state.SelectSingleNode(L"//MODLES"), L"VALUE", tools);
        }
        std::vector<std::wstring> names;
        for (size_t at = 0; at <= tools.size();) {
            const size_t end = std::min(tools.find(L';', at), tools.size());
            if (end > at) names.push_back(tools.substr(at, end - at));
            at = end + 1;
        }
        for (size_t i = 0; i < names.size() && i < 6; ++i) {
            run.GiveModuleCommand("panel " + kindOf(id) + "/" + U8(names[i]), [&, id, i] {
                activate(canvasView);
                canvas.PressPanelButton(id, static_cast<int>(i));
                return true;
            });
            stopProject();
        }
    }

    // ---- the ribbon: the frame's commands and those of every view's tab ----------------------
    // Each command once, by the first place it is found.  A command of a view's tab is given
    // with a view of its type active; one whose tab is not in sight then (its view shows only
    // in a dialog) says so.  Commands that would end the project (new, open, reset, exit) come
    // last, and so does the canvas's 删除.
    std::map<int, std::string> ribbonLabels;
    std::vector<int> ribbonOrder;
    auto addRibbon = [&](int id, const std::string& label) {
        if (ribbonLabels.emplace(id, label).second) ribbonOrder.push_back(id);
    };
    std::function<void(const std::vector<RibbonControl>&, const std::string&, int)> addControls =
        [&](const std::vector<RibbonControl>& controls, const std::string& prefix, int depth) {
            for (const RibbonControl& c : controls) {
                const std::string label = prefix + U8(Plain(QString::fromStdWString(c.caption)));
                if (c.id && (!c.IsPopup() || c.split)) addRibbon(*c.id, label);
                if (c.IsPopup() && depth < 4) {
                    auto bar = layout.popups.find(*c.commandBarId);
                    if (bar != layout.popups.end())
                        addControls(bar->second.controls, label + "/", depth + 1);
                }
            }
        };
    for (const RibbonTab& tab : layout.tabs)
        for (const RibbonGroup& group : tab.groups)
            addControls(group.controls, U8(tab.caption) + "/" + U8(group.caption) + "/", 0);
    addControls(layout.controls, "", 0);
    if (layout.systemButton && layout.systemButton->commandBarId) {
        auto bar = layout.popups.find(*layout.systemButton->commandBarId);
        if (bar != layout.popups.end()) addControls(bar->second.controls, "Orvane/", 1);
    }
    // The choice already made in a group of choices comes after the others.
    for (int chosen : {147, 180, 210}) {
        auto it = std::find(ribbonOrder.begin(), ribbonOrder.end(), chosen);
        if (it == ribbonOrder.end()) continue;
        ribbonOrder.erase(it);
        auto last = std::find(ribbonOrder.begin(), ribbonOrder.end(), chosen + (chosen == 210 ? 4 : 3));
        ribbonOrder.insert(last == ribbonOrder.end() ? last : last + 1, chosen);
    }
    // The canvas begins in the select mode: 选择 follows the other modes.
    {
        auto byLabel = [&](const std::string& l) {
            return std::find_if(ribbonOrder.begin(), ribbonOrder.end(),
                                [&](int id) { return ribbonLabels[id] == l; });
        };
        auto select = byLabel("工程管理/模式/选择");
        if (select != ribbonOrder.end()) {
            const int id = *select;
            ribbonOrder.erase(select);
            auto drag = byLabel("工程管理/模式/拖动");
            ribbonOrder.insert(drag == ribbonOrder.end() ? drag : drag + 1, id);
        }
    }
    // 1:1 is offered once the view is zoomed: it follows 放大.
    for (const char* view : {"工程管理", "流程图触发"}) {
        const std::string zoomIn = std::string(view) + "/编辑/放大", plain = std::string(view) + "/编辑/默认";
        auto byLabel = [&](const std::string& l) {
            return std::find_if(ribbonOrder.begin(), ribbonOrder.end(),
                                [&](int id) { return ribbonLabels[id] == l; });
        };
        auto it = byLabel(plain);
        if (it == ribbonOrder.end()) continue;
        const int id = *it;
        ribbonOrder.erase(it);
        auto after = byLabel(zoomIn);
        ribbonOrder.insert(after == ribbonOrder.end() ? after : after + 1, id);
    }
    auto viewOfType = [&](const platform::Guid& guid) -> IView* {
        for (IView* view : frame.openViews()) {
            ViewInfo info;
            view->GetInfo(&info);
            if (info.guid == guid) return view;
        }
        return nullptr;
    };
    // The flow-chart trigger editor, opened from the trigger manager as the user does.
    auto openFlowChart = [&] {
        IView* triggers = project.GetBuiltinView(3);
        if (triggers == nullptr) return;
        activate(triggers);
        auto* tree = triggers->GetHwnd()->findChild<QTreeWidget*>(QStringLiteral("TriggerTree"));
        if (tree == nullptr) return;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->text(0) != QStringLiteral("流程图触发")) continue;
            tree->scrollToItem(*it);
            Click(tree->viewport(), tree->visualItemRect(*it).center());
            break;
        }
        QAbstractButton* add = nullptr;
        SpinUntil(
            [&] {
                for (auto* button : triggers->GetHwnd()->findChildren<QAbstractButton*>())
                    if (!add && button->text() == QStringLiteral("增加") && button->isEnabled())
                        add = button;
                return add != nullptr;
            },
            10s);
        if (add != nullptr) add->click();
        SpinUntilServed();
        SpinUntilStill(&frame);
    };
    const std::set<int> lastOnes = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_RESET, ID_APP_EXIT};
    run.files["开始/文件/导出"] = (work / "export.ovd").wstring();
    run.files["开始/文件/保存"] = (work / "saved.ov").wstring();
    run.files["开始/文件/保存/另存为"] = (work / "saved-as.ov").wstring();
    auto giveRibbon = [&](int id) {
        const std::string label = ribbonLabels[id];
        platform::Guid guid;
        UINT local = 0;
        const bool viewCommand = frame.commandBars().LookupCommand(id, &guid, &local);
        if (viewCommand && viewOfType(guid) == nullptr && label.rfind("流程图触发/", 0) == 0)
            openFlowChart();
        run.Give(label, [&, id, viewCommand, guid] {
            if (viewCommand) {
                activate(viewOfType(guid));
                // A tab that is not in sight cannot be clicked.
                bool inSight = false;
                for (int tab : frame.commandBars().GetTabs(guid))
                    inSight = inSight || frame.ribbon()->IsTabVisible(tab);
                if (!inSight) return false;
                // With the view's tab in front, starting a capture stays one click away on
                // the tab itself, not only in the title row.
                QAction* runAction = frame.CommandAction(ID_PROJECT_RUN);
                bool runInSight = false;
                for (auto* button : frame.ribbon()->findChildren<QToolButton*>())
                    runInSight = runInSight || (button->defaultAction() == runAction &&
                                                button->toolButtonStyle() != Qt::ToolButtonIconOnly &&
                                                button->isVisible());
                EXPECT_TRUE(runInSight) << label << ": the run command is out of sight";
            }
            return ribbonCommand(id);
        });
    };
    // Before the ribbon: the export of a module needs it selected.
    for (int id : ribbonOrder) {
        if (lastOnes.count(id) != 0 || ribbonLabels[id] == "工程管理/编辑/删除") continue;
        if (id == ID_EXPORT_DATA) {
            activate(canvasView);
            canvas.ClickBox(jarnel);
        }
        giveRibbon(id);
        if (id != ID_PROJECT_RUN) stopProject();
        if (QWidget* help = frame.helpWindow()) help->close();
        // The panes and windows that a show/hide command took away come back.
        if (id >= ID_BUILTIN_VIEW_FIRST && id <= ID_BUILTIN_VIEW_LAST) {
            const int selector = id - ID_BUILTIN_VIEW_FIRST;
            if (IView* view = project.GetBuiltinView(selector)) frame.ShowView(view, true);
        }
        if (id == ID_VIEW_STATUS_BAR || id == ID_VIEW_PROPERTIES) {
            if (!frame.statusBar()->isVisible()) frame.ExecuteCommand(ID_VIEW_STATUS_BAR);
            if (!frame.propertyPane()->isVisible()) frame.ExecuteCommand(ID_VIEW_PROPERTIES);
        }
    }

    // The ribbon's zoom and layout moved the boxes: back at 1:1, each where the canvas's
    // hands expect it.
    activate(canvasView);
    for (int id : ribbonOrder)
        if (ribbonLabels[id] == "工程管理/编辑/默认" || ribbonLabels[id] == "工程管理/模式/选择")
            ribbonCommand(id);
    for (uint32_t id : project.NodeIds())
        if (id > 100) canvas.Place(id, canvas.Centre(id));
    SpinUntilStill(&frame);

    // ---- context menus ----------------------------------------------------------------------
    // The workspace's tabs: each view floated out, then put back.
    if (auto* tabs = frame.mdiArea()->findChild<QTabBar*>()) {
        QStringList names;
        for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i);
        for (const QString& name : names) {
            run.GiveMenu("tab " + U8(name), [&, name] {
                for (int j = 0; j < tabs->count(); ++j)
                    if (tabs->tabText(j) == name) ContextMenuAt(tabs, tabs->tabRect(j).center());
            });
            for (CViewPane* pane : frame.findChildren<CViewPane*>())
                if (pane->isVisible() && pane->isFloating() && pane->windowTitle() == name)
                    frame.TabWindow(pane);
        }
    }
    // The panes' captions; after each item the pane goes back where it was (a view it put
    // into the workspace back into its pane, docked).
    std::vector<std::pair<CViewPane*, IView*>> panes;
    for (CViewPane* pane : frame.findChildren<CViewPane*>())
        if (!pane->isViewPane() || pane->view() != nullptr) panes.emplace_back(pane, pane->view());
    for (const auto& [pane, view] : panes) {
        const std::string name = U8(pane->windowTitle());
        auto holder = [&, pane = pane, view = view]() -> CViewPane* {
            return view != nullptr ? frame.PaneOfView(view) : pane;
        };
        auto restore = [&, view = view, holder] {
            if (view != nullptr && frame.ChildFrameOfView(view) != nullptr) {
                frame.mdiArea()->setActiveSubWindow(frame.ChildFrameOfView(view));
                frame.DetachView();
            }
            if (CViewPane* now = holder()) {
                now->AllowDocking();
                now->setFloating(false);
                now->show();
            }
            QApplication::processEvents();
        };
        run.GiveMenu("pane " + name, [&, holder] {
            CViewPane* now = holder();
            if (now == nullptr) return;
            now->show();
            now->raise();
            QApplication::processEvents();
            ContextMenuAt(now, QPoint(20, 8));
        }, false, restore);
    }
    // The boxes of the canvas, one of each kind.
    for (uint32_t id : project.NodeIds()) {
        if (id <= 100) continue;
        run.GiveMenu("canvas " + kindOf(id), [&, id] {
            activate(canvasView);
            canvas.RightClickBox(id);
        }, true);
        stopProject();
    }

    // The waveform view: its rows, a mark, a range and its tree of rows.
    IView* waveView = project.FindDevice(wave)->GetView();
    ASSERT_NE(waveView, nullptr);
    auto waveCtrl = [&]() -> QAbstractScrollArea* {
        QAbstractScrollArea* ctrl = nullptr;
        for (auto* a : waveView->GetHwnd()->findChildren<QAbstractScrollArea*>())
            if (!ctrl || a->width() > ctrl->width()) ctrl = a;
        return ctrl;
    };
    activate(waveView);
    SpinUntilStill(waveView->GetHwnd());
    if (QAbstractScrollArea* ctrl = waveCtrl()) {
        QWidget* port = ctrl->viewport();
        // One row after another, from the top, as far as rows reach.
        for (int y = 15, row = 1; y < port->height() && row <= 3; y += 35, ++row) {
            run.GiveMenu("wave row " + std::to_string(row), [&, y] {
                activate(waveView);
                ContextMenuAt(waveCtrl()->viewport(), QPoint(waveCtrl()->viewport()->width() / 3, y));
            });
        }
        // The first mark brought to the middle, then its own menu there.
        run.Give("wave (to the first mark)", [&] {
            activate(waveView);
            program.user.path = {QStringLiteral("到标签"), QStringLiteral("M1")};
            program.user.chosen = false;
            ContextMenuAt(waveCtrl()->viewport(), QPoint(40, 12));
            return program.user.chosen;
        });
        run.GiveMenu("wave mark", [&] {
            activate(waveView);
            QWidget* p = waveCtrl()->viewport();
            ContextMenuAt(p, QPoint(p->width() / 2, 12));
        });
        // A range dragged with the pointer tool.
        run.GiveMenu("wave range", [&] {
            activate(waveView);
            QWidget* p = waveCtrl()->viewport();
            const QPoint from(p->width() / 4, 30), to(p->width() / 2, 34);
            SendMouse(p, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            for (int i = 1; i <= 4; ++i)
                SendMouse(p, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton,
                          Qt::LeftButton);
            SendMouse(p, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        });
        // The names of the rows: each row chosen, then its menu.
        const QPoint nameAt(ctrl->geometry().left() / 2, ctrl->geometry().top() + 10);
        for (int row = 0; row < 3; ++row) {
            const QPoint at = nameAt + QPoint(0, row * 35 + 5);
            run.GiveMenu("wave tree " + std::to_string(row + 1), [&, at] {
                activate(waveView);
                QWidget* view = waveView->GetHwnd();
                QWidget* names = view->childAt(at);
                if (names == nullptr) return;
                const QPoint local = names->mapFrom(view, at);
                Click(names, local);
                ContextMenuAt(names, local);
            });
        }
    }

    // The trigger manager's tree: every item with its menu.
    if (IView* triggers = project.GetBuiltinView(3)) {
        activate(triggers);
        auto* tree = triggers->GetHwnd()->findChild<QTreeWidget*>(QStringLiteral("TriggerTree"));
        if (tree != nullptr) {
            // The tree shows the triggers of the analyzer chosen in the pane: every item.  A
            // menu's command may build the tree anew, so each item is found by its path.
            auto pathOf = [](QTreeWidgetItem* item) {
                QStringList path;
                for (QTreeWidgetItem* i = item; i != nullptr; i = i->parent()) path.prepend(i->text(0));
                return path;
            };
            std::vector<QStringList> paths;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) paths.push_back(pathOf(*it));
            for (const QStringList& path : paths) {
                QPointer<QTreeWidget> guard(tree);
                run.GiveMenu("trigger tree " + U8(path.join(QLatin1Char('>'))), [&, path, guard] {
                    if (guard == nullptr) return;
                    activate(triggers);
                    QTreeWidgetItem* item = nullptr;
                    for (QTreeWidgetItemIterator it(guard); *it && item == nullptr; ++it)
                        if (pathOf(*it) == path) item = *it;
                    if (item == nullptr) return;
                    guard->scrollToItem(item);
                    ContextMenuAt(guard->viewport(), guard->visualItemRect(item).center());
                });
            }
        }
    }

    // The lists of the panes: a menu on a row and one on the empty part.
    for (CViewPane* pane : frame.findChildren<CViewPane*>()) {
        if (pane->view() == nullptr) continue;
        IView* view = pane->view();
        const std::string name = U8(pane->windowTitle());
        for (auto* table : view->GetHwnd()->findChildren<QAbstractScrollArea*>()) {
            const QString kind = table->objectName();
            if (kind != QStringLiteral("ListTable") && kind != QStringLiteral("VirtualList")) continue;
            run.GiveMenu("list " + name + " row", [&, view, table] {
                activate(view);
                ContextMenuAt(table->viewport(), QPoint(30, 8));
            });
            run.GiveMenu("list " + name + " empty", [&, view, table] {
                activate(view);
                ContextMenuAt(table->viewport(),
                              QPoint(30, std::max(40, table->viewport()->height() - 10)));
            });
        }
    }

    // The buttons of the panes' tool bars.
    for (CViewPane* pane : frame.findChildren<CViewPane*>()) {
        if (pane->view() == nullptr) continue;
        IView* view = pane->view();
        const std::string name = U8(pane->windowTitle());
        QList<QAbstractButton*> buttons = view->GetHwnd()->findChildren<QAbstractButton*>();
        for (QAbstractButton* button : buttons) {
            const QString caption = Plain(button->text());
            if (caption.isEmpty()) continue;
            QPointer<QAbstractButton> guard(button);
            run.Give("button " + name + "/" + U8(caption), [&, view, guard] {
                activate(view);
                if (guard == nullptr || !guard->isVisible() || !guard->isEnabled()) return false;
                guard->click();
                return true;
            });
            stopProject();
        }
    }

    // ---- last: the commands that take the project away --------------------------------------
    const int removeBox = [&] {
        for (int id : ribbonOrder)
            if (ribbonLabels[id] == "工程管理/编辑/删除") return id;
        return 0;
    }();
    if (removeBox != 0) {
        activate(canvasView);
        for (int id : ribbonOrder)
            if (ribbonLabels[id] == "工程管理/模式/选择") ribbonCommand(id);
        canvas.ClickBox(nodeOf[kIic]);
        giveRibbon(removeBox);
    }
    run.answers["开始/文件/新建"] = IDNO;
    giveRibbon(ID_FILE_NEW);
    run.answers["开始/文件/打开"] = IDNO;
    giveRibbon(ID_FILE_OPEN);
    run.answers["开始/文件/重置"] = IDNO;
    giveRibbon(ID_FILE_RESET);
    // Last of all: the question before the program ends, answered "cancel".
    run.answers["Orvane/退出"] = IDCANCEL;
    giveRibbon(ID_APP_EXIT);

    // ---- the report ---------------------------------------------------------------------------
    std::ostringstream record;
    for (const std::string& label : run.order()) {
        const auto& [effects, what] = run.seen().at(label);
        record << label << "\t" << EffectText(effects) << "\t" << what << "\n";
    }
    for (const std::string& label : run.noMenu()) record << label << "\t(no menu)\n";
    std::ofstream(kShots / "commands.txt") << record.str();
    std::printf("%s", record.str().c_str());

    // Each command against its row.
    std::string gaps;
    for (const std::string& label : run.order()) {
        const auto& [effects, what] = run.seen().at(label);
        const Row* row = FindRow(kRows, label);
        if (row == nullptr) {
            ADD_FAILURE() << "a command the table does not know: " << label << " ("
                          << EffectText(effects) << ": " << what << ")";
            continue;
        }
        if (row->gap != nullptr) {
            gaps += label + ": " + row->gap + "\n";
            continue;
        }
        if ((effects & row->expect) == 0)
            ADD_FAILURE() << label << " did " << EffectText(effects)
                          << (what.empty() ? "" : " (" + what + ")") << "; its row says "
                          << EffectText(row->expect) << ": " << row->what;
    }
    // A place that should have offered a menu and did not.
    for (const std::string& label : run.noMenu()) {
        const Row* row = FindRow(kRows, label + " (no menu)");
        if (row == nullptr) ADD_FAILURE() << label << " offers no menu";
    }
    if (!gaps.empty()) std::printf("commands that still do nothing:\n%s", gaps.c_str());
}

// What each command must do.  The first row that matches a command's label is its row ("*"
// stands for any text).  This table is the record of what the user meets.
const std::vector<Row> kRows = {
    // The module panels on the canvas.
    {"panel analyzer/TRIGGER", kWindow | kSheet, "shows the trigger manager at the analyzer's trigger"},
    {"panel analyzer/BUS_MANAGER", kDialog, "opens the analyzer's bus configuration"},
    {"dialog *总线配置/增加", kPicture, "adds a bus"},
    {"dialog *总线配置/删除", kPicture, "deletes the chosen bus"},
    {"dialog *总线配置/导出", kFile, "writes the buses to the file chosen"},
    {"dialog *总线配置/导入", kFileDialog | kPicture, "reads buses from a file chosen"},
    {"dialog *总线配置/提交", kWindow, "takes the buses and closes"},
    {"panel analyzer/RUN", kModule, "captures once"},
    {"panel analyzer/REPEAT_RUN", kModule | kSheet | kPicture, "captures again and again"},
    {"panel 数据处理/DEV_SETUP", kSheet | kDialog, "shows the processing's setup"},
    {"panel 总线拆分/BUS_MANAGER", kDialog | kPicture, "configures the split buses"},
    {"panel *", kModule | kSheet | kDialog | kWindow | kPicture, "a module's own command"},

    // The ribbon of the frame.
    {"开始/文件/导出", kFile, "writes the chosen module's capture to the file named"},
    {"开始/文件/保存*", kFile, "writes the project to the file named"},
    {"开始/文件/新建", kDialog | kMessage | kProject, "asks about the project, then starts anew"},
    {"开始/文件/打开", kFileDialog | kMessage, "asks about the project, then for the file"},
    {"开始/文件/重置", kMessage | kProject | kWindow,
     "empties the project (asking first when it holds changes); the title loses the file"},
    {"开始/采集/开始", kProject | kModule, "runs the project"},
    {"开始/采集/停止", kProject | kModule, "stops the project"},
    {"开始/显示/隐藏/网格管理", kDisabled, "greyed: the project has no grid view"},
    {"开始/显示/隐藏/*", kWindow, "shows or hides its pane"},
    {"总线配置/*", kDisabled, "the bus view shows only in its dialog: its tab is not in sight here"},
    {"工程管理/编辑/删除", kProject, "deletes the chosen box"},
    {"工程管理/*", kChecks | kPicture, "the canvas's mode, zoom and layout"},
    {"波形/模式/*", kChecks, "the waveform's pointer mode"},
    {"波形/缩放/*", kChecks | kPicture, "zooms the waveform"},
    {"波形/位置/*", kPicture | kChecks, "moves the waveform to its place"},
    {"波形/视图/*", kChecks | kPicture, "grid lines, tool bar and navigator"},
    {"流程图触发/编辑/删除", kDisabled, "greyed while nothing in the chart is chosen"},
    {"流程图触发/文件/*", kFileDialog, "reads or writes a chart file"},
    {"流程图触发/*", kChecks | kPicture, "the chart's mode, zoom, layout and history"},
    {"设置/系统设置", kDisabled, "greyed", "there is no system settings dialog"},
    {"设置/版本控制", kWindow, "shows the version list"},
    {"设置/设备管理", kWindow, "shows the device list"},
    {"设置/软件升级*", kSettings, "starts the updater or keeps its schedule"},
    {"界面/*", kSettings, "keeps the skin and font size, and shows them"},
    {"关于", kDialog, "shows the about box"},
    {"帮助", kWindow, "shows the help in a window of its own"},
    {"Orvane/退出", kMessage | kWindow, "asks before the program ends"},

    // Context menus: the workspace's tabs and the panes' captions.
    {"tab */浮动窗口", kWindow, "floats the view out of the workspace"},
    {"tab */新建*选项卡组", kWindow | kPicture | kDisabled,
     "puts the view into a tab group of its own; greyed for a view alone in its group"},
    {"pane 属性栏/可停靠", kWindow, "docking allowed", "the property pane is dockable already; the item changes nothing"},
    {"pane 查找初始化/*", kWindow | kDisabled, "the find form's pane"},
    {"pane */*", kWindow, "floats, docks, tabs or hides the pane"},

    // The boxes of the canvas.
    {"canvas analyzer/配置总线", kDialog, "opens the bus configuration"},
    {"canvas analyzer/设置属性", kSheet | kPicture,
     "shows the analyzer's sheet (the right-click that opened the menu chose the box already)"},
    {"canvas analyzer/*", kModule | kSheet | kPicture, "captures, again and again, or ends the run"},
    {"canvas 总线拆分/配置总线", kDialog, "opens the bus configuration"},
    {"canvas 数据处理/配置总线", kDialog | kDisabled, "opens the processing's buses",
     "does nothing while the project stands, greyed while it runs"},
    {"canvas 数据源/采集", kPicture | kModule, "plays the file",
     "a source that has played its file to the end shows nothing new"},
    {"canvas 数据源/*", kPicture | kModule | kDisabled | kFileDialog, "pauses, ends or loads"},
    {"canvas *协议分析/开始", kPicture | kModule | kDisabled, "decodes again",
     "a decoder that has decoded all its data shows nothing new"},
    {"canvas *协议分析/*", kPicture | kModule | kDisabled, "starts, pauses, stops or goes on decoding"},
    {"canvas 波形视图 (no menu)", 0, "the waveform box has no menu"},

    // The waveform: its rows, a mark, its names.
    {"wave * (no menu)", 0, "nothing offered there"},
    {"wave */放大", kChecks | kPicture, "zooms in"},
    {"wave */缩小", kChecks | kPicture, "zooms out"},
    {"wave */缩小到全屏", kChecks | kPicture, "shows the whole capture"},
    {"wave */放置标签/更多标签", kDialog | kWindow | kPicture, "the marks beyond ten",
     "the item shows nothing"},
    {"wave */放置标签/*", kPicture, "puts the mark at the pointer"},
    {"wave */增加标签", kPicture | kSheet, "adds a mark"},
    {"wave */到标签/更多标签", kDialog | kWindow | kPicture, "the marks beyond ten",
     "the item shows nothing"},
    {"wave */到*", kPicture | kDisabled, "brings that place into the middle"},
    {"wave (to the first mark)", kPicture, "brings the first mark into the middle"},
    {"wave */查找*", kMessage | kPicture, "finds the next or last change"},
    {"wave tree */展开", kDisabled, "greyed on a row without rows below"},
    {"wave tree */删除", kSheet | kPicture, "takes the row away"},

    // The trigger manager's tree.
    {"trigger tree * (no menu)", 0, "a group of triggers has no menu"},
    {"trigger tree */自定义", kPicture | kWindow | kDisabled, "makes a custom trigger of it"},
    {"trigger tree 流程图触发/增加", kWindow, "opens a new flow chart in the workspace"},
    {"trigger tree 流程图触发/加载", kFileDialog, "reads a chart file"},
    {"trigger tree */删除", kWindow | kPicture, "deletes the chart and closes its editor"},
    {"trigger tree */*", kPicture | kWindow | kDisabled | kSheet, "renames or chooses"},

    // The buttons of the panes.
    {"button 查找管理/增加", kDialog | kWindow, "opens the find form"},
    {"button 查找管理/查找", kPicture | kMessage, "finds", "does nothing without a find group chosen"},
    {"button 查找管理/设置", kPicture | kWindow | kSheet, "shows the group's settings",
     "does nothing without a find group chosen"},
    {"button 查找管理/*", kDisabled | kPicture | kFileDialog, "greyed without a find group"},
    {"button 统计管理/保存", kDisabled, "hidden: the results are shown as a chart"},
    {"button 触发管理/增加", kWindow, "opens the trigger chosen in an editor"},
    {"button 触发管理/确认", kPicture | kSheet | kModule, "takes the trigger chosen",
     "does nothing while the trigger in use is chosen"},
    {"button 触发管理/*", kDisabled, "greyed on a built-in trigger"},
    {"button 查找初始化/确定", kWindow, "takes the form and closes"},
    {"button 查找初始化/取消", kWindow, "closes the form", "the form is gone already"},
    {"button 设备管理/关闭服务", kWindow | kPicture | kModule, "closes the device server",
     "the list shows the server gone only at its next refresh, among changes of its own"},
    {"button 设备管理/*", kWindow | kPicture, "restarts the device server"},
    {"button */*", kPicture | kSheet | kWindow | kFileDialog | kFile, "adds, deletes, reads or writes"},
    {"list * (no menu)", 0, "the list has no menu of its own"},
};

}  // namespace
