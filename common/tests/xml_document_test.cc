/*
 * Exercises CXMLDocument through its public calls: texts are loaded or built up, nodes are reached
 * by packed ids, and results are read back as text, ids or bound variables. An id is a path of
 * one-based child positions, one byte per level with the first level lowest, and 0 is the root.
 * That limits ids to 255 children per node and eight levels. Appends and many lookups also return
 * 0 when they fail, so the tests look at LastError or the document text as well. Locale and
 * program folder belong to the whole process, and the tests that change them put them back.
 */
#include "common/xml/XMLDocument.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// What GetXml puts before the root. Comparisons are exact, so the two spaces before encoding and
// the CRLF at the end both count.
const std::wstring kDecl = L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";

// With the default id 0 this gives the whole document. A failed read is reported here and yields
// an empty text, so the caller's comparison fails too.
std::wstring Xml(const CXMLDocument& doc, XmlNodeId id = 0) {
    std::wstring text;
    EXPECT_TRUE(doc.GetXml(text, id));
    return text;
}

std::wstring Tag(const CXMLDocument& doc, XmlNodeId id) {
    std::wstring tag = L"<none>";
    doc.GetAttribute(id, L"", tag);
    return tag;
}

// Root children: 1 A, 2 a comment, 3 B, 4 a text.  B: 1 X, 2 Y (NAME "y").  Y: five children,
// the 5th U.
const wchar_t* const kTree =
    L"<R><A/><!--c--><B><X/><Y NAME=\"y\"><P/><Q/>t<S/><U/></Y></B>tail</R>";

// The tree of kTree with indentation. Whitespace between elements must take no position, or the
// ids would shift; the texts "t" and "tail" still count as children.
const wchar_t* const kPrettyTree =
    LR"(<?xml version="1.0"?>
<R>
  <A/>
  <!--c-->
  <B>
    <X/>
    <Y NAME="y">
      <P/>
      <Q/>t<S/>
      <U/>
    </Y>
  </B>tail</R>
)";

// A folder of the test's own, with its files as wide paths.
class TempDir : public testsupport::TempFolder {
public:
    TempDir() : TempFolder("ovxml") {}
    std::wstring file(const char* name) const { return Wide(name); }
};

std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(platform::WideToPath(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next call opens it.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(platform::WideToPath(path), std::ios::binary) << bytes;
}

}  // namespace

TEST(XmlDocument, NewDocumentText) {
    CXMLDocument doc(L"PROJECT");
    EXPECT_EQ(Xml(doc),
              L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<PROJECT VERSION=\"1.0\"/>");

    // A root name that is no XML name makes no document (and cannot inject attributes).
    CXMLDocument bad(L"A B=\"x\"");
    std::wstring text = L"kept";
    EXPECT_FALSE(bad.GetXml(text));
    EXPECT_EQ(text, L"kept");
    EXPECT_FALSE(bad.LastError().empty());
    // An object whose constructor made no document is still usable: loading a text gives it one.
    EXPECT_TRUE(bad.LoadXml(L"<A/>"));
}

TEST(XmlDocument, ElementTextsWithoutTheDeclaration) {
    CXMLDocument doc(L"PROJECT");
    EXPECT_EQ(WithoutDeclaration(Xml(doc)), L"<PROJECT VERSION=\"1.0\"/>");
    EXPECT_EQ(WithoutDeclaration(L"<A/>"), L"<A/>");
    EXPECT_EQ(WithoutDeclaration(L"<?xml version=\"1.0\"?><A/>"), L"<A/>");
    // Without a closing ?> there is no end to cut at, so the text comes back whole.
    EXPECT_EQ(WithoutDeclaration(L"<?xml broken <A/>"), L"<?xml broken <A/>");
}

TEST(XmlDocument, IdsPackOneBasedPositionsOverAllChildNodes) {
    for (const wchar_t* text : {kTree, kPrettyTree}) {
        CXMLDocument doc(L"R");
        ASSERT_TRUE(doc.LoadXml(text)) << doc.LastError();
        struct Case {
            XmlNodeId id;
            const wchar_t* tag;
        } cases[] = {
            {0, L"R"},        {1, L"A"},
            {2, L"#comment"}, {3, L"B"},
            {4, L"#text"},    {0x0103, L"X"},
            {0x0203, L"Y"},   {0x030203, L"#text"},
            {0x050203, L"U"}, {0x060203, L"<none>"},
            {5, L"<none>"},   {0x0100, L"<none>"},
        };
        // In 0x050203 the byte 03 picks B, 02 picks Y inside it and 05 picks U. 0x0100 starts with
        // position 0, which no child has, so it names nothing.
        for (const Case& c : cases) EXPECT_EQ(Tag(doc, c.id), c.tag) << std::hex << c.id;
        EXPECT_EQ(doc.GetChildCount(0), 4);
        EXPECT_EQ(doc.GetChildCount(0x0203), 5);
        EXPECT_EQ(doc.MakeChildId(3, 2), 0x0203u);
        // The new position goes into the lowest free byte: 5 below 0x0203 lands 16 bits up and
        // gives 0x050203.
        EXPECT_EQ(doc.MakeChildId(0x0203, 5), 0x050203u);
        EXPECT_EQ(doc.MakeChildId(0, 3), 3u);
    }
}

TEST(XmlDocument, AppendsRemovesAndMoves) {
    CXMLDocument doc(L"R");
    EXPECT_EQ(doc.AppendXml(L"<A/>", 0), 1u);
    // The declaration in front of an appended text does not reach the document; only its root
    // element does.
    EXPECT_EQ(doc.AppendXml(L"<?xml version=\"1.0\" encoding=\"GB2312\"?><B/>", 0), 2u);
    EXPECT_EQ(doc.AppendXml(L"<C/>", 0), 3u);
    EXPECT_EQ(doc.AppendXml(L"<D><E/></D>", 2), 0x0102u);
    EXPECT_EQ(Xml(doc), kDecl + L"<R VERSION=\"1.0\"><A/><B><D><E/></D></B><C/></R>");

    // Bad input appends nothing.
    EXPECT_EQ(doc.AppendXml(L"<broken>", 0), 0u);
    EXPECT_EQ(doc.AppendXml(L"", 0), 0u);
    EXPECT_EQ(doc.AppendXml(L"<F/>", 9), 0u);
    EXPECT_EQ(doc.AppendNode(nullptr, 0), 0u);
    // A node cannot go below itself; a node of this document is moved.
    EXPECT_EQ(doc.AppendNode(doc.GetNode(2), 0x0102), 0u);
    // Taking A out of position 1 moves its later siblings down. C is 3 when it is passed but 2
    // afterwards, so A below it becomes 0x0102. An id kept across a move or a removal may name
    // another node.
    EXPECT_EQ(doc.AppendNode(doc.GetNode(1), 3), 0x0102u);
    EXPECT_EQ(Xml(doc), kDecl + L"<R VERSION=\"1.0\"><B><D><E/></D></B><C><A/></C></R>");
    // A node of another document is copied.
    CXMLDocument other(L"O");
    EXPECT_EQ(doc.AppendNode(other.GetNode(0), 0), 3u);
    EXPECT_EQ(Tag(other, 0), L"O");

    // Once B is gone, C is child 1 and the copied O is child 2, so RemoveChildren(1) takes A out
    // of C, and 7 names nothing.
    EXPECT_TRUE(doc.RemoveNode(1));
    EXPECT_FALSE(doc.RemoveNode(7));
    EXPECT_TRUE(doc.RemoveChildren(1));
    EXPECT_EQ(Xml(doc), kDecl + L"<R VERSION=\"1.0\"><C/><O VERSION=\"1.0\"/></R>");
    // Clear leaves the root element with its VERSION attribute, not an empty document.
    EXPECT_TRUE(doc.Clear());
    EXPECT_EQ(Xml(doc), kDecl + L"<R VERSION=\"1.0\"/>");
}

TEST(XmlDocument, MoreThan255ChildrenAreRefusedNeverAliased) {
    CXMLDocument doc(L"R");
    // 255 is the highest position one byte can hold, so the next append must fail and leave the
    // count as it was.
    for (int i = 1; i <= 255; ++i) ASSERT_EQ(doc.AppendXml(L"<I/>", 0), static_cast<XmlNodeId>(i));
    EXPECT_EQ(doc.AppendXml(L"<I LAST=\"1\"/>", 0), 0u);
    EXPECT_NE(doc.LastError().find(L"255"), std::wstring::npos) << doc.LastError();
    EXPECT_EQ(doc.GetChildCount(0), 255);  // nothing was appended
    EXPECT_EQ(doc.MakeChildId(0, 256), kInvalidXmlNodeId);
    EXPECT_EQ(doc.MakeChildId(0, 0), kInvalidXmlNodeId);

    // A loaded text may hold more; the nodes past 255 are never given an id.
    std::wstring text = L"<R>";
    for (int i = 1; i <= 300; ++i) text += i == 257 ? L"<LATE NAME=\"n\"/>" : L"<I/>";
    text += L"<J/></R>";
    ASSERT_TRUE(doc.LoadXml(text));
    // LATE is child 257 and J child 301. They exist but have no id, which lookups report as
    // kInvalidXmlNodeId, as distinct from the 0 for no match.
    EXPECT_EQ(doc.FindByTag(L"LATE"), kInvalidXmlNodeId);
    EXPECT_EQ(doc.FindByNameAttr(L"n"), kInvalidXmlNodeId);
    EXPECT_EQ(doc.FindByPath(L"/R/LATE"), kInvalidXmlNodeId);
    EXPECT_FALSE(doc.LastError().empty());
    // The list starts filled to show that it is emptied even when no id can be returned.
    std::vector<XmlNodeId> ids{1, 2};
    EXPECT_EQ(doc.GetElementIds(L"J", ids), 0);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(doc.GetNode(kInvalidXmlNodeId), nullptr);
    EXPECT_EQ(doc.GetNode(256), nullptr);
    EXPECT_FALSE(doc.SetAttribute(kInvalidXmlNodeId, L"X", L"1"));
    EXPECT_EQ(Tag(doc, 0x0101), L"<none>");  // child 1 of child 1, not the 257th child
}

TEST(XmlDocument, DeeperThanEightLevelsIsRefused) {
    CXMLDocument doc(L"R");
    XmlNodeId id = 0;
    // Eight levels of one byte each fill the id, so a ninth has no byte left.
    for (int level = 1; level <= 8; ++level) {
        id = doc.AppendXml(L"<L/>", id);
        ASSERT_NE(id, 0u) << level;
    }
    EXPECT_EQ(id, 0x0101010101010101u);
    EXPECT_EQ(Tag(doc, id), L"L");
    EXPECT_EQ(doc.AppendXml(L"<TOO_DEEP/>", id), 0u);
    EXPECT_FALSE(doc.LastError().empty());
    EXPECT_EQ(doc.MakeChildId(id, 1), kInvalidXmlNodeId);

    // A loaded text may be deeper than ids can reach: h is on level eight and still gets an id, i
    // is on level nine and does not.
    ASSERT_TRUE(
        doc.LoadXml(L"<R><a><b><c><d><e><f><g><h><i/></h></g></f></e></d></c></b></a></R>"));
    EXPECT_EQ(doc.FindByTag(L"h"), 0x0101010101010101u);
    EXPECT_EQ(doc.FindByTag(L"i"), kInvalidXmlNodeId);
}

TEST(XmlDocument, PathsAndXPath) {
    CXMLDocument doc(L"R");
    ASSERT_TRUE(doc.LoadXml(kTree));
    // A step carries a NAME condition only where the element has that attribute: Y has one, B has
    // none.
    EXPECT_EQ(doc.GetPath(0x0203), L"/R/B/Y[@NAME=\"y\"]");
    EXPECT_EQ(doc.GetPath(0), L"/R");
    EXPECT_EQ(doc.FindByPath(doc.GetPath(0x0203)), 0x0203u);
    EXPECT_EQ(doc.FindByPath(doc.GetPath(0x050203)), 0x050203u);
    // This 0 is the root that was found, while the zeros below mean no match; the return value
    // alone does not tell them apart.
    EXPECT_EQ(doc.FindByPath(L"/R"), 0u);
    EXPECT_EQ(doc.FindByPath(L"//U"), 0x050203u);
    EXPECT_EQ(doc.FindByPath(L"/R/NOPE"), 0u);
    EXPECT_EQ(doc.FindByPath(L""), 0u);
    EXPECT_EQ(doc.FindByPath(L"/R/B[@NAME=\""), 0u);  // invalid: no match, an error, no crash
    EXPECT_FALSE(doc.LastError().empty());
    // count() yields a number and not a set of nodes, so there is nothing to give an id for.
    EXPECT_EQ(doc.FindByPath(L"count(//*)"), 0u);
    EXPECT_EQ(doc.FindByPath(L"//@NAME"), kInvalidXmlNodeId);  // attributes have no id

    // Siblings with the same tag and NAME: SelectNode gives the first one.
    ASSERT_TRUE(doc.LoadXml(L"<R><S NAME=\"a\" N=\"1\"/><S NAME=\"a\" N=\"2\"/><S/><S/></R>"));
    // FindByPath returns the matching node itself, child 2. SelectNode goes by that node's own
    // path, /R/S[@NAME="a"], which child 1 fits as well and earlier.
    EXPECT_EQ(doc.FindByPath(L"/R/S[@N=\"2\"]"), 2u);
    EXPECT_EQ(doc.SelectNode(L"/R/S[@N=\"2\"]"), 1u);
    EXPECT_EQ(doc.SelectNode(L"/R/S[4]"), 1u);  // its path "/R/S" selects the first S
    std::vector<XmlNodeId> ids;
    EXPECT_EQ(doc.GetElementIds(L"S", ids), 4);
    EXPECT_EQ(ids, (std::vector<XmlNodeId>{1, 2, 3, 4}));
    // The star matches the root too: four S elements and R make five, with the root's 0 in front.
    EXPECT_EQ(doc.GetElementIds(L"*", ids), 5);
    EXPECT_EQ(ids.front(), 0u);
}

TEST(XmlDocument, NamesWithQuotesMatchExactly) {
    // The last two names would close a plainly quoted literal and add a second path that matches
    // NAME "y". A lookup that pasted them in unchanged would find the decoy, id 1, instead of the
    // new node.
    const wchar_t* names[] = {
        L"a\"b", L"a'b", L"a\"b'c", L"\"'", L"x\"] | //*[@NAME=\"y", L"x'] | //*[@NAME='y"};
    CXMLDocument doc(L"R");
    XmlNodeId decoy = doc.AppendXml(L"<N NAME=\"y\"/>", 0);
    ASSERT_EQ(decoy, 1u);
    for (const wchar_t* name : names) {
        XmlNodeId id = doc.AppendXml(L"<N/>", 0);
        ASSERT_TRUE(doc.SetAttribute(id, L"NAME", name));
        const std::wstring path = doc.GetPath(id);
        EXPECT_EQ(doc.FindByPath(path), id) << path;
        EXPECT_EQ(doc.SelectNode(path), id) << path;
        EXPECT_EQ(doc.FindByPath(L"/R/N[@NAME=" + XPathLiteral(name) + L"]"), id) << name;
        EXPECT_EQ(doc.FindByNameAttr(name), id) << name;
    }
    // XPath 1.0 literals have no escape character, so a text with both kinds of quote is split
    // into pieces, each in the quotes it does not contain, and joined by concat.
    EXPECT_EQ(XPathLiteral(L"a\"b'c"), L"concat(\"a\", '\"', \"b'c\")");
}

TEST(XmlDocument, DepthFirstFinds) {
    CXMLDocument doc(L"R");
    ASSERT_TRUE(doc.LoadXml(L"<R><A NAME=\"n\"><B NAME=\"m\"/></A><B NAME=\"n\"/><C><B/></C></R>"));
    EXPECT_EQ(doc.FindByTag(L"B"), 0x0101u);  // pre-order: inside A before A's sibling
    EXPECT_EQ(doc.FindByNameAttr(L"n"), 1u);
    EXPECT_EQ(doc.FindByNameAttr(L"n", 1), 0u);  // the start node itself never matches
    EXPECT_EQ(doc.FindByTagAndName(L"B", L"n"), 2u);
    EXPECT_EQ(doc.FindByTagAndName(L"B", L""), 0x0103u);  // no NAME compares as ""
    EXPECT_EQ(doc.FindByTag(L"B", 3), 0x0103u);
    EXPECT_EQ(doc.FindByTag(L"Z"), 0u);
    // C has a single child, so 0x0203 names no node and there is nothing to search.
    EXPECT_EQ(doc.FindByTag(L"B", 0x0203u), 0u);
    // Only direct children: the B inside A is no child of the root.
    EXPECT_EQ(doc.GetChildByName(L"B"), 2u);
    EXPECT_EQ(doc.GetChildByName(L"B", 3), 0x0103u);
    EXPECT_EQ(doc.GetChildByName(L"C"), 3u);
    EXPECT_EQ(doc.GetChildByName(L"R"), 0u);
    EXPECT_EQ(doc.GetChildByName(L"B", 0x09u), 0u);  // no such parent
}

TEST(XmlDocument, AttributesRoundTripEveryCharacter) {
    // A parser turns a raw tab or line end inside an attribute value into a space, so these must
    // be written as character references to come back unchanged.
    const std::wstring value = L"a\r\nb\tc<d>&e\"f'g 中文 ÷￥ \U0001F600";
    CXMLDocument doc(L"R");
    ASSERT_TRUE(doc.SetAttribute(0, L"V", value));
    XmlNodeId text = doc.AppendXml(L"<T/>", 0);
    ASSERT_TRUE(doc.SetAttribute(text, L"V", L"x"));
    CXMLDocument back(L"R");
    ASSERT_TRUE(back.LoadXml(Xml(doc))) << back.LastError();
    std::wstring got;
    EXPECT_TRUE(back.GetAttribute(0, L"V", got));
    EXPECT_EQ(got, value);

    // Characters XML cannot carry are refused; the old value stays.
    EXPECT_FALSE(doc.SetAttribute(0, L"V", std::wstring(L"x\x01y")));
    // The explicit length 3 keeps the NUL inside the string; without it the text would end after
    // x.
    EXPECT_FALSE(doc.SetAttribute(0, L"V", std::wstring(L"x\0y", 3)));
    EXPECT_FALSE(doc.SetAttribute(0, L"BAD NAME", L"1"));
    EXPECT_FALSE(doc.SetAttribute(0, L"", L"1"));
    EXPECT_TRUE(doc.GetAttribute(0, L"V", got));
    EXPECT_EQ(got, value);

    // A missing attribute leaves the text untouched; an empty name gives the tag name.
    got = L"kept";
    EXPECT_FALSE(doc.GetAttribute(0, L"MISSING", got));
    EXPECT_EQ(got, L"kept");
    EXPECT_TRUE(doc.GetAttribute(text, L"", got));
    EXPECT_EQ(got, L"T");
}

TEST(XmlDocument, EscapedTextIsAlwaysWellFormed) {
    EXPECT_EQ(EscapeXmlText(L"< &\""), L"&lt; &amp;&quot;");
    EXPECT_EQ(EscapeXmlText(L"plain 中文 text"), L"plain 中文 text");
    EXPECT_EQ(EscapeXmlText(L"÷￥\r\n\t'>"), L"&#x00F7;&#xFFE5;&#x000D;&#x000A;&#x0009;&#39;&gt;");

    std::wstring all;
    for (wchar_t c = 1; c < 0x300; ++c) all += c;
    all += L"÷￥\uFFFE\uFFFF\U0001F600";
    all += static_cast<wchar_t>(0xD800);  // a lone surrogate
    // Builds the expected result from the character ranges of XML 1.0. Whatever lies outside them,
    // such as U+0001, U+FFFE or the lone surrogate, must come back as U+FFFD.
    std::wstring expected;
    for (wchar_t c : all) {
        bool allowed = c == 9 || c == 10 || c == 13 || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        expected += allowed ? c : L'\uFFFD';
    }
    // One escaped form has to work inside both kinds of attribute quotes and as element content.
    // The content is checked only by the parse succeeding, the attribute also by its value.
    for (wchar_t quote : {L'"', L'\''}) {
        std::wstring text = L"<A V=";
        text += quote;
        text += EscapeXmlText(all);
        text += quote;
        text += L">" + EscapeXmlText(all) + L"</A>";
        CXMLDocument doc(L"A");
        ASSERT_TRUE(doc.LoadXml(text)) << doc.LastError();
        std::wstring got;
        EXPECT_TRUE(doc.GetAttribute(0, L"V", got));
        EXPECT_EQ(got, expected);
    }
}

TEST(XmlDocument, MalformedOrUnsafeTextKeepsTheOldContent) {
    // The DOCTYPE texts are refused even where they are well-formed XML, with internal and
    // external entities alike. The last text fails because a document has one root.
    const wchar_t* bad[] = {
        L"",
        L"<A><B></A>",
        L"<A>&undefined;</A>",
        L"no xml",
        L"<!DOCTYPE R [<!ENTITY e \"xxxxxxxxxx\">]><R>&e;</R>",
        L"<!DOCTYPE R SYSTEM \"file:///etc/passwd\"><R/>",
        L"<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><R>&x;</R>",
        L"<A/><B/>",
    };
    CXMLDocument doc(L"KEEP");
    ASSERT_TRUE(doc.SetAttribute(0, L"X", L"1"));
    const std::wstring before = Xml(doc);
    for (const wchar_t* text : bad) {
        EXPECT_FALSE(doc.LoadXml(text)) << text;
        EXPECT_FALSE(doc.LastError().empty()) << text;
        EXPECT_EQ(Xml(doc), before) << text;
        EXPECT_EQ(doc.AppendXml(text, 0), 0u) << text;
    }
    // Compared once more after the loop, since the appends ran after the last check inside it.
    EXPECT_EQ(Xml(doc), before);
}

TEST(XmlDocument, WideTextsIgnoreTheirDeclaredEncoding) {
    // As read back from a stream: the declaration names GB2312, the text is already wide.
    const std::wstring text = kDecl + L"<R V=\"中文\">数据</R>";
    // The way through UTF-16 bytes gives a wide text whose declaration still says GB2312. Decoding
    // it again by that name would garble the characters.
    const std::string stream = platform::WideToUtf16le(text);
    CXMLDocument doc(L"R");
    ASSERT_TRUE(doc.LoadXml(platform::Utf16leToWide(stream))) << doc.LastError();
    std::wstring got;
    EXPECT_TRUE(doc.GetAttribute(0, L"V", got));
    EXPECT_EQ(got, L"中文");
    EXPECT_EQ(Xml(doc), text);
}

TEST(XmlDocument, FilesAreWrittenInGb2312AndReadAsDeclared) {
    TempDir dir;
    const std::wstring path = dir.file("a.xml");
    CXMLDocument doc(L"R");
    // GB2312 has no code for U+1F600 or the euro sign, so both must be written as numeric
    // references, while 中 and 文 become two bytes each.
    ASSERT_TRUE(doc.SetAttribute(0, L"V", L"中\U0001F600"));
    ASSERT_TRUE(doc.AppendXml(L"<T>文€</T>", 0));
    ASSERT_TRUE(doc.SaveFile(XML_FOLDER_NONE, path)) << doc.LastError();
    const std::string bytes = ReadBytes(path);
    // SaveFile ends the file with a CRLF that GetXml does not return.
    EXPECT_EQ(bytes,
              "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
              "<R VERSION=\"1.0\" V=\"\xD6\xD0&#x1F600;\"><T>\xCE\xC4&#x20AC;</T></R>\r\n");

    CXMLDocument back(L"X");
    ASSERT_TRUE(back.LoadFile(path)) << back.LastError();
    EXPECT_EQ(Xml(back), Xml(doc));

    // GB2312 is read as its superset, the system code page; other declarations are honoured.
    WriteBytes(path, "<?xml version=\"1.0\" encoding=\"GB2312\"?><R V=\"\x81\x40\"/>");
    ASSERT_TRUE(back.LoadFile(path)) << back.LastError();
    std::wstring got;
    back.GetAttribute(0, L"V", got);
    EXPECT_EQ(got, L"丂");
    // There is no declaration here, only the UTF-8 byte order mark, and E4 B8 AD is 中 in UTF-8.
    WriteBytes(path, "\xEF\xBB\xBF<R V=\"\xE4\xB8\xAD\"/>");
    ASSERT_TRUE(back.LoadFile(path)) << back.LastError();
    back.GetAttribute(0, L"V", got);
    EXPECT_EQ(got, L"中");

    // A document that cannot be written in GB2312 leaves the old file untouched.
    WriteBytes(path, "old");
    // A comment cannot contain character references, so U+1F600 has no GB2312 form there. The save
    // must notice this before it replaces the old bytes.
    ASSERT_TRUE(doc.AppendXml(L"<C><!--\U0001F600--></C>", 0));
    EXPECT_FALSE(doc.SaveFile(XML_FOLDER_NONE, path));
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_FALSE(back.LoadFile(path));  // "old" is no XML: the document keeps its content
    EXPECT_EQ(Xml(back), kDecl + L"<R V=\"中\"/>");
    EXPECT_FALSE(back.LoadFile(dir.file("missing.xml")));
    EXPECT_FALSE(doc.SaveFile(XML_FOLDER_NONE, dir.file("no/such/folder.xml")));
    // The single entry is a.xml: failed saves must leave no other file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Only regular files of a bounded size are read: a FIFO, a device or a huge (here sparse)
// file is refused at once with its reason, and the document keeps its content.
TEST(XmlDocument, ReadsOnlyRegularFilesOfABoundedSize) {
    TempDir dir;
    const std::wstring fifo = dir.file("fifo.xml");
    // A plain open of a FIFO for reading waits for a writer, and this one has none, so the test
    // would hang if LoadFile did that.
    ASSERT_EQ(::mkfifo(platform::WideToPath(fifo).c_str(), 0600), 0);
    const std::wstring huge = dir.file("huge.xml");
    WriteBytes(huge, "<R/>");
    fs::resize_file(platform::WideToPath(huge), kMaxXmlFileBytes + 1);
    struct Case {
        std::wstring path;
        const wchar_t* reason;
    };
    // Each path must fail for its own reason, so the message is compared too. Reading /dev/zero
    // would never come to an end.
    for (const Case& c :
         {Case{fifo, L"is no regular file"}, Case{L"/dev/zero", L"is no regular file"},
          Case{huge, L"is too large"}, Case{dir.file("missing.xml"), L"cannot be opened"}}) {
        SCOPED_TRACE(platform::WideToUtf8(c.path));
        CXMLDocument doc(L"KEPT");
        EXPECT_FALSE(doc.LoadFile(c.path));
        EXPECT_NE(doc.LastError().find(c.reason), std::wstring::npos)
            << platform::WideToUtf8(doc.LastError());
        EXPECT_EQ(Tag(doc, 0), L"KEPT");
    }
}

TEST(XmlDocument, SpecialFolders) {
    TempDir dir;
    platform::SetProgramDir(dir.path());
    const std::wstring program = platform::PathToWide(dir.path());
    EXPECT_EQ(GetSpecialFolderPath(XML_FOLDER_PROGRAM, L"DevList.xml"), program + L"/DevList.xml");
    // Backslashes turn into slashes when the program folder is put in front. With XML_FOLDER_NONE
    // the name passes through with its backslash, and 7 adds no folder either.
    EXPECT_EQ(GetSpecialFolderPath(XML_FOLDER_PROGRAM, L"Trigger\\functions.xml"),
              program + L"/Trigger/functions.xml");
    EXPECT_EQ(GetSpecialFolderPath(XML_FOLDER_NONE, L"a\\b.xml"), L"a\\b.xml");
    EXPECT_EQ(GetSpecialFolderPath(7, L"x.xml"), L"x.xml");

    CXMLDocument doc(L"DEVLIST");
    ASSERT_TRUE(doc.SaveFile(XML_FOLDER_PROGRAM, L"DevList.xml"));
    CXMLDocument back(L"X");
    EXPECT_TRUE(back.LoadFile(L"DevList.xml", XML_FOLDER_PROGRAM));
    EXPECT_EQ(Tag(back, 0), L"DEVLIST");
    platform::SetProgramDir({});
}

TEST(XmlDocument, TypedValuesAndBindings) {
    CXMLDocument doc(L"R");
    ASSERT_TRUE(
        doc.LoadXml(L"<R><S NAME=\"a\" VALUE=\"5\"/><S NAME=\"b\"><T VALUE=\"1.5ms\"/></S></R>"));
    // The document keeps the addresses of bound variables, so they must stay alive as long as an
    // exchange or a refreshing write can reach them.
    int32_t a = 0;
    double t = 0;
    std::wstring name, empty;
    ASSERT_TRUE(doc.BindValue<XMLVALUE::INT32>(1, L"VALUE", &a));
    ASSERT_TRUE(doc.BindValue<XMLVALUE::TIME>(0x0102, L"VALUE", &t));
    ASSERT_TRUE(doc.BindValue<XMLVALUE::STRING>(2, L"NAME", &name));
    // Binding needs the node but not the attribute: EMPTY does not exist yet and is created by the
    // save below, while 0x0100 names no node and is refused.
    ASSERT_TRUE(doc.BindValue<XMLVALUE::STRING>(2, L"EMPTY", &empty));
    EXPECT_FALSE(doc.BindValue<XMLVALUE::INT32>(1, L"VALUE", &a));  // already bound
    EXPECT_FALSE(doc.BindValue<XMLVALUE::INT32>(0x0100, L"VALUE", &a));

    // Starting at node 0 covers the whole tree. Times arrive in seconds, so "1.5ms" becomes
    // 0.0015.
    doc.ExchangeBoundValues(0, XML_EXCHANGE_LOAD);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(t, 0.0015);
    EXPECT_EQ(name, L"b");

    // Load below one node touches only its subtree.
    a = 0;
    doc.SetAttribute(0x0102, L"VALUE", L"2us");
    // Node 1 lies outside the subtree of node 2, so a keeps its 0 and does not return to 5.
    doc.ExchangeBoundValues(2, XML_EXCHANGE_LOAD);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(t, 2e-6);

    // Save writes every bound value, an empty string as an empty attribute.
    a = -3;
    // This value must survive the way through text exactly, so the written time may not be rounded
    // to a few digits.
    t = 12.3456e-9;
    name.clear();
    doc.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    std::wstring text;
    EXPECT_TRUE(doc.GetAttribute(1, L"VALUE", text));
    EXPECT_EQ(text, L"-3");
    EXPECT_TRUE(doc.GetAttribute(2, L"NAME", text));
    EXPECT_EQ(text, L"");
    EXPECT_TRUE(doc.GetAttribute(2, L"EMPTY", text));
    double back = 0;
    EXPECT_TRUE(doc.GetValue<XMLVALUE::TIME>(0x0102, L"VALUE", &back));
    EXPECT_EQ(back, 12.3456e-9);
    // An attribute that is present but empty overwrites the variable, whereas a missing one, as
    // with NOPE below, leaves it alone.
    name = L"stale";
    EXPECT_TRUE(doc.GetValue<XMLVALUE::STRING>(2, L"NAME", &name));
    EXPECT_EQ(name, L"");

    // A refreshing SetAttribute loads the node's bindings; a bad time reports failure.
    EXPECT_TRUE(doc.SetAttribute(1, L"VALUE", L"42", TRUE));
    EXPECT_EQ(a, 42);
    // The space between number and unit is enough to make the text unreadable as a time.
    doc.SetAttribute(0x0102, L"VALUE", L"3 ms");
    EXPECT_FALSE(doc.GetValue<XMLVALUE::TIME>(0x0102, L"VALUE", &back));
    int64_t missing = 9;
    EXPECT_FALSE(doc.GetValue<XMLVALUE::INT64>(1, L"NOPE", &missing));
    EXPECT_EQ(missing, 9);

    // Clear drops the bindings: later exchanges do not touch the variables.
    EXPECT_TRUE(doc.Clear());
    // Node 1 has a VALUE again, but the old binding does not come back with the id: a stays 42 and
    // does not take 7.
    ASSERT_TRUE(doc.LoadXml(L"<R><S VALUE=\"7\"/></R>"));
    doc.ExchangeBoundValues(0, XML_EXCHANGE_LOAD);
    EXPECT_EQ(a, 42);
}

TEST(XmlDocument, SameTextsUnderACommaDecimalLocale) {
    // In this locale the C library writes and reads a decimal comma, so number code that relied on
    // it would produce 1,5 here.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"));
    CXMLDocument doc(L"R");
    double v = 1.5;
    EXPECT_TRUE(doc.SetValue<XMLVALUE::DOUBLE>(0, L"D", &v));
    EXPECT_TRUE(doc.SetValue<XMLVALUE::TIME>(0, L"T", &v));
    EXPECT_EQ(Xml(doc), kDecl + L"<R VERSION=\"1.0\" D=\"1.5\" T=\"1.5s\"/>");
    double back = 0;
    EXPECT_TRUE(doc.GetValue<XMLVALUE::DOUBLE>(0, L"D", &back));
    EXPECT_EQ(back, 1.5);
    // The locale holds for the whole process, so later tests would otherwise run under the German
    // one.
    std::setlocale(LC_ALL, "C");
}
