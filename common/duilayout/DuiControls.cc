/*
 * Implements the controls of a DuiLib-style layout as Qt widgets. CreateControl picks a class by
 * the element's kind; attributes then arrive one at a time as name and text through Apply, where a
 * class takes those it knows and hands the rest to its base. Attributes that change a size, a
 * margin or visibility make the parent container run Relayout, which places the children from
 * their stored sizes. Painting is a fixed series of overridable steps, with a hosted toolkit
 * widget on top in some classes. User actions travel back to the DuiLayout as notifications named
 * by a string.
 */
#include "common/duilayout/DuiControls.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "common/duilayout/DuiLayout.h"

namespace duilayout {

namespace {

// Compares kinds, attribute names and keyword values without regard to case; the second argument
// must be Latin-1 text.
bool Is(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// A rounded rectangle as DuiLib shapes them: corners of the given width and height.
QPainterPath Rounded(const QRectF& r, const QSize& round) {
    QPainterPath path;
    // The given size spans the whole corner ellipse while Qt wants radii, hence the halves: 6 by 6
    // gives a radius of 3. If either side is 0 the rectangle stays square.
    if (round.width() > 0 && round.height() > 0)
        path.addRoundedRect(r, round.width() / 2.0, round.height() / 2.0);
    else
        path.addRect(r);
    return path;
}

// The colour as DuiLib draws lines and text with it: without its alpha.
QColor Opaque(QColor c) {
    // An invalid colour stands for one that was not set and is passed through.
    if (c.isValid()) c.setAlpha(255);
    return c;
}

// Callback that MarkupToHtml uses to turn a font index into CSS. The context must be the DuiLayout
// that DrawString passes along; an index the layout does not have gives no style at all. QFont
// answers -1 as the pixel size of a font set in points, and 12 pixels stand in for it.
QString FontStyle(int index, const void* context) {
    const auto* layout = static_cast<const DuiLayout*>(context);
    if (!layout->HasFont(index)) return QString();
    const QFont f = layout->Font(index);
    return QStringLiteral(
               "font-family:'%1';font-size:%2px;font-weight:%3;font-style:%4;"
               "text-decoration:%5")
        .arg(f.family())
        .arg(f.pixelSize() > 0 ? f.pixelSize() : 12)
        .arg(f.bold() ? 700 : 400)
        .arg(f.italic() ? QStringLiteral("italic") : QStringLiteral("normal"),
             f.underline() ? QStringLiteral("underline") : QStringLiteral("none"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Every control

DuiControl::DuiControl(DuiLayout* owner, const QString& kind, QWidget* parent)
    : QWidget(parent), owner_(owner), kind_(kind) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

// Null when the parent is not a container, as for a control that a list has placed in one of its
// rows, so callers have to test the result.
DuiContainer* DuiControl::Container() const {
    return dynamic_cast<DuiContainer*>(parentWidget());
}

// Only the direct parent is laid out again. From there the change travels downwards, because a
// container whose size changes lays out its own children in resizeEvent.
void DuiControl::GeometryChanged() {
    if (DuiContainer* container = Container()) container->Relayout();
}

void DuiControl::Notify(const QString& type) const {
    owner_->Notify(this, type);
}

// The base only answers whether the control may be used now; derived classes ask it first and act
// when it says yes. isVisible is also false when an ancestor is hidden.
bool DuiControl::Activate() {
    return isEnabled() && isVisible();
}

void DuiControl::Apply(const QString& a, const QString& v) {
    // Parsed ahead of the chain for the numeric attributes; the others ignore it. A name that
    // matches no branch below has no effect.
    const int n = ParseInt(v);
    if (Is(a, "name")) {
        setObjectName(v);
        owner_->Register(v, this);
    } else if (Is(a, "text")) {
        text_ = v;
        update();
    } else if (Is(a, "tooltip")) {
        setToolTip(v);
    } else if (Is(a, "userdata") || Is(a, "virtualwnd") || Is(a, "shortcut") || Is(a, "colorhsl") ||
               Is(a, "borderstyle")) {
        // Kept in the stored element; nothing to show.
    } else if (Is(a, "pos")) {
        // The corner matters only for a floating control, since the flow, tile and stack layouts
        // read just the fixed size. A rectangle without width or height leaves that part of the
        // fixed size as it was.
        const QRect r = ParseRect(v);
        floatPos = r.topLeft();
        // The size of a pos is the control's fixed size.
        if (r.width() > 0) fixed.setWidth(r.width());
        if (r.height() > 0) fixed.setHeight(r.height());
        GeometryChanged();
    } else if (Is(a, "float")) {
        const QStringList parts = v.split(QLatin1Char(','));
        // Four numbers are the left, top, right and bottom edges as fractions of the container:
        // 0.5,0,1,1 is its right half. Any other count is read as a plain yes or no, and the
        // fractions are dropped so that LayOutFloat goes by the pos alone.
        if (parts.size() == 4) {
            floating = true;
            floatPercent = QRectF(QPointF(parts[0].toDouble(), parts[1].toDouble()),
                                  QPointF(parts[2].toDouble(), parts[3].toDouble()));
        } else {
            floating = ParseBool(v);
            floatPercent = QRectF();
        }
        GeometryChanged();
    } else if (Is(a, "padding")) {
        padding = ParseMargins(v);
        GeometryChanged();
    } else if (Is(a, "width")) {
        fixed.setWidth(std::max(0, n));
        GeometryChanged();
    } else if (Is(a, "height")) {
        fixed.setHeight(std::max(0, n));
        GeometryChanged();
    } else if (Is(a, "minwidth")) {
        minimum.setWidth(std::max(0, n));
        GeometryChanged();
    } else if (Is(a, "minheight")) {
        minimum.setHeight(std::max(0, n));
        GeometryChanged();
    } else if (Is(a, "maxwidth")) {
        maximum.setWidth(std::max(0, n));
        GeometryChanged();
    } else if (Is(a, "maxheight")) {
        maximum.setHeight(std::max(0, n));
        GeometryChanged();
    } else if (Is(a, "visible")) {
        // `shown` keeps what the layout asks for, while isVisible is Qt's state and is false under
        // a hidden parent. The containers decide by `shown`, so that children can be placed before
        // the window appears.
        shown = ParseBool(v);
        // A page of a TabLayout shows only while it is the selected one.
        if (DuiContainer* pages = Container(); pages != nullptr && pages->IsTab())
            pages->SelectPage(pages->SelectedPage(), true);
        else
            setVisible(shown);
        GeometryChanged();
    } else if (Is(a, "enabled")) {
        setEnabled(ParseBool(v));
        update();
    } else if (Is(a, "mouse")) {
        setAttribute(Qt::WA_TransparentForMouseEvents, !ParseBool(v));
    } else if (Is(a, "keyboard")) {
        // Only a false value acts; a true one leaves the focus policy that the class has chosen.
        if (!ParseBool(v)) setFocusPolicy(Qt::NoFocus);
    } else if (Is(a, "menu")) {
        menu_ = ParseBool(v);
    } else if (Is(a, "bkcolor") || Is(a, "bkcolor1")) {
        bk1_ = ParseColor(v);
        update();
    } else if (Is(a, "bkcolor2")) {
        bk2_ = ParseColor(v);
        update();
    } else if (Is(a, "bkcolor3")) {
        bk3_ = ParseColor(v);
        update();
    } else if (Is(a, "bordercolor")) {
        border_ = ParseColor(v);
        update();
    } else if (Is(a, "focusbordercolor")) {
        focusBorder_ = ParseColor(v);
        update();
    } else if (Is(a, "bordersize")) {
        // A list with commas sets each side, a single number one width for all. The flag decides
        // which of the two PaintBorder and InnerRect read.
        if (v.contains(QLatin1Char(','))) {
            borderWidths_ = ParseMargins(v);
            sidedBorder_ = true;
        } else {
            borderSize_ = std::max(0, n);
            sidedBorder_ = false;
        }
        update();
    } else if (Is(a, "leftbordersize") || Is(a, "topbordersize") || Is(a, "rightbordersize") ||
               Is(a, "bottombordersize")) {
        // The first attribute for a single side starts from the uniform width: a bordersize of 1
        // followed by a leftbordersize of 3 gives 3, 1, 1, 1. A plain bordersize applied later
        // returns to the uniform border.
        if (!sidedBorder_)
            borderWidths_ = QMargins(borderSize_, borderSize_, borderSize_, borderSize_);
        sidedBorder_ = true;
        if (Is(a, "leftbordersize")) borderWidths_.setLeft(n);
        if (Is(a, "topbordersize")) borderWidths_.setTop(n);
        if (Is(a, "rightbordersize")) borderWidths_.setRight(n);
        if (Is(a, "bottombordersize")) borderWidths_.setBottom(n);
        update();
    } else if (Is(a, "borderround")) {
        borderRound_ = ParseSize(v);
        update();
    } else if (Is(a, "bkimage")) {
        bkImage_ = v;
        update();
    } else if (Is(a, "textcolor")) {
        textColor_ = ParseColor(v);
        update();
    } else if (Is(a, "disabledtextcolor")) {
        disabledTextColor_ = ParseColor(v);
        update();
    } else if (Is(a, "font")) {
        font_ = n;
        update();
    } else if (Is(a, "textpadding")) {
        textPadding_ = ParseMargins(v);
        update();
    } else if (Is(a, "align")) {
        // The horizontal part starts again from the left each time, while the vertical part stays
        // as it was unless a word names it. The word wrap can only switch wrapping on here;
        // wordbreak or multiline switch it off.
        Qt::Alignment h = Qt::AlignLeft;
        Qt::Alignment vert = align_ & Qt::AlignVertical_Mask;
        if (v.contains(QLatin1String("center"), Qt::CaseInsensitive) &&
            !v.contains(QLatin1String("vcenter"), Qt::CaseInsensitive))
            h = Qt::AlignHCenter;
        if (v.contains(QLatin1String("right"), Qt::CaseInsensitive)) h = Qt::AlignRight;
        if (v.contains(QLatin1String("top"), Qt::CaseInsensitive)) vert = Qt::AlignTop;
        if (v.contains(QLatin1String("bottom"), Qt::CaseInsensitive)) vert = Qt::AlignBottom;
        if (v.contains(QLatin1String("vcenter"), Qt::CaseInsensitive)) vert = Qt::AlignVCenter;
        if (v.contains(QLatin1String("wrap"), Qt::CaseInsensitive)) wordBreak_ = true;
        align_ = h | vert;
        update();
    } else if (Is(a, "valign")) {
        // The value must be exactly top or bottom; anything else centres the text vertically. The
        // horizontal part is kept.
        Qt::Alignment vert = Qt::AlignVCenter;
        if (Is(v, "top")) vert = Qt::AlignTop;
        if (Is(v, "bottom")) vert = Qt::AlignBottom;
        align_ = (align_ & Qt::AlignHorizontal_Mask) | vert;
        update();
    } else if (Is(a, "endellipsis")) {
        endEllipsis_ = ParseBool(v);
        update();
    } else if (Is(a, "wordbreak") || Is(a, "multiline")) {
        wordBreak_ = ParseBool(v);
        update();
    } else if (Is(a, "showhtml")) {
        showHtml_ = ParseBool(v);
        update();
    } else if (Is(a, "sepwidth") || Is(a, "sepheight")) {
        // Both names share one field. Its sign picks the edge that can be dragged: positive for
        // the right or bottom one, negative for the left or top one.
        sep = n;
    }
}

QFont DuiControl::TextFont() const {
    // An index that the layout does not have falls back to the default font, as does a control
    // without a font of its own.
    return font_ >= 0 && owner_->HasFont(font_) ? owner_->Font(font_) : owner_->DefaultFont();
}

QColor DuiControl::TextColor() const {
    // A disabled control looks for its own disabled colour, then the layout's, then the palette's;
    // it does not fall back to the colours for enabled text.
    if (!isEnabled()) {
        if (disabledTextColor_.isValid()) return Opaque(disabledTextColor_);
        if (owner_->DisabledTextColor().isValid()) return Opaque(owner_->DisabledTextColor());
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    }
    if (textColor_.isValid() && textColor_.rgb() != 0xFF000000u) return Opaque(textColor_);
    if (textColor_.isValid()) return Opaque(textColor_);
    if (owner_->DefaultTextColor().isValid()) return Opaque(owner_->DefaultTextColor());
    return palette().color(QPalette::WindowText);
}

QRect DuiControl::TextRect() const {
    return rect().marginsRemoved(textPadding_);
}

void DuiControl::DrawString(QPainter& painter, const QRect& area, const QString& text,
                            const QColor& color) {
    if (text.isEmpty()) return;
    painter.setFont(TextFont());
    // The document and the rectangle it was drawn in stay in members after painting, because
    // LinkAt asks them which link lies under a point. Links can therefore answer only once the
    // text has been painted.
    if (showHtml_) {
        html_.setDefaultFont(TextFont());
        html_.setDocumentMargin(0);
        // The style sheet has to be set before setHtml, since Qt applies it only to HTML that is
        // set afterwards.
        html_.setDefaultStyleSheet(QStringLiteral("body{color:%1}").arg(color.name()));
        html_.setHtml(QStringLiteral("<body>") +
                      MarkupToHtml(text, FontStyle, owner_, owner_->LinkColor()) +
                      QStringLiteral("</body>"));
        // A width of -1 lets the lines run as long as they are; with wrapping the area's width
        // breaks them.
        html_.setTextWidth(wordBreak_ ? area.width() : -1);
        // The size is known only after the text width has been set, and the alignment below is
        // worked out from it by hand, as the document itself always starts at its own origin.
        const QSizeF size = html_.size();
        int y = area.top();
        if (align_ & Qt::AlignVCenter)
            y = area.top() + (area.height() - static_cast<int>(size.height())) / 2;
        if (align_ & Qt::AlignBottom) y = area.bottom() - static_cast<int>(size.height());
        int x = area.left();
        if (align_ & Qt::AlignHCenter)
            x = area.left() + (area.width() - static_cast<int>(size.width())) / 2;
        if (align_ & Qt::AlignRight) x = area.right() - static_cast<int>(size.width());
        htmlRect_ = QRect(QPoint(x, y), size.toSize());
        painter.save();
        // A document larger than the area is cut here; centring may have moved its corner outside
        // the area.
        painter.setClipRect(area);
        painter.translate(x, y);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, color);
        html_.documentLayout()->draw(&painter, context);
        painter.restore();
        return;
    }
    painter.setPen(color);
    int flags = static_cast<int>(align_);
    QString shown = text;
    if (wordBreak_) {
        flags |= Qt::TextWordWrap;
    } else if (endEllipsis_) {
        shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width());
    }
    painter.drawText(area, flags, shown);
}

QString DuiControl::LinkAt(const QPoint& at) const {
    // The point is in the control's coordinates; taking off the corner where DrawString put the
    // document turns it into the document's own.
    if (!showHtml_ || !htmlRect_.contains(at)) return QString();
    return html_.documentLayout()->anchorAt(QPointF(at - htmlRect_.topLeft()));
}

bool DuiControl::DrawImage(QPainter& painter, const QString& text, const QRect& area) {
    // False means that nothing was drawn, because the text names no picture or the picture did not
    // load. Callers use that to try another picture. A null area stands for the whole control.
    const ImageSpec spec = ParseImage(text);
    if (spec.IsEmpty()) return false;
    QImage image = owner_->Image(spec.file);
    if (image.isNull()) return false;
    // The source part is cut out first, so the corner sizes further down count from the edges of
    // that part and not of the whole file.
    if (!spec.source.isNull()) image = image.copy(spec.source);
    if (spec.mask.isValid()) {
        // The conversion guarantees one QRgb for each pixel in a scan line. Alpha is left out of
        // the comparison, and pixels of the mask colour become fully transparent.
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = spec.mask.rgb() & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
        }
    }
    QRect target = area.isNull() ? rect() : area;
    // The dest rectangle counts from the target's corner and is cut to the target. With a target
    // at 10,10 of 50 by 20, a dest at 5,5 of 100 by 10 becomes 15,15 of 45 by 10.
    if (!spec.dest.isNull()) target = spec.dest.translated(target.topLeft()).intersected(target);
    painter.save();
    painter.setOpacity(spec.fade / 255.0);
    const QMargins c = spec.corner;
    if (spec.xtiled || spec.ytiled) {
        // In a tiled direction the picture keeps its own size, in the other it is stretched to the
        // target. The steps are at least 1 so that a size of 0 cannot keep the loops from ending,
        // and the clip cuts the last tiles.
        const int w = spec.xtiled ? image.width() : target.width();
        const int h = spec.ytiled ? image.height() : target.height();
        const QImage tile = image.scaled(w, h);
        painter.setClipRect(target);
        for (int y = target.top(); y <= target.bottom(); y += std::max(1, h))
            for (int x = target.left(); x <= target.right(); x += std::max(1, w))
                painter.drawImage(QPoint(x, y), tile);
    } else if (c.isNull()) {
        painter.drawImage(target, image);
    } else {
        // Nine parts: the corners kept, the edges stretched one way, the middle both ways.
        const int sx[4] = {0, c.left(), image.width() - c.right(), image.width()};
        const int sy[4] = {0, c.top(), image.height() - c.bottom(), image.height()};
        // These are edges, not last pixels: QRect's right() is the last pixel inside, hence the +
        // 1 here and the - 1 in the loop. A target from 10 to 109 with corners of 5 has the edges
        // 10, 15, 105 and 110. In a picture 20 wide the edges are 0, 5, 15 and 20, so the 10
        // middle pixels stretch over 90.
        const int dx[4] = {target.left(), target.left() + c.left(), target.right() + 1 - c.right(),
                           target.right() + 1};
        const int dy[4] = {target.top(), target.top() + c.top(), target.bottom() + 1 - c.bottom(),
                           target.bottom() + 1};
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                if (spec.hole && i == 1 && j == 1) continue;
                const QRect from(QPoint(sx[i], sy[j]), QPoint(sx[i + 1] - 1, sy[j + 1] - 1));
                const QRect to(QPoint(dx[i], dy[j]), QPoint(dx[i + 1] - 1, dy[j + 1] - 1));
                // A corner size of 0 makes the rectangles of that row or column invalid, and those
                // parts are left out.
                if (from.isValid() && to.isValid()) painter.drawImage(to, image, from);
            }
        }
    }
    painter.restore();
    return true;
}

// Fixes the order of layers: colour, picture, state, text, border. Derived classes replace single
// steps and may rely on the earlier ones having run, as the option does when its text makes room
// for the mark.
void DuiControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, borderRound_.width() > 0);
    // The clip gives the layers the round corners; it comes off before the border, which draws its
    // own rounded outline.
    if (borderRound_.width() > 0 && borderRound_.height() > 0)
        painter.setClipPath(Rounded(QRectF(rect()), borderRound_));
    PaintBackground(painter);
    if (!bkImage_.isEmpty()) DrawImage(painter, bkImage_);
    PaintStatus(painter);
    PaintText(painter);
    painter.setClipping(false);
    PaintBorder(painter);
}

void DuiControl::PaintBackground(QPainter& painter) {
    // A background of alpha 0 is not drawn; two or three colours make a vertical gradient.
    if (!bk1_.isValid() || bk1_.alpha() == 0) return;
    if (bk2_.isValid()) {
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, bk1_);
        // The third colour counts only together with the second, which then moves from the bottom
        // to the middle.
        if (bk3_.isValid()) {
            fill.setColorAt(0.5, bk2_);
            fill.setColorAt(1, bk3_);
        } else {
            fill.setColorAt(1, bk2_);
        }
        painter.fillRect(rect(), fill);
        return;
    }
    painter.fillRect(rect(), bk1_);
}

// A plain control has no pictures for its states; buttons, edits and progress bars fill this step.
void DuiControl::PaintStatus(QPainter&) {}

void DuiControl::PaintText(QPainter& painter) {
    DrawString(painter, TextRect(), text_, TextColor());
}

void DuiControl::PaintBorder(QPainter& painter) {
    QColor color = focused_ && focusBorder_.isValid() ? focusBorder_ : border_;
    if (!color.isValid()) return;
    color = Opaque(color);
    if (sidedBorder_) {
        // Borders with separate sides are filled as straight strips and do not follow the corner
        // rounding.
        const QMargins& w = borderWidths_;
        if (w.left() > 0) painter.fillRect(QRect(0, 0, w.left(), height()), color);
        if (w.top() > 0) painter.fillRect(QRect(0, 0, width(), w.top()), color);
        if (w.right() > 0)
            painter.fillRect(QRect(width() - w.right(), 0, w.right(), height()), color);
        if (w.bottom() > 0)
            painter.fillRect(QRect(0, height() - w.bottom(), width(), w.bottom()), color);
        return;
    }
    if (borderSize_ <= 0) return;
    // A pen is centred on its path, so the path moves inwards by half the width to keep the line
    // inside: a border of 2 in a control 100 wide has its path from 1 to 99.
    const qreal half = borderSize_ / 2.0;
    painter.setPen(QPen(color, borderSize_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Rounded(QRectF(rect()).adjusted(half, half, -half, -half), borderRound_));
}

void DuiControl::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hot_ = true;
    update();
    Notify(QStringLiteral("mouseenter"));
}

void DuiControl::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hot_ = false;
    // A button takes a release as a click only while pushed_ is set, so clearing it here also
    // drops a pending click.
    pushed_ = false;
    update();
    Notify(QStringLiteral("mouseleave"));
}

void DuiControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && sep != 0) {
        // The separator edge of a layout: dragging it changes the layout's fixed size.
        const bool horizontal =
            Container() != nullptr && Is(Container()->kind(), "HorizontalLayout");
        // The edge is tested in the control's own coordinates. In a control 200 wide a sep of 5
        // catches presses from 195 on, a sep of -5 those from 0 to 5.
        const int at =
            horizontal ? event->position().toPoint().x() : event->position().toPoint().y();
        const int size = horizontal ? width() : height();
        if ((sep > 0 && at >= size - sep) || (sep < 0 && at <= -sep)) {
            dragSep_ = true;
            // Global coordinates, because the control itself may move or change size during the
            // drag and its local ones would shift with it.
            dragFrom_ = horizontal ? event->globalPosition().toPoint().x()
                                   : event->globalPosition().toPoint().y();
            dragStart_ = size;
            // Returning before the base call leaves the event accepted, so the moves and the
            // release come to this control; QWidget's own handler would ignore it and let the
            // parent have it.
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void DuiControl::mouseMoveEvent(QMouseEvent* event) {
    if (dragSep_) {
        const bool horizontal =
            Container() != nullptr && Is(Container()->kind(), "HorizontalLayout");
        const int now = horizontal ? event->globalPosition().toPoint().x()
                                   : event->globalPosition().toPoint().y();
        // The size is worked out from the start of the drag, not from the last move, so rounding
        // or clamping does not add up. For a negative sep it grows leftwards or upwards: from 200,
        // a move from 500 to 480 gives 220. The limits of minimum and maximum are applied later by
        // LayOutFlow.
        const int size = std::max(0, dragStart_ + (sep > 0 ? now - dragFrom_ : dragFrom_ - now));
        if (horizontal)
            fixed.setWidth(size);
        else
            fixed.setHeight(size);
        GeometryChanged();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void DuiControl::mouseReleaseEvent(QMouseEvent* event) {
    if (dragSep_) {
        // The release that ends a drag is not looked at for links.
        dragSep_ = false;
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (!LinkAt(event->position().toPoint()).isEmpty()) Notify(QStringLiteral("link"));
    }
    QWidget::mouseReleaseEvent(event);
}

void DuiControl::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_) {
        Notify(QStringLiteral("menu"));
        event->accept();
        return;
    }
    // An ignored event goes on to the parent, so the nearest ancestor with menu set answers the
    // right click.
    event->ignore();
}

void DuiControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    focused_ = true;
    update();
    Notify(QStringLiteral("setfocus"));
}

void DuiControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    focused_ = false;
    update();
    Notify(QStringLiteral("killfocus"));
}

// ---------------------------------------------------------------------------------------------
// Containers

DuiContainer::DuiContainer(DuiLayout* owner, const QString& kind, Mode mode, QWidget* parent)
    : DuiControl(owner, kind, parent), mode_(mode) {}

void DuiContainer::Add(DuiControl* child) {
    // The order of adding is both the order in the layout and the page number in a tab. Nothing is
    // placed here; the next Relayout does that.
    child->setParent(this);
    items_.push_back(child);
    if (mode_ == Mode::Tab)
        child->setVisible(child->shown && items_.size() - 1 == static_cast<size_t>(selected_));
}

void DuiContainer::Apply(const QString& a, const QString& v) {
    const int n = ParseInt(v);
    if (Is(a, "inset")) {
        inset_ = ParseMargins(v);
    } else if (Is(a, "childpadding")) {
        childPadding_ = n;
    } else if (Is(a, "itemsize")) {
        itemSize_ = ParseSize(v);
    } else if (Is(a, "columns")) {
        columns_ = std::max(1, n);
    } else if (Is(a, "selectedid")) {
        // SelectPage does its own layout, hence the return. While the layout is being built the
        // choice is quiet, so the initial page is not told as a change.
        SelectPage(n, owner()->Building());
        return;
    } else if (Is(a, "vscrollbar")) {
        vscroll_ = ParseBool(v);
    } else if (Is(a, "hscrollbar")) {
        hscroll_ = ParseBool(v);
    } else if (Is(a, "mousechild")) {
        for (const auto& item : items_)
            if (item) item->setAttribute(Qt::WA_TransparentForMouseEvents, !ParseBool(v));
    } else if (Is(a, "childalign") || Is(a, "childvalign") || Is(a, "vscrollbarstyle") ||
               Is(a, "hscrollbarstyle") || Is(a, "sepimm") || Is(a, "scrollstepsize")) {
        // Accepted; the layout keeps its children where DuiLib's first version puts them.
    } else {
        // Attributes of the base concern this control's place in its parent, and the base has
        // already asked the parent for a new layout; the children need none here.
        DuiControl::Apply(a, v);
        return;
    }
    Relayout();
}

void DuiContainer::SelectPage(int index, bool quiet) {
    // An index outside the pages is ignored, but with no pages yet any index from 0 up is kept.
    // That lets selectedid come before the children, and Add then shows the page whose number
    // matches.
    if (index < 0 || (index >= static_cast<int>(items_.size()) && !items_.empty())) return;
    // Selecting the page that is already selected still sets the visibility of all pages, which
    // the visible attribute relies on, but it is not told as a change.
    const bool changed = index != selected_;
    selected_ = index;
    if (mode_ == Mode::Tab) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i]) items_[i]->setVisible(items_[i]->shown && static_cast<int>(i) == index);
        Relayout();
    }
    if (changed && !quiet && mode_ == Mode::Tab) Notify(QStringLiteral("tabselect"));
}

void DuiContainer::resizeEvent(QResizeEvent* event) {
    DuiControl::resizeEvent(event);
    Relayout();
}

void DuiContainer::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = vbar_ != nullptr && vbar_->isVisible()   ? vbar_
                      : hbar_ != nullptr && hbar_->isVisible() ? hbar_
                                                               : nullptr;
    // The event is ignored when there is nothing to scroll, so that an outer container can scroll
    // instead.
    if (bar == nullptr) {
        event->ignore();
        return;
    }
    // Qt reports 120 for a usual wheel notch, and a notch moves the content by three steps of 8,
    // that is 24 pixels. Turning the wheel away from the user lowers the value.
    bar->setValue(bar->value() - event->angleDelta().y() / 120 * 8 * 3);
    event->accept();
}

void DuiContainer::LayOutFloat(DuiControl* child) {
    // A floating control stands at its pos (or its fractions) in the whole container.
    const QSize size = this->size();
    QRect r;
    if (!child->floatPercent.isNull()) {
        const QRectF& f = child->floatPercent;
        // The pos is added to the fractions as an offset, and a fixed size replaces the one they
        // give. In a container 400 wide, 0.5 to 1 with a pos of -10 and no fixed width gives left
        // 190 and width 200. Inset and scrolling play no part.
        const int left = static_cast<int>(size.width() * f.left()) + child->floatPos.x();
        const int top = static_cast<int>(size.height() * f.top()) + child->floatPos.y();
        const int w = child->fixed.width() > 0
                          ? child->fixed.width()
                          : static_cast<int>(size.width() * (f.right() - f.left()));
        const int h = child->fixed.height() > 0
                          ? child->fixed.height()
                          : static_cast<int>(size.height() * (f.bottom() - f.top()));
        r = QRect(left, top, std::max(0, w), std::max(0, h));
    } else {
        // Without fractions only the fixed size counts, so a side that was not given is 0 long.
        r = QRect(child->floatPos, child->fixed);
    }
    child->setGeometry(r);
    // Raising in the order of the children puts a later floating control above an earlier one, and
    // all of them above the controls in the flow.
    child->raise();
}

int DuiContainer::LayOutFlow(const QRect& area, bool vertical, QPoint offset) {
    // One routine serves both directions: `along` is the direction in which the children follow
    // each other and `across` the other one. The result is the length the children really took,
    // with paddings and gaps, and Relayout compares it with the room to decide about a scroll bar.
    auto along = [vertical](const QSize& s) { return vertical ? s.height() : s.width(); };
    auto across = [vertical](const QSize& s) { return vertical ? s.width() : s.height(); };
    auto before = [vertical](const QMargins& m) { return vertical ? m.top() : m.left(); };
    auto after = [vertical](const QMargins& m) { return vertical ? m.bottom() : m.right(); };
    auto acrossBefore = [vertical](const QMargins& m) { return vertical ? m.left() : m.top(); };
    auto acrossAfter = [vertical](const QMargins& m) { return vertical ? m.right() : m.bottom(); };
    auto clampAlong = [&](DuiControl* c, int v) {
        // A limit of 0 means none. The maximum is applied last and so wins over a larger minimum.
        if (along(c->minimum) > 0) v = std::max(v, along(c->minimum));
        if (along(c->maximum) > 0) v = std::min(v, along(c->maximum));
        return v;
    };
    auto clampAcross = [&](DuiControl* c, int v) {
        if (across(c->minimum) > 0) v = std::max(v, across(c->minimum));
        if (across(c->maximum) > 0) v = std::min(v, across(c->maximum));
        return std::max(0, v);
    };
    const int available = vertical ? area.height() : area.width();
    const int room = vertical ? area.width() : area.height();
    std::vector<DuiControl*> flow;
    for (const auto& item : items_)
        if (item && item->shown && !item->floating) flow.push_back(item);
    // The fixed sizes first; what is left goes evenly to the others, the last one taking
    // what rounding leaves.
    int fixedTotal = 0;
    // A fixed length of 0 marks a child that shares what is left. Paddings count for both sorts of
    // children, so they are taken off before the sharing.
    int adjustables = 0;
    for (DuiControl* c : flow) {
        const int f = along(c->fixed);
        if (f == 0)
            ++adjustables;
        else
            fixedTotal += clampAlong(c, f);
        fixedTotal += before(c->padding) + after(c->padding);
    }
    if (!flow.empty()) fixedTotal += static_cast<int>(flow.size() - 1) * childPadding_;
    // With 301 pixels, gaps of 10 and three children of which one is fixed at 80, fixedTotal is
    // 100 and 201 remain for two: expand is 100, and the last child gets 101.
    const int expand = adjustables > 0 ? std::max(0, (available - fixedTotal) / adjustables) : 0;
    int position = (vertical ? area.top() : area.left()) - (vertical ? offset.y() : offset.x());
    int remaining = available - fixedTotal;
    int seen = 0;
    int needed = 0;
    for (DuiControl* c : flow) {
        int length = along(c->fixed);
        if (length == 0) {
            ++seen;
            // The last sharing child takes whatever remains, so it also makes up for limits that
            // changed the ones before it: if a minimum gave an earlier child more than expand, the
            // last one gets that much less, down to 0.
            length = seen == adjustables ? std::max(0, remaining) : expand;
            length = clampAlong(c, length);
            remaining -= length;
        } else {
            length = clampAlong(c, length);
        }
        int thickness = across(c->fixed);
        // Without a fixed size across, the child fills the room between its paddings; a fixed size
        // is used as it is, even if it is larger than the room.
        if (thickness == 0) thickness = room - acrossBefore(c->padding) - acrossAfter(c->padding);
        thickness = clampAcross(c, thickness);
        position += before(c->padding);
        const int side = (vertical ? area.left() - offset.x() : area.top() - offset.y()) +
                         acrossBefore(c->padding);
        c->setGeometry(vertical ? QRect(side, position, thickness, length)
                                : QRect(position, side, length, thickness));
        position += length + after(c->padding) + childPadding_;
        // Summed from the clamped lengths and not from fixedTotal, since minimum sizes can make
        // the children longer than the room.
        needed += before(c->padding) + length + after(c->padding);
    }
    if (!flow.empty()) needed += static_cast<int>(flow.size() - 1) * childPadding_;
    return needed;
}

void DuiContainer::LayOutTile(const QRect& area, QPoint offset, int* needed) {
    std::vector<DuiControl*> flow;
    for (const auto& item : items_)
        if (item && item->shown && !item->floating) flow.push_back(item);
    int columns = columns_;
    // An item width takes precedence over the number of columns, and the cells widen to fill the
    // area: 250 pixels with items of 60 give 4 columns of 62. Even an item wider than the area
    // leaves one column.
    if (itemSize_.width() > 0) columns = std::max(1, area.width() / itemSize_.width());
    const int cellWidth = columns > 0 ? area.width() / columns : area.width();
    int y = area.top() - offset.y();
    int total = 0;
    for (size_t row = 0; row * columns < flow.size(); ++row) {
        // A row is as high as the item size or as its tallest child with padding, whichever is
        // more. If neither gives a height the cells become square.
        int rowHeight = itemSize_.height();
        for (int i = 0; i < columns && row * columns + i < flow.size(); ++i) {
            DuiControl* c = flow[row * columns + i];
            rowHeight =
                std::max(rowHeight, c->fixed.height() + c->padding.top() + c->padding.bottom());
        }
        if (rowHeight <= 0) rowHeight = cellWidth;
        for (int i = 0; i < columns && row * columns + i < flow.size(); ++i) {
            DuiControl* c = flow[row * columns + i];
            const QRect cell(area.left() - offset.x() + i * cellWidth, y, cellWidth, rowHeight);
            QRect r = cell.marginsRemoved(c->padding);
            // A fixed size can only make the child smaller than its cell, so neighbours do not
            // overlap.
            if (c->fixed.width() > 0) r.setWidth(std::min(r.width(), c->fixed.width()));
            if (c->fixed.height() > 0) r.setHeight(std::min(r.height(), c->fixed.height()));
            c->setGeometry(r);
        }
        y += rowHeight + childPadding_;
        // The gap is counted from the second row on, so the total has none after the last row.
        total += rowHeight + (row > 0 ? childPadding_ : 0);
    }
    if (needed != nullptr) *needed = total;
}

void DuiContainer::Relayout() {
    // Placing children or changing the scroll bar can lead back here. Such a nested call returns
    // at once, because the running pass will finish the work and must not have its area and offset
    // changed under it.
    if (laying_) return;
    laying_ = true;
    QRect area = rect().marginsRemoved(inset_);
    const bool vertical = mode_ == Mode::Vertical || mode_ == Mode::Tile || mode_ == Mode::Stack;
    // A scroll bar is made the first time it may be needed and then kept, hidden when not in use.
    // Scrolling is nothing but another layout with a new offset.
    auto makeBar = [this](QScrollBar*& bar, Qt::Orientation o) {
        if (bar != nullptr) return;
        bar = new QScrollBar(o, this);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this] { Relayout(); });
    };
    // A hidden bar may still hold an old value, so only a visible one counts.
    QPoint offset(hbar_ && hbar_->isVisible() ? hbar_->value() : 0,
                  vbar_ && vbar_->isVisible() ? vbar_->value() : 0);
    auto layOut = [&](const QRect& r) {
        int needed = 0;
        switch (mode_) {
            case Mode::Vertical:
                needed = LayOutFlow(r, true, offset);
                break;
            case Mode::Horizontal:
                needed = LayOutFlow(r, false, offset);
                break;
            case Mode::Tile:
                LayOutTile(r, offset, &needed);
                break;
            case Mode::Stack:
            case Mode::Tab:
                // All children lie over the same area, less their padding and limited by their
                // fixed size. In a tab the pages that are not selected are placed as well, so a
                // page already has its geometry when it is selected. The room needed is that of
                // the tallest fixed height.
                for (const auto& item : items_) {
                    if (!item || !item->shown || item->floating) continue;
                    QRect c = r.marginsRemoved(item->padding);
                    if (item->fixed.width() > 0)
                        c.setWidth(std::min(c.width(), item->fixed.width()));
                    if (item->fixed.height() > 0)
                        c.setHeight(std::min(c.height(), item->fixed.height()));
                    item->setGeometry(c.translated(-offset));
                    needed = std::max(needed, item->fixed.height() + item->padding.top() +
                                                  item->padding.bottom());
                }
                break;
        }
        return needed;
    };
    // The first pass uses the whole area and serves as the measurement. If a bar has to appear,
    // the area shrinks by the bar's thickness and a second pass places the children again.
    int needed = layOut(area);
    // A scroll bar when the children need more room than there is.
    QScrollBar* bar = nullptr;
    if (vertical && vscroll_) {
        makeBar(vbar_, Qt::Vertical);
        bar = vbar_;
    } else if (!vertical && hscroll_) {
        makeBar(hbar_, Qt::Horizontal);
        bar = hbar_;
    }
    if (bar != nullptr) {
        const int available = vertical ? area.height() : area.width();
        const bool wanted = needed > available;
        if (wanted) {
            const int thickness = bar->sizeHint().width();
            if (vertical) {
                area.setRight(area.right() - thickness);
                bar->setGeometry(rect().right() - thickness + 1 - inset_.right(), area.top(),
                                 thickness, area.height());
            } else {
                const int h = bar->sizeHint().height();
                area.setBottom(area.bottom() - h);
                bar->setGeometry(area.left(), rect().bottom() - h + 1 - inset_.bottom(),
                                 area.width(), h);
            }
            // setRange may pull the value back when the content has become shorter. The signal is
            // blocked and the value read again below, so the second pass already uses the
            // corrected offset.
            const QSignalBlocker block(bar);
            // The range is what does not fit: content of 500 in a height of 300 scrolls from 0 to
            // 200.
            bar->setRange(0, needed - (vertical ? area.height() : area.width()));
            bar->setPageStep(vertical ? area.height() : area.width());
            bar->setSingleStep(8);
            bar->show();
            bar->raise();
            offset = vertical ? QPoint(0, bar->value()) : QPoint(bar->value(), 0);
            layOut(area);
        } else if (bar->isVisible()) {
            // The bar was visible during the first pass, so the children were placed with its
            // offset; now that all fits they are placed again from 0.
            bar->hide();
            offset = QPoint();
            layOut(area);
        }
    }
    // The floating controls come last, after the scroll bar was raised, so that they end up above
    // everything else.
    for (const auto& item : items_)
        if (item && item->shown && item->floating) LayOutFloat(item);
    laying_ = false;
}

// ---------------------------------------------------------------------------------------------
// Buttons, options and check boxes

namespace {

// A button that draws itself from the pictures and colours of its state and turns a left click or
// a key into Activate. Its attributes are only stored and repainted, as none of them changes the
// layout.
class DuiButton : public DuiControl {
public:
    DuiButton(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiControl(owner, kind, parent) {
        setFocusPolicy(Qt::StrongFocus);
        align_ = Qt::AlignHCenter | Qt::AlignVCenter;
        setCursor(Qt::ArrowCursor);
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "normalimage"))
            normal_ = v;
        else if (Is(a, "hotimage"))
            hot_image_ = v;
        else if (Is(a, "pushedimage"))
            pushed_image_ = v;
        else if (Is(a, "focusedimage"))
            focused_image_ = v;
        else if (Is(a, "disabledimage"))
            disabled_image_ = v;
        else if (Is(a, "foreimage"))
            fore_ = v;
        else if (Is(a, "hotforeimage"))
            hotFore_ = v;
        else if (Is(a, "hottextcolor"))
            hotText_ = ParseColor(v);
        else if (Is(a, "pushedtextcolor"))
            pushedText_ = ParseColor(v);
        else if (Is(a, "focusedtextcolor"))
            focusedText_ = ParseColor(v);
        else if (Is(a, "hotbkcolor"))
            hotBk_ = ParseColor(v);
        else {
            DuiControl::Apply(a, v);
            return;
        }
        update();
    }
    // Mouse and keyboard both end here, so this is the one place that tells a click. A disabled or
    // hidden button tells nothing and answers false, which a derived class must respect before it
    // changes its own state.
    bool Activate() override {
        if (!DuiControl::Activate()) return false;
        Notify(QStringLiteral("click"));
        return true;
    }
    // Whether a picture of the layout draws the button (else the style's panel does).
    bool Pictured() const { return !normal_.isEmpty() || !bkImage_.isEmpty(); }

protected:
    void PaintBackground(QPainter& painter) override {
        DuiControl::PaintBackground(painter);
        if (hot() && isEnabled() && hotBk_.isValid() && hotBk_.alpha() > 0)
            painter.fillRect(rect(), hotBk_);
    }
    void PaintStatus(QPainter& painter) override {
        // Each condition draws its picture itself, hence the empty branches. A state without a
        // picture, or whose picture does not load, falls through to the next one: disabled,
        // pushed, hot, focused and finally normal.
        if (!isEnabled() && !disabled_image_.isEmpty() && DrawImage(painter, disabled_image_)) {
        } else if (pushed() && !pushed_image_.isEmpty() && DrawImage(painter, pushed_image_)) {
        } else if (hot() && !hot_image_.isEmpty() && DrawImage(painter, hot_image_)) {
        } else if (focused_ && !focused_image_.isEmpty() && DrawImage(painter, focused_image_)) {
        } else if (!normal_.isEmpty()) {
            DrawImage(painter, normal_);
        } else if (bkImage_.isEmpty() && !bk1_.isValid() &&
                   kind().compare(QLatin1String("Button"), Qt::CaseInsensitive) == 0) {
            // No picture and no colour: the desktop style's button, so that it reads as one.
            QStyleOptionButton option;
            option.initFrom(this);
            option.state |= pushed() ? QStyle::State_Sunken : QStyle::State_Raised;
            if (hot()) option.state |= QStyle::State_MouseOver;
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        }
        // The foreground picture lies above the state's picture. The hot one replaces it under the
        // mouse, and the normal one steps in if that cannot be drawn.
        if (hot() && !hotFore_.isEmpty() && DrawImage(painter, hotFore_)) return;
        if (!fore_.isEmpty()) DrawImage(painter, fore_);
    }
    QColor TextColor() const override {
        if (isEnabled()) {
            // The same precedence as for the pictures: pushed before hot before focused. A
            // disabled button leaves the choice to the base.
            if (pushed() && pushedText_.isValid()) return Opaque(pushedText_);
            if (hot() && hotText_.isValid()) return Opaque(hotText_);
            if (focused_ && focusedText_.isValid()) return Opaque(focusedText_);
        }
        return DuiControl::TextColor();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            pushed_ = true;
            update();
            Notify(QStringLiteral("buttondown"));
            // The press stays with the button and does not reach the base handler, so the release
            // comes back here as well.
            event->accept();
            return;
        }
        DuiControl::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && pushed_) {
            // The pushed state ends before Activate tells the click, so a listener finds the
            // button already up. A release outside the button ends the press without a click.
            pushed_ = false;
            update();
            if (rect().contains(event->position().toPoint())) Activate();
            event->accept();
            return;
        }
        DuiControl::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The keys act when they go down; there is no pushed state for the keyboard.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
            event->key() == Qt::Key_Enter) {
            Activate();
            event->accept();
            return;
        }
        DuiControl::keyPressEvent(event);
    }

    QString normal_, hot_image_, pushed_image_, focused_image_, disabled_image_, fore_, hotFore_;
    QColor hotText_, pushedText_, focusedText_, hotBk_;
};

// An option without a group behaves as a check box that each click toggles; with a group it
// behaves as a radio button that a click can only switch on.
class DuiOption final : public DuiButton {
public:
    DuiOption(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiButton(owner, kind, parent) {
        align_ = Qt::AlignLeft | Qt::AlignVCenter;
    }
    void Apply(const QString& a, const QString& v) override {
        // Select clears only the group known at that moment, so the group has to be applied before
        // selected if the others are to be switched off.
        if (Is(a, "group"))
            group_ = v;
        else if (Is(a, "selected"))
            Select(ParseBool(v), owner()->Building());
        else if (Is(a, "selectedimage"))
            selectedImage_ = v;
        else if (Is(a, "selectedhotimage"))
            selectedHot_ = v;
        else if (Is(a, "selectedtextcolor"))
            selectedText_ = ParseColor(v);
        else if (Is(a, "selectedbkcolor"))
            selectedBk_ = ParseColor(v);
        else {
            DuiButton::Apply(a, v);
            return;
        }
        update();
    }
    bool selected() const { return selected_; }
    const QString& group() const { return group_; }
    // DuiLib's Selected: a group's other options go; a change is told unless `quiet`.
    void Select(bool on, bool quiet) {
        if (selected_ == on) return;
        selected_ = on;
        if (on && !group_.isEmpty()) {
            // The cast needs every member of the group to be a DuiOption. The others are switched
            // off quietly, so a change within a group is told once, by the option that was
            // switched on.
            for (DuiControl* other : owner()->Group(group_))
                if (other != this) static_cast<DuiOption*>(other)->Select(false, true);
        }
        update();
        // Within a group, switching an option off is not told even when the call is not quiet; a
        // check box tells both directions.
        if (!quiet && (group_.isEmpty() || on)) Notify(QStringLiteral("selectchanged"));
    }
    bool Activate() override {
        // The click is told first and selectchanged after it, so a listener to the click still
        // sees the old selection. Clicking the selected option of a group tells the click alone,
        // because Select returns when nothing changes.
        if (!DuiButton::Activate()) return false;
        Select(group_.isEmpty() ? !selected_ : true, owner()->Building());
        return true;
    }

protected:
    void PaintBackground(QPainter& painter) override {
        DuiButton::PaintBackground(painter);
        if (selected_ && selectedBk_.isValid() && selectedBk_.alpha() > 0)
            painter.fillRect(rect(), selectedBk_);
    }
    void PaintStatus(QPainter& painter) override {
        // Under the mouse the selected hot picture comes first, then the selected picture. If
        // neither can be drawn, the button's own pictures or the style's mark follow.
        if (selected_ && hot() && !selectedHot_.isEmpty() && DrawImage(painter, selectedHot_))
            return;
        if (selected_ && !selectedImage_.isEmpty() && DrawImage(painter, selectedImage_)) return;
        if (normal_.isEmpty() && selectedImage_.isEmpty()) {
            // Without pictures the option shows the style's mark at its left.
            QStyleOptionButton option;
            option.initFrom(this);
            // The style gives the size and shape of the mark: a check box without a group, a radio
            // button with one. It stands behind the left text padding and is centred vertically.
            const int side = style()->pixelMetric(
                group_.isEmpty() ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth);
            option.rect = QRect(textPadding_.left() + 1, (height() - side) / 2, side, side);
            option.state |= selected_ ? QStyle::State_On : QStyle::State_Off;
            if (hot()) option.state |= QStyle::State_MouseOver;
            style()->drawPrimitive(
                group_.isEmpty() ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton,
                &option, &painter, this);
            // PaintText starts this much further right. That works because the state is painted
            // before the text, and it goes back to 0 when pictures are used instead.
            markWidth_ = side + 4;
            return;
        }
        markWidth_ = 0;
        DuiButton::PaintStatus(painter);
    }
    void PaintText(QPainter& painter) override {
        QRect area = TextRect();
        area.setLeft(area.left() + markWidth_);
        DrawString(painter, area, text_, TextColor());
    }
    QColor TextColor() const override {
        if (selected_ && selectedText_.isValid() && isEnabled()) return Opaque(selectedText_);
        return DuiButton::TextColor();
    }

private:
    QString group_, selectedImage_, selectedHot_;
    QColor selectedText_, selectedBk_;
    bool selected_ = false;
    int markWidth_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Controls that host a widget of the toolkit: it fills the control inside its borders.

class DuiHosted : public DuiControl {
public:
    DuiHosted(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiControl(owner, kind, parent) {}
    QWidget* inner() const { return inner_; }

protected:
    // To be called once by the constructor of a derived class. The widget becomes a child and is
    // deleted with the control; keyboard focus given to the control goes to the widget, and its
    // events pass through eventFilter first.
    void Host(QWidget* inner) {
        inner_ = inner;
        inner_->setParent(this);
        inner_->installEventFilter(this);
        setFocusProxy(inner_);
        Restyle();
    }
    void resizeEvent(QResizeEvent* event) override {
        DuiControl::resizeEvent(event);
        if (inner_ != nullptr) inner_->setGeometry(InnerRect());
    }
    QRect InnerRect() const {
        // The text padding and the border stay free around the hosted widget, which would
        // otherwise cover the border that the control paints beneath it.
        QMargins m = textPadding_;
        if (sidedBorder_)
            m += borderWidths_;
        else
            m += QMargins(borderSize_, borderSize_, borderSize_, borderSize_);
        return rect().marginsRemoved(m);
    }
    void Restyle() {
        if (inner_ == nullptr) return;
        // The hosted widget paints by itself and knows nothing of the control's fields, so font,
        // colours and place are copied to it. Apply repeats this after every attribute, because
        // many of them can change one of the three.
        inner_->setFont(TextFont());
        QPalette p = inner_->palette();
        const QColor text = TextColor();
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::ButtonText, text);
        // The Base role is the background of the toolkit's input fields.
        if (nativeBk_.isValid()) p.setColor(QPalette::Base, nativeBk_);
        inner_->setPalette(p);
        inner_->setGeometry(InnerRect());
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "nativebkcolor"))
            nativeBk_ = ParseColor(v);
        else
            DuiControl::Apply(a, v);
        // The name, the enabled state and the tooltip have to reach the widget as well: it covers
        // the control and is what the user points at.
        if (Is(a, "name") && inner_ != nullptr) inner_->setObjectName(v);
        if (Is(a, "enabled") && inner_ != nullptr) inner_->setEnabled(ParseBool(v));
        if (Is(a, "tooltip") && inner_ != nullptr) inner_->setToolTip(v);
        Restyle();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == inner_) {
            // With the focus proxy the widget receives the focus and not the control, so the
            // control's own focus handlers do not run. The filter does their work, and the event
            // still goes on to the widget.
            if (event->type() == QEvent::FocusIn) {
                focused_ = true;
                update();
                Notify(QStringLiteral("setfocus"));
            } else if (event->type() == QEvent::FocusOut) {
                focused_ = false;
                update();
                Notify(QStringLiteral("killfocus"));
            } else if (event->type() == QEvent::ContextMenu && menu_) {
                Notify(QStringLiteral("menu"));
                // The event ends here, otherwise the toolkit would open its own context menu as
                // well.
                return true;
            }
        }
        return DuiControl::eventFilter(watched, event);
    }

    QWidget* inner_ = nullptr;
    QColor nativeBk_;
};

class DuiEdit final : public DuiHosted {
public:
    DuiEdit(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        edit_ = new QLineEdit();
        edit_->setFrame(false);
        edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
        Host(edit_);
        // textEdited comes only from the user's typing, so a text set through Apply is not told as
        // a change.
        connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
            text_ = t;
            Notify(QStringLiteral("textchanged"));
        });
        connect(edit_, &QLineEdit::returnPressed, this,
                [this] { Notify(QStringLiteral("return")); });
        textPadding_ = QMargins(2, 0, 2, 0);
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "text")) {
            text_ = v;
            edit_->setText(v);
        } else if (Is(a, "readonly")) {
            edit_->setReadOnly(ParseBool(v));
        } else if (Is(a, "password")) {
            edit_->setEchoMode(ParseBool(v) ? QLineEdit::Password : QLineEdit::Normal);
        } else if (Is(a, "numberonly")) {
            // The validator belongs to the line edit and is deleted with it. The lower bound of 0
            // keeps out negative numbers.
            edit_->setValidator(ParseBool(v) ? new QIntValidator(0, INT_MAX, edit_) : nullptr);
        } else if (Is(a, "maxchar")) {
            edit_->setMaxLength(std::max(1, ParseInt(v)));
        } else if (Is(a, "normalimage") || Is(a, "hotimage") || Is(a, "focusedimage") ||
                   Is(a, "disabledimage")) {
            // The key is in lower case because PaintStatus looks the pictures up by their
            // lower-case names.
            images_[a.toLower()] = v;
            update();
        } else if (Is(a, "align")) {
            DuiHosted::Apply(a, v);
            // The base only stores the alignment for its own text drawing, so the line edit has to
            // be told.
            edit_->setAlignment(align_);
        } else {
            DuiHosted::Apply(a, v);
        }
    }

protected:
    void PaintStatus(QPainter& painter) override {
        auto image = [this](const char* n) { return images_.value(QLatin1String(n)); };
        // The state picks one picture: disabled, focused, hot, then normal. Unlike in a button,
        // one that cannot be drawn is not replaced by the next.
        if (!isEnabled() && !image("disabledimage").isEmpty())
            DrawImage(painter, image("disabledimage"));
        else if (focused_ && !image("focusedimage").isEmpty())
            DrawImage(painter, image("focusedimage"));
        else if (hot() && !image("hotimage").isEmpty())
            DrawImage(painter, image("hotimage"));
        else if (!image("normalimage").isEmpty())
            DrawImage(painter, image("normalimage"));
    }
    // The line edit shows the text; drawing text_ as well would put it there twice. The other
    // hosting controls leave this step empty for the same reason.
    void PaintText(QPainter&) override {}

private:
    QLineEdit* edit_;
    QMap<QString, QString> images_;
};

class DuiRichEdit final : public DuiHosted {
public:
    DuiRichEdit(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        edit_ = new QTextEdit();
        edit_->setFrameShape(QFrame::NoFrame);
        edit_->setAcceptRichText(false);
        Host(edit_);
        edit_->installEventFilter(this);
        connect(edit_, &QTextEdit::textChanged, this, [this] {
            // QTextEdit reports textChanged for texts set by the program too. The flag, set around
            // setPlainText, keeps those from being told as the user's changes.
            if (setting_) return;
            text_ = edit_->toPlainText();
            Notify(QStringLiteral("textchanged"));
        });
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "text")) {
            setting_ = true;
            edit_->setPlainText(v);
            setting_ = false;
            text_ = v;
        } else if (Is(a, "readonly")) {
            edit_->setReadOnly(ParseBool(v));
        } else if (Is(a, "multiline")) {
            multiline_ = ParseBool(v);
            // A single-line text does not wrap, and the key filter below then treats Return as a
            // confirmation instead of a new line.
            edit_->setLineWrapMode(multiline_ ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        } else if (Is(a, "wantreturn")) {
            wantReturn_ = ParseBool(v);
        } else if (Is(a, "wanttab")) {
            edit_->setTabChangesFocus(!ParseBool(v));
        } else if (Is(a, "rich")) {
            edit_->setAcceptRichText(ParseBool(v));
        } else if (Is(a, "vscrollbar")) {
            edit_->setVerticalScrollBarPolicy(ParseBool(v) ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
        } else if (Is(a, "hscrollbar")) {
            edit_->setHorizontalScrollBarPolicy(ParseBool(v) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
        } else if (Is(a, "autovscroll") || Is(a, "autohscroll") || Is(a, "wantctrlreturn") ||
                   Is(a, "numberonly") || Is(a, "password") || Is(a, "maxchar")) {
            // Accepted.
        } else {
            DuiHosted::Apply(a, v);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == edit_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Return makes a new line only if the control is multi-line and wants the key.
            // Otherwise it becomes a notification and is swallowed, so the text stays unchanged.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (!wantReturn_ || !multiline_)) {
                Notify(QStringLiteral("return"));
                return true;
            }
        }
        // The base still has to see the event for the focus and the context menu.
        return DuiHosted::eventFilter(watched, event);
    }
    void PaintText(QPainter&) override {}

private:
    QTextEdit* edit_;
    bool multiline_ = true;
    bool wantReturn_ = true;
    bool setting_ = false;
};

class DropCombo final : public QComboBox {
public:
    std::function<void()> onDrop;
    QSize dropSize;
    void showPopup() override {
        // The callback runs before the list opens, so a listener to dropdown can still fill or
        // change the items that are about to be shown.
        if (onDrop) onDrop();
        // Only the height of dropSize is used. It is set after the base has opened the list, since
        // the base works out a size of its own.
        QComboBox::showPopup();
        if (dropSize.height() > 0)
            if (QWidget* popup = view()->window()) popup->resize(popup->width(), dropSize.height());
    }
};

class DuiCombo final : public DuiHosted {
public:
    DuiCombo(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        combo_ = new DropCombo();
        combo_->onDrop = [this] { Notify(QStringLiteral("dropdown")); };
        Host(combo_);
        // QComboBox emits activated only for a choice made by the user, not for an index set by
        // the program.
        connect(combo_, &QComboBox::activated, this,
                [this] { Notify(QStringLiteral("itemselect")); });
    }
    void AddItem(const QString& text, bool selected) {
        const QSignalBlocker block(combo_);
        combo_->addItem(text);
        // The item just added is the last one. If several are marked as selected, the last of them
        // wins.
        if (selected) combo_->setCurrentIndex(combo_->count() - 1);
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "dropboxsize"))
            combo_->dropSize = ParseSize(v);
        else if (Is(a, "text")) {
            text_ = v;
            const QSignalBlocker block(combo_);
            const int at = combo_->findText(v);
            // A text that is not among the items leaves the current choice alone, though text_
            // keeps it.
            if (at >= 0) combo_->setCurrentIndex(at);
        } else if (Is(a, "selectedid")) {
            const QSignalBlocker block(combo_);
            combo_->setCurrentIndex(ParseInt(v));
        } else
            DuiHosted::Apply(a, v);
    }
    QComboBox* combo() const { return combo_; }

protected:
    void PaintText(QPainter&) override {}

private:
    DropCombo* combo_;
};

class DuiProgress : public DuiControl {
public:
    DuiProgress(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiControl(owner, kind, parent) {
        align_ = Qt::AlignCenter;
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "hor"))
            horizontal_ = ParseBool(v);
        else if (Is(a, "min"))
            min_ = ParseInt(v);
        else if (Is(a, "max"))
            max_ = ParseInt(v);
        else if (Is(a, "value"))
            value_ = ParseInt(v);
        else if (Is(a, "foreimage"))
            fore_ = v;
        else if (Is(a, "isstretchfore"))
            stretch_ = ParseBool(v);
        else {
            DuiControl::Apply(a, v);
            return;
        }
        update();
    }

protected:
    QRect ForeRect() const {
        // The span is at least 1, so equal limits do not divide by zero, and the share is held
        // between 0 and 1. Limits of 0 and 200 with a value of 50 fill 25 of 100 pixels.
        const double span = std::max(1, max_ - min_);
        const double part = std::clamp((value_ - min_) / span, 0.0, 1.0);
        if (horizontal_)
            return QRect(0, 0, static_cast<int>(std::lround(width() * part)), height());
        const int h = static_cast<int>(std::lround(height() * part));
        // A vertical bar grows upwards from the bottom edge.
        return QRect(0, height() - h, width(), h);
    }
    void PaintStatus(QPainter& painter) override {
        const QRect part = ForeRect();
        if (part.isEmpty()) return;
        if (!fore_.isEmpty()) {
            painter.save();
            painter.setClipRect(part);
            // A stretched picture is squeezed into the filled part. Otherwise it is laid over the
            // whole control and the clip uncovers more of it as the value grows.
            DrawImage(painter, fore_, stretch_ ? part : rect());
            painter.restore();
            return;
        }
        painter.fillRect(part, palette().color(QPalette::Highlight));
    }

    bool horizontal_ = true;
    int min_ = 0, max_ = 100, value_ = 0;
    QString fore_;
    bool stretch_ = true;
};

class DuiSlider final : public DuiHosted {
public:
    DuiSlider(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        slider_ = new QSlider(Qt::Horizontal);
        Host(slider_);
        connect(slider_, &QSlider::valueChanged, this, [this] {
            if (!slider_->signalsBlocked()) Notify(QStringLiteral("valuechanged"));
        });
    }
    void Apply(const QString& a, const QString& v) override {
        // Attributes must not be told as the user's changes, so the slider's signals are blocked
        // for the whole call. The limits have to be applied before the value, because QSlider cuts
        // a value to its current range: 150 set while the maximum is still the default 99 becomes
        // 99.
        const QSignalBlocker block(slider_);
        if (Is(a, "hor"))
            slider_->setOrientation(ParseBool(v) ? Qt::Horizontal : Qt::Vertical);
        else if (Is(a, "min"))
            slider_->setMinimum(ParseInt(v));
        else if (Is(a, "max"))
            slider_->setMaximum(ParseInt(v));
        else if (Is(a, "value"))
            slider_->setValue(ParseInt(v));
        else if (Is(a, "step"))
            slider_->setSingleStep(std::max(1, ParseInt(v)));
        else if (Is(a, "thumbimage") || Is(a, "thumbhotimage") || Is(a, "thumbpushedimage") ||
                 Is(a, "thumbsize") || Is(a, "foreimage")) {
            // The toolkit draws the slider's thumb and track.
        } else
            DuiHosted::Apply(a, v);
    }

protected:
    void PaintText(QPainter&) override {}

private:
    QSlider* slider_;
};

class DuiScrollBar final : public DuiHosted {
public:
    DuiScrollBar(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        bar_ = new QScrollBar(Qt::Vertical);
        Host(bar_);
        connect(bar_, &QScrollBar::actionTriggered, this, [this] {
            // actionTriggered arrives before the bar has taken over its new value. The queued call
            // waits until the event loop runs again, so a listener to scroll reads the new
            // position; it is dropped if the control is deleted in the meantime.
            QMetaObject::invokeMethod(
                this, [this] { Notify(QStringLiteral("scroll")); }, Qt::QueuedConnection);
        });
    }
    void Apply(const QString& a, const QString& v) override {
        const QSignalBlocker block(bar_);
        if (Is(a, "hor"))
            bar_->setOrientation(ParseBool(v) ? Qt::Horizontal : Qt::Vertical);
        else if (Is(a, "range"))
            bar_->setRange(0, ParseInt(v));
        else if (Is(a, "value"))
            bar_->setValue(ParseInt(v));
        else if (Is(a, "linesize"))
            bar_->setSingleStep(std::max(1, ParseInt(v)));
        else if (a.endsWith(QLatin1String("image"), Qt::CaseInsensitive) || Is(a, "showbutton1") ||
                 Is(a, "showbutton2")) {
            // The toolkit draws the bar.
        } else
            DuiHosted::Apply(a, v);
    }

protected:
    void PaintText(QPainter&) override {}

private:
    QScrollBar* bar_;
};

class DuiDateTime final : public DuiHosted {
public:
    DuiDateTime(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        edit_ = new QDateEdit(QDate::currentDate());
        edit_->setCalendarPopup(true);
        edit_->setFrame(false);
        Host(edit_);
        connect(edit_, &QDateEdit::dateChanged, this, [this] {
            if (!edit_->signalsBlocked()) Notify(QStringLiteral("textchanged"));
        });
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "text")) {
            const QSignalBlocker block(edit_);
            // Only the ISO form, year-month-day, sets the date. Any other text leaves the date as
            // it was but is still kept in text_.
            const QDate date = QDate::fromString(v, Qt::ISODate);
            if (date.isValid()) edit_->setDate(date);
            text_ = v;
        } else
            DuiHosted::Apply(a, v);
    }

protected:
    void PaintText(QPainter&) override {}

private:
    QDateEdit* edit_;
};

// Lists and trees: their rows are the elements below them, each a control of its own (its
// name, text and notifications), shown as a row of the toolkit's tree.
class DuiList final : public DuiHosted {
public:
    DuiList(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiHosted(owner, kind, parent) {
        tree_ = new QTreeWidget();
        tree_->setFrameShape(QFrame::NoFrame);
        tree_->setColumnCount(1);
        tree_->setHeaderHidden(true);
        const bool isTree = Is(kind, "TreeView");
        // Only a tree shows the marks for opening and closing at its top level.
        tree_->setRootIsDecorated(isTree);
        Host(tree_);
        connect(tree_, &QTreeWidget::currentItemChanged, this, [this] {
            // Building rows changes the current item and opens parents, which the tree reports
            // like a user's action. AddRow sets filling_ to hold those back.
            if (!filling_) Notify(QStringLiteral("itemselect"));
        });
        // Clicks are told by the element behind the row, while itemselect above is told by the
        // list itself. Listeners must look for the right sender.
        connect(tree_, &QTreeWidget::itemClicked, this,
                [this](QTreeWidgetItem* item) { ItemNotify(item, "itemclick"); });
        // A double click gives two notifications, in this order.
        connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
            ItemNotify(item, "itemdbclick");
            ItemNotify(item, "itemactivate");
        });
        connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
            if (!filling_) ItemNotify(item, "itemexpand");
        });
        connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
            if (!filling_) ItemNotify(item, "itemcollapse");
        });
        // The header of a tree does not react to clicks by default. A click is told by the header
        // element of that column, and one that has been deleted is skipped.
        tree_->header()->setSectionsClickable(true);
        connect(tree_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
            if (section >= 0 && section < static_cast<int>(headers_.size()) && headers_[section])
                this->owner()->Notify(headers_[section], QStringLiteral("headerclick"));
        });
    }
    QTreeWidget* tree() const { return tree_; }
    void AddHeader(DuiControl* item) {
        headers_.push_back(item);
        tree_->setHeaderHidden(false);
        // The column has to exist before UpdateHeader can set its width and label.
        tree_->setColumnCount(static_cast<int>(headers_.size()));
        UpdateHeader();
    }
    void UpdateHeader();
    void AddRow(DuiControl* element, DuiControl* parentElement);
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "multiselect")) {
            tree_->setSelectionMode(ParseBool(v) ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
        } else if (Is(a, "header")) {
            tree_->setHeaderHidden(Is(v, "hidden") ||
                                   (!ParseBool(v) && !v.isEmpty() && !Is(v, "true")));
        } else if (Is(a, "itemfont")) {
            itemFont_ = ParseInt(v);
            if (owner()->HasFont(itemFont_)) tree_->setFont(owner()->Font(itemFont_));
        } else if (Is(a, "itemtextcolor") || Is(a, "itembkcolor") ||
                   Is(a, "itemselectedtextcolor") || Is(a, "itemselectedbkcolor") ||
                   Is(a, "itemhottextcolor") || Is(a, "itemhotbkcolor")) {
            colors_[a.toLower()] = ParseColor(v);
            ApplyColors();
        } else if (Is(a, "itemlinecolor") || Is(a, "itemalign") || Is(a, "itemendellipsis") ||
                   Is(a, "itemtextpadding") || Is(a, "itemshowhtml") || Is(a, "scrollselect") ||
                   Is(a, "multiexpanding") || Is(a, "headerbkimage") || Is(a, "itembkimage") ||
                   Is(a, "itemselectedimage") || Is(a, "itemhotimage") ||
                   Is(a, "itemdisabledtextcolor") || Is(a, "itemdisabledbkcolor") ||
                   Is(a, "itemdisabledimage") || Is(a, "vscrollbar") || Is(a, "hscrollbar") ||
                   Is(a, "inset") || Is(a, "childpadding")) {
            // Accepted; the toolkit's tree draws its rows.
        } else {
            DuiHosted::Apply(a, v);
        }
    }

protected:
    void PaintText(QPainter&) override {}

private:
    void ApplyColors() {
        QPalette p = tree_->palette();
        // A colour that was not given leaves the palette's role untouched, so the style's colour
        // shows through.
        auto set = [&](const char* key, QPalette::ColorRole role) {
            const QColor c = colors_.value(QLatin1String(key));
            if (c.isValid()) p.setColor(role, c);
        };
        set("itemtextcolor", QPalette::Text);
        set("itembkcolor", QPalette::Base);
        set("itemselectedtextcolor", QPalette::HighlightedText);
        set("itemselectedbkcolor", QPalette::Highlight);
        tree_->setPalette(p);
    }
    void ItemNotify(QTreeWidgetItem* item, const char* type) {
        // Finds the element by its row in a linear search. The pointer to the element becomes null
        // when the element is deleted, and then nothing is told.
        for (const auto& [element, row] : rows_)
            if (row == item && element) owner()->Notify(element, QString::fromLatin1(type));
    }

    QTreeWidget* tree_;
    std::vector<QPointer<DuiControl>> headers_;
    std::vector<std::pair<QPointer<DuiControl>, QTreeWidgetItem*>> rows_;
    QMap<QString, QColor> colors_;
    int itemFont_ = -1;
    bool filling_ = false;
    friend void duilayout::AddListElement(DuiControl*, DuiControl*, DuiControl*);
};

// One header item or row element of a list or tree: a control of its own that the list shows.
class DuiListElement final : public DuiControl {
public:
    DuiListElement(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiControl(owner, kind, parent) {
        // The element itself is never to be seen: it holds the name, text and state, and the list
        // shows them in a row or a header. With `shown` false the containers pass over it too.
        hide();
        shown = false;
    }
    // Ties the element to its place in the list: either a row, or a header when `header` is 0 or
    // more. Attributes applied before this have only been stored, and Show now hands all of them
    // over at once.
    void Bind(DuiList* list, QTreeWidgetItem* row, int header) {
        list_ = list;
        row_ = row;
        header_ = header;
        Show();
    }
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "expanded") || Is(a, "expand")) {
            expanded_ = ParseBool(v);
        } else if (Is(a, "selected")) {
            selected_ = ParseBool(v);
        } else if (Is(a, "visible")) {
            hidden_ = !ParseBool(v);
        } else if (Is(a, "name")) {
            setObjectName(v);
            owner()->Register(v, this);
        } else {
            // The base may act on the attribute as for an ordinary control, so the hidden state is
            // put back afterwards. visible is handled above for the same reason: it hides the row,
            // not this widget.
            const bool wasShown = shown;
            DuiControl::Apply(a, v);
            shown = wasShown;
            QWidget::hide();
        }
        Show();
    }
    void Show() {
        // Before Bind there is nowhere to show anything. Afterwards each attribute brings the
        // whole row up to date, not only the part that changed.
        if (list_ == nullptr) return;
        if (header_ >= 0) {
            // A header has no row of its own; the list builds all its labels anew.
            list_->UpdateHeader();
            return;
        }
        if (row_ == nullptr) return;
        row_->setText(0, text_);
        row_->setToolTip(0, toolTip());
        row_->setHidden(hidden_);
        row_->setDisabled(!isEnabled());
        // Plain rows without children have nothing to open. A tree node is given its state even
        // while it is still empty.
        if (row_->childCount() > 0 || Is(kind(), "TreeNode")) row_->setExpanded(expanded_);
        // While AddRow is at work filling_ keeps this quiet; later a real change of the current
        // row is told by the list as itemselect.
        if (selected_) list_->tree()->setCurrentItem(row_);
        const QColor color = TextColor();
        // Without a colour of its own the row follows the tree's palette, which carries the list's
        // item colours.
        if (textColor_.isValid()) row_->setForeground(0, color);
    }
    QString Text() const { return text_; }
    bool Selected() const { return selected_; }
    int FixedWidth() const { return fixed.width(); }

private:
    DuiList* list_ = nullptr;
    QTreeWidgetItem* row_ = nullptr;
    int header_ = -1;
    bool expanded_ = true;
    bool selected_ = false;
    bool hidden_ = false;
};

void DuiList::UpdateHeader() {
    QStringList labels;
    for (size_t i = 0; i < headers_.size(); ++i) {
        // The cast holds because AddListElement passes only header items to AddHeader. A deleted
        // item leaves an empty label, so the later columns keep their numbers.
        auto* item = static_cast<DuiListElement*>(headers_[i].data());
        labels << (item ? item->Text() : QString());
        if (item && item->FixedWidth() > 0)
            tree_->setColumnWidth(static_cast<int>(i), item->FixedWidth());
    }
    tree_->setHeaderLabels(labels);
}

void DuiList::AddRow(DuiControl* element, DuiControl* parentElement) {
    // Up to the end of this method the signals of the tree about selection and opening are not
    // passed on.
    filling_ = true;
    QTreeWidgetItem* parentRow = nullptr;
    for (const auto& [e, row] : rows_)
        if (e == parentElement) parentRow = row;
    // A parent element without a row, or none at all, makes a row at the top level. The
    // constructor with a parent also inserts the row, which the calls on it below depend on.
    auto* row = parentRow ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(tree_);
    rows_.emplace_back(element, row);
    if (auto* plain = dynamic_cast<DuiListElement*>(element)) {
        plain->Bind(this, row, -1);
    } else {
        // A container row: its controls stand in the row.
        row->setFirstColumnSpanned(true);
        // The row is as high as the element's fixed height, but at least 20. The tree would not
        // know the height of the widget inside otherwise.
        row->setSizeHint(0, QSize(0, std::max(20, element->fixed.height())));
        element->shown = true;
        // The tree takes over the widget and makes it a child of its own viewport. Container() is
        // then null for it, so a later change of its size does not lay out any container around
        // it.
        tree_->setItemWidget(row, 0, element);
        element->show();
    }
    if (parentRow) parentRow->setExpanded(true);
    filling_ = false;
}

class DuiGif final : public DuiControl {
public:
    DuiGif(DuiLayout* owner, const QString& kind, QWidget* parent)
        : DuiControl(owner, kind, parent) {}
    void Apply(const QString& a, const QString& v) override {
        if (Is(a, "autoplay")) {
            autoplay_ = ParseBool(v);
        } else if (Is(a, "bkimage")) {
            // An animated picture plays its frames; the first frame stands for it otherwise.
            DuiControl::Apply(a, v);
            return;
        } else {
            DuiControl::Apply(a, v);
            return;
        }
    }

private:
    bool autoplay_ = true;
};

}  // namespace

// Maps the element's kind to a class, without regard to case; the result belongs to the parent. A
// kind not listed here becomes a plain control, which still takes its place in the layout and
// shows its text, colours and pictures.
DuiControl* CreateControl(DuiLayout* owner, const QString& kind, QWidget* parent) {
    using Mode = DuiContainer::Mode;
    if (Is(kind, "VerticalLayout")) return new DuiContainer(owner, kind, Mode::Vertical, parent);
    if (Is(kind, "HorizontalLayout"))
        return new DuiContainer(owner, kind, Mode::Horizontal, parent);
    if (Is(kind, "TileLayout")) return new DuiContainer(owner, kind, Mode::Tile, parent);
    if (Is(kind, "TabLayout")) return new DuiContainer(owner, kind, Mode::Tab, parent);
    if (Is(kind, "Container") || Is(kind, "ChildLayout"))
        return new DuiContainer(owner, kind, Mode::Stack, parent);
    // This has to stand before the test for list elements, which matches the same kind: a
    // DuiListElement is never shown and could not lay out the controls inside the row.
    if (Is(kind, "ListContainerElement"))
        return new DuiContainer(owner, kind, Mode::Horizontal, parent);
    if (Is(kind, "Button")) return new DuiButton(owner, kind, parent);
    if (Is(kind, "Option") || Is(kind, "CheckBox")) return new DuiOption(owner, kind, parent);
    if (Is(kind, "Edit")) return new DuiEdit(owner, kind, parent);
    if (Is(kind, "RichEdit")) return new DuiRichEdit(owner, kind, parent);
    if (Is(kind, "Combo")) return new DuiCombo(owner, kind, parent);
    if (Is(kind, "Progress")) return new DuiProgress(owner, kind, parent);
    if (Is(kind, "Slider")) return new DuiSlider(owner, kind, parent);
    if (Is(kind, "ScrollBar")) return new DuiScrollBar(owner, kind, parent);
    if (Is(kind, "DateTime")) return new DuiDateTime(owner, kind, parent);
    if (Is(kind, "List") || Is(kind, "TreeView")) return new DuiList(owner, kind, parent);
    if (IsListElement(kind) || Is(kind, "ListHeaderItem") || Is(kind, "ListHeader"))
        return new DuiListElement(owner, kind, parent);
    if (Is(kind, "GifAnim")) return new DuiGif(owner, kind, parent);
    auto* control = new DuiControl(owner, kind, parent);
    // A Text is a plain control whose lines wrap from the start; a later attribute may still
    // switch that off.
    if (Is(kind, "Text")) control->Apply(QStringLiteral("wordbreak"), QStringLiteral("true"));
    return control;
}

bool IsListLike(const DuiControl* control) {
    return dynamic_cast<const DuiList*>(control) != nullptr ||
           dynamic_cast<const DuiCombo*>(control) != nullptr;
}

// Header items are not counted here; CreateControl and AddListElement test for them by name.
bool IsListElement(const QString& kind) {
    return Is(kind, "ListLabelElement") || Is(kind, "ListTextElement") || Is(kind, "ListElement") ||
           Is(kind, "TreeNode") || Is(kind, "ListContainerElement");
}

void AddListElement(DuiControl* owner, DuiControl* element, DuiControl* parentElement) {
    if (auto* combo = dynamic_cast<DuiCombo*>(owner)) {
        // A combo box copies the text and the selected state once, so both must be applied to the
        // element before this call; later changes to the element do not reach the box.
        if (auto* plain = dynamic_cast<DuiListElement*>(element))
            combo->AddItem(plain->Text(), plain->Selected());
        return;
    }
    auto* list = dynamic_cast<DuiList*>(owner);
    if (list == nullptr) return;
    if (Is(element->kind(), "ListHeaderItem")) {
        list->AddHeader(element);
        // CreateControl makes this kind a DuiListElement, which the cast relies on. The 0 only
        // marks the element as a header: the column is its position in the list's headers, which
        // is why AddHeader comes first.
        static_cast<DuiListElement*>(element)->Bind(list, nullptr, 0);
        return;
    }
    list->AddRow(element, parentElement);
}

}  // namespace duilayout
