// Texts the framework reads from modules and project files: message declarations, link texts
// and module info.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orvane/framework/DeviceLink.h"
#include "Orvane/framework/InfoXml.h"
#include "Orvane/framework/MessageTable.h"
#include "platform/text.h"

namespace {

// Every lookup finds no device, so a link text that names a node id always meets an id that
// resolves to nothing.
class NoNodes : public INodeDirectory {
public:
    CBaseDevice* FindDevice(uint32_t) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    MessageDef def;
    def.Parse(text);

    InfoDocument info;
    if (info.Load(text)) {
        for (const XmlElement& e : info.Elements(L"MSG")) {
            MessageDef d;
            d.FromElement(e);
        }
        info.Selects(L"//COMMAND[@TYPE='1']");
    }

    // Declared before the table that is given its address, so it is destroyed after the table.
    NoNodes nodes;
    CLinkTable links(&nodes);
    CDeviceLink* link = links.NewLinkRecord();
    // The text is tried against the id of a record that already exists in the table, and before
    // Load puts the same text into that record.
    links.ValidateLink(link->id, text);
    link->Load(text);
    FindEntryPosition(text, L"/SETUP/SETUP");
    return 0;
}
