/*
 * Joins a host program to the waveform frame loaded from Wendrick.dll. Ribbon commands and
 * property edits go down to the frame, requests of the frame and the painters go up to the host,
 * and messages about data go to the row tree. Create has to run before Open, because it loads the
 * frame that Open hands to the tree and the painters. The frame can be missing if its library does
 * not load, so its users check for it. Work on the rows that arrives from other threads is moved
 * to the window's thread, except for reports of a new data end.
 */
#include "Views/Lessivo/MainView.h"

#include <QMetaObject>
#include <QThread>

#include "common/MainFrameHost.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/pictures/Pictures.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/loader.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3::lessivo {
namespace {

constexpr uint16_t kNodeInfo = 12007;
// Serialize writes and reads the stream under this name, so with another name the row order in
// files already saved would no longer be found.
constexpr const wchar_t* kRowOrderStream = L"RowOrder.XML";
// More rows than a view shows: what a damaged file names beyond this is left out.
constexpr size_t kMaxOrderedRows = 4096;
constexpr uint16_t kRibbon = 12009;
constexpr int kViewControlId = 0xE900;
// An address inside this library, from which it finds its own folder.
const int kInThisLibrary = 0;

// The view's window: keeps the frame filling it.
class ViewWindow final : public QWidget {
public:
    // Takes the address of the holder, not of the frame, because the window is made before the
    // frame is loaded into that holder.
    ViewWindow(QWidget* parent, const platform::Plugin<IWendrick>* frame)
        : QWidget(parent), frame_(frame) {}

protected:
    // Can run before the frame is loaded or when loading failed, so both the holder and the
    // frame's window are checked.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (*frame_ && (*frame_)->GetHwnd())
            (*frame_)->GetHwnd()->setGeometry(0, 0, width(), height());
    }

private:
    const platform::Plugin<IWendrick>* frame_;
};

}  // namespace

// ---- the painters' requests ------------------------------------------------------------------

BOOL CImpCallBack::AddRange(uint32_t dataId, const wchar_t* name, int64_t begin, int64_t end) {
    if (!host_ || dataId == 0) return FALSE;
    // The name is free text and is escaped so that a quote or angle bracket cannot break the
    // attribute; a null name gives an empty one. Name A with samples 10 to 20 becomes <RANGER
    // NAME="A" BEGIN="10" END="20"/>.
    const std::wstring range = L"<RANGER NAME=\"" + EscapeXmlText(name ? name : L"") +
                               L"\" BEGIN=\"" + platform::FormatInt(begin) + L"\" END=\"" +
                               platform::FormatInt(end) + L"\"/>";
    return host_->PostDeviceMessage(kMsgTriggerRanger, 0, MessageArg::UInt32(dataId),
                                    MessageArg::Text(range.c_str()));
}

BOOL CImpCallBack::SetChildRows(uint32_t id, const wchar_t* buses) {
    // A null list is passed on as an empty one, so the tree does not have to deal with null.
    return view_ ? view_->Tree().SetChildRows(id, buses ? buses : L"") : FALSE;
}

BOOL CImpCallBack::GoTo(int64_t sample) {
    // Valid samples run from 0 to length minus 1: of 100 samples, 99 is shown and 100 refused, and
    // with no data every sample is refused. The sign is tested before the cast, since a negative
    // number turns into a huge one as unsigned.
    if (!frame_ || sample < 0 || uint64_t(sample) >= frame_->GetDataLength()) return FALSE;
    frame_->ScrollTo(sample);
    return TRUE;
}

int CImpCallBack::Redraw() {
    if (view_) view_->Tree().RequestRedraw();
    return 1;
}

BOOL CImpCallBack::Query(uint32_t id, uint32_t* value) {
    return view_ ? view_->Query(id, value) : FALSE;
}

// Passes any message id on to the host, unlike the frame's SendMessage further down, which holds
// back the low ones.
int CImpCallBack::SendMessage(uint32_t, uint32_t messageId, MessageArg first, MessageArg second) {
    if (!host_) return 0;
    return host_->PostDeviceMessage(messageId, 0, first, second);
}

// ---- the object --------------------------------------------------------------------------------

CMainView::CMainView() {
    // Worked out once here, because both LoadFrame and Open need the folder later.
    folder_ =
        platform::PathToWide(platform::LibraryFolderOf(static_cast<const void*>(&kInThisLibrary)));
}

CMainView::~CMainView() {
    // A frame that is set while its window is gone was destroyed together with that window. The
    // tree has to drop its pointer before Clear, which could otherwise reach into the dead frame.
    if (frame_ && !frameWindow_) tree_.ForgetFrame();
    tree_.Clear();
    // After the tree, whose rows belong to the frame, and before the window: deleting the window
    // first would take the frame with it. The pointer to the window is empty if its parent has
    // already deleted it, and deleting null does nothing.
    frame_.Reset();
    delete window_.data();
}

void CMainView::Release() {
    // The object comes from new in CreateView, and this call ends its life; the caller must not
    // touch it afterwards.
    delete this;
}

BOOL CMainView::GetInfo(ViewInfo* info) {
    if (!info) return FALSE;
    *info = ViewInfo{};
    platform::ParseGuid(kWaveformViewGuid, info->guid);
    info->name = kWaveformViewName;
    // Kept in a member because the info below points into its text. That pointer holds only as
    // long as this object lives and the string is not changed.
    if (ribbon_.empty()) ribbon_ = LoadHtmlResource(kRibbon);
    info->icon = LoadPicture("Lessivo", 12000);
    info->commandIcons = LoadPicture("Lessivo", 12004);
    info->commandBarXml = ribbon_.c_str();
    return TRUE;
}

HWND CMainView::Create(HWND parent) {
    // A second call gives back the same window and ignores the parent passed to it.
    if (window_) return window_;
    window_ = new ViewWindow(parent, &frame_);
    window_->setObjectName(QStringLiteral("LessivoView"));
    window_->setProperty("controlId", kViewControlId);
    // Needs the window as the frame's parent, so it comes after it, and before show so that the
    // frame is in place when the window appears. If it fails, the window is still returned,
    // without a frame.
    LoadFrame();
    window_->show();
    return window_;
}

void CMainView::LoadFrame() {
    // The frame library beside this one.  The frame goes with its window when the holder of
    // the view deletes that first: only a frame whose window is there is destroyed.
    if (!frame_.BindReleasedWith<CreateWendrickFn>(
            platform::LoadLibrary(folder_ + L"/Wendrick.dll"), kCreateWendrickExport,
            [this](IWendrick* frame) {
                // Looked at when the frame is released, not when it is bound; at binding time the
                // window is not known yet.
                if (frameWindow_) frame->Destroy();
            },
            window_.data()))
        return;
    // It stays loaded for the process.
    frame_.Pin();
    frameWindow_ = frame_->GetHwnd();
    // Resize events that came before the frame existed changed nothing, so it gets its first size
    // here.
    if (frame_->GetHwnd())
        frame_->GetHwnd()->setGeometry(0, 0, window_->width(), window_->height());
}

// Waits until the work is done, which is why callers may capture their locals by reference. On the
// window's own thread the work is called directly, since a blocking queued call to the same thread
// would wait for itself forever. From another thread, the window's thread must be running its
// event loop and not be waiting for the caller.
void CMainView::OnWindowThread(const std::function<void()>& work) {
    if (!window_ || QThread::currentThread() == window_->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(window_.data(), work, Qt::BlockingQueuedConnection);
}

// ---- events and commands -----------------------------------------------------------------------

int CMainView::OnEvent(int code, WPARAM wparam, LPARAM lparam) {
    switch (code) {
        case VIEW_EVENT_COMMAND:
            Command(static_cast<uint32_t>(wparam), reinterpret_cast<ViewCommand*>(lparam));
            return 1;
        case VIEW_EVENT_UPDATE_UI:
            UpdateCommand(static_cast<uint32_t>(wparam), reinterpret_cast<ViewCommandUI*>(lparam));
            return 1;
        case VIEW_EVENT_ACTIVATE:
            // Activation puts the frame's properties on the sheet. Without a host the event counts
            // as not handled.
            if (!host_) return kEventNotHandled;
            if (frame_) ShowProperty(frame_->GetProperties().c_str());
            return 1;
        // The name comes as a pointer to a pointer, and each level is checked before use. The cast
        // to IDevice matters: the object has several bases, and a receiver that reads the void
        // pointer as IDevice needs the address of exactly that one.
        case VIEW_EVENT_QUERY_INTERFACE: {
            const wchar_t* const* name = reinterpret_cast<const wchar_t* const*>(wparam);
            if (!name || !*name || std::wstring_view(*name) != kDeviceInterfaceName || !lparam)
                return 0;
            *reinterpret_cast<void**>(lparam) = static_cast<IDevice*>(this);
            return 1;
        }
        default:
            return kEventNotHandled;
    }
}

void CMainView::Command(uint32_t id, ViewCommand*) {
    if (!frame_) return;
    // The mode ids are consecutive and the distance from the first is the frame's mode number: the
    // id two above kCmdModePointer gives mode 2. Renumbering the ids changes the modes;
    // UpdateCommand does the same sum backwards.
    if (id >= kCmdModePointer && id <= kCmdModeMagnifier) {
        frame_->SetMode(int(id - kCmdModePointer));
    } else if (id == kCmdZoomOut) {
        frame_->ZoomOut();
    } else if (id == kCmdZoomIn) {
        frame_->ZoomIn();
    } else if (id == kCmdZoomFull) {
        frame_->ZoomFull();
    } else if (id >= kCmdGoStart && id <= kCmdGoEnd) {
        // The same scheme as for the modes: the distance from kCmdGoStart selects the place to go
        // to.
        frame_->GoTo(int(id - kCmdGoStart));
    } else if (id == kCmdHorizontalGrid) {
        // The switches are kept in this object, where UpdateCommand reads them for the check
        // marks. Both grid flags are sent each time, so changing one carries the other along
        // unchanged.
        horizontalGrid_ = !horizontalGrid_;
        frame_->SetGridLines(horizontalGrid_, verticalGrid_);
    } else if (id == kCmdVerticalGrid) {
        verticalGrid_ = !verticalGrid_;
        frame_->SetGridLines(horizontalGrid_, verticalGrid_);
    } else if (id == kCmdToolBar) {
        toolBar_ = !toolBar_;
        frame_->ShowToolBar(toolBar_);
    } else if (id == kCmdNavigator) {
        navigator_ = !navigator_;
        frame_->ShowNavigator(navigator_);
    }
}

void CMainView::UpdateCommand(uint32_t id, ViewCommandUI* ui) {
    if (!ui) return;
    // Set for any id, so a command without a branch below stays enabled.
    ui->handled = TRUE;
    ui->enabled = TRUE;
    if (id >= kCmdModePointer && id <= kCmdModeMagnifier) {
        ui->checked = frame_ && id == kCmdModePointer + uint32_t(frame_->GetMode());
    } else if (id == kCmdZoomIn || id == kCmdZoomOut || id == kCmdZoomFull) {
        int lo = 0, hi = 0;
        if (frame_) frame_->GetZoomRange(&lo, &hi);
        const int zoom = frame_ ? frame_->GetZoom() : 0;
        // Zooming in needs room above, zooming out and showing all need room below. In a range of
        // 0 to 5 at zoom 0 only zooming in is enabled. Without a frame all three numbers are 0 and
        // all three commands are disabled.
        ui->enabled = id == kCmdZoomIn ? zoom < hi : zoom > lo;
    } else if (id == kCmdHorizontalGrid) {
        ui->checked = horizontalGrid_;
    } else if (id == kCmdVerticalGrid) {
        ui->checked = verticalGrid_;
    } else if (id == kCmdToolBar) {
        ui->checked = toolBar_;
    } else if (id == kCmdNavigator) {
        ui->checked = navigator_;
    }
}

// ---- the module --------------------------------------------------------------------------------

BOOL CMainView::Open(ICallBack* callback) {
    // Bound before the tree opens, because the tree receives this callback and its requests need
    // the host, the frame and the view.
    if (frame_ && callback) painterCallback_.Bind(callback, frame_.get(), this);
    // Stored before the factory is asked for, so the host stays set even when this returns FALSE.
    host_ = callback;
    IDataManagerFactory* factory = DataFactoryOf(callback);
    if (!factory) return FALSE;
    tree_.Open(factory, frame_.get(), &painterCallback_, host_, folder_);
    if (frame_) frame_->SetCallBack(this);
    sheet_.Init(L"", host_);
    // One handler for both kinds of change on the sheet. It captures this, which is sound because
    // the sheet is a member and does not outlive the object.
    auto edited = [this](uint32_t, const std::wstring& path, const std::wstring& value) {
        return OnPropertyEdit(path, value);
    };
    sheet_.SetDefinitionChangeCallback(edited);
    sheet_.SetShownChangeCallback(edited);
    return TRUE;
}

BOOL CMainView::OnPropertyEdit(const std::wstring& path, const std::wstring& value) {
    if (!frame_) return FALSE;
    std::wstring out;
    // The frame decides whether the value is accepted. If not, the sheet is built again from the
    // frame's present properties, so the refused text does not stay on display.
    if (frame_->SetProperty(path.c_str(), value.c_str(), &out)) return TRUE;
    sheet_.ResetShown();
    sheet_.AddShownText(frame_->GetProperties());
    sheet_.Show();
    return FALSE;
}

std::wstring CMainView::GetInfo() {
    if (info_.empty()) info_ = LoadHtmlResource(kNodeInfo);
    return info_;
}

BOOL CMainView::GetTypeInfo(DeviceTypeInfo* info) {
    if (!info) return FALSE;
    *info = DeviceTypeInfo{};
    info->picture = LoadPicture("Lessivo", 12000);
    return TRUE;
}

BOOL CMainView::Command(const wchar_t* command) {
    // A double click on the node asks the host to show the view. Other commands are accepted
    // without doing anything.
    if (command && std::wstring_view(command) == L"OnLButtonDblClk")
        SendToHost(VIEW_REQ_SHOW, 0, 0);
    return TRUE;
}

BOOL CMainView::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    // Without a storage there is nothing to save or load, and that counts as success.
    if (storage == nullptr) return TRUE;
    if (IsSaveMode(mode)) {
        std::vector<std::wstring> order;
        // The tree is read on the window's thread; the call blocks, so the list is filled when the
        // next line runs.
        OnWindowThread([&] { order = tree_.RowOrder(); });
        CXMLDOMDocumentHelpPtr doc;
        // One ROW element per caption, in display order: rows A and B give ROWS with a ROW
        // CAPTION="A" followed by a ROW CAPTION="B".
        xmlNode* root = CreateRootElement(doc, L"ROWS");
        for (const std::wstring& caption : order)
            AddAttribute(AppendChildElement(root, L"ROW"), L"CAPTION", caption);
        return WriteTextStream(storage, kRowOrderStream, doc.GetXml(FALSE));
    }
    if (IsLoadMode(mode)) {
        std::wstring text;
        CXMLDOMDocumentHelpPtr doc;
        // A missing or unreadable stream is not an error: the rows keep their present order, so a
        // file saved without one still loads.
        if (!ReadTextStream(storage, kRowOrderStream, text) || !doc.LoadXmlTextToDocument(text))
            return TRUE;
        std::vector<std::wstring> order;
        for (const xmlNode* e : ChildElements(doc.GetDocumentElement())) {
            // Counts the captions kept, not the elements read: a ROW without a CAPTION is skipped
            // and uses up none of the limit.
            if (order.size() >= kMaxOrderedRows) break;
            std::wstring caption;
            if (GetAttributeText(e, L"CAPTION", caption)) order.push_back(std::move(caption));
        }
        OnWindowThread([&] { tree_.SetRowOrder(std::move(order)); });
    }
    return TRUE;
}

BOOL CMainView::UpdateInput(const wchar_t* buses) {
    const std::wstring text = buses ? buses : L"";
    OnWindowThread([&] { tree_.SetBuses(text); });
    return TRUE;
}

BOOL CMainView::OnMessage(uint32_t id, int32_t, const MessageArg& first, const MessageArg& second) {
    // Handled on the calling thread, so a stream of progress reports does not wait for the window
    // each time. SetRowDataEnd therefore cannot count on running on the window's thread.
    if (id == kMsgDataUpdate || id == kMsgDataEnd) {
        tree_.SetRowDataEnd(first.AsUInt32(), second.AsInt64());
        return TRUE;
    }
    // The handler's result is dropped, so an id it does not know is still reported as TRUE.
    OnWindowThread([&] { HandleNodeMessage(id, first, second); });
    return TRUE;
}

int CMainView::HandleNodeMessage(uint32_t id, const MessageArg& first, const MessageArg& second) {
    switch (id) {
        case kMsgDataUpdate:
        case kMsgDataEnd:
            tree_.SetRowDataEnd(first.AsUInt32(), second.AsInt64());
            return 1;
        case kMsgDataReset:
            tree_.ResetRow(first.AsUInt32());
            return 1;
        case kMsgViewGoToPoint:
            // The argument is a time as a floating-point number, not a sample number as in the
            // painters' GoTo.
            tree_.GoToTime(first.AsDouble());
            return 1;
        case kMsgViewUpdate:
            // The marks may have changed: the frame reads them again.
            if (frame_) frame_->UpdateView();
            return 1;
        case kMsgViewRefresh:
            tree_.PeriodicRefresh();
            return 1;
        case kMsgFindShowFind:
            // Passed on with its id and both arguments unread; what they mean is left to the
            // frame.
            if (frame_) frame_->Invoke(id, first, second);
            return 1;
        default:
            return 0;
    }
}

// ---- the frame's requests
// ------------------------------------------------------------------------

int CMainView::ShowProperty(const wchar_t* xml) {
    // Every sheet the frame shows takes the place of the one before: the view, a row, a
    // decoded packet.  The sheets are the frame's, which answers every edit itself, so the
    // view keeps no definitions of its own; a first sheet kept as definitions would stay on
    // top of every later one (the view's category twice, a row's sheet under the view's).
    sheet_.ResetShown();
    // A null text still goes through as an empty sheet, so the previous one is cleared and does
    // not stay on display.
    sheet_.AddShownText(xml ? xml : L"");
    sheet_.Show();
    return 1;
}

int CMainView::DeleteRow(IRowItem* row) {
    return tree_.DeleteTopRow(row) ? 1 : 0;
}

int CMainView::SendMessage(uint32_t id, MessageArg first, MessageArg second) {
    // Only ids from kMsgDataUpdate upward reach the host; lower ones are dropped. The result is 0
    // either way, so the frame cannot tell the difference.
    if (host_ && id >= kMsgDataUpdate) host_->PostDeviceMessage(id, 0, first, second);
    return 0;
}

}  // namespace Orvane3::lessivo

// C linkage and default visibility keep the name plain and exported, so that a loader can find it
// by text. The caller owns the object and ends it with Release, not with delete.
extern "C" __attribute__((visibility("default"))) Orvane3::IView* CreateView() {
    return new Orvane3::lessivo::CMainView();
}
