// The windows of the waveform frame.  Each paints through ICanvas (Paint), so that tests can
// record what is drawn; the Qt paint events only wrap their QPainter in a QtCanvas.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Views/Wendrick/FindDisplay.h"
#include "Views/Wendrick/MarkManager.h"
#include "Views/Wendrick/RowItem.h"
#include "Views/Wendrick/TimeAxis.h"
#include "Views/Wendrick/XMLDataExchange.h"
#include "common/canvas/Canvas.h"

class QMenu;

namespace Orvane3 {

class CWendrickView;
class CWendrickCtrl;
class FrameTips;

// Runs a popup menu at a global point and answers the chosen command id (0 for none).  Tests
// install one that looks at the menu and chooses.
using MenuRunner = std::function<int(QMenu& menu, const QPoint& global)>;
MenuRunner SetMenuRunner(MenuRunner runner);
int RunMenu(QMenu& menu, const QPoint& global);
// The command id an action of a frame menu carries (0 for separators and popups).
int MenuCommandId(const QAction* action);

// Builds the row menu of a painter's menu text into `target`: items get ids from `counter` up
// (recorded in `names` with their NAME), items with children become popups, inserted before
// `before` (null: appended).  False when the text does not parse.
bool BuildMenuFromXml(QMenu& target, QAction* before, std::map<int, std::wstring>& names,
                      int& counter, const std::wstring& text);

// Colours of the system's button face and window background.
Argb ButtonFace();

// --- signal tree ------------------------------------------------------------------------------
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

// --- waveform control -------------------------------------------------------------------------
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

// --- ruler ------------------------------------------------------------------------------------
class CLogicRulerCtrl final : public QWidget {
public:
    explicit CLogicRulerCtrl(CWendrickView* view);
    int64_t position = 0;
    Argb background;
    Argb scale = MakeArgb(255, 255, 255, 255);
    CanvasFont font{L"Verdana", 12, 100};
    // The mouse x in client coordinates (a value ≤ 0 draws no pointer line).
    std::function<int()> mouseX;
    std::wstring GetTickLabel(int64_t index) const;
    void Paint(ICanvas& canvas);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    CWendrickView* view_;
};

// --- mark bar ---------------------------------------------------------------------------------
class CWaveMarkCtrl final : public QWidget {
public:
    explicit CWaveMarkCtrl(CWendrickView* view);
    CMarkManager* marks = nullptr;
    int placement = 2;
    Argb background;
    CanvasFont font{L"Verdana", 11, 100};
    double PositionToPixel(double position) const;
    double PixelToPosition(double x) const;
    // The label rectangle of a name at column x (bottom placement).
    CanvasRect LabelRect(ICanvas& canvas, int x, const std::wstring& name) const;
    void Paint(ICanvas& canvas);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    CWendrickView* view_;
};

// --- navigator --------------------------------------------------------------------------------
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
