/*
 * Turns XML text or bytes into libxml2 trees, edits and queries those trees, and writes them back
 * as text. The three parsing functions differ in how they prepare their input and its encoding,
 * then meet in Parse, which refuses document types and strips blank text. Serialisation is a
 * recursive walk that escapes texts and attribute values and fails where a character can be
 * neither written nor escaped. Strings are UTF-8 inside the tree and wide outside, so they are
 * converted at each crossing. The GB2312 functions share one table, built on first use.
 */
#include "common/xml/XmlDomInternal.h"

#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <climits>
#include <cstdint>
#include <mutex>

#include "platform/number.h"
#include "platform/once.h"
#include "platform/text.h"

namespace xmldom {
namespace {

void IgnoreGeneric(void*, const char*, ...) {}
void IgnoreStructured(void*, xmlErrorPtr) {}

// Keeps libxml2 from printing: errors are reported to the callers as texts instead.
class Quiet {
public:
    // The handlers are libxml2 globals, so the current ones are saved before being replaced and
    // put back by the destructor. An instance has to live as long as the calls it silences. Nested
    // instances unwind in reverse order, each restoring what it found.
    Quiet()
        : generic_(xmlGenericError),
          genericContext_(xmlGenericErrorContext),
          structured_(xmlStructuredError),
          structuredContext_(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, &IgnoreGeneric);
        xmlSetStructuredErrorFunc(nullptr, &IgnoreStructured);
    }
    ~Quiet() {
        xmlSetGenericErrorFunc(genericContext_, generic_);
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
    }
    // A copy would restore the saved handlers a second time, possibly after others had been
    // installed.
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    xmlGenericErrorFunc generic_;
    void* genericContext_;
    xmlStructuredErrorFunc structured_;
    void* structuredContext_;
};

// Lives on Parse's stack and is reached through the parser context's _private field, since the
// callback receives nothing but that context.
struct ParseState {
    bool sawDoctype = false;
};

// Takes the place of libxml2's own handler, so no DTD node is made. It runs once the parser has
// read the document type's name, and stopping there keeps the declarations that follow from being
// processed.
void OnInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    static_cast<ParseState*>(ctxt->_private)->sawDoctype = true;
    xmlStopParser(ctxt);
}

void SetError(std::wstring* error, std::wstring text) {
    if (error) *error = std::move(text);
}

std::wstring Trimmed(const char* message) {
    // libxml2 ends its messages with a line break, which would otherwise split the text that Parse
    // puts in parentheses.
    std::wstring text = platform::Utf8ToWide(message ? message : "");
    while (!text.empty() && (text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return text;
}

bool IsBlank(const xmlChar* text) {
    // A text node without content counts as blank. Only the four XML white-space characters do; a
    // no-break space is content.
    if (!text) return true;
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

// Drops white-space-only text nodes below the element, except where xml:space="preserve".
void StripBlanks(xmlNode* element, bool preserve) {
    // The element's own xml:space overrides the inherited setting, and any other value leaves that
    // setting alone. `preserve` is passed by value, so a change reaches the descendants but not
    // the siblings.
    if (xmlChar* space = xmlGetNsProp(element, BAD_CAST "space", XML_XML_NAMESPACE)) {
        if (xmlStrEqual(space, BAD_CAST "preserve"))
            preserve = true;
        else if (xmlStrEqual(space, BAD_CAST "default"))
            preserve = false;
        xmlFree(space);
    }
    for (xmlNode* child = element->children; child;) {
        // The next sibling is read first because the child may be freed below.
        xmlNode* next = child->next;
        // "<A> <B/> </A>" keeps B alone, and "<A> </A>" ends up with no children. CDATA sections
        // have another node type and stay even when blank.
        if (child->type == XML_TEXT_NODE && !preserve && IsBlank(child->content)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            StripBlanks(child, preserve);
        }
        child = next;
    }
}

// The common path of ParseText, ParseFragment and ParseBytes. A null encoding leaves detection to
// libxml2. A document returned from here has a root element, which AppendXmlElements relies on
// when it reads the root's children unchecked.
DocPtr Parse(const char* data, std::size_t size, const char* encoding, int options,
             std::wstring* error) {
    EnsureInit();
    if (size == 0) {
        SetError(error, L"the XML text is empty");
        return nullptr;
    }
    // libxml2 takes the length as an int, so this check has to come before the cast below.
    if (size > static_cast<std::size_t>(INT_MAX)) {
        SetError(error, L"the XML text is too large");
        return nullptr;
    }
    Quiet quiet;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        SetError(error, L"out of memory");
        return nullptr;
    }
    ParseState state;
    ctxt->_private = &state;
    ctxt->sax->internalSubset = &OnInternalSubset;
    // XML_PARSE_NONET bars network access. XML_PARSE_NODICT allocates names for the nodes instead
    // of sharing the parser's dictionary. The last two options silence reporting, yet the last
    // error stays readable from the context.
    options |= XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    DocPtr doc(xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), nullptr, encoding, options));
    // Tested first because a parser stopped at the document type may also look like one that
    // failed, and this message is the precise one.
    if (state.sawDoctype) {
        doc.reset();
        SetError(error, L"a document type declaration is not allowed");
    } else if (!doc || !ctxt->wellFormed) {
        doc.reset();
        // The error belongs to the parser context, so its message is copied into `text` before the
        // context is freed.
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        std::wstring text = L"the XML text is not well-formed";
        if (e && e->message)
            text += L" (line " + platform::FormatInt(e->line) + L": " + Trimmed(e->message) + L")";
        SetError(error, std::move(text));
    } else if (!xmlDocGetRootElement(doc.get())) {
        doc.reset();
        SetError(error, L"the XML text has no root element");
    }
    xmlFreeParserCtxt(ctxt);
    if (doc) StripBlanks(xmlDocGetRootElement(doc.get()), false);
    return doc;
}

void AppendHexReference(std::wstring& out, char32_t c) {
    out += L"&#x";
    out += platform::FormatHex(c, 1, true);
    out += L';';
}

// Each wchar_t is taken as a whole code point, which needs a 32-bit wchar_t. A `continue` inside
// the switch moves on to the next character; only unmatched characters reach the checks below.
void AppendEscaped(std::wstring& out, std::wstring_view text, bool attribute, Encodable encodable) {
    for (wchar_t ch : text) {
        char32_t c = static_cast<char32_t>(ch);
        switch (c) {
            case U'&':
                out += L"&amp;";
                continue;
            case U'<':
                out += L"&lt;";
                continue;
            // Escaping this too keeps "]]>" from appearing in a text, where XML forbids it.
            case U'>':
                out += L"&gt;";
                continue;
            // A parser turns a bare carriage return into a line feed, so only a reference survives
            // a round trip.
            case U'\r':
                out += L"&#13;";
                continue;
            default:
                break;
        }
        // When read back, a bare line feed or tab in an attribute value becomes a space, hence the
        // references. In element text both stand as they are. The quote is escaped because
        // SerializeNode delimits values with it.
        if (attribute) {
            if (c == U'"') {
                out += L"&quot;";
                continue;
            }
            if (c == U'\n') {
                out += L"&#10;";
                continue;
            }
            if (c == U'\t') {
                out += L"&#9;";
                continue;
            }
        }
        // A null `encodable` lets every character stand for itself.
        if (encodable && !encodable(c))
            AppendHexReference(out, c);
        else
            out += ch;
    }
}

bool AppendVerbatim(std::wstring& out, std::wstring_view text, Encodable encodable,
                    std::wstring* error) {
    // The whole text is checked before any of it is appended, because a reference has no meaning
    // in a name, comment, CDATA section or instruction.
    if (encodable) {
        for (wchar_t ch : text) {
            if (!encodable(static_cast<char32_t>(ch))) {
                SetError(
                    error,
                    L"the character U+" + platform::FormatHex(static_cast<uint32_t>(ch), 4) +
                        L" cannot be written in this encoding outside a text or attribute value");
                return false;
            }
        }
    }
    out += text;
    return true;
}

// Writes the node and, by recursion, everything below it to the end of `out`. A failure stops the
// walk at once and leaves the part written so far in `out`, so the caller has to discard it.
bool SerializeNode(const xmlNode* node, std::wstring& out, std::wstring* error,
                   Encodable encodable) {
    switch (node->type) {
        case XML_ELEMENT_NODE: {
            const std::wstring name = NodeName(node);
            out += L'<';
            if (!AppendVerbatim(out, name, encodable, error)) return false;
            // libxml2 keeps namespace declarations apart from the attributes, so they need a loop
            // of their own or the prefixes would be left undeclared. They come out ahead of the
            // attributes.
            for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
                out += L" xmlns";
                if (ns->prefix) {
                    out += L':';
                    if (!AppendVerbatim(out, ToWide(ns->prefix), encodable, error)) return false;
                }
                out += L"=\"";
                AppendEscaped(out, ToWide(ns->href), true, encodable);
                out += L'"';
            }
            for (const xmlAttr* a = node->properties; a; a = a->next) {
                out += L' ';
                if (!AppendVerbatim(out, NodeName(reinterpret_cast<const xmlNode*>(a)), encodable,
                                    error))
                    return false;
                out += L"=\"";
                // An attribute's value is held in child nodes; this joins them into one newly
                // allocated string, which has to be freed.
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
                AppendEscaped(out, ToWide(value), true, encodable);
                xmlFree(value);
                out += L'"';
            }
            // The test is for child nodes, not for content: an element holding an empty text node
            // is written as "<A></A>".
            if (!node->children) {
                out += L"/>";
                return true;
            }
            out += L'>';
            for (const xmlNode* c = node->children; c; c = c->next)
                if (!SerializeNode(c, out, error, encodable)) return false;
            out += L"</";
            // The name passed the encodable check in the opening tag, so it is appended unchecked
            // here.
            out += name;
            out += L'>';
            return true;
        }
        case XML_TEXT_NODE:
            AppendEscaped(out, ToWide(node->content), false, encodable);
            return true;
        case XML_CDATA_SECTION_NODE:
            out += L"<![CDATA[";
            if (!AppendVerbatim(out, ToWide(node->content), encodable, error)) return false;
            out += L"]]>";
            return true;
        case XML_COMMENT_NODE:
            out += L"<!--";
            if (!AppendVerbatim(out, ToWide(node->content), encodable, error)) return false;
            out += L"-->";
            return true;
        case XML_PI_NODE:
            out += L"<?";
            if (!AppendVerbatim(out, ToWide(node->name), encodable, error)) return false;
            // An instruction without data is written without the separating space, as "<?name?>".
            if (node->content && *node->content) {
                out += L' ';
                if (!AppendVerbatim(out, ToWide(node->content), encodable, error)) return false;
            }
            out += L"?>";
            return true;
        default:
            return true;  // nothing else occurs in documents parsed without a DTD
    }
}

// Maps characters to GB2312 by decoding each two-byte code once and storing it under its
// character. The pair A3 BF decodes to U+FF1F, so code[0xFF1F] is 0xA3BF. Zero can mean "none"
// because the lowest code tried is 0xA1A1.
struct Gb2312Table {
    std::vector<uint16_t> code;  // by BMP character: the two bytes, 0 for none

    Gb2312Table() : code(0x10000, 0) {
        iconv_t cd = iconv_open("UTF-32LE", "GB2312");
        // Without the converter the table stays all zero, and IsGb2312 then accepts ASCII alone.
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (unsigned hi = 0xA1; hi <= 0xF7; ++hi) {
            for (unsigned lo = 0xA1; lo <= 0xFE; ++lo) {
                char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
                unsigned char out[4] = {};
                char* inp = in;
                char* outp = reinterpret_cast<char*>(out);
                size_t inleft = 2, outleft = 4;
                // Resets the converter so that a pair that failed leaves no state behind for the
                // next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                // Pairs with no character assigned fail to convert and are skipped. The output
                // buffer has room for exactly one UTF-32 character, so anything short of a full
                // one is skipped as well.
                if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) continue;
                if (outleft != 0) continue;
                uint32_t c =
                    out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
                // If two codes decode to the same character, the lower one is kept, since the
                // loops run upwards.
                if (c < 0x10000 && code[c] == 0) code[c] = static_cast<uint16_t>((hi << 8) | lo);
            }
        }
        iconv_close(cd);
    }
};

const Gb2312Table& Gb2312() {
    // Built on the first call; C++ makes other threads wait until the table is complete.
    static const Gb2312Table table;
    return table;
}

}  // namespace

void EnsureInit() {
    // Every library that links this layer has its own flag; the set-up of libxml2 itself is
    // one per process.
    static std::once_flag once;
    // Concurrent callers wait here until the set-up has finished, so none of them goes on to parse
    // before the alias is in place.
    std::call_once(once, [] {
        platform::RunOncePerProcess("libxml2", [] {
            xmlInitParser();
            // Files declared GB2312 are read as the system code page, its superset.
            xmlAddEncodingAlias("CP936", "GB2312");
        });
    });
}

std::string ToUtf8(std::wstring_view text) {
    return platform::WideToUtf8(text);
}

std::wstring ToWide(const xmlChar* text) {
    // Null becomes an empty string, so results of libxml2 calls and optional node fields can be
    // passed in directly.
    return text ? platform::Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
}

DocPtr ParseText(std::wstring_view text, std::wstring* error) {
    const std::string utf8 = ToUtf8(text);
    // The text is UTF-8 by now, whatever its declaration says. With XML_PARSE_IGNORE_ENC a
    // declared GB2312, for example, does not make the parser decode it wrongly.
    return Parse(utf8.data(), utf8.size(), "UTF-8", XML_PARSE_IGNORE_ENC, error);
}

DocPtr ParseFragment(std::wstring_view text, std::wstring* error) {
    std::size_t start = 0;
    // Skips a byte-order mark and white space to find the declaration, which must be removed
    // because XML does not allow one inside the wrapper element.
    while (start < text.size() &&
           (text[start] == L'\uFEFF' || text[start] == L' ' || text[start] == L'\t' ||
            text[start] == L'\r' || text[start] == L'\n'))
        ++start;
    // The white space required after "<?xml" keeps an instruction such as "<?xml-stylesheet ...?>"
    // from being taken for the declaration.
    if (text.substr(start, 5) == L"<?xml" && start + 5 < text.size() &&
        (text[start + 5] == L' ' || text[start + 5] == L'\t' || text[start + 5] == L'\r' ||
         text[start + 5] == L'\n')) {
        std::size_t end = text.find(L"?>", start);
        if (end == std::wstring_view::npos) {
            SetError(error, L"the XML declaration is not closed");
            return nullptr;
        }
        // For <?xml version="1.0"?><A/><B/> the "?>" is found at 19, so start becomes 21 and the
        // wrapped text is <fragment><A/><B/></fragment>.
        start = end + 2;
    }
    // Checked before wrapping, since an empty wrapper would parse without error.
    if (text.find_first_not_of(L" \t\r\n", start) == std::wstring_view::npos) {
        SetError(error, L"the XML text is empty");
        return nullptr;
    }
    std::wstring wrapped = L"<fragment>";
    wrapped += text.substr(start);
    wrapped += L"</fragment>";
    return ParseText(wrapped, error);
}

DocPtr ParseBytes(std::string_view bytes, std::wstring* error) {
    return Parse(bytes.data(), bytes.size(), nullptr, 0, error);
}

bool IsXmlChar(char32_t c) {
    // Leaves out most control characters, the surrogates D800 to DFFF, and FFFE and FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsXmlText(std::wstring_view text) {
    for (wchar_t c : text)
        if (!IsXmlChar(static_cast<char32_t>(c))) return false;
    return true;
}

bool IsXmlName(std::wstring_view name) {
    // IsXmlText also rejects U+0000, which would otherwise end the C string early and let "a"
    // stand in for a longer name.
    if (name.empty() || !IsXmlText(name)) return false;
    const std::string utf8 = ToUtf8(name);
    // An NCName has no colon, so "p:a" is refused, and elements and attributes newly made here
    // carry no prefix. The 0 forbids surrounding spaces.
    return xmlValidateNCName(X(utf8), 0) == 0;
}

std::wstring NodeName(const xmlNode* node) {
    if (!node) return {};
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: {
            std::wstring name;
            // An element in a default namespace has a namespace but no prefix, so both are tested.
            if (node->ns && node->ns->prefix) name = ToWide(node->ns->prefix) + L":";
            return name + ToWide(node->name);
        }
        case XML_TEXT_NODE:
            return L"#text";
        case XML_CDATA_SECTION_NODE:
            return L"#cdata-section";
        case XML_COMMENT_NODE:
            return L"#comment";
        case XML_DOCUMENT_NODE:
            return L"#document";
        default:
            return ToWide(node->name);
    }
}

xmlAttr* FindAttribute(const xmlNode* node, std::wstring_view name) {
    if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
    // Compares the qualified name, so "p:a" does not match a plain "a". Namespace declarations are
    // not in this list and are never found.
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (NodeName(reinterpret_cast<const xmlNode*>(a)) == name) return a;
    return nullptr;
}

bool GetAttribute(const xmlNode* node, std::wstring_view name, std::wstring& value) {
    xmlAttr* a = FindAttribute(node, name);
    if (!a) return false;
    xmlChar* text = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    value = ToWide(text);
    xmlFree(text);
    return true;
}

xmlAttr* SetAttribute(xmlNode* element, std::wstring_view name, std::wstring_view value,
                      std::wstring* error) {
    if (!element || element->type != XML_ELEMENT_NODE) {
        SetError(error, L"attributes can only be set on elements");
        return nullptr;
    }
    // Checked before anything is changed, so a refused value leaves the element as it was.
    if (!IsXmlText(value)) {
        SetError(error, L"the value of attribute \"" + std::wstring(name) +
                            L"\" holds a character that XML cannot carry");
        return nullptr;
    }
    const std::string utf8 = ToUtf8(value);
    // An existing attribute is replaced under its own namespace and skips the name check. So
    // xml:space can be changed where present, but not added, as its colon fails IsXmlName.
    if (xmlAttr* a = FindAttribute(element, name))
        return xmlSetNsProp(element, a->ns, a->name, X(utf8));
    if (!IsXmlName(name)) {
        SetError(error, L"\"" + std::wstring(name) + L"\" is not an XML name");
        return nullptr;
    }
    const std::string n = ToUtf8(name);
    xmlAttr* a = xmlSetNsProp(element, nullptr, X(n), X(utf8));
    if (!a) SetError(error, L"out of memory");
    return a;
}

xmlNode* NewElement(xmlDoc* doc, std::wstring_view name, std::wstring* error) {
    if (!IsXmlName(name)) {
        SetError(error, L"\"" + std::wstring(name) + L"\" is not an XML name");
        return nullptr;
    }
    const std::string n = ToUtf8(name);
    // The element is tied to the document but not yet part of its tree. Until it is linked,
    // freeing the document does not free it.
    xmlNode* e = xmlNewDocNode(doc, nullptr, X(n), nullptr);
    if (!e) SetError(error, L"out of memory");
    return e;
}

void LinkLast(xmlNode* parent, xmlNode* child) {
    // Sets the links by hand because xmlAddChild may merge a text node into its neighbour and free
    // it. The old last child is read before parent->last is overwritten: appending C after B sets
    // C's prev to B, B's next to C and the parent's last to C.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

xmlNode* CopyInto(xmlDoc* doc, const xmlNode* node) {
    // The 1 asks for a deep copy with attributes. The cast is for the library's signature; the
    // source is not changed.
    return xmlDocCopyNode(const_cast<xmlNode*>(node), doc, 1);
}

bool IsAncestorOrSelf(const xmlNode* ancestor, const xmlNode* node) {
    // Climbs the parent links from `node`, starting with the node itself, so equal pointers give
    // true and a null `node` gives false.
    for (; node; node = node->parent)
        if (node == ancestor) return true;
    return false;
}

bool Serialize(const xmlNode* node, std::wstring& out, std::wstring* error, Encodable encodable) {
    // A null node counts as success and adds nothing. `out` is appended to, not cleared.
    if (!node) return true;
    return SerializeNode(node, out, error, encodable);
}

std::wstring Serialize(const xmlNode* node) {
    std::wstring out;
    // Without an `encodable` no character is refused, so the result needs no check.
    Serialize(node, out, nullptr, nullptr);
    return out;
}

std::vector<xmlNode*> Select(xmlDoc* doc, xmlNode* context, std::wstring_view xpath,
                             std::wstring* error) {
    std::vector<xmlNode*> nodes;
    if (!doc) return nodes;
    EnsureInit();
    Quiet quiet;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (!ctx) {
        SetError(error, L"out of memory");
        return nodes;
    }
    ctx->error = &IgnoreStructured;
    // Relative expressions start at this node, while "//B" searches the whole document even with a
    // context given. The cast works because xmlDoc begins with the same fields as xmlNode.
    ctx->node = context ? context : reinterpret_cast<xmlNode*>(doc);
    const std::string expr = ToUtf8(xpath);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(X(expr), ctx);
    if (!result) {
        SetError(error, L"\"" + std::wstring(xpath) + L"\" is not a valid XPath expression");
    } else if (result->type != XPATH_NODESET) {
        SetError(error, L"\"" + std::wstring(xpath) + L"\" does not select nodes");
    } else if (result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNode* n = result->nodesetval->nodeTab[i];
            // Namespace nodes are xmlNs structures owned by the result, so their pointers would
            // dangle once it is freed.
            if (n && n->type != XML_NAMESPACE_DECL) nodes.push_back(n);
        }
    }
    // Frees the result set, not the nodes it points to, which belong to the document.
    if (result) xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return nodes;
}

xmlNode* SelectFirst(xmlDoc* doc, xmlNode* context, std::wstring_view xpath, std::wstring* error) {
    std::vector<xmlNode*> nodes = Select(doc, context, xpath, error);
    // Null means either no match or a failure; `error` is written only for a failure and is not
    // cleared otherwise.
    return nodes.empty() ? nullptr : nodes.front();
}

bool IsGb2312(char32_t c) {
    // ASCII is answered without building the table, and the range check keeps characters beyond
    // the BMP from indexing past its end.
    return c < 0x80 || (c < 0x10000 && Gb2312().code[c] != 0);
}

std::string ToGb2312(std::wstring_view text) {
    const Gb2312Table& table = Gb2312();
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t ch : text) {
        char32_t c = static_cast<char32_t>(ch);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            uint16_t code = c < 0x10000 ? table.code[c] : 0;
            if (code == 0) code = 0xA3BF;  // full-width '?': callers escape such characters first
            // The lead byte goes first: 0xA3BF is written as A3, then BF.
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

}  // namespace xmldom
