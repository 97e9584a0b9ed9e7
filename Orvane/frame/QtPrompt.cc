#include "Orvane/frame/QtPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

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

int ShowBox(const platform::PromptRequest& request) {
    QMessageBox box(IconOf(request.icon()), QString::fromStdWString(request.caption),
                    QString::fromStdWString(request.text), QMessageBox::NoButton, request.parent);
    const std::vector<int> answers = platform::PromptButtons(request.type);
    const int defaultAnswer = platform::DefaultPromptButton(request.type);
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
        if (QThread::currentThread() == qApp->thread()) return ShowBox(request);
        int answer = IDCANCEL;
        QMetaObject::invokeMethod(
            qApp, [&] { answer = ShowBox(request); }, Qt::BlockingQueuedConnection);
        return answer;
    });
}

}  // namespace Orvane3
