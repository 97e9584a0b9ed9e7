/*
 * Draws the tray icon and the sliding notice, and turns clicks on them into actions of the tray
 * logic. A Show slot picks the text and hands it to the popup, which places itself, slides in and
 * starts its hide timer; a click on its body comes back as a signal that opens the main program.
 * The slots touch widgets, so calls from another thread must be queued to the GUI thread. Leaving
 * the event loop lets the caller finish the shutdown.
 */
#include "Devices/Logic/Tessaly/TrayWindow.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>

#include "Devices/Logic/Tessaly/TrayCore.h"
#include "common/QtText.h"

namespace tessaly {
namespace {

constexpr int kWidth = 230;
constexpr int kHeight = 48 + 55;
// Inside the 25-pixel title strip: x 211 to 223 of 230, y 6 to 18.
const QRect kCloseRect(211, 6, 13, 13);
const QRect kIconRect(10, 35, 48, 48);

QIcon TrayIcon() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(40, 110, 190));
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(2, 6, 28, 20, 4, 4);
    g.setPen(QPen(Qt::white, 2));
    g.drawPolyline(QPolygon({QPoint(6, 20), QPoint(11, 20), QPoint(11, 12), QPoint(17, 12),
                             QPoint(17, 20), QPoint(22, 20), QPoint(22, 12), QPoint(26, 12)}));
    return QIcon(p);
}

}  // namespace

NoticePopup::NoticePopup() {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kWidth, kHeight);
    hide_.setSingleShot(true);
    connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
}

void NoticePopup::ShowText(const QString& text) {
    text_ = text;
    QRect area = QGuiApplication::primaryScreen()
                     ? QGuiApplication::primaryScreen()->availableGeometry()
                     : QRect(0, 0, 800, 600);
    // right() and bottom() are the last pixels inside the area. For 1920 x 1040 at the origin they
    // are 1919 and 1039, so the popup ends at (1689, 936), having started at y 1039, just below
    // its final place.
    QPoint end(area.right() - kWidth, area.bottom() - kHeight);
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(250);
    slide->setStartValue(QPoint(end.x(), area.bottom()));
    slide->setEndValue(end);
    show();
    // The animation frees itself when it ends; its parent frees it if the popup goes first.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    update();
    // Starting a running timer restarts it, so a new text gets its full 5 s.
    hide_.start(5000);
}

void NoticePopup::paintEvent(QPaintEvent*) {
    QPainter g(this);
    // Raised frame, dark fill, a white body below the title with a light gradient band.
    g.fillRect(rect(), QColor(116, 116, 116));
    g.setPen(Qt::white);
    g.drawLine(0, 0, width() - 1, 0);
    g.drawLine(0, 0, 0, height() - 1);
    g.setPen(Qt::black);
    g.drawLine(width() - 1, 0, width() - 1, height() - 1);
    g.drawLine(0, height() - 1, width() - 1, height() - 1);
    QRect body(3, 25, width() - 6, height() - 28);
    g.fillRect(body, Qt::white);
    QLinearGradient band(0, body.top() + 2, 0, body.top() + 32);
    band.setColorAt(0, QColor(231, 231, 231));
    band.setColorAt(1, Qt::white);
    g.fillRect(QRect(body.left(), body.top() + 2, body.width(), 30), band);
    g.setPen(Qt::white);
    g.drawText(QRect(5, 0, 225, 25), Qt::AlignVCenter | Qt::TextSingleLine, Q(kTitleText));
    g.drawText(kCloseRect, Qt::AlignCenter, QStringLiteral("×"));
    style()->standardIcon(QStyle::SP_MessageBoxInformation).paint(&g, kIconRect);
    g.setPen(Qt::black);
    g.drawText(QRect(60, 40, 155, height() - 45), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

void NoticePopup::mousePressEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    // Clicks in the title strip, the close box included, only dismiss the notice. The signal goes
    // out before the popup hides.
    if (!kCloseRect.contains(at) && at.y() > 25) emit clicked();
    hide_.stop();
    hide();
}

TrayWindow::TrayWindow(uint16_t port, platform::Event& stopped, std::filesystem::path programDir)
    : port_(port), stopped_(stopped), programDir_(std::move(programDir)) {
    mainItem_ = menu_.addAction(Q(MenuItemText(false)));
    menu_.addSeparator();
    QAction* exit = menu_.addAction(Q(kExitItem));
    connect(mainItem_, &QAction::triggered, this, &TrayWindow::OpenMainProgram);
    connect(exit, &QAction::triggered, this, &TrayWindow::Exit);
    // The main program can start or end while the tray runs, so the label is worked out anew each
    // time the menu opens.
    connect(&menu_, &QMenu::aboutToShow, this,
            [this] { mainItem_->setText(Q(MenuItemText(IsMainProgramRunning()))); });
    connect(&notice_, &NoticePopup::clicked, this, &TrayWindow::OpenMainProgram);
    icon_.setIcon(TrayIcon());
    icon_.setToolTip(Q(kTitleText));
    icon_.setContextMenu(&menu_);
    icon_.show();
}

void TrayWindow::ShowStarted() {
    notice_.ShowText(Q(NoticeText(Notice::Started, IsMainProgramRunning())));
}
void TrayWindow::ShowArrival() {
    notice_.ShowText(Q(NoticeText(Notice::Arrival, IsMainProgramRunning())));
}
void TrayWindow::ShowRemoval() {
    // The removal text ignores the flag, so the scan of /proc is spared.
    notice_.ShowText(Q(NoticeText(Notice::Removal, false)));
}

void TrayWindow::ServerEnded() {
    icon_.hide();
    QApplication::exit(0);
}

void TrayWindow::OpenMainProgram() {
    StartOrActivateMainProgram(programDir_);
}

// Blocks the GUI thread while it waits for the server, for several seconds if there is no answer.
void TrayWindow::Exit() {
    if (!RequestStop(port_, stopped_)) {
        icon_.hide();
        // Ends the process at once with code 255 (-1 & 0xFF). A normal return would leave main()
        // waiting for `stopped` without end. No destructors run, hence the hide() first.
        std::_Exit(-1 & 0xFF);
    }
    icon_.hide();
    QApplication::exit(0);
}

}  // namespace tessaly
