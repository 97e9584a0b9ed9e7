// The frame's cursors and tooltips.
//
// Cursors: the frame's own pictures, by the resource number each pointer shape has in the
// frame (4002 over a mark, 4003 resizing a row, 4004 and 4005 a mark dragged left or right,
// 4006 the splitter, 4007 zoom with Ctrl, 4017 a row dragged, 4018 the browse hand).
//
// Tooltips: HTML tips in a tip window of their own, drawn at opacity 196 of 255.  A tip shows
// when the pointer has rested 500 ms (1 ms while a tip is up: moving along shows the next at
// once), hides after 5000 ms, and goes at once when the pointer leaves, presses or
// turns the wheel.  The window asks its owner for the text at the point each time.
#pragma once

#include <QBasicTimer>
#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace Orvane3 {

class COVHTMLToolTip;

QCursor FrameCursor(int id);

class FrameTips final : public QObject {
public:
    static constexpr int kInitialDelay = 500;
    static constexpr int kReshowDelay = 1;
    static constexpr int kAutoPop = 5000;
    static constexpr int kOpacity = 196;

    using TextAt = std::function<QString(QPoint)>;
    // Watches the widget's mouse events; `minimum` is the shortest text shown.
    FrameTips(QWidget* widget, TextAt text, int maxWidth = 300, int minimum = 1);
    ~FrameTips() override;

    void Hide();
    // The tip window when a tip is shown, else null.
    QWidget* Shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QPointer<QWidget> widget_;
    TextAt text_;
    int minimum_;
    std::unique_ptr<COVHTMLToolTip> tip_;
    QBasicTimer wait_, pop_;
    QPoint point_;
    bool shown_ = false;
};

}  // namespace Orvane3
