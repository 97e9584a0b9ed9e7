/*
 * Holds an XML document as a libxml2 tree and names its nodes by numbers made of child positions.
 * An id becomes a node by walking down from the root element, and a node becomes an id by climbing
 * up and counting siblings, so ids shift when earlier siblings are moved or removed. Loading
 * parses into a separate tree and swaps it in on success; saving builds the whole text before the
 * file is replaced. Variables bound to attributes are kept by id beside the tree, and an exchange
 * copies values between the two.
 */
#include "common/xml/XMLDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/xml/XmlDomInternal.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/text.h"

namespace {

// A FIFO in place of a file would hold the open (and the read) until some writer comes, and a
// device such as /dev/zero never ends: only a regular file is read, opened without waiting
// and checked before a byte is taken, and no more of it than an XML file of the system holds.
bool ReadXmlFileBytes(const std::filesystem::path& file, std::string& bytes, std::wstring& why) {
    // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal, and
    // O_CLOEXEC keeps the descriptor out of programs the process executes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = L"cannot be opened: " + platform::Utf8ToWide(std::strerror(errno));
        return false;
    }
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the path is pointed elsewhere meanwhile.
    struct stat st {};
    // The current flags are kept so that O_NONBLOCK alone can be cleared once the file has passed
    // the checks.
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = ::fstat(fd, &st) == 0 && flags >= 0;
    if (ok && !S_ISREG(st.st_mode)) {
        why = L"is no regular file";
        ok = false;
    } else if (ok && static_cast<uint64_t>(st.st_size) > kMaxXmlFileBytes) {
        why = L"is too large (more than " + platform::FormatUInt(kMaxXmlFileBytes) + L" bytes)";
        ok = false;
    } else if (ok && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ok = false;
    }
    if (ok) {
        // A file that grows while it is read is still read only up to the limit.
        bytes.clear();
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A signal arrived before any byte was read, so trying again loses nothing.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = L"cannot be read: " + platform::Utf8ToWide(std::strerror(errno));
                ok = false;
                break;
            }
            if (n == 0) break;
            // Tested before appending, so the buffer stays within the limit: exactly 67108864
            // bytes (64 << 20) pass, one more is refused.
            if (bytes.size() + static_cast<size_t>(n) > kMaxXmlFileBytes) {
                why = L"is too large (more than " + platform::FormatUInt(kMaxXmlFileBytes) +
                      L" bytes)";
                ok = false;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    } else if (why.empty()) {
        // A failed system call is the one case without a reason so far; errno is read before
        // close() can change it. This relies on `why` being empty on entry, as it is in LoadFile.
        why = L"cannot be read: " + platform::Utf8ToWide(std::strerror(errno));
    }
    ::close(fd);
    // A caller gets the whole file or nothing, not the part read before a failure.
    if (!ok) bytes.clear();
    return ok;
}

// Eight levels of eight bits fill the 64-bit id exactly, so raising either number needs a wider id
// type.
constexpr int kLevels = 8;             // levels an id holds below the root element
constexpr int kLevelBits = 8;          // bits per level
// Position 0 marks the end of an id's path, which leaves 1 to 255 for children.
constexpr int64_t kMaxPosition = 255;  // largest child position a level holds

// Level 0 is the one directly below the root element: 0x0203 gives 3 at level 0 and 2 at level 1.
// The level must stay below 8, because shifting a 64-bit value by 64 is undefined.
uint64_t PositionAt(XmlNodeId id, int level) {
    return (id >> (kLevelBits * level)) & 0xFF;
}

// Levels below the root element that a well-formed id names; -1 when a zero position stands
// below a non-zero one (no node has such an id).
int IdDepth(XmlNodeId id) {
    // Counts non-zero bytes from the lowest up: 0 gives depth 0 (the root element), 0x0203 gives
    // 2. For 0x0300 the count stops at 0 with bits left above, so the result is -1;
    // kInvalidXmlNodeId fails the same way because its lowest byte is zero.
    int depth = 0;
    while (depth < kLevels && PositionAt(id, depth) != 0) ++depth;
    // With all eight levels used nothing can be left above, and testing the depth first avoids a
    // shift by 64.
    if (depth < kLevels && (id >> (kLevelBits * depth)) != 0) return -1;
    return depth;
}

// True when `id` is `ancestor` or lies below it.
bool IsWithin(XmlNodeId id, XmlNodeId ancestor) {
    int depth = IdDepth(ancestor);
    // The root element (depth 0) contains every id, while a malformed ancestor (-1) contains none.
    if (depth <= 0) return depth == 0;
    // The mask keeps the ancestor's own levels. For ancestor 0x0203 it is 0xFFFF, and 0x050203 &
    // 0xFFFF equals 0x0203, so that id lies within. Depth 8 needs the full mask written out, as a
    // shift by 64 is undefined.
    uint64_t mask = depth == kLevels ? ~uint64_t{0} : (uint64_t{1} << (kLevelBits * depth)) - 1;
    return (id & mask) == ancestor;
}

// Sort key that puts ids in document order: the first level in the highest byte.
uint64_t DocumentOrderKey(XmlNodeId id) {
    // 0x0203 becomes 0x0302 followed by zero bytes and 0x04 becomes 0x04 followed by zero bytes,
    // so the 2nd child of node 3 sorts before node 4 although its id is the larger number. A
    // parent sorts before its children because its unused levels are zero.
    return __builtin_bswap64(id);
}

// Positions are 1-based and count nodes of every kind. Null comes back when the parent has fewer
// children than the position asks for.
xmlNode* ChildAt(const xmlNode* parent, uint64_t position) {
    if (position == 0) return nullptr;
    xmlNode* child = parent->children;
    for (uint64_t i = 1; child && i < position; ++i) child = child->next;
    return child;
}

// Walks the sibling list, so the cost grows with the number of children. Attributes are not
// counted: libxml2 keeps them in a list of their own.
int64_t CountChildren(const xmlNode* node) {
    int64_t count = 0;
    for (const xmlNode* c = node->children; c; c = c->next) ++count;
    return count;
}

// The type test matters because in libxml2 the children pointer of other node kinds can lead out
// of the tree, as that of an entity reference leads to the entity's declaration.
bool HasChildNodes(const xmlNode* node) {
    return node->type == XML_ELEMENT_NODE && node->children != nullptr;
}

// The node after `n` in document order among the nodes below `top`; null after the last.
const xmlNode* NextBelow(const xmlNode* n, const xmlNode* top) {
    // Goes down first, then to the next sibling, then up until an ancestor has one. `n` must be
    // `top` or lie below it, since the climb ends at `top`; the siblings of `top` are not visited.
    if (HasChildNodes(n)) return n->children;
    while (n != top && !n->next) n = n->parent;
    return n == top ? nullptr : n->next;
}

// The text starts empty and stays so when the attribute is missing, so callers cannot tell a
// missing NAME from an empty one.
std::wstring NameAttribute(const xmlNode* node) {
    std::wstring name;
    xmldom::GetAttribute(node, L"NAME", name);
    return name;
}

// The location step of a node in a path text.
std::wstring PathStep(const xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE: {
            std::wstring step = xmldom::NodeName(node);
            std::wstring name;
            // An element ITEM with NAME a gives ITEM[@NAME="a"]. The step holds no position, so
            // siblings with the same tag and NAME share the same step.
            if (xmldom::GetAttribute(node, L"NAME", name))
                step += L"[@NAME=" + XPathLiteral(name) + L"]";
            return step;
        }
        case XML_ATTRIBUTE_NODE:
            return L"@" + xmldom::NodeName(node);
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return L"text()";
        case XML_COMMENT_NODE:
            return L"comment()";
        case XML_PI_NODE:
            return L"processing-instruction()";
        default:
            return L"node()";
    }
}

}  // namespace

std::wstring GetSpecialFolderPath(int32_t kind, std::wstring_view name) {
    std::filesystem::path dir;
    switch (kind) {
        case XML_FOLDER_PROGRAM:
            dir = platform::ProgramDir();
            break;
        case XML_FOLDER_DOCUMENTS:
            dir = platform::DocumentsDir();
            break;
        case XML_FOLDER_APPDATA:
            dir = platform::AppDataDir();
            break;
        // This return comes before the separator change, so a name that is not joined to a folder
        // keeps its backslashes.
        default:
            return std::wstring(name);
    }
    if (dir.empty()) return std::wstring(name);
    std::wstring file(name);
    std::replace(file.begin(), file.end(), L'\\', L'/');
    return platform::PathToWide(dir) + L"/" + file;
}

std::wstring EscapeXmlText(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            // Text that is already escaped is escaped again: &lt; becomes &amp;lt;. Each value
            // must therefore pass through here just once.
            case L'&':
                out += L"&amp;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\'':
                out += L"&#39;";
                break;
            case L'\u00F7':
                out += L"&#x00F7;";
                break;
            case L'\uFFE5':
                out += L"&#xFFE5;";
                break;
            // An XML parser turns a literal line break or tab in an attribute value into a space,
            // but leaves one written as a character reference alone.
            case L'\r':
                out += L"&#x000D;";
                break;
            case L'\n':
                out += L"&#x000A;";
                break;
            case L'\t':
                out += L"&#x0009;";
                break;
            default:
                if (xmldom::IsXmlChar(static_cast<char32_t>(c)))
                    out += c;
                else
                    out += L'\uFFFD';
        }
    }
    return out;
}

std::wstring WithoutDeclaration(std::wstring_view text) {
    // The search is pinned to position 0, so a declaration after a leading blank does not count
    // and the text comes back whole.
    if (text.rfind(L"<?xml", 0) != 0) return std::wstring(text);
    size_t end = text.find(L"?>");
    if (end == std::wstring_view::npos) return std::wstring(text);
    end += 2;
    // Skips every CR, LF and space in a row, so blank lines after the declaration go too; a tab
    // ends the skipping.
    while (end < text.size() && (text[end] == L'\r' || text[end] == L'\n' || text[end] == L' '))
        ++end;
    return std::wstring(text.substr(end));
}

// XPath 1.0 has no escape for a quote inside a literal, so the quoting is chosen by what the text
// holds. For a"b'c the result is concat("a", '"', "b'c").
std::wstring XPathLiteral(std::wstring_view text) {
    if (text.find(L'"') == std::wstring_view::npos) return L"\"" + std::wstring(text) + L"\"";
    if (text.find(L'\'') == std::wstring_view::npos) return L"'" + std::wstring(text) + L"'";
    // Both quotes: the pieces between double quotes, joined by '"'.
    std::wstring out = L"concat(";
    std::size_t start = 0;
    for (;;) {
        std::size_t quote = text.find(L'"', start);
        // On the last piece `quote` is npos, and substr cuts the oversized count at the end of the
        // text. The text has at least one double quote here, so concat gets three or more
        // arguments; it requires two.
        out += L"\"" + std::wstring(text.substr(start, quote - start)) + L"\"";
        if (quote == std::wstring_view::npos) break;
        out += L", '\"', ";
        start = quote + 1;
    }
    return out + L")";
}

// --- CXMLDocument --------------------------------------------------------------------------

void CXMLDocument::DocFree::operator()(xmlDoc* doc) const {
    if (doc) xmlFreeDoc(doc);
}

CXMLDocument::CXMLDocument(std::wstring_view rootName) {
    xmldom::EnsureInit();
    doc_.reset(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc_) return;
    std::wstring error;
    xmlNode* root = xmldom::NewElement(doc_.get(), rootName, &error);
    // The document stays without a root element, so GetNode returns null for each id and the
    // operations built on it fail.
    if (!root) {
        Fail(L"cannot create the document: " + error);
        return;
    }
    // From here on the document owns the element and frees it with the tree.
    xmlDocSetRootElement(doc_.get(), root);
    xmldom::SetAttribute(root, L"VERSION", L"1.0", &error);
}

CXMLDocument::~CXMLDocument() = default;

// Null both without a document and without a root element. Comments and instructions before the
// root element are passed over.
xmlNode* CXMLDocument::Root() const {
    return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
}

// Returns FALSE so that BOOL methods can end with `return Fail(...)`; methods that return an id
// call it and then return their own failure value. It is const, with a mutable error_, because
// lookups record reasons too.
BOOL CXMLDocument::Fail(std::wstring reason) const {
    error_ = std::move(reason);
    return FALSE;
}

BOOL CXMLDocument::LoadXml(std::wstring_view text) {
    std::wstring error;
    xmldom::DocPtr doc = xmldom::ParseText(text, &error);
    if (!doc) return Fail(error);
    // Frees the old tree, so node pointers taken from it are dead. Ids and bindings are kept and
    // now mean whatever stands at the same positions in the new tree.
    doc_.reset(doc.release());
    return TRUE;
}

BOOL CXMLDocument::GetXml(std::wstring& text, XmlNodeId id) const {
    const xmlNode* node = GetNode(id);
    if (!node) return Fail(L"no node has the id " + platform::FormatHex(id));
    text = xmldom::kDeclarationLine + xmldom::Serialize(node);
    return TRUE;
}

// The path comes first here and the folder kind second, the reverse of SaveFile.
BOOL CXMLDocument::LoadFile(std::wstring_view path, int32_t folderKind) {
    const std::wstring resolved = GetSpecialFolderPath(folderKind, path);
    std::string bytes;
    std::wstring why;
    if (!ReadXmlFileBytes(platform::WideToPath(resolved), bytes, why))
        return Fail(L"\"" + resolved + L"\" " + why);
    std::wstring error;
    xmldom::DocPtr doc = xmldom::ParseBytes(bytes, &error);
    if (!doc) return Fail(L"\"" + resolved + L"\": " + error);
    doc_.reset(doc.release());
    return TRUE;
}

BOOL CXMLDocument::SaveFile(int32_t folderKind, std::wstring_view path) const {
    if (!Root()) return Fail(L"the document has no root element");
    std::wstring text = xmldom::kDeclarationLine;
    std::wstring error;
    // Walks the top level of the document, so comments and instructions before and after the root
    // element are written as well, each node ending in CR LF. Other kinds of top-level node are
    // left out.
    for (const xmlNode* n = doc_->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE && n->type != XML_COMMENT_NODE && n->type != XML_PI_NODE)
            continue;
        // The GB2312 test is given to the serializer because a character outside that set has to
        // become a character reference before the text is converted.
        if (!xmldom::Serialize(n, text, &error, &xmldom::IsGb2312)) return Fail(error);
        text += L"\r\n";
    }
    const std::wstring resolved = GetSpecialFolderPath(folderKind, path);
    if (!platform::ReplaceFileContents(platform::WideToPath(resolved), xmldom::ToGb2312(text),
                                       &error))
        return Fail(error);
    return TRUE;
}

BOOL CXMLDocument::Clear() {
    // Happens before the root check, so the bindings are gone even when the call then fails.
    bindings_.clear();
    xmlNode* root = Root();
    if (!root) return Fail(L"the document has no root element");
    // Each child must be unlinked before it is freed: xmlFreeNode does not take a node out of its
    // parent's list, and `last` would keep pointing at freed memory.
    while (xmlNode* last = root->last) {
        xmlUnlinkNode(last);
        xmlFreeNode(last);
    }
    return TRUE;
}

xmlNode* CXMLDocument::GetNode(XmlNodeId id) const {
    xmlNode* node = Root();
    int depth = IdDepth(id);
    if (!node || depth < 0) return nullptr;
    // 0x0203 goes to the 3rd child of the root element, then to the 2nd child of that. Id 0 has
    // depth 0, so the loop does not run and the root element is returned.
    for (int level = 0; node && level < depth; ++level) node = ChildAt(node, PositionAt(id, level));
    return node;
}

// Works on numbers alone and does not look whether the parent or the child exists. That lets
// AppendNode test an id before it changes the tree.
XmlNodeId CXMLDocument::MakeChildId(XmlNodeId parent, int64_t position) const {
    int depth = IdDepth(parent);
    if (depth < 0) {
        Fail(platform::FormatHex(parent) + L" is not a node id");
        return kInvalidXmlNodeId;
    }
    if (depth >= kLevels) {
        Fail(L"a node id holds no more than " + platform::FormatInt(kLevels) +
             L" levels below the root element");
        return kInvalidXmlNodeId;
    }
    if (position < 1 || position > kMaxPosition) {
        Fail(L"child position " + platform::FormatInt(position) + L" is outside 1.." +
             platform::FormatInt(kMaxPosition) + L" and has no node id");
        return kInvalidXmlNodeId;
    }
    // The new position goes into the first free byte: parent 0x0203 has depth 2, so position 5 is
    // shifted by 16 bits and gives 0x050203.
    return parent | (static_cast<uint64_t>(position) << (kLevelBits * depth));
}

XmlNodeId CXMLDocument::IdOf(const xmlNode* node) const {
    const xmlNode* root = Root();
    if (!node || !root) return kInvalidXmlNodeId;
    std::vector<int64_t> positions;  // from the node up
    for (const xmlNode* n = node; n != root; n = n->parent) {
        // Covers a node unlinked from any tree, a sibling of the root element, and an attribute,
        // whose parent is an element although it is not among that element's children.
        if (!n->parent || n->parent->type == XML_DOCUMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
            Fail(L"the node lies outside the root element's children and has no node id");
            return kInvalidXmlNodeId;
        }
        int64_t position = 1;
        for (const xmlNode* s = n->parent->children; s && s != n; s = s->next) ++position;
        positions.push_back(position);
    }
    XmlNodeId id = 0;
    // The positions were gathered from the node up, but an id is built from the root down, so they
    // are taken in reverse. The root element itself has none and gets id 0.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        id = MakeChildId(id, *it);
        if (id == kInvalidXmlNodeId) return id;
    }
    return id;
}

XmlNodeId CXMLDocument::AppendNode(xmlNode* node, XmlNodeId parentId) {
    if (!node) return 0;
    xmlNode* parent = GetNode(parentId);
    if (!parent || parent->type != XML_ELEMENT_NODE) {
        Fail(L"no element has the id " + platform::FormatHex(parentId));
        return 0;
    }
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            Fail(L"only elements, texts, comments and instructions can be appended");
            return 0;
    }
    const bool own = node->doc == doc_.get();
    // Linking a node below itself would make a cycle cut off from the document. A node of another
    // document is copied, so the question does not arise there.
    if (own && xmldom::IsAncestorOrSelf(node, parent)) {
        Fail(L"a node cannot be appended below itself");
        return 0;
    }
    // The child count the parent will have, checked before anything changes.
    int64_t count = CountChildren(parent) + (own && node->parent == parent ? 0 : 1);
    if (MakeChildId(parentId, count) == kInvalidXmlNodeId) return 0;
    if (own) {
        // Moving a node out from before the parent shifts the parent's own position.
        xmlUnlinkNode(node);
        xmldom::LinkLast(parent, node);
        // Moving child 1 of the root element under child 2 turns the parent's id from 0x02 into
        // 0x01, so the id is taken from the tree afterwards. Unlinking can lower positions on the
        // parent's path but not deepen it, so the earlier check still holds.
        return IdOf(node);
    }
    // The source node stays with its own document and its owner still frees it.
    xmlNode* copy = xmldom::CopyInto(doc_.get(), node);
    if (!copy) {
        Fail(L"out of memory");
        return 0;
    }
    xmldom::LinkLast(parent, copy);
    // Nothing was unlinked on this way, so the parent's id still holds and the new child stands at
    // position `count`.
    return MakeChildId(parentId, count);
}

XmlNodeId CXMLDocument::AppendXml(std::wstring_view text, XmlNodeId parent) {
    std::wstring error;
    xmldom::DocPtr fragment = xmldom::ParseText(text, &error);
    if (!fragment) {
        Fail(error);
        return 0;
    }
    // The parsed fragment is a document of its own, so AppendNode copies its root element and the
    // fragment is freed on return. Comments beside that root element are not carried over.
    return AppendNode(xmlDocGetRootElement(fragment.get()), parent);
}

// Later siblings move up one position: once 0x01 is removed, the former 0x02 is 0x01. Remove
// several siblings from the last to the first to keep the remaining ids right. Bindings are not
// adjusted, and id 0 removes the root element itself.
BOOL CXMLDocument::RemoveNode(XmlNodeId id) {
    xmlNode* node = GetNode(id);
    if (!node) return Fail(L"no node has the id " + platform::FormatHex(id));
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    return TRUE;
}

// Unlike Clear, this keeps the bindings, including those on ids below the node.
BOOL CXMLDocument::RemoveChildren(XmlNodeId id) {
    xmlNode* node = GetNode(id);
    if (!node) return Fail(L"no node has the id " + platform::FormatHex(id));
    while (xmlNode* last = node->last) {
        xmlUnlinkNode(last);
        xmlFreeNode(last);
    }
    return TRUE;
}

// A result of 0 is unambiguous here, since the root element is no node's child.
XmlNodeId CXMLDocument::GetChildByName(std::wstring_view tag, XmlNodeId parent) const {
    const xmlNode* node = GetNode(parent);
    if (node == nullptr) return 0;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmldom::NodeName(child) == tag) return IdOf(child);
    }
    return 0;
}

int64_t CXMLDocument::GetChildCount(XmlNodeId id) const {
    const xmlNode* node = GetNode(id);
    return node ? CountChildren(node) : 0;
}

// Returns FALSE without recording a reason, so LastError() may still describe an earlier failure.
BOOL CXMLDocument::GetAttribute(XmlNodeId id, std::wstring_view name, std::wstring& text) const {
    const xmlNode* node = GetNode(id);
    if (!node) return FALSE;
    if (name.empty()) {
        text = xmldom::NodeName(node);
        return TRUE;
    }
    return xmldom::GetAttribute(node, name, text) ? TRUE : FALSE;
}

BOOL CXMLDocument::SetAttribute(XmlNodeId id, std::wstring_view name, std::wstring_view value,
                                BOOL refresh) {
    xmlNode* node = GetNode(id);
    if (!node) return Fail(L"no node has the id " + platform::FormatHex(id));
    std::wstring error;
    if (!xmldom::SetAttribute(node, name, value, &error)) return Fail(error);
    if (refresh) ExchangeBoundValues(id, XML_EXCHANGE_LOAD);
    return TRUE;
}

// A binding on this attribute stays, and a later save through it adds the attribute again.
BOOL CXMLDocument::RemoveAttribute(XmlNodeId id, std::wstring_view name) {
    xmlAttr* attribute = xmldom::FindAttribute(GetNode(id), name);
    if (!attribute) return Fail(L"no attribute \"" + std::wstring(name) + L"\" to remove");
    xmlRemoveProp(attribute);
    return TRUE;
}

BOOL CXMLDocument::GetValue(XmlNodeId id, std::wstring_view name, XmlValueRef value) const {
    std::wstring text;
    if (!GetAttribute(id, name, text)) return FALSE;
    // A zero result counts as a failed conversion except for STRING, for which an empty attribute
    // is a proper value.
    return ParseTypedValue(text, value) != 0 || value.code() == XMLVALUE::STRING;
}

BOOL CXMLDocument::SetValue(XmlNodeId id, std::wstring_view name, XmlValueRef value) {
    std::wstring text;
    if (FormatTypedValue(text, value) == 0 && value.code() != XMLVALUE::STRING) return FALSE;
    // Refresh must stay off: while several bindings of a node are saved in turn, a reload after
    // the first would overwrite the variables still waiting with their old attribute texts.
    return SetAttribute(id, name, text, FALSE);
}

template <class Match>
XmlNodeId CXMLDocument::FindBelow(XmlNodeId start, Match match) const {
    const xmlNode* top = GetNode(start);
    if (!top) return 0;
    for (const xmlNode* n = NextBelow(top, top); n; n = NextBelow(n, top))
        if (match(n)) return IdOf(n);
    return 0;
}

XmlNodeId CXMLDocument::FindByNameAttr(std::wstring_view name, XmlNodeId start) const {
    return FindBelow(start, [&](const xmlNode* n) { return NameAttribute(n) == name; });
}

XmlNodeId CXMLDocument::FindByTag(std::wstring_view tag, XmlNodeId start) const {
    return FindBelow(start, [&](const xmlNode* n) { return xmldom::NodeName(n) == tag; });
}

XmlNodeId CXMLDocument::FindByTagAndName(std::wstring_view tag, std::wstring_view name,
                                         XmlNodeId start) const {
    return FindBelow(start, [&](const xmlNode* n) {
        return xmldom::NodeName(n) == tag && NameAttribute(n) == name;
    });
}

XmlNodeId CXMLDocument::FindByPath(std::wstring_view path) const {
    if (path.empty() || !Root()) return 0;
    std::wstring error;
    const xmlNode* node = xmldom::SelectFirst(doc_.get(), nullptr, path, &error);
    if (!node) {
        // An empty error means that the path was valid but selected nothing; LastError() is then
        // left alone.
        if (!error.empty()) Fail(error);
        return 0;
    }
    if (node == Root()) return 0;
    return IdOf(node);
}

XmlNodeId CXMLDocument::SelectNode(std::wstring_view xpath) const {
    if (xpath.empty() || !Root()) return 0;
    std::wstring error;
    const xmlNode* node = xmldom::SelectFirst(doc_.get(), nullptr, xpath, &error);
    if (!node) {
        if (!error.empty()) Fail(error);
        return 0;
    }
    // Goes by way of the path text instead of the node found. In <R><ITEM/><ITEM/></R>, /R/ITEM[2]
    // selects the second ITEM, its path is /R/ITEM, and the result is 0x01, the first.
    return FindByPath(BuildPath(node));
}

int64_t CXMLDocument::GetElementIds(std::wstring_view tag, std::vector<XmlNodeId>& ids) const {
    ids.clear();
    const xmlNode* root = Root();
    // Starts at the root element itself, so a matching root is listed with id 0, unlike in the
    // Find methods.
    for (const xmlNode* n = root; n; n = NextBelow(n, root)) {
        if (n->type != XML_ELEMENT_NODE || (tag != L"*" && xmldom::NodeName(n) != tag)) continue;
        XmlNodeId id = IdOf(n);
        // One element without an id empties the list, so a caller does not mistake a partial list
        // for a full one.
        if (id == kInvalidXmlNodeId) {
            ids.clear();
            return 0;
        }
        ids.push_back(id);
    }
    return static_cast<int64_t>(ids.size());
}

std::wstring CXMLDocument::BuildPath(const xmlNode* node) const {
    std::wstring path;
    const xmlNode* root = Root();
    for (const xmlNode* n = node; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
        // The walk goes upwards, so each step is put in front of those already there. It ends at
        // the root element, or at the document node for a node beside the root.
        path.insert(0, L"/" + PathStep(n));
        if (n == root) break;
    }
    return path;
}

std::wstring CXMLDocument::GetPath(XmlNodeId id) const {
    return BuildPath(GetNode(id));
}

BOOL CXMLDocument::BindValue(XmlNodeId id, std::wstring_view name, XmlValueRef value) {
    // Only the form of the id is checked; the node need not exist yet. The binding belongs to the
    // position, so it follows whichever node stands there at the time of an exchange.
    if (IdDepth(id) < 0) return Fail(platform::FormatHex(id) + L" is not a node id");
    auto& byName = bindings_[id];
    // emplace leaves an existing entry as it is, so the first binding wins.
    if (!byName.emplace(std::wstring(name), value).second)
        return Fail(L"attribute \"" + std::wstring(name) + L"\" of node " +
                    platform::FormatHex(id) + L" is already bound");
    return TRUE;
}

void CXMLDocument::ExchangeBoundValues(XmlNodeId id, XmlExchange direction) {
    if (IdDepth(id) < 0) return;
    std::vector<XmlNodeId> ids;
    for (const auto& entry : bindings_)
        if (IsWithin(entry.first, id)) ids.push_back(entry.first);
    // The map is ordered by plain number, which puts 0x04 before 0x0203, so the ids are sorted
    // again by their document-order key.
    std::sort(ids.begin(), ids.end(),
              [](XmlNodeId a, XmlNodeId b) { return DocumentOrderKey(a) < DocumentOrderKey(b); });
    for (XmlNodeId bound : ids) {
        // Each id came from bindings_, so this lookup adds no entry. Results are ignored on
        // purpose of the loop's shape: a binding that fails does not stop the ones after it.
        for (const auto& [name, value] : bindings_[bound]) {
            if (direction == XML_EXCHANGE_LOAD)
                GetValue(bound, name, value);
            else
                SetValue(bound, name, value);
        }
    }
}
