// Every driver library of the build loads, makes its device object and reports its model's
// static information and settings sheet as the model record gives them.
#include <gtest/gtest.h>

#include "testsupport/DriverRig.h"

namespace {

using namespace Orvane3;

// One row per model, written out as literal text instead of being taken from the model record, so
// a changed record makes the comparison fail.
struct Expected {
    const wchar_t* model;
    const wchar_t* rates;   // SAMPLEFREQVAL options of a fresh record
    const wchar_t* units;   // SAMPLEFREQUNIT options
    const wchar_t* memory;  // the last MEMORYSIZE option
    const wchar_t* modes;   // CHANNELTYPE options ("": no such item)
};

constexpr const wchar_t* k200 = L"200;100;50;20;10;5;2;1;";
constexpr const wchar_t* k500 = L"500;200;100;50;20;10;5;2;1;";
constexpr const wchar_t* kUnits = L"Hz;KHz;MHz;";
constexpr const wchar_t* kOne = L"全通道;";
constexpr const wchar_t* kThree = L"全通道;半通道;高速采样;";

// Rows are compared as whole text, so the order of options and the closing ";" count. Nustek
// differs most: no Hz unit, 32K of memory and no CHANNELTYPE item.
const Expected kExpected[] = {
    {L"Brenna", k200, kUnits, L"8M;", kOne},
    {L"Calder", k200, kUnits, L"16M;", kOne},
    {L"Dovrin", k200, kUnits, L"16M;", kOne},
    {L"Elvast", k500, kUnits, L"8M;", kOne},
    {L"Farrow", k500, kUnits, L"16M;", kOne},
    {L"Gennet", k500, kUnits, L"64M;", kOne},
    {L"BrennaX", k200, kUnits, L"8M;", kOne},
    {L"CalderX", k200, kUnits, L"16M;", kOne},
    {L"ElvastX", k200, kUnits, L"8M;", kOne},
    {L"FarrowX", k500, kUnits, L"16M;", kOne},
    {L"Hoskin", k200, kUnits, L"32M;", kOne},
    {L"Istrel", k200, kUnits, L"64M;", kOne},
    {L"Jarnel", k500, kUnits, L"32M;", kOne},
    {L"Kestov", k500, kUnits, L"64M;", kThree},
    {L"Lovrane", k500, kUnits, L"64M;", kThree},
    {L"Nustek", L"100;50;20;10;5;2;1;", L"KHz;MHz;", L"32K;", L""},
};

// Picks the SETUP element by its NAME. An item the sheet lacks is expected to come back as empty
// text, which is what the Nustek row relies on.
std::wstring Option(const std::wstring& sheet, const wchar_t* name) {
    return drig::Attribute(sheet, std::wstring(L"//SETUP[@NAME=\"") + name + L"\"]/@OPTIONS");
}

// Keeps the closing ";" in the result: for "16M;32M;" end is 7, the search from 6 finds the ";" at
// 3, and "32M;" is returned. A single "8M;" has no earlier ";" and comes back whole, and so does
// an empty text.
std::wstring LastOption(const std::wstring& options) {
    const size_t end = options.size() - 1;  // the final ";"
    const size_t at = options.rfind(L';', end - 1);
    return options.substr(at == std::wstring::npos ? 0 : at + 1);
}

struct Library : ::testing::TestWithParam<Expected> {};

}  // namespace

TEST_P(Library, ReportsItsModel) {
    const Expected& e = GetParam();
    const ModelRecord& model = *FindModel(e.model);
    constexpr uint32_t kId = 0x777;
    // Declared before the driver, so it is destroyed after it. The type code ties the simulated
    // analyzer to the model under test.
    drig::SimulatorFile simulator({drig::Analyzer(kId, model.typeCode)});
    // No lock ("0"), the analyzer at the first configured positions.
    const std::wstring info =
        L"<DEVICE_INFO><ID>0</ID><INTERFACE_INDEX>1</INTERFACE_INDEX>"
        L"<COMMUNICATION_INDEX>1</COMMUNICATION_INDEX><DEVICE_ID>" +
        std::to_wstring(kId) + L"</DEVICE_ID></DEVICE_INFO>";
    drig::Driver d(model, info.c_str());
    ASSERT_TRUE(d.get());
    ASSERT_EQ(d->SetCallBack(nullptr), 1);
    ASSERT_EQ(d->Open(0), 1);

    std::wstring text;
    ASSERT_TRUE(d->GetStaticInfo(&text));
    // Captures text by reference and reads whatever it holds at the call, so root() is of use only
    // until GetSettings overwrites text below.
    auto root = [&](const wchar_t* name) {
        return drig::Attribute(text, std::wstring(L"/DEVICE_STATIC_INFO/@") + name);
    };
    EXPECT_EQ(root(L"HARDWARE_TYPE"), model.name);
    EXPECT_EQ(root(L"HARDWARE_VERSION"), L"258");
    EXPECT_EQ(root(L"FIRMWARE_VERSION"), L"528");
    EXPECT_EQ(root(L"DRIVER_VERSION"), L"512");
    // The serial number follows from the device id: 0x777 * 7 is 0x3441.
    EXPECT_EQ(root(L"SERIAL_NUMBER"), L"0x" + platform::FormatHex(kId * 7));
    EXPECT_EQ(drig::Attribute(text, L"/DEVICE_STATIC_INFO/TRIGGER_INFO/@MAX_TRIGGER_STATUS"),
              L"256");
    EXPECT_EQ(drig::Attribute(text, L"/DEVICE_STATIC_INFO/TRIGGER_INFO/@TRIGGER_TYPE"), L"32767");
    // The pods, as the module builds its default bus assignment from them.
    const std::wstring pods = L"/DEVICE_STATIC_INFO/*[2]/BUS[@INDEX=\"0\"]/POD";
    EXPECT_EQ(drig::Attribute(text, pods + L"[@INDEX=\"0\"]/@NAME"), L"PODA");
    EXPECT_EQ(drig::Attribute(text, pods + L"[@INDEX=\"0\"]/@END_CHANNEL"), L"15");
    // A sixteen-channel model has pod A alone, so both queries for pod 1 must find nothing; on the
    // others PODB begins at channel 16, right after PODA's end at 15.
    EXPECT_EQ(drig::Attribute(text, pods + L"[@INDEX=\"1\"]/@NAME"),
              model.sixteenChannel ? L"" : L"PODB");
    EXPECT_EQ(drig::Attribute(text, pods + L"[@INDEX=\"1\"]/@BEGIN_CHANNEL"),
              model.sixteenChannel ? L"" : L"16");

    ASSERT_TRUE(d->GetSettings(&text));
    EXPECT_EQ(Option(text, L"SAMPLEFREQVAL"), e.rates);
    EXPECT_EQ(Option(text, L"SAMPLEFREQUNIT"), e.units);
    EXPECT_EQ(LastOption(Option(text, L"MEMORYSIZE")), e.memory);
    EXPECT_EQ(Option(text, L"CHANNELTYPE"), e.modes);

    // The parameters travel as DEVICE_PARAM_INFO with the model's defaults.
    MessageArg out = MessageArg::UInt32(99);
    // The argument starts as an unrelated number, so the text examined below has to come from this
    // call.
    ASSERT_EQ(d->Execute(THESSEN_EXEC_PARAMETERS, nullptr, &out), 1);
    const std::wstring params = drig::TakeText(out);
    EXPECT_EQ(drig::Attribute(params, L"/DEVICE_PARAM_INFO/@MEMORYSIZE"),
              std::to_wstring(model.memoryDepth));
    // The default rate is floating point; the cast gives plain digits such as 200000000 to compare
    // with.
    EXPECT_EQ(drig::Attribute(params, L"/DEVICE_PARAM_INFO/@SAMPLEFREQ"),
              platform::FormatUInt(static_cast<uint64_t>(model.defaultRate)));
    uint32_t id = 0;
    EXPECT_EQ(d->GetDataId(0, &id), 1);
    EXPECT_NE(id, 0u);
}

// The model name becomes the test's suffix, so it must stay unique and made of ASCII letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryLibrary, Library, ::testing::ValuesIn(kExpected),
                         [](const auto& info) { return platform::WideToUtf8(info.param.model); });
