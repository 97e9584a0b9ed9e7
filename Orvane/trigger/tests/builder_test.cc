// The trigger builders: text filling, bus lists, definition files and builder libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Orvane/trigger/TriggerBuilder.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace Orvane3 {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A builder whose property document is given as text.
class SheetBuilder : public CTriggerBuilder {
public:
    explicit SheetBuilder(const std::wstring& sheet) { LoadPropertyXml(sheet); }
};

TEST(FillTriggerText, ReplacesWholeIdentifiersInOnePass) {
    struct Case {
        const wchar_t* sheet;
        const wchar_t* tmpl;
        const wchar_t* want;
    } cases[] = {
        // no placeholders: unchanged but for the names
        {L"<P/>", L"s:if(true){goto trigger;}", L"s:if(true){goto trigger;}"},
        {L"<P/>", L"STEPT_NAME:if(x){TRUE_ACTION}else{FALSE_ACTION}",
         L"Step0:if(x){goto trigger;}else{goto Step0;}"},
        // a name inside another name stays
        {L"<P><PARAM NAME=\"A\" VALUE=\"1\"/><PARAM NAME=\"AB\" VALUE=\"2\"/></P>", L"A+AB+BA",
         L"1+2+BA"},
        // a value holding a name or a placeholder is not scanned again
        {L"<P><PARAM NAME=\"A\" VALUE=\"TRUE_ACTION A\"/></P>", L"x=A;", L"x=TRUE_ACTION A;"},
        // BUS and BUS1 are two names
        {L"<P><BUS NAME=\"BUS\" VALUE=\"\" BUSMASK=\"3\"/><BUS NAME=\"BUS1\" VALUE=\"\" "
         L"BUSMASK=\"4\"/></P>",
         L"bus[BUS]==bus[BUS1]", L"bus[3]==bus[4]"},
        // a step label derived from the step name keeps its number
        {L"<P/>", L"STEPT_NAME_1_2:goto STEPT_NAME_1;", L"Step0_1_2:goto Step0_1;"},
        // modules after parameters; the first of equal names counts
        {L"<P><PARAM NAME=\"M\" VALUE=\"p\"/><MODULES><MODULE NAME=\"M\" VALUE=\"m\"/>"
         L"<MODULE NAME=\"T\" VALUE=\"timer[0]\"/></MODULES></P>",
         L"M T.start", L"p timer[0].start"},
        // Chinese text passes through unchanged
        {L"<P><PARAM NAME=\"N\" VALUE=\"5\"/></P>", L"// 触发 N", L"// 触发 5"},
    };
    for (const Case& c : cases) {
        SheetBuilder b(c.sheet);
        b.stepName = L"Step0";
        b.trueAction = L"goto trigger;";
        b.falseAction = L"goto Step0;";
        std::wstring text;
        b.FillTriggerText(text, c.tmpl);
        EXPECT_EQ(text, c.want) << c.tmpl;
    }
}

TEST(FillTriggerText, BusTakesTheListedValueElseItsMask) {
    SheetBuilder b(L"<P><BUS NAME=\"P_BUS\" VALUE=\"RX\" BUSMASK=\"7\"/></P>");
    std::wstring text;
    b.FillTriggerText(text, L"bus[P_BUS]");
    EXPECT_EQ(text, L"bus[7]");  // RX is not listed
    b.BusList().LoadXml(L"<BUSLIST><B NAME=\"RX\" VALUE=\"2\" CHILDTYPE=\"[1]\"/></BUSLIST>");
    b.FillTriggerText(text, L"bus[P_BUS]");
    EXPECT_EQ(text, L"bus[2]");
    // The fallback choice for a mask no listed bus has stands for the mask, even where the
    // list names a channel bus the same way.
    SheetBuilder own(L"<P><BUS NAME=\"P_BUS\" BUSTYPE=\"\" BUSMASK=\"15\"/></P>");
    own.SetBusList(
        L"<BUSLIST><B NAME=\"MyBus0\" VALUE=\"65535\" CHILDTYPE=\"[16]\"/>"
        L"<B NAME=\"ROOTBUS[15]\" VALUE=\"32768\" CHILDTYPE=\"[1]\"/></BUSLIST>");
    own.FillTriggerText(text, L"bus[P_BUS]");
    EXPECT_EQ(text, L"bus[15]");
}

TEST(SetBusList, ChoosesAndOffersBuses) {
    const wchar_t* list =
        L"<BUSLIST><B NAME=\"MyBus0\" VALUE=\"65535\" CHILDTYPE=\"[16]\"/>"
        L"<B NAME=\"RX\" VALUE=\"1\" CHILDTYPE=\"[1]\"/><B NAME=\"TX\" VALUE=\"2\" "
        L"CHILDTYPE=\"[1]\"/></BUSLIST>";
    struct Case {
        const wchar_t* type;
        const wchar_t* mask;
        const wchar_t* options;
        const wchar_t* value;
        const wchar_t* newMask;
    } cases[] = {
        // an empty type offers all; without a mask the first match is chosen
        {L"", L"", L"MyBus0;RX;TX;", L"MyBus0", L"65535"},
        {L"[1]", L"", L"RX;TX;", L"RX", L"1"},
        {L"[1]", L"2", L"RX;TX;", L"TX", L"2"},
        {L"[1]", L"1", L"RX;TX;", L"RX", L"1"},
        {L"[8]", L"9", L"", L"ROOTBUS[9]", L"9"},
        {L"[8]", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        SheetBuilder b(std::wstring(L"<P><BUS NAME=\"B\" BUSTYPE=\"") + c.type + L"\" BUSMASK=\"" +
                       c.mask + L"\"/></P>");
        b.SetBusList(list);
        CXMLDocument& p = b.Properties();
        const XmlNodeId bus = p.MakeChildId(0, 1);
        std::wstring options, value, mask;
        p.GetAttribute(bus, L"OPTIONS", options);
        p.GetAttribute(bus, L"VALUE", value);
        p.GetAttribute(bus, L"BUSMASK", mask);
        EXPECT_EQ(options, c.options) << c.type << c.mask;
        EXPECT_EQ(value, c.value) << c.type << c.mask;
        EXPECT_EQ(mask, c.newMask) << c.type << c.mask;
    }
}

TEST(SetBusList, UnreadableListChangesNothing) {
    SheetBuilder b(L"<P><BUS NAME=\"B\" BUSTYPE=\"\" BUSMASK=\"3\" VALUE=\"X\"/></P>");
    const std::wstring before = b.GetPropertyXml();
    b.SetBusList(L"<BUSLIST><unclosed>");
    EXPECT_EQ(b.GetPropertyXml(), before);
}

TEST(TriggerSourceTL, DefinitionFiles) {
    TempFolder dir;
    struct Case {
        const char* file;
        bool ok;
        const wchar_t* text;
    } cases[] = {
        {"<T CAPTION=\"c\"><PARAMS><PARAM NAME=\"X\" VALUE=\"1\"/></PARAMS>"
         "<MODULES><MODULE NAME=\"M\" VALUE=\"timer[0]\"/></MODULES>"
         "<CODE VALUE=\"STEPT_NAME:if(X){M.start;TRUE_ACTION}\"/></T>",
         true, L"s:if(1){timer[0].start;goto trigger;}"},
        {"<T CAPTION=\"c\"><PARAMS/></T>", false, L""},  // no CODE
        {"<T CAPTION=", false, L""},                     // does not parse
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path file = dir / ("def" + std::to_string(n++) + ".xml");
        ASSERT_TRUE(WriteFileBytes(file, c.file));
        CTriggerSourceTL b(platform::PathToWide(file));
        EXPECT_EQ(b.Init() == TRUE, c.ok) << c.file;
        if (!c.ok) continue;
        EXPECT_EQ(b.caption, L"c");
        b.stepName = L"s";
        b.trueAction = L"goto trigger;";
        std::wstring text;
        b.GetText(text);
        EXPECT_EQ(text, c.text);
    }
}

// Builder libraries in a temporary program folder: only its "Trigger" folder is searched.
class BuilderLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path built = fs::path(ORVANE_BIN_DIR) / ".." / "tests" / "trigger_plugins";
        fs::create_directories(dir_ / "Trigger" / "Logic");
        fs::copy_file(built / "TestBuilder.so", dir_ / "Trigger" / "Logic" / "TestBuilder.so");
        fs::copy_file(built / "Canary.so", dir_ / "Canary.so");
        fs::copy_file(built / "Canary.so", dir_ / "Trigger" / "Canary.so");
        old_ = platform::ProgramDir();
        platform::SetProgramDir(dir_.path());
        canary_ = dir_ / "loaded";
        ::setenv("ORVANE_CANARY", canary_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ORVANE_CANARY");
        platform::SetProgramDir(old_);
    }
    TempFolder dir_;
    fs::path old_, canary_;
};

TEST_F(BuilderLibraryTest, PathsOutsideTheTriggerFolderAreNotLoaded) {
    const std::wstring refused[] = {
        L"Canary.so",
        L"../Canary.so",
        L"Trigger/../Canary.so",
        L"Trigger/Logic/../../Canary.so",
        dir_.Wide("Canary.so"),
    };
    for (const std::wstring& path : refused) {
        CDLLTriggerBuilder b(path);
        EXPECT_FALSE(b.HasPlugin()) << platform::WideToUtf8(path);
        EXPECT_FALSE(b.LoadError().empty());
        EXPECT_FALSE(b.Init());
        std::wstring text = L"x";
        b.GetText(text);
        EXPECT_TRUE(text.empty());
    }
    EXPECT_FALSE(fs::exists(canary_)) << "a refused library was loaded";
    // The same library inside the folder is loaded (and has no builder to give).
    CDLLTriggerBuilder inside(L"Trigger/Canary.so");
    EXPECT_TRUE(fs::exists(canary_));
    EXPECT_FALSE(inside.HasPlugin());
}

TEST_F(BuilderLibraryTest, EmptyErrorAcceptsAndAReasonRefuses) {
    CDLLTriggerBuilder b(L"Trigger\\Logic\\TestBuilder.dll");
    ASSERT_TRUE(b.HasPlugin()) << b.LoadError();
    ASSERT_TRUE(b.Init());
    EXPECT_EQ(b.Type(), L"TEST");
    b.stepName = L"s";
    b.trueAction = L"goto trigger;";
    std::wstring text;
    b.GetText(text);
    EXPECT_EQ(text, L"s:if(true){goto trigger;}");
    EXPECT_TRUE(b.LastError().empty());
    // An accepted edit.
    EXPECT_TRUE(b.SetBuilderProperty(L"//PARAM[@NAME=\"A\"]", L"false"));
    b.GetText(text);
    EXPECT_EQ(text, L"s:if(false){goto trigger;}");
    // A refused one: the reason is kept, the builder's own value comes back, no text.
    EXPECT_FALSE(b.SetBuilderProperty(L"//PARAM[@NAME=\"A\"]", L"bad"));
    EXPECT_EQ(b.LastError(), L"A may not be bad");
    EXPECT_EQ(b.GetPropertyXml().find(L"bad"), std::wstring::npos);
    EXPECT_NE(b.GetPropertyXml().find(L"VALUE=\"false\""), std::wstring::npos);
    // Unknown property.
    EXPECT_FALSE(b.SetBuilderProperty(L"//PARAM[@NAME=\"Z\"]", L"1"));
}

}  // namespace
}  // namespace Orvane3
