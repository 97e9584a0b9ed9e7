/*
 * Passes each dialog request to the handler held in one process-wide slot, and turns "|"-separated
 * filter texts into Qt's form. Without a handler a request returns nothing, the same answer as a
 * cancelled dialog.
 */
#include "platform/file_dialog.h"

#include <vector>

namespace Orvane3 {

namespace {

platform::HandlerSlot<FileDialogHandler>& Slot() {
    // Built at the first call, so a handler can be installed even during static initialisation.
    static platform::HandlerSlot<FileDialogHandler> slot;
    return slot;
}

}  // namespace

std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request) {
    const auto handler = Slot().Get();
    if (!handler) return std::nullopt;
    return (*handler)(request);
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
    return Slot().Set(std::move(handler));
}

std::wstring QtFilterOf(const std::wstring& filter) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    while (start < filter.size()) {
        size_t end = filter.find(L'|', start);
        if (end == std::wstring::npos) end = filter.size();
        pieces.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    std::wstring out;
    // Stepping by pairs drops a last caption that has no patterns, and the empty piece that a
    // closing "||" leaves.
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (pieces[i].empty() && pieces[i + 1].empty()) break;
        std::wstring patterns = pieces[i + 1];
        for (wchar_t& c : patterns) {
            if (c == L';') c = L' ';
        }
        if (!out.empty()) out += L";;";
        // Qt reads the patterns from the caption's parentheses: a caption that names its own
        // loses them for the pattern part.
        std::wstring caption = pieces[i];
        // "Text (*.txt)" with the patterns "*.txt;*.log" becomes "Text (*.txt *.log)".
        if (const size_t paren = caption.rfind(L'('); paren != std::wstring::npos) {
            caption.erase(paren);
            while (!caption.empty() && caption.back() == L' ') caption.pop_back();
        }
        out += caption + L" (" + patterns + L")";
    }
    return out;
}

}  // namespace Orvane3
