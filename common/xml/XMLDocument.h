// The XML document class that every library uses for its settings, info, state, command and
// file texts.  Nodes are named by XmlNodeId numbers instead of node pointers.
//
// XmlNodeId: 0 is the root element.  Any other id is the path of 1-based child positions from
// the root element down, one byte per level, the level below the root element in the lowest
// byte: the 3rd child of the root element is 0x03, its 2nd child 0x0203, the 5th child of that
// 0x050203.  Positions count every child node (elements, texts, comments, CDATA sections,
// processing instructions) in document order; text nodes made only of white space are dropped
// when a text is loaded, so pretty-printed and compact texts give the same ids.
//
// An id holds eight levels of positions 1 to 255.  A node that lies deeper, or after the 255th
// child of its parent, has no id: operations that would have to name it refuse with a reason
// in LastError() (appends return 0, MakeChildId and the finds return kInvalidXmlNodeId, which
// names no node), so no id ever names a node other than the one it was made for.
//
// Every text the class produces starts with the line
//     <?xml version="1.0"  encoding="GB2312" ?>  followed by CR LF.
// Texts given as wide strings are parsed ignoring the encoding their declaration names; files
// are read as their declaration (or byte-order mark) says and written in GB2312, characters
// outside it as character references.  No document type declaration is accepted (so no DTD is
// loaded and no entity expanded) and nothing is ever fetched from the network.
//
// Node pointers handed out (GetNode) stay valid until the tree is changed or reloaded.  Bound
// variables must outlive the document or be dropped with Clear().  A document is used by one
// thread at a time.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/XmlValue.h"
#include "platform/types.h"

using XmlNodeId = uint64_t;

// Names no node: returned where a node exists but cannot be given an id.
inline constexpr XmlNodeId kInvalidXmlNodeId = 0xFFFFFFFFFFFFFF00ull;

// Direction of CXMLDocument::ExchangeBoundValues.
enum XmlExchange : int32_t {
    XML_EXCHANGE_LOAD = 0,  // attribute texts into the bound variables
    XML_EXCHANGE_SAVE = 1,  // bound variables into the attribute texts
};

// The largest XML file LoadFile reads: far beyond any settings, catalogue or definition file
// of the system, and the same bound as a text stream of a project file.
inline constexpr uint64_t kMaxXmlFileBytes = uint64_t{64} << 20;

// Folder kinds of GetSpecialFolderPath.
enum XmlFolderKind : int32_t {
    XML_FOLDER_NONE = 0,       // the name as given
    XML_FOLDER_PROGRAM = 1,    // the running program's folder
    XML_FOLDER_DOCUMENTS = 2,  // the user's documents folder
    XML_FOLDER_APPDATA = 3,    // the user's application data folder
};

// The name joined to the folder of that kind (created when missing); "\" in the name is taken
// as the folder separator.  Kind 0 and unknown kinds, or a folder that cannot be found, give
// the name unchanged.
std::wstring GetSpecialFolderPath(int32_t kind, std::wstring_view name);

// Makes a value safe to insert into XML text built with format strings (element content or a
// double-quoted or single-quoted attribute value): < > & " ' become &lt; &gt; &amp; &quot; &#39;,
// ÷ and ￥ (U+FFE5) &#x00F7; and &#xFFE5;, CR, LF and TAB &#x000D;, &#x000A; and &#x0009; (so
// attribute values keep them); characters that
// XML 1.0 cannot carry at all become U+FFFD.  Everything else is copied.
std::wstring EscapeXmlText(std::wstring_view text);

// The text without the declaration line at its head (a "<?xml ... ?>" and the line end after
// it), as an element's text is placed inside another document; the text unchanged without one.
std::wstring WithoutDeclaration(std::wstring_view text);

// An XPath 1.0 string literal that stands for exactly the text, whatever quotes it holds:
// "text", 'text' when it holds a double quote, concat(...) when it holds both.
std::wstring XPathLiteral(std::wstring_view text);

class CXMLDocument {
public:
    // A document holding only <ROOTNAME VERSION="1.0"/>.  A root name that is no XML name
    // gives a document without a root element, on which every operation fails.
    explicit CXMLDocument(std::wstring_view rootName);
    ~CXMLDocument();
    CXMLDocument(const CXMLDocument&) = delete;
    CXMLDocument& operator=(const CXMLDocument&) = delete;

    // Why the last operation that failed did so (kept until another operation fails).
    const std::wstring& LastError() const { return error_; }

    // --- whole document ---------------------------------------------------------------------
    // Replaces the document by the parsed text; FALSE for an empty or malformed text, and the
    // document keeps its old content.  Bindings stay.
    BOOL LoadXml(std::wstring_view text);
    // The declaration line, CR LF and the node's text (the whole root element for id 0);
    // FALSE, `text` untouched, when the id names no node.
    BOOL GetXml(std::wstring& text, XmlNodeId id = 0) const;
    // Loads a file (path resolved with GetSpecialFolderPath); FALSE, old content kept, when
    // it cannot be read or parsed, is no regular file (a FIFO, a device) or is larger than
    // kMaxXmlFileBytes.
    BOOL LoadFile(std::wstring_view path, int32_t folderKind = XML_FOLDER_NONE);
    // Writes the document to a file in GB2312 with the declaration line.  The file is replaced
    // only once the whole text is written; FALSE (old file untouched) on any failure.
    BOOL SaveFile(int32_t folderKind, std::wstring_view path) const;
    // Drops all bindings and every child of the root element; the root and its attributes stay.
    BOOL Clear();

    // --- tree -------------------------------------------------------------------------------
    // Appends the node as the parent's last child and returns its id.  A node of this document
    // is moved; a node of another document is copied.  0 when the node is null, the parent is
    // missing or not an element, the node is the parent or one of its ancestors, or the new
    // child could not be named (already 255 children, or the parent on the eighth level).
    XmlNodeId AppendNode(xmlNode* node, XmlNodeId parent);
    // Parses the text and appends its root element under the parent (as AppendNode); 0 when
    // the text is empty or malformed.
    XmlNodeId AppendXml(std::wstring_view text, XmlNodeId parent);
    BOOL RemoveNode(XmlNodeId id);
    BOOL RemoveChildren(XmlNodeId id);
    // Number of child nodes of every kind; 0 when the id names no node.
    int64_t GetChildCount(XmlNodeId id) const;
    // The id of the parent's child at a 1-based position; kInvalidXmlNodeId for a position
    // outside 1..255, a parent on the eighth level, or a parent that is no valid id.
    XmlNodeId MakeChildId(XmlNodeId parent, int64_t position) const;
    // The node an id names, or null.
    xmlNode* GetNode(XmlNodeId id) const;
    xmlDoc* GetDocument() const { return doc_.get(); }

    // --- attributes -------------------------------------------------------------------------
    // The attribute's text; an empty name gives the node's tag name.  FALSE (text untouched)
    // when the node or the attribute is missing.
    BOOL GetAttribute(XmlNodeId id, std::wstring_view name, std::wstring& text) const;
    // Sets the attribute, adding it when missing; with `refresh`, then loads the bound values
    // of the node and its subtree.  FALSE when the id names no element, the name is no XML name
    // or the value holds characters XML cannot carry (the old value stays).
    BOOL SetAttribute(XmlNodeId id, std::wstring_view name, std::wstring_view value,
                      BOOL refresh = FALSE);
    // Removes the attribute; FALSE when the node or the attribute is missing.
    BOOL RemoveAttribute(XmlNodeId id, std::wstring_view name);
    // The attribute converted into the variable (XMLVALUE rules); TRUE when the attribute
    // exists and converts (a STRING attribute always converts, also when empty).
    BOOL GetValue(XmlNodeId id, std::wstring_view name, XmlValueRef value) const;
    // The variable's text set as the attribute (an empty STRING sets an empty attribute).
    BOOL SetValue(XmlNodeId id, std::wstring_view name, XmlValueRef value);
    template <XMLVALUE Code, class T>
    BOOL GetValue(XmlNodeId id, std::wstring_view name, T* variable) const {
        return GetValue(id, name, XmlValueRef::Of<Code>(variable));
    }
    template <XMLVALUE Code, class T>
    BOOL SetValue(XmlNodeId id, std::wstring_view name, const T* variable) {
        return SetValue(id, name, XmlValueRef::Of<Code>(variable));
    }

    // --- finding ----------------------------------------------------------------------------
    // Depth-first in document order, strictly below the start node; 0 when nothing matches,
    // kInvalidXmlNodeId when the first match has no id.  Tag names and NAME texts compare
    // case-sensitively; a node without NAME compares as an empty NAME.
    XmlNodeId FindByNameAttr(std::wstring_view name, XmlNodeId start = 0) const;
    XmlNodeId FindByTag(std::wstring_view tag, XmlNodeId start = 0) const;
    XmlNodeId FindByTagAndName(std::wstring_view tag, std::wstring_view name,
                               XmlNodeId start = 0) const;
    // The parent's first child element with the tag (only direct children); 0 when there is
    // none, kInvalidXmlNodeId when it has no id.
    XmlNodeId GetChildByName(std::wstring_view tag, XmlNodeId parent = 0) const;
    // The id of the first node the XPath selects (evaluated on the document); 0 for an empty
    // path, an invalid one, no match, or the root element; kInvalidXmlNodeId when the node
    // has no id (it lies outside the root element, is an attribute, or is too deep or too far
    // along).
    XmlNodeId FindByPath(std::wstring_view path) const;
    // As FindByPath of the path text (BuildPath) of the first selected node: where siblings
    // share tag and NAME, the first of them.
    XmlNodeId SelectNode(std::wstring_view xpath) const;
    // Ids of all elements with the tag ("*" for all) in document order; returns their number.
    // 0, list empty, when one of them has no id.
    int64_t GetElementIds(std::wstring_view tag, std::vector<XmlNodeId>& ids) const;
    // "/ROOT/TAG[@NAME="n"]/..." from the root element down to the node (NAME predicates only
    // where the node has a NAME, quoted with XPathLiteral); empty for a null node.
    std::wstring BuildPath(const xmlNode* node) const;
    std::wstring GetPath(XmlNodeId id) const;

    // --- bindings ---------------------------------------------------------------------------
    // Binds the node's attribute to the caller's variable; FALSE when that attribute of that
    // node is already bound (the old binding stays) or the id is invalid.
    BOOL BindValue(XmlNodeId id, std::wstring_view name, XmlValueRef value);
    template <XMLVALUE Code, class T>
    BOOL BindValue(XmlNodeId id, std::wstring_view name, T* variable) {
        return BindValue(id, name, XmlValueRef::Of<Code>(variable));
    }
    // For the node and then each node below it in document order, every binding of that node
    // in attribute-name order: load runs GetValue into the variable, save runs SetValue.
    void ExchangeBoundValues(XmlNodeId id, XmlExchange direction);

private:
    struct DocFree {
        void operator()(xmlDoc* doc) const;
    };

    xmlNode* Root() const;
    BOOL Fail(std::wstring reason) const;
    XmlNodeId IdOf(const xmlNode* node) const;  // kInvalidXmlNodeId when none
    template <class Match>
    XmlNodeId FindBelow(XmlNodeId start, Match match) const;

    std::unique_ptr<xmlDoc, DocFree> doc_;
    std::map<XmlNodeId, std::map<std::wstring, XmlValueRef>> bindings_;
    mutable std::wstring error_;
};
