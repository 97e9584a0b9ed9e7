// File dialogs: every open, save and folder dialog of the process, whichever library asks,
// goes to one installable handler.  The program installs one that shows Qt dialogs
// (InstallQtFileDialogs); tests install one that answers and records.  Without a handler every
// dialog is cancelled.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/handler_slot.h"
#include "platform/types.h"

namespace Orvane3 {

// Options of a file dialog.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002u;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004u;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000u;

struct FileDialogRequest {
    enum Kind { Open, Save, Folder } kind = Open;
    HWND parent = nullptr;
    std::wstring title;
    // Added to a name typed without an extension; a filter the user chooses adds the extension
    // of its first pattern instead.
    std::wstring defaultExt;
    std::wstring initialPath;  // the file or folder the dialog starts at
    // "Caption|*.a;*.b|Other|*.c||": pairs of caption and patterns, "|"-separated.
    std::wstring filter;
    DWORD flags = 0;
    // When set: the filter the user chose (1 for the first; 0 when not known).
    int* chosenFilter = nullptr;
};

// The chosen path; nothing when the dialog was cancelled.
using FileDialogHandler = std::function<std::optional<std::wstring>(const FileDialogRequest&)>;

// Shows a dialog through the installed handler (call on the user-interface thread).
std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request);
// Installs a handler (an empty one cancels every dialog) and returns the one before.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
using ScopedFileDialogHandler = platform::ScopedHandler<FileDialogHandler, &SetFileDialogHandler>;

// "Caption|*.a;*.b|Other|*.c||" as Qt's "Caption (*.a *.b);;Other (*.c)".
std::wstring QtFilterOf(const std::wstring& filter);

}  // namespace Orvane3
