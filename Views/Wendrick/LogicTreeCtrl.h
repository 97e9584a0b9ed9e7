// The signal tree of the waveform frame: the rows' names, their order, nesting and heights.
// It paints through ICanvas (Paint), so that tests can record what is drawn.
#pragma once

#include <QBasicTimer>
#include <QPoint>
#include <QWidget>
#include <vector>

#include "Views/Wendrick/RowItem.h"
#include "common/canvas/Canvas.h"

namespace Orvane3 {

class CWendrickView;

class CLogicTreeCtrl final : public QWidget {
public:
    explicit CLogicTreeCtrl(CWendrickView* view);
    ~CLogicTreeCtrl() override;

    CRowItem* AddRow(CRowItem* parent);
    // Removes the row with its subtree and destroys them; false when the row is not in the tree.
    bool RemoveRow(CRowItem* row);
    void RemoveAll();
    const std::vector<CRowItem*>& Order() const { return order_; }
    const std::vector<CRowItem*>& TopRows() const { return top_; }
    bool Contains(const CRowItem* row) const;
    // A row's place among its siblings, and a move to another place (clamped).
    int IndexOf(const CRowItem* row) const;
    void MoveRow(CRowItem* row, int index);
    CRowItem* Selected() const;
    void ClearSelection();
    // The shown row whose band holds client y, with its band's top; null when none.
    CRowItem* RowAt(int y, int* top = nullptr) const;
    // Sum of the shown rows' heights plus 20.
    int ContentHeight() const;
    int vpos() const { return vpos_; }
    void SetVPos(int y) { vpos_ = y; }
    void Rebuild();
    void Paint(ICanvas& canvas);
    // Moves a top-level row before or after another top-level row; false when refused.
    bool Drop(CRowItem* row, CRowItem* target, bool before);
    void ToggleExpand(CRowItem* row);
    // Command 32789: the selected top-level row leaves the view (through its owner).
    void DeleteSelected();
    // A row's height changed: its children take it, the waveform follows.
    void HeightChanged(CRowItem* row);
    void ShowSelectedProperties();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    enum Hit { HIT_NONE, HIT_RESIZE, HIT_BOX, HIT_BODY };
    Hit HitTest(int y, int x, CRowItem** row) const;
    void DrawItem(ICanvas& c, CRowItem* row, int& y, int x, int width);
    void Scrolled(int dy);

    CWendrickView* view_;
    std::vector<CRowItem*> top_;    // owned
    std::vector<CRowItem*> order_;  // every row in pre-order
    int vpos_ = 0;
    int mouseState_ = 0;  // 0 idle, 1 resizing, 2 pressed, 3 dragging
    CRowItem* pressed_ = nullptr;
    int savedHeight_ = 0;
    QPoint pressPoint_;
    int dropLine_ = -1;
    QBasicTimer dragTimer_;  // scrolls while a dragged row is near the top or bottom
};

}  // namespace Orvane3
