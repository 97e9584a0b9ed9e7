// The main program: the application, its main frame and the command line.
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <string>

#include "Orvane/core/CrashHandler.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/QtPrompt.h"
#include "common/propgrid/QtFileDialog.h"
#include "platform/folders.h"

namespace {

// Test hooks, read from the environment: ORVANE_AUTOCLOSE_MS closes the main window that many
// milliseconds after start; ORVANE_TEST_CRASH makes the program crash once it has started.
int EnvInt(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Orvane3::InstallCrashHandler("Orvane", platform::SettingsDir());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setOrganizationName(QStringLiteral("Halvorne"));
    Orvane3::InstallQtPrompt();
    Orvane3::InstallQtFileDialogs();

    auto* frame = new Orvane3::CMainFrame();
    frame->setAttribute(Qt::WA_DeleteOnClose);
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
    if (const int ms = EnvInt("ORVANE_AUTOCLOSE_MS"); ms > 0) {
        QTimer::singleShot(ms, frame, [frame] { frame->close(); });
    }
    return QApplication::exec();
}
