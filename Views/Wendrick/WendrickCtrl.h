// The waveform control of the waveform frame: the rows' waveforms over the time axis, the
// selection, the marks' lines, the lens and the finds.  It paints through ICanvas (Paint), so
// that tests can record what is drawn; the Qt paint event only wraps its QPainter in a
// QtCanvas.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <deque>
#include <string>

#include "Views/Wendrick/FindDisplay.h"
#include "Views/Wendrick/RowItem.h"
#include "Views/Wendrick/TimeAxis.h"
#include "Views/Wendrick/XMLDataExchange.h"
#include "common/canvas/Canvas.h"

namespace Orvane3 {

class CWendrickView;
class FrameTips;

class CWendrickCtrl final : public QAbstractScrollArea {
public:
    explicit CWendrickCtrl(CWendrickView* view);

    TimeAxis axis;
    FindDisplay finds;
    COLORREF background = 0;
    int32_t viewSync = 0;
    int toolMode = 32792;
    int dragState = 0;      // 0 none, 1 range, 2 browse, 4 mark
    int dragDirection = 0;  // 1 left, 2 right
    uint32_t draggedMark = 0;
    bool horizontalGrid = false, verticalGrid = false;
    int lensWidth = 440, lensHeight = 250, lensExtra = 0;
    int sheetState = 0;
    CRowItem* hoveredRow = nullptr;
    QPoint pressPoint, lastPoint, releasePoint;
    int64_t pressPosition = 0;
    int flingSpeed = 0;

    int ClientWidth() const;
    int ClientHeight() const;
    double Pps() const { return axis.Pps(); }
    int GetFitZoom() const { return axis.FitZoom(); }
    int GetMaxZoom() const { return axis.MaxZoom(); }
    void ZoomAt(int level, int x);
    int64_t SetScrollPosition(int bar, int64_t position);
    void SmoothScrollTo(int bar, int64_t position);
    void UpdateScrollBars();
    void RefreshSiblings();
    void SetDataLength(uint64_t length);
    void ScrollToSample(int64_t sample);
    void Command(int id);
    bool CommandEnabled(int id) const;
    void ShowFind(uint32_t findId);

    // Painting: the whole client area, and the content of a rectangle over a sample range.
    void Paint(ICanvas& canvas);
    void PaintContent(ICanvas& canvas, const CanvasRect& rect, double begin, double end, int y0,
                      int level);
    void PaintLens(ICanvas& canvas, QPoint cursor);
    void PaintSelection(ICanvas& canvas);
    // Column of a sample in the present view.
    int ColumnOf(double v, double begin) const;

    // The trigger mark shown on the rows (the first shown row's), 0 for none.
    uint32_t TriggerMark();
    // Mark under client x (8 pixels around it), 0 for none.
    uint32_t MarkAt(int x);
    // The tooltip text at a client point.
    std::wstring ToolTipAt(QPoint p);
    // The view's property sheet (owner "VIEW").
    std::wstring GetViewProperties();
    int SetViewProperty(const std::wstring& path, const std::wstring& value);
    // The picture of the selected range.
    QImage SelectionPicture();
    bool SavePicture(const std::wstring& path);
    // The `wavectrl` options element (no names are bound, so it is the template).
    bool SaveOptions(CXMLDocument& element);
    bool LoadOptions(const CXMLDocument& element);
    int64_t drawCalls() const { return drawCalls_; }
    void SetCursorId(int id);
    int cursorId() const { return cursorId_; }
    FrameTips* tips() const { return tips_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int, int) override {}
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void MoveMark(double sample);
    void CenterOnMark(uint32_t id);
    void OpenRangeMenu(QPoint release);
    void ZoomToSelection();
    void AddMeasurement();
    void BuildViewSheet();
    void OnHorizontalAction(int action);
    void OnVerticalAction(int action);
    void SetThumb();
    void ShowSheet(const std::wstring& xml);

    CWendrickView* view_;
    CXMLDocument sheet_{L"PROPERTY"};
    CXMLDataExchange options_;
    QBasicTimer markTimer_, flingTimer_, fadeTimer_;
    std::deque<std::pair<QPoint, qint64>> moves_;
    QElapsedTimer clock_;
    qint64 pressTick_ = 0;
    int64_t drawCalls_ = 0;
    int cursorId_ = 0;
    bool inLens_ = false;
    FrameTips* tips_ = nullptr;  // a child object
};

}  // namespace Orvane3
