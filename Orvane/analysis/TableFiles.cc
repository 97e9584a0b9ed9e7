/*
 * Handles XML text kept as one named stream in a zip container. Reading and writing answer FALSE
 * with a sentence for the user, which ReportTableFileError can show in a box. CheckTableCounts
 * works on the raw text, so an oversized one can be refused before a parser builds a tree from it.
 */
#include "Orvane/analysis/TableFiles.h"

#include <algorithm>
#include "Storage/OVStorage.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlStream.h"

#include "common/ZipFile.h"
#include "common/propgrid/FileDialog.h"
#include "platform/number.h"
#include "platform/prompt.h"
#include "platform/text.h"

using namespace Orvane3;

// Text that cannot be parsed or written out again comes back unchanged, without a declaration.
std::wstring WithDeclaration(const std::wstring& element) {
    CXMLDocument doc(L"X");
    std::wstring text;
    if (!doc.LoadXml(element) || !doc.GetXml(text, 0)) return element;
    return text;
}

std::optional<std::wstring> AskTableFile(bool save, const std::wstring& extension,
                                         const std::wstring& filter) {
    FileDialogRequest request;
    request.kind = save ? FileDialogRequest::Save : FileDialogRequest::Open;
    request.defaultExt = extension;
    request.filter = filter;
    request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
    std::optional<std::wstring> path = ShowFileDialog(request);
    if (path && path->empty()) path.reset();
    return path;
}

BOOL WriteTableFile(const std::wstring& path, const wchar_t* stream, const std::wstring& text,
                    std::wstring* error) {
    // Set inside the callback, so that the message can tell a stream that was not stored from a
    // container that could not be finished.
    bool written = false;
    const bool ok = WriteZipFileSafely(
        platform::WideToPath(path),
        [&](IOVStorage* storage) { return written = WriteTextStream(storage, stream, text); },
        error);
    if (!ok && error && error->empty())
        *error = L"\"" + path + L"\" cannot be written" +
                 (written ? std::wstring()
                          : L": the stream \"" + std::wstring(stream) + L"\" was not stored");
    return ok ? TRUE : FALSE;
}

BOOL ReadTableFile(const std::wstring& path, const wchar_t* stream, std::wstring* text,
                   std::wstring* error) {
    IOVStorage* raw = OpenZipStorage(path.c_str());
    if (!raw) {
        *error = L"\"" + path + L"\" cannot be opened as a zip container";
        return FALSE;
    }
    StoragePtr storage(raw);
    if (!ReadTextStream(storage.get(), stream, *text)) {
        *error = L"\"" + path + L"\" holds no readable stream \"" + std::wstring(stream) + L"\"";
        return FALSE;
    }
    return TRUE;
}

namespace {

// How many start tags of the element the text holds, counting on only until `limit` is passed.
size_t CountStartTags(const std::wstring& text, const std::wstring& name, size_t limit) {
    const std::wstring open = L"<" + name;
    size_t count = 0;
    // Stops at limit + 1, which is all the caller's comparison needs: with a limit of 3, a text of
    // a million such tags gives 4.
    for (size_t at = text.find(open); at != std::wstring::npos && count <= limit;
         at = text.find(open, at + open.size())) {
        const size_t after = at + open.size();
        const wchar_t next = after < text.size() ? text[after] : L'\0';
        // The name has to end here, so "<CHART" is not counted inside "<CHARTS"; a text cut off
        // right after the name does not count either.
        if (next == L' ' || next == L'\t' || next == L'\r' || next == L'\n' || next == L'/' ||
            next == L'>')
            ++count;
    }
    return count;
}

}  // namespace

BOOL CheckTableCounts(const std::wstring& text, const wchar_t* table, const wchar_t* entry,
                      std::wstring* error, size_t room) {
    // Entries are held to the smaller of two limits: with 3 aliases in other tables the room is
    // 16381, and a room of 0 refuses the first entry.
    for (const auto& [name, limit] : {std::pair<const wchar_t*, size_t>{table, kMaxTables},
                                      {entry, std::min(room, kMaxTableEntries)}}) {
        if (CountStartTags(text, name, limit) > limit) {
            // The sentence names the system's limit even when it was the smaller room that was
            // exceeded.
            if (error)
                *error = L"the text holds more " + std::wstring(name) +
                         L" elements than the system keeps (at most " +
                         platform::FormatUInt(name == table ? kMaxTables : kMaxTableEntries) +
                         L" in all together)";
            return FALSE;
        }
    }
    return TRUE;
}

void ReportTableFileError(const std::wstring& caption, const std::wstring& error) {
    platform::MessageBox(nullptr, error, caption, MB_OK | MB_ICONERROR);
}
