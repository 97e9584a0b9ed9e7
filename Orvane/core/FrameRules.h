// The main frame's decisions that need no window: the command table with its enable rules,
// the command line, the status-bar texts and the placement sizes.  The window code asks here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Orvane/core/ViewXml.h"

namespace Orvane3 {

// Command ids of the main frame.
enum FrameCommand : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_RESET = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_EXPORT_DATA = 200,
    ID_PROJECT_RUN = 151,
    ID_PROJECT_STOP = 152,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_PROPERTIES = 32778,
    ID_BUILTIN_VIEW_FIRST = 153,
    ID_BUILTIN_VIEW_LAST = 160,
    ID_VERSION_VIEW = 191,
    ID_SYSTEM_SETTINGS = 193,
    ID_HARDWARE_VIEW = 194,
    ID_APP_ABOUT = 57664,
    ID_HELP = 57670,
    ID_DETACH_VIEW = 145,
    ID_NO_COMMAND = 144,
    ID_WINDOW_LIST_FIRST = 500,
    ID_WINDOW_LIST_LAST = 600,
    ID_VIEW_WORKSPACE = 59394,
    ID_WINDOW_TILE = 57649,
    ID_VIEW_NORMAL = 141,
    ID_VIEW_FULL_SCREEN = 142,
};

// Node messages the frame posts to node 0.
constexpr unsigned kProjectRunMessage = 120;
constexpr unsigned kProjectStopMessage = 122;

// The project's run state (node 0).
enum RunState : int { RUN_INIT = 0, RUN_READY = 1, RUN_RUNNING = 2, RUN_STOPPING = 3 };

// What the command rules look at.
struct FrameState {
    bool closing = false;
    int runState = RUN_INIT;
    bool modified = false;
    bool hasUserNodes = false;
    bool hasExportData = false;
    bool mdiChildActive = false;
    bool propertyPaneVisible = false;
    bool workspaceShown = true;
    bool stopping = false;  // the stop command is waiting for the run to end
};

struct CommandUpdate {
    bool handled = false;  // false: not a frame command (a view command or the framework's)
    bool enabled = true;
    bool checked = false;
};

// The enable and check state of one of the frame's own commands.  The built-in view commands
// (153 to 160, 191, 194) depend on the views and are answered by the frame itself.
CommandUpdate QueryFrameCommand(int id, const FrameState& state);

// What the command line asks for.
struct CommandLineAction {
    enum Kind { OpenLastProject, OpenProject, Nothing } kind = OpenLastProject;
    std::filesystem::path file;
};
// `file` is the one file name of the command line, empty when there is none.  The extension
// is the text after the last "." (the whole name without one), compared lower-cased.
CommandLineAction RouteCommandLine(std::wstring_view file);

// The run-state text of the status bar; empty for an unknown state.
std::wstring RunStateText(int runState);

// Status-bar pane ids in their order and their first texts.
constexpr int kStatusPanes[] = {0, 101, 103, 104, 105, 106};
std::wstring StatusPaneInitialText(int paneId);
std::wstring ActiveWindowText(std::wstring_view caption);  // "当前窗口:%s"
std::wstring WindowCountText(size_t count);                // "窗口个数:%d"
std::wstring OnlineDevicesText(int count);                 // "在线设备:%d"
std::wstring UserModulesText(size_t nodeCount);            // "设备模块:%d", nodes minus 7

// The frame's own caption and the caption with a project file.
constexpr const wchar_t* kFrameTitle = L"Orvane";
std::wstring ProjectTitle(const std::filesystem::path& projectFile);

// Pane ids of view panes come from one counter starting here; the property pane has 32778.
constexpr int kFirstViewPaneId = 10001;
constexpr int kPropertyPaneId = 32778;

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool IsEmpty() const { return width <= 0 || height <= 0; }
};
struct Size {
    int width = 0, height = 0;
};
// The size a new pane of that placement gets.
Size PaneSize(ViewFrameType type);
// Where a new floating pane goes: the frame's rectangle shrunk by 200 pixels left and right
// and 100 at top and bottom, moved right and down by 20 pixels per pane id above 10000 (the
// offset wraps after five steps so that the pane never leaves the frame).
Rect FloatingPaneRect(const Rect& frame, int paneId);

}  // namespace Orvane3
