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

protected:
    void PaintContent(Orvane3::ICanvas& canvas) override;
    Qt::CursorShape CursorShape() const override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ContextMenu(const QPoint& at);

    ProjectCanvas canvas_;
    QTimer blink_;
    QElapsedTimer sinceMove_;  // how long the pointer has rested
    Orvane3::COVHTMLToolTip* tip_ = nullptr;
};

}  // namespace flowchart
