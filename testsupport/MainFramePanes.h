// The main frame as the tests of the program make it, and what they read off its panes, as a
// user sees them.
#pragma once

#include <QAbstractItemModel>
#include <QSize>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "common/propgrid/PropertiesPane.h"

namespace testsupport {

// A main frame over the real project, shown at `size`: its settings in `settingsDir`, no saved
// window layout and an update check that starts nothing.  Null when the frame cannot be made.
inline std::unique_ptr<Orvane3::CMainFrame> ShowTestFrame(const std::string& settingsDir,
                                                          ::ProjectOptions projectOptions,
                                                          QSize size) {
    Orvane3::FrameOptions options;
    options.project = std::make_unique<COVFrameProject>(std::move(projectOptions));
    options.settingsDir = settingsDir;
    options.restoreLayout = false;
    options.updateLauncher = [](const std::filesystem::path&, const std::vector<std::wstring>&) {
        return true;
    };
    auto frame = std::make_unique<Orvane3::CMainFrame>(std::move(options));
    if (!frame->Create()) return nullptr;
    frame->resize(size);
    frame->show();
    return frame;
}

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
