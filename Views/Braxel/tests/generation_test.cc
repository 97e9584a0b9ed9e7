// Trigger-language text from charts, the step templates' filling, the bus options of the
// catalogue, and every shipped catalogue function compiled by the real compiler.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Views/Braxel/core/ChartController.h"
#include "Views/Braxel/core/Generator.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace flowchart {
namespace {

std::wstring Function(const std::wstring& code, const std::wstring& more = L"") {
    return L"<function ID=\"1\" CAPTION=\"f\"><code VALUE=\"" + code + L"\"/>" + more +
           L"</function>";
}

CRoundRect* AddStep(Chart& chart, const std::wstring& title, const std::wstring& xml) {
    auto step = std::make_unique<CRoundRect>(title);
    step->functionXml = xml;
    return static_cast<CRoundRect*>(chart.Add(std::move(step)));
}

CLine* Link(Chart& chart, const CShape* from, const CShape* to, int flag = 1) {
    auto line = std::make_unique<CLine>();
    line->startId = from->id;
    line->endId = to->id;
    line->flag = flag;
    return static_cast<CLine*>(chart.Add(std::move(line)));
}

// A chart of start and end circles only (no link).
void Circles(Chart& chart, CShape** begin, CShape** end) {
    *begin = chart.Add(std::make_unique<CRoundBegin>());
    *end = chart.Add(std::make_unique<CRoundEnd>());
}

const std::wstring kTwoWay = L"step0:if(x){goto jump_true;}else{goto jump_false;}";

TEST(GenerationTest, NewChartTriggersAtOnce) {
    ChartController c;
    Generation g = c.GenerateText();
    EXPECT_TRUE(g.ok);
    EXPECT_EQ(g.text, L"step0:if(true){goto trigger;}");
}

TEST(GenerationTest, StepLabelsAndExits) {
    Chart chart;
    CShape *b, *e;
    Circles(chart, &b, &e);
    // Give the step the id 7 as in a loaded chart.
    auto step = std::make_unique<CRoundRect>(L"S");
    step->id = 7;
    step->functionXml = Function(kTwoWay);
    CShape* s = chart.AddLoaded(std::move(step));
    Link(chart, b, s);
    Link(chart, s, e);
    Generation g = Generate(chart);
    ASSERT_TRUE(g.ok) << platform::WideToUtf8(g.error);
    EXPECT_EQ(g.text, L"step7_0:if(x){goto trigger;}else{goto step7_0;}\n");
}

TEST(GenerationTest, FailuresGiveNoProgramAndTheReason) {
    {
        Chart chart;  // no start circle
        Generation g = Generate(chart);
        EXPECT_FALSE(g.ok);
        EXPECT_TRUE(g.text.empty());
    }
    // Charts of the two circles b and e and the steps s ("两个") and t ("T").
    struct Case {
        const char* name;
        void (*links)(Chart&, CShape* b, CShape* e, CShape* s, CShape* t);
        const wchar_t* error;
    };
    const Case cases[] = {
        {"TwoTrueLinks",
         [](Chart& c, CShape* b, CShape* e, CShape* s, CShape* t) {
             Link(c, b, s);
             Link(c, s, e);
             Link(c, s, t);
         },
         L"状态[两个]跳转太多."},
        // t has no link at all; s was fine and came first: still no partial program.
        {"StepWithoutExit",
         [](Chart& c, CShape* b, CShape* e, CShape* s, CShape* t) {
             Link(c, b, s);
             Link(c, s, t);
             Link(c, s, e, 0);
         },
         L"状态[T]必须有一个跳转."},
        {"IntoTheStartCircle",
         [](Chart& c, CShape* b, CShape* e, CShape* s, CShape*) {
             Link(c, b, s);
             Link(c, s, b);
             Link(c, s, e, 0);
         },
         L"状态[两个]不能跳转到状态[Start]."},
    };
    for (const Case& k : cases) {
        Chart chart;
        CShape *b, *e;
        Circles(chart, &b, &e);
        CShape* s = AddStep(chart, L"两个", Function(kTwoWay));
        CShape* t = AddStep(chart, L"T", Function(kTwoWay));
        k.links(chart, b, e, s, t);
        Generation g = Generate(chart);
        EXPECT_FALSE(g.ok) << k.name;
        EXPECT_TRUE(g.text.empty()) << k.name;
        EXPECT_EQ(g.error, k.error) << k.name;
    }
}

TEST(GenerationTest, MutualLinksAreEmittedOnceAndDeadLinksIgnored) {
    Chart chart;
    CShape *b, *e;
    Circles(chart, &b, &e);
    CShape* s = AddStep(chart, L"S", Function(kTwoWay));
    CShape* t = AddStep(chart, L"T", Function(kTwoWay));
    Link(chart, b, s);
    Link(chart, s, t);
    Link(chart, t, s, 0);
    Link(chart, t, e);
    CLine* dead = Link(chart, s, e, 0);
    dead->endId = 77;  // its box was deleted
    Generation g = Generate(chart);
    ASSERT_TRUE(g.ok) << platform::WideToUtf8(g.error);
    EXPECT_EQ(g.text,
              L"step2_0:if(x){goto step3_0;}else{goto step2_0;}\n"
              L"step3_0:if(x){goto trigger;}else{goto step2_0;}\n");
}

TEST(GenerationTest, ParametersAndActionsFillTheTemplate) {
    const std::wstring params =
        L"<params><param NAME=\"P_BUS\" DTYPE=\"bus\" OPTIONS=\"A;B;\" VALUE=\"1\"/>"
        L"<param NAME=\"P_FAR\" DTYPE=\"operator\" OPTIONS=\"==;!=\" VALUE=\"5\"/>"
        L"<param NAME=\"P_VAL\" DTYPE=\"data\" VALUE=\"0x55\"/></params>"
        L"<action NAME=\"counter0_f\" VALUE=\"2\"/><action NAME=\"collector0_f\" VALUE=\"2\"/>"
        L"<action NAME=\"timer0_t\" VALUE=\"1\"/><action NAME=\"collector_t\" VALUE=\"x\"/>";
    std::wstring code = BuildStepCode(
        Function(L"P_BUS P_FAR P_VAL {action_true} {action_false}", params));
    EXPECT_EQ(code, L"B  0x55 {timer[0].start;} {counter[0].des;collector.pause;}");
}

TEST(GenerationTest, ValuesAreNeverRewrittenAsLabelsOrPlaceholders) {
    // A bus named like a label or a placeholder reaches the program unchanged.
    const std::wstring params =
        L"<params><param NAME=\"P_BUS\" DTYPE=\"bus\" OPTIONS=\"step_clk;\" VALUE=\"0\"/>"
        L"<param NAME=\"P_D\" DTYPE=\"data\" VALUE=\"P_BUS+jump_true\"/></params>";
    StepLabels labels{12, L"trigger", L"step12_0"};
    std::wstring code =
        BuildStepCode(Function(L"step0:if(P_BUS==P_D){goto jump_true;}else{goto step0;}", params),
                      &labels);
    EXPECT_EQ(code, L"step12_0:if(step_clk==P_BUS+jump_true){goto trigger;}else{goto step12_0;}");
    // A placeholder inside a longer word is not one.
    EXPECT_EQ(BuildStepCode(Function(L"xP_BUS P_BUSy", params)), L"xP_BUS P_BUSy");
    EXPECT_EQ(BuildStepCode(L"not xml"), L"");
}

TEST(CatalogueTest, BusOptionsFollowTheBusList) {
    std::vector<BusItem> buses;
    EXPECT_FALSE(ParseBusList(L"<BUSLIST><BUS", buses));
    ASSERT_TRUE(ParseBusList(
        L"<BUSLIST><BUS ID=\"1\" NAME=\"B0\" CHILDTYPE=\"BUS;CHANNEL\"/>"
        L"<BUS ID=\"2\" NAME=\"C1\" CHILDTYPE=\"CHANNEL\"/>"
        L"<BUS ID=\"3\" NAME=\"B2\" CHILDTYPE=\"XBUS\"/></BUSLIST>",
        buses));
    ASSERT_EQ(buses.size(), 3u);
    std::wstring xml = RefreshBusOptions(
        L"<function><params><param NAME=\"P\" DTYPE=\"bus\" BUSTYPE=\"BUS\" OPTIONS=\"old\"/>"
        L"<param NAME=\"Q\" DTYPE=\"bus\" BUSTYPE=\"\" OPTIONS=\"old\"/>"
        L"<param NAME=\"R\" DTYPE=\"data\" OPTIONS=\"keep\"/></params></function>",
        buses);
    EXPECT_EQ(xml.rfind(L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n", 0), 0u);
    EXPECT_NE(xml.find(L"NAME=\"P\" DTYPE=\"bus\" BUSTYPE=\"BUS\" OPTIONS=\"B0;B2;\""), xml.npos);
    EXPECT_NE(xml.find(L"NAME=\"Q\" DTYPE=\"bus\" BUSTYPE=\"\" OPTIONS=\"\""), xml.npos);
    EXPECT_NE(xml.find(L"OPTIONS=\"keep\""), xml.npos);
    EXPECT_EQ(RefreshBusOptions(L"broken", buses), L"broken");
    EXPECT_EQ(RefreshBusOptions(L"<function/>", {}), L"<function/>");
}

TEST(CatalogueTest, EntriesInFileOrder) {
    FunctionCatalogue cat;
    ASSERT_TRUE(cat.LoadText(L"<X><function ID=\"3\" CAPTION=\"c\"/><function ID=\"1\" CAPTION=\"a\"/>"
                             L"<function ID=\"2\" CAPTION=\"b\"/></X>"));
    auto entries = cat.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, 3u);
    EXPECT_EQ(entries[2].caption, L"b");
    std::wstring xml, caption;
    ASSERT_TRUE(cat.Function(1, xml, caption));
    EXPECT_EQ(caption, L"a");
    EXPECT_FALSE(cat.Function(9, xml, caption));
    EXPECT_FALSE(cat.Load(L"Trigger\\no-such-file.xml"));
    EXPECT_TRUE(cat.Entries().empty());
}

// Runs the compiler of the installed tree in check mode on the text; its exit code.
int CompileCheck(const std::wstring& text) {
    auto dir = std::filesystem::temp_directory_path() / ("braxel_tl_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto in = dir / "in.tl";
    std::ofstream(in, std::ios::binary) << platform::WideToUtf8(text);
    std::string command = std::string("'") + ORVANE_BIN_DIR + "/Trigger/Trigger' -s 6052 100000000 < '" +
                          in.string() + "' > /dev/null 2> '" + (dir / "err").string() + "'";
    int status = std::system(command.c_str());
    std::filesystem::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CatalogueTest, EveryShippedFunctionCompilesInAOneStepChart) {
    platform::SetProgramDir(ORVANE_BIN_DIR);
    ChartController c;
    ASSERT_TRUE(c.Catalogue().Load(L""));  // the default "Trigger\functions.xml"
    ASSERT_TRUE(c.SetBusList(L"<BUSLIST><BUS ID=\"1\" NAME=\"bus[0xFF]\" CHILDTYPE=\"BUS\"/></BUSLIST>"));
    auto entries = c.Catalogue().Entries();
    ASSERT_GE(entries.size(), 6u);
    ASSERT_NE(CompileCheck(L"step0:if(P_BUS==1){goto trigger;}"), 0);  // the check can fail
    for (const CatalogueEntry& entry : entries) {
        ChartController one;
        ASSERT_TRUE(one.Catalogue().Load(L""));
        one.SetBusList(L"<BUSLIST><BUS ID=\"1\" NAME=\"bus[0xFF]\" CHILDTYPE=\"BUS\"/></BUSLIST>");
        one.SetClientSize(3000, 3000);
        // Dropped on the start link: the step joins start and end.
        ASSERT_TRUE(one.AddShapeAt(entry.id, {1500, 1500}));
        // Every action of both exits set, so that the statements are compiled too.
        for (const wchar_t* action : {L"timer0_t", L"counter0_t", L"collector_t"}) {
            ASSERT_TRUE(one.SetStepProperty(action, L"1"));
        }
        for (const wchar_t* action : {L"timer0_f", L"counter0_f", L"collector0_f"}) {
            ASSERT_TRUE(one.SetStepProperty(action, L"3"));
        }
        Generation g = one.GenerateText();
        ASSERT_TRUE(g.ok) << entry.id << " " << platform::WideToUtf8(g.error);
        EXPECT_NE(g.text.find(L"step3_0:"), g.text.npos) << platform::WideToUtf8(g.text);
        EXPECT_EQ(CompileCheck(g.text), 0) << platform::WideToUtf8(g.text);
    }
}

}  // namespace
}  // namespace flowchart
