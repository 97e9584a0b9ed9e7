#include "common/propgrid/QtFileDialog.h"

#include <QFileDialog>

#include "common/propgrid/FileDialog.h"

namespace Orvane3 {

void InstallQtFileDialogs() {
    SetFileDialogHandler([](const FileDialogRequest& r) -> std::optional<std::wstring> {
        QFileDialog dialog(r.parent, QString::fromStdWString(r.title),
                           QString::fromStdWString(r.initialPath));
        if (r.kind == FileDialogRequest::Folder) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            const bool save = r.kind == FileDialogRequest::Save;
            dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            dialog.setFileMode(save
                                   ? QFileDialog::AnyFile
                                   : ((r.flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile));
            if (!r.defaultExt.empty())
                dialog.setDefaultSuffix(QString::fromStdWString(r.defaultExt));
            const std::wstring filter = QtFilterOf(r.filter);
            if (!filter.empty()) dialog.setNameFilter(QString::fromStdWString(filter));
            dialog.setOption(QFileDialog::DontConfirmOverwrite,
                             (r.flags & OFN_OVERWRITEPROMPT) == 0);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().front().toStdWString();
    });
}

}  // namespace Orvane3
