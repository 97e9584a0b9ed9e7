// The project canvas window: mouse, keys, context menu, tooltips, drops from the catalogue
// and the 300 ms blink timer around the canvas logic.  The name tip of a box shows once the
// pointer has rested on the box for a second, stays five seconds at most and goes when the
// pointer leaves the box or the canvas; moving on to another box while a tip shows brings that
// box's tip at once.  A box's module panel shows once the pointer has been on the box for half
// a second, whether it still moves or not.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "Views/Configuration/core/ProjectCanvas.h"
#include "common/chartui/HtmlTips.h"
#include "common/flowchart/ChartArea.h"

namespace flowchart {

// The drag payload of a catalogue entry: the device type id as decimal text.
inline constexpr const char* kDeviceTypeMime = "application/x-orvane-device-type";

class CanvasWindow final : public ChartArea {
public:
    explicit CanvasWindow(QWidget* parent = nullptr);

    ProjectCanvas& Canvas() { return canvas_; }
    void RunCommand(int id);
    // The box whose name the tooltip shows (0 while none is shown).
    uint32_t TipBox() const { return tipBox_; }
    Orvane3::COVHTMLToolTip* Tip() const { return tip_; }
    // Hides the tooltip once its box is gone or the pointer has left it.
    void CheckTip();

    // The tooltip context's delays: resting before a tip, showing at most, and from one box
    // to the next while a tip shows.
    static constexpr int kTipDelayMs = 1000;
    static constexpr int kTipShownMs = 5000;
    static constexpr int kTipReshowMs = 1;

protected:
    void PaintContent(Orvane3::ICanvas& canvas) override;
    Qt::CursorShape CursorShape() const override;
    QCursor PointerCursor() const override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ContextMenu(const QPoint& at);
    void HideTip();
    // The pointer moved to a viewport point: the tip and panel timers follow it.
    void PointerMoved(const QPoint& at);
    // The delay has run out with the pointer resting: the name of the box under it.
    void ShowPendingTip();
    // The module panel due under the resting pointer.
    void SchedulePanel();
    // The box under a viewport point, or null.
    CDeviceShape* BoxAt(const QPoint& at) const;

    ProjectCanvas canvas_;
    QTimer blink_;
    QElapsedTimer sinceMove_;  // how long the pointer has rested
    QTimer panelDue_;          // the half second before a module panel
    Orvane3::COVHTMLToolTip* tip_ = nullptr;
    uint32_t tipBox_ = 0;      // the box whose tip shows
    uint32_t pendingBox_ = 0;  // the box whose tip waits for the pointer to rest
    uint32_t spentBox_ = 0;    // a box whose tip has gone by time or by a click: not again
                               // until the pointer has left it
    QTimer tipDelay_;
    QTimer tipShown_;
    QPoint pointer_{-1, -1};  // the pointer in the viewport; (-1, -1) once it has left
};

}  // namespace flowchart
