/*
 * Checks the change index over a data array by asking it and a plain scan of the same values the
 * same questions. The typed test appends seeded random runs to three places in step, the data
 * array, the index and the scan, and between chunks compares forward search, backward search and
 * single reads under many masks. The later tests use a fixed table of answers and an array wrapper
 * that logs element reads, which shows how much of the data a search touches. Everywhere a value
 * goes into the data array before the index is told of it, since the index reads cells back from
 * that array.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Quorril/DataBufferManager.h"
#include "Quorril/OVArray.h"
#include "TestSupport.h"

using namespace Orvane3;

namespace {

// The answers of the change index computed by reading every value.
template <class T>
struct NaiveIndex {
    std::vector<T> values;
    // Running AND and OR of the values so far. The first value seeds both, because an AND that
    // started from 0 would stay 0.
    T all_and = 0, all_or = 0;

    void Append(T v) {
        if (values.empty()) all_and = all_or = v;
        all_and &= v;
        all_or |= v;
        values.push_back(v);
    }
    // Bits that were the same in every value: ~all_or holds those always 0, all_and those always
    // 1. The two sets cannot overlap, so the XOR joins them. For 5, 5, 5, 7 the AND is 5 and the
    // OR is 7, which leaves bit 1 as the only bit not constant.
    T Constant() const { return static_cast<T>(~all_or ^ all_and); }

    // Needs index < n and has three outcomes: the next change under the mask (true), no later
    // change (false, with the last index and its value), or a mask of constant bits only (false,
    // with the count as index).
    bool Next(T m, uint64_t& index, T& cell) const {
        const uint64_t n = values.size(), i = index;
        if (static_cast<T>(m & ~Constant()) == 0) {
            index = n;
            // No value is looked up here: the caller's own cell comes back masked, so what it held
            // before the call is part of the answer.
            cell = static_cast<T>(cell & m);
            return false;
        }
        for (uint64_t t = i + 1; t < n; ++t) {
            if ((values[t] ^ values[i]) & m) {
                index = t;
                cell = static_cast<T>(values[t] & m);
                return true;
            }
        }
        // The masked bits did change, but only before the start. In 1, 1, 2, 2 from index 2 this
        // gives index 3 and value 2.
        index = n - 1;
        cell = static_cast<T>(values[n - 1] & m);
        return false;
    }
    // Moves index to the start of the masked run that holds it, while cell gets the value of the
    // run before. In the first run there is none before, so cell gets that run's own value. There
    // is no result to return, as the index is expected to answer TRUE each time.
    void Prev(T m, uint64_t& index, T& cell) const {
        const uint64_t i = index;
        uint64_t r = i;
        while (r > 0 && !((values[r - 1] ^ values[i]) & m)) --r;
        index = r;
        cell = static_cast<T>(values[r > 0 ? r - 1 : 0] & m);
    }
};

template <class T, uint64_t B1, uint64_t B2, uint64_t B3, uint64_t N>
struct Config {
    using Value = T;
    using Manager = CDataBufferManager<T, B1, B2, B3>;
    // The block sizes of the three levels, smallest first, kept so the test can aim run lengths
    // and start positions at their edges.
    static constexpr uint64_t kBlocks[3] = {B1, B2, B3};
    // The least number of values to append. Whole chunks are added, so 320000 with chunks of 53333
    // takes seven of them and ends at 373331.
    static constexpr uint64_t kValues = N;
};

template <class C>
class ChangeIndexAgainstNaiveScan : public ::testing::Test {};

// Small blocks cross every level boundary many times; the real ones check the sizes in use.
using Configs = ::testing::Types<
    Config<uint8_t, 3, 9, 27, 6000>, Config<uint16_t, 3, 9, 27, 6000>,
    Config<uint32_t, 3, 9, 27, 6000>, Config<int64_t, 3, 9, 27, 6000>,
    Config<uint8_t, 10, 1000, 100000, 320000>, Config<uint16_t, 10, 1000, 100000, 320000>,
    Config<uint32_t, 10, 1000, 100000, 320000>, Config<int64_t, 10, 1000, 100000, 320000>>;
TYPED_TEST_SUITE(ChangeIndexAgainstNaiveScan, Configs);

TYPED_TEST(ChangeIndexAgainstNaiveScan, FindsTheSameChangesWithAppendsBetweenQueries) {
    using T = typename TypeParam::Value;
    constexpr int kBits = 8 * sizeof(T);
    const auto* blocks = TypeParam::kBlocks;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        auto data = NewDataHolder(sizeof(T));
        typename TypeParam::Manager index(data);
        NaiveIndex<T> naive;
        // Shifts in 64 bits before narrowing, so the top bit of an 8-byte type can be reached as
        // well.
        auto bit = [&](int b) { return static_cast<T>(static_cast<uint64_t>(1) << b); };
        auto random_value = [&] { return static_cast<T>(rng()); };
        T value = random_value();
        // Stretches of equal values whose lengths straddle the block sizes; each stretch
        // ends with a change of one bit, a low byte, the top bit or the whole value, so a mask
        // on one bit sees changes far apart.
        auto next_stretch = [&]() -> uint64_t {
            const uint64_t b = blocks[rng() % 3];
            switch (rng() % 4) {
                case 0:
                    return 1 + rng() % 12;
                case 1:
                    // From b - 2 to b + 2 values. The smallest block is 3, so the result is at
                    // least 1 and the unsigned subtraction cannot wrap.
                    return b - 2 + rng() % 5;
                case 2:
                    return 1 + rng() % (2 * b);
                default:
                    return 1;
            }
        };
        auto change = [&] {
            switch (rng() % 5) {
                case 0:
                    // Favours the lowest three bits, which one kind of mask below also picks, so
                    // that narrow masks meet changes often.
                    value = static_cast<T>(value ^ bit(static_cast<int>(rng() % 3)));
                    break;
                case 1:
                    value = static_cast<T>(value ^ bit(static_cast<int>(rng() % kBits)));
                    break;
                case 2:
                    // The operand is 1 to 255, never 0, so the value is sure to change; a fresh
                    // random value may by chance repeat the old one.
                    value = static_cast<T>(value ^ static_cast<T>(1 + rng() % 255));
                    break;
                case 3:
                    value = static_cast<T>(value ^ bit(kBits - 1));
                    break;
                default:
                    value = random_value();
                    break;
            }
        };
        auto random_mask = [&]() -> T {
            switch (rng() % 7) {
                case 0:
                    return static_cast<T>(~T{0});
                case 1:
                    return bit(static_cast<int>(rng() % kBits));
                case 2:
                    return bit(static_cast<int>(rng() % 3));
                case 3:
                    return bit(kBits - 1);
                case 4:
                    return static_cast<T>(naive.Constant() & random_value());  // never changes
                case 5:
                    // An empty mask has no bit that can change, so it must be answered like a mask
                    // of constant bits.
                    return 0;
                default:
                    return random_value();
            }
        };

        uint64_t left_in_stretch = next_stretch();
        const uint64_t chunk = TypeParam::kValues / 6;
        while (naive.values.size() < TypeParam::kValues) {
            for (uint64_t k = 0; k < chunk; ++k) {
                // The counter wraps when it was 0 but is set again at once. The value appended in
                // that same pass is not counted, so a later stretch is one longer than drawn: a
                // draw of 3 gives 4 values, while the first stretch has exactly its drawn length.
                if (left_in_stretch-- == 0) {
                    change();
                    left_in_stretch = next_stretch();
                }
                data->Get()->PushBack(&value);
                index.Append(&value);
                naive.Append(value);
            }
            const uint64_t n = naive.values.size();
            ASSERT_EQ(index.Count(), n);
            for (int q = 0; q < 60; ++q) {
                // Starts at block edges, at the ends and anywhere.
                uint64_t i = rng() % n;
                // Every third query rounds i down to a block edge, taking the three sizes in turn
                // (q = 0, 3, 6), and adds 0 or 1. With blocks of 1000, 2345 becomes 2000 or 2001.
                // The added 1 could pass the end, hence the limit of n - 1.
                if (q % 3 == 0)
                    i = std::min(n - 1, (i / blocks[q % 9 / 3]) * blocks[q % 9 / 3] + rng() % 2);
                if (q == 1) i = n - 1;
                if (q == 2) i = 0;
                const T m = random_mask();
                // The plus sign promotes the mask to an integer, so an 8-bit one prints as a
                // number and not as a character.
                SCOPED_TRACE(::testing::Message() << "n=" << n << " i=" << i << " mask=" << +m);

                uint64_t got_i = i, want_i = i;
                // Both cells start from the same random value, because a forward search under
                // constant bits hands back the cell it was given, masked.
                T got_v = random_value(), want_v = got_v;
                EXPECT_EQ(index.FindNext(&m, &got_v, &got_i) != FALSE,
                          naive.Next(m, want_i, want_v));
                EXPECT_EQ(got_i, want_i);
                EXPECT_EQ(got_v, want_v);

                // The forward search moved both positions and overwrote both cells, so the
                // backward search starts again from i with a new shared cell.
                got_i = want_i = i;
                got_v = want_v = random_value();
                EXPECT_TRUE(index.FindPrev(&m, &got_v, &got_i));
                naive.Prev(m, want_i, want_v);
                EXPECT_EQ(got_i, want_i);
                EXPECT_EQ(got_v, want_v);

                EXPECT_TRUE(index.GetValue(&m, i, &got_v));
                EXPECT_EQ(got_v, static_cast<T>(naive.values[i] & m));
            }
        }
        // Clear starts afresh.
        data->Get()->Clear();
        index.Clear();
        const T a = 1, b = 2, all = static_cast<T>(~T{0});
        // Values 1, 1, 2 put the only change at index 2, which comes out right only if counts and
        // blocks restart at zero.
        for (T v : {a, a, b}) {
            data->Get()->PushBack(&v);
            index.Append(&v);
        }
        uint64_t i = 0;
        T cell = 0;
        EXPECT_TRUE(index.FindNext(&all, &cell, &i));
        EXPECT_EQ(i, 2u);
        EXPECT_EQ(cell, b);
    }
}

// An array that remembers which indexes were read.
class ReadRecorder final : public IOVArray {
public:
    explicit ReadRecorder(std::shared_ptr<IOVArray> inner) : inner_(std::move(inner)) {}
    // Indexes in the order they were read, through GetAt alone; the other calls pass straight to
    // the inner array and leave no entry.
    std::vector<uint64_t> reads;

    // Goes through the const overload so that the logging is in one place. Without as_const the
    // call would choose this same overload and recurse without end.
    void* GetAt(uint64_t i, void* cell) override { return std::as_const(*this).GetAt(i, cell); }
    void* GetAt(uint64_t i, void* cell) const override {
        // The log has to grow inside a const read, so constness is cast away. There is no lock, so
        // one thread at a time may read.
        const_cast<ReadRecorder*>(this)->reads.push_back(i);
        return inner_->GetAt(i, cell);
    }
    void PushBack(const void* cell) override { inner_->PushBack(cell); }
    void Back(void* cell) const override { inner_->Back(cell); }
    uint64_t FindLastNotAbove(const void* cell) const override {
        return inner_->FindLastNotAbove(cell);
    }
    void Clear() override { inner_->Clear(); }
    uint64_t Size() const override { return inner_->Size(); }
    uint32_t ElementSize() const override { return inner_->ElementSize(); }
    const void* GetElementAddress(uint64_t i) const override {
        return inner_->GetElementAddress(i);
    }
    void Read(uint64_t f, uint64_t c, void* cells) const override { inner_->Read(f, c, cells); }
    void Append(const void* cells, uint64_t c) override { inner_->Append(cells, c); }
    void AppendStrided(const void* f, uint64_t c, uint64_t s, uint32_t b) override {
        inner_->AppendStrided(f, c, s, b);
    }
    void Reserve(uint64_t c) override { inner_->Reserve(c); }
    ArraySpan GetSpan(uint64_t i) const override { return inner_->GetSpan(i); }
    ArrayStorage Storage() const override { return inner_->Storage(); }

private:
    std::shared_ptr<IOVArray> inner_;
};

// The recorder is shared with the index, which reaches it through its holder, so a test can see
// the reads the index makes.
struct Filled {
    std::shared_ptr<ReadRecorder> data;
    std::unique_ptr<IDataBufferManager> index;
};

Filled Fill(const std::vector<uint32_t>& values) {
    Filled f;
    f.data = std::make_shared<ReadRecorder>(MakeArray(4, kVectorArray));
    f.index = CreateDataBufferManager(4, std::make_shared<Holder<IOVArray>>(f.data));
    for (uint32_t v : values) {
        f.data->PushBack(&v);
        f.index->Append(&v);
    }
    // Drops whatever was read while appending, leaving only the reads of the queries that follow.
    f.data->reads.clear();
    return f;
}

TEST(ChangeIndex, AnswersTheDocumentedCases) {
    // Indexes 0 to 19 hold 0 and 20 to 29 hold 1. A backward search from 25 therefore stops at 20
    // and reports the 0 found at index 19.
    std::vector<uint32_t> twenty_zeros_ten_ones(30, 0);
    std::fill(twenty_zeros_ten_ones.begin() + 20, twenty_zeros_ten_ones.end(), 1u);
    struct Case {
        const char* name;
        std::vector<uint32_t> values;
        bool next;  // FindNext, else FindPrev
        uint32_t mask;
        uint64_t from;
        BOOL answer;
        uint64_t index;
        uint32_t value;
    } cases[] = {
        {"first change", {5, 5, 5, 7}, true, ~0u, 0, TRUE, 3, 7},
        {"bits that never change", {5, 5, 5, 7}, true, 0x8, 0, FALSE, 4, 0},
        {"no change to the end", {1, 1, 2, 2}, true, ~0u, 2, FALSE, 3, 2},
        {"prev, bits that never change", {5, 5, 5, 7}, false, 0x8, 3, TRUE, 0, 0},
        {"prev inside a run", twenty_zeros_ten_ones, false, 1, 25, TRUE, 20, 0},
        {"prev at the run start", twenty_zeros_ten_ones, false, 1, 20, TRUE, 20, 0},
        {"prev in the first run", twenty_zeros_ten_ones, false, 1, 19, TRUE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filled f = Fill(c.values);
        uint64_t index = c.from;
        // Starts at 0 because the forward case with constant bits returns this cell masked, and
        // the table expects 0 there.
        uint32_t value = 0;
        const BOOL answer = c.next ? f.index->FindNext(&c.mask, &value, &index)
                                   : f.index->FindPrev(&c.mask, &value, &index);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(value, c.value);
    }
    Filled f = Fill({3, 4});
    uint32_t mask = ~0u, value = 0;
    EXPECT_FALSE(f.index->GetValue(&mask, 2, &value));  // past the end
}

TEST(ChangeIndex, SkipsBlocksWithoutAChangeUnreadAndRefusesOtherWidths) {
    std::vector<uint32_t> values(150000, 6);
    std::fill(values.begin() + 100000, values.end(), 9u);
    Filled f = Fill(values);
    uint64_t index = 0;
    uint32_t mask = ~0u, value = 0;
    ASSERT_TRUE(f.index->FindNext(&mask, &value, &index));
    EXPECT_EQ(index, 100000u);
    EXPECT_EQ(value, 9u);
    // Reads are allowed near the start and from the change onward. One at 50000, say, would mean
    // that a block without a change was searched value by value.
    for (uint64_t i : f.data->reads) EXPECT_TRUE(i <= 10 || i >= 100000) << i;
    EXPECT_LT(f.data->reads.size(), 30u);

    // Emptied so that the next limit counts the backward search alone. It starts at 149999, has
    // about 50000 equal values to cross, and reports the 6 stored at 99999.
    f.data->reads.clear();
    index = 149999;
    ASSERT_TRUE(f.index->FindPrev(&mask, &value, &index));
    EXPECT_EQ(index, 100000u);
    EXPECT_EQ(value, 6u);
    EXPECT_LT(f.data->reads.size(), 30u);

    // A data array whose cells are not of the value type is not read.
    auto holder = NewDataHolder(8);
    int64_t wide = 1;
    holder->Get()->PushBack(&wide);
    // Creation succeeds although the cells are 8 bytes and the values 2; the mismatch shows only
    // when GetValue returns FALSE. A value width of 9, in contrast, yields no index at all.
    auto narrow = CreateDataBufferManager(2, holder);
    uint16_t v16 = 1, m16 = 0xFFFF;
    narrow->Append(&v16);
    EXPECT_FALSE(narrow->GetValue(&m16, 0, &v16));
    EXPECT_EQ(CreateDataBufferManager(9, holder), nullptr);
}

}  // namespace
