// The property grid: a tree of the sheet's items with one editor per item kind, and a
// description line under it with the selected item's tip.  Values the user gives the items
// come out of the model (CPropertyGridModel::valueCommitted).
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

#include "common/propgrid/PropertyGridModel.h"

class QLabel;
class QTreeView;

namespace Orvane3 {

// Editors of the value column, one kind each.
class CPropertyGridDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CPropertyGridDelegate(CPropertyGridModel* model, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    CPropertyGridModel* model_;
};

class CPropertyGrid final : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyGrid(QWidget* parent = nullptr);

    // Shows a sheet: categories expanded as their VALUE says.  `keepBaseline`: a rebuild of
    // the sheet shown, whose changed items stay marked (CPropertyGridModel::SetSheet).
    void SetSheet(PropertySheet sheet, bool keepBaseline = false);
    void Clear();
    // Changed values are shown in bold.
    void SetHighlightChanged(bool on) { model_->SetHighlightChanged(on); }

    CPropertyGridModel* model() const { return model_; }
    QTreeView* view() const { return view_; }
    // The description shown for the selected item.
    QString description() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyExpansion(const QModelIndex& parent);
    // The caption column as wide as its widest caption, leaving the values room.
    void FitCaptionColumn();
    void ShowDescription(const QModelIndex& index);

    CPropertyGridModel* model_;
    QTreeView* view_;
    QLabel* description_;
    bool building_ = false;
    bool fitting_ = false;
    bool userSized_ = false;  // the user moved the column divider: left as the user set it
};

// The value a font dialog's choice gives a font item: "face;size", with a third piece when
// bold; the face is cut to 31 characters, as the font record holds no more.
std::wstring FontValueOf(const QString& family, int pointSize, bool bold);
// A folder chosen in a folder item: the path with one trailing separator.
std::wstring FolderValueOf(const std::wstring& path);

}  // namespace Orvane3
