// What the tests of the main program read off its panes, as a user sees them.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <functional>

#include "Orvane/frame/MainFrame.h"
#include "common/propgrid/PropertiesPane.h"

namespace testsupport {

// The value cell of the property pane's row with that caption, anywhere in its tree; invalid
// when the pane shows no such row.
inline QModelIndex PropertyPaneRow(Orvane3::CMainFrame& frame, const QString& caption) {
    auto* pane = frame.propertyPane()->findChild<Orvane3::CPropertiesPane*>();
    if (pane == nullptr) return {};
    QAbstractItemModel* model = pane->grid()->model();
    std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex name = model->index(row, 0, parent);
            if (name.data().toString() == caption) return model->index(row, 1, parent);
            if (QModelIndex found = walk(name); found.isValid()) return found;
        }
        return QModelIndex();
    };
    return walk({});
}

}  // namespace testsupport
