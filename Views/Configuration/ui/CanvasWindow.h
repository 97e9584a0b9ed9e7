// The project canvas window: mouse, keys, context menu, tooltips, drops from the catalogue
// and the 300 ms blink timer around the canvas logic.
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
    // Hides the tooltip once its box is gone, the pointer has left it or it has shown for 5 s.
    void CheckTip();

protected:
    void PaintContent(Orvane3::ICanvas& canvas) override;
    Qt::CursorShape CursorShape() const override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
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
    // The tooltip for the pointer resting at a viewport point: the name of the box there.
    void ShowTipAt(const QPoint& at, const QPoint& global);
    // The box under a viewport point, or null.
    CDeviceShape* BoxAt(const QPoint& at) const;

    ProjectCanvas canvas_;
    QTimer blink_;
    QElapsedTimer sinceMove_;  // how long the pointer has rested
    Orvane3::COVHTMLToolTip* tip_ = nullptr;
    uint32_t tipBox_ = 0;
    QElapsedTimer tipShown_;
    QPoint pointer_{-1, -1};  // the pointer in the viewport; (-1, -1) once it has left
};

}  // namespace flowchart
