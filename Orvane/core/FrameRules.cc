/*
 * Turns plain values into the frame's decisions on commands, the command-line file, status texts
 * and pane placement. The functions share no state, so the caller gathers current values before
 * each query and applies the answer itself. Unknown ids and states are not errors: they give
 * handled = false, an empty text or the default pane size.
 */
#include "Orvane/core/FrameRules.h"

#include <algorithm>

#include "platform/text.h"

namespace Orvane3 {

CommandUpdate QueryFrameCommand(int id, const FrameState& s) {
    CommandUpdate u;
    // Starts as handled, enabled and unchecked; each case changes only what differs, and the
    // default case takes handled back.
    u.handled = true;
    const bool canSave = !s.closing && s.modified && s.hasUserNodes;
    switch (id) {
        case ID_FILE_NEW:
        case ID_FILE_OPEN:
        case ID_FILE_RESET:
            u.enabled = !s.closing && s.runState != RUN_RUNNING;
            break;
        case ID_FILE_SAVE:
            // A project is never saved while a capture writes its data.
            u.enabled = canSave && s.runState != RUN_RUNNING && s.runState != RUN_STOPPING;
            break;
        case ID_FILE_SAVE_AS:
            // A copy under another name is wanted just as well after a save, when nothing is
            // left to save.
            u.enabled = !s.closing && s.hasUserNodes && s.runState != RUN_RUNNING &&
                        s.runState != RUN_STOPPING;
            break;
        case ID_EXPORT_DATA:
            u.enabled = !s.closing && s.hasExportData;
            break;
        case ID_PROJECT_RUN:
            // The stop command may still be waiting when the run state has already changed, so the
            // flag is tested too: RUN_READY with stopping set leaves both run and stop disabled.
            u.enabled = s.runState == RUN_READY && !s.stopping;
            break;
        case ID_PROJECT_STOP:
            u.enabled = s.runState == RUN_RUNNING && !s.stopping;
            break;
        case ID_VIEW_PROPERTIES:
            u.checked = s.propertyPaneVisible;
            break;
        case ID_SYSTEM_SETTINGS:
            u.enabled = false;
            break;
        case ID_APP_ABOUT:
        case ID_HELP:
            break;
        case ID_DETACH_VIEW:
        case ID_NO_COMMAND:
            u.enabled = s.mdiChildActive;
            break;
        case ID_VIEW_WORKSPACE:
            u.checked = s.workspaceShown;
            break;
        case ID_VIEW_NORMAL:
            u.checked = true;
            break;
        default:
            u.handled = false;
    }
    return u;
}

CommandLineAction RouteCommandLine(std::wstring_view file) {
    CommandLineAction action;
    // Keeps the default kind, OpenLastProject.
    if (file.empty()) return action;
    // The name is the last path segment (either separator); its extension follows the last
    // dot, and a name without a dot is its own extension.
    std::wstring_view name = file;
    if (size_t slash = name.find_last_of(L"/\\"); slash != std::wstring_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // Searching only the name matters for a path such as "a.b/plan": its dot belongs to the
    // folder, so the extension is "plan" and nothing is opened. "a.b/plan.OV" gives "OV", which
    // matches after lower-casing, and so does a file named just "ov".
    const size_t dot = name.rfind(L'.');
    const std::wstring_view ext = dot == std::wstring_view::npos ? name : name.substr(dot + 1);
    if (platform::AsciiLower(ext) == L"ov") {
        action.kind = CommandLineAction::OpenProject;
        action.file = platform::WideToPath(file);
    } else {
        action.kind = CommandLineAction::Nothing;
    }
    return action;
}

std::wstring RunStateText(int runState) {
    switch (runState) {
        case RUN_INIT:
            return L"初始化";
        case RUN_READY:
            return L"准备";
        case RUN_RUNNING:
            return L"运行";
        case RUN_STOPPING:
            return L"停止";
        default:
            return L"";
    }
}

std::wstring StatusPaneInitialText(int paneId) {
    switch (paneId) {
        case 101:
            return L"当前窗口";
        case 103:
            return L"窗口个数";
        case 104:
            return L"设备在线";
        case 105:
            return L"设备个数";
        case 106:
            return L"工作状态";
        default:
            return L"";
    }
}

std::wstring ActiveWindowText(std::wstring_view caption) {
    return L"当前窗口:" + std::wstring(caption);
}
std::wstring WindowCountText(size_t count) {
    return L"窗口个数:" + std::to_wstring(count);
}
std::wstring OnlineDevicesText(int count) {
    return L"在线设备:" + std::to_wstring(count);
}
std::wstring UserModulesText(size_t nodeCount) {
    // Made signed before the subtraction, so a count below seven goes negative instead of
    // wrapping: 10 gives 3, and 0 gives -7.
    const long long users = static_cast<long long>(nodeCount) - 7;
    return L"设备模块:" + std::to_wstring(users);
}

std::wstring ProjectTitle(const std::filesystem::path& projectFile) {
    // stem drops the folder and only the last extension: "demo.v2.ov" becomes "demo.v2 - Orvane".
    return platform::PathToWide(projectFile.stem()) + L" - Orvane";
}

Size PaneSize(ViewFrameType type) {
    switch (type) {
        case ViewFrameType::PaneTop:
            return {250, 120};
        case ViewFrameType::PaneBottom:
            return {300, 120};
        default:
            return {250, 500};
    }
}

Rect FloatingPaneRect(const Rect& frame, int paneId) {
    Rect r{frame.x + 200, frame.y + 100, frame.width - 400, frame.height - 200};
    // A frame at most 400 pixels wide or 200 high leaves nothing after the margins, so that
    // dimension falls back to the default pane size.
    if (r.width < 1) r.width = 250;
    if (r.height < 1) r.height = 500;
    // 20 pixels per pane id above 10000; the bottom margin leaves room for five steps, so the
    // offset starts again after five panes instead of drifting off the frame.
    const int step = (std::max(0, paneId - kFirstViewPaneId) % 5) + 1;
    // Pane 10001 has step 1 and moves 20 pixels, 10005 has step 5 and moves 100, and 10006 is back
    // at 20; ids below 10001 also get step 1. For an 800 by 600 frame at (0, 0), pane 10001 is 400
    // by 400 at (220, 120).
    r.x += 20 * step;
    r.y += 20 * step;
    return r;
}

}  // namespace Orvane3
