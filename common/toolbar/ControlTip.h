// The tip of a tool bar control, as the standard tooltip control of each control shows it:
// once the pointer has rested on the control for the initial delay (the platform's
// double-click interval), for ten times that long, or until the pointer leaves the control or
// a button is pressed; at most 1000 pixels wide (or the screen's width), longer texts
// wrapped.  An empty text shows nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

namespace Orvane3 {

class ControlTip final : public QObject {
public:
    static constexpr int kMaxWidth = 1000;
    // Gives the control its tip (made on first use, its text replaced afterwards).
    static void Set(QWidget* control, const QString& text);
    // The tip of a control, null when it has none.
    static ControlTip* Of(const QWidget* control);

    int initialDelay() const;
    int popDelay() const { return 10 * initialDelay(); }
    const QString& text() const { return text_; }
    // The tip's window while it is shown, else null.
    QLabel* shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ControlTip(QWidget* control);
    void Show();
    void Hide();

    QWidget* control_;
    QString text_;
    QTimer initial_, pop_;
    QPointer<QLabel> window_;
    bool inside_ = false;  // the pointer is on the control
    bool popped_ = false;  // hidden by time: not shown again until the pointer comes back
};

}  // namespace Orvane3
