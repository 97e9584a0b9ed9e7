// Two small pieces of user interface shared by the canvases and the waveform frame: a tooltip
// window whose texts are HTML (laid out by QTextDocument at the narrowest width that needs no
// more lines than at 650 pixels, over a blended gradient), and the popup notice that appears at
// the top-right corner of a window for two seconds, stacked below the notices already open.
#pragma once

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

namespace Orvane3 {

// The narrowest width at which the HTML of the document needs no more height than at 650
// pixels, searched up to twice `maxTipWidth`; `height` receives that height.
int FitHtmlWidth(QTextDocument& document, int maxTipWidth, int* height);

class COVHTMLToolTip final : public QWidget {
public:
    explicit COVHTMLToolTip(QWidget* owner = nullptr);

    // The background's opacity, 0 to 255 (255 at the start).
    void SetOpacity(int alpha) { opacity_ = alpha; }
    void SetTipFont(const QFont& font) { font_ = font; }
    void SetMaxTipWidth(int width) { maxTipWidth_ = width; }
    void SetMargins(const QMargins& margins) { margins_ = margins; }

    // The size of the tip for the HTML text (0 by 0 for an empty text); lays the text out.
    QSize TipSize(const QString& html);
    // Shows the tip with its top-left corner at the global point; an empty text hides it.
    void ShowTip(const QPoint& globalPos, const QString& html);
    void HideTip();
    const QTextDocument& Document() const { return document_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Prepare(const QString& html);

    QTextDocument document_;
    QFont font_;
    int maxTipWidth_ = 300;
    int opacity_ = 255;
    QMargins margins_{2, 2, 2, 2};
    int textWidth_ = 0;
    int textHeight_ = 0;
};

// Shows a short notice at the top-right corner of the window's client area (the screen's
// when there is none), below any notice still open that it would overlap.
QWidget* ShowPopupTip(QWidget* window, const QString& text);
// The notices open now (for tests).
int OpenPopupTips();

}  // namespace Orvane3
