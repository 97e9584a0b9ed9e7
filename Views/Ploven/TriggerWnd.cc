/*
 * Shows one trigger's caption, picture and tip in a scrolling panel. Show takes over a record and
 * measures it; Measure turns the text and picture heights into positions and a scroll range, which
 * paintEvent then uses. Wrapping depends on the width, so a resize measures again. Measuring and
 * painting must use the same fonts, margins and wrap flag, or the text would not fit its place.
 */
#include "Views/Ploven/TriggerWnd.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/loader.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

constexpr int kMargin = 5;
const QString kFace = QStringLiteral("宋体");

}  // namespace

// Heights include the gaps around each part. A title of 16, a picture of 100 and a description of
// 40 give a content height of 26 + 106 + 50 = 182, with the picture at 29 and the description at
// 137, ending 5 pixels before the content does. Without a title the picture starts at 3.
TriggerPanelLayout LayOutTriggerPanel(int titleHeight, bool hasPicturePath, int pictureHeight,
                                      int descriptionHeight) {
    TriggerPanelLayout layout;
    layout.contentHeight = (titleHeight > 0 ? titleHeight + 10 : 0) +
                           (pictureHeight != 0 ? pictureHeight + 6 : 0) +
                           (descriptionHeight > 0 ? descriptionHeight + 10 : 0);
    int next = titleHeight > 0 ? kMargin + titleHeight + kMargin : 0;
    layout.pictureTop = next + 3;
    // A picture path moves the description down even when its file did not load.
    if (hasPicturePath) next += pictureHeight + 6;
    layout.descriptionTop = next + kMargin;
    return layout;
}

CTriggerWnd::CTriggerWnd(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("TriggerInfo"));
    setFrameShape(QFrame::NoFrame);
    // With the bar permanently visible, the viewport width does not depend on the content height,
    // so measuring cannot change its own input.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    titleFont_ = QFont(kFace);
    titleFont_.setPixelSize(12);
    titleFont_.setWeight(QFont::Bold);
    descriptionFont_ = QFont(kFace, 9);
    verticalScrollBar()->setSingleStep(kLine);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
    Measure();
}

void CTriggerWnd::Show(const TriggerRecord& record) {
    title_ = QString::fromStdWString(record.caption);
    description_ = QStringLiteral("   ") + QString::fromStdWString(record.tip);
    picturePath_ = record.img;
    // Drops the previous picture, which would otherwise remain for a record without one.
    picture_ = QImage();
    if (!picturePath_.empty()) {
        picture_.load(QString::fromStdWString(
            platform::PathToWide(platform::ResolveProgramFile(picturePath_))));
    }
    // Must follow the new texts and picture, as the repaint relies on the positions it computes.
    Measure();
    viewport()->update();
}

int CTriggerWnd::TextHeight(const QFont& font, const QString& text) const {
    if (text.isEmpty()) return 0;
    // At least 1, so that a very narrow panel still gives a valid box to wrap in. A viewport of
    // 200 leaves 190 for the text.
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text)
        .height();
}

void CTriggerWnd::Measure() {
    titleHeight_ = TextHeight(titleFont_, title_);
    descriptionHeight_ = TextHeight(descriptionFont_, description_);
    layout_ = LayOutTriggerPanel(titleHeight_, !picturePath_.empty(), picture_.height(),
                                 descriptionHeight_);
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    bar->setPageStep(page);
    // The range is what does not fit: content of 182 in a page of 100 scrolls from 0 to 82, and
    // content that fits gives 0. Qt pulls the current value into the new range.
    bar->setRange(0, std::max(0, layout_.contentHeight - page));
}

void CTriggerWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Measure();
}

void CTriggerWnd::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect client = viewport()->rect();
    // Filled before the translation, so the white covers the visible area at any scroll position.
    painter.fillRect(client, Qt::white);
    painter.translate(0, -verticalScrollBar()->value());
    const int width = client.width() - 2 * kMargin;
    painter.setPen(Qt::black);
    if (!title_.isEmpty()) {
        painter.setFont(titleFont_);
        painter.drawText(QRect(kMargin, layout_.titleTop, width, titleHeight_), Qt::TextWordWrap,
                         title_);
    }
    if (!picturePath_.empty() && !picture_.isNull()) {
        // Centred when it fits: a 120 pixel picture in 200 starts at 40. A wider one starts at 0
        // and is cut off on the right.
        painter.drawImage(std::max(0, (client.width() - picture_.width()) / 2), layout_.pictureTop,
                          picture_);
    }
    if (!description_.isEmpty()) {
        painter.setFont(descriptionFont_);
        painter.drawText(QRect(kMargin, layout_.descriptionTop, width, descriptionHeight_),
                         Qt::TextWordWrap, description_);
    }
}

void CTriggerWnd::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // Moves one kLine per event, whatever the size of the turn; the scroll bar keeps the value
    // within its range.
    bar->setValue(bar->value() + (event->angleDelta().y() <= 0 ? kLine : -kLine));
    event->accept();
}

void CTriggerWnd::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

}  // namespace Orvane3
