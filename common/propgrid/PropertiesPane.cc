/*
 * Connects a property grid to the object being shown: the object's XML becomes the grid's sheet,
 * and each committed edit goes back through SetProperty. While such a call runs, the grid's editor
 * is still active, so rebuilds asked for meanwhile are only flagged and run later from a zero
 * timer. A refused edit is remembered by path and undone in the next rebuild.
 */
#include "common/propgrid/PropertiesPane.h"

#include <QTimer>
#include <QVBoxLayout>

#include "platform/prompt.h"

namespace Orvane3 {

CPropertiesPane::CPropertiesPane(QWidget* parent)
    : QWidget(parent), grid_(new CPropertyGrid(this)) {
    setObjectName(QStringLiteral("PropertiesPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(grid_);
    grid_->SetHighlightChanged(true);
    connect(grid_->model(), &CPropertyGridModel::valueCommitted, this,
            &CPropertiesPane::OnCommitted);
}

CPropertiesPane::~CPropertiesPane() {
    // Empties the grid while the pane's members still exist; the grid itself goes later, as a
    // child widget.
    grid_->Clear();
}

BOOL CPropertiesPane::SetPropertyAccess(IPropertyAccess* sheet) {
    // Setting the same object again does not tell it that it is no longer shown.
    if (current_ != nullptr && current_ != sheet) {
        try {
            current_->ClearShown();
        } catch (...) {
            // The old object's trouble does not keep the new one out.
        }
    }
    current_ = sheet;
    // The remembered refusals belong to the old object's paths.
    reverts_.clear();
    if (committing_) {
        // Set from the object's change handler: the grid's editor is still on the stack.
        freshQueued_ = true;
        QueueRebuild();
        return TRUE;
    }
    if (sheet == nullptr) {
        grid_->Clear();
        return TRUE;
    }
    try {
        return Rebuild(false);
    } catch (...) {
        grid_->Clear();
        return FALSE;
    }
}

BOOL CPropertiesPane::BuildGrid() {
    if (committing_) {
        QueueRebuild();
        return TRUE;
    }
    return Rebuild(true);
}

BOOL CPropertiesPane::Rebuild(bool keepBaseline) {
    // Clearing the flag also cancels a waiting timer, which finds nothing left to do.
    rebuildQueued_ = false;
    // A newly set object has no earlier values to compare with, so this wins over the timer's
    // request to keep the baseline.
    if (freshQueued_) keepBaseline = false;
    freshQueued_ = false;
    std::map<std::wstring, Revert> reverts;
    // Swapped out before anything can fail, so a refusal affects one rebuild at most.
    reverts.swap(reverts_);
    std::wstring xml;
    PropertySheet sheet;
    if (current_ == nullptr || !current_->GetProperties(&xml) || !BuildPropertySheet(xml, sheet)) {
        grid_->Clear();
        return FALSE;
    }
    // A refused value that the object's sheet still holds gives way to the value shown before.
    for (const auto& [path, revert] : reverts) {
        PropertyItem* item = sheet.Find(path);
        // Say 10 was shown and 99 refused: if the sheet still says 99, 10 is put back; if the
        // object settled on 50, 50 stays.
        if (item == nullptr || item->value != revert.refused) continue;
        item->value = revert.previous;
        // A category's value is its open state, so the flag has to follow the restored text.
        if (item->kind == PropertyKind::Category) item->expanded = revert.previous == L"1";
    }
    grid_->SetSheet(std::move(sheet), keepBaseline);
    return TRUE;
}

void CPropertiesPane::QueueRebuild() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    // Not now: the grid's editor that reported the change is still on the stack.
    QTimer::singleShot(0, this, [this] {
        if (!rebuildQueued_) return;
        if (current_ == nullptr) {
            rebuildQueued_ = freshQueued_ = false;
            grid_->Clear();
            return;
        }
        try {
            Rebuild(true);
        } catch (...) {
            grid_->Clear();
        }
    });
}

void CPropertiesPane::OnCommitted(const QString& pathText, const QString& valueText,
                                  const QString& previousText) {
    if (current_ == nullptr) return;
    const std::wstring path = pathText.toStdWString();
    const std::wstring value = valueText.toStdWString();
    // An empty text is not offered to the object; the rebuild brings its own value back.
    if (value.empty()) {
        QueueRebuild();
        return;
    }
    std::wstring error;
    BOOL taken = FALSE;
    // The change handler may set another object, so the one asked is kept for the comparison after
    // the call.
    IPropertyAccess* asked = current_;
    committing_ = true;
    try {
        taken = asked->SetProperty(path.c_str(), value.c_str(), &error);
    } catch (...) {
        taken = FALSE;
    }
    // Reached after an exception too; left set, it would make every later rebuild wait for the
    // timer.
    committing_ = false;
    // A refusal from an object that is no longer current is dropped, since its path means nothing
    // in the new sheet.
    if (taken || current_ != asked) return;
    reverts_[path] = Revert{value, previousText.toStdWString()};
    QueueRebuild();
    if (!error.empty()) platform::MessageBox(this, error, L"错误", MB_OK);
}

}  // namespace Orvane3
