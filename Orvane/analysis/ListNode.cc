#include "Orvane/analysis/ListNode.h"

#include "common/Resource.h"

using namespace Orvane3;

BOOL CListNode::Open() {
    return OpenWithSheet(sheet_, [this](const std::wstring& path, const std::wstring& value) {
        return OnPropertyChanged(path, value);
    });
}

BOOL CListNode::Close(BOOL stop) {
    list_ = nullptr;
    return CBaseDevice::Close(stop);
}

BOOL CListNode::GetStateText(std::wstring&) {
    return TRUE;
}

void CListNode::OpenListPane(const ProjectHost* host, const wchar_t* viewXml, int icon,
                             uint16_t listConfig) {
    IView* view = nullptr;
    IPallixManager* list = nullptr;
    OpenListView(host ? host->frame : nullptr, viewXml, &view, &list);
    if (!view) return;
    SetView(view);
    SetDeviceViewIcon(view, icon, host);
    if (!list) return;
    list->SetCallBack(this);
    if (list->Init(LoadHtmlResource(listConfig).c_str(), nullptr)) list_ = list;
}
