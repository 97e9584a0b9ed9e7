#include "Orvane/frame/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QUrl>
#include <atomic>
#include <system_error>

#include "Orvane/frame/AboutBox.h"
#include "Orvane/frame/DockingPanes.h"
#include "Orvane/frame/HelpWindow.h"
#include "Orvane/frame/PaneIcons.h"
#include "Orvane/frame/Skins.h"
#include "Orvane/frame/TabWorkspace.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/ribbon/RibbonBar.h"
#include "Orvane/ribbon/RibbonLayout.h"
#include "Orvane/ribbon/RibbonTemplate.h"
#include "common/QtText.h"
#include "common/propgrid/PropertiesPane.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompt.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

namespace {

// Asked when closing while the project would not stop within the limit.
constexpr const wchar_t* kCloseWithoutStop =
    L"停止工程超时！分析仪仍未停止。\n\n是否仍然关闭程序？\n"
    L"“是”：保存工程后关闭\n“否”：不保存工程，直接关闭\n“取消”：不关闭";

// The window layout file holds a few kilobytes.  QSettings opens and reads whatever bears the
// name, and a FIFO in its place would hold the start for good: only a regular file of a sane
// size (or none yet) is used.
bool LayoutFileUsable(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    const bool usable = std::filesystem::is_regular_file(status) &&
                        std::filesystem::file_size(file, ec) <= (1u << 20) && !ec;
    if (!usable)
        platform::Log(platform::LogLevel::Warning, L"Orvane",
                      L"\"" + platform::PathToWide(file) +
                          L"\" is no regular file of a window layout; the layout is not kept");
    return usable;
}

// The property pane of the frame: the property grid over the sheet it is handed.
class FramePropertyPane final : public IPropertyPane {
public:
    QWidget* Widget() override {
        if (!pane_) pane_ = new CPropertiesPane();
        return pane_;
    }
    bool SetSheet(IPropertyAccess* sheet) override {
        return pane_ && pane_->SetPropertyAccess(sheet) != FALSE;
    }
    void Reload() override {
        if (pane_) pane_->BuildGrid();
    }

private:
    QPointer<CPropertiesPane> pane_;
};

}  // namespace

int CMainFrame::NextPaneId() {
    static std::atomic<int> next{kFirstViewPaneId};
    return next++;
}

QSettings CMainFrame::LayoutSettings() const {
    // The program's own key of the user's settings: a file in the settings folder.
    return QSettings(QString::fromStdString((settingsDir_ / "Orvane.ini").string()),
                     QSettings::IniFormat);
}

int CMainFrame::PaneIdFor(QWidget* window) {
    // A view window keeps its pane id for life, so that it comes back to the same pane.
    int paneId = PaneIdOf(window);
    if (paneId == 0) {
        paneId = NextPaneId();
        SetPaneIdOf(window, paneId);
    }
    return paneId;
}

CMainFrame::CMainFrame(FrameOptions options)
    : options_(std::move(options)),
      project_(std::move(options_.project)),
      propertyPaneContent_(std::move(options_.propertyPane)) {
    if (!project_) project_ = std::make_unique<CStandInProject>();
    if (!propertyPaneContent_) propertyPaneContent_ = std::make_unique<FramePropertyPane>();
    if (!options_.updateLauncher) options_.updateLauncher = DefaultUpdateLauncher();

    registry_.Scan();

    settingsDir_ = options_.settingsDir.empty() ? platform::SettingsDir() : options_.settingsDir;
    platform::EnsureDir(settingsDir_);
    // A save of the last project or the settings that was killed left its partial file.
    platform::SweepAbandonedReplacements(settingsDir_);
    settingsFile_ = settingsDir_ / kSettingsFileName;
    settings_.Read(settingsFile_);

    // The frame destroys the dialog frame itself, in its destructor's order; the library goes
    // with the frame's members, after.
    if (dialogBinding_.BindReleasedWith<CreateViewDlgFunc>(
            platform::LoadLibrary(kDialogFrameLibrary), kCreateViewDlgExport, nullptr)) {
        dialogFrame_ = dialogBinding_.get();
    } else {
        platform::Log(platform::LogLevel::Warning, L"Orvane",
                      L"no dialog frame for the views: " + dialogBinding_.error());
    }
}

CMainFrame::~CMainFrame() {
    refreshTimer_.stop();
    if (!closing_) {
        // Destroyed without a close (a failed creation, a test): the views still go first.
        closing_ = true;
        ReleaseAllViews();
        if (created_) project_->Close();
    }
    publisher_.SetHost(nullptr);
    if (dialogFrame_ != nullptr && ownsDialogFrame_) dialogFrame_->Destroy();
    dialogFrame_ = nullptr;
    // The holders and whatever view windows they still hold go now, while the view libraries
    // are loaded; the registry unloads them after.
    delete mdi_;
    mdi_ = nullptr;
    for (CViewPane* pane : panes_) delete pane;
    panes_.clear();
    propertyDock_ = nullptr;
}

bool CMainFrame::OnUiThread() const {
    return QThread::currentThread() == thread();
}

int CMainFrame::CallOnUiThread(const std::function<int()>& call) {
    if (OnUiThread()) return call();
    int result = 0;
    QMetaObject::invokeMethod(
        this, [&] { result = call(); }, Qt::BlockingQueuedConnection);
    return result;
}

void CMainFrame::RunOnUiThread(const std::function<void()>& work) {
    CallOnUiThread([&] {
        work();
        return 0;
    });
}

// ---------------------------------------------------------------------------------------------
// Window creation

bool CMainFrame::Create() {
    publisher_.SetHost(this);
    setWindowTitle(Q(kFrameTitle));
    setObjectName(QStringLiteral("MainFrame"));
    resize(1024, 720);

    BuildStatusBar();
    BuildRibbon();
    ShowIconsOnPaneTabs(this);

    mdi_ = new CMyTabClientWnd(this);
    setCentralWidget(mdi_);
    // A double click on a tab, or "浮动窗口" from its menu, detaches that tab's view.
    connect(mdi_, &CMyTabClientWnd::detachRequested, this,
            [this](QMdiSubWindow*) { ExecuteCommand(ID_DETACH_VIEW); });
    connect(mdi_, &CMyTabClientWnd::subWindowActivated, this, [this](QMdiSubWindow*) {
        activePane_ = nullptr;
        CheckActiveView();
    });
    paneManager_ = new CDockingPaneManager(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        for (QWidget* w = now; w != nullptr; w = w->parentWidget()) {
            // An auto-hidden pane shown beside its tab counts as the pane.
            CViewPane* pane = w == paneManager_->Panel() ? paneManager_->ShownPane()
                                                         : qobject_cast<CViewPane*>(w);
            if (pane != nullptr) {
                activePane_ = pane;
                CheckActiveView();
                return;
            }
            if (w == mdi_) {
                activePane_ = nullptr;
                CheckActiveView();
                return;
            }
        }
    });
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);

    propertyDock_ = CreatePane(kPropertyPaneId, false, Qt::RightDockWidgetArea, {200, 420});
    propertyDock_->setWindowTitle(QStringLiteral("属性栏"));
    propertyDock_->setWidget(propertyPaneContent_->Widget());
    propertyDock_->show();

    if (options_.restoreLayout && LayoutFileUsable(settingsDir_ / "Orvane.ini")) {
        QSettings layout = LayoutSettings();
        restoreState(layout.value(QStringLiteral("CommandBars")).toByteArray());
        mdi_->RestoreLayout(layout);
        paneManager_->RestoreLayout(layout);
        paneManager_->ApplyRestored(propertyDock_);
    }

    // Every registered view library stays loaded from here on (the command bars read them).
    registry_.LoadAll();

    ApplySkin(ID_SKIN_FIRST + static_cast<int>(settings_.skin));
    // The saved ribbon font height too, so that the font menu shows what was chosen.
    if (ribbon_ != nullptr && settings_.fontHeight > 0)
        ribbon_->SetFontHeight(settings_.fontHeight);

    if (!project_->Init(this)) {
        // The program ends here: the user learns why, not only the log.
        std::wstring text = L"程序无法启动：工程无法初始化。";
        if (const std::wstring why = project_->InitError(); !why.empty()) text += L"\n\n" + why;
        text += L"\n\n请重新安装程序！";
        platform::MessageBox(nullptr, text, L"错误", MB_ICONERROR | MB_OK);
        return false;
    }

    setAcceptDrops(true);
    acceptDrops_ = true;
    CheckForUpdate(false);
    refreshTimer_.setInterval(100);
    connect(&refreshTimer_, &QTimer::timeout, this, &CMainFrame::Refresh);
    refreshTimer_.start();
    created_ = true;
    return true;
}

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setMinimumHeight(22);
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(8);
    bar->setFont(font);
    const std::map<int, int> widths = {{101, 110}, {103, 70}, {104, 70}, {105, 70}, {106, 40}};
    for (int id : kStatusPanes) {
        auto* label = new QLabel(Q(StatusPaneInitialText(id)), bar);
        label->setObjectName(QStringLiteral("StatusPane%1").arg(id));
        if (id == 0) {
            label->setContentsMargins(8, 1, 2, 1);
            bar->addWidget(label, 1);
        } else {
            label->setMinimumWidth(widths.at(id));
            bar->addPermanentWidget(label);
        }
        statusPanes_[id] = label;
    }
}

void CMainFrame::KeepCaptureCommandsInSight(RibbonLayout& layout) const {
    // A view's tab is chosen as its view becomes active, and the "开始" tab with the capture
    // group goes out of sight; every view tab therefore begins with that group too, so that
    // starting and stopping a capture is always one click away at the same place.
    std::optional<RibbonGroup> capture;
    for (const RibbonTab& tab : layout.tabs) {
        for (const RibbonGroup& group : tab.groups) {
            if (group.id == kCaptureGroupId && !capture) capture = group;
        }
    }
    if (!capture) return;
    for (RibbonTab& tab : layout.tabs) {
        platform::Guid view;
        if (!tab.id || !commandBars_.LookupTab(*tab.id, &view)) continue;
        tab.groups.insert(tab.groups.begin(), *capture);
    }
}

void CMainFrame::BuildRibbon() {
    commandBars_.LoadMain(LoadMainRibbonTemplate());
    // Every view library adds its tabs and popups; the library stays loaded from here on.
    std::map<int, QIcon> viewIcons;
    for (size_t i = 0; i < registry_.entries().size(); ++i) {
        IView* probe = registry_.CreateByIndex(static_cast<int>(i));
        if (probe == nullptr) continue;
        ViewInfo info;
        probe->GetInfo(&info);
        if (info.commandBarXml != nullptr && commandBars_.MergeView(info, info.commandBarXml)) {
            const std::vector<int> ids = commandBars_.GetIconIds(info.guid);
            if (!ids.empty() && info.commandIcons != nullptr && !info.commandIcons->isNull()) {
                // Square images whose side is the strip's height, copied before the probe goes.
                const QImage& strip = *info.commandIcons;
                const int side = strip.height();
                for (size_t slot = 0; slot < ids.size(); ++slot) {
                    const int x = static_cast<int>(slot) * side;
                    if (ids[slot] == kNoCommandIconId || x + side > strip.width()) continue;
                    viewIcons[ids[slot]] = QIcon(QPixmap::fromImage(strip.copy(x, 0, side, side)));
                }
            }
        }
        probe->Release();
    }
    RibbonLayout layout;
    ParseRibbonLayout(commandBars_.GetText(), layout);
    KeepCaptureCommandsInSight(layout);
    ribbon_ = new CRibbonBar(this);
    ribbon_->Build(layout);
    // The frame's own command images: the desktop style's where it has one that fits.
    static const std::pair<int, QStyle::StandardPixmap> kIcons[] = {
        {ID_FILE_NEW, QStyle::SP_FileIcon},
        {ID_FILE_OPEN, QStyle::SP_DialogOpenButton},
        {ID_FILE_SAVE, QStyle::SP_DialogSaveButton},
        {ID_FILE_RESET, QStyle::SP_BrowserReload},
        {ID_EXPORT_DATA, QStyle::SP_ArrowRight},
        {ID_PROJECT_RUN, QStyle::SP_MediaPlay},
        {ID_PROJECT_STOP, QStyle::SP_MediaStop},
        {ID_VIEW_STATUS_BAR, QStyle::SP_TitleBarShadeButton},
        {ID_VIEW_PROPERTIES, QStyle::SP_FileDialogDetailedView},
        {ID_BUILTIN_VIEW_FIRST, QStyle::SP_DirIcon},
        {ID_APP_ABOUT, QStyle::SP_MessageBoxInformation},
        {ID_HELP, QStyle::SP_DialogHelpButton},
    };
    for (const auto& [id, pixmap] : kIcons) ribbon_->SetIcon(id, style()->standardIcon(pixmap));
    for (const auto& [id, icon] : viewIcons) ribbon_->SetIcon(id, icon);
    // The keyboard shortcuts of the frame.
    static const std::pair<int, QKeySequence::StandardKey> kKeys[] = {
        {ID_FILE_NEW, QKeySequence::New},
        {ID_FILE_OPEN, QKeySequence::Open},
        {ID_FILE_SAVE, QKeySequence::Save},
    };
    for (const auto& [id, key] : kKeys) {
        if (QAction* action = ribbon_->Action(id)) {
            action->setShortcut(key);
            addAction(action);
        }
    }
    connect(ribbon_, &CRibbonBar::commandTriggered, this, &CMainFrame::OnRibbonCommand);
    setMenuWidget(ribbon_);
    UpdateTabVisibility();
}

QAction* CMainFrame::CommandAction(int id) const {
    return ribbon_ != nullptr ? ribbon_->Action(id) : nullptr;
}

void CMainFrame::OnRibbonCommand(int id) {
    platform::Guid view;
    UINT local = 0;
    if (commandBars_.LookupCommand(id, &view, &local)) {
        // Consumed without effect when no view of that type is active.
        QAction* action = CommandAction(id);
        ViewCommand command;
        command.globalId = static_cast<UINT>(id);
        command.checked = action != nullptr && action->isChecked() ? TRUE : FALSE;
        RouteViewCommand(view, local, &command, nullptr);
        UpdateCommands();
        return;
    }
    ExecuteCommand(id);
}

void CMainFrame::UpdateTabVisibility() {
    if (ribbon_ == nullptr || closing_) return;
    for (int tab : ribbon_->TabIds()) {
        platform::Guid view;
        if (commandBars_.LookupTab(tab, &view)) {
            ribbon_->SetTabVisible(tab, GetActiveViewOfType(view) != nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh and commands

void CMainFrame::Refresh() {
    if (closing_) return;
    project_->RefreshState();
    if (IView* active = GetActiveView()) {
        statusPanes_[101]->setText(Q(ActiveWindowText(ViewCaption(active))));
    }
    statusPanes_[103]->setText(Q(WindowCountText(records_.size())));
    statusPanes_[104]->setText(Q(OnlineDevicesText(project_->GetOnlineDeviceCount())));
    statusPanes_[105]->setText(Q(UserModulesText(project_->GetNodeCount())));
    const int runState = project_->GetRunState();
    statusPanes_[106]->setText(runState == RUN_RUNNING && project_->CaptureEnded()
                                   ? QStringLiteral("完成")
                                   : Q(RunStateText(runState)));
    UpdateCommands();
}

QString CMainFrame::StatusText(int paneId) const {
    auto it = statusPanes_.find(paneId);
    return it != statusPanes_.end() ? it->second->text() : QString();
}

FrameState CMainFrame::CurrentState() {
    FrameState s;
    s.closing = closing_;
    s.runState = project_->GetRunState();
    s.modified = project_->IsModified();
    s.hasUserNodes = project_->HasUserNodes();
    s.hasExportData = project_->HasExportData();
    s.mdiChildActive = mdi_ != nullptr && mdi_->currentSubWindow() != nullptr;
    s.propertyPaneVisible = propertyDock_ != nullptr && propertyDock_->ContentVisible();
    s.workspaceShown = workspaceShown_;
    s.stopping = stopping_;
    return s;
}

CommandUpdate CMainFrame::QueryCommand(int id) {
    if (closing_) return CommandUpdate{true, false, false};
    if ((id >= ID_BUILTIN_VIEW_FIRST && id <= ID_BUILTIN_VIEW_LAST) || id == ID_VERSION_VIEW ||
        id == ID_HARDWARE_VIEW) {
        const int selector = id <= ID_BUILTIN_VIEW_LAST ? id - ID_BUILTIN_VIEW_FIRST : id + 9;
        IView* view = project_->GetBuiltinView(selector);
        return CommandUpdate{true, view != nullptr, view != nullptr && IsViewVisible(view)};
    }
    if (id == ID_VIEW_STATUS_BAR) return CommandUpdate{true, true, statusBar()->isVisible()};
    if (id >= ID_SKIN_FIRST && id <= ID_SKIN_LAST) {
        return CommandUpdate{true, true,
                             static_cast<uint32_t>(id - ID_SKIN_FIRST) == settings_.skin};
    }
    if (id >= ID_FONT_FIRST && id <= ID_FONT_LAST) {
        const int height = ribbon_ != nullptr ? ribbon_->fontHeight() : 0;
        return CommandUpdate{true, true, FontHeightOfCommand(id) == height};
    }
    if (id >= ID_UPDATE_TYPE_FIRST && id <= ID_UPDATE_TYPE_LAST) {
        return CommandUpdate{
            true, true, static_cast<uint32_t>(id - ID_UPDATE_TYPE_FIRST) == settings_.updateType};
    }
    if (id == ID_UPDATE_NOW || id == ID_APP_EXIT) return CommandUpdate{true, true, false};
    return QueryFrameCommand(id, CurrentState());
}

void CMainFrame::UpdateCommand(int id, QAction* action) {
    platform::Guid view;
    UINT local = 0;
    if (commandBars_.LookupCommand(id, &view, &local)) {
        // A view command shows what the active view of its type says; without such a view
        // the control keeps its state.
        ViewCommandUI ui;
        if (!RouteViewCommand(view, local, nullptr, &ui) || !ui.handled) return;
        action->setEnabled(ui.enabled != FALSE);
        if (ui.checked) action->setCheckable(true);
        if (action->isCheckable()) action->setChecked(ui.checked != FALSE);
        if (ui.text != nullptr) action->setText(QString::fromWCharArray(ui.text));
        return;
    }
    const CommandUpdate u = QueryCommand(id);
    if (!u.handled) return;
    action->setEnabled(u.enabled);
    if (u.checked) action->setCheckable(true);
    if (action->isCheckable()) action->setChecked(u.checked);
}

void CMainFrame::UpdateCommands() {
    if (ribbon_ == nullptr || closing_) return;
    for (int id : ribbon_->CommandIds()) UpdateCommand(id, ribbon_->Action(id));
    UpdateTabVisibility();
}

void CMainFrame::ExecuteCommand(int id) {
    if (closing_) return;
    if (!QueryCommand(id).enabled) return;
    switch (id) {
        case ID_PROJECT_RUN:
            project_->PostRun();
            acceptDrops_ = false;
            break;
        case ID_PROJECT_STOP:
            StopProject();
            break;
        case ID_VIEW_PROPERTIES:
            ToggleProperties();
            break;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(!statusBar()->isVisible());
            break;
        case ID_DETACH_VIEW:
            DetachView();
            break;
        case ID_VIEW_WORKSPACE:
            workspaceShown_ = !workspaceShown_;
            mdi_->setVisible(workspaceShown_);
            break;
        case ID_WINDOW_TILE:
            mdi_->tileSubWindows();
            break;
        case ID_HELP:
            ShowHelp();
            break;
        case ID_APP_ABOUT:
            ShowAbout();
            break;
        case ID_FILE_NEW:
            NewProject();
            break;
        case ID_FILE_OPEN:
            OpenProject();
            break;
        case ID_FILE_RESET:
            ResetProject();
            break;
        case ID_FILE_SAVE:
            SaveProject();
            break;
        case ID_FILE_SAVE_AS:
            SaveProjectAs();
            break;
        case ID_EXPORT_DATA:
            project_->ExportDeviceData();
            break;
        case ID_APP_EXIT:
            close();
            return;
        case ID_UPDATE_NOW:
            CheckForUpdate(true);
            break;
        default:
            if (id >= ID_SKIN_FIRST && id <= ID_SKIN_LAST) {
                ApplySkin(id);
                SettingsChanged();
                break;
            }
            if (id >= ID_FONT_FIRST && id <= ID_FONT_LAST) {
                SetRibbonFontHeight(id);
                SettingsChanged();
                break;
            }
            if (id >= ID_UPDATE_TYPE_FIRST && id <= ID_UPDATE_TYPE_LAST) {
                if (RunUpdateCommand(settings_, id, NowSeconds(), options_.updateLauncher)) {
                    SettingsChanged();
                }
                break;
            }
            if (id >= ID_BUILTIN_VIEW_FIRST && id <= ID_HARDWARE_VIEW &&
                (id <= ID_BUILTIN_VIEW_LAST || id >= ID_VERSION_VIEW)) {
                const int selector =
                    id <= ID_BUILTIN_VIEW_LAST ? id - ID_BUILTIN_VIEW_FIRST : id + 9;
                if (IView* view = project_->GetBuiltinView(selector)) {
                    ShowView(view, !IsViewVisible(view));
                }
            } else if (id > ID_WINDOW_LIST_FIRST && id < ID_WINDOW_LIST_LAST) {
                const size_t index = static_cast<size_t>(id - ID_WINDOW_LIST_FIRST - 1);
                if (index < openViews_.size()) {
                    IView* view = openViews_[index];
                    if (QWidget* window = view->GetHwnd()) ShowView(view, !window->isVisible());
                }
            }
            break;
    }
    UpdateCommands();
}

void CMainFrame::ApplySkin(int id) {
    settings_.skin = static_cast<uint32_t>(id - ID_SKIN_FIRST);
    ApplySkinToApplication(settings_.skin);
    update();
}

void CMainFrame::SetRibbonFontHeight(int id) {
    const int height = FontHeightOfCommand(id);
    if (height < 0) return;
    settings_.fontHeight = height;
    if (ribbon_ != nullptr) ribbon_->SetFontHeight(height);
}

void CMainFrame::CheckForUpdate(bool forced) {
    if (Orvane3::CheckForUpdate(settings_, forced, NowSeconds(), options_.updateLauncher)) {
        SettingsChanged();
    }
}

void CMainFrame::SettingsChanged() {
    // Written at once as well as at close, so that a crash loses no choice of the user (the
    // time of the last update check included).
    settings_.Write(settingsFile_);
}

void CMainFrame::ToggleProperties() {
    if (propertyDock_->ContentVisible()) {
        propertyDock_->close();
    } else {
        // An auto-hidden property pane is pinned.
        propertyDock_->ShowPane(true);
    }
}

fs::path CMainFrame::HelpFile() {
    const int language = QLocale::system().language() == QLocale::Chinese ? 2052 : 1033;
    return platform::ProgramDir() / "Languages" / std::to_string(language) / "Orvane.html";
}

void CMainFrame::ShowHelp() {
    // The document is HTML, shown in the program's own help window, which every desktop can
    // show and which does not hold up the main window; from there a page can go on to the
    // desktop's browser.
    const fs::path help = HelpFile();
    std::error_code ec;
    if (fs::is_regular_file(help, ec)) {
        if (helpWindow_ == nullptr) helpWindow_ = new CHelpWindow(this);
        if (helpWindow_->Open(help)) {
            helpWindow_->show();
            helpWindow_->raise();
            helpWindow_->activateWindow();
            return;
        }
    }
    platform::MessageBox(this, L"帮助文件不存在或损坏，请重新安装程序！", L"错误",
                         MB_ICONERROR | MB_OKCANCEL);
}

void CMainFrame::ShowAbout() {
    CAboutDlg about(ThisBuildsAboutText(), [this] { ShowHelp(); }, this);
    about.exec();
}

bool CMainFrame::StopProject(bool quiet) {
    if (stopping_) return false;
    propertyPaneContent_->SetSheet(nullptr);
    project_->PostStop();
    if (!WaitForRunEnd(quiet)) return false;
    acceptDrops_ = true;
    return true;
}

bool CMainFrame::WaitForRunEnd(bool quiet) {
    if (stopping_) return false;
    stopping_ = true;  // close requests are refused meanwhile
    auto ended = [this] {
        const int state = project_->GetRunState();
        return state == RUN_READY || state == RUN_INIT;
    };
    // Timer ticks and host calls are served meanwhile; the run state wakes the wait.
    const bool stopped = PumpUntilOrTimeout(ended, options_.stopLimit);
    stopping_ = false;
    if (!stopped && !quiet)
        platform::MessageBox(this, L"停止工程超时！", L"错误", MB_ICONERROR | MB_OK);
    return stopped;
}

// ---------------------------------------------------------------------------------------------
// Pumping

void CMainFrame::WakePump() {
    {
        std::lock_guard lock(pumpMutex_);
        ++pumpGeneration_;
    }
    pumpWake_.notify_all();
    QMetaObject::invokeMethod(
        this, [this] { emit pumpWoken(); }, Qt::QueuedConnection);
}

void CMainFrame::PumpUntil(const std::function<bool()>& done) {
    PumpUntilOrTimeout(done, std::chrono::milliseconds::max());
}

bool CMainFrame::PumpUntilOrTimeout(const std::function<bool()>& done,
                                    std::chrono::milliseconds limit) {
    if (done()) return true;
    const bool unlimited = limit == std::chrono::milliseconds::max();
    if (!OnUiThread()) {
        std::unique_lock lock(pumpMutex_);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const uint64_t seen = pumpGeneration_;
            lock.unlock();
            if (done()) return true;
            lock.lock();
            auto woken = [&] { return pumpGeneration_ != seen; };
            if (unlimited) {
                pumpWake_.wait(lock, woken);
            } else if (!pumpWake_.wait_until(lock, deadline, woken)) {
                lock.unlock();
                return done();
            }
        }
    }
    QEventLoop loop;
    bool timedOut = false;
    auto check = connect(this, &CMainFrame::pumpWoken, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer limitTimer;
    if (!unlimited) {
        limitTimer.setSingleShot(true);
        connect(&limitTimer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        limitTimer.start(static_cast<int>(std::min<int64_t>(limit.count(), INT32_MAX)));
    }
    // A wake that came before the loop started is still queued and is served by it.
    if (!done()) loop.exec();
    disconnect(check);
    return !timedOut || done();
}

// ---------------------------------------------------------------------------------------------
// Closing

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Refused while closing has begun or while the stop command waits.
    if (closing_ || stopping_) {
        event->ignore();
        return;
    }
    bool declined = false;
    if (project_->IsModified() && project_->HasUserNodes() && !AskToSaveFirst(&declined)) {
        event->ignore();
        return;
    }
    // A running capture ends before the project is saved: its data must not change under
    // the save.  When it does not end in time the user decides: close all the same, with the
    // project saved as the last project or not, or keep the window.
    const int state = project_->GetRunState();
    const bool ended = state == RUN_RUNNING    ? StopProject(true)
                       : state == RUN_STOPPING ? WaitForRunEnd(true)
                                               : true;
    bool saveLast = true;
    if (!ended) {
        const int answer = platform::MessageBox(this, kCloseWithoutStop, L"提示",
                                                MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3);
        if (answer != IDYES && answer != IDNO) {
            event->ignore();
            return;
        }
        saveLast = answer == IDYES;
    }
    closing_ = true;
    propertyPaneContent_->SetSheet(nullptr);
    if (declined) {
        DiscardLastProject();
    } else if (saveLast) {
        SaveLastProject();
    }
    refreshTimer_.stop();
    settings_.Write(settingsFile_);
    if (options_.restoreLayout && LayoutFileUsable(settingsDir_ / "Orvane.ini")) {
        QSettings layout = LayoutSettings();
        layout.setValue(QStringLiteral("CommandBars"), saveState());
        mdi_->SaveLayout(layout);
        paneManager_->SaveLayout(layout);
    }
    if (!ended && options_.endWithoutClosing) options_.endWithoutClosing();
    project_->Close();
    ReleaseAllViews();
    event->accept();
}

void CMainFrame::ReleaseAllViews() {
    const std::vector<IView*> views = openViews_;
    for (IView* view : views) {
        publisher_.RemoveHandler(view);
        view->Release();
    }
    publisher_.RemoveAll();
    openViews_.clear();
    records_.clear();
    lastActiveView_ = nullptr;
    for (CViewPane* pane : panes_) pane->SetView(nullptr);
}

}  // namespace Orvane3
