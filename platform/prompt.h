// Message boxes and questions.  Every box goes to one installable handler: the user interface
// installs one that shows a real box; tests install one that answers and records.  Without a
// handler the box is written to standard error and answered with a configured default.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/handler_slot.h"
#include "platform/types.h"

// Buttons (the low four bits of the type).
inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr UINT MB_OKCANCEL = 0x00000001u;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003u;
inline constexpr UINT MB_YESNO = 0x00000004u;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005u;
inline constexpr UINT MB_TYPEMASK = 0x0000000Fu;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010u;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020u;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040u;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0u;
// The default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100u;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200u;
inline constexpr UINT MB_DEFMASK = 0x00000F00u;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace platform {

struct PromptRequest {
    HWND parent = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = MB_OK;  // buttons | icon | default button

    UINT buttons() const { return type & MB_TYPEMASK; }
    UINT icon() const { return type & MB_ICONMASK; }
};

// Answers a box with one of its buttons' codes.
using PromptHandler = std::function<int(const PromptRequest&)>;

// Shows a box through the installed handler and returns its answer.  May be called from any
// thread; the handler is called on the caller's thread, without any lock held.
int MessageBox(HWND parent, std::wstring_view text, std::wstring_view caption, UINT type = MB_OK);

// Installs a handler (an empty one restores the default) and returns the one before.
PromptHandler SetPromptHandler(PromptHandler handler);

// The answer of the default handler: `answer` when it is one of the box's buttons, else the
// box's default button.  0 (the start) always answers the default button.
void SetDefaultPromptAnswer(int answer);

// The buttons of a box type in order ({IDYES, IDNO, IDCANCEL} for MB_YESNOCANCEL); an unknown
// button set counts as MB_OK.
std::vector<int> PromptButtons(UINT type);
// The answer of the box's default button (MB_DEFBUTTON1 ... 3; past the last button: the first).
int DefaultPromptButton(UINT type);

// Installs a handler for the lifetime of the object and puts the previous one back after.
using ScopedPromptHandler = ScopedHandler<PromptHandler, &SetPromptHandler>;

}  // namespace platform
