/*
 * Answers the program's file-dialog requests with a QFileDialog. InstallQtFileDialogs registers
 * one handler, which sets up the dialog from the request, runs it modally and returns the chosen
 * path, or nullopt on cancel. For open and save dialogs, FilterSuffix keeps the default extension
 * in step with the filter the user picks.
 */
#include "common/propgrid/QtFileDialog.h"

#include <QFileDialog>

#include "common/propgrid/FileDialog.h"

namespace Orvane3 {

namespace {

// The extension of a filter's first pattern ("CSV文件 (*.csv *.txt)" gives "csv"); empty for
// a pattern of no single extension.
QString FilterSuffix(const QString& filter) {
    // The last "(" is used because the filter's name may contain parentheses itself.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const QString patterns =
        open < 0 ? filter : filter.mid(open + 1).section(QLatin1Char(')'), 0, 0);
    const QString first = patterns.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    // "*.tar.gz" gives "tar.gz", while "*.*" leaves "*" and is turned down by the wildcard test
    // below.
    if (!first.startsWith(QLatin1String("*."))) return {};
    const QString suffix = first.mid(2);
    if (suffix.isEmpty() || suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')))
        return {};
    return suffix;
}

}  // namespace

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
            // A save must accept a name that does not exist yet; an open insists on an existing
            // file only when the request asks for it.
            dialog.setFileMode(save
                                   ? QFileDialog::AnyFile
                                   : ((r.flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile));
            if (!r.defaultExt.empty())
                dialog.setDefaultSuffix(QString::fromStdWString(r.defaultExt));
            const std::wstring filter = QtFilterOf(r.filter);
            if (!filter.empty()) {
                dialog.setNameFilter(QString::fromStdWString(filter));
                // A name typed without an extension takes the chosen filter's, so that the
                // file is of the kind the filter names.
                QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                                 [&dialog](const QString& chosen) {
                                     // Capturing the dialog by reference is sound because the
                                     // connection belongs to the dialog and ends with it. A filter
                                     // without a single extension, such as "*.*", leaves the
                                     // earlier default suffix in place.
                                     const QString suffix = FilterSuffix(chosen);
                                     if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
                                 });
            }
            // The sense is reversed: Qt asks before overwriting by default, so the option is
            // switched on when the request lacks the prompt flag.
            dialog.setOption(QFileDialog::DontConfirmOverwrite,
                             (r.flags & OFN_OVERWRITEPROMPT) == 0);
        }
        // The list is tested as well because front() below needs an entry.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        if (r.chosenFilter) {
            // The caller gets a position counted from 1, with 0 for a filter not in the list.
            // After a cancel its variable is left untouched.
            const int index = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
            *r.chosenFilter = index >= 0 ? index + 1 : 0;
        }
        return dialog.selectedFiles().front().toStdWString();
    });
}

}  // namespace Orvane3
