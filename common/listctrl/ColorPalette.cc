// The colour picker of colour cells and its palette pop-up.  The palette holds the pointer
// while it is open: over its swatches it shows the swatch under the pointer, over the rest of
// the screen the pixel under the pointer (the eyedropper), and a release picks what it shows.
#include <QAbstractButton>
#include <QBitmap>
#include <QColorDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include "common/listctrl/ListPainter.h"

namespace Orvane3 {

namespace {

constexpr int kPaletteColumns = 19;
constexpr int kPaletteRows = 12;
constexpr int kSwatch = 10;
constexpr int kGridHeight = kPaletteRows * kSwatch;  // the swatches; the area below is grey
const QColor kLightGrey(192, 192, 192);

// The colour of the screen's pixel at a global position; `otherwise` where none can be read.
QColor ScreenPixel(const QPoint& global, const QColor& otherwise) {
    QScreen* screen = QGuiApplication::screenAt(global);
    if (screen == nullptr) return otherwise;
    const QPoint local = global - screen->geometry().topLeft();
    const QPixmap pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1);
    if (pixel.isNull()) return otherwise;
    return pixel.toImage().pixelColor(0, 0);
}

// The button to the colour dialog: three overlapping squares on a raised grey face.
class MoreColorsButton final : public QAbstractButton {
public:
    explicit MoreColorsButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("MoreColors"));
        setGeometry(167, 126, 16, 16);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect face = rect();
        const bool down = isDown();
        painter.fillRect(face, kLightGrey);
        // A raised edge, sunken while pressed.
        painter.setPen(down ? Qt::darkGray : Qt::white);
        painter.drawLine(face.topLeft(), face.topRight());
        painter.drawLine(face.topLeft(), face.bottomLeft());
        painter.setPen(down ? Qt::white : Qt::darkGray);
        painter.drawLine(face.bottomLeft(), face.bottomRight());
        painter.drawLine(face.topRight(), face.bottomRight());
        const int shift = down ? 1 : 0;
        const QColor squares[] = {Qt::red, Qt::green, Qt::yellow};
        for (int i = 0; i < 3; ++i) {
            const QRect square(3 + 2 * i + shift, 3 + 2 * i + shift, 5, 5);
            painter.fillRect(square, squares[i]);
            painter.setPen(Qt::black);
            painter.drawRect(square.adjusted(0, 0, -1, -1));
        }
    }
};

// The palette: a grid of swatches, a preview with the colour's text, and the button to the
// colour dialog.
class CColorPalette final : public QWidget {
public:
    explicit CColorPalette(CColorPicker* owner, const QPoint& press)
        : QWidget(owner, Qt::Popup),
          owner_(owner),
          shown_(owner->color()),
          opening_(owner->color()),
          press_(press) {
        setObjectName(QStringLiteral("ColorPalette"));
        setWindowTitle(QStringLiteral("Palatte"));
        setAttribute(Qt::WA_DeleteOnClose);
        setMouseTracking(true);
        setFixedSize(kPaletteWidth, kPaletteHeight);
        setCursor(EyedropperCursor());
        font_ = QFont(QStringLiteral("宋体"));
        font_.setPixelSize(12);
        font_.setWeight(QFont::Normal);
        auto* more = new MoreColorsButton(this);
        QObject::connect(more, &QAbstractButton::clicked, this, [this] {
            CColorPicker* owner = owner_;
            done_ = true;
            close();
            // The dialog runs once the palette (and this button) have gone.
            QTimer::singleShot(0, owner, [owner] {
                const QColor chosen = QColorDialog::getColor(owner->color(), owner, QString(),
                                                             QColorDialog::DontUseNativeDialog);
                // The change is reported when the edit ends.
                if (chosen.isValid()) owner->SetColor(chosen);
            });
        });
    }

    QColor shown() const { return shown_; }
    int hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kLightGrey);
        painter.fillRect(0, 0, width(), kGridHeight, Qt::black);
        for (int row = 0; row < kPaletteRows; ++row) {
            for (int column = 0; column < kPaletteColumns; ++column) {
                painter.fillRect(column * kSwatch, row * kSwatch, kSwatch - 1, kSwatch - 1,
                                 CColorPicker::PaletteColor(column, row));
            }
        }
        if (hovered_ >= 0) {
            const QRect swatch((hovered_ % kPaletteColumns) * kSwatch,
                               (hovered_ / kPaletteColumns) * kSwatch, kSwatch - 1, kSwatch - 1);
            QPen dots(Qt::white, 1, Qt::DotLine);
            painter.setPen(Qt::black);
            painter.drawRect(swatch.adjusted(0, 0, -1, -1));
            painter.setPen(dots);
            painter.drawRect(swatch.adjusted(0, 0, -1, -1));
        }
        painter.fillRect(QRect(QPoint(5, 125), QPoint(39, 142)), shown_);
        painter.setPen(Qt::black);
        painter.drawRect(QRect(QPoint(4, 124), QPoint(40, 143)));
        painter.setFont(font_);
        painter.drawText(
            QRect(80, 127, 80, 14), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("#%1").arg(shown_.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
    }
    void mouseMoveEvent(QMouseEvent* event) override { Track(event->globalPosition().toPoint()); }
    void mousePressEvent(QMouseEvent* event) override {
        // Held open wherever the press is (a press outside picks from the screen).
        Track(event->globalPosition().toPoint());
        press_ = event->globalPosition().toPoint();
        moved_ = false;
        opened_ = false;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const QPoint global = event->globalPosition().toPoint();
        Track(global);
        // The release of the press that opened the palette, where it was, leaves it open.
        if (opened_ && !moved_) return;
        if (moved_ || global == press_) Pick();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            done_ = true;
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // Closed from outside (the palette lost the pointer or the window its activation)
        // after the pointer moved: what it shows is picked.
        const bool pick = !done_ && moved_;
        done_ = true;
        QWidget::closeEvent(event);
        owner_->PaletteClosed();
        if (pick) owner_->Choose(shown_);
    }

private:
    // The pointer at a global position: what the palette shows for it.
    void Track(const QPoint& global) {
        if (global != press_) moved_ = true;
        const QPoint at = mapFromGlobal(global);
        hovered_ = -1;
        if (rect().contains(at) && at.y() < kGridHeight) {
            // A swatch, or black on the grid's lines.
            const bool onLine = at.x() % kSwatch == kSwatch - 1 || at.y() % kSwatch == kSwatch - 1;
            if (!onLine && at.x() < kPaletteColumns * kSwatch) {
                hovered_ = at.x() / kSwatch + kPaletteColumns * (at.y() / kSwatch);
                shown_ = CColorPicker::PaletteColor(at.x() / kSwatch, at.y() / kSwatch);
            } else {
                shown_ = Qt::black;
            }
            setCursor(EyedropperCursor());
        } else if (rect().contains(at)) {
            shown_ = opening_;
            setCursor(Qt::ArrowCursor);
        } else {
            // The eyedropper over the whole screen.
            shown_ = ScreenPixel(global, shown_);
            setCursor(EyedropperCursor());
        }
        update();
    }
    void Pick() {
        const QColor chosen = shown_;
        CColorPicker* owner = owner_;
        done_ = true;
        close();
        owner->Choose(chosen);
    }

    CColorPicker* owner_;
    QColor shown_;
    QColor opening_;
    QPoint press_;
    bool moved_ = false;
    bool opened_ = true;  // the press held is the one that opened the palette
    bool done_ = false;
    int hovered_ = -1;
    QFont font_;
};

}  // namespace

QPoint PalettePosition(const QRect& picker, const QRect& screen) {
    // Screen coordinates as the window system counts them: the right and bottom edges are the
    // first pixels outside.
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    const int pickerBottom = picker.y() + picker.height();
    int x = picker.x();
    int y = pickerBottom - 1;
    if (x + kPaletteWidth > screenRight) x = screenRight - kPaletteWidth;
    if (y + kPaletteHeight > screenBottom) y = pickerBottom - (kPaletteHeight + 1);
    return QPoint(x, y);
}

QCursor EyedropperCursor() {
    // One 16-bit row per line from the top, most significant bit leftmost: where the AND mask
    // is clear the pixel is black (XOR clear) or white (XOR set); where it is set the pixel is
    // transparent (XOR clear) or inverted (XOR set).
    static const uint16_t kAnd[16] = {0xFFF1, 0xFFE0, 0xFFC0, 0xFF00, 0xFF81, 0xFF03,
                                      0xFE07, 0xFC17, 0xF83F, 0xF07F, 0xE0FF, 0xC1FF,
                                      0x83FF, 0x87FF, 0x0FFF, 0x3FFF};
    static const uint16_t kXor[16] = {0x0000, 0x000C, 0x0008, 0x0010, 0x0000, 0x0040,
                                      0x00E0, 0x01C0, 0x0380, 0x0700, 0x0E00, 0x1C00,
                                      0x3800, 0x3000, 0x4000, 0x0000};
    static const QCursor cursor = [] {
        QImage bitmap(16, 16, QImage::Format_MonoLSB), mask(16, 16, QImage::Format_MonoLSB);
        bitmap.fill(0);
        mask.fill(0);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool a = (kAnd[y] >> (15 - x)) & 1, b = (kXor[y] >> (15 - x)) & 1;
                // Qt: bitmap 1 is black, mask 0 is transparent (an inverted pixel stays so).
                bitmap.setPixel(x, y, a == b ? 1 : 0);
                mask.setPixel(x, y, a ? 0 : 1);
            }
        }
        return QCursor(QBitmap::fromImage(bitmap), QBitmap::fromImage(mask), 0, 15);
    }();
    return cursor;
}

CColorPicker::CColorPicker(QWidget* parent)
    : QWidget(parent), color_(palette().color(QPalette::Button)) {
    setFocusPolicy(Qt::StrongFocus);
}

void CColorPicker::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void CColorPicker::Choose(const QColor& color) {
    if (color != color_) {
        SetColor(color);
    } else {
        update();
    }
    if (chosen_) chosen_();
}

QColor CColorPicker::PaletteColor(int column, int row) {
    static const int kGrey[kPaletteRows] = {255, 232, 209, 186, 163, 140, 117, 94, 71, 48, 23, 0};
    if (column == 0) return QColor(kGrey[row], kGrey[row], kGrey[row]);
    const int block = row / 6;  // top block: red 0, 51, 102; bottom: 153, 204, 255
    const int c = column - 1;
    const int red = (block * 3 + c / 6) * 51;
    const int green = (c % 6) * 51;
    const int blue = (5 - row % 6) * 51;
    return QColor(red, green, blue);
}

void CColorPicker::PaletteClosed() {
    palette_ = nullptr;
    update();
}

void CColorPicker::OpenPalette() {
    if (palette_ != nullptr) return;
    const QPoint press = QCursor::pos();
    auto* palette = new CColorPalette(this, press);
    palette_ = palette;
    QScreen* on = screen();
    const QRect picker(mapToGlobal(QPoint(0, 0)), size());
    const QPoint at =
        on != nullptr ? PalettePosition(picker, on->geometry()) : picker.bottomLeft();
    palette->move(at);
    palette->show();
    // A frame the window system added once the window was shown moves it back into place.
    if (palette->frameGeometry().topLeft() != at) palette->move(at);
    update();
}

void CColorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    const QColor face = palette().color(QPalette::Button);
    const QColor shadow = palette().color(QPalette::Shadow);
    painter.fillRect(all, face);
    if (palette_ == nullptr) {
        // Raised while the palette is closed.
        painter.setPen(Qt::white);
        painter.drawLine(all.topLeft(), all.topRight());
        painter.drawLine(all.topLeft(), all.bottomLeft());
        painter.setPen(shadow);
        painter.drawLine(all.bottomLeft(), all.bottomRight());
        painter.drawLine(all.topRight(), all.bottomRight());
    }
    const QRect inside = all.adjusted(3, 3, -3, -3);
    painter.fillRect(inside, color_);
    // A sunken edge round the colour.
    painter.setPen(shadow);
    painter.drawLine(inside.topLeft(), inside.topRight());
    painter.drawLine(inside.topLeft(), inside.bottomLeft());
    painter.setPen(Qt::white);
    painter.drawLine(inside.bottomLeft(), inside.bottomRight());
    painter.drawLine(inside.topRight(), inside.bottomRight());
    const QRect corner(all.right() - 9, all.bottom() - 7, 8, 6);
    painter.fillRect(corner, face);
    painter.setPen(Qt::black);
    for (int i = 0; i < 3; ++i) {
        painter.drawLine(corner.left() + 1 + i, corner.top() + 1 + i, corner.right() - 1 - i,
                         corner.top() + 1 + i);
    }
}

void CColorPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OpenPalette();
}

}  // namespace Orvane3
