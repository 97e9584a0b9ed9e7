// The main window: an MDI workspace of tabbed child frames with docking panes around it, the
// status bar with its six panes, the 100 ms refresh of the project, the frame's commands and
// the hosting of every view.  It is the host that nodes and views reach (IMainFrameHost):
// each call runs on the user-interface thread, directly or through a blocking queued call.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/EventPublisher.h"
#include "Orvane/core/FrameProject.h"
#include "Orvane/core/FrameRules.h"
#include "Orvane/core/FrameSettings.h"
#include "Orvane/core/UpdateCheck.h"
#include "Orvane/core/ViewRegistry.h"
#include "Orvane/core/ViewXml.h"
#include "Orvane/frame/HelpWindow.h"
#include "Orvane/frame/TabWorkspace.h"
#include "Orvane/ribbon/CommandBarRegistry.h"
#include "common/IZenmor.h"
#include "common/MainFrameHost.h"
#include "platform/loader.h"
#include "platform/plugin.h"

class QMdiArea;
class QMdiSubWindow;
class QAction;

namespace Orvane3 {

class CChildFrame;
class CDockingPaneManager;
class CHelpWindow;
struct RibbonLayout;
class CRibbonBar;
class CViewPane;
class IPropertyAccess;

// The group "采集" of the "开始" tab (run and stop).
constexpr int kCaptureGroupId = 132;

// The property pane as the frame uses it; the property grid plugs in here.
class IPropertyPane {
public:
    virtual ~IPropertyPane() = default;
    virtual QWidget* Widget() = 0;
    // Shows a sheet (null clears the pane); true when the pane took it.
    virtual bool SetSheet(IPropertyAccess* sheet) = 0;
    // Reloads the shown sheet.
    virtual void Reload() = 0;
};

struct FrameOptions {
    // Default: the stand-in project of the frame's tests; the program hands in the project.
    std::unique_ptr<IFrameProject> project;
    std::unique_ptr<IPropertyPane> propertyPane;  // default: the property grid
    std::filesystem::path settingsDir;            // default: platform::SettingsDir()
    std::chrono::milliseconds stopLimit{30000};   // how long the stop command waits
    // Restore and save the window layout ("CommandBars" in "Orvane.ini" of the settings folder).
    bool restoreLayout = true;
    // Starts the updater; default: the "update" program beside this one, detached.
    UpdateLauncher updateLauncher;
    // Called last when the user closed the window while the project would not stop: its
    // modules may hold threads that never end, so the project is not closed and the program
    // ends here (the program's own ends the process).  Without one the frame closes the
    // project as after any close.
    std::function<void()> endWithoutClosing;
};

class CMainFrame final : public QMainWindow, public IMainFrameHost, private IPublisherHost {
    Q_OBJECT
public:
    // Construction: the settings folder and file, the view registry and the dialog frame.
    explicit CMainFrame(FrameOptions options = {});
    ~CMainFrame() override;

    // Window creation: status bar, commands, workspace, panes, the project and the timer.
    // False when the project cannot be initialised, after a box that says why; the program
    // then ends.
    bool Create();
    // The one file of the command line (empty when none).
    void HandleCommandLine(const std::wstring& file);

    // IMainFrameHost.
    LRESULT OpenView(const wchar_t* viewXml, IView** view) override;
    LRESULT CloseView(IView* view) override;
    LRESULT ShowProperties(IPropertyAccess* sheet, const wchar_t* text) override;
    LRESULT RequestView(IView* view, ViewRequest* request) override;
    LRESULT RefreshProperties() override;
    BOOL QueryViewInterface(IView* view, const wchar_t* name, void** object) override;
    void RunOnUiThread(const std::function<void()>& work) override;
    void PumpUntil(const std::function<bool()>& done) override;
    void WakePump() override;

    // View hosting.
    IView* OpenViewXml(const std::wstring& viewXml);
    void ShowView(IView* view, bool show);
    bool IsViewVisible(IView* view);
    void RefreshViewHolder(IView* view);
    // Command 145: the active child frame's view into a floating pane.
    void DetachView();
    // A pane's view back into an active child frame.
    void TabWindow(CViewPane* pane);

    // The view the user works in: the active view pane's, else the active child frame's.
    IView* GetActiveView();
    IView* GetActiveViewOfType(const platform::Guid& guid);
    // Sends VIEW_EVENT_ACTIVATE when the active view changed.
    void CheckActiveView();
    // A view command (from the command bars) routed to the active view of its type:
    // VIEW_EVENT_COMMAND, or VIEW_EVENT_UPDATE_UI when `update` is given.  False when no
    // view of that type is active (the command is consumed without effect).
    bool RouteViewCommand(const platform::Guid& guid, UINT localId, ViewCommand* command,
                          ViewCommandUI* update);

    // The frame's commands.
    void ExecuteCommand(int id);
    CommandUpdate QueryCommand(int id);
    QAction* CommandAction(int id) const;
    // A command of the ribbon: a view command goes to the active view of its type, any other
    // to the frame.
    void OnRibbonCommand(int id);
    CRibbonBar* ribbon() const { return ribbon_; }
    const CommandBarRegistry& commandBars() const { return commandBars_; }
    // Shows each view tab exactly while a view of its type is active.
    void UpdateTabVisibility();

    // Settings commands.
    void ApplySkin(int id);
    void SetRibbonFontHeight(int id);
    void CheckForUpdate(bool forced);
    const FrameSettings& settings() const { return settings_; }
    // The stop command: false when the run did not end within the limit (said in a box
    // unless `quiet`).
    bool StopProject(bool quiet = false);
    // Waits for the run state to come back to 1 or 0, within the stop limit.
    bool WaitForRunEnd(bool quiet = false);
    void SetStopLimit(std::chrono::milliseconds limit) { options_.stopLimit = limit; }

    // State for the views, the tests and the command bars.
    bool closing() const { return closing_; }
    IFrameProject* project() const { return project_.get(); }
    CEventPublisher& publisher() { return publisher_; }
    ViewRegistry& registry() { return registry_; }
    // The tab workspace with its tab groups.
    CMyTabClientWnd* mdiArea() const { return mdi_; }
    // Auto-hidden panes and the menus on the tabs of panes tabbed together.
    CDockingPaneManager* paneManager() const { return paneManager_; }
    const std::vector<IView*>& openViews() const { return openViews_; }
    std::wstring ViewCaption(IView* view) const;
    CViewPane* PaneOfView(IView* view) const;
    CViewPane* PaneById(int paneId) const;
    CViewPane* propertyPane() const { return propertyDock_; }
    // The help document of the user's language ("Languages/<id>/Orvane.html" beside the
    // program) and the window that shows it (null until help was asked for).
    static std::filesystem::path HelpFile();
    CHelpWindow* helpWindow() const { return helpWindow_; }
    CChildFrame* ChildFrameOfView(IView* view) const;
    QString StatusText(int paneId) const;
    bool acceptingDrops() const { return acceptDrops_; }
    const std::filesystem::path& settingsFile() const { return settingsFile_; }
    const std::filesystem::path& currentPath() const { return currentPath_; }
    bool hasDialogFrame() const { return dialogFrame_ != nullptr; }
    // Replaces the dialog frame (tests hand in a fake); the frame does not destroy it, but
    // destroys its own.
    void SetDialogFrameForTest(IZenmor* dialog) {
        if (dialogFrame_ != nullptr && ownsDialogFrame_) dialogFrame_->Destroy();
        dialogFrame_ = dialog;
        ownsDialogFrame_ = false;
    }

    // One tick of the 100 ms refresh.
    void Refresh();

    // Project files.  A project is saved into a new file beside the target that replaces it
    // only once the whole project is written, so a failed save leaves the previous file as it
    // was.
    // 57600: the project wizard.
    void NewProject();
    // 57601: after the save question (when there is a file or a user node), an empty project
    // and the open dialog.
    void OpenProject();
    // 57602: after the save question (when modified with a user node), an empty project.
    void ResetProject();
    // 57603: saves to the current file, asking for one when there is none; false only when
    // the user cancelled the save dialog (or the save question's save).
    bool SaveProject();
    // 57604: saves to a file the user chooses.
    void SaveProjectAs();
    // Loads a project file into an empty project; false when nothing was loaded.  A file that
    // cannot be read leaves an empty project without a current file, and says so.
    bool OpenProjectFile(const std::filesystem::path& file);
    // A project file or a data file for the project, by its extension; `at` is in client
    // coordinates ((-1, -1) when there is none).
    void OpenFileByType(const std::filesystem::path& file, QPoint at);
    // Files dropped on the window at a point in client coordinates, each by its type; refused
    // while a run goes on.
    void OpenDroppedFiles(const QList<QUrl>& files, QPoint at);
    // Opens "LastProject.ov" of the settings folder when there is one.
    void OpenLastProject();
    // Saves the project as "LastProject.ov".  A last project that failed to load is kept as
    // it was (nothing is saved over it) until the project changes or another file is loaded:
    // the user's file must not be replaced by the empty project its failed load left.
    bool SaveLastProject();

signals:
    void pumpWoken();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct ViewRecord {
        std::wstring caption;
        HBITMAP icon = nullptr;
    };

    // IPublisherHost.
    int CallOnUiThread(const std::function<int()>& call) override;
    bool IsClosing() const override { return closing_; }
    IView* FindOpenView(IEventHandler* sender) override;
    void OnViewRequest(IView* view, int code, WPARAM wparam, LPARAM lparam) override;

    bool OnUiThread() const;
    bool IsOpen(IView* view) const;
    void PlaceView(IView* view, const ViewXml& xml);
    CViewPane* CreatePane(int paneId, bool viewPane, Qt::DockWidgetArea area, Size size);
    CChildFrame* NewChildFrame();
    void HideViewHolder(IView* view);
    void ReleaseAllViews();
    void BuildStatusBar();
    void BuildRibbon();
    void KeepCaptureCommandsInSight(RibbonLayout& layout) const;
    void UpdateCommand(int id, QAction* action);
    void SettingsChanged();
    void UpdateCommands();
    FrameState CurrentState();
    bool PumpUntilOrTimeout(const std::function<bool()>& done, std::chrono::milliseconds limit);
    void ToggleProperties();
    void ShowHelp();
    void ShowAbout();
    // "是否先保存并关闭当前工程？": true to go on (No, or Yes and saved).
    // `declined`: set when the user answered "否" (the changes are not to be kept).
    bool AskToSaveFirst(bool* declined = nullptr);
    // At closing after "否": the last project becomes the project as last saved.
    void DiscardLastProject();
    // Writes the project into `file` (replaced only on success); false on any failure.
    bool WriteProjectFile(const std::filesystem::path& file);
    // The project file dialog; nothing when cancelled.
    std::optional<std::filesystem::path> AskProjectFile(bool save);
    void SetProjectTitle(const std::filesystem::path& file);
    static int NextPaneId();
    QSettings LayoutSettings() const;
    static int PaneIdFor(QWidget* viewWindow);
    // A child frame (a new one when null) holding the view window, shown and, when asked,
    // made the active one.
    CChildFrame* HoldInChildFrame(CChildFrame* frame, IView* view, QWidget* window,
                                  const QString& title, HBITMAP icon, bool activate);

    FrameOptions options_;
    std::unique_ptr<IFrameProject> project_;
    std::unique_ptr<IPropertyPane> propertyPaneContent_;
    CEventPublisher publisher_;
    ViewRegistry registry_;
    platform::Plugin<IZenmor> dialogBinding_;
    IZenmor* dialogFrame_ = nullptr;  // the bound one, or a test's
    bool ownsDialogFrame_ = true;

    CMyTabClientWnd* mdi_ = nullptr;
    CDockingPaneManager* paneManager_ = nullptr;
    CViewPane* propertyDock_ = nullptr;
    std::vector<CViewPane*> panes_;  // the pane manager's list, in creation order
    std::map<int, QLabel*> statusPanes_;
    CommandBarRegistry commandBars_;
    CRibbonBar* ribbon_ = nullptr;
    QTimer refreshTimer_;
    QPointer<CViewPane> activePane_;
    QPointer<CHelpWindow> helpWindow_;

    std::vector<IView*> openViews_;
    std::map<IView*, ViewRecord> records_;
    IView* lastActiveView_ = nullptr;

    bool created_ = false;
    bool closing_ = false;
    bool stopping_ = false;
    bool acceptDrops_ = false;
    bool workspaceShown_ = true;
    std::filesystem::path currentPath_;
    bool keepLastProject_ = false;  // "LastProject.ov" failed to load: keep it
    bool lastProjectShown_ = false;  // the project is the one "LastProject.ov" brought
    std::filesystem::path settingsDir_;
    std::filesystem::path settingsFile_;
    FrameSettings settings_;

    // Wakes PumpUntil callers on other threads.
    std::mutex pumpMutex_;
    std::condition_variable pumpWake_;
    uint64_t pumpGeneration_ = 0;
};

}  // namespace Orvane3
