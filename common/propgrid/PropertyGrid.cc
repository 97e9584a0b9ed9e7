/*
 * Shows a property sheet as a two-column tree with a description line under it, and supplies the
 * editors for the value column. When a cell is edited, the delegate builds a widget for the item's
 * kind, fills it from the item's value, and on leaving reads it back as text and hands that to the
 * model's Commit, unless nothing changed. The grid widget keeps the tree's open categories in step
 * with the items and fits the caption column to the visible captions. Two flags, building_ and
 * fitting_, tell the grid's own changes from the user's, because Qt sends the same signals for
 * both. They must be set around any expansion or column width change made in code.
 */
#include "common/propgrid/PropertyGrid.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "common/QtText.h"
#include "common/propgrid/FileDialog.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

// The longest face name FontValueOf keeps, counted in wchar_t units.
constexpr int kMaxFontFace = 31;

// A text with a button beside it (browse, colour, font): the button fills the text and
// commits at once.
class CButtonEdit final : public QWidget {
public:
    explicit CButtonEdit(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        edit = new QLineEdit(this);
        button = new QToolButton(this);
        button->setText(QStringLiteral("..."));
        row->addWidget(edit, 1);
        row->addWidget(button);
        // The view gives focus to the editor widget it opens. The proxy passes it on to the line
        // edit, so the user can type at once.
        setFocusProxy(edit);
    }
    QLineEdit* edit;
    QToolButton* button;
};

// A number with up and down arrows that keep it on the spin item's grid.
class CSpinEditor final : public QWidget {
public:
    CSpinEditor(QWidget* parent, const SpinSetup& spin) : QWidget(parent), spin_(spin) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        edit = new QLineEdit(this);
        up = new QToolButton(this);
        down = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        down->setArrowType(Qt::DownArrow);
        row->addWidget(edit, 1);
        row->addWidget(down);
        row->addWidget(up);
        setFocusProxy(edit);
    }
    // Takes the number from the text as it stands, including typing not yet committed, and writes
    // the stepped number back as display text. The model hears nothing until the view commits the
    // editor.
    void Step(bool increase) {
        edit->setText(Q(
            SpinDisplayText(SpinArrowValue(edit->text().toStdWString(), increase, spin_), spin_)));
    }
    QLineEdit* edit;
    QToolButton* up;
    QToolButton* down;

private:
    // A copy, so stepping does not depend on the item the editor was made for.
    SpinSetup spin_;
};

// A bit mask chosen from the options in a menu of check boxes.
class CFlagsEditor final : public QToolButton {
public:
    // Builds one checkable action per option, with the option's bits kept as the action's data.
    // The menu is the only store of the mask: Mask, SetMask and ShowMask all walk its actions.
    CFlagsEditor(QWidget* parent, const std::vector<PropertyOption>& options)
        : QToolButton(parent) {
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* menu = new QMenu(this);
        for (const PropertyOption& o : options) {
            QAction* action = menu->addAction(Q(o.text));
            action->setCheckable(true);
            action->setData(static_cast<qlonglong>(o.data));
            connect(action, &QAction::toggled, this, [this] { ShowMask(); });
        }
        // menu() returns null until this call, and the three mask methods use it unchecked, so no
        // action may be ticked before it.
        setMenu(menu);
    }
    // Joins the data of the ticked options with a bitwise or: options 1 and 4 ticked give 5, none
    // ticked gives 0.
    int64_t Mask() const {
        int64_t mask = 0;
        for (QAction* action : menu()->actions()) {
            if (action->isChecked()) mask |= action->data().toLongLong();
        }
        return mask;
    }
    // Ticks the options that share a bit with the mask: 5 against options 1, 2 and 4 ticks 1 and
    // 4. An option whose data is 0 shares no bit and stays unticked.
    void SetMask(int64_t mask) {
        for (QAction* action : menu()->actions()) {
            action->setChecked((mask & action->data().toLongLong()) != 0);
        }
        // The toggled signal comes only when a tick changes, so a mask that matches the present
        // ticks needs this call to set the text.
        ShowMask();
    }

private:
    // The button's text is the ticked captions in menu order, joined with "; ", and empty when
    // none is ticked.
    void ShowMask() {
        QStringList names;
        for (QAction* action : menu()->actions()) {
            if (action->isChecked()) names << action->text();
        }
        setText(names.join(QStringLiteral("; ")));
    }
};

// A slider with its number beside it.
class CSliderEditor final : public QWidget {
public:
    CSliderEditor(QWidget* parent, int min, int max) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(2, 0, 2, 0);
        slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(min, max);
        number = new QLabel(this);
        number->setMinimumWidth(30);
        row->addWidget(slider, 1);
        row->addWidget(number);
        // Runs only when the value changes. Setting the value the slider already has leaves the
        // label alone, which is why setEditorData writes the number itself.
        connect(slider, &QSlider::valueChanged, number,
                [this](int value) { number->setText(QString::number(value)); });
        setFocusProxy(slider);
    }
    QSlider* slider;
    QLabel* number;
};

}  // namespace

// Arial at 10 points gives "Arial;10", and "Arial;10;" when bold: the third piece is empty and its
// separator alone marks bold.
std::wstring FontValueOf(const QString& family, int pointSize, bool bold) {
    std::wstring face = family.toStdWString();
    if (face.size() > static_cast<size_t>(kMaxFontFace)) face.resize(kMaxFontFace);
    std::wstring value = face + L";" + platform::FormatInt(pointSize);
    if (bold) value += L";";
    return value;
}

// "C:/data" becomes "C:/data/", while a path that already ends in a slash, or an empty one, comes
// back unchanged.
std::wstring FolderValueOf(const std::wstring& path) {
    if (path.empty() || path.back() == L'/') return path;
    return path + L"/";
}

CPropertyGridDelegate::CPropertyGridDelegate(CPropertyGridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Picks the editor by the item's kind. Returning null means the cell gets no editor, which holds
// for the caption column and for an index without an item.
QWidget* CPropertyGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    const PropertyItem* item = model_->ItemAt(index);
    if (item == nullptr || index.column() != CPropertyGridModel::ValueColumn) return nullptr;
    // Commits and closes an editor without waiting for it to lose focus. The commit must come
    // first, since the view lets go of the editor when it is closed. The signals are not const but
    // createEditor is, hence the cast.
    auto commitNow = [this](QWidget* editor) {
        auto* self = const_cast<CPropertyGridDelegate*>(this);
        emit self->commitData(editor);
        emit self->closeEditor(editor);
    };
    switch (item->kind) {
        case PropertyKind::Combox:
        case PropertyKind::Enum: {
            auto* combo = new QComboBox(parent);
            // Only an unconstrained Combox item takes free text; the other lists allow nothing but
            // their options.
            combo->setEditable(item->kind == PropertyKind::Combox && !item->constrained);
            for (const PropertyOption& o : item->options) {
                // The option's number travels as the entry's data, in the same qlonglong type that
                // setEditorData searches for with findData.
                combo->addItem(Q(o.text), static_cast<qlonglong>(o.data));
            }
            return combo;
        }
        case PropertyKind::Flags:
            return new CFlagsEditor(parent, item->options);
        case PropertyKind::Slider:
            return new CSliderEditor(parent, item->sliderMin, item->sliderMax);
        case PropertyKind::Spin: {
            auto* spin = new CSpinEditor(parent, item->spin);
            // With the editor as context object, the connection ends when the editor is destroyed.
            connect(spin->up, &QToolButton::clicked, spin, [spin] { spin->Step(true); });
            connect(spin->down, &QToolButton::clicked, spin, [spin] { spin->Step(false); });
            return spin;
        }
        case PropertyKind::File:
        case PropertyKind::Folder:
        case PropertyKind::Color:
        case PropertyKind::Font: {
            auto* edit = new CButtonEdit(parent);
            // Kind, extension and filter are copied because the click comes later, and the dialogs
            // run their own event loop. The item pointer could be stale by then if the sheet was
            // replaced.
            const PropertyKind kind = item->kind;
            const std::wstring ext = item->fileExt;
            const std::wstring filter = item->filter;
            connect(edit->button, &QToolButton::clicked, edit, [=] {
                const std::wstring current = edit->edit->text().toStdWString();
                // Stays empty when the user cancels, whichever dialog was shown.
                std::optional<std::wstring> chosen;
                if (kind == PropertyKind::File || kind == PropertyKind::Folder) {
                    FileDialogRequest request;
                    request.kind = kind == PropertyKind::Folder ? FileDialogRequest::Folder
                                                                : FileDialogRequest::Open;
                    request.title = kind == PropertyKind::Folder ? L"Select folder" : L"";
                    request.defaultExt = ext;
                    request.initialPath = current;
                    request.filter = filter;
                    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
                    chosen = ShowFileDialog(request);
                    if (chosen && kind == PropertyKind::Folder) chosen = FolderValueOf(*chosen);
                } else if (kind == PropertyKind::Color) {
                    const QColor color = QColorDialog::getColor(ColorOfValue(current), edit);
                    // A cancelled colour dialog returns an invalid colour.
                    if (color.isValid()) chosen = ValueOfColor(color);
                } else {
                    bool ok = false;
                    const QFont font = QFontDialog::getFont(&ok, edit->font(), edit);
                    if (ok) chosen = FontValueOf(font.family(), font.pointSize(), font.bold());
                }
                // After a cancel the text is left as it was and the editor stays open.
                if (!chosen) return;
                edit->edit->setText(Q(*chosen));
                commitNow(edit);
            });
            return edit;
        }
        default:
            // The remaining kinds that can be edited get Qt's standard editor. The model's
            // EditRole data is a string, so that is a line edit, which setModelData reads in its
            // QLineEdit branch.
            return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

// Fills the editor from the item's stored value. The editors defined above have no Q_OBJECT macro,
// so they are told apart with dynamic_cast and not qobject_cast.
void CPropertyGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const PropertyItem* item = model_->ItemAt(index);
    if (item == nullptr) return;
    const QString value = Q(item->value);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (item->kind == PropertyKind::Enum) {
            // Enum values are the option's number as text, so the entry is found by data and not
            // by caption. With no match findData gives -1, which selects nothing.
            combo->setCurrentIndex(combo->findData(value.toLongLong()));
        } else {
            const int at = combo->findText(value);
            if (at >= 0) combo->setCurrentIndex(at);
            // The edit text is set even after a match by index, so a value that is not among the
            // options is still shown as it is.
            if (combo->isEditable()) combo->setEditText(value);
        }
    } else if (auto* flags = dynamic_cast<CFlagsEditor*>(editor)) {
        flags->SetMask(value.toLongLong());
    } else if (auto* slider = dynamic_cast<CSliderEditor*>(editor)) {
        // The slider clamps the value to its range. The label is then written from the slider, so
        // both show the same number.
        slider->slider->setValue(value.toInt());
        slider->number->setText(QString::number(slider->slider->value()));
    } else if (auto* spin = dynamic_cast<CSpinEditor*>(editor)) {
        // The spin editor works on display text, unlike the others, which get the raw value. Step
        // and setModelData both count on this.
        spin->edit->setText(Q(DisplayText(*item)));
    } else if (auto* button = dynamic_cast<CButtonEdit*>(editor)) {
        button->edit->setText(value);
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

// Turns the editor's state back into text, in the same order of tests as setEditorData, and passes
// it to Commit. An unknown editor type changes nothing.
void CPropertyGridDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                         const QModelIndex& index) const {
    const PropertyItem* item = model_->ItemAt(index);
    if (item == nullptr) return;
    std::wstring text;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // An Enum reports the chosen option's number, a Combox the text itself.
        text = item->kind == PropertyKind::Enum
                   ? platform::FormatInt(combo->currentData().toLongLong())
                   : combo->currentText().toStdWString();
    } else if (auto* flags = dynamic_cast<CFlagsEditor*>(editor)) {
        text = platform::FormatInt(flags->Mask());
    } else if (auto* slider = dynamic_cast<CSliderEditor*>(editor)) {
        text = platform::FormatInt(slider->slider->value());
    } else if (auto* spin = dynamic_cast<CSpinEditor*>(editor)) {
        text = spin->edit->text().toStdWString();
    } else if (auto* button = dynamic_cast<CButtonEdit*>(editor)) {
        text = button->edit->text().toStdWString();
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        text = line->text().toStdWString();
    } else {
        return;
    }
    // Leaving an editor unchanged is no change.
    if (item->kind != PropertyKind::Spin && text == item->value) return;
    // A spin editor holds display text, which may differ from the stored value although the user
    // changed nothing. So the text is first turned into the value it would report, and that is
    // compared.
    if (item->kind == PropertyKind::Spin && ReportedValue(*item, text) == item->value) return;
    model_->Commit(index, text);
}

void CPropertyGridDelegate::updateEditorGeometry(QWidget* editor,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const {
    // The editor takes the whole cell. Qt's default would use only the text area, which starts
    // beside the swatch in a colour item.
    editor->setGeometry(option.rect);
}

// Builds the widgets and connects the view's signals. The model must be set before the selection
// model is connected, because setModel gives the view a new selection model.
CPropertyGrid::CPropertyGrid(QWidget* parent)
    : QWidget(parent),
      model_(new CPropertyGridModel(this)),
      view_(new QTreeView(this)),
      description_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    view_->setObjectName(QStringLiteral("PropertyGridView"));
    view_->setModel(model_);
    view_->setItemDelegate(new CPropertyGridDelegate(model_, view_));
    view_->setAlternatingRowColors(true);
    // Includes the trigger for a changed current cell, so an editor opens as soon as its cell is
    // reached.
    view_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    view_->setUniformRowHeights(true);
    // Sheets nest three levels deep in a narrow pane: a small indentation leaves the captions
    // room to be read.
    view_->setIndentation(12);
    // The caption column fits its captions, the value column takes the rest.
    view_->header()->setStretchLastSection(true);
    // Interactive mode lets both the user and setColumnWidth change the width.
    view_->header()->setSectionResizeMode(CPropertyGridModel::CaptionColumn,
                                          QHeaderView::Interactive);
    // A resize outside FitCaptionColumn counts as the user's. Nothing resets userSized_, so from
    // then on the grid leaves the column alone.
    connect(view_->header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (!fitting_ && section == CPropertyGridModel::CaptionColumn) userSized_ = true;
    });
    description_->setObjectName(QStringLiteral("PropertyGridDescription"));
    description_->setWordWrap(true);
    description_->setMinimumHeight(40);
    description_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    description_->setFrameShape(QFrame::StyledPanel);
    column->addWidget(view_, 1);
    column->addWidget(description_);
    // While SetSheet is building, expansion follows the sheet and is not reported back as the
    // user's choice.
    connect(view_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (building_) return;
        const PropertyItem* item = model_->ItemAt(index);
        if (item != nullptr && !item->enabled) {
            // A disabled category cannot be opened.
            building_ = true;
            // The guard keeps the collapsed handler below from reporting this, so the item's value
            // stays as it was.
            view_->collapse(index);
            building_ = false;
            return;
        }
        model_->SetExpandedByUser(index, true);
    });
    connect(view_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!building_) model_->SetExpandedByUser(index, false);
    });
    // Opening a category may bring longer captions into sight.
    connect(view_, &QTreeView::expanded, this, [this] {
        if (!building_) FitCaptionColumn();
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShowDescription(current); });
}

// The guard covers both the model reset and the expansion that follows, so showing a sheet commits
// no values.
void CPropertyGrid::SetSheet(PropertySheet sheet, bool keepBaseline) {
    building_ = true;
    model_->SetSheet(std::move(sheet), keepBaseline);
    ApplyExpansion(QModelIndex());
    building_ = false;
    // Resetting the model drops the current item without a currentChanged signal, so the old
    // description has to be cleared here.
    description_->clear();
    // Comes after the expansion, since only captions under open categories are measured.
    FitCaptionColumn();
}

void CPropertyGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width limit depends on the viewport, so the column is fitted again with each resize.
    FitCaptionColumn();
}

void CPropertyGrid::FitCaptionColumn() {
    if (userSized_ || model_->rowCount() == 0) return;
    const int available = view_->viewport()->width();
    if (available <= 0) return;
    // The widest caption of the items that can be seen, with its indentation; the values keep
    // at least a third of the width (a caption longer than that is cut, and its tip shows it).
    int wanted = 0;
    // A std::function, because the lambda has to call itself for open categories.
    std::function<void(const QModelIndex&, int)> widest = [&](const QModelIndex& parent,
                                                                 int depth) {
        for (int row = 0; row < model_->rowCount(parent); ++row) {
            const QModelIndex index = model_->index(row, CPropertyGridModel::CaptionColumn, parent);
            // Categories have a bold font from the model and need more room. The other captions
            // return no font and are measured in the view's.
            const QVariant font = model_->data(index, Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : view_->font());
            // With an indentation of 12, a caption 50 pixels wide at the top level asks for 50 +
            // 12 + 12 = 74, and two levels deeper for 50 + 36 + 12 = 98.
            const int width = metrics.horizontalAdvance(index.data().toString()) +
                              view_->indentation() * (depth + 1) + 12;
            wanted = std::max(wanted, width);
            if (view_->isExpanded(index)) widest(index, depth + 1);
        }
    };
    widest(QModelIndex(), 0);
    // A viewport of 300 allows up to 200. Below 90 the floor of 60 wins over the two thirds, which
    // also keeps the upper bound of std::clamp from falling under its lower one.
    const int most = std::max(60, available * 2 / 3);
    // setColumnWidth sends sectionResized before it returns. Without the flag the first fit would
    // pass for the user's own and be the last.
    fitting_ = true;
    view_->setColumnWidth(CPropertyGridModel::CaptionColumn, std::clamp(wanted, 60, most));
    fitting_ = false;
}

void CPropertyGrid::Clear() {
    SetSheet(PropertySheet());
}

// Sets each category from its item and goes into closed ones too, so nested categories already
// have the right state when the outer one is opened. Other items are skipped.
void CPropertyGrid::ApplyExpansion(const QModelIndex& parent) {
    for (int row = 0; row < model_->rowCount(parent); ++row) {
        const QModelIndex index = model_->index(row, 0, parent);
        const PropertyItem* item = model_->ItemAt(index);
        if (item == nullptr || item->kind != PropertyKind::Category) continue;
        view_->setExpanded(index, item->expanded);
        ApplyExpansion(index);
    }
}

void CPropertyGrid::ShowDescription(const QModelIndex& index) {
    const PropertyItem* item = model_->ItemAt(index);
    if (item == nullptr) {
        description_->clear();
        return;
    }
    // The label shows rich text, so caption and tip are escaped: "A<B" becomes "A&lt;B". Passing
    // both to one arg call also keeps a "%2" inside the caption from being replaced by the tip.
    description_->setText(QStringLiteral("<b>%1</b><br>%2")
                              .arg(Q(item->caption).toHtmlEscaped(), Q(item->tip).toHtmlEscaped()));
}

// Returns the label's text with its markup, not the plain caption and tip.
QString CPropertyGrid::description() const {
    return description_->text();
}

}  // namespace Orvane3
