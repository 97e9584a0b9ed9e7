// The files of the user's settings folder as the XML loader reads them ("setting.xml", the
// user's trigger catalogue, custom trigger definitions): the input is the whole file on disk.
// A file that is refused leaves the document as it was and says why; one that loads is saved
// and loads again to the same document; the main frame's settings reader takes any file.
#include <cstdlib>

#include "Orvane/core/FrameSettings.h"
#include "common/xml/XMLDocument.h"
#include "fuzz/file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzzfile::PlainFile("setting.xml", data, size);
    Orvane3::FrameSettings settings;
    settings.Read(file);
    CXMLDocument doc(L"KEEP");
    if (!doc.LoadFile(platform::PathToWide(file))) {
        std::wstring text;
        if (doc.LastError().empty() || !doc.GetXml(text, 0) ||
            text.find(L"<KEEP VERSION=\"1.0\"/>") == std::wstring::npos)
            std::abort();
        return 0;
    }
    std::wstring text;
    if (!doc.GetXml(text, 0)) std::abort();
    const std::wstring out = platform::PathToWide(fuzzfile::Scratch() / "saved.xml");
    // A document with characters GB2312 cannot carry in a comment or a name may be refused.
    if (!doc.SaveFile(XML_FOLDER_NONE, out)) return 0;
    CXMLDocument again(L"X");
    std::wstring back;
    if (!again.LoadFile(out) || !again.GetXml(back, 0) || back != text) std::abort();
    return 0;
}
