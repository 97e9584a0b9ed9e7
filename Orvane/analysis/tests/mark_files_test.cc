// The mark node's stream in a real zip container: the project round trip, ".mrk" files from
// one group into another, python's zipfile reading them back, and damaged files.
#include <gtest/gtest.h>

#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/TableFiles.h"
#include "Orvane/analysis/tests/node_fixture.h"
#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "common/propgrid/FileDialog.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlStream.h"
#include "platform/prompt.h"

using namespace Orvane3;
namespace fs = std::filesystem;

namespace {

// The tests move mark groups between a node and real zip files, in both directions, and check the
// node's state, the file and the notices sent. Each test gets its own temporary folder, made in
// SetUp and removed in TearDown. AddDetailedGroup fills a group through the sheet and the message
// bus, and MarksOf turns a group back into plain text, so that two nodes or two groups can be
// compared. Files are written through the node or the storage, and released before anything reads
// them.
class MarkFilesTest : public NodeOnBus<COVMarkDevice> {
protected:
    void SetUp() override {
        Start(kMarkInfoResource);
        folder = TempFolder();
    }
    // The node is torn down before its folder is removed. The error_code overload keeps a failed
    // clean-up from throwing out of TearDown.
    void TearDown() override {
        NodeOnBus::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // A user group with one mark of every field set, in the list.
    void AddDetailedGroup(COVMarkDevice& n, const std::wstring& name) {
        // This must come first: the new group becomes the one the sheet shows, so the two edits
        // below reach its NAME and TIP, and ListGroup() gives its id for the messages.
        n.AddGroupFromList();
        n.Sheet().SetProperty(GroupPath(n, L"NAME").c_str(), name.c_str(), nullptr);
        n.Sheet().SetProperty(GroupPath(n, L"TIP").c_str(), L"tip <&> \"q\"", nullptr);
        // BEGIN has more digits than a rounded display would keep, and TIP is not ASCII, so lost
        // precision or a wrong encoding shows up in the comparisons.
        const std::wstring xml =
            L"<MARK><I NAME=\"NAME\" VALUE=\"Edge\"/><I NAME=\"TYPE\" VALUE=\"15\"/>"
            L"<I NAME=\"BEGIN\" VALUE=\"0.0000012345678901s\"/><I NAME=\"END\" VALUE=\"3ms\"/>"
            L"<I NAME=\"BACKCOLOR\" VALUE=\"1;2;3\"/><I NAME=\"TEXTCOLOR\" VALUE=\"4;5;6\"/>"
            L"<I NAME=\"ICON\" VALUE=\"9\"/><I NAME=\"TIP\" VALUE=\"第一\"/></MARK>";
        Orvane3::MessageRecord r;
        r.sender = 101;
        r.id = MARK_MSG_ADD;
        r.first = MessageArg::Text(xml.c_str());
        r.second = MessageArg::UInt32(n.ListGroup());
        n.SendMessage(r);
        // The record is reused with its second argument still naming the group. This mark gives
        // BEGIN alone, and at 1ns it comes before "Edge" at about 1.23us in time order.
        r.first = MessageArg::Text(L"<MARK><I NAME=\"BEGIN\" VALUE=\"1ns\"/></MARK>");
        n.SendMessage(r);
    }
    // The path is looked up in the document the sheet shows at this moment, so the result is right
    // only while the wanted group is the one displayed.
    static std::wstring GroupPath(COVMarkDevice& n, const std::wstring& property) {
        CXMLDocument& shown = n.Sheet().ShownDocument();
        return shown.GetPath(shown.FindByNameAttr(property));
    }
    // The marks of a group as (name, stored sheet without its id) in time order.
    static std::vector<std::wstring> MarksOf(COVMarkDevice& n, const std::wstring& group) {
        // Since ids are left out, marks copied into another group compare equal to their source.
        // An unknown group gives an empty list, so callers also check the size.
        std::vector<std::wstring> marks;
        CXMLDOMDocumentHelpPtr doc;
        doc.LoadXmlTextToDocument(n.BuildGroupsXml(false));
        for (xmlNode* g :
             doc.SelectNodes(L"/GROUPS/GROUP[@NAME=" + XPathLiteral(group) + L"]/MARK")) {
            // Fields are joined in stored order: a child with NAME "TYPE" and VALUE "15" adds
            // "TYPE=15;". A change of field order therefore counts as a difference.
            std::wstring text;
            for (xmlNode* info = g->children; info; info = info->next) {
                std::wstring name, value;
                GetAttributeText(info, L"NAME", name);
                GetAttributeText(info, L"VALUE", value);
                text += name + L"=" + value + L";";
            }
            marks.push_back(text);
        }
        return marks;
    }

    fs::path folder;
};

TEST_F(MarkFilesTest, ProjectRoundTripInAZipContainer) {
    AddDetailedGroup(node, L"MYTRIGGERS");
    // A trigger mark is logged in before saving to show that it stays out of the file: the list
    // expected from python has no TRIGGER group.
    Send(101, MARK_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(7), MessageArg::Bool(true));
    const fs::path file = folder / "p.ov";
    {
        IOVStorage* zip = CreateZipStorage(platform::PathToWide(file).c_str());
        ASSERT_NE(zip, nullptr);
        ASSERT_TRUE(node.Serialize(zip, kSerializeSaveProject));
        // The storage is released, and the result of that checked, before python opens the file.
        ASSERT_TRUE(zip->Release());
    }
    const auto lines = RunPython(folder, kTableFileCheck, file);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"entries MarkDeviceInfo.xml", "nobom", "root GROUPS MARK",
                                        "child GROUP BASE 10", "child GROUP MYTRIGGERS 2"}));

    // A second project with its own node does the loading, so nothing can match merely because it
    // was still in the first node's memory.
    FakeProject other;
    COVMarkDevice loaded;
    ASSERT_TRUE(loaded.Create(L"", 1, &other.host));
    IOVStorage* zip = OpenZipStorage(platform::PathToWide(file).c_str());
    ASSERT_NE(zip, nullptr);
    EXPECT_TRUE(loaded.Serialize(zip, kSerializeLoadProject));
    zip->Release();
    EXPECT_EQ(MarksOf(loaded, L"MYTRIGGERS"), MarksOf(node, L"MYTRIGGERS"));
    EXPECT_EQ(MarksOf(loaded, L"BASE"), MarksOf(node, L"BASE"));
    // Two empty lists would also be equal, so the count proves that the group was really loaded.
    EXPECT_EQ(MarksOf(loaded, L"MYTRIGGERS").size(), 2u);
    // The stored text is searched directly, because a parsed value would no longer show how the
    // tip's special characters were escaped.
    const std::wstring stored = loaded.BuildGroupsXml(false);
    EXPECT_NE(stored.find(L"TIP=\"tip &lt;&amp;&gt; &quot;q&quot;\""), std::wstring::npos);
    // The time reads back exactly; the sheet shows it rounded.
    EXPECT_NE(stored.find(L"VALUE=\"1.2345678901000001us\""), std::wstring::npos);
    loaded.Close(FALSE);
}

TEST_F(MarkFilesTest, MarkFileFromOneGroupIntoAnother) {
    AddDetailedGroup(node, L"Edges");
    const fs::path file = folder / "edges.mrk";
    // One handler answers both the export and the import below, so its checks on extension, flags
    // and filter hold for both dialogs.
    ScopedFileDialogHandler dialog([&](const FileDialogRequest& r) -> std::optional<std::wstring> {
        EXPECT_EQ(r.defaultExt, L"mrk");
        EXPECT_EQ(r.flags, 0x1006u);
        EXPECT_EQ(r.filter, L"工程文件 (*.mrk)|*.mrk|All files (*.*)|*.*||");
        return platform::PathToWide(file);
    });
    // The export takes the group shown in the list, still "Edges" here. BASE, with its ten marks,
    // is not in the file.
    listView.callback->OnToolBarCommand(L"TB_BT_OUTPUT", L"");
    const auto lines = RunPython(folder, kTableFileCheck, file);
    EXPECT_EQ(lines, (std::vector<std::string>{"entries MarkDeviceInfo.xml", "nobom",
                                               "root GROUPS MARK", "child GROUP Edges 2"}));

    // Into BASE: its ten marks are replaced by copies with ids of BASE.
    const auto exported = MarksOf(node, L"Edges");
    listView.callback->OnToolBarCommand(L"TB_CB_GROUP", L"BASE");
    // Node 101 subscribes to group 1, and the record is then cleared, so that just the notices of
    // the import are compared at the end.
    Send(101, MARK_MSG_SUBSCRIBE_GROUP_LIST, MessageArg::Text(L"<LIST><ITEM ID=\"1\"/></LIST>"));
    received.clear();
    listView.callback->OnToolBarCommand(L"TB_BT_INPUT", L"");
    std::vector<std::wstring> copies = MarksOf(node, L"BASE");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies, exported);
    EXPECT_EQ(listView.rows.size(), 2u);
    // 0x1000B is group 1, index 11: the replaced marks had indexes 1 to 10, and those are not
    // given out again.
    EXPECT_EQ(listView.rows.front().id, 0x1000B);  // numbering of BASE goes on
    // The replaced marks are gone for those that named them, the group changed for the
    // nodes that offer its marks, and the views of it redraw.
    std::vector<std::wstring> told(10, L"OV_MSG_MARK_NOTIFY_DELETE");
    told.push_back(L"OV_MSG_VIEW_UPDATE");
    told.push_back(L"OV_MSG_MARK_NOTIFY_GROUP_UPDATE");
    EXPECT_EQ(Names(), told);
}

TEST_F(MarkFilesTest, DamagedFilesChangeNothing) {
    const fs::path notZip = folder / "plain.mrk", noStream = folder / "empty.mrk",
                   notXml = folder / "bad.mrk", noGroup = folder / "nogroup.mrk";
    std::ofstream(notZip) << "not a zip";
    // With a null stream name the container is written without a mark stream, which is the
    // "empty.mrk" case.
    auto makeZip = [](const fs::path& path, const wchar_t* stream, const std::wstring& text) {
        IOVStorage* zip = CreateZipStorage(platform::PathToWide(path).c_str());
        if (stream) WriteTextStream(zip, stream, text);
        zip->Release();
    };
    makeZip(noStream, nullptr, L"");
    // The GROUP and GROUPS elements are left open, so this text is not well-formed XML. The next
    // file is well-formed but has no GROUP in it.
    makeZip(notXml, kMarkStreamName, L"<GROUPS><GROUP NAME=\"x\">");
    makeZip(noGroup, kMarkStreamName, L"<GROUPS NAME=\"MARK\"/>");
    const std::wstring before = node.BuildGroupsXml(false);
    std::vector<std::wstring> boxes;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    // The fifth path is never created. Comparing inside the loop ties a change to the file that
    // caused it.
    for (const fs::path& file : {notZip, noStream, notXml, noGroup, folder / "missing.mrk"}) {
        ScopedFileDialogHandler dialog(
            [&](const FileDialogRequest&) -> std::optional<std::wstring> {
                return platform::PathToWide(file);
            });
        listView.callback->OnToolBarCommand(L"TB_BT_INPUT", L"");
        EXPECT_EQ(node.BuildGroupsXml(false), before) << file;
    }
    // One box per file, in loop order, so boxes[0] belongs to plain.mrk, boxes[1] to empty.mrk and
    // boxes[2] to bad.mrk.
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_NE(boxes[0].find(L"cannot be opened"), std::wstring::npos);
    EXPECT_NE(boxes[1].find(L"empty.mrk"), std::wstring::npos);
    EXPECT_NE(boxes[2].find(L"no readable mark group"), std::wstring::npos);

    // Nothing is read into the trigger marks; a cancelled dialog does nothing.
    listView.callback->OnToolBarCommand(L"TB_CB_GROUP", L"TRIGGER");
    std::wstring error;
    // This file would fail for its content too. Finding TRIGGER in the error shows that the target
    // group was the reason for the refusal.
    EXPECT_FALSE(node.ImportMarksFrom(platform::PathToWide(folder / "nogroup.mrk"), &error));
    EXPECT_NE(error.find(L"TRIGGER"), std::wstring::npos);
    ScopedFileDialogHandler cancel(
        [](const FileDialogRequest&) -> std::optional<std::wstring> { return std::nullopt; });
    listView.callback->OnToolBarCommand(L"TB_BT_OUTPUT", L"");
    EXPECT_EQ(boxes.size(), 5u);

    // A failed export leaves what was there as it was, and no partial file beside it.
    const fs::path kept = folder / "kept.mrk";
    // A directory that is not empty stands at the target path, so the export cannot put its file
    // there.
    fs::create_directories(kept);
    std::ofstream(kept / "old") << "old";
    EXPECT_FALSE(node.ExportMarksTo(platform::PathToWide(kept), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fs::file_size(kept / "old"), 3u);
    size_t files = 0;
    // The iterator does not descend, so "old" inside the folder is not counted. A temporary file
    // left by the export would make the count six.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 5u);  // the four damaged files and the folder
}

// A small ".mrk" file of more marks than a project holds (the real writer's file with its marks
// replaced by many empty ones) is refused before it is read, and the marks stay as they were.
TEST_F(MarkFilesTest, AFileOfMoreMarksThanAProjectHoldsIsRefused) {
    AddDetailedGroup(node, L"Edges");
    const fs::path one = folder / "one.mrk";
    std::wstring error;
    ASSERT_TRUE(node.ExportMarksTo(platform::PathToWide(one), &error));
    IOVStorage* read = OpenZipStorage(platform::PathToWide(one).c_str());
    ASSERT_TRUE(read);
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(read, kMarkStreamName, text));
    read->Release();
    // The file holds one group, so the span from the first "<MARK" to the last "</MARK>" covers
    // that group's marks and nothing else. The root's NAME="MARK" does not match, as it has no "<"
    // before it.
    const size_t from = text.find(L"<MARK"), to = text.rfind(L"</MARK>");
    ASSERT_NE(from, std::wstring::npos);
    ASSERT_NE(to, std::wstring::npos);
    auto fileOf = [&](const char* name, size_t marks) {
        std::wstring many = text.substr(0, from);
        for (size_t i = 0; i < marks; ++i) many += L"<MARK/>";
        // The 7 is the length of "</MARK>", so the tail starts right after the last mark and still
        // closes the group and the root.
        many += text.substr(to + 7);
        const fs::path file = folder / name;
        IOVStorage* zip = CreateZipStorage(platform::PathToWide(file).c_str());
        EXPECT_TRUE(WriteTextStream(zip, kMarkStreamName, many));
        EXPECT_TRUE(zip->Release());
        return platform::PathToWide(file);
    };
    // One mark over the limit is the smallest count that must be refused.
    const std::wstring crowded = fileOf("crowded.mrk", kMaxTableEntries + 1);
    const std::wstring before = node.BuildGroupsXml(false);
    EXPECT_FALSE(node.ImportMarksFrom(crowded, &error));
    EXPECT_NE(error.find(L"more MARK elements than"), std::wstring::npos)
        << platform::WideToUtf8(error);
    EXPECT_EQ(node.BuildGroupsXml(false), before);
    // Within the bound the marks are read.
    EXPECT_TRUE(node.ImportMarksFrom(fileOf("three.mrk", 3), &error))
        << platform::WideToUtf8(error);
    // Three, not five: the import replaces the two marks the group had.
    EXPECT_EQ(MarksOf(node, L"Edges").size(), 3u);
}

}  // namespace
