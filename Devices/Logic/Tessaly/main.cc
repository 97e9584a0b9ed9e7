// Tessaly: the device server.  It keeps the table of analyzers, answers the command protocol
// on 127.0.0.1 and, with a tray, shows its icon, menu and notices.
//
//   Tessaly [--no-tray] [--port N]
// --no-tray runs without any window (servers and tests); --port listens on another port than
// 65432 (also taken from ORVANE_SERVER_PORT).  One instance runs per port and user: a second
// start ends at once with exit code 0.  Exit code 1: the port could not be bound, or the
// lock that keeps a single instance could not be had.  A crash writes a report (the signal and
// a back trace) to "Tessaly.crash" in the settings folder and ends with exit code 255.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Devices/Logic/Tessaly/NetServer.h"
#include "Devices/Logic/Tessaly/TrayCore.h"
#include "Orvane/core/CrashHandler.h"
#include "platform/folders.h"
#include "platform/text.h"

#ifdef TESSALY_WITH_TRAY
#include <QApplication>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "Devices/Logic/Tessaly/TrayWindow.h"
#endif

namespace {

bool ParsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 1 || v > 65535) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: Tessaly [--no-tray] [--port N]\n");
    return 2;
}

void Say(const std::wstring& text) {
    std::fprintf(stderr, "Tessaly: %s\n", platform::WideToUtf8(text).c_str());
}

bool HaveDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* s = std::getenv(v);
        if (s && *s) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before anything else runs: a crash leaves "Tessaly.crash" in the settings
    // folder (the temporary folder when there is none).
    {
        std::filesystem::path folder = platform::SettingsDir();
        if (folder.empty()) folder = std::filesystem::temp_directory_path();
        Orvane3::InstallCrashHandler("Tessaly", folder);
    }
    uint16_t port = Orvane3::kServerPort;
    if (const char* env = std::getenv("ORVANE_SERVER_PORT"); env && *env && !ParsePort(env, port)) {
        std::fprintf(stderr, "Tessaly: ORVANE_SERVER_PORT \"%s\" is not a port\n", env);
        return 2;
    }
    bool tray = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-tray") == 0) {
            tray = false;
        } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            if (!ParsePort(argv[++i], port)) return Usage();
        } else if (std::strncmp(argv[i], "--port=", 7) == 0) {
            if (!ParsePort(argv[i] + 7, port)) return Usage();
        } else {
            return Usage();
        }
    }
#ifndef TESSALY_WITH_TRAY
    tray = false;
#endif
    if (tray && !HaveDisplay()) tray = false;

    tessaly::InstanceLock instance(port);
    if (instance.busy()) {
        Say(L"another instance serves port " + std::to_wstring(port));
        return 0;
    }
    if (!instance.acquired()) {
        Say(L"cannot run a single instance: " + instance.error());
        return 1;
    }

    platform::Event started(false, false);
    platform::Event stopped(true, true);
    // Set before `started`: 0 when the port could not be bound.
    std::atomic<uint16_t> bound{0};
    std::wstring error;
    tessaly::NetworkOptions options;
    options.port = port;
    std::thread network(
        [&] { tessaly::RunNetworkThread(started, stopped, options, &error, &bound); });
    started.Wait();
    if (bound == 0) {
        network.join();
        Say(error);
        return 1;
    }

    int code = 0;
#ifdef TESSALY_WITH_TRAY
    if (tray) {
        QApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Tessaly"));
        app.setQuitOnLastWindowClosed(false);
        tessaly::TrayWindow window(port, stopped, platform::ProgramDir());
        auto post = [&window](const char* slot) {
            return
                [&window, slot] { QMetaObject::invokeMethod(&window, slot, Qt::QueuedConnection); };
        };
        tessaly::UpdateTicker ticker(
            port, stopped, {post("ShowArrival"), post("ShowRemoval"), post("ServerEnded")});
        window.ShowStarted();
        code = app.exec();
        stopped.Wait(INFINITE);
        network.join();
        return code;
    }
#endif
    {
        tessaly::UpdateTicker ticker(
            port, stopped,
            {[] { Say(tessaly::kArrivalText); }, [] { Say(tessaly::kRemovalText); }, {}});
        Say(L"listening on 127.0.0.1 port " + std::to_wstring(port));
        stopped.Wait(INFINITE);
    }
    network.join();
    return code;
}
