// The mapping of the list's items onto 64-bit rows, and the bounded row cache.
#include <gtest/gtest.h>

#include "Views/Dremlin/VirtualList.h"
#include "Views/Dremlin/tests/DremlinTestHost.h"

using namespace Orvane3;
using namespace Orvane3::virlist;

namespace {

// Checks how a scroll range with a limited number of items stands in for a far larger number of
// 64-bit rows, and how the row cache limits what it holds. The mapping tests build scroll states
// with a helper and compare both directions of the mapping at the top, middle and bottom of the
// range. The cache test counts the requests that reach the host to tell held rows from dropped
// ones.
ScrollState At(int64_t items, int64_t page, int64_t pos) {
    return ScrollState{0, items - 1, page, pos};
}

}  // namespace

TEST(VirtualListMapping, ItemsAndRows) {
    EXPECT_EQ(ItemCount(50), 50);
    EXPECT_EQ(ItemCount(250000000), kMaxItems);
    EXPECT_EQ(ItemCount(int64_t{1} << 40), kMaxItems);
    EXPECT_EQ(ItemCount(-5), 0);

    for (int64_t i = 0; i < 50; ++i) EXPECT_EQ(ItemToRow(i, 50, At(50, 10, 40)), i);

    const int64_t rows = 250000000, last = kMaxItems - 1, page = 20;
    // The last scroll position still shows a full page, so items bottom to last are the 20 visible
    // ones and must end at row 249999999.
    const int64_t bottom = kMaxItems - page;
    EXPECT_EQ(ItemToRow(0, rows, At(kMaxItems, page, 0)), 0);
    EXPECT_EQ(ItemToRow(19, rows, At(kMaxItems, page, 0)), 19);
    EXPECT_EQ(ItemToRow(last, rows, At(kMaxItems, page, bottom)), rows - 1);
    EXPECT_EQ(ItemToRow(bottom, rows, At(kMaxItems, page, bottom)), rows - page);
    const int64_t middle = kMaxItems / 2;
    const int64_t shown = ItemToRow(middle, rows, At(kMaxItems, page, middle));
    EXPECT_NEAR(static_cast<double>(shown), 125000000.0, 10.0);
    // Visible items show consecutive rows, and the inverse finds the items again.
    for (int64_t k = 0; k < page; ++k) {
        const ScrollState scroll = At(kMaxItems, page, middle);
        EXPECT_EQ(ItemToRow(middle + k, rows, scroll), shown + k);
        EXPECT_EQ(RowToItem(shown + k, rows, scroll), middle + k);
    }
    EXPECT_EQ(RowToItem(rows - 1, rows, At(kMaxItems, page, bottom)), last);
}

TEST(VirtualListMapping, HugeCountsDoNotOverflow) {
    const int64_t page = 30;
    // Multiplying a position by such a count leaves the signed 64-bit range: with 2^62 rows,
    // position 2 already gives 2^63.
    for (const int64_t rows : {int64_t{1} << 40, int64_t{1} << 62, INT64_MAX}) {
        const int64_t bottom = kMaxItems - page;
        EXPECT_EQ(ItemToRow(0, rows, At(kMaxItems, page, 0)), 0) << rows;
        EXPECT_EQ(ItemToRow(kMaxItems - 1, rows, At(kMaxItems, page, bottom)), rows - 1) << rows;
        const int64_t middle = kMaxItems / 2;
        const int64_t row = ItemToRow(middle, rows, At(kMaxItems, page, middle));
        EXPECT_GT(row, 0) << rows;
        // The ratio is compared with a tolerance because a double has 53 bits of precision and
        // cannot tell neighbouring rows near 2^62 apart.
        EXPECT_NEAR(static_cast<double>(row) / static_cast<double>(rows), 0.5, 1e-6) << rows;
        EXPECT_EQ(RowToItem(row, rows, At(kMaxItems, page, middle)), middle) << rows;
        EXPECT_EQ(RowToItem(rows - 1, rows, At(kMaxItems, page, bottom)), kMaxItems - 1) << rows;
    }
    // An empty scroll range maps nothing above the thumb.
    EXPECT_EQ(ItemToRow(5, int64_t{1} << 40, ScrollState{0, 0, 10, 0}), 5);
}

TEST(VirtualListCache, RowsAreFetchedOnceAndTheCacheIsBounded) {
    CVirListData data;
    dremlintest::Host host;
    data.SetCallBack(&host);
    data.Configure(dremlintest::kConfig, nullptr, nullptr);
    const auto keepRow7 = [](int64_t row) { return row == 7; };
    for (int64_t row = 0; row < 10000; ++row) ASSERT_NE(data.Row(row, keepRow7), nullptr);
    EXPECT_EQ(host.asked.size(), 10000u);
    EXPECT_LE(data.CachedRows(), CVirListData::kCacheRows);
    // The most recent rows and the kept row are still held; the oldest were dropped.
    data.Row(9999, keepRow7);
    data.Row(7, keepRow7);
    EXPECT_EQ(host.asked.size(), 10000u);
    int64_t id = 0;
    // Looking up an id must not fetch: the count reaches 10001 only through the Row(0) call below,
    // not through these two lookups.
    EXPECT_TRUE(data.IdOfRow(7, &id));
    EXPECT_EQ(id, 8);
    EXPECT_FALSE(data.IdOfRow(0, &id));
    data.Row(0, keepRow7);
    EXPECT_EQ(host.asked.size(), 10001u);

    // Refused texts are not held and are asked for again.
    host.refuse = true;
    // Emptying the cache first lets the final zero show that neither refusal left an entry; 10001
    // plus two refused requests gives 10003.
    data.Clear();
    EXPECT_EQ(data.Row(3, nullptr), nullptr);
    EXPECT_EQ(data.Row(3, nullptr), nullptr);
    EXPECT_EQ(host.asked.size(), 10003u);
    EXPECT_EQ(data.CachedRows(), 0u);
}
