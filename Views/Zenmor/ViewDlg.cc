/*
 * Runs a view inside a modal dialog and passes clicks, title and icon between the two. SetView
 * stores what the next DoModal needs; DoModal builds a CViewDialog on the stack and enters a
 * nested event loop, so running_ grows and shrinks with the call stack. A dialog keeps its own
 * view and OK id, so a SetView made while it runs does not change them. The OK command, Close,
 * Escape and Destroy all end in done, which hands the view window back first; a window still in
 * the holder would be destroyed with the dialog.
 */
#include "Views/Zenmor/ViewDlg.h"

#include <QApplication>
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>

namespace Orvane3 {

namespace {

constexpr int kMinWidth = 100, kMinHeight = 100;
constexpr int kMaxWidth = 800, kMaxHeight = 500;

COLORREF ColorRef(const QColor& color) {
    return static_cast<COLORREF>(color.red()) | (static_cast<COLORREF>(color.green()) << 8) |
           (static_cast<COLORREF>(color.blue()) << 16);
}

}  // namespace

CViewDialog::CViewDialog(CViewDlg* owner, IView* view, const CommandBarModel& model,
                         const QImage* strip, QWidget* parent)
    : QDialog(parent), view_(view), okId_(model.okId) {
    setObjectName(QStringLiteral("ViewDialog"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // The limits are what clamps the sizes DoModal asks for: 2000 by 50 becomes 800 by 100.
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumSize(kMaxWidth, kMaxHeight);
    resize(kTemplateWidth, kTemplateHeight);
    if (!model.rows.empty()) bar_ = new CCommandBar(model, strip, owner, this);
    holder_ = new QWidget(this);
    holder_->setObjectName(QStringLiteral("ViewHolder"));
    window_ = view->GetHwnd();
    if (window_ != nullptr) {
        // Must be read before setParent replaces it. setParent also hides the window, hence the
        // show after it.
        previous_ = window_->parentWidget();
        window_->setParent(holder_);
        window_->show();
    }
    Layout();
}

void CViewDialog::Layout() {
    const QRect client = rect();
    int top = 0;
    if (bar_ != nullptr) {
        top = bar_->LayoutFor(client.width());
        bar_->setGeometry(0, 0, client.width(), top);
    }
    holder_->setGeometry(0, top, client.width(), std::max(0, client.height() - top));
    if (window_ != nullptr && window_->parentWidget() == holder_) {
        // The window sticks out one pixel on each side and the holder clips it: in a 420 by 260
        // dialog with a 56 pixel bar, the holder is 204 high and the window 422 by 206.
        window_->setGeometry(-1, -1, holder_->width() + 2, holder_->height() + 2);
    }
}

void CViewDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout();
}

void CViewDialog::GiveViewBack() {
    // done can be reached more than once for the same dialog, but the window is handed over a
    // single time.
    if (returned_) return;
    returned_ = true;
    if (window_ == nullptr || window_->parentWidget() != holder_) return;
    window_->hide();
    // The holders of the main frame keep their view window as their content widget: put it
    // back there, so the pane or child frame shows it again when the view is shown.
    if (auto* dock = qobject_cast<QDockWidget*>(previous_.data())) {
        dock->setWidget(window_);
    } else if (auto* frame = qobject_cast<QMdiSubWindow*>(previous_.data())) {
        frame->setWidget(window_);
    } else {
        // If the former parent has been destroyed meanwhile, previous_ is null and the window is
        // left without a parent.
        window_->setParent(previous_);
    }
    // Repeated so that the window ends hidden even if its holder shows it while taking it in.
    window_->hide();
}

void CViewDialog::done(int code) {
    GiveViewBack();
    QDialog::done(code);
}

int CViewDlg::DoModal(int width, int height) {
    if (view_ == nullptr) return -1;
    QWidget* parent = QApplication::activeWindow();
    if (!running_.empty() && running_.back() != nullptr) parent = running_.back();
    CViewDialog dialog(this, view_, hasBar_ ? model_ : CommandBarModel{}, strip_, parent);
    running_.push_back(&dialog);
    const QSize client = dialog.size();
    // A 0 keeps the template size in that direction.
    dialog.resize(width != 0 ? width : client.width(), height != 0 ? height : client.height());
    dialog.setWindowTitle(QString::fromStdWString(title_));
    ApplyIcon(&dialog);
    const int result = dialog.exec();
    running_.pop_back();
    // Destroyed while the dialog ran: the object goes once the last dialog has unwound.
    if (destroyed_ && running_.empty()) delete this;
    return result;
}

CViewDialog* CViewDlg::Current() const {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        // done hides a dialog before its exec has returned, so a finished dialog still in the list
        // is passed over.
        if (*it != nullptr && (*it)->isVisible()) return *it;
    }
    return nullptr;
}

void CViewDlg::Close() {
    if (CViewDialog* dialog = Current()) dialog->done(1);
}

void CViewDlg::Destroy() {
    if (running_.empty()) {
        delete this;
        return;
    }
    destroyed_ = true;
    view_ = nullptr;
    // done leaves running_ alone: the entries are popped later, as each exec returns, so the list
    // holds still during this loop.
    for (const QPointer<CViewDialog>& dialog : running_) {
        if (dialog != nullptr) dialog->done(2);
    }
}

void CViewDlg::SetView(IView* view) {
    view_ = view;
    // Cleared first, so a view without a description does not inherit the previous bar. Title and
    // icon keep their old values when the view gives no info.
    hasBar_ = false;
    model_ = CommandBarModel{};
    strip_ = nullptr;
    if (view == nullptr) return;
    ViewInfo info;
    if (!view->GetInfo(&info)) return;
    title_ = info.name != nullptr ? info.name : L"";
    icon_ = info.icon;
    if (info.commandBarXml != nullptr && info.commandBarXml[0] != L'\0') {
        model_ = ReadCommandBar(info.commandBarXml);
        hasBar_ = true;
        strip_ = info.commandIcons;
    }
}

void CViewDlg::SetTitle(const wchar_t* title) {
    title_ = title != nullptr ? title : L"";
    if (CViewDialog* dialog = Current()) dialog->setWindowTitle(QString::fromStdWString(title_));
}

// Answers 1 when a visible dialog took the icon. On 0 the icon is just stored, as a borrowed
// pointer that must stay valid until DoModal applies it.
LRESULT CViewDlg::SetIcon(HBITMAP icon) {
    icon_ = icon;
    CViewDialog* dialog = Current();
    if (dialog == nullptr) return 0;
    ApplyIcon(dialog);
    return 1;
}

void CViewDlg::ApplyIcon(QDialog* dialog) const {
    if (icon_ != nullptr && !icon_->isNull()) {
        dialog->setWindowIcon(QIcon(QPixmap::fromImage(*icon_)));
    }
}

int CViewDlg::OnCommand(int code, WPARAM id, LPARAM lparam) {
    CViewDialog* dialog = Current();
    // The dialog's own view is preferred because view_ may already name the view of a later
    // dialog.
    IView* view = dialog != nullptr ? dialog->view() : view_;
    if (dialog != nullptr && dialog->okId() >= 0 && static_cast<int64_t>(id) == dialog->okId()) {
        // Closing comes first, so the view receives the command with its window already given
        // back. The dialog object itself lives until DoModal returns.
        dialog->done(1);
    }
    if (view == nullptr) return -1;
    return view->OnEvent(code, id, lparam);
}

COLORREF CViewDlg::GetThemeColor(int index) {
    const QPalette palette = QApplication::palette();
    switch (index) {
        case 0:
            return ColorRef(palette.color(QPalette::Window));
        case 1:
            return ColorRef(palette.color(QPalette::Button));
        case 2:
            return ColorRef(palette.color(QPalette::Mid));
        default:
            return ColorRef(palette.color(QPalette::WindowText));
    }
}

}  // namespace Orvane3
