// Drawing and in-place editing of list cells, shared by the list window and the virtual list:
// one painter per cell kind, the row painter and the editing state (the edit box, combo box
// and colour picker that move from cell to cell over the list's viewport).
#pragma once

#include <QColor>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "common/listctrl/ListTexts.h"

class QHeaderView;
class QMenu;
class QPainter;

namespace Orvane3 {

// Runs a pop-up menu at a screen position and answers the chosen command number (0 for none).
// Tests replace it; the default runs the menu modally.
using ListMenuRunner = int (*)(QMenu& menu, const QPoint& at);
void SetListMenuRunner(ListMenuRunner runner);
int RunListMenu(QMenu& menu, const QPoint& at);
// Fills a menu from MENU entries: entry i gets command number i + 1 (a hidden entry keeps its
// number), "DISABLE" greys, "CHECKED_ENABLE" checks, "CHECKED_DISABLE" does both.  An empty
// list leaves the menu as it is.
void BuildListMenu(QMenu& menu, const std::vector<MenuItemInfo>& entries);

// What painters and editors ask of the list they serve.  Rows are 64-bit list rows (items of
// the virtual list); positions are list column positions (1 is the first configured column).
class ListCellHost {
public:
    virtual CellInfo* GetCell(int64_t row, int position, int* alignment) = 0;
    virtual const ListStyle& Style() const = 0;
    // The address of the host's image strip handle, or null.
    virtual HBITMAP* Images() const = 0;
    virtual QWidget* Viewport() = 0;
    virtual const QHeaderView* Header() const = 0;
    // The cell's rectangle in viewport coordinates (empty when the row is not shown).
    virtual QRect CellRect(int64_t row, int position) = 0;
    // The shortest and longest button caption of a column (the button face's width).
    virtual void ButtonCaptions(int position, std::wstring* shortest, std::wstring* longest) = 0;
    // The mouse position in viewport coordinates as the list last saw it, and whether the
    // left button is down (hover and pressed faces of buttons).
    virtual QPoint MousePos() const = 0;
    virtual bool LeftButtonDown() const = 0;
    // An editor ended with a new value, or a check or button cell was clicked.
    virtual void ReportCellChanged(int64_t row, const std::wstring& message,
                                   const std::wstring& value) = 0;

protected:
    ~ListCellHost() = default;
};

// Colours of the list.
inline const QColor kSelectionColor(0x31, 0x6A, 0xC5);
inline const QColor kGridColor(0x94, 0xA3, 0xA0);
inline const QColor kUnconfiguredColor(0xDC, 0xDC, 0xDC);

// The x of a TEXT or CHECK cell's content (image, box, text) within a cell of width `width`.
int ContentStart(const CellInfo& cell, int width, int alignment, const QFontMetrics& metrics,
                 const ListStyle& style, HBITMAP* images);
// The 15 x 15 check box of a CHECK cell in the cell rectangle.
QRect CheckBoxRect(const CellInfo& cell, const QRect& cellRect, int alignment,
                   const QFontMetrics& metrics, const ListStyle& style, HBITMAP* images);
// The button face of a BUTTON cell in the cell rectangle.
QRect ButtonFaceRect(ListCellHost& host, int position, const QRect& cellRect, int alignment,
                     const QFontMetrics& metrics);

// Paints one row: background (the selection gradient when selected), grid lines and each
// shown column's cell in header order.
void PaintListRow(QPainter& painter, ListCellHost& host, int64_t row, const QRect& rowRect,
                  bool selected);

class CColorPicker;

// The in-place editors of one list.
class CellEditState {
public:
    enum Kind { kNone = 0, kText = 1, kCombo = 2, kColor = 5 };

    explicit CellEditState(ListCellHost* host) : host_(host) {}
    ~CellEditState();

    // A click at `at` on a cell: opens its editor, or reports a click inside the check box
    // or button face recorded when the button went down.
    void BeginEdit(const QRect& cellRect, CellInfo* cell, int64_t row, const QPoint& at);
    // Ends the open editor (reporting a changed value) and sets the kind.
    void EndEdit(int kind = kNone);
    // Hides every editor and forgets the current cell without reporting.
    void HideAll();
    // The mouse moved (pressed false) or the left button went down (pressed true) over the
    // cell: repaints the button under the cursor and records the click rectangle.
    void TrackHover(int64_t row, int position, bool pressed);
    // Ends and forgets the current cell when the given one differs from it.
    void MoveTo(int64_t row, int position);
    void UpdateClickRect(int64_t row, int position);
    // Runs the menu below the face of the pressed button cell when the mouse is over one; the
    // chosen command number, 0 when none or when no button was pressed.
    int ShowMenuAtButton(QMenu& menu, int64_t row, int position);

    int64_t currentRow() const { return row_; }
    int currentPosition() const { return position_; }
    void SetCurrent(int64_t row, int position) {
        row_ = row;
        position_ = position;
    }
    int kind() const { return kind_; }
    const QRect& clickRect() const { return click_; }

    // The editors, for tests.
    QLineEdit* edit() const { return edit_; }
    QComboBox* combo() const { return combo_; }
    CColorPicker* picker() const { return picker_; }

private:
    QRect BackdropRect(const QRect& cell) const;
    void OpenEdit(const QRect& cell, CellInfo* info);
    void OpenCombo(const QRect& cell, CellInfo* info);
    void OpenColor(const QRect& cell, CellInfo* info);

    ListCellHost* host_;
    QPointer<QWidget> backdrop_;
    QPointer<QLineEdit> edit_;
    QPointer<QComboBox> combo_;
    bool comboEditable_ = false;
    QPointer<CColorPicker> picker_;
    int kind_ = kNone;
    int64_t row_ = -1;
    int position_ = -1;
    QRect click_;
    QRect hover_;
};

// The colour editor: a button showing the colour; a press opens the palette of 228 colours
// below it, which also reads the colour of any pixel of the screen under the pointer (an
// eyedropper), and whose "more colours" button opens the colour dialog.  Choosing a colour
// ends the edit.
class CColorPicker final : public QWidget {
public:
    explicit CColorPicker(QWidget* parent);
    void SetColor(const QColor& color);
    // A colour chosen in the palette: set, then the edit ends (and reports it).
    void Choose(const QColor& color);
    QColor color() const { return color_; }
    // Called when a colour was chosen in the palette.
    void SetChosen(std::function<void()> chosen) { chosen_ = std::move(chosen); }
    // The palette's colours: column 0 a grey ramp, then the 216 colours of steps of 51.
    static QColor PaletteColor(int column, int row);
    void OpenPalette();
    bool paletteOpen() const { return palette_ != nullptr; }
    // The palette closed (whether a colour was picked or not).
    void PaletteClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor color_;
    std::function<void()> chosen_;
    QWidget* palette_ = nullptr;  // while it is open
};

// The palette's size and where it opens for a picker at `picker` (screen coordinates) on a
// screen of `screen`: below the picker, overlapping it by a pixel, moved left to stay within
// the screen's width, and above the picker when it would leave the screen's height.
inline constexpr int kPaletteWidth = 191;
inline constexpr int kPaletteHeight = 150;
QPoint PalettePosition(const QRect& picker, const QRect& screen);
// The eyedropper the pointer shows over the palette's swatches and the screen.
QCursor EyedropperCursor();

}  // namespace Orvane3
