// The controls a DuiLib layout builds (DuiLayout.h): each one a widget that keeps the
// control's DuiLib properties, draws them as DuiLib draws them and sends the control's
// notifications through its layout.
#pragma once

#include <QPointer>
#include <QTextDocument>
#include <QWidget>
#include <memory>
#include <vector>

#include "common/duilayout/DuiValues.h"

class QScrollBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace duilayout {

class DuiLayout;
class DuiContainer;

class DuiControl : public QWidget {
public:
    DuiControl(DuiLayout* owner, const QString& kind, QWidget* parent);

    const QString& kind() const { return kind_; }
    DuiLayout* owner() const { return owner_; }
    // One attribute of the control; geometry changes lay the parent out again.
    virtual void Apply(const QString& attribute, const QString& value);
    // The container this control stands in (null for the root).
    DuiContainer* Container() const;

    // What the layouts read.
    QSize fixed{0, 0};  // 0: none in that direction
    QSize minimum{0, 0};
    QSize maximum{0, 0};  // 0: none
    QMargins padding;     // outside the control, inside its parent's layout
    QPoint floatPos;      // "pos" of a floating control, relative to its parent
    bool floating = false;
    QRectF floatPercent;  // "float" given as four fractions of the parent
    bool shown = true;    // "visible"
    int sep = 0;          // "sepwidth" / "sepheight": the edge the user may drag

    // The control activates as a click does (buttons); false when it cannot.
    virtual bool Activate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The parts of DuiLib's painting, in its order.
    virtual void PaintBackground(QPainter& painter);
    virtual void PaintStatus(QPainter& painter);
    virtual void PaintText(QPainter& painter);
    virtual void PaintBorder(QPainter& painter);
    // A picture drawn into the control (or `area`): false when it cannot be drawn.
    bool DrawImage(QPainter& painter, const QString& spec, const QRect& area = QRect());
    // The text's rectangle and colour, and its drawing.
    QRect TextRect() const;
    virtual QColor TextColor() const;
    QFont TextFont() const;
    void DrawString(QPainter& painter, const QRect& area, const QString& text, const QColor& color);
    // A geometry attribute changed: the parent lays out again.
    void GeometryChanged();
    void Notify(const QString& type) const;
    bool hot() const { return hot_; }
    bool pushed() const { return pushed_; }

    QString text_;
    QColor bk1_, bk2_, bk3_;
    QColor border_, focusBorder_;
    QMargins borderWidths_;
    bool sidedBorder_ = false;
    int borderSize_ = 0;
    QSize borderRound_{0, 0};
    QString bkImage_;
    QColor textColor_, disabledTextColor_;
    int font_ = -1;
    QMargins textPadding_;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool endEllipsis_ = false;
    bool wordBreak_ = false;
    bool showHtml_ = false;
    bool menu_ = false;
    bool hot_ = false;
    bool pushed_ = false;
    bool focused_ = false;

private:
    QString LinkAt(const QPoint& at) const;

    DuiLayout* owner_;
    QString kind_;
    QTextDocument html_;  // the showhtml text as laid out for the last paint
    QRect htmlRect_;
    bool dragSep_ = false;
    int dragFrom_ = 0;
    int dragStart_ = 0;
};

// Containers: children on top of one another, in a column, in a row, in a grid or one page
// at a time; with scroll bars when asked.
class DuiContainer : public DuiControl {
public:
    enum class Mode { Stack, Vertical, Horizontal, Tile, Tab };
    DuiContainer(DuiLayout* owner, const QString& kind, Mode mode, QWidget* parent);

    void Add(DuiControl* child);
    const std::vector<QPointer<DuiControl>>& Items() const { return items_; }
    void Apply(const QString& attribute, const QString& value) override;
    void Relayout();
    int SelectedPage() const { return selected_; }
    bool IsTab() const { return mode_ == Mode::Tab; }
    // A TabLayout shows its page `index`; a change is told unless `quiet`.
    void SelectPage(int index, bool quiet);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Lays the flowing children out in `area`; the extent they need along the flow.
    int LayOutFlow(const QRect& area, bool vertical, QPoint offset);
    void LayOutTile(const QRect& area, QPoint offset, int* needed);
    void LayOutFloat(DuiControl* child);

    Mode mode_;
    std::vector<QPointer<DuiControl>> items_;
    QMargins inset_;
    int childPadding_ = 0;
    QSize itemSize_{0, 0};
    int columns_ = 1;
    int selected_ = 0;
    bool vscroll_ = false;
    bool hscroll_ = false;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    bool laying_ = false;
};

// Creates the control for an element name (case as DuiLib compares it: without case); an
// unknown name gives an empty box.
DuiControl* CreateControl(DuiLayout* owner, const QString& kind, QWidget* parent);
// Lists and trees take their rows from the elements below them.
void AddListElement(DuiControl* list, DuiControl* element, DuiControl* parentElement);
bool IsListLike(const DuiControl* control);
bool IsListElement(const QString& kind);

}  // namespace duilayout
