#include "platform/prompt.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::shared_ptr<const PromptHandler> g_handler;  // guarded by g_mutex; null = the default
int g_default_answer = 0;                        // guarded by g_mutex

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
    if (configured != 0 && std::find(buttons.begin(), buttons.end(), configured) != buttons.end())
        answer = configured;
    std::wstring line =
        L"[" + request.caption + L"] " + request.text + L" -> " + AnswerName(answer) + L"\n";
    std::fputs(WideToUtf8(line).c_str(), stderr);
    std::fflush(stderr);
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
        default:
            return {IDOK};
    }
}

int DefaultPromptButton(UINT type) {
    const auto buttons = PromptButtons(type);
    std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(HWND parent, std::wstring_view text, std::wstring_view caption, UINT type) {
    PromptRequest request;
    request.parent = parent;
    request.text = text;
    request.caption = caption;
    request.type = type;
    std::shared_ptr<const PromptHandler> handler;
    int configured;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_handler;
        configured = g_default_answer;
    }
    if (handler) return (*handler)(request);
    return DefaultHandler(request, configured);
}

PromptHandler SetPromptHandler(PromptHandler handler) {
    std::shared_ptr<const PromptHandler> next;
    if (handler) next = std::make_shared<const PromptHandler>(std::move(handler));
    std::shared_ptr<const PromptHandler> previous;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        previous = std::exchange(g_handler, std::move(next));
    }
    return previous ? *previous : PromptHandler();
}

void SetDefaultPromptAnswer(int answer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_default_answer = answer;
}

}  // namespace platform
