/*
 * Shows two kinds of floating window: a tooltip with HTML content and a short notice that fades in
 * and out by itself. For the tooltip, TipSize loads the HTML and searches for a narrow width that
 * adds no height, and paintEvent later draws that same laid-out document, so sizing must come
 * before painting. Notices are listed in g_tips from placement until destruction, and a new one
 * takes the listed ones into account when it chooses its place.
 */
#include "common/chartui/HtmlTips.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace Orvane3 {

namespace {

// Rounds up, but forgives tiny floating point excess: 20.0000001 stays 20, while 20.3 becomes 21.
int Ceil(qreal v) {
    return static_cast<int>(std::ceil(v - 1e-6));
}

void Layout(QTextDocument& document, int width, int* height, int* contentWidth) {
    document.setTextWidth(width);
    QSizeF size = document.documentLayout()->documentSize();
    *height = Ceil(size.height());
    *contentWidth = Ceil(size.width());
}

}  // namespace

// Binary search for the smallest width at which the text is no taller than when laid out 650 wide.
// It relies on height not growing as width grows. With maxTipWidth 300 the first try is 300; if
// that fits, the next is 149, and if that is too tall, 224.
int FitHtmlWidth(QTextDocument& document, int maxTipWidth, int* height) {
    int full = 0;
    int wide = 0;
    Layout(document, 650, &full, &wide);
    int low = 0;
    int high = 2 * maxTipWidth;
    // Stays the answer when no tried width fits.
    int best = maxTipWidth;
    int result = best;
    for (;;) {
        int mid = (low + high) / 2;
        int h = 0;
        int w = 0;
        Layout(document, mid, &h, &w);
        if (w > mid) {
            // Wider than the window: a word or a table that cannot be broken.
            if (h <= full) {
                // Height is already fine and the content cannot get narrower, so its own width is
                // the answer.
                result = w;
                break;
            }
            low = mid + 1;
        } else if (h > full) {
            low = mid + 1;
        } else {
            high = mid - 1;
            best = mid;
        }
        if (high < low) {
            result = best;
            break;
        }
    }
    // The last width tried need not be the chosen one, so the document is laid out again; painting
    // and the returned height depend on this.
    Layout(document, result, &full, &wide);
    if (height) *height = full;
    return result;
}

COVHTMLToolTip::COVHTMLToolTip(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), font_(QStringLiteral("Arial")) {
    font_.setPixelSize(11);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The space around the text is added in TipSize, so the document must not add its own.
    document_.setDocumentMargin(0);
}

void COVHTMLToolTip::Prepare(const QString& html) {
    const QString face = font_.family().isEmpty() ? QStringLiteral("Arial") : font_.family();
    // pixelSize is -1 for a font set in points, hence the fallback.
    const int size = font_.pixelSize() > 0 ? font_.pixelSize() : 11;
    document_.setDefaultFont(font_);
    // Must precede setHtml, since Qt applies a default style sheet only to HTML loaded after it.
    // Tables are named separately so that they get the same font as the body.
    document_.setDefaultStyleSheet(
        QStringLiteral("body {font-family:%1; font-size:%2px;} table {font-family:%1; "
                       "font-size:%2px;}")
            .arg(face)
            .arg(size));
    document_.setHtml(html);
}

QSize COVHTMLToolTip::TipSize(const QString& html) {
    textWidth_ = textHeight_ = 0;
    if (html.isEmpty()) return {0, 0};
    Prepare(html);
    textWidth_ = FitHtmlWidth(document_, maxTipWidth_, &textHeight_);
    if (textWidth_ <= 0 || textHeight_ <= 0) return {0, 0};
    // The 6 is 3 pixels on each side, matching the offset in paintEvent. Text of 120 by 40 with
    // margins of 2 gives 130 by 50.
    return {textWidth_ + margins_.left() + margins_.right() + 6,
            textHeight_ + margins_.top() + margins_.bottom() + 6};
}

// HTML that yields no size hides a tip that is already open.
void COVHTMLToolTip::ShowTip(const QPoint& globalPos, const QString& html) {
    QSize size = TipSize(html);
    if (size.isEmpty()) {
        HideTip();
        return;
    }
    setGeometry(QRect(globalPos, size));
    show();
    // A visible tip whose geometry stays the same would otherwise keep showing the old text.
    update();
}

void COVHTMLToolTip::HideTip() {
    hide();
    document_.clear();
    textWidth_ = textHeight_ = 0;
}

void COVHTMLToolTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    QRect inner = r.adjusted(1, 1, -1, -1);
    QLinearGradient gradient(inner.topLeft(), inner.bottomLeft());
    QColor light(255, 255, 255, opacity_);
    QColor dark(201, 217, 239, opacity_);
    gradient.setColorAt(0, light);
    gradient.setColorAt(1, dark);
    p.fillRect(inner, gradient);
    p.setPen(QColor(118, 118, 118));
    // The outline reaches one pixel past the given size, so it is reduced by one to stay inside
    // the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.translate(r.left() + margins_.left() + 3, r.top() + margins_.top() + 3);
    document_.drawContents(&p, QRectF(0, 0, textWidth_, textHeight_));
}

// ---------------------------------------------------------------------------------------------

namespace {

std::mutex g_tipsMutex;
// Notices not yet destroyed, guarded by g_tipsMutex. The pointers do not own; each notice removes
// itself in its destructor.
std::vector<QWidget*> g_tips;

class COVPopupTip final : public QWidget {
public:
    COVPopupTip(QWidget* parent, const QString& text)
        : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
        // Closing deletes the notice, which in turn takes it off the list.
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("PopupTip"));
        // The selector matches the object name, so the label inside gets no border of its own.
        setStyleSheet(QStringLiteral(
            "#PopupTip { background: rgb(255, 255, 225); border: 1px solid rgb(118, 118, 118); }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label);
        // ShowPopupTip reads the size before the notice is shown.
        adjustSize();
    }
    // Runs also when the parent window deletes the notice. It takes the lock, so no notice may be
    // destroyed by code already holding it.
    ~COVPopupTip() override {
        std::lock_guard<std::mutex> lock(g_tipsMutex);
        g_tips.erase(std::remove(g_tips.begin(), g_tips.end(), this), g_tips.end());
    }

    void Start() {
        // Set before show so that the notice does not flash up at full strength.
        setWindowOpacity(0);
        show();
        auto* in = new QPropertyAnimation(this, "windowOpacity", this);
        in->setDuration(500);
        in->setStartValue(0.0);
        in->setEndValue(200.0 / 255);
        in->start(QAbstractAnimation::DeleteWhenStopped);
        // Fires after the 500 ms fade-in and 2000 ms at rest; with the fade-out a notice lasts
        // about 3 seconds. Passing this as context cancels the call if the notice is destroyed
        // earlier.
        QTimer::singleShot(500 + 2000, this, [this] {
            auto* out = new QPropertyAnimation(this, "windowOpacity", this);
            out->setDuration(500);
            // Starts from the opacity in force, so there is no jump.
            out->setStartValue(windowOpacity());
            out->setEndValue(0.0);
            connect(out, &QPropertyAnimation::finished, this, &QWidget::close);
            out->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
};

}  // namespace

// The returned notice deletes itself after its fade-out, so the pointer must not be used beyond
// that.
QWidget* ShowPopupTip(QWidget* window, const QString& text) {
    auto* tip = new COVPopupTip(window, text);
    QRect area;
    if (window != nullptr) {
        area = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // QRect's right is the last column inside, hence the + 1: with right at 799 and a width of 200
    // the notice covers 600..799.
    QRect r(QPoint(area.right() - tip->width() + 1, area.top()), tip->size());
    {
        std::lock_guard<std::mutex> lock(g_tipsMutex);
        bool moved = true;
        while (moved) {
            moved = false;
            for (QWidget* open : g_tips) {
                QRect o = open->geometry();
                if (r.intersects(o)) {
                    // Its bottom one height of that notice below that notice's bottom.
                    int bottom = 2 * (o.bottom() + 1) - o.top();
                    r.moveBottom(bottom - 1);
                    moved = true;
                    break;
                }
            }
        }
        g_tips.push_back(tip);
    }
    tip->setGeometry(r);
    tip->Start();
    return tip;
}

// Notices that are fading out still count until they are destroyed.
int OpenPopupTips() {
    std::lock_guard<std::mutex> lock(g_tipsMutex);
    return static_cast<int>(g_tips.size());
}

}  // namespace Orvane3
