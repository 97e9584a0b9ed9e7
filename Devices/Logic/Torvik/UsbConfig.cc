/*
 * Reads the choice of USB bus and the device ids from XML. ParseUsbConfig takes a text and
 * LoadUsbConfig a file, and both pass the loaded document to ParseDocument. A missing file yields
 * the default UsbConfig, while one that cannot be loaded or parsed is logged and turns the USB bus
 * off.
 */
#include "Devices/Logic/Torvik/UsbConfig.h"

#include <libxml/tree.h>

#include <cstdlib>

#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/log.h"
#include "platform/number.h"
#include "platform/text.h"

namespace torvik {
namespace {

// Accepts decimal, or 0x with one to four hex digits: "0x1A2B" gives 6699. The output is written
// only on success.
bool ParseId(const std::wstring& text, uint16_t& id) {
    uint32_t value = 0;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        // Four digits at most, so value cannot overflow.
        if (text.size() > 6) return false;
        for (size_t i = 2; i < text.size(); ++i) {
            const wchar_t c = text[i];
            const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                              : c >= L'a' && c <= L'f' ? c - L'a' + 10
                              : c >= L'A' && c <= L'F' ? c - L'A' + 10
                                                       : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
    } else if (!platform::ParseUInt32Exact(text, value)) {
        return false;
    }
    // Matters for decimal input, where 65536 gets this far and is refused.
    if (value > 0xFFFF) return false;
    id = static_cast<uint16_t>(value);
    return true;
}

// Child lists also hold text and comments, hence the type check before the name.
bool Named(const xmlNode* n, const char* name) {
    return n->type == XML_ELEMENT_NODE &&
           std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

bool ParseDocument(const CXMLDocument& doc, UsbConfig& config, std::wstring& error) {
    xmlNode* root = xmlDocGetRootElement(doc.GetDocument());
    if (!root || !Named(root, "TORVIK")) {
        error = L"the root element is not TORVIK";
        return false;
    }
    // Filled separately so that config stays unchanged when an error is returned.
    UsbConfig parsed;
    // A document without a USB element selects no bus.
    parsed.bus = UsbConfig::Bus::None;
    for (xmlNode* usb = root->children; usb; usb = usb->next) {
        if (!Named(usb, "USB")) continue;
        std::wstring bus = L"libusb";
        GetAttributeText(usb, L"BUS", bus);
        if (bus == L"libusb")
            parsed.bus = UsbConfig::Bus::Libusb;
        else if (bus == L"simulated")
            parsed.bus = UsbConfig::Bus::Simulated;
        else if (bus == L"none")
            parsed.bus = UsbConfig::Bus::None;
        else {
            error = L"USB BUS \"" + bus + L"\" is none of libusb, simulated and none";
            return false;
        }
        parsed.ids.clear();
        for (xmlNode* d = usb->children; d; d = d->next) {
            if (!Named(d, "DEVICE")) continue;
            std::wstring vendor, product;
            uint16_t v, p;
            // The order matters: each text is parsed only after its attribute was found, so v and
            // p are both set when pushed.
            if (!GetAttributeText(d, L"VENDOR", vendor) || !ParseId(vendor, v) ||
                !GetAttributeText(d, L"PRODUCT", product) || !ParseId(product, p)) {
                error = L"DEVICE needs VENDOR and PRODUCT, 16-bit numbers";
                return false;
            }
            parsed.ids.push_back({v, p});
        }
        // With no DEVICE listed, the default ids apply.
        if (parsed.ids.empty()) parsed.ids = UsbConfig{}.ids;
        // Only the first USB element counts.
        break;
    }
    config = std::move(parsed);
    return true;
}

}  // namespace

bool ParseUsbConfig(std::wstring_view text, UsbConfig& config, std::wstring& error) {
    CXMLDocument doc(L"TORVIK");
    if (!doc.LoadXml(text)) {
        error = L"not well-formed XML: " + doc.LastError();
        return false;
    }
    return ParseDocument(doc, config, error);
}

std::filesystem::path TorvikFile(const std::filesystem::path& folder) {
    const char* named = std::getenv(kTorvikFileVariable);
    // An empty variable counts as unset.
    if (named && *named) return std::filesystem::path(named);
    return folder / kTorvikFileName;
}

UsbConfig LoadUsbConfig(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form does not throw; a failed check is treated like a missing file.
    if (!std::filesystem::exists(file, ec)) return UsbConfig{};
    CXMLDocument doc(L"TORVIK");
    UsbConfig config;
    std::wstring error;
    if (!doc.LoadFile(platform::PathToWide(file))) {
        error = doc.LastError();
    } else if (ParseDocument(doc, config, error)) {
        return config;
    }
    platform::Log(L"Torvik: " + platform::PathToWide(file) + L": " + error + L"; no USB analyzers");
    config.bus = UsbConfig::Bus::None;
    return config;
}

}  // namespace torvik
