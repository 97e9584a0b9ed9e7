/*
 * Draws list rows and edits cells in place against a ListCellHost that supplies cells, style,
 * images and mouse state, and builds and runs list menus. PaintListRow walks the header's sections
 * and hands each cell to the drawing function for its kind. Painting and mouse handling share
 * CheckBoxRect and ButtonFaceRect, so the clickable area matches the drawn one. For editing,
 * MoveTo names the current cell, TrackHover records the clickable area on a press, BeginEdit opens
 * the editor or reports the click, and EndEdit closes it and reports a changed value to the host.
 */
#include "common/listctrl/ListPainter.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

namespace Orvane3 {

namespace {

// Returns the command number that BuildListMenu stored in the chosen action, or 0 when the menu is
// empty or was dismissed.
int RunMenuModally(QMenu& menu, const QPoint& at) {
    if (menu.isEmpty()) return 0;
    QAction* chosen = menu.exec(at);
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

// Shared by every list in the process. It is never null, because SetListMenuRunner turns null into
// the modal default, so RunListMenu calls it unchecked.
ListMenuRunner g_menuRunner = &RunMenuModally;

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// The image strip, or null when the host gave no pointer, the pointer holds no image yet, or the
// image is empty. The handle is read again on each call.
const QImage* Strip(HBITMAP* images) {
    return images != nullptr && *images != nullptr && !(*images)->isNull() ? *images : nullptr;
}

// Whether image `index` of the strip can be drawn.
bool HasImage(int32_t index, const ListStyle& style, HBITMAP* images) {
    const QImage* strip = Strip(images);
    if (index < 0 || strip == nullptr || strip->height() <= 0 || style.logoWidth <= 0) {
        return false;
    }
    // Counts the images as squares of the strip's height: a strip of 64 by 16 pixels holds 64 / 16
    // = 4, so indexes 0 to 3 pass. The test above has already ruled out a division by zero.
    return index < strip->width() / strip->height();
}

void DrawImage(QPainter& painter, int32_t index, int x, const QRect& cell, const ListStyle& style,
               HBITMAP* images) {
    if (!HasImage(index, style, images)) return;
    // Images lie side by side from the left: with logoWidth 16, image 2 is cut from x = 32. The
    // target is centred vertically in the cell.
    const QRect source(index * style.logoWidth, 0, style.logoWidth, style.logoHeight);
    const QRect target(x, cell.top() + (cell.height() - style.logoHeight) / 2, style.logoWidth,
                       style.logoHeight);
    painter.drawImage(target, *Strip(images), source);
}

// Text from x to the cell's right, vertically centred, left-aligned with an end ellipsis.
void DrawTextFrom(QPainter& painter, const QString& text, int x, const QRect& cell) {
    if (text.isEmpty()) return;
    // A start beyond the cell is pulled back to its last pixel column, so the area keeps a width
    // of at least 1 instead of turning inside out.
    const QRect area(QPoint(std::min(x, cell.right()), cell.top()), cell.bottomRight());
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void DrawText(QPainter& painter, const TextCellInfo& cell, const QRect& rect, int alignment,
              const ListStyle& style, HBITMAP* images) {
    const int start = rect.left() + ContentStart(cell, rect.width(), alignment,
                                                 painter.fontMetrics(), style, images);
    int x = start;
    if (HasImage(cell.logo, style, images)) {
        DrawImage(painter, cell.logo, start, rect, style, images);
        x = start + style.logoWidth + 2;
    }
    DrawTextFrom(painter, Q(cell.value), x, rect);
}

void DrawCheck(QPainter& painter, QWidget* widget, const CheckCellInfo& cell, const QRect& rect,
               int alignment, const ListStyle& style, HBITMAP* images) {
    const QRect box = CheckBoxRect(cell, rect, alignment, painter.fontMetrics(), style, images);
    QStyleOptionButton option;
    option.rect = box;
    option.state = (cell.value != 0 ? QStyle::State_On : QStyle::State_Off) |
                   (cell.enable != 0 ? QStyle::State_Enabled : QStyle::State_None);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
    // The box is 15 pixels wide and a gap of 2 follows, the same sizes ContentStart counts; change
    // them together or centred and right-aligned cells shift.
    int x = box.left() + 17;
    if (HasImage(cell.logo, style, images)) {
        DrawImage(painter, cell.logo, x, rect, style, images);
        x += style.logoWidth + 2;
    }
    DrawTextFrom(painter, Q(cell.caption), x, rect);
}

void DrawCombo(QPainter& painter, const ComboCellInfo& cell, const QRect& rect, int alignment) {
    const QRect area = rect.adjusted(5, 0, 0, 0);
    const Qt::Alignment align = alignment == 1   ? Qt::AlignHCenter
                                : alignment == 2 ? Qt::AlignRight
                                                 : Qt::AlignLeft;
    const QString shown =
        painter.fontMetrics().elidedText(Q(cell.value), Qt::ElideRight, area.width());
    painter.drawText(area, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void DrawColor(QPainter& painter, const ColorCellInfo& cell, const QRect& rect) {
    // The margins take 8 pixels of width and 6 of height, so a cell 6 pixels high or less has no
    // box left and nothing is drawn.
    const QRect box = rect.adjusted(4, 3, -4, -3);
    if (box.isEmpty()) return;
    painter.setPen(QPen(QColor(100, 100, 100), 1));
    painter.setBrush(QColor(cell.red, cell.green, cell.blue));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so the
    // rectangle is reduced to keep it inside the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setBrush(Qt::NoBrush);
}

void DrawButton(QPainter& painter, ListCellHost& host, const ButtonCellInfo& cell, int position,
                const QRect& rect, int alignment) {
    const QRect face = ButtonFaceRect(host, position, rect, alignment, painter.fontMetrics());
    // Hover and press are read from the live mouse state at paint time and stored nowhere, so
    // TrackHover only has to request a repaint for the look to change.
    const bool hover = face.contains(host.MousePos());
    const bool pressed = hover && host.LeftButtonDown();
    painter.save();
    if (cell.enable != 0) {
        // The gradient is partly transparent; without the white underneath, a selected row's
        // colour would show through the face.
        painter.fillRect(face, Qt::white);
        QLinearGradient gradient(face.topLeft(), face.bottomLeft());
        QColor top = kGridColor, bottom = kGridColor;
        top.setAlpha(50);
        // The faint end of the gradient is at the top normally and at the bottom while pressed,
        // which makes the button look pushed in.
        gradient.setColorAt(pressed ? 1 : 0, top);
        gradient.setColorAt(pressed ? 0 : 1, bottom);
        painter.fillRect(face, gradient);
        painter.setBrush(Qt::NoBrush);
        if (hover) {
            painter.setPen(QPen(QColor(0x44, 0x76, 0x03), 2));
            painter.drawRect(face.adjusted(1, 1, -1, -1));
        } else {
            painter.setPen(QPen(QColor(100, 100, 100), 1));
            painter.drawRect(face.adjusted(0, 0, -1, -1));
        }
        painter.setPen(Qt::black);
    } else {
        painter.fillRect(face, QColor(190, 190, 190));
        // Filling again one pixel further in leaves the darker first fill visible as a border.
        painter.fillRect(face.adjusted(1, 1, -1, -1), QColor(230, 230, 230));
        painter.setPen(QColor(100, 100, 100));
    }
    const QString shown =
        painter.fontMetrics().elidedText(Q(cell.caption), Qt::ElideRight, face.width());
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

}  // namespace

void SetListMenuRunner(ListMenuRunner runner) {
    g_menuRunner = runner != nullptr ? runner : &RunMenuModally;
}

int RunListMenu(QMenu& menu, const QPoint& at) {
    return g_menuRunner(menu, at);
}

void BuildListMenu(QMenu& menu, const std::vector<MenuItemInfo>& entries) {
    // Returns before clear(), so with no entries the menu keeps whatever it already contains.
    if (entries.empty()) return;
    menu.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const MenuItemInfo& entry = entries[i];
        if (entry.status == L"HIDE") continue;
        QAction* action = menu.addAction(Q(entry.caption));
        // The number comes from the entry's place in the list, not in the menu: of three entries
        // with the second hidden, the two shown get 1 and 3. Counting from 1 leaves 0 free to mean
        // that nothing was chosen.
        action->setData(static_cast<int>(i + 1));
        if (entry.status == L"CHECKED_ENABLE" || entry.status == L"CHECKED_DISABLE") {
            // Must come before setChecked, which Qt ignores on an action that is not checkable.
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (entry.status == L"DISABLE" || entry.status == L"CHECKED_DISABLE") {
            action->setEnabled(false);
        }
    }
}

// Offset from the cell's left edge at which the logo, check box or text begins. It adds up the
// width of the parts and places the sum by alignment: 1 centres, other non-zero values put it at
// the right. For a text 40 pixels wide without logo in a width of 100, content is 42, so centred
// gives (100 - 42 - 5) / 2 + 5 = 31 and right gives 100 - 42 = 58.
int ContentStart(const CellInfo& cell, int width, int alignment, const QFontMetrics& metrics,
                 const ListStyle& style, HBITMAP* images) {
    if (alignment == 0) return 5;
    int content = 0;
    if (cell.kind == CELL_TEXT) {
        const auto& text = static_cast<const TextCellInfo&>(cell);
        if (HasImage(text.logo, style, images)) content += style.logoWidth;
        if (!text.value.empty()) content += metrics.horizontalAdvance(Q(text.value)) + 2;
    } else if (cell.kind == CELL_CHECK) {
        const auto& check = static_cast<const CheckCellInfo&>(cell);
        content = 15;
        if (HasImage(check.logo, style, images)) content += style.logoWidth + 2;
        if (!check.caption.empty()) content += metrics.horizontalAdvance(Q(check.caption)) + 2;
        // Makes up for the gap between box and caption, which content leaves out. With a caption
        // of 40 in a width of 100, content is 57 and the right-aligned start is 98 - 57 = 41; the
        // caption then runs from 41 + 17 = 58 to 98.
        width -= 2;
    }
    if (width - 5 >= content)
        return alignment == 1 ? (width - content - 5) / 2 + 5 : width - content;
    // Content that does not fit starts at the left margin whatever the alignment, so its beginning
    // stays visible and the end is elided.
    return 5;
}

QRect CheckBoxRect(const CellInfo& cell, const QRect& cellRect, int alignment,
                   const QFontMetrics& metrics, const ListStyle& style, HBITMAP* images) {
    const int x =
        cellRect.left() + ContentStart(cell, cellRect.width(), alignment, metrics, style, images);
    // The box is always 15 by 15 and centred vertically: in a cell 20 high it starts (20 - 15) / 2
    // = 2 pixels down.
    return QRect(x, cellRect.top() + (cellRect.height() - 15) / 2, 15, 15);
}

// Works out a face from the column's shortest and longest captions instead of the cell's own, so
// the buttons of a column with equal cells line up. In a cell 96 wide, captions of 30 and 60 give
// a face of 80, placed by alignment; 30 and 100 give one that fills the cell less 2 pixels a side;
// a shortest of 80 gives one of 100.
QRect ButtonFaceRect(ListCellHost& host, int position, const QRect& cell, int alignment,
                     const QFontMetrics& metrics) {
    std::wstring shortest, longest;
    host.ButtonCaptions(position, &shortest, &longest);
    const int s = metrics.horizontalAdvance(Q(shortest));
    const int l = metrics.horizontalAdvance(Q(longest));
    const int height = metrics.boundingRect(QStringLiteral("测试")).height() + 4;
    QRect face;
    if (s + 24 >= cell.width()) {
        // This face may be wider than the cell; PaintListRow's clip cuts off what sticks out when
        // it is drawn.
        face = QRect(cell.left() + 2, 0, s + 20, height);
    } else if (l + 24 < cell.width()) {
        const int width = l + 20;
        const int left = alignment == 1   ? cell.left() + (cell.width() - width) / 2
                         : alignment == 2 ? cell.right() - 2 - width + 1
                                          : cell.left() + 2;
        face = QRect(left, 0, width, height);
    } else {
        face = QRect(QPoint(cell.left() + 2, 0), QPoint(cell.right() - 2, height - 1));
    }
    if (height < cell.height()) {
        face.moveTop(cell.top() + (cell.height() - height) / 2);
    } else {
        // A row too low for the caption height gets a face that follows the row, one pixel short
        // at top and bottom.
        face.setTop(cell.top() + 1);
        face.setBottom(cell.bottom() - 1);
    }
    return face;
}

void PaintListRow(QPainter& painter, ListCellHost& host, int64_t row, const QRect& rowRect,
                  bool selected) {
    painter.fillRect(rowRect, Qt::white);
    if (selected) {
        // The gradient runs from one pixel above the row to one below, while only the row itself
        // is filled.
        const QRect span = rowRect.adjusted(0, -1, 0, 1);
        QLinearGradient gradient(span.topLeft(), span.bottomLeft());
        QColor top = kSelectionColor;
        top.setAlpha(150);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, kSelectionColor);
        painter.fillRect(rowRect, gradient);
    }
    const QHeaderView* header = host.Header();
    if (header == nullptr) return;
    const ListStyle& style = host.Style();
    painter.setPen(QPen(kGridColor, 1));
    if ((style.lineStyle & kLineHorizontal) != 0) {
        painter.drawLine(rowRect.left(), rowRect.bottom(), rowRect.right(), rowRect.bottom());
    }
    const int count = header->count();
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header->logicalIndex(visual);
        // Section 0 is the list's hidden column and has no cell. Walking by visual index while
        // taking position and size by logical index keeps this right when columns are moved.
        if (logical <= 0 || header->isSectionHidden(logical)) continue;
        const int x = header->sectionViewportPosition(logical);
        const int width = header->sectionSize(logical);
        if ((style.lineStyle & kLineVertical) != 0) {
            painter.setPen(QPen(kGridColor, 1));
            // Drawn before the cell is looked up, so columns without a cell in this row still get
            // their grid line.
            painter.drawLine(x + width - 1, rowRect.top(), x + width - 1, rowRect.bottom());
        }
        int alignment = 0;
        CellInfo* cell = host.GetCell(row, logical, &alignment);
        if (cell == nullptr) continue;
        // TrackHover and UpdateClickRect shrink the cell by the same 2 pixels a side; a change
        // here must be made there too, or clicks miss the drawn button or box.
        const QRect rect = QRect(x, rowRect.top(), width, rowRect.height()).adjusted(2, 0, -2, 0);
        if (rect.width() <= 0) continue;
        painter.save();
        // Keeps wide button faces and images out of the neighbouring columns. The clip, pen and
        // brush last until the restore below.
        painter.setClipRect(rect);
        painter.setPen(Qt::black);
        switch (cell->kind) {
            case CELL_TEXT:
                DrawText(painter, static_cast<TextCellInfo&>(*cell), rect, alignment, style,
                         host.Images());
                break;
            case CELL_CHECK:
                DrawCheck(painter, host.Viewport(), static_cast<CheckCellInfo&>(*cell), rect,
                          alignment, style, host.Images());
                break;
            case CELL_COMBOBOX:
                DrawCombo(painter, static_cast<ComboCellInfo&>(*cell), rect, alignment);
                break;
            case CELL_COLOR:
                DrawColor(painter, static_cast<ColorCellInfo&>(*cell), rect);
                break;
            case CELL_BUTTON:
                DrawButton(painter, host, static_cast<ButtonCellInfo&>(*cell), logical, rect,
                           alignment);
                break;
            default:
                break;
        }
        painter.restore();
    }
}

// --- editing ---------------------------------------------------------------------------------

namespace {

// Ends the edit on Enter.
class EnterWatch final : public QObject {
public:
    // The watched widget is the parent, so the filter is deleted with it and needs no owner of its
    // own.
    EnterWatch(QObject* watched, CellEditState* state) : QObject(watched), state_(state) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                state_->EndEdit(CellEditState::kNone);
                // Swallows the key, so that neither the editor nor the list acts on the same Enter
                // again.
                return true;
            }
        }
        return false;
    }

private:
    CellEditState* state_;
};

// Hides an editor; when it holds the keyboard focus, the list takes it first (so that no
// focus chain moves the list's current row or selection).
void PutAway(QWidget* editor, QWidget* viewport) {
    if (editor == nullptr) return;
    if (editor->hasFocus() && viewport->parentWidget() != nullptr) {
        viewport->parentWidget()->setFocus(Qt::OtherFocusReason);
    }
    editor->hide();
}

}  // namespace

// The editors are children of the viewport but call back into this object, so they must not
// outlive it. The guarded pointers turn null if the viewport went first, and deleting null does
// nothing.
CellEditState::~CellEditState() {
    delete edit_.data();
    delete combo_.data();
    delete picker_.data();
    delete backdrop_.data();
}

// Leaves the grid lines at the right and bottom uncovered. A cell of 100 by 20 gives 98 by 19 with
// horizontal lines; without them the top moves down by one and the height is 18.
QRect CellEditState::BackdropRect(const QRect& cell) const {
    const int top = cell.top() + ((host_->Style().lineStyle & kLineHorizontal) == 0 ? 1 : 0);
    return QRect(QPoint(cell.left(), top), QPoint(cell.right() - 2, cell.bottom() - 1));
}

// Needs MoveTo to have set the current cell first: EndEdit looks the cell up by row_ and
// position_, while the row passed here serves only the report of a click. Passing the new kind to
// EndEdit closes an open editor of another kind and records the new one.
void CellEditState::BeginEdit(const QRect& cellRect, CellInfo* cell, int64_t row,
                              const QPoint& at) {
    if (cell == nullptr) return;
    switch (cell->kind) {
        case CELL_TEXT:
            EndEdit(kText);
            OpenEdit(cellRect, cell);
            break;
        case CELL_COMBOBOX:
            EndEdit(kCombo);
            OpenCombo(cellRect, cell);
            break;
        case CELL_COLOR:
            EndEdit(kColor);
            OpenColor(cellRect, cell);
            break;
        case CELL_CHECK:
        case CELL_BUTTON:
            // The whole cell receives the click, but only the box or face recorded at the press
            // counts. The value sent is empty and the check state is not flipped here, so the host
            // decides what the click does.
            if (click_.contains(at) && cell->enable != 0) {
                host_->ReportCellChanged(row, cell->msg, L"");
            }
            break;
        default:
            EndEdit(kNone);
            break;
    }
}

void CellEditState::OpenEdit(const QRect& cell, CellInfo* info) {
    if (info->enable == 0) return;
    const QRect back = BackdropRect(cell);
    if (back.isEmpty()) return;
    QWidget* parent = host_->Viewport();
    // The line edit may be lower than the cell, so a white sheet behind it hides the cell's own
    // text. It is made once and reused.
    if (backdrop_ == nullptr) {
        backdrop_ = new QWidget(parent);
        backdrop_->setAutoFillBackground(true);
        QPalette palette = backdrop_->palette();
        palette.setColor(QPalette::Window, Qt::white);
        backdrop_->setPalette(palette);
    }
    backdrop_->setGeometry(back);
    backdrop_->show();
    if (edit_ == nullptr) {
        edit_ = new QLineEdit(parent);
        edit_->setObjectName(QStringLiteral("CellEdit"));
        edit_->setFrame(false);
        new EnterWatch(edit_, this);
    }
    // With a backdrop 19 high and a font height of 14, the editor is 16 high and sits (19 - 16) /
    // 2 = 1 pixel down.
    const int height = std::min(back.height(), edit_->fontMetrics().height() + 2);
    edit_->setGeometry(back.left(), back.top() + (back.height() - height) / 2, back.width(),
                       height);
    edit_->setText(Q(static_cast<TextCellInfo*>(info)->value));
    edit_->show();
    edit_->raise();
    edit_->setFocus();
}

void CellEditState::OpenCombo(const QRect& cell, CellInfo* info) {
    if (info->enable == 0) return;
    auto* combo = static_cast<ComboCellInfo*>(info);
    const QRect back = BackdropRect(cell);
    if (back.isEmpty()) return;
    if (backdrop_ != nullptr) backdrop_->hide();
    QWidget* parent = host_->Viewport();
    const bool editable = combo->editable != 0;
    // Enter is watched on the inner line edit, which only an editable combo box has and which is
    // hooked up at creation, so a change of mode needs a new widget. Deleting it clears the
    // guarded pointer, and the next test creates the replacement.
    if (combo_ != nullptr && comboEditable_ != editable) delete combo_.data();
    if (combo_ == nullptr) {
        combo_ = new QComboBox(parent);
        combo_->setObjectName(QStringLiteral("CellCombo"));
        combo_->setEditable(editable);
        combo_->setInsertPolicy(QComboBox::NoInsert);
        comboEditable_ = editable;
        // This signal comes only from a user's choice, so filling the box and setting its index
        // below do not end the edit.
        QObject::connect(combo_.data(), &QComboBox::activated, combo_.data(), [this](int index) {
            // Puts the chosen text in the line edit before EndEdit, which reads the box's current
            // text.
            if (combo_ != nullptr && combo_->isEditable())
                combo_->setEditText(combo_->itemText(index));
            EndEdit(kNone);
        });
        new EnterWatch(combo_, this);
        // An editable box passes the keyboard to its line edit, so the watch on the box alone
        // would not see Enter.
        if (combo_->lineEdit() != nullptr) new EnterWatch(combo_->lineEdit(), this);
    }
    combo_->clear();
    for (const std::wstring& choice : combo->choices) combo_->addItem(Q(choice));
    if (editable) {
        combo_->setEditText(Q(combo->value));
    } else {
        // The first choice that begins with the cell's value, in upper or lower case, is
        // preselected; with no match it is the first choice.
        const int found = combo_->findText(Q(combo->value), Qt::MatchStartsWith);
        combo_->setCurrentIndex(found >= 0 ? found : 0);
    }
    // A cell without choices opens no editor, even when it is editable.
    if (combo_->count() == 0) {
        combo_->hide();
        return;
    }
    const int height = std::min(combo_->sizeHint().height(), cell.height());
    combo_->setGeometry(cell.left(), cell.top() + (cell.height() - height) / 2, cell.width(),
                        height);
    combo_->show();
    combo_->raise();
    combo_->setFocus();
}

void CellEditState::OpenColor(const QRect& cell, CellInfo* info) {
    if (info->enable == 0) return;
    const QRect rect(QPoint(cell.left(), cell.top()), QPoint(cell.right() - 2, cell.bottom() - 1));
    if (rect.isEmpty()) return;
    // The picker fills the cell by itself, so a backdrop left from a text edit is not needed.
    if (backdrop_ != nullptr) backdrop_->hide();
    if (picker_ == nullptr) {
        picker_ = new CColorPicker(host_->Viewport());
        picker_->setObjectName(QStringLiteral("CellColor"));
        picker_->SetChosen([this] { EndEdit(kNone); });
    }
    auto* color = static_cast<ColorCellInfo*>(info);
    picker_->SetColor(QColor(color->red, color->green, color->blue));
    picker_->setGeometry(rect);
    picker_->show();
    picker_->raise();
    picker_->setFocus();
}

// The argument is the kind of edit that comes next, kNone for none; the one being closed is in
// kind_. Calling it with the current kind does nothing, so an editor that is open stays open.
void CellEditState::EndEdit(int kind) {
    if (kind == kind_) return;
    int alignment = 0;
    CellInfo* cell = host_->GetCell(row_, position_, &alignment);
    // Leaves kind_ as it was when the cell is gone or disabled; MoveTo relies on this to notice
    // the editor and hide it.
    if (cell == nullptr || cell->enable == 0) return;
    const int ending = kind_;
    // Set before the editor is hidden and the host is told, so a nested call with the same kind
    // returns at the first test instead of reporting twice.
    kind_ = kind;
    std::wstring value;
    bool report = false, ended = false;
    if (ending == kText && edit_ != nullptr && cell->kind == CELL_TEXT) {
        value = edit_->text().toStdWString();
        report = value != static_cast<TextCellInfo*>(cell)->value;
        PutAway(edit_, host_->Viewport());
        ended = true;
    } else if (ending == kCombo && combo_ != nullptr && cell->kind == CELL_COMBOBOX) {
        auto* combo = static_cast<ComboCellInfo*>(cell);
        value = combo_->currentText().toStdWString();
        // A combo cell with an empty option closes without a report, even if another choice was
        // made.
        report = value != combo->value && !combo->option.empty();
        PutAway(combo_, host_->Viewport());
        ended = true;
    } else if (ending == kColor && picker_ != nullptr && cell->kind == CELL_COLOR) {
        const QColor c = picker_->color();
        // The colour is turned into the cell's text form first, so the comparison and the report
        // both use text.
        value = FormatColorText(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                                static_cast<uint8_t>(c.blue()));
        report = value != static_cast<ColorCellInfo*>(cell)->value;
        PutAway(picker_, host_->Viewport());
        ended = true;
    }
    if (ended && backdrop_ != nullptr) backdrop_->hide();
    // Comes last, when the editor and backdrop are already hidden, so whatever the host does in
    // reply finds the edit ended. The cell's value is not changed here.
    if (report) host_->ReportCellChanged(row_, cell->msg, value);
}

// Drops the edit: what was typed is not reported. Resetting the row and position makes the next
// MoveTo to the same cell count as a move.
void CellEditState::HideAll() {
    if (backdrop_ != nullptr) backdrop_->hide();
    PutAway(picker_, host_->Viewport());
    PutAway(combo_, host_->Viewport());
    PutAway(edit_, host_->Viewport());
    row_ = -1;
    position_ = -1;
    kind_ = kNone;
}

void CellEditState::MoveTo(int64_t row, int position) {
    // Staying in the same cell must not close its editor.
    if (row == row_ && position == position_) return;
    // Has to run before row_ and position_ change, because EndEdit reads and reports the cell they
    // name.
    EndEdit(kNone);
    // An editor of a cell that cannot end (gone or disabled) is put away all the same.
    if (kind_ != kNone) HideAll();
    row_ = row;
    position_ = position;
}

void CellEditState::TrackHover(int64_t row, int position, bool pressed) {
    QWidget* viewport = host_->Viewport();
    // Repaints the button the mouse was last over, so that it loses its highlight even when the
    // mouse is now over no cell.
    if (!hover_.isNull()) {
        viewport->update(hover_.adjusted(1, 1, -1, -1));
        hover_ = QRect();
    }
    int alignment = 0;
    CellInfo* cell = host_->GetCell(row, position, &alignment);
    if (cell == nullptr || cell->enable == 0) return;
    const QRect rect = host_->CellRect(row, position).adjusted(2, 0, -2, 0);
    if (cell->kind == CELL_BUTTON) {
        // Only a press moves the clickable area; plain hovering leaves it, so BeginEdit tests
        // against the place where the button went down.
        if (pressed) {
            click_ = ButtonFaceRect(*host_, position, rect, alignment, viewport->fontMetrics());
        }
        hover_ = rect;
        viewport->update(rect.adjusted(1, 1, -1, -1));
    } else if (cell->kind == CELL_CHECK) {
        if (pressed) {
            click_ = CheckBoxRect(*cell, rect, alignment, viewport->fontMetrics(), host_->Style(),
                                  host_->Images());
        }
        viewport->update(rect.adjusted(2, 2, -2, -2));
    }
}

// Recomputes the clickable area of a button without a press or a repaint. Other kinds of cell and
// disabled ones leave the recorded area untouched.
void CellEditState::UpdateClickRect(int64_t row, int position) {
    int alignment = 0;
    CellInfo* cell = host_->GetCell(row, position, &alignment);
    if (cell == nullptr || cell->enable == 0 || cell->kind != CELL_BUTTON) return;
    const QRect rect = host_->CellRect(row, position).adjusted(2, 0, -2, 0);
    click_ = ButtonFaceRect(*host_, position, rect, alignment, host_->Viewport()->fontMetrics());
}

// Opens the menu at the lower left corner of the recorded face, so TrackHover or UpdateClickRect
// must have run for this button first. Returns 0 when the cell is not a button or no area is
// recorded.
int CellEditState::ShowMenuAtButton(QMenu& menu, int64_t row, int position) {
    int alignment = 0;
    CellInfo* cell = host_->GetCell(row, position, &alignment);
    if (cell == nullptr || cell->kind != CELL_BUTTON || click_.isNull()) return 0;
    return RunListMenu(menu, host_->Viewport()->mapToGlobal(click_.bottomLeft()));
}

// The colour picker and its palette: common/listctrl/ColorPalette.cc.

}  // namespace Orvane3
