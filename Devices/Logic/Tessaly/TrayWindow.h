// The tray icon, its menu and the notice that pops up at start, on arrival and on removal.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>

#include "platform/event.h"

namespace tessaly {

// A small frameless window above the tray that slides in, stays 5 s and can be clicked.
class NoticePopup : public QWidget {
    Q_OBJECT
public:
    NoticePopup();
    void ShowText(const QString& text);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString text_;
    QTimer hide_;
};

class TrayWindow : public QObject {
    Q_OBJECT
public:
    TrayWindow(uint16_t port, platform::Event& stopped, std::filesystem::path programDir);

public slots:
    void ShowStarted();
    void ShowArrival();
    void ShowRemoval();
    void ServerEnded();

private:
    void Exit();
    void OpenMainProgram();

    uint16_t port_;
    platform::Event& stopped_;
    std::filesystem::path programDir_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    QAction* mainItem_ = nullptr;
    NoticePopup notice_;
};

}  // namespace tessaly
