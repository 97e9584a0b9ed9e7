/*
 * Reads the simulator's XML file and keeps a set of Analyzer objects in line with it. A refresh
 * compares the file's time and size with the last good load, parses the file if they differ, and
 * builds a new map of analyzers that reuses existing objects where it can. PresentIds triggers
 * that refresh, whereas Find looks only at the map the last one left. The parsing functions return
 * false with a message, and the configuration, the map and the last error are shared under one
 * mutex.
 */
#include "Devices/Logic/Simulator/simulator.h"

#include <libxml/tree.h>

#include <cstdlib>
#include <system_error>

#include "common/IIOInterface.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace sim {
namespace {

// Accepts decimal or 0x-prefixed text up to 0xFFFFFFFF. A bare "0x" is too short for the prefix
// test and fails as decimal at the x.
bool ParseNumber(std::wstring_view text, uint32_t& out) {
    std::wstring_view t = text;
    int base = 10;
    if (t.size() > 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X')) {
        t.remove_prefix(2);
        base = 16;
    }
    if (t.empty() || t.size() > 10) return false;
    uint64_t v = 0;
    for (wchar_t c : t) {
        int d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else
            return false;
        v = v * base + d;
        // Checked after each digit, so v stays far below the 64-bit limit: 4294967295 passes,
        // 4294967296 is refused.
        if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Fills the block from two digits per byte without separators. `block` may be partly overwritten
// when a later pair is malformed.
bool ParseHexBlock(std::wstring_view text, Orvane3::DeviceInfoBlock& block) {
    if (text.size() != block.size() * 2) return false;
    for (size_t i = 0; i < block.size(); ++i) {
        uint32_t v;
        if (!ParseNumber(std::wstring(L"0x") + std::wstring(text.substr(2 * i, 2)), v))
            return false;
        block[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// Serializes the element with its children back to XML. The text is converted to a wide string
// before the buffer that owns it is freed.
std::wstring NodeText(xmlNode* node) {
    xmlBuffer* buf = xmlBufferCreate();
    xmlNodeDump(buf, node->doc, node, 0, 0);
    std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                              static_cast<size_t>(xmlBufferLength(buf))));
    xmlBufferFree(buf);
    return text;
}

bool Fail(std::wstring& error, std::wstring why) {
    error = std::move(why);
    return false;
}

// Fills `a` from one ANALYZER element. Attributes that are absent keep the defaults of
// AnalyzerConfig, and messages name the element by position until its ID is known.
bool ParseAnalyzer(xmlNode* node, size_t position, AnalyzerConfig& a, std::wstring& error) {
    std::wstring where = L"ANALYZER " + std::to_wstring(position) + L": ";
    std::wstring v;
    if (!GetAttributeText(node, L"ID", v) || !ParseNumber(v, a.id)) {
        return Fail(error, where + L"ID is missing or not a 32-bit number");
    }
    where = L"ANALYZER ID=" + v + L": ";
    std::wstring cls = Orvane3::kAnalyzerInterfaceGuid;
    GetAttributeText(node, L"INTERFACE", cls);
    if (!platform::ParseGuid(cls, a.interfaceClass)) {
        return Fail(error, where + L"INTERFACE \"" + cls + L"\" is not a GUID");
    }
    GetAttributeText(node, L"MODEL", a.model);
    GetAttributeText(node, L"FAULTS", a.faults);
    if (GetAttributeText(node, L"INFO", v) && !ParseHexBlock(v, a.info)) {
        return Fail(error, where + L"INFO must be 128 hex digits");
    }
    // Runs after INFO so that a named field overrides its bytes in the block. A two-byte field is
    // limited to 0xFFFF, since more would not fit its width.
    for (const auto& f : Orvane3::kDeviceInfoFields) {
        if (!GetAttributeText(node, f.name, v)) continue;
        uint32_t n;
        if (!ParseNumber(v, n) || (f.width == 2 && n > 0xFFFF)) {
            return Fail(error, where + f.name + L" \"" + v + L"\" is out of range");
        }
        Orvane3::SetInfoValue(a.info.data(), f.offset, f.width, n);
    }
    struct Flag {
        const wchar_t* name;
        bool* value;
    } flags[] = {{L"PRESENT", &a.present},
                 {L"FPGA_LOADED", &a.fpgaLoaded},
                 {L"INFO_FAILS", &a.infoFails},
                 {L"DOWNLOAD_FAILS", &a.downloadFails}};
    for (const auto& f : flags) {
        if (!GetAttributeText(node, f.name, v)) continue;
        if (v != L"0" && v != L"1") return Fail(error, where + f.name + L" must be 0 or 1");
        *f.value = v == L"1";
    }
    std::wstring scriptError;
    if (!ParseSignalScript(node, a.script, scriptError)) return Fail(error, where + scriptError);
    a.text = NodeText(node);
    return true;
}

// Parses into a local configuration and moves it out only at the end, so a failure leaves `config`
// as it was. Children other than ANALYZER are ignored.
bool ParseDocument(const CXMLDocument& doc, SimulatorConfig& config, std::wstring& error) {
    xmlNode* root = xmlDocGetRootElement(doc.GetDocument());
    if (!root || std::string_view(reinterpret_cast<const char*>(root->name)) != "SIMULATOR") {
        return Fail(error, L"the root element is not SIMULATOR");
    }
    SimulatorConfig parsed;
    size_t position = 0;
    for (xmlNode* n = root->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE ||
            std::string_view(reinterpret_cast<const char*>(n->name)) != "ANALYZER")
            continue;
        AnalyzerConfig a;
        if (!ParseAnalyzer(n, ++position, a, error)) return false;
        for (const auto& other : parsed.analyzers) {
            // The pair of interface class and ID is the key of the live analyzers, so it has to be
            // unique, even if one of the two is not present. The same ID in another class is fine.
            if (other.id == a.id && other.interfaceClass == a.interfaceClass) {
                return Fail(error, L"ANALYZER ID=" + std::to_wstring(a.id) +
                                       L" appears twice for one interface class");
            }
        }
        parsed.analyzers.push_back(std::move(a));
    }
    config = std::move(parsed);
    return true;
}

}  // namespace

bool ParseSimulatorXml(std::wstring_view text, SimulatorConfig& config, std::wstring& error) {
    CXMLDocument doc(L"SIMULATOR");
    if (!doc.LoadXml(text)) return Fail(error, L"not well-formed XML: " + doc.LastError());
    return ParseDocument(doc, config, error);
}

bool LoadSimulatorFile(const std::filesystem::path& file, SimulatorConfig& config,
                       std::wstring& error) {
    CXMLDocument doc(L"SIMULATOR");
    if (!doc.LoadFile(platform::PathToWide(file))) {
        return Fail(error, L"cannot read " + platform::PathToWide(file) + L": " + doc.LastError());
    }
    // Only this entry point knows the path, so it adds it to the parser's message.
    if (!ParseDocument(doc, config, error)) {
        error = platform::PathToWide(file) + L": " + error;
        return false;
    }
    return true;
}

// A non-empty environment variable replaces the whole path, and `folder` then plays no part.
std::filesystem::path SimulatorFile(const std::filesystem::path& folder) {
    const char* named = std::getenv(kSimulatorFileVariable);
    if (named && *named) return std::filesystem::path(named);
    return folder / kSimulatorFileName;
}

Simulator::Simulator(std::filesystem::path file) : file_(std::move(file)) {}

// The caller must hold mutex_, as this replaces the configuration and the map together.
void Simulator::RefreshLocked() {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(file_, ec);
    if (ec) {
        // No file: no analyzers.
        seen_ = false;
        configs_.clear();
        live_.clear();
        error_.clear();
        return;
    }
    auto size = std::filesystem::file_size(file_, ec);
    // The stamp is taken before loading. If the file is written during the load, the older stamp
    // is the one remembered, and the next look reads it again.
    if (seen_ && time == time_ && size == size_) return;
    SimulatorConfig config;
    std::wstring error;
    if (!LoadSimulatorFile(file_, config, error)) {
        // Keep what the last good file said; a half-written file is retried at the next look.
        error_ = error;
        // The stamp is not updated here, which is what brings about the retry.
        return;
    }
    seen_ = true;
    time_ = time;
    size_ = size;
    error_.clear();
    configs_ = std::move(config.analyzers);

    std::map<std::pair<platform::Guid, uint32_t>, std::shared_ptr<Analyzer>> live;
    for (const auto& c : configs_) {
        if (!c.present) continue;
        auto key = std::make_pair(c.interfaceClass, c.id);
        auto it = live_.find(key);
        // The same key and type code keep the existing object, so callers holding it see the new
        // settings. A different type code needs a new object.
        if (it != live_.end() && it->second->TypeCode() == c.TypeCode()) {
            it->second->Reconfigure(c);
            live[key] = it->second;
        } else {
            live[key] = MakeAnalyzer(c);
        }
    }
    // Analyzers missing from the new map are released here, but one that a caller still holds
    // lives on through its shared pointer.
    live_ = std::move(live);
}

// Returns the IDs in file order, after bringing the state up to date.
std::vector<uint32_t> Simulator::PresentIds(const platform::Guid& interfaceClass) {
    std::lock_guard lock(mutex_);
    RefreshLocked();
    std::vector<uint32_t> ids;
    for (const auto& c : configs_) {
        if (c.present && c.interfaceClass == interfaceClass) ids.push_back(c.id);
    }
    return ids;
}

// Does not look at the file itself, so a changed file shows only after a refresh. Returns null for
// an unknown or absent analyzer.
std::shared_ptr<Analyzer> Simulator::Find(const platform::Guid& interfaceClass, uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = live_.find({interfaceClass, id});
    return it == live_.end() ? nullptr : it->second;
}

// Empty after a good load or when the file is gone; otherwise the reason the newest content was
// refused, while the earlier configuration stays in use.
std::wstring Simulator::LastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

}  // namespace sim
