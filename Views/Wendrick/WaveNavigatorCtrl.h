// The navigator of the waveform frame: the whole data with the scroll range and the visible
// range as handles over it.  It paints through ICanvas (Paint), so that tests can record what
// is drawn.
#pragma once

#include <QPoint>
#include <QWidget>
#include <string>

#include "Views/Wendrick/MarkManager.h"
#include "common/canvas/Canvas.h"

namespace Orvane3 {

class CWendrickView;

class CWaveNavigatorCtrl final : public QWidget {
public:
    explicit CWaveNavigatorCtrl(CWendrickView* view);
    int64_t dataBegin = 0, dataEnd = 1000;
    int64_t scrollBegin = 0, scrollEnd = 100;
    int64_t visibleBegin = 50, visibleEnd = 60;
    CMarkManager* marks = nullptr;
    int mouseState = 0;  // 0 idle, 1 band, 2 start, 3 end

    CanvasRect Inner() const;
    int ColumnOf(int64_t v) const;
    int64_t SampleAt(int x) const;
    CanvasRect Band() const;
    CanvasRect StartHandle() const;
    CanvasRect EndHandle() const;
    CanvasRect Box() const;
    uint32_t MarkAt(int x);
    std::wstring ToolTipAt(QPoint p);
    void Paint(ICanvas& canvas);
    // The spans' hooks into the control.
    void OnScrollRangeChanged(int64_t begin, int64_t end);
    void OnVisibleRangeMoved(int64_t begin, int64_t end);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    CWendrickView* view_;
    int64_t grabbed_ = 0;
    QPoint press_;
    QPoint mouse_{-1000, -1000};
};

}  // namespace Orvane3
