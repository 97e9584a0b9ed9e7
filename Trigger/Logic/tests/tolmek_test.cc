// The UART trigger builder: its texts, its parity and its parameters, alone and through the
// trigger node's builder host loading the installed library, compiled by the real compiler.
#include <gtest/gtest.h>

#include <string>

#include "Orvane/trigger/CompileCheck.h"
#include "Orvane/trigger/TriggerBuilder.h"
#include "Trigger/Logic/Tolmek/Tolmek.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

using Tolmek::CTriggerBuilder;

class TolmekTest : public ::testing::Test {
protected:
    // The host tests name the library by the relative path Trigger/Logic/Tolmek.so, so the program
    // directory is set before each test.
    void SetUp() override { platform::SetProgramDir(ORVANE_BIN_DIR); }
};

// Writes the fields directly, past SetParams and its checks; that is enough because BuildText and
// ParityBit read the fields and not the sheet. Inversion keeps its default of 0.
void Uart(CTriggerBuilder& b, uint32_t data, uint32_t parity = Tolmek::kNone) {
    b.bitRate = 115200;
    b.dataBits = 8;
    b.stopBits = 1;
    b.parityMode = parity;
    b.triggerData = data;
}

TEST_F(TolmekTest, NewBuilderOffersItsFieldsNotTheTemplateValues) {
    CTriggerBuilder b;
    std::wstring info;
    b.GetInfo(info);
    CXMLDocument doc(L"X");
    ASSERT_TRUE(doc.LoadXml(info));
    const XmlNodeId params = doc.GetChildByName(L"PARAMS");
    // The field defaults in sheet order, from child 2 on. The template's own values differ for the
    // rate, data width, parity and trigger data: 115200, 4, 4 and 1.
    const wchar_t* expected[] = {L"9600", L"8", L"1", L"0", L"0", L"0"};
    for (int n = 0; n < 6; ++n) {
        std::wstring v;
        doc.GetAttribute(doc.MakeChildId(params, n + 2), L"VALUE", v);
        EXPECT_EQ(v, expected[n]) << n;
    }
}

TEST_F(TolmekTest, Text0x55At115200) {
    CTriggerBuilder b;
    Uart(b, 0x55);
    std::wstring text;
    b.BuildText(text);
    std::wstring want = L"STEPT_NAME:if(bus[P_BUS] goes low){M_TIMER.start;goto next;}\r\n";
    // Ten runs of one bit: nine windowed steps and the final stop-bit step.
    const wchar_t* timers[] = {L"90272", L"81592", L"72912", L"64232", L"55552",
                               L"46872", L"38192", L"29512", L"20832", L"12152"};
    // The start bit's 0, the data from its lowest bit, 1 0 1 0 1 0 1 0, and the stop bit's 1
    // alternate throughout, so the level of run r is r % 2. The timer limit is 8680 * (10 - r) +
    // 3472: 90272 for the first run and 12152 for the last.
    for (int r = 0; r < 10; ++r) {
        // Run 0 has no second number because its _0 is dropped; after that, even numbers name
        // level steps and odd ones timer steps.
        const std::wstring name = L"STEPT_NAME_1" + (r ? L"_" + std::to_wstring(2 * r) : L"");
        const std::wstring level = std::to_wstring(r % 2);
        if (r < 9)
            want += name + L":if(bus[P_BUS]==" + level +
                    L" lasts 5208ns<time<12152ns){M_TIMER.clear;goto STEPT_NAME_1_" +
                    std::to_wstring(2 * r + 2) + L";}else{goto next;}\r\n";
        else
            want += name + L":if(bus[P_BUS]==" + level +
                    L" lasts time>12152ns){M_TIMER.clear;TRUE_ACTION}else{goto next;}\r\n";
        want += L"STEPT_NAME_1_" + std::to_wstring(2 * r + 1) + L":if(M_TIMER>=" + timers[r] +
                L"ns){ M_TIMER.clear;FALSE_ACTION}\r\n";
    }
    EXPECT_EQ(text, want);
}

TEST_F(TolmekTest, Text0xF0At115200) {
    CTriggerBuilder b;
    Uart(b, 0xF0);
    std::wstring text;
    b.BuildText(text);
    // The start bit joins the four low zeros and the stop bit the four high ones, giving two runs
    // of five bits. Each is nominally 43400 ns, so the first may last 39928 to 46872; 5 of the 10
    // bits then remain, and the second timer limit is 46872.
    EXPECT_EQ(text,
              L"STEPT_NAME:if(bus[P_BUS] goes low){M_TIMER.start;goto next;}\r\n"
              L"STEPT_NAME_1:if(bus[P_BUS]==0 lasts 39928ns<time<46872ns){M_TIMER.clear;goto "
              L"STEPT_NAME_1_2;}else{goto next;}\r\n"
              L"STEPT_NAME_1_1:if(M_TIMER>=90272ns){ M_TIMER.clear;FALSE_ACTION}\r\n"
              L"STEPT_NAME_1_2:if(bus[P_BUS]==1 lasts time>46872ns){M_TIMER.clear;TRUE_ACTION}"
              L"else{goto next;}\r\n"
              L"STEPT_NAME_1_3:if(M_TIMER>=46872ns){ M_TIMER.clear;FALSE_ACTION}\r\n");
}

// The table holds the bit as sent: 0x01 has a single one, so even parity adds 1 and odd adds 0,
// and for 0x03 it is the reverse. Mark and space ignore the data.
TEST_F(TolmekTest, ParityTable) {
    struct Case {
        uint32_t mode, data, bit;
    } cases[] = {
        {Tolmek::kEven, 0x01, 1},  {Tolmek::kEven, 0x03, 0},  {Tolmek::kOdd, 0x01, 0},
        {Tolmek::kOdd, 0x03, 1},   {Tolmek::kMark, 0x00, 1},  {Tolmek::kMark, 0x03, 1},
        {Tolmek::kSpace, 0x01, 0}, {Tolmek::kSpace, 0xFF, 0},
    };
    for (const Case& c : cases) {
        CTriggerBuilder b;
        Uart(b, c.data, c.mode);
        EXPECT_EQ(b.ParityBit(c.data), c.bit) << c.mode << " " << c.data;
    }
}

TEST_F(TolmekTest, InversionWaitsForTheRisingStartEdge) {
    CTriggerBuilder b;
    Uart(b, 0xF0);
    b.inversion = 1;
    std::wstring text;
    b.BuildText(text);
    EXPECT_EQ(text.find(L"goes low"), std::wstring::npos);
    EXPECT_NE(text.find(L"STEPT_NAME:if(bus[P_BUS] goes high)"), std::wstring::npos);
    // Once inverted, the start bit and the low zeros of 0xF0 are at level 1, so the first run is
    // checked at 1.
    EXPECT_NE(text.find(L"STEPT_NAME_1:if(bus[P_BUS]==1 lasts"), std::wstring::npos);
}

TEST_F(TolmekTest, SetParamsTakesValuesByPosition) {
    CTriggerBuilder b;
    std::wstring error;
    // Element names play no part: X is child 2 and so sets the rate. Absent children leave their
    // fields as they were, here dataBits at 8.
    b.SetParams(L"<P><BUS/><X VALUE=\"57600\"/></P>", error);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(b.bitRate, 57600u);
    EXPECT_EQ(b.dataBits, 8u);
}

TEST_F(TolmekTest, SetParamsRefusesWhatWouldBreakTheText) {
    const wchar_t* refused[] = {
        L"<P><BUS/><X VALUE=\"0\"/></P>",  // a bit rate of 0 would divide by zero
        L"<P><BUS/><X VALUE=\"9600\"/><X VALUE=\"8\"/><X VALUE=\"1\"/><X VALUE=\"0\"/>"
        L"<X VALUE=\"0\"/><X VALUE=\"256\"/></P>",  // data wider than 8 bits
    };
    for (const wchar_t* params : refused) {
        CTriggerBuilder b;
        std::wstring error;
        b.SetParams(params, error);
        EXPECT_FALSE(error.empty()) << params;
        EXPECT_EQ(b.bitRate, 9600u);
        EXPECT_EQ(b.triggerData, 0u);
    }
}

// The installed library through the host: placeholders, bus and module filled.
TEST_F(TolmekTest, HostFillsLabelsForAStep) {
    CDLLTriggerBuilder host(L"Trigger/Logic/Tolmek.so");
    ASSERT_TRUE(host.HasPlugin()) << host.LoadError();
    ASSERT_TRUE(host.Init());
    host.SetBusList(L"<BUSLIST><BUS NAME=\"RX\" VALUE=\"1\" CHILDTYPE=\"[1]\"/></BUSLIST>");
    host.stepName = L"step2";
    host.trueAction = L"goto trigger;";
    host.falseAction = L"goto step2;";
    std::wstring text;
    host.GetText(text);
    // With position 0, rfind matches only at the start of the text, so this is a prefix check.
    // STEPT_NAME has become step2, P_BUS the listed bus's 1 and M_TIMER timer[0].
    EXPECT_EQ(text.rfind(L"step2:if(bus[1] goes low){timer[0].start;goto next;}\r\nstep2_1:", 0),
              0u)
        << text;
    for (const wchar_t* label : {L"step2_1_1:", L"step2_1_2:"})
        EXPECT_NE(text.find(label), std::wstring::npos) << label;
    EXPECT_EQ(text.find(L"STEPT_NAME"), std::wstring::npos);
    EXPECT_EQ(text.find(L"M_TIMER"), std::wstring::npos);
}

TEST_F(TolmekTest, EachTextCompilesWithTrigger) {
    struct Case {
        const wchar_t* rate;
        const wchar_t* data;
        const wchar_t* parity;
        const wchar_t* reverse;
    } cases[] = {{L"115200", L"85", L"4", L"0"},
                 {L"115200", L"240", L"4", L"0"},
                 {L"9600", L"1", L"0", L"1"},
                 {L"300", L"3", L"1", L"0"}};
    for (const Case& c : cases) {
        CDLLTriggerBuilder host(L"Trigger/Logic/Tolmek.so");
        ASSERT_TRUE(host.Init());
        host.SetBusList(L"<BUSLIST><BUS NAME=\"RX\" VALUE=\"1\" CHILDTYPE=\"[1]\"/></BUSLIST>");
        // Positions count from the bus at 1: 2 is the rate, 5 the parity, 6 the inversion and 7
        // the data. Data 85 is 0x55, whose ten runs make 1 + 2 * 10 = 21 steps.
        CXMLDocument& p = host.Properties();
        p.SetAttribute(p.MakeChildId(0, 2), L"VALUE", c.rate);
        p.SetAttribute(p.MakeChildId(0, 5), L"VALUE", c.parity);
        p.SetAttribute(p.MakeChildId(0, 6), L"VALUE", c.reverse);
        p.SetAttribute(p.MakeChildId(0, 7), L"VALUE", c.data);
        // The register models; the 16-channel model's image holds only 15 steps.
        for (const wchar_t* model : {L"Brenna", L"Hoskin"}) {
            const CompileCheckResult r = CompileCheck(host, CompileTargetOf(model));
            EXPECT_TRUE(r.ok) << platform::WideToUtf8(model) << " " << platform::WideToUtf8(c.data)
                              << ": " << platform::WideToUtf8(r.error);
        }
    }
}

}  // namespace
}  // namespace Orvane3
