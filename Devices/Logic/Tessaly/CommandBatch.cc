/*
 * Decodes framed bytes from code page 936, parses them as XML and runs the commands one after
 * another on the registry, folding the outcome into one BatchResult. The added ROOT element is
 * needed because XML allows a single top element while a read may bring several commands. Each
 * reply overwrites the one before it. A bad attribute raises BatchError, which leaves the loop and
 * becomes the result's error; commands already run keep their effect on the registry.
 */
#include "Devices/Logic/Tessaly/CommandBatch.h"

#include <libxml/tree.h>

#include "common/xml/XmlDom.h"
#include "platform/text.h"

namespace tessaly {
namespace {

// Not derived from std::exception, so RunBatch needs a catch clause of its own for it.
struct BatchError {
    std::wstring why;
};

std::wstring RequiredAttribute(const xmlNode* command, const wchar_t* name) {
    std::wstring value;
    if (!GetAttributeText(command, name, value)) {
        throw BatchError{std::wstring(L"a command without ") + name};
    }
    return value;
}

uint32_t RequiredKey(const xmlNode* command) {
    std::wstring text = RequiredAttribute(command, L"ID");
    uint32_t key;
    // ParseKey leaves key unset when it refuses the text, so the throw must come before the
    // return.
    if (!ParseKey(text, key)) throw BatchError{L"ID \"" + text + L"\" is not a device key"};
    return key;
}

// A refusal is told by the missing child alone: key 7 gives an ID element holding 7 when granted,
// and a bare root otherwise.
std::string LockReply(const wchar_t* root, bool granted, uint32_t key) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    xmlNode* e = CreateRootElement(doc, root);
    if (granted) {
        xmlNode* id = AppendChildElement(e, L"ID");
        std::string digits = std::to_string(key);
        xmlNodeAddContent(id, reinterpret_cast<const xmlChar*>(digits.c_str()));
    }
    return platform::WideToCp936(doc.GetXml(FALSE));
}

}  // namespace

bool ParseKey(std::wstring_view text, uint32_t& key) {
    // Ten digits are enough for 4294967295 and keep v far below the 64-bit limit. An eleven-digit
    // text is refused even when leading zeros make its value small.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        v = v * 10 + static_cast<uint64_t>(c - L'0');
    }
    // 4294967296 also has ten digits, so the length test lets it through and it is stopped here,
    // with key untouched.
    if (v > 0xFFFFFFFFull) return false;
    key = static_cast<uint32_t>(v);
    return true;
}

BatchResult RunBatch(Orvane3::COVDeviceManager& registry, std::string_view bytes) {
    BatchResult result;
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    std::wstring text = L"<ROOT>" + platform::Cp936ToWide(bytes) + L"</ROOT>";
    if (!doc.LoadXmlTextToDocument(text)) {
        result.error = L"not well-formed: " + doc.LastError();
        return result;
    }
    try {
        for (xmlNode* command : doc.SelectNodes(L"./ROOT/COMMAND")) {
            // Counted before VALUE is checked, so a command that fails is included.
            ++result.commands;
            std::wstring value = RequiredAttribute(command, L"VALUE");
            if (value == L"UPDATE") {
                registry.Update();
            } else if (value == L"LIST") {
                std::wstring list;
                registry.GetList(list);
                result.reply = platform::WideToCp936(list);
            } else if (value == L"INFO") {
                std::wstring id;
                uint32_t key;
                std::wstring info;
                // Does not go through RequiredKey, because a missing ID is no error here, while a
                // malformed one still ends the batch.
                if (!GetAttributeText(command, L"ID", id)) {
                    result.reply.clear();
                } else if (!ParseKey(id, key)) {
                    throw BatchError{L"ID \"" + id + L"\" is not a device key"};
                } else if (registry.GetInfo(key, info)) {
                    result.reply = platform::WideToCp936(info);
                } else {
                    // Without this, LIST followed by INFO for an unknown key would answer with the
                    // list.
                    result.reply.clear();
                }
            } else if (value == L"LOCK") {
                uint32_t key = RequiredKey(command);
                result.reply = LockReply(L"DEVICE_LOCK", registry.Lock(key), key);
            } else if (value == L"UNLOCK") {
                uint32_t key = RequiredKey(command);
                result.reply = LockReply(L"DEVICE_UNLOCK", registry.Unlock(key), key);
            } else if (value == L"CLOSE") {
                // Only sets a flag: later commands of the batch still run, and the caller closes
                // the connection afterwards.
                result.close = true;
            } else if (value == L"STOP") {
                result.close = true;
                result.stop = true;
            } else {
                result.reply.clear();
            }
        }
    } catch (const BatchError& e) {
        // Only the reply is emptied; close and stop flags set by earlier commands stay in force.
        result.reply.clear();
        result.error = e.why;
    } catch (const std::exception& e) {
        result.reply.clear();
        result.error = L"a command failed: " + platform::Utf8ToWide(e.what());
    }
    return result;
}

}  // namespace tessaly
