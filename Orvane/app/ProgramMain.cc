// The main program's start-up and run: the application, its main frame and the command line.
#include "Orvane/app/ProgramMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Orvane/core/CrashHandler.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/QtPrompt.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "common/propgrid/FileDialog.h"
#include "common/propgrid/QtFileDialog.h"
#include "platform/folders.h"

namespace Orvane3 {
namespace {

// Test hooks, read from the environment: ORVANE_AUTOCLOSE_MS closes the main window that many
// milliseconds after start; ORVANE_TEST_CRASH makes the program crash once it has started.
int EnvInt(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

// The close hook is armed before anything can ask the user, so that a box shown at start-up
// (a damaged file on the command line, a last project that came in only in part) cannot keep
// the program open.  When it fires it first cancels the box or dialog in front, writing the
// box's text to standard error for the caller to read, and closes the window once the
// application's own event loop runs (`running`), checking again every 100 ms.
void ArmAutoClose(QWidget* frame, int ms, const bool* running) {
    auto* timer = new QTimer(frame);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, frame, [timer, frame, running] {
        timer->setInterval(100);
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                std::fprintf(stderr, "Orvane: the box \"%s\" is closed\n",
                             box->text().toUtf8().constData());
            }
            // A question with a "No" answer (save the project first?) is answered "No", so
            // that the close it belongs to goes on; anything else is cancelled.
            QAbstractButton* no = nullptr;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QStringLiteral("否")) no = button;
            }
            if (no != nullptr) {
                no->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
            return;
        }
        if (*running) frame->close();
    });
    timer->start();
}

// The project's save dialog (a node's data export) through the program's file dialogs.
bool AskSaveFile(const SaveFileRequest& request, std::wstring* path) {
    FileDialogRequest dialog;
    dialog.kind = FileDialogRequest::Save;
    dialog.parent = QApplication::activeWindow();
    dialog.title = request.title;
    dialog.defaultExt = request.defaultExtension;
    dialog.initialPath = request.fileName;
    dialog.filter = request.filter;
    dialog.flags = request.flags;
    dialog.chosenFilter = request.chosenFilter;
    const std::optional<std::wstring> chosen = ShowFileDialog(dialog);
    if (!chosen || chosen->empty()) return false;
    *path = *chosen;
    return true;
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramHooks& hooks) {
    InstallCrashHandler("Orvane", platform::SettingsDir());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setOrganizationName(QStringLiteral("Halvorne"));
    InstallQtPrompt();
    InstallQtFileDialogs();

    // The project with its nodes, the data manager and the device lists.  Node 0 needs the
    // configuration view ("Views/Configuration.so"): without it there is no project.
    ProjectOptions project;
    project.requireAnalysisViews = true;
    project.saveFileDialog = AskSaveFile;
    FrameOptions options;
    options.project = std::make_unique<COVFrameProject>(std::move(project));
    // Closed while the project would not stop: a module's thread may never end, and closing
    // the project would wait for it.  The settings and the last project are written by then.
    options.endWithoutClosing = [] {
        std::fflush(nullptr);
        std::_Exit(0);
    };

    auto* frame = new CMainFrame(std::move(options));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    static bool running = false;
    if (const int ms = EnvInt("ORVANE_AUTOCLOSE_MS"); ms > 0) ArmAutoClose(frame, ms, &running);
    if (!frame->Create()) {
        delete frame;
        return 1;
    }
    frame->show();

    // Only the first file argument counts.
    std::wstring file;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (!args[i].startsWith(QLatin1Char('-'))) {
            file = args[i].toStdWString();
            break;
        }
    }
    frame->HandleCommandLine(file);

    if (std::getenv("ORVANE_TEST_CRASH") != nullptr) {
        QTimer::singleShot(0, [] { std::raise(SIGSEGV); });
    }
    QTimer::singleShot(0, [] { running = true; });
    if (hooks.started) {
        QTimer::singleShot(0, frame, [frame, started = hooks.started] { started(*frame); });
    }
    return QApplication::exec();
}

}  // namespace Orvane3
