// The reader of result texts and the thinning of rows for the plot's pixels.  A text that only
// adds rows to the one before is read from where that one ended; whatever path a text takes,
// what is read equals what a fresh reader reads of the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Views/Aubrel/ChartData.h"

namespace {

using namespace aubrel;

// A pulse-width result as the statistics give it: a declaration naming GB2312, the root's end
// tag straight after the last row.
std::wstring PulseResult(int rows, int from = 0) {
    std::wstring text =
        L"<?xml version=\"1.0\" encoding=\"GB2312\"?><INFO TYPE=\"DB2\" VALUE1=\"时间(s)\" "
        L"VALUE2=\"脉宽(s)\">";
    for (int i = from; i < rows; ++i)
        text += L"<ITEM VALUE1=\"" + std::to_wstring(i * 10) + L"e-9\" VALUE2=\"" +
                std::to_wstring(1 + i % 7) + L"e-9\" />";
    return text + L"</INFO>";
}

void ExpectSame(const ChartData& a, const ChartData& b) {
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.axisX, b.axisX);
    EXPECT_EQ(a.axisY, b.axisY);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.arguments, b.arguments);
    EXPECT_EQ(a.sorted, b.sorted);
    EXPECT_EQ(a.xRange.empty, b.xRange.empty);
    EXPECT_EQ(a.xRange.low, b.xRange.low);
    EXPECT_EQ(a.xRange.high, b.xRange.high);
    EXPECT_EQ(a.yRange.low, b.yRange.low);
    EXPECT_EQ(a.yRange.high, b.yRange.high);
}

// The text with its first row's width changed.
std::wstring Changed(std::wstring text) {
    const std::wstring first = L"VALUE2=\"1e-9\"";
    return text.replace(text.find(first), first.size(), L"VALUE2=\"7e-9\"");
}

ChartData Fresh(std::wstring text) {
    ResultReader reader;
    EXPECT_TRUE(reader.Read(text));
    return reader.data();
}

TEST(ResultReader, ATextThatAddsRowsIsReadFromWhereTheLastEnded) {
    struct Case {
        const char* what;
        std::wstring before, after;
        bool grows;
    };
    const std::wstring strDb =
        L"<R TYPE=\"STR_DB\"><I ARGUMENT=\"a\" VALUE=\"1\"/><I VALUE=\"2\"/></R>";
    const Case cases[] = {
        {"rows added", PulseResult(50), PulseResult(120), true},
        {"the same text", PulseResult(50), PulseResult(50), true},
        {"rows added, blanks after the root", PulseResult(3) + L"\r\n", PulseResult(9) + L" \n",
         true},
        {"a row without an argument takes the one of the rows before", strDb,
         L"<R TYPE=\"STR_DB\"><I ARGUMENT=\"a\" VALUE=\"1\"/><I VALUE=\"2\"/><I VALUE=\"3\"/>"
         L"<I ARGUMENT=\"d\" VALUE=\"4\"/></R>",
         true},
        {"added rows going back in time are not sorted", PulseResult(5),
         PulseResult(5).substr(0, PulseResult(5).size() - 7) +
             L"<ITEM VALUE1=\"0\" VALUE2=\"1\"/></INFO>",
         true},
        {"an earlier row changed", PulseResult(50), Changed(PulseResult(120)), false},
        {"another type", PulseResult(5),
         L"<INFO TYPE=\"STR_DB\"><ITEM ARGUMENT=\"x\" VALUE=\"1\"/></INFO>", false},
        {"fewer rows", PulseResult(50), PulseResult(20), false},
        {"something after the root", PulseResult(3), PulseResult(6) + L"<!-- end -->", false},
        {"a root with a namespace", L"<R xmlns:p=\"u\" TYPE=\"DB2\"><I VALUE1=\"1\"/></R>",
         L"<R xmlns:p=\"u\" TYPE=\"DB2\"><I VALUE1=\"1\"/><p:I VALUE1=\"2\"/></R>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResultReader reader;
        std::wstring before = c.before, after = c.after;
        ASSERT_TRUE(reader.Read(before));
        ASSERT_TRUE(reader.Read(after));
        EXPECT_EQ(reader.grew(), c.grows);
        ExpectSame(reader.data(), Fresh(c.after));
    }
}

TEST(ResultReader, TextsThatDoNotParseLeaveWhatWasRead) {
    ResultReader reader;
    std::wstring first = PulseResult(10);
    ASSERT_TRUE(reader.Read(first));
    // Refused, as the messages shown in the chart's place and broken or forbidden documents.
    for (std::wstring bad :
         {std::wstring(L"正在统计中..."), std::wstring(), PulseResult(20).substr(0, 400),
          std::wstring(L"<!DOCTYPE R [<!ENTITY e \"1\">]><R TYPE=\"DB2\"/>"),
          PulseResult(20).insert(PulseResult(10).size() - 7, L"<X>")}) {
        const std::wstring copy = bad;
        EXPECT_FALSE(reader.Read(bad));
        EXPECT_EQ(bad, copy) << "the refused text is left for the message";
        EXPECT_EQ(reader.data().size(), 10u);
    }
    // A later text that adds rows still grows from the one read last.
    std::wstring more = PulseResult(30);
    ASSERT_TRUE(reader.Read(more));
    EXPECT_TRUE(reader.grew());
    ExpectSame(reader.data(), Fresh(PulseResult(30)));
    EXPECT_EQ(reader.data().axisX, QStringLiteral("时间(s)"));
    EXPECT_DOUBLE_EQ(reader.data().x.back(), 290e-9);
    EXPECT_DOUBLE_EQ(reader.data().xRange.high, 290e-9);
}

TEST(Thinning, ALineKeepsEachColumnsEndsAndExtremesWithTheirNeighboursInOrder) {
    // 100000 rows over 100 columns: a saw tooth within each column.
    ChartData d;
    d.kind = RowKind::kDb2;
    for (int i = 0; i < 100000; ++i) {
        d.x.push_back(i);
        d.first.push_back(std::sin(i * 0.37) * (i % 1000));
        d.xRange.Add(i);
        d.yRange.Add(d.first.back());
    }
    PlotGrid grid{100, 50, d.xRange, d.yRange};
    const QList<QPointF> line = LinePoints(d, d.first, grid);
    EXPECT_LE(line.size(), 800);
    EXPECT_GE(line.size(), 300);
    // In every column: its first and last rows, its lowest and highest value with the rows on
    // either side, in row order.
    for (int c = 0; c < 100; ++c) {
        const int from = c * 1000, to = from + 1000;
        double low = INFINITY, high = -INFINITY;
        for (int i = from; i < to; ++i) {
            low = std::min(low, d.first[i]);
            high = std::max(high, d.first[i]);
        }
        std::vector<QPointF> in;
        for (const QPointF& p : line)
            if (p.x() >= from && p.x() < to) in.push_back(p);
        ASSERT_GE(in.size(), 2u) << c;
        EXPECT_EQ(in.front().x(), from);
        EXPECT_EQ(in.back().x(), to - 1);
        for (size_t k = 1; k < in.size(); ++k) EXPECT_LT(in[k - 1].x(), in[k].x());
        for (double extreme : {low, high}) {
            auto at = std::find_if(in.begin(), in.end(),
                                   [&](const QPointF& p) { return p.y() == extreme; });
            ASSERT_NE(at, in.end()) << c;
            const int row = static_cast<int>(at->x());
            if (row > from) {
                EXPECT_EQ((at - 1)->x(), row - 1) << c;
            }
            if (row + 1 < to) {
                EXPECT_EQ((at + 1)->x(), row + 1) << c;
            }
        }
    }
    // Points: one per pixel; unsorted rows and values that are not numbers are drawn as given.
    EXPECT_LE(ScatterPoints(d, d.first, grid).size(), 100 * 50);
    ChartData few;
    few.kind = RowKind::kDb2;
    few.sorted = false;
    few.x = {3, 1, 2, NAN};
    few.first = {1, 2, 3, 4};
    few.xRange.Add(1);
    few.xRange.Add(3);
    few.yRange.Add(1);
    few.yRange.Add(3);
    const QList<QPointF> all =
        LinePoints(few, few.first, PlotGrid{400, 300, few.xRange, few.yRange});
    EXPECT_EQ(all, (QList<QPointF>{{3, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(GroupStarts(5, 10), (std::vector<size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(GroupStarts(10, 4), (std::vector<size_t>{0, 2, 5, 7}));
}

}  // namespace
