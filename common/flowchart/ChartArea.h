// The window of a chart editor: a scroll area over the 3000-unit canvas whose scroll bars
// follow the editor's zoom and scroll, and that paints through the canvas seam.  Each editor
// derives its own window and hands its input on to its logic.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>

#include "common/canvas/Canvas.h"
#include "common/flowchart/EditorBase.h"

namespace flowchart {

class ChartArea : public QAbstractScrollArea {
public:
    ChartArea(EditorBase& editor, QWidget* parent);

    // Scroll bars and cursor after the editor changed, and a repaint.
    void Refresh();

protected:
    // Paints the client area (window pixels).
    virtual void PaintContent(Orvane3::ICanvas& canvas) = 0;
    // The cursor the editor asks for now.
    virtual Qt::CursorShape CursorShape() const;
    // The cursor shown: the shape above unless an editor draws cursors of its own.
    virtual QCursor PointerCursor() const { return QCursor(CursorShape()); }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

    static Point At(const QPoint& p) { return {p.x(), p.y()}; }
    static Qt::CursorShape ShapeOf(Cursor c);

private:
    void SyncScrollBars();

    EditorBase& editor_;
    bool syncing_ = false;
    QElapsedTimer clock_;
};

}  // namespace flowchart
