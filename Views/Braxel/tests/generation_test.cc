// Trigger-language text from charts, the step templates' filling, the bus options of the
// catalogue from the logic analyzer's own bus list, and every shipped bus step compiled by the
// real compiler for both analyzer families.
#include <gtest/gtest.h>

#include <algorithm>

#include "Devices/Logic/Thessen/BusText.h"
#include "Views/Braxel/core/ChartController.h"
#include "Views/Braxel/core/Generator.h"
#include "common/TriggerCompile.h"
#include "common/xml/XmlDom.h"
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
        L"<BUSLIST><BUS ID=\"1\" NAME=\"B0\" CHILDTYPE=\"BUS;CHANNEL\" VALUE=\"3\"/>"
        L"<BUS ID=\"2\" NAME=\"C1\" CHILDTYPE=\"CHANNEL\" VALUE=\"4\"/>"
        L"<BUS ID=\"3\" NAME=\"B2\" CHILDTYPE=\"XBUS\" VALUE=\"12\"/></BUSLIST>",
        buses));
    ASSERT_EQ(buses.size(), 3u);
    std::wstring xml = RefreshBusOptions(
        L"<function><params><param NAME=\"P\" DTYPE=\"bus\" BUSTYPE=\"BUS\" OPTIONS=\"old\"/>"
        L"<param NAME=\"Q\" DTYPE=\"bus\" BUSTYPE=\"\" OPTIONS=\"old\"/>"
        L"<param NAME=\"R\" DTYPE=\"data\" OPTIONS=\"keep\"/></params></function>",
        buses);
    EXPECT_EQ(xml.rfind(L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n", 0), 0u);
    EXPECT_NE(xml.find(L"NAME=\"P\" DTYPE=\"bus\" BUSTYPE=\"BUS\" OPTIONS=\"B0;B2;\" BUSMASKS=\"3;12;\""),
              xml.npos);
    EXPECT_NE(xml.find(L"NAME=\"Q\" DTYPE=\"bus\" BUSTYPE=\"\" OPTIONS=\"\""), xml.npos);
    EXPECT_NE(xml.find(L"OPTIONS=\"keep\""), xml.npos);
    EXPECT_EQ(RefreshBusOptions(L"broken", buses), L"broken");
    EXPECT_EQ(RefreshBusOptions(L"<function/>", {}), L"<function/>");
}

// The bus list the logic analyzer module answers, made by its own BuildBusList for its
// default assignment (MyBus0 on channels 0 to 15, MyBus1 on channel 0).
std::wstring AnalyzerBusList(int32_t channels) {
    return thessen::BuildBusList(
        7, channels, {{L"MyBus0", L"FF FF 00 00", 11, 16}, {L"MyBus1", L"01 00 00 00", 12, 1}});
}

// Every bus and channel of the list, and the single channels, as a bus parameter lists them.
std::wstring Names(int32_t channels, bool singleOnly) {
    std::wstring names = singleOnly ? L"MyBus1;" : L"ROOTBUS;MyBus0;MyBus1;";
    for (int32_t j = 0; j < channels; ++j) names += L"ROOTBUS[" + std::to_wstring(j) + L"];";
    return names;
}

std::wstring Attribute(const std::wstring& xml, const std::wstring& path, const wchar_t* name) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return L"<no xml>";
    xmlNode* node = doc.SelectSingleNode(path);
    std::wstring value;
    if (node == nullptr || !GetAttributeText(node, name, value)) return L"<none>";
    return value;
}

// A controller holding one step of a shipped function, dropped on the start link, with the
// analyzer's bus list; the step's function XML.
struct OneStep {
    ChartController c;
    OneStep(uint32_t function, const std::wstring& buses) {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        EXPECT_TRUE(c.Catalogue().Load(L""));
        EXPECT_TRUE(c.SetBusList(buses));
        c.SetClientSize(3000, 3000);
        EXPECT_TRUE(c.AddShapeAt(function, {1500, 1500}));
    }
    const std::wstring& Xml() const {
        return static_cast<const CRoundRect&>(*c.GetChart().Shapes()[3]).functionXml;
    }
};

// The shipped steps with a bus parameter: the edge step takes single channels, the others
// every bus and channel.
std::vector<std::pair<uint32_t, bool>> BusSteps() {
    platform::SetProgramDir(ORVANE_BIN_DIR);
    FunctionCatalogue cat;
    EXPECT_TRUE(cat.Load(L""));
    std::vector<std::pair<uint32_t, bool>> steps;
    for (const CatalogueEntry& entry : cat.Entries()) {
        std::wstring xml, caption;
        EXPECT_TRUE(cat.Function(entry.id, xml, caption));
        const std::wstring type = Attribute(xml, L"//param[@DTYPE='bus']", L"BUSTYPE");
        if (type == L"<none>") continue;
        steps.emplace_back(entry.id, Attribute(xml, L"//code", L"VALUE").find(L" goes ") !=
                                         std::wstring::npos);
    }
    return steps;
}

TEST(CatalogueTest, EveryBusStepOffersTheAnalyzersBusesAndChannels) {
    const auto steps = BusSteps();
    ASSERT_EQ(steps.size(), 6u);
    for (int32_t channels : {32, 16}) {
        for (const auto& [id, edge] : steps) {
            OneStep one(id, AnalyzerBusList(channels));
            EXPECT_EQ(Attribute(one.Xml(), L"//param[@NAME='P_BUS']", L"OPTIONS"),
                      Names(channels, edge))
                << id << " on " << channels << " channels";
        }
    }
}

TEST(GenerationTest, ABusChoiceGoesIntoTheTextAsItsChannelMask) {
    for (int32_t channels : {32, 16}) {
        const uint32_t all = channels == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        // Choice k of the data step: ROOTBUS, MyBus0, MyBus1, then the channels.
        std::vector<uint32_t> masks{all, 0xFFFFu, 1u};
        for (int32_t j = 0; j < channels; ++j) masks.push_back(1u << j);
        OneStep one(1, AnalyzerBusList(channels));
        for (std::size_t k = 0; k < masks.size(); ++k) {
            ASSERT_TRUE(one.c.SetStepProperty(L"P_BUS", std::to_wstring(k)));
            Generation g = one.c.GenerateText();
            ASSERT_TRUE(g.ok) << platform::WideToUtf8(g.error);
            EXPECT_EQ(g.text, L"step3_0:if(bus[" + std::to_wstring(masks[k]) +
                                  L"]==0){ goto trigger;}else{ goto step3_0;}\n")
                << k;
        }
    }
    // A choice without a channel mask stays as it is.
    for (const wchar_t* mask : {L"", L"0", L"0x10", L"-1", L"4294967296", L"1 "})
        EXPECT_EQ(BusChoiceText(L"A", mask), L"A") << platform::WideToUtf8(mask);
    EXPECT_EQ(BusChoiceText(L"B", L"16"), L"bus[16]");
    EXPECT_EQ(BusChoiceText(L"", L"16"), L"");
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

// The compiler of the installed tree, as the drivers and the trigger node run it, generating
// the image for a target version and rate.
Orvane3::TriggerCompileResult Compile(const std::wstring& text, int version, double rate) {
    Orvane3::TriggerCompileRequest r;
    r.text = platform::WideToUtf8(text);
    r.version = version;
    r.rate = rate;
    r.largest = version == 1016 ? 512 : 8192;
    r.program = L"Trigger\\Trigger.exe";
    return Orvane3::CompileTriggerText(r);
}

// Every step of the shipped catalogue, the bus steps with each bus and channel the analyzer
// offers, with every action of both exits set, generates a text the compiler takes for the
// 32-channel family (6052) and the 16-channel family (1016), each at two rates.  The
// 16-channel sequencer cannot test a change of a bus: that step is refused there, at its row
// and column.
TEST(CatalogueTest, EveryStepCompilesForEachFamilyWithEveryBusChoice) {
    platform::SetProgramDir(ORVANE_BIN_DIR);
    ASSERT_FALSE(Compile(L"step0:if(MyBus0==1){goto trigger;}", 6052, 250e6).ok);  // can fail
    const struct {
        int version;
        int32_t channels;
        double rates[2];
    } families[] = {{6052, 32, {250e6, 100e6}}, {1016, 16, {100e6, 20e6}}};
    FunctionCatalogue cat;
    ASSERT_TRUE(cat.Load(L""));
    const auto busSteps = BusSteps();
    ASSERT_EQ(cat.Entries().size(), 8u);
    for (const auto& family : families) {
        for (const CatalogueEntry& entry : cat.Entries()) {
            const uint32_t id = entry.id;
            const auto bus = std::find_if(busSteps.begin(), busSteps.end(),
                                          [&](const auto& s) { return s.first == id; });
            const bool edge = bus != busSteps.end() && bus->second;
            OneStep one(id, AnalyzerBusList(family.channels));
            for (const wchar_t* action : {L"timer0_t", L"counter0_t", L"collector_t"})
                ASSERT_TRUE(one.c.SetStepProperty(action, L"1"));
            for (const wchar_t* action : {L"timer0_f", L"counter0_f", L"collector0_f"})
                ASSERT_TRUE(one.c.SetStepProperty(action, L"3"));
            const bool change = Attribute(one.Xml(), L"//code", L"VALUE").find(L" changed") !=
                                std::wstring::npos;
            const std::size_t choices =
                bus == busSteps.end() ? 1
                                      : (edge ? 1 : 3) + static_cast<std::size_t>(family.channels);
            for (std::size_t k = 0; k < choices; ++k) {
                if (bus != busSteps.end())
                    ASSERT_TRUE(one.c.SetStepProperty(L"P_BUS", std::to_wstring(k)));
                Generation g = one.c.GenerateText();
                ASSERT_TRUE(g.ok) << id << " " << platform::WideToUtf8(g.error);
                for (double rate : family.rates) {
                    Orvane3::TriggerCompileResult r = Compile(g.text, family.version, rate);
                    if (family.version == 1016 && change) {
                        EXPECT_FALSE(r.ok) << platform::WideToUtf8(g.text);
                        EXPECT_NE(r.error.find(L"at row(1), col("), std::wstring::npos)
                            << platform::WideToUtf8(r.error);
                        continue;
                    }
                    EXPECT_TRUE(r.ok) << family.version << " at " << rate << ": "
                                      << platform::WideToUtf8(g.text) << "\n"
                                      << platform::WideToUtf8(r.error);
                }
            }
        }
    }
}

// A chain of 35,000 steps is generated without running out of stack.
TEST(GenerationTest, AVeryLongChainIsGenerated) {
    Chart chart;
    CShape *b, *e;
    Circles(chart, &b, &e);
    const std::wstring xml = Function(L"step0:if(true){goto jump_true;}else{goto jump_false;}");
    const CShape* from = b;
    constexpr int kSteps = 35000;
    for (int i = 0; i < kSteps; ++i) {
        CShape* step = AddStep(chart, L"S", xml);
        Link(chart, from, step);
        from = step;
    }
    Link(chart, from, e);
    Generation g = Generate(chart);
    ASSERT_TRUE(g.ok) << platform::WideToUtf8(g.error);
    EXPECT_EQ(std::count(g.text.begin(), g.text.end(), L'\n'), kSteps);
    const std::wstring last = L"step" + std::to_wstring(from->id) + L"_0";
    const std::wstring tail = last + L":if(true){goto trigger;}else{goto " + last + L";}\n";
    ASSERT_GE(g.text.size(), tail.size());
    EXPECT_EQ(g.text.substr(g.text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace flowchart
