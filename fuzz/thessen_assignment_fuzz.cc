// The logic analyzer module loading "Thessen.xml" from a project file (the input is the
// stream's bytes): a text it cannot read leaves its assignment as it was and says so, and
// what it takes saves and loads again unchanged.  The masks of the buses it took give
// processor descriptions and a bus list that are well-formed and carry the mask exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Devices/Logic/Thessen/BusText.h"
#include "Devices/Logic/Thessen/LogicDevice.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "testsupport/MemStorage.h"

namespace {

using namespace Orvane3;

constexpr const wchar_t* kStream = L"Thessen.xml";
constexpr const wchar_t* kSave = L"<SERIALIZEINFO MODE=\"1\"/>";
constexpr const wchar_t* kLoad = L"<SERIALIZEINFO MODE=\"129\"/>";

std::string Saved(thessen::CLogicDevice& module) {
    MemStorage s;
    if (!module.Serialize(&s, kSave)) abort();
    return s.streams[kStream];
}

void Load(thessen::CLogicDevice& module, const std::string& bytes) {
    MemStorage s;
    s.streams[kStream] = bytes;
    module.Serialize(&s, kLoad);
}

// Whether the module's state says it could not read the assignment.
bool Refused(thessen::CLogicDevice& module) {
    const std::wstring state = module.GetState();
    return state.find(L"ERROR;") != std::wstring::npos &&
           state.find(L"Thessen.xml") != std::wstring::npos;
}

// The masks of the assignment's buses, through the texts the module builds from them.
void CheckMasks(const std::string& saved) {
    MemStorage s;
    s.streams[kStream] = saved;
    std::wstring text;
    if (!ReadTextStream(&s, kStream, text)) abort();
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) abort();
    std::vector<thessen::BusLine> lines;
    for (const xmlNode* bus : doc.SelectNodes(L"/VESTREL/BUSES/BUS")) {
        std::wstring name, mask;
        GetAttributeText(bus, L"NAME", name);
        GetAttributeText(bus, L"VALUE", mask);
        for (uint32_t bytes : {1u, 4u, 8u}) {
            const std::wstring sized = thessen::MaskForWidth(mask, bytes);
            if (thessen::ParseMaskBytes(mask)) {
                const auto parsed = thessen::ParseMaskBytes(sized);
                if (!parsed || parsed->size() != bytes) abort();
                if (thessen::BusMaskValue(sized) !=
                    (bytes >= 4 ? thessen::BusMaskValue(mask)
                                : thessen::BusMaskValue(mask) & ((1u << (8 * bytes)) - 1)))
                    abort();
            } else if (sized != mask) {
                abort();
            }
            CXMLDOMDocumentHelpPtr processor;
            if (!processor.LoadXmlTextToDocument(thessen::NewBusProcessorText(sized))) abort();
            std::wstring carried;
            xmlNode* split = processor.SelectSingleNode(L"//SPLIT");
            if (!split || !GetAttributeText(split, L"MASK", carried) || carried != sized) abort();
        }
        lines.push_back({name, mask, 1, 1});
    }
    CXMLDOMDocumentHelpPtr list;
    if (!list.LoadXmlTextToDocument(thessen::BuildBusList(0, 64, lines))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A module whose driver is missing: its default assignment, no analyzer.
    thessen::CLogicDevice module(
        L"<ITEM NAME=\"100001\" DEVICEPATH=\"Devices\\Logic\\Missing\\Missing.dll\"/>");
    if (Refused(module)) abort();
    const std::string before = Saved(module);
    Load(module, std::string(reinterpret_cast<const char*>(data), size));
    const std::string after = Saved(module);
    if (Refused(module)) {
        // Refused: nothing changed.
        if (after != before) abort();
        return 0;
    }
    // Taken (or unchanged): what it saves loads back to the same.
    Load(module, after);
    if (Saved(module) != after) abort();
    CheckMasks(after);
    return 0;
}
