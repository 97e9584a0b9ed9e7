/*
 * Turns the prompts of the platform layer into Qt message boxes and runs long work behind a busy
 * box. InstallQtPrompt registers one handler that chooses by the asking thread: on the
 * user-interface thread ShowBox runs at once, elsewhere a one-button notice goes to PostNotice and
 * a real question blocks its thread until ShowBox has returned over there. RunWithProgressBox
 * keeps an event loop turning while its worker runs, so prompts raised by that work are still
 * delivered.
 */
#include "Orvane/frame/QtPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/prompt.h"

namespace Orvane3 {

namespace {

QMessageBox::Icon IconOf(UINT icon) {
    switch (icon) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// An answer without a caption of its own shows its number, so the button is still labelled.
QString ButtonText(int answer) {
    switch (answer) {
        case IDOK:
            return QStringLiteral("确定");
        case IDCANCEL:
            return QStringLiteral("取消");
        case IDABORT:
            return QStringLiteral("中止");
        case IDRETRY:
            return QStringLiteral("重试");
        case IDIGNORE:
            return QStringLiteral("忽略");
        case IDYES:
            return QStringLiteral("是");
        case IDNO:
            return QStringLiteral("否");
        default:
            return QString::number(answer);
    }
}

// A notice asked for on another thread: shown on the user-interface thread without blocking
// either side (the asking thread has its answer already, and the window's thread may be
// waiting for that very thread, as when a search worker is ended).
void PostNotice(const platform::PromptRequest& request) {
    // The strings are copied and the parent is held weakly, because the lambda runs after this
    // call has returned; a parent destroyed meanwhile reads as null and the box opens without one.
    QPointer<QWidget> parent(request.parent);
    const QString caption = QString::fromStdWString(request.caption);
    const QString text = QString::fromStdWString(request.text);
    const QMessageBox::Icon icon = IconOf(request.icon());
    QMetaObject::invokeMethod(
        qApp,
        [parent, caption, text, icon] {
            auto* box = new QMessageBox(icon, caption, text, QMessageBox::NoButton, parent.data());
            box->addButton(ButtonText(IDOK), QMessageBox::AcceptRole);
            // Nobody keeps a pointer to this box, so closing it has to free it.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        },
        Qt::QueuedConnection);
}

int ShowBox(const platform::PromptRequest& request) {
    QMessageBox box(IconOf(request.icon()), QString::fromStdWString(request.caption),
                    QString::fromStdWString(request.text), QMessageBox::NoButton, request.parent);
    const std::vector<int> answers = platform::PromptButtons(request.type);
    const int defaultAnswer = platform::DefaultPromptButton(request.type);
    // Roles are shared by several buttons, so each button is kept with its answer and the clicked
    // one is looked up by pointer.
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int answer : answers) {
        const auto role = answer == IDCANCEL || answer == IDNO ? QMessageBox::RejectRole
                                                               : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(ButtonText(answer), role);
        if (answer == defaultAnswer) box.setDefaultButton(button);
        buttons.emplace_back(button, answer);
    }
    box.exec();
    for (auto& [button, answer] : buttons) {
        if (box.clickedButton() == button) return answer;
    }
    // Closed with Escape or the window's close button.
    for (int answer : answers) {
        if (answer == IDCANCEL) return IDCANCEL;
    }
    return answers.size() == 1 ? answers.front() : defaultAnswer;
}

}  // namespace

void InstallQtPrompt() {
    platform::SetPromptHandler([](const platform::PromptRequest& request) {
        // A blocking queued call to the own thread would deadlock, so this thread shows the box
        // directly.
        if (QThread::currentThread() == qApp->thread()) return ShowBox(request);
        const std::vector<int> answers = platform::PromptButtons(request.type);
        if (answers.size() == 1) {
            PostNotice(request);
            return answers.front();
        }
        int answer = IDCANCEL;
        // Capturing by reference is sound here, as this thread waits and its locals outlive the
        // call.
        QMetaObject::invokeMethod(
            qApp, [&] { answer = ShowBox(request); }, Qt::BlockingQueuedConnection);
        return answer;
    });
}

// The work must not touch widgets, and an exception leaving it would end the program, since it
// runs on a bare std::thread. There is no way to cancel it.
bool RunWithProgressBox(const std::wstring& text, const std::function<bool()>& work) {
    QProgressDialog box(QString::fromStdWString(text), QString(), 0, 0,
                        QApplication::activeWindow());
    box.setObjectName(QStringLiteral("LongTaskProgress"));
    box.setWindowTitle(QStringLiteral("请稍候"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(0);
    box.setCancelButton(nullptr);
    QEventLoop loop;
    bool result = false;
    // The quit is queued: a work that ends before the loop runs still ends it.
    std::thread worker([&] {
        result = work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    box.show();
    loop.exec();
    // Joining before the return makes the worker's write to result visible and keeps loop and
    // result alive until the thread is done with them.
    worker.join();
    return result;
}

}  // namespace Orvane3
