#include "Orvane/analysis/TableFiles.h"

#include "common/ZipFile.h"
#include "Storage/OVStorage.h"
#include "common/XMLDocument.h"
#include "common/XmlStream.h"
#include "common/propgrid/FileDialog.h"
#include "platform/prompt.h"
#include "platform/text.h"

using namespace Orvane3;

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

void ReportTableFileError(const std::wstring& caption, const std::wstring& error) {
    platform::MessageBox(nullptr, error, caption, MB_OK | MB_ICONERROR);
}
