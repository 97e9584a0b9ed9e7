/*
 * Checks that GUID text parses, formats and compares alike with or without braces and in either
 * case, and that generated GUIDs are version 4, distinct and unchanged by a trip through text.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <set>

using namespace platform;

TEST(Guid, ParsesWithOrWithoutBracesInAnyCase) {
    Guid a, b, c;
    ASSERT_TRUE(ParseGuid(L"{23988962-EA96-4161-B607-175690FA4086}", a));
    ASSERT_TRUE(ParseGuid(L"23988962-ea96-4161-b607-175690fa4086", b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.data1, 0x23988962u);
    EXPECT_EQ(a.data4[7], 0x86);
    EXPECT_EQ(FormatGuid(a), L"{23988962-EA96-4161-B607-175690FA4086}");
    EXPECT_EQ(FormatGuid(a, false), L"23988962-EA96-4161-B607-175690FA4086");
    // The third text drops the first hyphen but gains a digit, so it still has 36 characters and a
    // length check alone would accept it.
    for (const wchar_t* bad : {L"", L"{23988962-EA96-4161-B607-175690FA4086", L"23988962EA96-4161-B607-175690FA40866",
                               L"{23988962-EA96-4161-B607-175690FA408G}"})
        EXPECT_FALSE(ParseGuid(bad, c)) << bad;
    EXPECT_TRUE(SameGuidText(L"{71ed63c0-0e6a-4fde-8ae6-db5b2368cf66}", L"71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66"));
}

TEST(Guid, NewGuidsAreDistinctVersion4) {
    std::set<Guid> seen;
    for (int i = 0; i < 1000; ++i) {
        Guid g = NewGuid();
        // The version is the top four bits of data3: 0x4161 >> 12 is 4.
        EXPECT_EQ(g.data3 >> 12, 4);
        Guid back;
        ASSERT_TRUE(ParseGuid(FormatGuid(g), back));
        EXPECT_EQ(back, g);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
