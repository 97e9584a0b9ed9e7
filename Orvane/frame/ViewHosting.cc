// The frame's hosting of views: opening a view from its XML into a child frame, a pane or a
// tab, showing, hiding and closing it, the view requests and properties, moving views between
// holders, the active view and the routing of commands to it.
#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>

#include "Orvane/frame/DockingPanes.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/TabWorkspace.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/ribbon/RibbonBar.h"
#include "common/QtText.h"
#include "platform/text.h"

namespace Orvane3 {

// ---------------------------------------------------------------------------------------------
// View hosting

bool CMainFrame::IsOpen(IView* view) const {
    // Compares pointers only and never calls into the view, so callers can ask about a view that
    // may have been released already.
    return view != nullptr &&
           std::find(openViews_.begin(), openViews_.end(), view) != openViews_.end();
}

IView* CMainFrame::FindOpenView(IEventHandler* sender) {
    for (IView* view : openViews_) {
        // The cast comes before the comparison because the IEventHandler part of a view need not
        // sit at the address of the view itself. A sender that is not an open view gives null.
        if (static_cast<IEventHandler*>(view) == sender) return view;
    }
    return nullptr;
}

std::wstring CMainFrame::ViewCaption(IView* view) const {
    // Looked up with find, not operator[], so asking about an unknown view does not create a
    // record for it.
    auto it = records_.find(view);
    return it != records_.end() ? it->second.caption : std::wstring();
}

CViewPane* CMainFrame::PaneById(int paneId) const {
    // 0 is what PaneIdOf gives for a window without a pane, so it must not match one.
    if (paneId == 0) return nullptr;
    for (CViewPane* pane : panes_) {
        if (pane->paneId() == paneId) return pane;
    }
    return nullptr;
}

CViewPane* CMainFrame::PaneOfView(IView* view) const {
    if (!IsOpen(view)) return nullptr;
    CViewPane* pane = PaneById(PaneIdOf(view->GetHwnd()));
    // The id alone does not prove that the window is in the pane: a view moved to a tab keeps its
    // id. TakeViewWindow has cleared the pane's view by then, so a pane without one does not
    // count.
    return pane != nullptr && pane->view() != nullptr ? pane : nullptr;
}

CChildFrame* CMainFrame::ChildFrameOfView(IView* view) const {
    if (!IsOpen(view) || view->GetHwnd() == nullptr) return nullptr;
    // A window held in a pane has another kind of parent and gives null. The hidden frame of a
    // dialog view is found here as well.
    return qobject_cast<CChildFrame*>(view->GetHwnd()->parentWidget());
}

CChildFrame* CMainFrame::NewChildFrame() {
    auto* frame = new CChildFrame();
    // The two-argument setParent keeps the frame's window flags; the form with only a parent would
    // reset the window type. The main frame owns the new frame until the workspace takes it over.
    frame->setParent(this, frame->windowFlags());
    frame->hide();
    return frame;
}

CViewPane* CMainFrame::CreatePane(int paneId, bool viewPane, Qt::DockWidgetArea area, Size size) {
    auto* pane = new CViewPane(this, paneId, viewPane);
    pane->resize(size.width, size.height);
    addDockWidget(area, pane);
    // resizeDocks sets one dimension only: the height for the top and bottom areas, the width for
    // the sides. With {250, 500} on the right the pane is made 250 wide, and the 500 counts only
    // in the resize above.
    resizeDocks({pane},
                {area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea ? size.height
                                                                                   : size.width},
                area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea ? Qt::Vertical
                                                                                  : Qt::Horizontal);
    // Panes stay listed after closing, so a later view with the same id finds its pane again
    // through PaneById.
    panes_.push_back(pane);
    return pane;
}

LRESULT CMainFrame::OpenView(const wchar_t* viewXml, IView** view) {
    return CallOnUiThread([&] {
        // The result is 0 whether or not a view was opened; a failure shows only as null in *view.
        IView* opened = viewXml != nullptr ? OpenViewXml(viewXml) : nullptr;
        if (view != nullptr) *view = opened;
        return 0;
    });
}

IView* CMainFrame::OpenViewXml(const std::wstring& text) {
    if (closing_) return nullptr;
    const std::optional<ViewXml> xml = ParseViewXml(text);
    // Up to and including the creation of the view a failure returns null with nothing recorded,
    // so there is nothing to undo.
    if (!xml) return nullptr;
    IView* view = registry_.CreateByIndex(registry_.Find(xml->guid));
    if (view == nullptr) return nullptr;
    // Placing comes first: by the time the view is given the publisher it is in openViews_, has
    // its record and is registered as a handler, so FindOpenView can already identify it as a
    // sender.
    PlaceView(view, *xml);
    publisher_.AddHandler(view);
    view->m_pEventPublisher = &publisher_;
    view->SetEventPublisher(&publisher_);
    return view;
}

void CMainFrame::PlaceView(IView* view, const ViewXml& xml) {
    CChildFrame* frame = NewChildFrame();
    // The window is created inside a child frame whatever its final holder will be. Each path
    // below has to move it out or keep that frame.
    QWidget* window = view->Create(frame);
    ViewInfo info;
    view->GetInfo(&info);
    records_[view] = ViewRecord{xml.caption, info.icon};
    openViews_.push_back(view);
    // A view without a window stays open: it has its record, and OpenViewXml still registers and
    // returns it. It has no holder, which is why the methods below test GetHwnd() for null.
    if (window == nullptr) {
        delete frame;
        return;
    }

    if (IsPane(xml.frameType)) {
        const int paneId = PaneIdFor(window);
        CViewPane* pane = PaneById(paneId);
        // An existing pane with this id is reused where it stands; the side, size and tabbing from
        // the XML count only for a new one.
        if (pane == nullptr) {
            Qt::DockWidgetArea area = Qt::RightDockWidgetArea;
            switch (xml.frameType) {
                case ViewFrameType::PaneLeft:
                    area = Qt::LeftDockWidgetArea;
                    break;
                case ViewFrameType::PaneTop:
                    area = Qt::TopDockWidgetArea;
                    break;
                case ViewFrameType::PaneBottom:
                    area = Qt::BottomDockWidgetArea;
                    break;
                default:
                    break;
            }
            pane = CreatePane(paneId, true, area, PaneSize(xml.frameType));
            // A floating pane has no case in the switch, so it is first docked on the right and
            // then floated to a rectangle worked out from the main frame's position and the pane
            // id.
            if (xml.frameType == ViewFrameType::PaneFloat) {
                pane->setFloating(true);
                const QRect g = frameGeometry();
                const Rect r = FloatingPaneRect({g.x(), g.y(), g.width(), g.height()}, paneId);
                pane->setGeometry(r.x, r.y, r.width, r.height);
            } else {
                // Joined as a tab to the first other pane docked on the same side.
                for (CViewPane* other : panes_) {
                    // CreatePane has already put the new pane into panes_, so it has to be skipped
                    // here or it would be tabbed with itself.
                    if (other != pane && !other->isFloating() && dockWidgetArea(other) == area) {
                        tabifyDockWidget(other, pane);
                        break;
                    }
                }
            }
        }
        // An auto-hidden pane is docked again first, because its content is kept outside the
        // dock's own widget until then.
        if (pane->autoHidden()) pane->ShowPane(true);
        pane->SetView(view);
        pane->SetIcon(records_[view].icon);
        pane->setWidget(window);
        pane->setWindowTitle(Q(xml.caption));
        // The window was created as a child of this frame. setWidget has just moved it to the
        // pane; deleting the frame any earlier would have destroyed the window with it.
        delete frame;
        window->show();
        pane->show();
        pane->raise();
        // A pane that the kept layout had auto-hidden folds again.
        paneManager_->ApplyRestored(pane);
        // Closed last, when the window is in place and the restored state applied, so a view
        // opened hidden has its pane waiting and ShowView brings it back there.
        if (!xml.show) pane->close();
        return;
    }
    if (xml.frameType == ViewFrameType::Dialog) {
        // Stays in the hidden frame until the view asks for its modal dialog.
        frame->setWidget(window);
        // SetView is not called on this frame: a null view() is the mark by which HideViewHolder
        // knows a dialog's hidden frame, and it makes the frame refuse close().
        return;
    }
    HoldInChildFrame(frame, view, window, Q(xml.caption), records_[view].icon, xml.show);
}

CChildFrame* CMainFrame::HoldInChildFrame(CChildFrame* frame, IView* view, QWidget* window,
                                          const QString& title, HBITMAP icon, bool activate) {
    // Views coming from a pane or a dialog have no frame to reuse and pass null.
    if (frame == nullptr) frame = NewChildFrame();
    // Titled first: the workspace places a frame by its title into the tab group it had.
    frame->setWindowTitle(title);
    mdi_->addSubWindow(frame);
    frame->setWidget(window);
    frame->SetView(view);
    // Must follow SetView: with a null icon the frame asks the view for its own.
    frame->SetIcon(icon);
    // A window from TakeViewWindow was hidden explicitly, and such a child does not reappear when
    // only its parent is shown.
    window->show();
    frame->show();
    if (activate) mdi_->setActiveSubWindow(frame);
    return frame;
}

void CMainFrame::HideViewHolder(IView* view) {
    QWidget* window = view->GetHwnd();
    if (window == nullptr) return;
    // The parent is checked before the pane id, since a window in a tab can still carry the id of
    // a pane. Closing a tab destroys the frame and leaves the window without a parent, while a
    // closed pane keeps both its window and its view.
    if (auto* frame = qobject_cast<CChildFrame*>(window->parentWidget())) {
        if (frame->view() == nullptr) {
            // The hidden frame of a dialog view: it has no tab to close.
            frame->TakeViewWindow();
            // close() would have no effect, because the frame's closeEvent refuses when there is
            // no view.
            frame->deleteLater();
        } else {
            frame->close();
        }
    } else if (CViewPane* pane = PaneById(PaneIdOf(window))) {
        pane->close();
    }
}

LRESULT CMainFrame::CloseView(IView* view) {
    return CallOnUiThread([&] {
        // A view that is not open (closed already, or never opened here) is left alone.
        if (!IsOpen(view)) return 0;
        HideViewHolder(view);
        if (CViewPane* pane = PaneById(PaneIdOf(view->GetHwnd()))) {
            // A closed pane still holds the window, so it is taken out before the view is
            // released. The comparison protects a pane that now belongs to another view with the
            // same id.
            if (pane->view() == view) pane->TakeViewWindow();
        }
        openViews_.erase(std::find(openViews_.begin(), openViews_.end(), view));
        records_.erase(view);
        // CheckActiveView compares pointers, so a stale one could make a new view at the same
        // address look as if it were active already.
        if (lastActiveView_ == view) lastActiveView_ = nullptr;
        publisher_.RemoveHandler(view);
        // Comes last because the view may be gone afterwards; by now no list, record or holder
        // refers to it.
        view->Release();
        return 0;
    });
}

void CMainFrame::ShowView(IView* view, bool show) {
    if (!IsOpen(view)) return;
    QWidget* window = view->GetHwnd();
    if (window == nullptr) return;
    if (!show) {
        HideViewHolder(view);
        return;
    }
    CViewPane* pane = PaneById(PaneIdOf(window));
    // An already visible view is only brought forward: in a pane without pinning it, in a tab by
    // activating its frame. The pane counts only while it still holds a view, because the id stays
    // on the window after a move to a tab.
    if (window->isVisible()) {
        if (pane != nullptr && pane->view() != nullptr) {
            pane->ShowPane(false);
        } else if (auto* frame = qobject_cast<CChildFrame*>(window->parentWidget())) {
            mdi_->setActiveSubWindow(frame);
        }
        return;
    }
    const ViewRecord& record = records_[view];
    if (pane != nullptr && pane->view() != nullptr) {
        // An auto-hidden pane is pinned, its window back in it.
        if (pane->autoHidden()) pane->ShowPane(true);
        pane->SetView(view);
        pane->setWidget(window);
        pane->setWindowTitle(Q(record.caption));
        if (record.icon != nullptr) pane->SetIcon(record.icon);
        window->show();
        pane->show();
        pane->raise();
        return;
    }
    // A dialog view's hidden frame lets the window go first.
    if (auto* hidden = qobject_cast<CChildFrame*>(window->parentWidget())) {
        hidden->TakeViewWindow();
        hidden->deleteLater();
    }
    // Reached when the pane is missing or vacant, for example after the view's tab was closed:
    // that destroyed the frame, so the view gets a new one with the caption and icon kept in its
    // record.
    HoldInChildFrame(nullptr, view, window, Q(record.caption), record.icon, true);
}

bool CMainFrame::IsViewVisible(IView* view) {
    if (!IsOpen(view)) return false;
    QWidget* window = view->GetHwnd();
    if (window == nullptr || !window->isVisible()) return false;
    // In a pane the window's own visibility is enough. A tabbed view must also be the current
    // frame of the active group, since currentSubWindow() looks at that group only.
    if (PaneOfView(view) != nullptr) return true;
    auto* frame = qobject_cast<CChildFrame*>(mdi_->currentSubWindow());
    return frame != nullptr && frame->view() == view;
}

void CMainFrame::RefreshViewHolder(IView* view) {
    auto it = records_.find(view);
    if (view == nullptr || it == records_.end()) return;
    const ViewRecord& record = it->second;
    if (CViewPane* pane = PaneOfView(view)) {
        pane->setWindowTitle(Q(record.caption));
        // A null icon leaves the pane's present one alone, whereas a child frame is handed the
        // null and falls back to the view's own icon.
        if (record.icon != nullptr) pane->SetIcon(record.icon);
    } else if (CChildFrame* frame = ChildFrameOfView(view)) {
        frame->setWindowTitle(Q(record.caption));
        frame->SetIcon(record.icon);
    }
}

LRESULT CMainFrame::RequestView(IView* view, ViewRequest* request) {
    return CallOnUiThread([&] {
        // A request that cannot be carried out is dropped silently and 0 is returned all the same.
        // Requests with an answer deliver it through a pointer in value1.
        if (!closing_ && request != nullptr && IsOpen(view)) {
            OnViewRequest(view, static_cast<int>(request->code), request->value1,
                          static_cast<LPARAM>(request->value2));
        }
        return 0;
    });
}

void CMainFrame::OnViewRequest(IView* view, int code, WPARAM value1, LPARAM value2) {
    if (closing_ || !IsOpen(view)) return;
    // What value1 holds depends on the code: a pointer to an int for the visibility answer, a wide
    // string for the caption, a bitmap handle for the icon, and a plain number for the dialog.
    switch (code) {
        case VIEW_REQ_SHOW:
            ShowView(view, true);
            break;
        case VIEW_REQ_HIDE:
            ShowView(view, false);
            break;
        case VIEW_REQ_IS_VISIBLE:
            if (auto* out = reinterpret_cast<int*>(value1)) *out = IsViewVisible(view) ? 1 : 0;
            break;
        case VIEW_REQ_SET_CAPTION: {
            const auto* text = reinterpret_cast<const wchar_t*>(value1);
            // The record keeps its own copy of the text, so the view may free its string after the
            // request; null gives an empty caption.
            records_[view].caption = text != nullptr ? text : L"";
            RefreshViewHolder(view);
            break;
        }
        case VIEW_REQ_SET_ICON:
            records_[view].icon = reinterpret_cast<HBITMAP>(value1);
            RefreshViewHolder(view);
            break;
        case VIEW_REQ_SHOW_DIALOG:
            if (dialogFrame_ != nullptr) {
                // A copy, not a reference, so the caption's characters stay valid for the whole of
                // DoModal even if the record is changed or erased meanwhile.
                const ViewRecord record = records_[view];
                dialogFrame_->SetView(view);
                dialogFrame_->SetTitle(record.caption.c_str());
                dialogFrame_->SetIcon(record.icon);
                dialogFrame_->DoModal(static_cast<int>(value1), static_cast<int>(value2));
            }
            break;
        case VIEW_REQ_CLOSE_DIALOG:
            if (dialogFrame_ != nullptr) dialogFrame_->Close();
            break;
        default:
            break;  // 5, 6 and unknown codes: accepted, no effect
    }
}

LRESULT CMainFrame::ShowProperties(IPropertyAccess* sheet, const wchar_t* text) {
    return CallOnUiThread([&] {
        if (closing_) return 1;
        // The text has to be exactly "SHOW", in capitals; with other text or null the sheet is set
        // without opening the pane. Visibility is tested first because the call below is a toggle.
        if (text != nullptr && std::wstring_view(text) == L"SHOW" &&
            !propertyDock_->ContentVisible()) {
            ToggleProperties();
        }
        return propertyPaneContent_->SetSheet(sheet) ? 0 : 1;
    });
}

LRESULT CMainFrame::RefreshProperties() {
    return CallOnUiThread([&] {
        if (closing_) return 1;
        propertyPaneContent_->Reload();
        return 0;
    });
}

BOOL CMainFrame::QueryViewInterface(IView* view, const wchar_t* name, void** object) {
    return CallOnUiThread([&] {
        if (object == nullptr) return FALSE;
        *object = nullptr;
        // The result has been cleared before these checks, so a caller who passed a valid pointer
        // finds null in it after a refusal.
        if (!IsOpen(view) || name == nullptr) return FALSE;
        const wchar_t* names = name;
        // The event carries the address of the pointer to the name, hence the local variable. The
        // view answers by writing to *object, and only that decides between TRUE and FALSE.
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&names),
                      reinterpret_cast<LPARAM>(object));
        return *object != nullptr ? TRUE : FALSE;
    });
}

// ---------------------------------------------------------------------------------------------
// Moving views between holders

void CMainFrame::TabWindow(CViewPane* pane) {
    if (pane == nullptr || pane->view() == nullptr) return;
    // View and title are read before TakeViewWindow, which makes the pane forget its view. The
    // emptied pane is closed but stays in panes_, so DetachView can use it again.
    IView* view = pane->view();
    const QString title = pane->windowTitle();
    QWidget* window = pane->TakeViewWindow();
    pane->close();
    if (window == nullptr) return;
    HoldInChildFrame(nullptr, view, window, title, records_[view].icon, true);
}

void CMainFrame::DetachView() {
    auto* frame = qobject_cast<CChildFrame*>(mdi_->currentSubWindow());
    if (frame == nullptr || frame->view() == nullptr) return;
    IView* view = frame->view();
    QWidget* window = view->GetHwnd();
    if (window == nullptr) return;
    const int paneId = PaneIdFor(window);
    CViewPane* pane = PaneById(paneId);
    // Only a new pane is floated and positioned here; an existing one takes the view back where it
    // was left.
    if (pane == nullptr) {
        pane = CreatePane(paneId, true, Qt::RightDockWidgetArea, {250, 500});
        QRect at = frame->geometry();
        if (at.isEmpty()) {
            at = frameGeometry();
        } else {
            // geometry() is relative to the frame's parent, so only its size is kept and the
            // corner is replaced by the global one. With the 15 pixel shift below, a frame at
            // (100, 80) on the screen gives a pane at (115, 95).
            at.moveTopLeft(frame->mapToGlobal(QPoint(0, 0)));
        }
        pane->setFloating(true);
        pane->setGeometry(at.translated(15, 15));
    }
    const ViewRecord& record = records_[view];
    if (pane->autoHidden()) pane->ShowPane(true);
    pane->SetView(view);
    pane->SetIcon(record.icon);
    // The frame is destroyed by this close, so its geometry was read above and it is not used
    // again.
    frame->close();  // hides the window and gives it no parent
    pane->setWidget(window);
    pane->setWindowTitle(Q(record.caption));
    // Needed because closing the frame hid the window explicitly.
    window->show();
    pane->show();
    pane->raise();
}

// ---------------------------------------------------------------------------------------------
// The active view and command routing

IView* CMainFrame::GetActiveView() {
    // A visible active pane takes precedence over the tabs. If it is the property pane the result
    // is null, not the view of the current tab. A pane whose view has left has no content and so
    // falls through to the tabs.
    if (activePane_ != nullptr && activePane_->ContentVisible()) {
        return activePane_->isViewPane() ? activePane_->view() : nullptr;
    }
    auto* frame = mdi_ != nullptr ? qobject_cast<CChildFrame*>(mdi_->currentSubWindow()) : nullptr;
    return frame != nullptr ? frame->view() : nullptr;
}

IView* CMainFrame::GetActiveViewOfType(const platform::Guid& guid) {
    IView* view = GetActiveView();
    if (view == nullptr) return nullptr;
    ViewInfo info;
    // Null also when the view cannot describe itself, so an unfilled GUID is never compared.
    return view->GetInfo(&info) && info.guid == guid ? view : nullptr;
}

void CMainFrame::CheckActiveView() {
    if (closing_) return;
    UpdateTabVisibility();
    IView* view = GetActiveView();
    // With no active view lastActiveView_ is kept, so going from a view to the property pane and
    // back does not activate that view a second time.
    if (view == nullptr || view == lastActiveView_) return;
    // Set before the event goes out, so that a nested check during the view's handler finds the
    // view already current and does not send it again.
    lastActiveView_ = view;
    ViewInfo info;
    view->GetInfo(&info);
    view->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0);
    // The view's ribbon tabs show, and the first of them is selected.
    UpdateTabVisibility();
    const std::vector<int> tabs = commandBars_.GetTabs(info.guid);
    if (!tabs.empty() && ribbon_ != nullptr) ribbon_->SelectTab(tabs.front());
}

bool CMainFrame::RouteViewCommand(const platform::Guid& guid, UINT localId, ViewCommand* command,
                                  ViewCommandUI* update) {
    // False means that no view of this type is active. Once one is found the result is true, even
    // if its handler throws.
    IView* view = GetActiveViewOfType(guid);
    if (view == nullptr) return false;
    try {
        // A non-null update makes this a question about the command's state and takes precedence
        // over command; the view gets its own local id in both cases.
        if (update != nullptr) {
            view->OnEvent(VIEW_EVENT_UPDATE_UI, localId, reinterpret_cast<LPARAM>(update));
        } else {
            view->OnEvent(VIEW_EVENT_COMMAND, localId, reinterpret_cast<LPARAM>(command));
        }
    } catch (...) {
        // A view's failure stays with the view.
    }
    return true;
}

}  // namespace Orvane3
