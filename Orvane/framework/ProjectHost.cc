/*
 * Passes a node's requests on to the main frame or the project and copes with either being absent.
 * Most helpers then return FALSE, null or empty text, while RunOnUiThread does the work on the
 * calling thread.
 */
#include "Orvane/framework/ProjectHost.h"

#include "common/pictures/Pictures.h"

using namespace Orvane3;

BOOL OpenDeviceView(const wchar_t* viewXml, IView** view, const ProjectHost* host) {
    // Cleared before the checks, so the caller holds no stale pointer after FALSE.
    if (view) *view = nullptr;
    if (!host || !host->frame || !view) return FALSE;
    // The frame reports success as 0, which becomes TRUE here.
    return host->frame->OpenView(viewXml, view) == 0 ? TRUE : FALSE;
}

// Unlike in OpenDeviceView, view and list must both be valid pointers, as they are written without
// a test.
void OpenListView(IMainFrameHost* frame, const wchar_t* viewXml, IView** view,
                  IPallixManager** list) {
    *view = nullptr;
    *list = nullptr;
    if (!frame) return;
    frame->OpenView(viewXml, view);
    void* object = nullptr;
    if (*view && frame->QueryViewInterface(*view, kListManagerInterface, &object))
        *list = static_cast<IPallixManager*>(object);
}

void SetDeviceViewIcon(IView* view, int bitmap, const ProjectHost* host) {
    HBITMAP picture = LoadPicture("Orvane", bitmap);
    // Without a picture no request is sent, so the view keeps the icon it has.
    if (!view || !host || !host->frame || !picture) return;
    ViewRequest request{VIEW_REQ_SET_ICON, reinterpret_cast<uintptr_t>(picture), 0};
    host->frame->RequestView(view, &request);
}

BOOL CloseDeviceView(IView* view, const ProjectHost* host) {
    if (!host || !host->frame) return FALSE;
    return host->frame->CloseView(view) == 0 ? TRUE : FALSE;
}

BOOL ProjectRequest(const ProjectHost* host, uint32_t type, uint32_t value) {
    if (!host || !host->project) return FALSE;
    return host->project->HandleRequest(type, value);
}

BOOL ProjectQueryDevice(const ProjectHost* host, uint32_t id, const wchar_t* key,
                        const MessageArg& arg) {
    if (!host || !host->project) return FALSE;
    return host->project->QueryDevice(id, key, arg);
}

std::wstring GetNodeNameText(const ProjectHost* host, uint32_t id) {
    std::wstring name;
    // The argument carries the address of the local name, so the project has to fill it before the
    // call returns.
    ProjectQueryDevice(host, id, L"NAME", MessageArg::OutText(&name));
    return name;
}

void RunOnUiThread(const ProjectHost* host, const std::function<void()>& work) {
    if (host && host->frame)
        host->frame->RunOnUiThread(work);
    else
        work();
}
