// The frame's view: the child windows, their layout with the splitter, the tool bar, the
// routing of property sheets and the operations of IWendrick.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "Views/Wendrick/IWendrick.h"
#include "Views/Wendrick/MarkManager.h"
#include "Views/Wendrick/Widgets.h"
#include "Views/Wendrick/XMLDataExchange.h"

class QToolBar;
class QLineEdit;
class QAction;

namespace Orvane3 {

// One object is both the Qt widget and the IWendrick implementation, so both share one lifetime.
// There is no Q_OBJECT macro, so the class can declare no signals or slots of its own.
class CWendrickView final : public QWidget, public IWendrick {
public:
    explicit CWendrickView(QWidget* parent);
    ~CWendrickView() override;

    static constexpr int kMarkBarHeight = 22;

    int headerHeight = 55;
    int toolBarHeight = 30;
    int navigatorHeight = 30;
    // Must stay int32_t while it is bound with BindInt, which keeps its address and later copies
    // four bytes through it. A value stored that way lands here without a range check or a new
    // layout.
    int32_t splitterPos = 200;
    int splitterWidth = 3;
    bool navigatorShown = false;
    bool toolBarShown = false;
    std::wstring propertyOwner;
    ILogicCallback* callback = nullptr;
    // The mark bar and the navigator have `marks` pointers of this type. Qt deletes child widgets
    // in ~QWidget, after this member is gone, so a child destructor must not reach for it.
    CMarkManager markManager;

    CLogicTreeCtrl* tree() const { return tree_; }
    CWendrickCtrl* ctrl() const { return ctrl_; }
    CLogicRulerCtrl* ruler() const { return ruler_; }
    CWaveMarkCtrl* markBar() const { return markBar_; }
    CWaveNavigatorCtrl* navigator() const { return navigator_; }
    QToolBar* toolBar() const { return toolBar_; }
    QLineEdit* timeEdit() const { return timeEdit_; }
    QWidget* topLeft() const { return topLeft_; }
    QWidget* bottomLeft() const { return bottomLeft_; }
    CXMLDataExchange& settings() { return settings_; }

    void Layout();
    void ShowSheet(const std::wstring& xml, const std::wstring& owner);
    void UpdateCommandStates();
    void SetTimeText(const std::wstring& text);

    // --- IWendrick --------------------------------------------------------------------------
    void Destroy() override;
    // The handle is the widget itself, so it is valid only as long as the view exists.
    HWND GetHwnd() override { return this; }
    void Invalidate() override;
    void UpdateView() override;
    IRowItem* AddRow(IRowItem* parent) override;
    void RemoveRow(IRowItem* row) override;
    int GetRowIndex(IRowItem* row) override;
    void MoveRow(IRowItem* row, int index) override;
    void RemoveAllRows() override;
    void ShowToolBar(int show) override;
    void ShowNavigator(int show) override;
    void SetGridLines(int horizontal, int vertical) override;
    void SetMode(int mode) override;
    int GetMode() override;
    void SetFrequency(double rate) override;
    double GetFrequency() override;
    void SetDataLength(uint64_t length) override;
    uint64_t GetDataLength() override;
    void GetZoomRange(int* minimum, int* maximum) override;
    void SetZoom(int level) override;
    int GetZoom() override;
    void ZoomIn() override;
    void ZoomOut() override;
    void ZoomFull() override;
    void GoTo(int where) override;
    // Samples are signed but data lengths are unsigned; convert the length before comparing, or a
    // negative sample turns into a huge one.
    void ScrollTo(int64_t sample) override;
    void SetCallBack(ILogicCallback* cb) override;
    std::wstring GetProperties() override;
    int SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* out) override;
    int Invoke(uint32_t id, MessageArg first, MessageArg second) override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Qt delivers events here before the specific handlers above; what this does not handle has to
    // go on to QWidget::event, or those handlers are not called.
    bool event(QEvent* e) override;

private:
    void BuildToolBar();
    QRect SplitterRect() const;

    QToolBar* toolBar_ = nullptr;
    QLineEdit* timeEdit_ = nullptr;
    // Look actions up with find(): operator[] on an absent key would insert a null action.
    std::map<int, QAction*> actions_;
    QWidget* topLeft_ = nullptr;
    QWidget* bottomLeft_ = nullptr;
    CLogicTreeCtrl* tree_ = nullptr;
    CWendrickCtrl* ctrl_ = nullptr;
    CLogicRulerCtrl* ruler_ = nullptr;
    CWaveMarkCtrl* markBar_ = nullptr;
    CWaveNavigatorCtrl* navigator_ = nullptr;
    // Holds the addresses of bound variables, not copies of them, so each must outlive its use
    // here.
    CXMLDataExchange settings_;
    bool dragging_ = false;
    // Both start at (0, 0), which is also a legal position, so `dragging_` has to tell whether a
    // drag is under way.
    QPoint dragStart_, dragLast_;
};

}  // namespace Orvane3
