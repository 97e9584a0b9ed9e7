/*
 * Answers message boxes without showing a window. MessageBox packs its arguments into a request
 * and gives it to the installed handler; with none installed, the default handler picks a button
 * and logs the caption, text and answer. Handler and configured answer are process-wide state,
 * read afresh on each call.
 */
#include "platform/prompt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "platform/log.h"
#include "platform/text.h"

namespace platform {
namespace {

HandlerSlot<PromptHandler> g_handler;  // empty: the default handler
// 0 means no answer is configured, so the box's own default button decides.
std::atomic<int> g_default_answer{0};

const wchar_t* AnswerName(int answer) {
    switch (answer) {
        case IDOK:
            return L"OK";
        case IDCANCEL:
            return L"Cancel";
        case IDABORT:
            return L"Abort";
        case IDRETRY:
            return L"Retry";
        case IDIGNORE:
            return L"Ignore";
        case IDYES:
            return L"Yes";
        case IDNO:
            return L"No";
    }
    return L"?";
}

int DefaultHandler(const PromptRequest& request, int configured) {
    const auto buttons = PromptButtons(request.type);
    int answer = DefaultPromptButton(request.type);
    // A configured answer counts only when the box has that button: with IDYES set, an MB_OKCANCEL
    // box still gets its default button.
    if (configured != 0 && std::find(buttons.begin(), buttons.end(), configured) != buttons.end())
        answer = configured;
    Log(LogLevel::Info, L"platform",
        L"[" + request.caption + L"] " + request.text + L" -> " + AnswerName(answer));
    return answer;
}

}  // namespace

std::vector<int> PromptButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        // MB_OK and unrecognised types land here, so the list is never empty and front() in
        // DefaultPromptButton is valid.
        default:
            return {IDOK};
    }
}

int DefaultPromptButton(UINT type) {
    const auto buttons = PromptButtons(type);
    // The default-button bits become a zero-based index: MB_YESNO | MB_DEFBUTTON2 gives 0x100 >> 8
    // = 1, so IDNO. An index past the last button falls back to the first.
    std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(HWND parent, std::wstring_view text, std::wstring_view caption, UINT type) {
    PromptRequest request;
    request.parent = parent;
    request.text = text;
    request.caption = caption;
    request.type = type;
    if (auto handler = g_handler.Get()) return (*handler)(request);
    return DefaultHandler(request, g_default_answer.load());
}

PromptHandler SetPromptHandler(PromptHandler handler) {
    return g_handler.Set(std::move(handler));
}

void SetDefaultPromptAnswer(int answer) {
    g_default_answer = answer;
}

}  // namespace platform
