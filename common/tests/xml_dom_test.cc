/*
 * Checks the XML helpers against small documents whose exact text is known: building and querying
 * a DOM, reading the mode out of serialize requests, and keeping text in a storage container. The
 * storage tests run on two in-memory fakes, where a stream object is a short-lived view onto bytes
 * owned by the storage, so that what one stream writes can be read by a later one or compared
 * directly by a test. Failing calls are tested as closely as good ones, often by checking that the
 * document or the output string has not changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "common/SerializeInfo.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"

using Orvane3::CXMLDOMDocumentHelpPtr;
using Orvane3::IOVStorage;
using Orvane3::IOVStream;

namespace {

// A storage container in memory: streams are byte strings by name.
class FakeStream : public IOVStream {
public:
    // The stream borrows its bytes from the storage's map, so the storage has to outlive it. A
    // std::map keeps its entries in place when others are added, which keeps the reference good
    // while more streams are created. A claimedSize of 0 means that the true size is reported.
    FakeStream(std::string& bytes, uint64_t claimedSize) : bytes_(bytes), claimed_(claimedSize) {}
    BOOL Read(void* buffer, uint32_t length) override {
        // A read is all or nothing: asking for more than is left copies nothing and leaves the
        // position where it was. A reader that believes an inflated GetSize64 gets its failure
        // here.
        if (at_ + length > bytes_.size()) return FALSE;
        std::memcpy(buffer, bytes_.data() + at_, length);
        at_ += length;
        return TRUE;
    }
    BOOL Write(const void* buffer, uint32_t length) override {
        bytes_.append(static_cast<const char*>(buffer), length);
        return TRUE;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(GetSize64()); }
    uint64_t GetSize64() override { return claimed_ ? claimed_ : bytes_.size(); }
    BOOL Release() override {
        // Streams come from new in CreateStream and OpenStream, so the caller's Release is what
        // frees them, and the pointer is dead afterwards.
        delete this;
        return TRUE;
    }

private:
    std::string& bytes_;
    uint64_t claimed_;
    std::size_t at_ = 0;
};

class FakeStorage : public IOVStorage {
public:
    BOOL CreateStream(const wchar_t* name, IOVStream** stream) override {
        if (refuseCreate) return FALSE;
        // Creating a name again empties its bytes first, so a second write replaces the text
        // instead of adding to it.
        streams[name].clear();
        *stream = new FakeStream(streams[name], 0);
        return TRUE;
    }
    BOOL OpenStream(const wchar_t* name, IOVStream** stream) override {
        // Uses find because operator[] would add an empty stream for a missing name, and the open
        // would then succeed.
        auto it = streams.find(name);
        if (it == streams.end()) return FALSE;
        *stream = new FakeStream(it->second, claimedSize);
        return TRUE;
    }
    BOOL CreateStorage(const wchar_t*, IOVStorage**) override { return FALSE; }
    BOOL OpenStorage(const wchar_t*, IOVStorage**) override { return FALSE; }
    BOOL Release() override { return TRUE; }

    std::map<std::wstring, std::string> streams;
    bool refuseCreate = false;
    uint64_t claimedSize = 0;  // when set, every opened stream claims this size
};

}  // namespace

TEST(XmlDom, BuildsDocumentsFromNodes) {
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc.GetXml(), L"");
    xmlNode* root = CreateRootElement(doc, L"Relation");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CreateRootElement(doc, L"Second"), nullptr);  // one document element only
    xmlNode* item = AppendChildElement(root, L"ITEM");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(AddAttribute(item, L"ID", L"1"), nullptr);
    ASSERT_NE(AddAttribute(item, L"ID", L"2 & \"3\""), nullptr);  // replaces
    // Refused input: a name with a blank, a name starting with a digit, a value holding U+0001,
    // which XML 1.0 cannot carry, and a null element. The serialized text below shows that none of
    // them left a trace.
    EXPECT_EQ(AppendChildElement(root, L"bad name"), nullptr);
    EXPECT_EQ(AddAttribute(item, L"1X", L"v"), nullptr);
    EXPECT_EQ(AddAttribute(item, L"X", std::wstring(L"\x01")), nullptr);
    EXPECT_EQ(AddAttribute(nullptr, L"X", L"v"), nullptr);
    EXPECT_EQ(doc.GetXml(FALSE), L"<Relation><ITEM ID=\"2 &amp; &quot;3&quot;\"/></Relation>");

    std::wstring text = L"kept";
    EXPECT_TRUE(GetAttributeText(item, L"ID", text));
    EXPECT_EQ(text, L"2 & \"3\"");
    text = L"kept";
    EXPECT_FALSE(GetAttributeText(item, L"NONE", text));
    EXPECT_FALSE(GetAttributeText(nullptr, L"ID", text));
    EXPECT_EQ(text, L"kept");
    // libxml2 chains an element's attributes from its properties pointer, so this expects the
    // attribute node inside the tree, not a copy of it.
    EXPECT_EQ(GetAttributeNode(item, L"ID"), item->properties);
}

TEST(XmlDom, AppendsTheTopLevelElementsOfAText) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"R");
    // The declaration and the comment are dropped, A and B move in with their subtrees, and the
    // result is the last element appended, B. The encoding named in the declaration must not
    // matter, since the text is already wide characters.
    xmlNode* last = AppendXmlElements(root,
                                      L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
                                      L"<!-- note --><A X=\"1\"><C/></A><B/>");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, root->last);
    EXPECT_EQ(doc.GetXml(FALSE), L"<R><A X=\"1\"><C/></A><B/></R>");
    // Text that does not parse and text without an element both give null and add nothing to R.
    EXPECT_EQ(AppendXmlElements(root, L"<broken"), nullptr);
    EXPECT_EQ(AppendXmlElements(root, L"<!-- only a comment -->"), nullptr);
    EXPECT_EQ(doc.GetXml(FALSE), L"<R><A X=\"1\"><C/></A><B/></R>");

    // The star matches direct children of R, so A and B count and the nested C does not.
    EXPECT_EQ(doc.SelectNodes(L"/R/*").size(), 2u);
    EXPECT_EQ(GetNodeTextValue(doc.SelectSingleNode(L"//@X")), L"1");
    EXPECT_EQ(doc.SelectSingleNode(L"/R/B", root), root->last);
    EXPECT_EQ(doc.SelectSingleNode(L"//*["), nullptr);
    EXPECT_FALSE(doc.LastError().empty());

    // A failed load has to leave the old document in place, so the new text must have parsed
    // before anything is replaced.
    EXPECT_FALSE(doc.LoadXmlTextToDocument(L"<R><unclosed></R>"));
    EXPECT_EQ(doc.GetXml(FALSE), L"<R><A X=\"1\"><C/></A><B/></R>");
    EXPECT_TRUE(doc.LoadXmlTextToDocument(L"<N/>"));
    EXPECT_EQ(doc.GetXml(), L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<N/>");
}

TEST(XmlDom, SerializeRequests) {
    struct Case {
        const wchar_t* request;
        // In these rows the modes that count are odd: 1, 3 and 5 save, while 129 (128 + 1) and 133
        // (128 + 5) load. The even 6 and 128 do neither. A request without a readable whole number
        // gives -1, which must be neither as well, although a negative number has its high bits
        // set.
        int64_t mode;
        bool save;
        bool load;
    } cases[] = {
        {kSerializeSaveProject, 5, true, false},
        {kSerializeLoadProject, 133, false, true},
        {kSerializeSaveBusData, 5, true, false},
        {kSerializeSaveNodeData, 3, true, false},
        {kSerializeSaveTableFile, 5, true, false},
        {kSerializeLoadTableFile, 133, false, true},
        {kSerializeSaveTriggerFile, 5, true, false},
        {kSerializeLoadTriggerFile, 133, false, true},
        {L"<SERIALIZEINFO MODE=\"1\" />", 1, true, false},
        {L"<SERIALIZEINFO MODE=\"129\" />", 129, false, true},
        {L"<SERIALIZEINFO MODE=\"6\" />", 6, false, false},
        {L"<SERIALIZEINFO MODE=\"128\" />", 128, false, false},
        {L"<SERIALIZEINFO MODE=\"5x\" />", -1, false, false},
        {L"<SERIALIZEINFO MODE=\"x\" />", -1, false, false},
        {L"<SERIALIZEINFO TYPE=\"3\" />", -1, false, false},
        {L"<SERIALIZEINFO MODE=\"5\"", -1, false, false},
        {L"", -1, false, false},
    };
    for (const Case& c : cases) {
        int64_t mode = GetSerializeMode(c.request);
        EXPECT_EQ(mode, c.mode) << c.request;
        EXPECT_EQ(IsSaveMode(mode), c.save) << c.request;
        EXPECT_EQ(IsLoadMode(mode), c.load) << c.request;
    }
    std::wstring value;
    EXPECT_TRUE(GetAttributeByXPath(L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />", L"MODE", value));
    EXPECT_EQ(value, L"133");
    EXPECT_TRUE(GetAttributeByXPath(L"<A><B MODE=\"7\"/></A>", L"MODE", value));
    EXPECT_EQ(value, L"7");
    // Pasted unchecked into an XPath expression, this name would select two attributes. It must
    // fail instead, and the 7 left by the call before must be cleared.
    EXPECT_FALSE(GetAttributeByXPath(L"<A MODE=\"1\" TYPE=\"2\"/>", L"MODE | //@TYPE", value));
    EXPECT_EQ(value, L"");
    // Starts at -1 so that the expected 0 can come only from the request.
    int64_t end = -1;
    EXPECT_TRUE(GetSerializeValue(kSerializeSaveBusData, L"END", end));
    EXPECT_EQ(end, 0);
}

TEST(XmlDom, TextStreamsHoldUtf16CodeUnits) {
    FakeStorage storage;
    EXPECT_TRUE(WriteTextStream(&storage, L"Ten.XML", L"0123456789"));
    // Two bytes per character, low byte first, with no byte order mark and no terminator: 10
    // characters make 20 bytes. The length is passed because the bytes contain zeros, and the
    // literal is cut after each \0 because "\01" would be read as a single octal escape.
    EXPECT_EQ(storage.streams[L"Ten.XML"], std::string("0\0"
                                                       "1\0"
                                                       "2\0"
                                                       "3\0"
                                                       "4\0"
                                                       "5\0"
                                                       "6\0"
                                                       "7\0"
                                                       "8\0"
                                                       "9\0",
                                                       20));
    EXPECT_TRUE(WriteTextStream(&storage, L"Wide.XML", L"中\U0001F600"));
    // U+4E2D is stored as 2D 4E. U+1F600 lies beyond 16 bits and becomes the surrogate pair D83D
    // DE00, stored as 3D D8 00 DE, which makes 6 bytes together.
    EXPECT_EQ(storage.streams[L"Wide.XML"], std::string("\x2D\x4E\x3D\xD8\x00\xDE", 6));

    // What a reader gets back parses, whatever encoding its declaration names.
    CXMLDocument doc(L"Relation");
    ASSERT_TRUE(doc.SetAttribute(0, L"NAME", L"通道"));
    std::wstring text;
    ASSERT_TRUE(doc.GetXml(text));
    ASSERT_TRUE(WriteTextStream(&storage, L"Relation.XML", text));
    std::wstring back;
    ASSERT_TRUE(ReadTextStream(&storage, L"Relation.XML", back));
    EXPECT_EQ(back, text);
    // Starts with a different root name and no NAME attribute, so the value read below must have
    // come from the loaded text.
    CXMLDocument loaded(L"X");
    ASSERT_TRUE(loaded.LoadXml(back));
    std::wstring name;
    loaded.GetAttribute(0, L"NAME", name);
    EXPECT_EQ(name, L"通道");

    // An odd byte count and a lone surrogate read as U+FFFD, never past the bytes.
    storage.streams[L"Odd"] = std::string(
        "A\0\x00\xD8"
        "B",
        5);
    // The five bytes split into 41 00, which is A, then 00 D8, a high surrogate with no partner,
    // then a single 42 that is half a unit. The last two give one U+FFFD each.
    ASSERT_TRUE(ReadTextStream(&storage, L"Odd", back));
    EXPECT_EQ(back, L"A\uFFFD\uFFFD");

    // Failures leave the text as it was.
    back = L"kept";
    EXPECT_FALSE(ReadTextStream(&storage, L"Missing", back));
    storage.claimedSize = uint64_t{1} << 40;  // claims a terabyte, holds a few bytes
    EXPECT_FALSE(ReadTextStream(&storage, L"Relation.XML", back));
    EXPECT_EQ(back, L"kept");
    storage.refuseCreate = true;
    EXPECT_FALSE(WriteTextStream(&storage, L"New", L"x"));
    EXPECT_FALSE(WriteTextStream(nullptr, L"New", L"x"));
}
