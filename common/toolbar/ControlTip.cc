/*
 * Shows a tip window for one control, driven by two timers and an event filter. Entering the
 * control or moving on it starts the first timer; when that runs out, the window is sized, placed
 * near the pointer and shown, and the second timer later takes it away. Two flags hold the state
 * in between: whether the pointer is inside, and whether the tip was dismissed and has to wait for
 * a fresh entry. The tip is a child of its control and is found again through a dynamic property.
 */
#include "common/toolbar/ControlTip.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>
#include <algorithm>

namespace Orvane3 {

namespace {

constexpr const char* kProperty = "orvaneControlTip";

}  // namespace

void ControlTip::Set(QWidget* control, const QString& text) {
    if (control == nullptr) return;
    // Reusing the existing tip matters: a second one would install its own filter and timers and
    // show a second window.
    ControlTip* tip = Of(control);
    if (tip == nullptr) {
        tip = new ControlTip(control);
        control->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(tip)));
    }
    tip->text_ = text;
    if (tip->window_) tip->window_->setText(text);
}

ControlTip* ControlTip::Of(const QWidget* control) {
    if (control == nullptr) return nullptr;
    // The cast relies on Set being what fills this property. On a control without it the variant
    // holds no object, and the result is null.
    return static_cast<ControlTip*>(control->property(kProperty).value<QObject*>());
}

ControlTip::ControlTip(QWidget* control) : QObject(control), control_(control) {
    initial_.setSingleShot(true);
    pop_.setSingleShot(true);
    QObject::connect(&initial_, &QTimer::timeout, this, [this] { Show(); });
    QObject::connect(&pop_, &QTimer::timeout, this, [this] {
        Hide();
        popped_ = true;
    });
    // Without tracking, Qt sends moves only while a button is held, and the rest timer would not
    // restart as the pointer moves.
    control->setMouseTracking(true);
    control->installEventFilter(this);
    // A press on a part of the control (the edit or list box of a captioned one) hides it too.
    for (QWidget* part : control->findChildren<QWidget*>()) part->installEventFilter(this);
}

int ControlTip::initialDelay() const {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

QLabel* ControlTip::shown() const {
    return window_ && window_->isVisible() ? window_.data() : nullptr;
}

bool ControlTip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_) {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            Hide();
            // Keeps later moves from starting the timer again. Returning false below lets the part
            // handle the press as usual.
            popped_ = true;
        }
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
            // (A window that goes from under the pointer may tell of an enter again.)
            if (inside_) break;
            inside_ = true;
            popped_ = false;
            if (!shown()) initial_.start(initialDelay());
            break;
        // Starting a running QTimer resets it, so each move begins the wait anew.
        case QEvent::MouseMove:
            // The pointer must rest for the whole delay before the tip shows.
            if (!shown() && !popped_) initial_.start(initialDelay());
            break;
        case QEvent::Leave:
            inside_ = false;
            Hide();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        // These leave inside_ alone, so the tip can come back only after a Leave followed by an
        // Enter, which clears popped_.
        case QEvent::Hide:
        case QEvent::EnabledChange:
            Hide();
            popped_ = true;
            break;
        case QEvent::ToolTip:
            return true;  // the control's tip is this one
        default:
            break;
    }
    return false;
}

void ControlTip::Show() {
    // Things may have changed while the timer ran: the text emptied, the control hidden or the
    // pointer gone.
    if (text_.isEmpty() || !control_->isVisible() || !control_->underMouse()) return;
    if (!window_) {
        window_ = new QLabel(control_, Qt::ToolTip | Qt::BypassGraphicsProxyWidget);
        window_->setObjectName(QStringLiteral("ControlTip"));
        window_->setForegroundRole(QPalette::ToolTipText);
        window_->setBackgroundRole(QPalette::ToolTipBase);
        window_->setPalette(QPalette(QColor(0, 0, 0), QColor(255, 255, 225)));
        window_->setAutoFillBackground(true);
        window_->setFrameStyle(QFrame::Box | QFrame::Plain);
        window_->setMargin(2);
        // A tip containing something like <b> is shown as written, not taken for markup.
        window_->setTextFormat(Qt::PlainText);
    }
    window_->setText(text_);
    // Wrapped at the widest a tip may be (and at the screen's width on a narrower screen).
    QScreen* screen = control_->screen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect();
    const int widest = area.isEmpty() ? kMaxWidth : std::min(kMaxWidth, area.width());
    // Undoes the wrapping and fixed size of the previous show, which would otherwise affect how
    // the new text is measured.
    window_->setWordWrap(false);
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize size = window_->sizeHint();
    if (size.width() > widest) {
        window_->setWordWrap(true);
        size = QSize(widest, window_->heightForWidth(widest));
    }
    window_->setFixedSize(size);
    // Below the pointer, kept on its screen.
    QPoint at = QCursor::pos() + QPoint(0, 20);
    if (!area.isEmpty()) {
        // right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919 a tip 300
        // wide at x 1800 moves to 1620. The outer max lets the left edge win. A tip that would
        // pass the bottom goes above the pointer with a gap of 2: at y 1050 on a screen 1080 high,
        // a tip 18 high goes to 1030.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - window_->width())));
        if (at.y() + window_->height() > area.bottom() + 1)
            at.setY(QCursor::pos().y() - window_->height() - 2);
    }
    window_->move(at);
    window_->show();
    window_->raise();
    pop_.start(popDelay());
}

void ControlTip::Hide() {
    // Stopping both timers also cancels a tip that is still waiting to appear. Calling this with
    // nothing shown does no harm.
    initial_.stop();
    pop_.stop();
    if (window_) window_->hide();
}

}  // namespace Orvane3
