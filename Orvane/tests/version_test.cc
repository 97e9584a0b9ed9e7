// The module version list without a window: version notes read from files, and the list
// filled from the catalogue over a tree of modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Orvane/version/ModuleVersion.h"
#include "Orvane/version/VersionManager.h"
#include "common/Resource.h"
#include "common/xml/XmlDom.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

// A minimal ELF file: header, one note section holding `notes`, and the section table (a null
// entry and the note section).
std::string MakeElf(const std::string& notes, bool wide = true, bool big = false) {
    // Appends the low `width` bytes of the value in the file's byte order: 62 in two bytes is 3E
    // 00 in a little-endian file and 00 3E in a big-endian one.
    auto put = [big](std::string& out, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            const size_t shift = 8 * (big ? width - 1 - i : i);
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    };
    // The sizes the ELF format fixes for the file header and for one section entry, 64-bit first
    // and 32-bit second. Every offset below is derived from them.
    const size_t header = wide ? 64 : 52, entry = wide ? 64 : 40;
    // The literal is split because E and F are hex digits and would otherwise be read as part of
    // the \x7F escape.
    std::string elf(
        "\x7F"
        "ELF",
        4);
    // The class byte (2 is 64-bit, 1 is 32-bit) and the byte order (2 is big-endian, 1 is
    // little-endian) tell a reader how to take every later field, so they must agree with what
    // `put` writes.
    elf.push_back(wide ? 2 : 1);
    elf.push_back(big ? 2 : 1);
    elf.push_back(1);
    elf.resize(16, '\0');
    put(elf, 3, 2);   // shared object
    put(elf, 62, 2);  // machine
    put(elf, 1, 4);
    // The section table follows the notes directly. With 76 bytes of notes in a 64-bit file it
    // starts at 64 + 76 = 140.
    const uint64_t tableOffset = header + notes.size();
    put(elf, 0, wide ? 8 : 4);  // entry
    put(elf, 0, wide ? 8 : 4);  // program headers
    put(elf, tableOffset, wide ? 8 : 4);
    put(elf, 0, 4);
    put(elf, header, 2);
    put(elf, 0, 2);
    put(elf, 0, 2);
    put(elf, entry, 2);
    put(elf, 2, 2);  // sections
    // The index of the section name table is 0, meaning there is none, so a reader has to find the
    // note section by its type and not by a name.
    put(elf, 0, 2);
    elf.resize(header, '\0');
    elf += notes;
    // ELF reserves section 0, so the note section has to be entry 1 of the table.
    elf.append(entry, '\0');  // the null section
    std::string note;
    put(note, 0, 4);
    put(note, 7, 4);  // SHT_NOTE
    put(note, 2, wide ? 8 : 4);
    put(note, 0, wide ? 8 : 4);
    // The offset and size of the section: the notes begin right after the file header. The
    // remaining fields of the entry are left zero by the resize.
    put(note, header, wide ? 8 : 4);
    put(note, notes.size(), wide ? 8 : 4);
    note.resize(entry, '\0');
    return elf + note;
}

// Builds one ELF note record: three 32-bit words, the owner's name with its NUL, then the
// descriptor, each padded to four bytes. The byte order must match the one given to MakeElf.
std::string Note(const std::string& owner, uint32_t type, const std::string& desc,
                 bool big = false) {
    std::string out;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * (big ? 3 - i : i))) & 0xFF));
    };
    // The sizes are stored without the padding: "Orvane" counts 7 with its NUL but takes 8 bytes.
    // A reader must round up to find the descriptor and the next note.
    put(static_cast<uint32_t>(owner.size() + 1));
    put(static_cast<uint32_t>(desc.size()));
    put(type);
    out += owner;
    out.push_back('\0');
    // Rounding the whole length aligns the name as well, because the three words before it take 12
    // bytes: 12 + 7 = 19 becomes 20.
    out.resize((out.size() + 3) & ~size_t{3}, '\0');
    out += desc;
    out.resize((out.size() + 3) & ~size_t{3}, '\0');
    return out;
}

// A note of another owner comes first, so the reader has to step over it to reach the version. The
// length 34 is spelled out because the text has a NUL inside: 18 bytes for the first entry with
// its NUL and 16 for "FileDescription=".
std::string VersionNote(const std::string& description) {
    return Note("GNU", 3, std::string("\x01\x02\x03\x04", 4)) +
           Note("Orvane", 1,
                std::string("FileVersion=3.1.4\0FileDescription=", 34) + description +
                    std::string(1, '\0'));
}

// Starts from an empty map each time, so an empty result means that nothing at all was taken from
// the bytes.
std::map<std::wstring, std::wstring> Read(const std::string& bytes) {
    std::map<std::wstring, std::wstring> strings;
    ReadVersionNote(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), strings);
    return strings;
}

TEST(ModuleVersion, ReadsTheNoteOfEveryElfKindWithoutLoadingTheFile) {
    const std::map<std::wstring, std::wstring> want = {{L"FileVersion", L"3.1.4"},
                                                       {L"FileDescription", L"解码器"}};
    EXPECT_EQ(Read(MakeElf(VersionNote("解码器"))), want);
    EXPECT_EQ(Read(MakeElf(VersionNote("解码器"), false, false)), want);
    // 43 is the 34 bytes of the two keys and the version plus three characters of three UTF-8
    // bytes each. There is no closing NUL here, so the last entry ends where the descriptor ends.
    std::string bigNotes =
        Note("Orvane", 1, std::string("FileVersion=3.1.4\0FileDescription=解码器", 43), true);
    EXPECT_EQ(Read(MakeElf(bigNotes, true, true)), want);
}

TEST(ModuleVersion, TheBuildsOwnFilesCarryTheProjectVersion) {
    const fs::path program = fs::path(ORVANE_BIN_DIR) / "Orvane";
    if (!fs::exists(program)) GTEST_SKIP() << "built without the user interface";
    CModuleVersion version;
    ASSERT_TRUE(version.Load(program));
    EXPECT_EQ(version.GetString(L"FileVersion"), L"3.0.0");
    EXPECT_EQ(version.GetString(L"FileDescription"), L"Orvane");
    EXPECT_EQ(version.GetString(L"Nothing"), L"");
    // The same object is used again on purpose: a failed load must drop the strings of the file
    // read before it.
    EXPECT_FALSE(version.Load(fs::path(ORVANE_BIN_DIR) / "no such file"));
    EXPECT_EQ(version.GetString(L"FileVersion"), L"");

    // Every file the catalogue names by itself is in the tree and carries the note, so that
    // the list has a row for each (the storage library included).
    CXMLDOMDocumentHelpPtr catalogue;
    ASSERT_TRUE(catalogue.LoadXmlTextToDocument(LoadHtmlResource(kVersionCatalogueResource)));
    size_t named = 0;
    for (xmlNode* item : catalogue.SelectNodes(L"//GROUP/ITEM")) {
        std::wstring path;
        ASSERT_TRUE(GetAttributeText(item, L"PATH", path));
        const fs::path file = fs::path(ORVANE_BIN_DIR) / platform::WideToUtf8(path);
        if (!fs::exists(file)) continue;  // a module this build does not make
        // Counts the files really checked. Files that are absent are skipped, so without the lower
        // bound after the loop the test could pass having looked at none.
        ++named;
        EXPECT_TRUE(version.Load(file)) << file;
        EXPECT_EQ(version.GetString(L"FileVersion"), L"3.0.0") << file;
    }
    EXPECT_GE(named, 8u);
    EXPECT_TRUE(fs::exists(fs::path(ORVANE_BIN_DIR) / "Storage.so"));
}

TEST(ModuleVersion, MalformedFilesAreRefused) {
    const std::string good = MakeElf(VersionNote("x"));
    std::string badTable = good;
    badTable[40] = '\x7F';  // the section table far past the end
    std::string hugeName = good;
    // Byte 64 is the low byte of the first name size, which turns from 4 into 255 in a section of
    // 76 bytes. The intact version note behind it must not be picked up either.
    hugeName[64 + 0] = '\xFF';  // the first note's name larger than the section
    std::string longDesc = MakeElf(Note("Orvane", 1, "FileVersion=1"));
    // Byte 68 is the low byte of the descriptor size, raised from 13 to 64 where only 16 bytes are
    // left in the section. The section table follows, so the range still lies inside the file and
    // only a check against the section's end refuses it.
    longDesc[64 + 4] = '\x40';
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no ELF", "MZ\x90\x00 not an ELF file at all, just text"},
        {"truncated header", good.substr(0, 30)},
        {"truncated table", good.substr(0, good.size() - 10)},
        {"table out of the file", badTable},
        {"name past the section", hugeName},
        {"descriptor past the section", longDesc},
        {"another owner only", MakeElf(Note("GNU", 1, "FileVersion=1"))},
        {"another type only", MakeElf(Note("Orvane", 2, "FileVersion=1"))},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Read(c.bytes).empty()) << c.why;
    }
}

// A list that records what it is told.
class FakeList final : public IPallixManager {
public:
    void SetCallBack(IPallixCallBack* c) override { callback = c; }
    BOOL Init(const wchar_t* config, HBITMAP*) override {
        this->config = config;
        return TRUE;
    }
    // Keeps only the last value for each pair, under a key such as "tbCbType.ENABLE", so the tests
    // see the state of the tool bar and not the order of the calls.
    BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         const wchar_t* value) override {
        values[std::wstring(control) + L"." + attribute] = value;
        return TRUE;
    }
    BOOL GetToolBarValue(const wchar_t*, const wchar_t*, std::wstring*) override { return FALSE; }
    BOOL GetItemXml(std::wstring*, int32_t, const wchar_t*) override { return FALSE; }
    // Replaces the earlier rows instead of adding to them, so `shown` is the text of the latest
    // call alone.
    BOOL AddItems(const wchar_t* rows) override {
        shown = rows;
        return TRUE;
    }
    BOOL UpdateItem(const wchar_t*, int32_t, const wchar_t*) override { return FALSE; }
    BOOL DeleteItem(int32_t) override { return FALSE; }
    void DeleteAllItems() override { shown.clear(); }
    void GetSelectedItems(std::vector<int32_t>*) override {}
    int32_t GetItemCount() override { return 0; }
    int32_t GetColumnCount() override { return 3; }
    std::wstring PopupMenu(const wchar_t*) override { return {}; }
    BOOL Invoke(const wchar_t*, int32_t, int32_t) override { return TRUE; }

    // Not owned. The tests call through it to play the part of the list control towards the
    // manager.
    IPallixCallBack* callback = nullptr;
    std::wstring config;
    std::wstring shown;
    std::map<std::wstring, std::wstring> values;
};

// The names of the rows of a shown text, in order.
std::vector<std::wstring> Names(const std::wstring& shown) {
    std::vector<std::wstring> names;
    // The column name must be spelled exactly as in the rows the manager writes, or no name is
    // found and the list looks empty.
    const std::wstring mark = L"COLUMNNAME=\"NANE\" VALUE=\"";
    for (size_t at = shown.find(mark); at != std::wstring::npos; at = shown.find(mark, at + 1)) {
        const size_t begin = at + mark.size();
        names.push_back(shown.substr(begin, shown.find(L'"', begin) - begin));
    }
    return names;
}

class VersionList : public testing::Test {
protected:
    void SetUp() override {
        base_ = tree_.path();
        const std::string module = MakeElf(VersionNote("模块"));
        // The paths cover what decides a listing: top.so lies directly in its folder, drv.so one
        // level down, and deep.SO two levels down with a capital extension.
        for (const char* file : {"Orvane", "Devices/Logic/top.so", "Devices/Logic/X/drv.so",
                                 "Devices/Logic/X/Y/deep.SO", "Views/a.so", "DataProcess/Bexlan.so",
                                 "DataProcess/Logic/p.so"}) {
            Write(file, module);
        }
        // Storage.so exists but is no ELF file, so it must give no row. The text file below
        // carries a valid note, so only its extension can keep it out.
        Write("Storage.so", "no version here");
        Write("Views/b.txt", module);
        // The link points at its own parent; a walk that followed it would come upon a.so again
        // through "loop".
        fs::create_directory_symlink(base_ / "Views", base_ / "Views" / "loop");
        manager_.SetBaseFolder(base_);
        ASSERT_TRUE(manager_.Attach(&list_));
    }
    // Opening a file does not create its folders, so they are made first. The stream is a
    // temporary and closes at the end of the statement, so the bytes are on disk before the
    // manager looks.
    void Write(const char* file, const std::string& bytes) {
        fs::create_directories((base_ / file).parent_path());
        std::ofstream(base_ / file, std::ios::binary) << bytes;
    }
    void Choose(const wchar_t* message, const wchar_t* value) {
        list_.callback->OnToolBarCommand(message, value);
    }

    testsupport::TempFolder tree_{"shell_version_tree"};
    fs::path base_;
    // Declared before the manager, so it is destroyed after it and the pointer given to Attach
    // stays valid for the manager's whole life. The folder, declared first, goes last.
    FakeList list_;
    CVersionManager manager_;
};

TEST_F(VersionList, FilledOnFirstActivationAndSwitchedByGroup) {
    EXPECT_EQ(list_.callback, &manager_);
    EXPECT_NE(list_.config.find(L"tbCbDEVICE"), std::wstring::npos);
    // Attaching only sets up the list; the rows come with the first activation below.
    EXPECT_TRUE(list_.shown.empty());
    list_.callback->OnInvoke(L"INVOKE_NOTIFY_ACTIVE_VIEW", 0, 0);
    EXPECT_EQ(
        list_.values[L"tbCbDEVICE.OPTION"],
        L"系统模块;视图模块;设备组件;硬件交互;分析插件;特殊触发;处理器;查找模块;测量模块;统计模块");
    EXPECT_EQ(list_.values[L"tbCbDEVICE.VALUE"], L"系统模块");
    EXPECT_EQ(list_.values[L"tbCbType.ENABLE"], L"0");
    // A file without a version record gives no row.
    EXPECT_EQ(Names(list_.shown), std::vector<std::wstring>{L"Orvane"});
    EXPECT_EQ(list_.shown.rfind(L"<LCDATA NAME=\"系统模块\"><LISTITEM ITEMID=\"", 0), 0u);
    EXPECT_NE(list_.shown.find(L"<LISTFIELD COLUMNNAME=\"VERSION\" VALUE=\"3.1.4\"/>"),
              std::wstring::npos);
    EXPECT_NE(list_.shown.find(L"<LISTFIELD COLUMNNAME=\"DESCRIPTION\" VALUE=\"模块\"/>"),
              std::wstring::npos);
    // 8 is the length of the searched text, so `at` is the first digit of the id; stoi stops at
    // the closing quote.
    const size_t at = list_.shown.find(L"ITEMID=\"") + 8;
    const int first = std::stoi(list_.shown.substr(at));

    // Only libraries in sub-folders, every depth of them; one sub-group: no type choice.
    Choose(L"TB_CB_DEVICE", L"硬件交互");
    // top.so is missing because it lies directly in Devices/Logic. The two others come in the
    // order of their names, not of their depth.
    EXPECT_EQ(Names(list_.shown), (std::vector<std::wstring>{L"deep.SO", L"drv.so"}));
    EXPECT_EQ(list_.values[L"tbCbType.ENABLE"], L"0");
    // Row ids go on across groups.
    EXPECT_NE(list_.shown.find(L"ITEMID=\"" + std::to_wstring(first + 2) + L"\""),
              std::wstring::npos);

    // This group has several sub-groups, so the type choice is enabled and starts on the first:
    // Bexlan.so from the folder itself, while p.so from its Logic folder appears only under LOGIC.
    Choose(L"TB_CB_DEVICE", L"处理器");
    EXPECT_EQ(list_.values[L"tbCbType.OPTION"], L"通用;数据转换;LOGIC");
    EXPECT_EQ(list_.values[L"tbCbType.VALUE"], L"通用");
    EXPECT_EQ(list_.values[L"tbCbType.ENABLE"], L"1");
    EXPECT_EQ(Names(list_.shown), std::vector<std::wstring>{L"Bexlan.so"});
    Choose(L"TB_CB_TYPE", L"LOGIC");
    EXPECT_EQ(Names(list_.shown), std::vector<std::wstring>{L"p.so"});
    Choose(L"TB_CB_TYPE", L"数据转换");
    EXPECT_TRUE(Names(list_.shown).empty());
    // An empty sub-group is still sent, as an element without rows, so the rows shown before do
    // not stay.
    EXPECT_EQ(list_.shown, L"<LCDATA NAME=\"数据转换\"></LCDATA>");

    // Only ".so" files, a link back to the folder is not followed.
    Choose(L"TB_CB_DEVICE", L"视图模块");
    EXPECT_EQ(Names(list_.shown), std::vector<std::wstring>{L"a.so"});
    Choose(L"TB_CB_DEVICE", L"系统模块");
    EXPECT_EQ(list_.values[L"tbCbType.ENABLE"], L"0");
    // An unknown group keeps the choice; missing folders give empty groups.
    Choose(L"TB_CB_DEVICE", L"不存在");
    EXPECT_EQ(Names(list_.shown), std::vector<std::wstring>{L"Orvane"});
    Choose(L"TB_CB_DEVICE", L"查找模块");
    EXPECT_TRUE(Names(list_.shown).empty());

    // A second activation builds nothing again.
    const std::wstring shown = list_.shown;
    list_.callback->OnInvoke(L"INVOKE_NOTIFY_ACTIVE_VIEW", 0, 0);
    EXPECT_EQ(list_.shown, shown);
}

}  // namespace
