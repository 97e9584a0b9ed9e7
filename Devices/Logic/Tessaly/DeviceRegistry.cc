/*
 * Finds the devices behind each interface, identifies them by trying the protocols in turn, and
 * serves lock, list and info requests from the resulting records. Init or the Add methods must
 * fill the two lists before Update can find anything. Records and triples store positions in those
 * lists, so the order of the entries must not change afterwards. Update enters a new device in
 * both maps: keys_ leads from the triple to the key, records_ from the key to the device. The
 * request methods work from the records without talking to a device.
 */
#include "Devices/Logic/Tessaly/DeviceRegistry.h"

#include <libxml/tree.h>

#include "common/hardware/ServerConfig.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// The model names by type code.
constexpr const wchar_t* kTypeInfo =
    L"<TYPEINFO>"
    L"<TYPE ID=\"4609\" NAME=\"Brenna\"/>"
    L"<TYPE ID=\"4610\" NAME=\"Calder\"/>"
    L"<TYPE ID=\"4611\" NAME=\"Dovrin\"/>"
    L"<TYPE ID=\"4613\" NAME=\"Elvast\"/>"
    L"<TYPE ID=\"4614\" NAME=\"Farrow\"/>"
    L"<TYPE ID=\"4615\" NAME=\"Gennet\"/>"
    L"<TYPE ID=\"4616\" NAME=\"BrennaX\"/>"
    L"<TYPE ID=\"4617\" NAME=\"CalderX\"/>"
    L"<TYPE ID=\"4618\" NAME=\"ElvastX\"/>"
    L"<TYPE ID=\"4619\" NAME=\"FarrowX\"/>"
    L"<TYPE ID=\"4620\" NAME=\"Hoskin\"/>"
    L"<TYPE ID=\"4621\" NAME=\"Istrel\"/>"
    L"<TYPE ID=\"4622\" NAME=\"Jarnel\"/>"
    L"<TYPE ID=\"4623\" NAME=\"Kestov\"/>"
    L"<TYPE ID=\"4624\" NAME=\"Lovrane\"/>"
    L"<TYPE ID=\"7\" NAME=\"Mervok\"/>"
    L"<TYPE ID=\"32\" NAME=\"Nustek\"/>"
    L"<TYPE ID=\"33\" NAME=\"Osprel\"/>"
    L"</TYPEINFO>";

// Decimal digits are plain ASCII and so already valid UTF-8, which libxml2 expects; no conversion
// is needed.
void AppendNumber(xmlNode* parent, const wchar_t* name, uint32_t value) {
    xmlNode* e = AppendChildElement(parent, name);
    std::string digits = std::to_string(value);
    xmlNodeAddContent(e, reinterpret_cast<const xmlChar*>(digits.c_str()));
}

}  // namespace

// Id 0x00010005 with protocol 1 and interface 2 gives 0x00010005 XOR 0x00010002 = 7. Id 7 with
// protocol 0 and interface 0 gives 7 as well, which is why Update passes the result through
// FreeKey.
uint32_t DeviceKey(uint32_t deviceId, int32_t protocolIndex, int32_t interfaceIndex) {
    return deviceId ^ (((static_cast<uint32_t>(protocolIndex) & 0xFFFFu) << 16) |
                       (static_cast<uint32_t>(interfaceIndex) & 0xFFFFu));
}

COVDeviceManager::COVDeviceManager() {
    // Parsed once here; GetInfo searches this document on each call.
    types_.LoadXmlTextToDocument(kTypeInfo);
}

COVDeviceManager::~COVDeviceManager() {
    // The records go first, then the lists: every interface is closed, every protocol object
    // handed back to its library.
    records_.clear();
    keys_.clear();
    // ReadBlock handed the protocol objects raw interface pointers, so they are released before
    // the interfaces are closed.
    protocols_.clear();
    interfaces_.clear();
}

void COVDeviceManager::AddInterface(IIOInterface* io) {
    // A shared_ptr built from a null pointer and a deleter still calls that deleter, hence the
    // test inside it.
    interfaces_.emplace_back(io, [](IIOInterface* p) {
        if (p) p->Close();
    });
}

void COVDeviceManager::AddProtocol(ICommunication* protocol, ReleaseCommunicationFn release) {
    // The deleter carries its own copy of release, so protocols from different libraries each go
    // back to the right one.
    protocols_.emplace_back(protocol, [release](ICommunication* p) {
        if (p && release) release(p);
    });
}

BOOL COVDeviceManager::Init() {
    return Init(platform::ProgramDir() / kServerConfigFile);
}

BOOL COVDeviceManager::Init(const std::filesystem::path& configFile) {
    // The drivers read the same file with the same reader; the libraries are taken only from
    // the program's own folder.
    return ReadServerConfig(configFile, {L"."}, interfaces_, protocols_, &messages_) ? TRUE : FALSE;
}

bool COVDeviceManager::ReadBlock(int32_t protocol, int32_t interface, uint32_t id,
                                 DeviceInfoBlock& block) {
    // Clears what an earlier read left, so a type field the protocol does not fill in reads as 0
    // and counts as not identified.
    block.fill(0);
    ICommunication* c = protocols_[protocol].get();
    // One protocol object serves all interfaces and devices, so both targets are set again before
    // each read.
    c->SetInterface(interfaces_[interface].get());
    c->SetDevice(id);
    return c->ReadInfo(block.data(), static_cast<uint32_t>(block.size())) &&
           GetInfoValue(block.data(), kDeviceTypeOffset, 4) != 0;
}

uint32_t COVDeviceManager::FreeKey(uint32_t preferred) const {
    // With 7 and 8 taken, a preferred 7 becomes 9; after 0xFFFFFFFF the unsigned key goes on at 0.
    uint32_t key = preferred;
    while (records_.count(key)) ++key;  // at most as many steps as there are records
    return key;
}

BOOL COVDeviceManager::Update() {
    // A device that is not met again in this scan stays in the map as invalid, keeping its key and
    // its lock state.
    for (auto& [key, record] : records_) record.valid = FALSE;
    for (int32_t a = 0; a < static_cast<int32_t>(interfaces_.size()); ++a) {
        uint32_t count = 0;
        // An interface that cannot count has no devices this time.
        if (!interfaces_[a]->GetDeviceCount(&count)) continue;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            // An index whose id cannot be read is skipped, not taken for id 0.
            if (!interfaces_[a]->GetDeviceId(i, &id)) continue;
            bool known = false;
            // Looks for a triple from an earlier scan under any protocol before probing, so a
            // known device keeps its protocol and key.
            for (int32_t j = 0; j < static_cast<int32_t>(protocols_.size()) && !known; ++j) {
                auto it = keys_.find({a, j, id});
                if (it == keys_.end()) continue;
                known = true;
                DeviceRecord& record = records_.at(it->second);
                DeviceInfoBlock block;
                // A locked device is not read, which keeps the rescan from disturbing the client
                // using it. If the read is skipped or fails, the old block stays, and the device
                // is still valid because the interface listed it.
                if (!record.inUse && ReadBlock(j, a, id, block)) record.info = block;
                record.valid = TRUE;
            }
            if (known) continue;
            // The first protocol that reads a non-zero type wins, so list order decides. A device
            // no protocol recognizes gets no record and is probed again at the next Update.
            for (int32_t j = 0; j < static_cast<int32_t>(protocols_.size()); ++j) {
                DeviceInfoBlock block;
                if (!ReadBlock(j, a, id, block)) continue;
                uint32_t key = FreeKey(DeviceKey(id, j, a));
                records_[key] = DeviceRecord{TRUE, FALSE, a, static_cast<int32_t>(i), id, j, block};
                keys_[{a, j, id}] = key;
                // Going on could enter the same device a second time under another protocol and
                // key.
                break;
            }
        }
    }
    return TRUE;
}

BOOL COVDeviceManager::Lock(uint32_t key) {
    auto it = records_.find(key);
    if (it == records_.end() || !it->second.valid || it->second.inUse) return FALSE;
    it->second.inUse = TRUE;
    return TRUE;
}

BOOL COVDeviceManager::Unlock(uint32_t key) {
    auto it = records_.find(key);
    // Validity is not required, unlike in Lock: a device that vanished while locked can still be
    // given back.
    if (it == records_.end() || !it->second.inUse) return FALSE;
    it->second.inUse = FALSE;
    return TRUE;
}

BOOL COVDeviceManager::GetList(std::wstring& text) const {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"DEVICE_LIST");
    // The map is ordered, so keys are listed in ascending order.
    for (const auto& [key, record] : records_) {
        if (record.valid) AppendNumber(root, L"DEVICE_ID", key);
    }
    text = doc.GetXml(FALSE);
    return TRUE;
}

BOOL COVDeviceManager::GetInfo(uint32_t key, std::wstring& text) const {
    auto it = records_.find(key);
    if (it == records_.end() || !it->second.valid) return FALSE;
    const DeviceRecord& r = it->second;
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"DEVICE_INFO");
    AppendNumber(root, L"ID", key);
    AppendNumber(root, L"ISUSING", r.inUse ? 1 : 0);
    // Interface and protocol positions are reported counting from 1, so a stored 0 is sent as 1;
    // DEVICE_INDEX below is sent as stored, from 0.
    AppendNumber(root, L"INTERFACE_INDEX", static_cast<uint32_t>(r.interfaceIndex + 1));
    AppendNumber(root, L"COMMUNICATION_INDEX", static_cast<uint32_t>(r.protocolIndex + 1));
    AppendNumber(root, L"DEVICE_INDEX", static_cast<uint32_t>(r.deviceIndex));
    // This is the id the interface reported, whereas the DEVICE_ID elements of GetList carry keys.
    AppendNumber(root, L"DEVICE_ID", r.deviceId);
    for (const auto& f : kDeviceInfoFields) {
        AppendNumber(root, f.name, GetInfoValue(r.info.data(), f.offset, f.width));
    }
    uint32_t type = GetInfoValue(r.info.data(), kDeviceTypeOffset, 4);
    std::wstring name = L"Unknown";
    // Type 4611 finds Dovrin; 4612 has no entry, so the name stays Unknown.
    xmlNode* node = types_.SelectSingleNode(L"./TYPEINFO/TYPE[@ID=" + std::to_wstring(type) + L"]");
    std::wstring value;
    if (node && GetAttributeText(node, L"NAME", value)) name = value;
    xmlNode* e = AppendChildElement(root, L"DEVICE_TYPE_NAME");
    std::string utf8 = platform::WideToUtf8(name);
    xmlNodeAddContent(e, reinterpret_cast<const xmlChar*>(utf8.c_str()));
    text = doc.GetXml(FALSE);
    return TRUE;
}

}  // namespace Orvane3
