/*
 * Shows the server's devices in a list view, with buttons to start or stop the server and to free
 * a device. Open creates the view and starts a thread that asks the client for devices and builds
 * the rows as XML. Refresh, called from outside that thread, carries the finished text into the
 * view, so the thread itself does not touch the view. The two share `listText_` and `changed_`
 * under `listLock_`, and `visible_` tells the thread whether rows are wanted. Close ends the
 * thread before it releases the view and the client.
 */
#include "Orvane/devmgr/HardwareManager.h"

#include <libxml/tree.h>

#include <vector>

#include "Orvane/devmgr/DeviceManager.h"
#include "common/MainFrameHost.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"

namespace Orvane3 {

// The names here are tied to the code below. The buttons' MSG values are what OnToolBarCommand
// compares, their NAME values are used by Refresh, and the column names must match the COLUMNNAME
// values written by PollOnce. Renaming one side alone breaks the link without an error.
const wchar_t* const kHardwareListConfig =
    L"<TRIGGER>"
    L"<TOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"START_SERVER\" TYPE=\"BUTTON\" CAPTION=\"启动服务\" WIDTH=\"100\" "
    L"ENABLE=\"1\" MSG=\"StartServer\" TIP=\"启动设备服务\"/>"
    L"<TOOLBARCTRL NAME=\"STOP_SERVER\" TYPE=\"BUTTON\" CAPTION=\"关闭服务\" WIDTH=\"100\" "
    L"ENABLE=\"1\" MSG=\"StopServer\" TIP=\"关闭设备服务\"/>"
    L"</SUBTOOLBAR></TOOLBAR>"
    L"<COLUMNS>"
    // Wide enough for every model name ("BrennaX", "Lovrane").
    L"<COLUMNNODE NAME=\"TYPE\" TYPE=\"TEXT\" TITLE=\"类型\" WIDTH=\"70\" ALIGNMENT=\"LEFT\" "
    L"ENABLE=\"0\" MSG=\"COL_TYPE\" TIP=\"设备类型\"/>"
    L"<COLUMNNODE NAME=\"ID\" TYPE=\"TEXT\" TITLE=\"ID\" WIDTH=\"70\" ALIGNMENT=\"LEFT\" "
    L"ENABLE=\"0\" MSG=\"COL_ID\" TIP=\"设备ID号\"/>"
    L"<COLUMNNODE NAME=\"STATE\" TYPE=\"TEXT\" TITLE=\"状态\" WIDTH=\"40\" ALIGNMENT=\"LEFT\" "
    L"ENABLE=\"0\" MSG=\"COL_STATE\" TIP=\"设备当前状态\"/>"
    // A device in use is freed with its row's button (a program that ended without letting it
    // go leaves it marked); the list reports the click as "ColBtnClick".
    L"<COLUMNNODE NAME=\"FREE\" TYPE=\"BUTTON\" TITLE=\"释放\" WIDTH=\"50\" ALIGNMENT=\"CENTER\" "
    L"ENABLE=\"1\" MSG=\"ColBtnClick\" TIP=\"释放被占用的设备\"/>"
    L"</COLUMNS>"
    L"<STYLE SHOWTOOLBAR=\"1\" LOGOWIDTH=\"16\" LOGOHEIGHT=\"16\" LOGOMASK=\"192;192;192\"/>"
    L"</TRIGGER>";

namespace {

// A missing node gives an empty string, so a device that lacks a field still gets its row.
std::wstring Text(const CXMLDOMDocumentHelpPtr& doc, const wchar_t* xpath) {
    xmlNode* n = doc.SelectSingleNode(xpath);
    return n ? GetNodeTextValue(n) : std::wstring();
}

}  // namespace

CHardwareManager::CHardwareManager(const ProjectHost* host) : host_(host) {
    client_.Bind<CreateClientFn>(platform::LoadLibrary(kClientLibrary), kCreateClientExport);
}

CHardwareManager::CHardwareManager(const ProjectHost* host, std::unique_ptr<IServerClient> client)
    : host_(host) {
    client_.Adopt(client.release());
}

CHardwareManager::~CHardwareManager() {
    Close();
}

BOOL CHardwareManager::Open() {
    IView* view = nullptr;
    IPallixManager* list = nullptr;
    OpenListView(host_ ? host_->frame : nullptr, kHardwareViewXml, &view, &list);
    if (!view) return FALSE;
    // The view is stored before the list is tested, so Close can still close a view that came
    // without a list.
    view_ = view;
    SetDeviceViewIcon(view_, 171, host_);
    if (!list) return FALSE;
    list_ = list;
    list_->SetCallBack(this);
    BOOL ok = list_->Init(kHardwareListConfig, nullptr);
    // Assigning to a joinable std::thread would end the program, so a running poll is kept.
    // PollOnce uses the client without a test and relies on the check here.
    if (ok && client_ && !poll_.joinable()) {
        // A stop signal left set would end the loop after its first poll.
        stop_.Reset();
        poll_ = std::thread([this] { Poll(); });
    }
    return ok;
}

void CHardwareManager::Poll() {
    // The first poll runs at once; the wait comes after it and ends the loop only when the stop
    // signal is set.
    do {
        PollOnce();
        // Woken at once by Close.
    } while (!stop_.Wait(500));
}

void CHardwareManager::PollOnce() {
    std::wstring list;
    CXMLDOMDocumentHelpPtr listDoc;
    if (client_->GetDeviceList(list)) listDoc.LoadXmlTextToDocument(list);
    std::vector<xmlNode*> ids = listDoc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID");
    // The count is updated even while the view is hidden; only the costlier query for each device
    // is skipped then.
    count_ = static_cast<int>(ids.size());
    if (!visible_) return;
    CXMLDOMDocumentHelpPtr rows;
    xmlNode* root = CreateRootElement(rows, L"LCDATA");
    for (size_t i = 0; i < ids.size(); ++i) {
        std::wstring idText = GetNodeTextValue(ids[i]);
        uint32_t id = 0;
        CXMLDOMDocumentHelpPtr info;
        std::wstring infoText;
        if (ParseDeviceId(idText, id) && client_->GetDeviceInfo(id, infoText)) {
            info.LoadXmlTextToDocument(infoText);
        }
        xmlNode* item = AppendChildElement(root, L"LISTITEM");
        // The row id is the position in the server's list, not the device id: devices "12" and
        // "40" become rows 0 and 1.
        AddAttribute(item, L"ITEMID", std::to_wstring(i));
        struct {
            const wchar_t* column;
            std::wstring value;
        } fields[] = {
            {L"TYPE", Text(info, L"/DEVICE_INFO/DEVICE_TYPE_NAME")},
            {L"ID", idText},
            {L"STATE", Text(info, L"/DEVICE_INFO/ISUSING") == L"1" ? L"已用" : L"空闲"},
        };
        for (const auto& f : fields) {
            xmlNode* field = AppendChildElement(item, L"LISTFIELD");
            AddAttribute(field, L"COLUMNNAME", f.column);
            AddAttribute(field, L"VALUE", f.value);
        }
        // Only a device in use can be freed.
        xmlNode* free = AppendChildElement(item, L"LISTFIELD");
        AddAttribute(free, L"COLUMNNAME", L"FREE");
        AddAttribute(free, L"CAPTION", L"释放");
        // Any value other than "1", a missing one included, counts as free, so the button is
        // disabled in step with the STATE text.
        AddAttribute(free, L"ENABLE", Text(info, L"/DEVICE_INFO/ISUSING") == L"1" ? L"1" : L"0");
    }
    std::wstring text = rows.GetXml();
    // The lock is taken only for the comparison and the handover, so slow client calls do not hold
    // up Refresh. Equal text leaves `changed_` alone, which spares the list a needless rebuild.
    std::lock_guard lock(listLock_);
    if (text != listText_) {
        listText_ = std::move(text);
        changed_ = true;
    }
}

void CHardwareManager::Refresh() {
    if (!view_ || !list_ || !host_ || !host_->frame) return;
    int shown = 0;
    // The frame writes its answer through the address of `shown`; if it writes nothing, the 0
    // stands and the view counts as hidden.
    ViewRequest request{VIEW_REQ_IS_VISIBLE, reinterpret_cast<uintptr_t>(&shown), 0};
    host_->frame->RequestView(view_, &request);
    visible_ = shown != 0;
    // `changed_` is not cleared on this way out, so rows that are waiting appear at a later
    // visible refresh.
    if (!shown) return;
    bool running = client_ && client_->IsServerRunning();
    // The buttons are set before the test for new rows, because the server can start or stop while
    // the list stays the same. The restart caption fits the command, which stops a running server
    // first.
    list_->SetToolBarValue(L"START_SERVER", L"CAPTION", running ? L"重启服务" : L"启动服务");
    list_->SetToolBarValue(L"STOP_SERVER", L"ENABLE", running ? L"1" : L"0");
    std::wstring text;
    {
        std::lock_guard lock(listLock_);
        if (!changed_) return;
        changed_ = false;
        // The text is copied so that the list is filled without the lock and the poll thread need
        // not wait for it.
        text = listText_;
    }
    list_->DeleteAllItems();
    list_->AddItems(text.c_str());
}

void CHardwareManager::OnToolBarCommand(const wchar_t* name, const wchar_t*) {
    if (!client_ || !name) return;
    std::wstring n = name;
    if (n == L"StartServer") {
        if (client_->IsServerRunning()) client_->StopServer();
        client_->StartServer();
    } else if (n == L"StopServer") {
        if (client_->IsServerRunning()) client_->StopServer();
    }
}

void CHardwareManager::OnCellChanged(int32_t item, const wchar_t* name, const wchar_t*) {
    if (!client_ || !list_ || !name || std::wstring(name) != L"ColBtnClick") return;
    // The list gives the row's "ID" cell as a field element whose VALUE is the device id.
    std::wstring cell;
    if (!list_->GetItemXml(&cell, item, L"ID")) return;
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(cell)) return;
    // The value may be an attribute or an element; the first of either in document order is taken.
    // A cell with VALUE "12" frees device 12, and one that is not a number is ignored.
    xmlNode* value = doc.SelectSingleNode(L"(//@VALUE | //VALUE)[1]");
    uint32_t id;
    if (!value || !ParseDeviceId(GetNodeTextValue(value), id)) return;
    std::wstring answer;
    // The answer is not used; the new state reaches the list through a later poll.
    client_->UnlockDevice(id, answer);
}

void CHardwareManager::Close() {
    // The order matters: the signal wakes the thread, join waits for a poll in progress, and only
    // then may the client it uses be reset. It must not run on the poll thread, which cannot join
    // itself.
    stop_.Set();
    if (poll_.joinable()) poll_.join();
    if (view_) {
        CloseDeviceView(view_, host_);
        view_ = nullptr;
        list_ = nullptr;
    }
    // The client library stays loaded: other users in this process may hold its objects.
    client_.Pin();
    client_.Reset();
}

}  // namespace Orvane3
