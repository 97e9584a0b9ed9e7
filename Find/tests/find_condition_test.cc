// The condition document: what the writer puts down (names, order, the escaped "<" (">" is
// escaped too, as the XML layer writes every attribute), the stored caption), what the readers take
// from documents the writer did not make, and the value tests of the search form.
#include <gtest/gtest.h>

#include "common/FindCondition.h"

namespace {

using namespace Orvane3;

TEST(FindConditionTest, WritesTheConditionElementAsStored) {
    FindDocument d;
    d.kind = FindKind::DataList;
    d.dataList = L"1;2";
    d.conditions = {{1, L"1", L"", 0, L"", L""}, {7, L"2", L"5", 3, L"1ms", L"2ms"}};
    const std::wstring text = WriteFindDocument(d);
    // Searching backwards from position 0 can only match at index 0, so this checks that the text
    // starts with the fragment. Attribute order, the double space in the XML declaration and the
    // CRLF all count here.
    EXPECT_EQ(
        text.rfind(
            L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<FINDINFO TYPE=\"DATALIST\" "
            L"DATALIST=\"1;2\"><FINDER NAME=\"FIND\" CAPTION=\"查找信息\" "
            L"CTYPE=\"category\" VALUE=\"1\"><INFO NAME=\"DATA_TYPE\" CTYPE=\"ENUM\" "
            L"CAPTION=\"数据比较\" VALUE=\"1\" OPTIONS=\"NONE;=;!=;&gt;;&lt;;&gt;=;&lt;=;IN;OUT\" "
            L"HIDE=\"0\" TIP=\"数据比较类型\"/><INFO NAME=\"DATA_MIN\" CTYPE=\"EDIT\" "
            L"CAPTION=\"比较数据\" VALUE=\"1\" HIDE=\"0\" TIP=\"比较数据，或者最小数据\"/>",
            0),
        0u)
        << text;
    EXPECT_NE(text.find(L"<INFO NAME=\"DATA_MAX\" CTYPE=\"EDIT\" CAPTION=\"最大数据\" VALUE=\"5\" "
                        L"HIDE=\"0\""),
              std::wstring::npos);
    EXPECT_NE(
        text.find(L"<INFO NAME=\"TIME_MAX\" CTYPE=\"EDIT\" CAPTION=\"最大时间\" VALUE=\"2ms\" "
                  L"HIDE=\"0\" TIP=\"最大时间\"/>"),
        std::wstring::npos);
    // The number in the caption comes from the second argument, not from the condition: the same
    // first condition is captioned without a number in the document above.
    EXPECT_NE(FindConditionElement(d.conditions[0], 2).find(L"CAPTION=\"查找2信息\""),
              std::wstring::npos);

    FindDocument back;
    std::wstring error;
    // Reading the writer's own text back must give the same fields, with times still as entered
    // ("1ms"); they become samples only when ToSearchCondition is given a frequency.
    ASSERT_TRUE(ReadFindDocument(text, back, error));
    EXPECT_EQ(back.kind, FindKind::DataList);
    ASSERT_EQ(back.conditions.size(), 2u);
    EXPECT_EQ(back.conditions[1].dataType, 7u);
    EXPECT_EQ(back.conditions[1].dataMax, L"5");
    EXPECT_EQ(back.conditions[1].timeMin, L"1ms");
}

TEST(FindConditionTest, WritesTheTrendLabels) {
    FindDocument d;
    d.kind = FindKind::Trend;
    d.trend = {7, true, L"-3", L"3"};
    const std::wstring text = WriteFindDocument(d);
    EXPECT_NE(text.find(L"CAPTION=\"查找趋势信息\""), std::wstring::npos);
    // The first limit goes under the "<=" label and the second under ">=", and the minus sign is
    // kept even with the absolute flag set.
    EXPECT_NE(text.find(L"CAPTION=\"|D[N+1]-D[N]| &lt;=\" VALUE=\"-3\""), std::wstring::npos)
        << text;
    EXPECT_NE(text.find(L"CAPTION=\"|D[N+1]-D[N]| &gt;=\" VALUE=\"3\""), std::wstring::npos);
    FindDocument back;
    std::wstring error;
    ASSERT_TRUE(ReadFindDocument(text, back, error));
    EXPECT_EQ(back.trend.useType, 7u);
    EXPECT_TRUE(back.trend.useAbs);
    EXPECT_EQ(back.trend.dataMax, L"3");
}

TEST(FindConditionTest, ReadsKindsByExactNameAndNamesByContainedKey) {
    struct Case {
        const wchar_t* type;
        FindKind kind;
    };
    // A TYPE that is not recognised, such as "thrend" or an empty one, is read as Data and not
    // refused. A FINDINFO with no FINDER inside is accepted too.
    for (const Case& c :
         {Case{L"DATA", FindKind::Data}, Case{L"Data", FindKind::Data}, Case{L"", FindKind::Data},
          Case{L"CUSTOM", FindKind::Custom}, Case{L"thrend", FindKind::Data}}) {
        FindDocument d;
        std::wstring error;
        ASSERT_TRUE(
            ReadFindDocument(std::wstring(L"<FINDINFO TYPE=\"") + c.type + L"\"/>", d, error));
        EXPECT_EQ(d.kind, c.kind) << c.type;
    }
    FindDocument d;
    std::wstring error;
    // "X_DATA_TYPE" counts as the type because it contains the key. The INFO without a NAME must
    // be passed over, or its 9 could replace a real field.
    ASSERT_TRUE(ReadFindDocument(
        L"<FINDINFO><FINDER><INFO NAME=\"X_DATA_TYPE\" VALUE=\"65537\"/><INFO VALUE=\"9\"/>"
        L"<INFO NAME=\"DATA_MIN\" VALUE=\"0x1?\"/><INFO NAME=\"DATA_MAX\" VALUE=\"7\"/>"
        L"</FINDER></FINDINFO>",
        d, error));
    ASSERT_EQ(d.conditions.size(), 1u);
    // 65537 is 0x10001, whose low 16 bits are 1, the "=" test.
    EXPECT_EQ(d.conditions[0].dataType, 1u);  // kept in 16 bits
    SearchCondition s;
    ASSERT_TRUE(ToSearchCondition(d.conditions[0], 1, s, error)) << error;
    // "0x1?" compares only the digit written as 1: the mask is 0xF0 and the wanted value 0x10.
    // 0x110 & 0xF0 is 0x10, so higher bits do not prevent a match.
    for (uint64_t v : {0x10u, 0x1Fu, 0x110u}) EXPECT_TRUE(s.ValueMatches(v)) << v;
    // 0x7 equals DATA_MAX, so it would match if "=" took the maximum into account.
    for (uint64_t v : {0x20u, 0x7u, 0x0Fu})
        EXPECT_FALSE(s.ValueMatches(v)) << v;  // DATA_MAX unused
    EXPECT_FALSE(ReadFindDocument(L"<FINDINFO", d, error));
}

TEST(FindConditionTest, SearchFormRefusesWhatItCannotRead) {
    struct Case {
        FindConditionText c;
        bool ok;
    };
    // Sixteen F digits fill 64 bits exactly; the 17-digit value needs 65 and must be refused, not
    // cut down. Type 0 needs no value, while type 3 does.
    for (const Case& c :
         {Case{{1, L"0xFFFFFFFFFFFFFFFF", L"", 0, L"", L""}, true},
          Case{{1, L"0x1FFFFFFFFFFFFFFFF", L"", 0, L"", L""}, false},
          Case{{7, L"1", L"", 0, L"", L""}, false},  // IN without its maximum
          Case{{3, L"", L"", 0, L"", L""}, false}, Case{{0, L"", L"", 0, L"", L""}, true},
          Case{{0, L"", L"", 1, L"5 parsecs", L""}, false},
          Case{{0, L"", L"", 1, L"", L""}, false},  // a time left empty
          Case{{0, L"", L"", 3, L"0s", L"5s"}, true}}) {
        SearchCondition s;
        std::wstring error;
        EXPECT_EQ(ToSearchCondition(c.c, 1e6, s, error), c.ok) << c.c.dataMin << c.c.timeMin;
        // Each refusal must also leave a message in the error text.
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
    TrendCondition t;
    std::wstring error;
    EXPECT_FALSE(ToTrendCondition({0, false, L"1.5", L""}, t, error));
    // Code 6 is a range with both ends included, here on the signed difference since the absolute
    // flag is off.
    ASSERT_TRUE(ToTrendCondition({6, false, L"-3", L"3"}, t, error));
    EXPECT_TRUE(t.Matches(-3));
    EXPECT_TRUE(t.Matches(3));
    EXPECT_FALSE(t.Matches(4));
}

TEST(FindConditionTest, CorrectsWhatTheSetupViewTakes) {
    struct Case {
        FindConditionText entered;
        FindConditionText corrected;
        int data, time;
    };
    // The two numbers are the results of the data check and the time check: 1 when the entry
    // stands as typed, 0 when it had to be changed. Unreadable data is emptied, an unreadable time
    // becomes "0s", and a bare "5" is taken as seconds.
    for (const Case& c : {
             Case{{7, L"10", L"5", 0, L"", L""}, {7, L"5", L"10", 0, L"", L""}, 0, 1},  // swapped
             Case{{8, L"0x10", L"0x20", 0, L"", L""}, {8, L"0x10", L"0x20", 0, L"", L""}, 1, 1},
             Case{{1, L"12x", L"", 0, L"", L""}, {1, L"", L"", 0, L"", L""}, 0, 1},
             Case{{1, L"0x1FFFFFFFFFFFFFFFF", L"", 0, L"", L""}, {1, L"", L"", 0, L"", L""}, 0, 1},
             Case{{0, L"", L"", 1, L"5", L""}, {0, L"", L"", 1, L"5s", L""}, 1, 0},
             Case{{0, L"", L"", 1, L"0ms", L""}, {0, L"", L"", 1, L"0s", L""}, 1, 0},
             Case{{0, L"", L"", 1, L"fast", L""}, {0, L"", L"", 1, L"0s", L""}, 1, 0},
             Case{{0, L"", L"", 1, L"5s", L""}, {0, L"", L"", 1, L"5s", L""}, 1, 1},
             Case{{0, L"", L"", 3, L"2ms", L"1ms"}, {0, L"", L"", 3, L"1ms", L"2ms"}, 1, 0},
         }) {
        // Both checks edit their argument in place, so they work on a copy and the four fields are
        // compared after both have run.
        FindConditionText t = c.entered;
        EXPECT_EQ(CheckConditionData(t), c.data) << t.dataMin;
        EXPECT_EQ(CheckConditionTime(t), c.time) << t.timeMin;
        EXPECT_EQ(t.dataMin, c.corrected.dataMin);
        EXPECT_EQ(t.dataMax, c.corrected.dataMax);
        EXPECT_EQ(t.timeMin, c.corrected.timeMin);
        EXPECT_EQ(t.timeMax, c.corrected.timeMax);
    }

    std::vector<FindConditionText> list;
    std::wstring text = L"before";
    EXPECT_EQ(AcceptDataList(L"", list, text), 0);
    EXPECT_EQ(text, L"before");
    // The result is 2 when some entries are dropped: "x" goes, and the text is rewritten from the
    // entries kept, each followed by ";".
    EXPECT_EQ(AcceptDataList(L"1;x;3", list, text), 2);
    EXPECT_EQ(text, L"1;3;");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].dataType, 1u);
    EXPECT_EQ(list[1].dataMin, L"3");
    // Commas separate as well as semicolons, and the empty piece between ",," is skipped without
    // counting as an error, so the text stays as typed. Three conditions, not five, show that the
    // list is replaced and not added to.
    EXPECT_EQ(AcceptDataList(L"0x1?,,'A';5", list, text), 1);
    EXPECT_EQ(text, L"0x1?,,'A';5");
    EXPECT_EQ(list.size(), 3u);
}

}  // namespace
