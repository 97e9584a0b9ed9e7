// The project file: what a save writes (read back by an independent zip reader), reopening it
// into a fresh project, saves that fail, and files that are damaged or made by hand.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <set>

#include "Orvane/project/BuiltinNodes.h"
#include "Orvane/project/ProjectFileFormat.h"
#include "Orvane/project/tests/project_fixture.h"
#include "common/SerializeInfo.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// The entries of a zip file and the texts of two of its streams, as python's zipfile reads
// them: "E name" per entry, "R text" for Relation.XML, "C text" for the Connect.XML of the
// first link.
std::vector<std::wstring> ReadWithPython(const fs::path& file) {
    // The names are sorted so that the output does not depend on the order in which the zip was
    // written. Connect.XML is looked up first because a missing entry makes z.read raise, while
    // Relation.XML is read unconditionally.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for n in sorted(z.namelist()): print('E ' + n)\n"
        "print('R ' + z.read('ProjectDevice/Relation.XML').decode('utf-16-le'))\n"
        "c = 'ProjectDevice/16777216/Connect.XML'\n"
        "if c in z.namelist(): print('C ' + z.read(c).decode('utf-16-le'))\n";
    const fs::path scriptFile = file.parent_path() / "read.py";
    std::ofstream(scriptFile) << script;
    // The error stream is joined to the output, so a file python cannot read comes back as
    // traceback lines. These carry none of the three tags, and the comparison in the test then
    // fails.
    const std::string command =
        std::string(ORVANE_PYTHON) + " " + scriptFile.string() + " " + file.string() + " 2>&1";
    std::vector<std::wstring> lines;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return lines;
    char buffer[4096];
    // One read takes at most 4095 bytes, so a stream's text has to fit in that together with its
    // tag to come back as a single line.
    while (std::fgets(buffer, sizeof buffer, out)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(platform::Utf8ToWide(line));
    }
    ::pclose(out);
    // The script lies beside the project file and is removed again, so the test's folder ends up
    // holding only what the test put there.
    fs::remove(scriptFile);
    return lines;
}

std::wstring Relation(const std::wstring& body) {
    return L"<RELATION_INFO>" + body + L"</RELATION_INFO>";
}
// A node's item; the name, when given, is what the project keeps beside the two numbers.
std::wstring Node(uint32_t id, uint32_t type, const wchar_t* name = nullptr) {
    // The name goes in unescaped, so callers pass plain names without XML special characters.
    // Without a name the attribute is left out altogether, as in a file that keeps only the two
    // numbers.
    return L"<ITEM ID=\"" + std::to_wstring(id) + L"\" TYPEID=\"" + std::to_wstring(type) +
           (name ? L"\" NAME=\"" + std::wstring(name) : std::wstring()) + L"\"/>";
}
// Type 0 is what marks an item as a link. The ends are signed so that an open end can be written
// as -1: Link(0x1000002, 105, -1) gives ENDID="-1".
std::wstring Link(uint32_t id, int32_t from, int32_t to) {
    return L"<ITEM ID=\"" + std::to_wstring(id) + L"\" TYPEID=\"0\" STARTID=\"" +
           std::to_wstring(from) + L"\" ENDID=\"" + std::to_wstring(to) + L"\"/>";
}

// A project file made by hand: "ProjectDevice" with the Relation.XML text, a child container
// per id and the given streams ("<id>/<name>" -> text).
void WriteProjectFile(const fs::path& file, const std::wstring& relation,
                      const std::vector<uint32_t>& containers,
                      const std::map<std::wstring, std::wstring>& streams = {}) {
    // The ASSERT lines leave only this helper, not the test that called it, which is also why it
    // has to return void.
    Orvane3::StoragePtr root(Orvane3::CreateZipStorage(platform::PathToWide(file).c_str()));
    ASSERT_TRUE(root);
    Orvane3::IOVStorage* folder = nullptr;
    ASSERT_TRUE(root->CreateStorage(L"ProjectDevice", &folder));
    for (uint32_t id : containers) {
        Orvane3::IOVStorage* child = nullptr;
        ASSERT_TRUE(folder->CreateStorage(std::to_wstring(id).c_str(), &child));
        // The slash belongs to the prefix, so container 30 does not pick up a stream meant for
        // 301. "301/Connect.XML" is written into container 301 under the name "Connect.XML".
        for (const auto& [path, text] : streams)
            if (path.rfind(std::to_wstring(id) + L"/", 0) == 0)
                WriteTextStream(child, path.substr(path.find(L'/') + 1).c_str(), text);
        child->Release();
    }
    WriteTextStream(folder, L"Relation.XML", relation);
    folder->Release();
}

// Adds to the common fixture a project whose numbers are known in advance, and the picking apart
// of the tagged lines that ReadWithPython returns.
class ProjectFileTest : public ProjectTest {
protected:
    // Source 103 -> filter 104 -> sink 105, an unlinked sink 106 and a half link from 105.
    void BuildProject() {
        // The four nodes get 103 to 106 in the order of the list below. Starting at 103 rather
        // than 101 makes the old numbers differ from those a fresh project hands out on loading.
        project->SetNextUserIdForTest(103);
        for (uint32_t type : {kSource, kFilter, kSink, kSink}) Add(project.get(), type);
        // Link numbers start at 0x1000000, which is 16777216 in decimal, the form used in the
        // saved entry names.
        ASSERT_EQ(project->CreateLink(103, 104), 0x1000000u);
        ASSERT_EQ(project->CreateLink(104, 105), 0x1000001u);
        uint32_t half = 0;
        // Type 0 asks for a link instead of a module. It starts without ends, and the update then
        // gives it a start at 105 and leaves the other end open.
        ASSERT_TRUE(project->AddDevice(0, &half));
        ASSERT_TRUE(project->UpdateLink(
            half, L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"105\" TO=\"-1\" />"));
        // The filter reads the source's second output.
        ASSERT_EQ(project->FindDevice(104)->SetInBusSetting(0, L"", L"1"), 2);
        // Each module gets a setting made from its own number, so a test can tell after loading
        // whether every node received its own stream and not a neighbour's.
        for (uint32_t id : {103u, 104u, 105u, 106u})
            project->DeviceCommand(id, (L"SET s" + std::to_wstring(id)).c_str());
    }
    // Returns the entry names without their two-character tag. A set is enough because the tests
    // check which entries exist, not how they are ordered.
    std::set<std::wstring> Entries(const std::vector<std::wstring>& lines) {
        std::set<std::wstring> entries;
        for (const auto& l : lines)
            if (l.rfind(L"E ", 0) == 0) entries.insert(l.substr(2));
        return entries;
    }
    // Returns the first line with the tag, less two characters, so the tag must be a letter and a
    // space. The text for a missing line matches no expected XML and shows up readably in the
    // failure.
    std::wstring Line(const std::vector<std::wstring>& lines, const wchar_t* tag) {
        for (const auto& l : lines)
            if (l.rfind(tag, 0) == 0) return l.substr(2);
        return L"(missing)";
    }
};

TEST_F(ProjectFileTest, SavedProjectHoldsItsNodesAndLinksInGraphOrder) {
    BuildProject();
    const fs::path file = folder / "demo.ov";
    std::wstring error;
    ASSERT_TRUE(project->SaveToFile(file, &error)) << error;
    EXPECT_TRUE(project->Messages().empty());

    const auto lines = ReadWithPython(file);
    // Names that end in a slash are containers, which the zip lists as entries of their own. The
    // comparison is exact, so an extra entry fails the test just as a missing one does.
    std::set<std::wstring> expected = {L"ProjectDevice/",
                                       L"ProjectDevice/Relation.XML",
                                       L"ProjectDevice/ProjectView/",
                                       L"ProjectDevice/ProjectView/Layout.xml",
                                       L"ProjectDevice/MarkDeviceInfo.xml",
                                       L"ProjectDevice/AliasDeviceInfo.xml"};
    for (const wchar_t* id : {L"103", L"104", L"105", L"106"}) {
        expected.insert(L"ProjectDevice/" + std::wstring(id) + L"/");
        expected.insert(L"ProjectDevice/" + std::wstring(id) + L"/Settings.xml");
    }
    // All three links get a container, but only the two complete ones hold a Connect.XML. The half
    // link 16777218 feeds no input, so there is no choice of source to keep.
    for (const wchar_t* id : {L"16777216", L"16777217", L"16777218"})
        expected.insert(L"ProjectDevice/" + std::wstring(id) + L"/");
    expected.insert(L"ProjectDevice/16777216/Connect.XML");
    expected.insert(L"ProjectDevice/16777217/Connect.XML");
    EXPECT_EQ(Entries(lines), expected);
    // The unlinked node first, then the graph (every link after both its nodes), the half
    // link last; the automatic links to the built-in nodes are not saved.
    EXPECT_EQ(
        Line(lines, L"R "),
        Relation(Node(106, kSink, L"Sink_1") + Node(103, kSource, L"Source") +
                 Node(104, kFilter, L"Filter") + Link(0x1000000, 103, 104) +
                 Node(105, kSink, L"Sink") + Link(0x1000001, 104, 105) + Link(0x1000002, 105, -1)));
    // The choice of output 1 made in BuildProject is stored by bus name, as "B", and not by its
    // index or its data id.
    EXPECT_EQ(Line(lines, L"C "),
              L"<CONNECT_INFO><ITEM IN_NAME=\"In\" SOURCE_NAME=\"B\"/></CONNECT_INFO>");
}

TEST_F(ProjectFileTest, ReopenedProjectMapsOldIdsToNewOnesAndRestoresLinksAndBuses) {
    BuildProject();
    const fs::path file = folder / "demo.ov";
    ASSERT_TRUE(project->SaveToFile(file, nullptr));

    // The fixture's first project stays open beside this one, so the two can be told apart by
    // their node numbers.
    COVProject* fresh = FreshProject();
    std::wstring error;
    ASSERT_TRUE(fresh->LoadFromFile(file, &error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    // Old ids 106, 103, 104, 105 in save order become 101 to 104.
    std::wstring xml;
    fresh->GetProjectXml(&xml);
    // The ends of the links are translated along with the nodes: 16777216 ran from 103 to 104 and
    // now runs from 102 to 103. The open end, saved as -1, is printed here as an unsigned 32-bit
    // number, 4294967295.
    for (const wchar_t* item :
         {L"<DEVICE ID=\"101\" OLDID=\"106\" TYPE=\"500003\"/>",
          L"<DEVICE ID=\"102\" OLDID=\"103\" TYPE=\"500001\"/>",
          L"<DEVICE ID=\"103\" OLDID=\"104\" TYPE=\"500002\"/>",
          L"<DEVICE ID=\"104\" OLDID=\"105\" TYPE=\"500003\"/>",
          L"<LINK ID=\"16777216\" OLDID=\"16777216\" TYPE=\"0\" FROM=\"102\" TO=\"103\"/>",
          L"<LINK ID=\"16777217\" OLDID=\"16777217\" TYPE=\"0\" FROM=\"103\" TO=\"104\"/>",
          L"<LINK ID=\"16777218\" OLDID=\"16777218\" TYPE=\"0\" FROM=\"104\" TO=\"4294967295\"/>"})
        EXPECT_NE(xml.find(item), std::wstring::npos) << item << "\n" << xml;

    // Pairs each new number with the setting saved under the old one: node 101 was 106 and so must
    // have loaded "s106".
    for (auto [id, setting] : std::map<uint32_t, std::wstring>{
             {101, L"s106"}, {102, L"s103"}, {103, L"s104"}, {104, L"s105"}})
        EXPECT_EQ(State(fresh, id)->loadedSetting, setting);

    // The filter reads the source's output B again; the sink reads the filter.
    CBaseDevice* filter = fresh->FindDevice(103);
    uint32_t dataB = 0;
    fresh->FindDevice(102)->GetModule()->GetOutBusDataId(L"B", &dataB);
    // The filter's input is offered both outputs of the source, and index 1 of these is B. The
    // stored name has thus been turned back into a position.
    EXPECT_EQ(filter->WithInBuses([](auto& ins) { return ins[0]->connections.size(); }), 2u);
    EXPECT_EQ(filter->WithInBuses([](auto& ins) { return ins[0]->selected; }), 1u);
    // Checks the module's side as well: the last input it was told about must carry the data id
    // that the source now has for B.
    EXPECT_NE(State(fresh, 103)->inputs.back().find(L"ID=\"" + std::to_wstring(dataB) + L"\""),
              std::wstring::npos);
    EXPECT_EQ(
        fresh->FindDevice(104)->WithInBuses([](auto& ins) { return ins[0]->connections.size(); }),
        1u);
    // The mask compares only the data bits, so other state bits of the link may be set without
    // failing the test.
    EXPECT_EQ(fresh->Links().FindLink(0x1000000)->state & LINK_STATE_DATA, LINK_STATE_DATA);

    // The canvas got its layout back after a reload without a new layout.
    EXPECT_EQ(view.loadedLayout, view.layout);
    EXPECT_NE(std::find(view.notifies.begin(), view.notifies.end(), L"RELOAD_NOLAOUT"),
              view.notifies.end());
}

// Makes writes fail as on a full disk for as long as the object lives, by lowering the process's
// limit on file size. It affects every file the process writes, so it should cover no more than
// the save under test.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write returns an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Starting from the old values leaves the hard limit alone. Only the soft limit drops, and
        // a process without privileges may raise that again up to the hard one.
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST_F(ProjectFileTest, FailedSaveLeavesThePreviousFileAsItWas) {
    BuildProject();
    const fs::path file = folder / "demo.ov";
    ASSERT_TRUE(project->SaveToFile(file, nullptr));
    const std::string before = FileBytes(file);
    // Without a change, a save that wrongly replaced the file could produce the same bytes and go
    // unnoticed. The last check of the test shows that this change does alter them.
    project->DeviceCommand(103, L"SET changed");

    struct Case {
        const char* name;
        // Sets up the failure.
        std::function<std::function<void()>()> arrange;  // returns the undo
    };
    const std::vector<Case> cases = {
        {"a module fails",
         [&] {
             devices.Control()->failSave = true;
             return std::function<void()>([&] { devices.Control()->failSave = false; });
         }},
        {"the disk is full",
         [&] {
             // A std::function must be copyable, so the guard is held through a shared pointer.
             // The lambda's copy keeps the limit in force after arrange returns, and the reset in
             // the undo ends it.
             auto limit = std::make_shared<ScopedFileSizeLimit>(256);
             return std::function<void()>([limit]() mutable { limit.reset(); });
         }},
        {"the folder cannot be written",
         [&] {
             // Without write permission on the folder no file can be created or renamed in it,
             // while its listing and the existing file stay readable.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return std::function<void()>([&] { fs::permissions(folder, fs::perms::owner_all); });
         }},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "the folder cannot be written" && ::geteuid() == 0)
            continue;  // permissions do not hold the super-user back
        auto undo = c.arrange();
        std::wstring error;
        const bool saved = project->SaveToFile(file, &error);
        // The failure is lifted before anything is checked, so that neither the checks nor the
        // next case run under it.
        undo();
        EXPECT_FALSE(saved) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(FileBytes(file), before) << c.name;
        // The folder holds demo.ov and nothing else, so exactly one entry may remain after the
        // failed save.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << c.name << ": a partial file was left behind";
    }
    // The failures must not stick to the project: the same object saves normally once the causes
    // are gone, and the new setting reaches the file.
    ASSERT_TRUE(project->SaveToFile(file, nullptr));
    EXPECT_NE(FileBytes(file), before);
}

TEST_F(ProjectFileTest, MarksAndAliasTablesTravelWithTheProject) {
    BuildProject();
    // The marks are the built-in node 1 and the aliases the built-in node 3, in this project as in
    // the fresh ones below. A different type under either number gives null and stops the test.
    auto* marks = dynamic_cast<COVMarkDevice*>(project->FindDevice(1));
    auto* aliases = dynamic_cast<COVAliasDevice*>(project->FindDevice(3));
    ASSERT_TRUE(marks && aliases);
    marks->AddGroupFromList();
    marks->AddMarkFromList();
    aliases->AddChartFromList();
    aliases->AddEntryFromList();
    // An entry starts with a default name, so a name set here proves that the saved table was read
    // and not merely built anew.
    aliases->Chart(1)->SetEntryProperty(1, L"NAME", L"start");
    const fs::path file = folder / "demo.ov";
    ASSERT_TRUE(project->SaveToFile(file, nullptr));

    COVProject* fresh = FreshProject();
    std::wstring error;
    ASSERT_TRUE(fresh->LoadFromFile(file, &error)) << error;
    EXPECT_TRUE(fresh->Messages().empty());
    auto* freshMarks = dynamic_cast<COVMarkDevice*>(fresh->FindDevice(1));
    auto* freshAliases = dynamic_cast<COVAliasDevice*>(fresh->FindDevice(3));
    // Both sides come from the same function, so the test compares the contents of the tables
    // without fixing the XML form.
    EXPECT_EQ(freshMarks->BuildGroupsXml(false), marks->BuildGroupsXml(false));
    std::wstring name;
    ASSERT_NE(freshAliases->Chart(1), nullptr);
    EXPECT_TRUE(freshAliases->Chart(1)->GetName(1, &name));
    EXPECT_EQ(name, L"start");

    // A file written before the marks and aliases were kept opens whole, with the defaults.
    const fs::path older = folder / "older.ov";
    {
        // This file has a Relation.XML without items and neither of the two streams for marks and
        // aliases. The folder and then the zip are released before the file is opened for loading.
        auto* zip = Orvane3::CreateZipStorage(platform::PathToWide(older).c_str());
        Orvane3::IOVStorage* folderStorage = nullptr;
        zip->CreateStorage(L"ProjectDevice", &folderStorage);
        WriteTextStream(folderStorage, L"Relation.XML", L"<RELATION_INFO/>");
        folderStorage->Release();
        zip->Release();
    }
    COVProject* old = FreshProject();
    EXPECT_TRUE(old->LoadFromFile(older, &error)) << error;
    // Other messages are allowed here. Only one about the marks would mean that their absence was
    // taken for damage.
    for (const std::wstring& m : old->Messages())
        EXPECT_EQ(m.find(L"marks"), std::wstring::npos) << m;
    // A newly constructed mark device supplies the expected defaults, so the test need not spell
    // them out.
    EXPECT_EQ(dynamic_cast<COVMarkDevice*>(old->FindDevice(1))->BuildGroupsXml(false),
              COVMarkDevice().BuildGroupsXml(false));
}

TEST_F(ProjectFileTest, SerializeAnswersTheRealResult) {
    MemStorage storage;
    // A request that the project does not handle must answer false and must also leave the storage
    // untouched.
    EXPECT_FALSE(project->Serialize(&storage, L"<SERIALIZEINFO MODE=\"7\" TYPE=\"3\" />"));
    EXPECT_TRUE(storage.children.empty());
    EXPECT_TRUE(project->Serialize(&storage, kSerializeSaveProject));  // built-in nodes only
    EXPECT_EQ(storage.children.count(L"ProjectDevice"), 1u);

    Add(project.get(), kSink);
    MemStorage full;
    // A storage that refuses child containers stands for a failing target, and the refusal has to
    // come through as the return value.
    full.refuseChildren = true;
    EXPECT_FALSE(project->Serialize(&full, kSerializeSaveProject));
    // A project with user nodes takes no project file.
    EXPECT_FALSE(project->Serialize(&storage, kSerializeLoadProject));
    // Seven built-in nodes and the one sink: the refused load has neither added nor removed a
    // node.
    EXPECT_EQ(project->NodeCount(), 8u);
}

TEST_F(ProjectFileTest, LinksThatFormACycleAreStillSavedWithEveryNode) {
    const uint32_t a = Add(project.get(), kFilter), b = Add(project.get(), kFilter);
    // The fresh project numbers its first user nodes 101 and 102, which the link text further down
    // relies on.
    ASSERT_NE(project->CreateLink(a, b), 0u);
    EXPECT_EQ(project->CreateLink(b, a), 0u);  // refused
    // A link table that holds a cycle all the same must not save an empty project.
    CDeviceLink* back = project->Links().NewLinkRecord();
    project->Links().IncrementLinkId();
    back->Load(L"<ITEM FROM=\"102\" TO=\"101\" VTYPE=\"7\"/>");
    const fs::path file = folder / "cycle.ov";
    ASSERT_TRUE(project->SaveToFile(file, nullptr));
    // The save succeeds but must not be silent: the first message names the cycle.
    ASSERT_FALSE(project->Messages().empty());
    EXPECT_NE(project->Messages()[0].find(L"cycle"), std::wstring::npos);
    // Nodes in a cycle cannot be put in an order where every link follows both its ends by walking
    // the links. Both nodes are nevertheless written before the two links, so the file can be read
    // from top to bottom.
    EXPECT_EQ(Line(ReadWithPython(file), L"R "),
              Relation(Node(101, kFilter, L"Filter") + Node(102, kFilter, L"Filter_1") +
                       Link(0x1000000, 101, 102) + Link(0x1000001, 102, 101)));
}

TEST_F(ProjectFileTest, DamagedFilesAreRefusedOrLoadedWithoutTheBadPart) {
    // One damaged file and what must come of it: whether it loads, how many user nodes and
    // ordinary links are left, and a piece of text that the error must contain.
    struct Case {
        const char* name;
        std::wstring relation;
        std::vector<uint32_t> containers;
        std::map<std::wstring, std::wstring> streams;
        bool loads;
        size_t userNodes;
        size_t links;
        const wchar_t* message;
    };
    // In the first case 301 and 302 are kept and 303, which would close the circle 202, 203, 202,
    // is dropped, leaving two links. In the third, node 201 has an unknown type and is left out,
    // yet link 301 stays, so one node and one link remain. Only a Relation.XML that cannot be
    // parsed, or has another root, refuses the whole file.
    const std::vector<Case> cases = {
        {"links forming a cycle",
         Relation(Node(201, kSource) + Node(202, kFilter) + Node(203, kFilter) +
                  Link(301, 201, 202) + Link(302, 202, 203) + Link(303, 203, 202)),
         {201, 202, 203, 301, 302, 303},
         {},
         true,
         3,
         2,
         L"cycle"},
        {"a link from a node to itself",
         Relation(Node(201, kFilter) + Link(301, 201, 201)),
         {201, 301},
         {},
         true,
         1,
         0,
         L"cycle"},
        {"an unknown module type",
         Relation(Node(201, 999) + Node(202, kSink) + Link(301, 201, 202)),
         {201, 202, 301},
         {},
         true,
         1,
         1,
         L"999"},
        {"an unreadable id",
         Relation(L"<ITEM ID=\"x1\" TYPEID=\"500003\"/>" + Node(202, kSink)),
         {202},
         {},
         true,
         1,
         0,
         L"x1"},
        {"a missing container",
         Relation(Node(201, kSink) + Node(202, kSink)),
         {202},
         {},
         true,
         1,
         0,
         L"201"},
        {"a malformed bus selection",
         Relation(Node(201, kSource) + Node(202, kSink) + Link(301, 201, 202)),
         {201, 202, 301},
         {{L"301/Connect.XML", L"<CONNECT_INFO><ITEM"}},
         true,
         2,
         1,
         L"Connect.XML"},
        {"a malformed Relation.XML",
         L"<RELATION_INFO><ITEM ID=\"201\"",
         {201},
         {},
         false,
         0,
         0,
         L"malformed"},
        {"another root element", L"<PROJECT/>", {}, {}, false, 0, 0, L"malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "damaged.ov";
        WriteProjectFile(file, c.relation, c.containers, c.streams);
        COVProject* p = FreshProject();
        std::wstring error;
        EXPECT_EQ(p->LoadFromFile(file, &error), c.loads);
        // The text is checked for files that load as well: success with a part left out still has
        // to say what was left out.
        EXPECT_NE(error.find(c.message), std::wstring::npos) << error;
        // The seven are the built-in nodes, which are there whatever the file holds.
        EXPECT_EQ(p->NodeCount(), 7 + c.userNodes);
        size_t links = 0;
        // Links to the built-in nodes are made automatically and numbered from kFirstAutoLinkId
        // up. Only those below it come from the file, and each adds one to the sum.
        for (const auto& [id, link] : p->Links().Links()) links += id < kFirstAutoLinkId;
        EXPECT_EQ(links, c.links);
        if (!c.loads) {
            // A refused file must leave the project unmodified, and there is nothing to save
            // again.
            EXPECT_FALSE(p->IsModified());
            continue;
        }
        // What was loaded is saved again in full.
        const fs::path again = folder / "again.ov";
        ASSERT_TRUE(p->SaveToFile(again, &error)) << error;
        std::vector<RelationItem> items;
        std::vector<std::wstring> messages;
        const std::wstring relation = Line(ReadWithPython(again), L"R ");
        ASSERT_TRUE(ReadRelationInfo(relation, items, messages)) << relation;
        size_t nodes = 0;
        // Items of type 0 are links, so the sum counts only nodes. A node lost during loading or
        // saving would make it fall short.
        for (const auto& item : items) nodes += item.type != 0;
        EXPECT_EQ(nodes, c.userNodes);
        fs::remove(again);
    }
    // Files that are no project file at all.
    std::ofstream(folder / "text.ov") << "not a zip";
    std::wstring error;
    EXPECT_FALSE(FreshProject()->LoadFromFile(folder / "text.ov", &error));
    EXPECT_FALSE(error.empty());
    {
        // The block ends the storage's life, so the zip is released before it is opened for
        // loading. It is a valid zip that merely lacks the project's folder.
        Orvane3::StoragePtr root(
            Orvane3::CreateZipStorage(platform::PathToWide(folder / "other.ov").c_str()));
        WriteTextStream(root.get(), L"Other.XML", L"<X/>");
    }
    EXPECT_FALSE(FreshProject()->LoadFromFile(folder / "other.ov", &error));
    // The error still held the text of the previous file, so looking for the folder's name shows
    // that this load wrote its own.
    EXPECT_NE(error.find(L"ProjectDevice"), std::wstring::npos) << error;
}

TEST(ProjectFileFormatTest, StreamsReadBackWhatWasWritten) {
    // A node carries -1 for both ends. The second item is a link with only its start connected, so
    // the round trip also covers a negative number.
    std::vector<RelationItem> items = {{L"101", 101, 600001, -1, -1},
                                       {L"16777216", 16777216, 0, 101, -1}};
    std::vector<RelationItem> read;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(ReadRelationInfo(BuildRelationInfo(items), read, messages));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].start, 101);
    EXPECT_EQ(read[1].end, -1);
    EXPECT_TRUE(messages.empty());

    // The names hold characters that XML reserves, to test escaping on the way out and unescaping
    // on the way back. The second item has no chosen source at all.
    std::vector<ConnectItem> connections = {{L"A&B", L"<x>"}, {L"C", std::nullopt}};
    const std::wstring text = BuildConnectInfo(connections);
    EXPECT_EQ(text,
              L"<CONNECT_INFO><ITEM IN_NAME=\"A&amp;B\" SOURCE_NAME=\"&lt;x&gt;\"/>"
              L"<ITEM IN_NAME=\"C\"/></CONNECT_INFO>");
    std::vector<ConnectItem> back;
    ASSERT_TRUE(ReadConnectInfo(text, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(*back[0].sourceName, L"<x>");
    // A missing choice is written by leaving the attribute out, and it reads back as no value
    // rather than as an empty name.
    EXPECT_FALSE(back[1].sourceName);
}

// A node's name and bus captions, and the sources a group input leaves out, are kept where a
// reader of the two numbers and the selection passes over them.
TEST(ProjectFileFormatTest, ChoicesOfTheUserAreKeptBesideWhatEveryReaderReads) {
    // The last two fields are the user's name for the node and the captions of its output buses,
    // keyed by bus name.
    RelationItem node{L"101", 101, 600001, -1, -1, L"Mine", {{L"BUS", L"Clock"}}};
    const std::wstring relation = BuildRelationInfo({node});
    EXPECT_EQ(relation,
              L"<RELATION_INFO><ITEM ID=\"101\" TYPEID=\"600001\" NAME=\"Mine\">"
              L"<OUTBUS NAME=\"BUS\" CAPTION=\"Clock\"/></ITEM></RELATION_INFO>");
    std::vector<RelationItem> read;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(ReadRelationInfo(relation, read, messages));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, std::optional<std::wstring>(L"Mine"));
    EXPECT_EQ(read[0].captions, node.captions);
    // An item of an older file has neither.
    ASSERT_TRUE(ReadRelationInfo(Relation(Node(101, 600001)), read, messages));
    // The list still held the item named "Mine" before this read, so these checks also show that
    // the reader replaces the list instead of adding to it.
    EXPECT_FALSE(read[0].name);
    EXPECT_TRUE(read[0].captions.empty());

    const std::wstring connect = BuildConnectInfo({{L"In", std::nullopt, {L"A", L"B"}}});
    EXPECT_EQ(connect,
              L"<CONNECT_INFO><ITEM IN_NAME=\"In\"><UNUSED SOURCE_NAME=\"A\"/>"
              L"<UNUSED SOURCE_NAME=\"B\"/></ITEM></CONNECT_INFO>");
    std::vector<ConnectItem> back;
    ASSERT_TRUE(ReadConnectInfo(connect, back));
    ASSERT_EQ(back.size(), 1u);
    // The left-out sources come back in the order written. They stand on their own, without a
    // chosen source for the same input.
    EXPECT_EQ(back[0].unused, (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_FALSE(back[0].sourceName);
}

}  // namespace
