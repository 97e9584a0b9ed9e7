// The one QApplication of a Qt test program, made on first use on the offscreen platform and
// named after the program.
#pragma once

#include <QApplication>
#include <cerrno>

inline QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char* argv[] = {program_invocation_short_name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}
