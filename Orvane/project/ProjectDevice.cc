/*
 * Implements node 0, which stands between the configuration view and the other nodes. Create opens
 * the view and hands it the project. OnMessage then passes project-wide messages on to their
 * subscribers through COVProject::PostToDevice, and GetRunState later completes a stop. These two
 * share runState_, which is atomic because a message may set it on one thread while another asks
 * for it. Create has to come before anything that needs the view; without a view, the calls that
 * use it return a default result.
 */
#include "Orvane/project/ProjectDevice.h"

#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/OVProject.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"

using namespace Orvane3;

// The message table that LoadOwnInfo parses. The ids must agree with ProjectMessage in the header,
// since OnMessage switches on those numbers, and RefreshViews publishes by the name
// OV_MSG_VIEW_RE_FLESH, so that name has to stay equal to kMsgViewRefresh.
ORVANE_HTML_RESOURCE(
    kProjectDeviceInfoResource,
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<INFO NAME=\"\" CAPTION=\"USB\" CTYPE=\"category\" VALUE=\"1\"><COMMAND>"
    "<MODE NAME=\"VIEW\" CAPTION=\"视图消息\">"
    "<MSG NAME=\"OV_MSG_VIEW_GOTO_POINT\" ID=\"100\" MSGTYPE=\"NACK;COVER;NOT_IN\" "
    "WPARAM=\"V_DOUBLE\" LPARAM=\"V_VOID\" CAPTION=\"时间同步\" TIP=\"时间同步\"/>"
    "<MSG NAME=\"OV_MSG_VIEW_RE_FLESH\" ID=\"101\" MSGTYPE=\"NACK;NO_PARAM;NO_IN;COVER\" "
    "WPARAM=\"V_VOID\" LPARAM=\"V_VOID\" CAPTION=\"重绘图形\" TIP=\"重绘图形\"/>"
    "</MODE>"
    "<MODE NAME=\"PROJECT\" CAPTION=\"工程消息\">"
    "<MSG NAME=\"OV_MSG_PROJECT_RUN\" ID=\"120\" MSGTYPE=\"ASYN;NO_PARAM;\" CAPTION=\"开始\" "
    "TIP=\"开始\"/>"
    "<MSG NAME=\"OV_MSG_PROJECT_PAUSE\" ID=\"121\" MSGTYPE=\"NO_PARAM\" CAPTION=\"暂停\" "
    "TIP=\"暂停\"/>"
    "<MSG NAME=\"OV_MSG_PROJECT_STOP\" ID=\"122\" MSGTYPE=\"NO_PARAM\" CAPTION=\"停止\" "
    "TIP=\"停止\"/>"
    "<MSG NAME=\"OV_MSG_PROJECT_GET_EXTERN_PROJECT\" ID=\"130\" MSGTYPE=\"NOT_NET\" "
    "WPARAM=\"VPP_PROJECT_MANAGER\" LPARAM=\"V_INT64\" CAPTION=\"获得外部工程\" "
    "TIP=\"获得外部工程\"/>"
    "</MODE>"
    "<MODE NAME=\"DEV\" CAPTION=\"设备消息\">"
    "<MSG NAME=\"OV_MSG_DEV_RESET\" ID=\"140\" MSGTYPE=\"NACK;NOT_OUT;NO_PARAM\" "
    "CAPTION=\"设备重置\" TIP=\"设备重置\"/>"
    "<MSG NAME=\"OV_MSG_DEV_DATA_RESET\" ID=\"141\" MSGTYPE=\"NACK;NOT_OUT;NO_PARAM\" "
    "CAPTION=\"设备数据重置\" TIP=\"设备数据重置\"/>"
    "</MODE>"
    "<MODE NAME=\"MSG\" CAPTION=\"特殊消息模块\">"
    "<MSG NAME=\"OV_MSG_MSG_DISABLE\" ID=\"140\" MSGTYPE=\"NACK;NOT_OUT\" CAPTION=\"设备重置\" "
    "TIP=\"设备重置\"/>"
    "<MSG NAME=\"OV_MSG_MSG_ADD\" ID=\"141\" MSGTYPE=\"NACK;NOT_OUT;NO_PARAM\" "
    "CAPTION=\"设备数据重置\" TIP=\"设备数据重置\"/>"
    "</MODE>"
    "</COMMAND></INFO>");

COVProjectDevice::COVProjectDevice(COVProject* project, bool requireView)
    : project_(project), requireView_(requireView) {}

COVProjectDevice::~COVProjectDevice() {
    // The main frame closes the view with its window; the node only forgets it.
    projectView_ = nullptr;
    view_ = nullptr;
}

BOOL COVProjectDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host) return FALSE;
    BindToHost(id, host);
    SetNameOnly(L"Project");

    IView* view = nullptr;
    OpenDeviceView(kProjectViewXml, &view, host);
    view_ = view;
    void* answer = nullptr;
    // A view counts as the canvas only if it also answers the project view interface by name; a
    // null answer is handled like a refusal. If requireView_ is false, creation goes on with
    // projectView_ null, which is why the methods below test it.
    if (view_ && host->frame &&
        host->frame->QueryViewInterface(view_, kProjectViewInterfaceName, &answer) && answer) {
        projectView_ = static_cast<IOVProjectManagerView*>(answer);
        projectView_->SetProject(project_);
        projectView_->SetHost(GetCallBack());
    } else if (requireView_) {
        return FALSE;
    }
    return LoadOwnInfo();
}

BOOL COVProjectDevice::LoadOwnInfo() {
    return LoadInfoText(LoadHtmlResource(kProjectDeviceInfoResource), INFO_MESSAGES);
}

BOOL COVProjectDevice::Open() {
    SetOpenFlag();
    return TRUE;
}

BOOL COVProjectDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (!storage || (!IsSaveMode(mode) && !IsLoadMode(mode))) return FALSE;
    if (!projectView_) return TRUE;  // no canvas to keep
    IOVStorage* child = nullptr;
    const BOOL made = IsSaveMode(mode) ? storage->CreateStorage(L"ProjectView", &child)
                                       : storage->OpenStorage(L"ProjectView", &child);
    if (!made || !child) return IsLoadMode(mode);  // a file without a canvas layout loads
    BOOL result = projectView_->Serialize(child, request);
    // Releasing the child also reports whether it was completed, so a failed release turns even a
    // good result of the view into FALSE.
    if (!child->Release()) result = FALSE;
    return result;
}

BOOL COVProjectDevice::GetStateText(std::wstring& text) {
    if (!projectView_) return FALSE;
    std::wstring state;
    // The caller's text stays untouched unless the view supplies something; after that
    // ReadNeedSave decides the result.
    if (!projectView_->Reserved(&state) || state.empty()) return FALSE;
    text = state;
    return ReadNeedSave(text);
}

BOOL COVProjectDevice::OnMessage(const MessageRecord& r) {
    switch (r.id) {
        case PROJECT_MSG_GOTO_POINT:
        case PROJECT_MSG_RUN:
        case PROJECT_MSG_PAUSE:
        case PROJECT_MSG_STOP: {
            // Each enabled subscriber gets its own copy, with the message id it subscribed under,
            // which may differ from node 0's id, and with node 0 as the sender.
            for (const Subscriber& s : Subscribers(r.id)) {
                if (!s.enabled) continue;
                MessageRecord out = r;
                out.sender = 0;
                out.id = s.remoteId;
                project_->PostToDevice(s.node, out);
            }
            // Only run and stop change the state: a paused project still counts as running. A stop
            // does not report idle to the view here, because deliveries may still be under way;
            // GetRunState does that once none are pending.
            if (r.id == PROJECT_MSG_RUN) {
                runState_ = RUN_RUNNING;
                NotifyViewMode(1);
            } else if (r.id == PROJECT_MSG_STOP) {
                runState_ = RUN_STOPPING;
            }
            break;
        }
        default:
            break;
    }
    // Node 0 has no module: nothing is left for the base to deliver.
    return TRUE;
}

int COVProjectDevice::GetRunState() {
    int state = runState_;
    // The exchange succeeds only if the state is still stopping, so a run that arrives in between
    // is not overwritten, and only the caller that wins notifies the view. On failure it puts the
    // newer state into the local variable, which is then returned.
    if (state == RUN_STOPPING && project_->GetPendingCount() == 0 &&
        runState_.compare_exchange_strong(state, RUN_INIT)) {
        NotifyViewMode(0);
        state = RUN_INIT;
    }
    // Ready is worked out on each call and not stored. With state 3 and two pending deliveries the
    // answer is 3; with none pending it becomes 0, or 1 if someone subscribes to the run message.
    if (state == RUN_INIT && !Subscribers(PROJECT_MSG_RUN).empty()) return RUN_READY;
    return state;
}

void COVProjectDevice::NotifyViewMode(int mode) {
    ViewEvent(PROJECT_VIEW_EVENT_RUN_MODE, MessageArg::Bool(mode != 0), MessageArg::Void());
}

int COVProjectDevice::ViewEvent(uint32_t event, const MessageArg& first, const MessageArg& second) {
    int result = 0;
    // The view belongs to the user-interface thread; a run message may come from elsewhere.
    RunOnUiThread(host_, [&] {
        if (projectView_) result = projectView_->OnDeviceEvent(event, first, second);
    });
    return result;
}

BOOL COVProjectDevice::NotifyView(const wchar_t* text) {
    return projectView_ ? projectView_->Notify(text) : FALSE;
}

void COVProjectDevice::RefreshViews() {
    PublishByName(kMsgViewRefresh, 0, 0, MessageArg::Void(), MessageArg::Void());
}
