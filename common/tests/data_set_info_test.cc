#include <gtest/gtest.h>

#include <string>

#include "common/DataSetInfo.h"
#include "common/xml/XmlDom.h"

using Orvane3::ReadFrequency;

namespace {

// A description as the data's producers write it: the declaration line, then the root with
// its attributes (the driver's DATA_INFO, the decoders' and processors' BUSINFO or INFO).
std::wstring Description(const std::wstring& root, const std::wstring& attributes) {
    return std::wstring(xmldom::kDeclarationLine) + L"<" + root + L" DATATYPE=\"LOGIC\" " +
           attributes + L"><OTHERINFO NAME=\"OTHER\"/></" + root + L">";
}

TEST(DataSetInfo, ReadsTheRateOrLeavesTheReadersOwn) {
    struct Case {
        const wchar_t* attributes;
        bool read;
        double rate;
    } cases[] = {
        {L"FREQUENCY=\"500000000\" TRIGPOS=\"1\"", true, 500000000.0},
        {L"FREQUENCY=\"100000000.000000\"", true, 100000000.0},  // "%lf", six decimals
        {L"FREQUENCY=\"2.5e6\"", true, 2.5e6},
        {L"FREQUENCY=\"0.5\"", true, 0.5},
        {L"", false, 0},  // none written
        {L"FREQUENCY=\"\"", false, 0},  // a processor copying a source without one
        {L"FREQUENCY=\"fast\"", false, 0},
        {L"FREQUENCY=\"12 Hz\"", false, 0},
        {L"FREQUENCY=\"0\"", false, 0},  // would divide every position by zero
        {L"FREQUENCY=\"0.000000\"", false, 0},
        {L"FREQUENCY=\"-1000\"", false, 0},
        {L"FREQUENCY=\"inf\"", false, 0},
        {L"FREQUENCY=\"nan\"", false, 0},
        {L"FREQUENCY=\"1e999\"", false, 0},
    };
    for (const wchar_t* root : {L"DATA_INFO", L"BUSINFO", L"INFO"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::wstring(root) + L" " + c.attributes);
            double rate = 1.0;
            EXPECT_EQ(ReadFrequency(Description(root, c.attributes), rate) != FALSE, c.read);
            EXPECT_EQ(rate, c.read ? c.rate : 1.0);  // untouched when not read
        }
    }
    double rate = 7.0;
    EXPECT_FALSE(ReadFrequency(L"", rate));
    EXPECT_FALSE(ReadFrequency(L"<BUSINFO FREQUENCY=\"1000\"", rate));  // cut short
    // Only the root's own attribute counts, not one further down.
    EXPECT_FALSE(ReadFrequency(L"<INFO><CODE FREQUENCY=\"1000\"/></INFO>", rate));
    EXPECT_EQ(rate, 7.0);
}

TEST(DataSetInfo, NoReaderOrFactoryReadsNothing) {
    double rate = 3.0;
    int64_t end = 9;
    EXPECT_FALSE(Orvane3::ReadReaderFrequency(nullptr, rate));
    EXPECT_FALSE(Orvane3::ReadSourceFrequency(nullptr, 1, rate));
    EXPECT_FALSE(Orvane3::ReadSourceEnd(nullptr, 1, end));
    EXPECT_EQ(rate, 3.0);
    EXPECT_EQ(end, 9);
}

}  // namespace
