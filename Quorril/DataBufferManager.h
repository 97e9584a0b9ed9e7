// The change index of a buffered data set: finds the next or the previous place where bits
// selected by a mask change, without reading every value.
//
// Values are those of the data set's data array, indexed from 0.  A transition at index t
// (t >= 1) is the step from value t - 1 to value t; it is a change under a mask when the two
// values differ in a bit of the mask.  For every block of B1, B2 and B3 consecutive transitions
// the index records which bits change inside the block (three levels; entry j of a level covers
// the transitions (j-1)*B to j*B-1).  A search reads the rest of the current block of B1
// values, skips whole blocks whose entry shares no bit with the mask, and reads values again
// only inside the block that holds the change.
//
// Concurrency: one thread appends and clears (the write manager, right after it appended the
// value to the data array); any number of threads search at the same time without a lock.  A
// search answers for the values appended when it started.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "Quorril/Holder.h"
#include "Quorril/OVArray.h"
#include "Quorril/SegmentStore.h"
#include "platform/types.h"

namespace Orvane3 {

class IDataBufferManager {
public:
    virtual ~IDataBufferManager() = default;
    // Forgets every value.
    virtual void Clear() = 0;
    // Records one more value (a cell of the value type).  Throws std::bad_alloc or
    // DataFileError when the index cannot grow; nothing is recorded then.
    virtual void Append(const void* value) = 0;
    // Makes sure that the next `count` Append calls cannot fail.  Throws as Append does.
    virtual void Reserve(uint64_t count) = 0;
    // From the value at *index: finds the first later index whose value differs under the
    // mask.  TRUE: *index is that index and the cell its value AND the mask.  FALSE: no change
    // up to the last value; *index is the last index and the cell the last value AND the mask,
    // or, when no masked bit ever changed, *index is the count and the cell keeps its own
    // content AND the mask.  FALSE also when *index is not below the count.
    virtual BOOL FindNext(const void* mask, void* value, uint64_t* index) = 0;
    // The first index of the masked run that holds *index; the cell receives the value just
    // before that run AND the mask (the value at 0 when the run starts at 0).  FALSE only when
    // *index is not below the count or the data cannot be read.
    virtual BOOL FindPrev(const void* mask, void* value, uint64_t* index) = 0;
    // The value at `index` AND the mask; FALSE when it cannot be read.
    virtual BOOL GetValue(const void* mask, uint64_t index, void* value) = 0;
    // The number of values recorded.
    virtual uint64_t Count() const = 0;
};

// Makes the change index for a value width up to 8 bytes (uint8 for widths 0 and 1, uint16,
// uint32 for 3 and 4, int64 for 5 to 8) over the data array that `data` holds at each read;
// null for wider values.
std::unique_ptr<IDataBufferManager> CreateDataBufferManager(uint32_t width,
                                                            HolderPtr<IOVArray> data);

template <class T, uint64_t B1 = 10, uint64_t B2 = 1000, uint64_t B3 = 100000>
class CDataBufferManager final : public IDataBufferManager {
    static_assert(B1 >= 2 && B2 % B1 == 0 && B3 % B2 == 0 && B2 > B1 && B3 > B2);

public:
    explicit CDataBufferManager(HolderPtr<IOVArray> data) : data_(std::move(data)) {}

    void Clear() override {
        for (SegmentStore& level : levels_) level.Clear();
        n_ = 0;
        toBlockEnd_ = kB1;
        constant_.store(0, std::memory_order_relaxed);
        count_.store(0, std::memory_order_release);
    }

    void Append(const void* value) override {
        // Make room first, so that a failure leaves the index as it was.
        const uint64_t n = n_ + 1;
        if (toBlockEnd_ == 1) {  // this value ends a block
            levels_[0].ReserveOne();
            if (n % kB2 == 0) levels_[1].ReserveOne();
            if (n % kB3 == 0) levels_[2].ReserveOne();
        }
        const T v = Load(value);
        if (AppendInRoom(v)) EndBlocks(v);
    }

    void Reserve(uint64_t count) override {
        const uint64_t entries[3] = {(n_ + count) / kB1 - n_ / kB1, (n_ + count) / kB2 - n_ / kB2,
                                     (n_ + count) / kB3 - n_ / kB3};
        for (int k = 0; k < 3; ++k)
            if (entries[k]) levels_[k].Reserve(entries[k]);
    }

    // ---- the writer's direct appends (the write manager knows the value type)

    // True when the next `count` values can be recorded without making room.
    [[gnu::always_inline]] bool HasRoomForOne() const {
        if (toBlockEnd_ > 1) [[likely]]
            return true;  // the value ends no block
        const uint64_t n = n_ + 1;
        return levels_[0].template HasRoom<sizeof(T)>(1) &&
               (n % kB2 != 0 || levels_[1].template HasRoom<sizeof(T)>(1)) &&
               (n % kB3 != 0 || levels_[2].template HasRoom<sizeof(T)>(1));
    }
    bool HasRoom(uint64_t count) const {
        if (count < toBlockEnd_) return true;  // no block ends among them
        const uint64_t entries[3] = {(n_ + count) / kB1 - n_ / kB1, (n_ + count) / kB2 - n_ / kB2,
                                     (n_ + count) / kB3 - n_ / kB3};
        for (int k = 0; k < 3; ++k)
            if (entries[k] && !levels_[k].template HasRoom<sizeof(T)>(entries[k])) return false;
        return true;
    }
    // Records one more value into room that Reserve or HasRoom has found.  Only the blocks of
    // the first level follow every value; true when the value ends a block: then EndBlocks must
    // follow before the next value (searches meanwhile read the block's values instead of its
    // entry, as they do for a block being filled).
    [[gnu::always_inline]] bool AppendInRoom(T v) {
        const uint64_t n = n_ + 1;
        if (n_ == 0) [[unlikely]] {
            andAll_ = orAll_ = v;
            for (int k = 0; k < 3; ++k) and_[k] = or_[k] = v;
        }
        andAll_ &= v;
        orAll_ |= v;
        and_[0] &= v;
        or_[0] |= v;
        constant_.store(static_cast<T>(~orAll_ ^ andAll_), std::memory_order_relaxed);
        n_ = n;
        count_.store(n, std::memory_order_release);
        return --toBlockEnd_ == 0;
    }
    // Gives the blocks that the last value ended their entries: the next block starts at this
    // value, so that its entry covers the step into it.  The entries above the first level
    // take what the first level's blocks saw.
    [[gnu::noinline]] void EndBlocks(T v) {
        toBlockEnd_ = kB1;
        and_[1] &= and_[0];
        or_[1] |= or_[0];
        PushEntry(0, v);
        if (n_ % kB2 != 0) return;
        and_[2] &= and_[1];
        or_[2] |= or_[1];
        PushEntry(1, v);
        if (n_ % kB3 != 0) return;
        PushEntry(2, v);
    }

    BOOL FindNext(const void* mask, void* value, uint64_t* index) override {
        const T m = Load(mask);
        const Snapshot s = Take();
        const uint64_t i = *index;
        if (i >= s.n || static_cast<T>(m & ~s.constant) == 0) {
            *index = s.n;
            Store(value, static_cast<T>(Load(value) & m));
            return FALSE;
        }
        const std::shared_ptr<IOVArray> data = Data();
        if (!data) return FALSE;
        try {
            const T ref = static_cast<T>(At(*data, i) & m);
            uint64_t t;
            T found;
            const uint64_t next_block = kB1 * (i / kB1 + 1);
            bool hit = Forward(*data, i + 1, std::min(next_block, s.n), ref, m, t, found);
            if (!hit && next_block < s.n) {
                const uint64_t j = First(0, next_block / kB1 + 1, s, m);
                hit = Forward(*data, (j - 1) * kB1, std::min(j * kB1, s.n), ref, m, t, found);
            }
            if (hit) {
                *index = t;
                Store(value, static_cast<T>(found & m));
                return TRUE;
            }
            *index = s.n - 1;
            Store(value, static_cast<T>(At(*data, s.n - 1) & m));
        } catch (const std::exception&) {
            // The data array could not be read (replaced or cleared meanwhile).
        }
        return FALSE;
    }

    BOOL FindPrev(const void* mask, void* value, uint64_t* index) override {
        const T m = Load(mask);
        const Snapshot s = Take();
        const uint64_t i = *index;
        if (i >= s.n) return FALSE;
        const std::shared_ptr<IOVArray> data = Data();
        if (!data) return FALSE;
        try {
            const T ref = static_cast<T>(At(*data, i) & m);
            uint64_t run = 0;  // the first index of the run that holds i
            T before = ref;    // the value just before it (masked)
            if (static_cast<T>(m & ~s.constant) != 0) {
                uint64_t k;
                // The rest of i's block, then the last block before it that holds a change.
                const uint64_t block = i / kB1;
                bool hit = Backward(*data, i, block ? block * kB1 - 1 : 0, ref, m, k, before);
                if (!hit) {
                    const uint64_t j = Last(0, std::min(block, s.done[0]), m);
                    // Stops inside block j, which holds a change; down to 0 only if the levels
                    // were cleared meanwhile.
                    if (j > 0) hit = Backward(*data, j * kB1 - 1, 0, ref, m, k, before);
                }
                if (hit) run = k + 1;
            }
            *index = run;
            Store(value, before);
            return TRUE;
        } catch (const std::exception&) {
            // The data array could not be read (replaced or cleared meanwhile).
        }
        return FALSE;
    }

    BOOL GetValue(const void* mask, uint64_t index, void* value) override {
        const std::shared_ptr<IOVArray> data = Data();
        if (!data) return FALSE;
        try {
            Store(value, static_cast<T>(At(*data, index) & Load(mask)));
            return TRUE;
        } catch (const std::exception&) {
            return FALSE;
        }
    }

    uint64_t Count() const override { return count_.load(std::memory_order_acquire); }

private:
    static constexpr uint64_t kB1 = B1;
    static constexpr uint64_t kB2 = B2;
    static constexpr uint64_t kB3 = B3;
    static constexpr uint64_t kBlock[3] = {B1, B2, B3};

    void PushEntry(int level, T v) {
        const T changed = static_cast<T>(and_[level] ^ or_[level]);
        levels_[level].template PushBackInRoom<sizeof(T)>(&changed);
        and_[level] = or_[level] = v;
    }

    // What a search works on: the count and everything published with it.
    struct Snapshot {
        uint64_t n;
        T constant;
        uint64_t done[3];  // complete entries per level
    };

    static T Load(const void* p) {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return v;
    }
    static void Store(void* p, T v) { std::memcpy(p, &v, sizeof(T)); }
    static T At(const IOVArray& data, uint64_t i) {
        T v;
        data.GetAt(i, &v);
        return v;
    }

    Snapshot Take() const {
        Snapshot s;
        s.n = count_.load(std::memory_order_acquire);
        // Published before the count: at least as new as the count.
        s.constant = constant_.load(std::memory_order_relaxed);
        for (int k = 0; k < 3; ++k) s.done[k] = std::min(s.n / kBlock[k], levels_[k].Size());
        return s;
    }

    // The data array, when its cells are of the value type.
    std::shared_ptr<IOVArray> Data() const {
        std::shared_ptr<IOVArray> data = data_ ? data_->Get() : nullptr;
        if (data && data->ElementSize() != sizeof(T)) data.reset();
        return data;
    }

    T Entry(int level, uint64_t j) const { return Load(levels_[level].Address(j - 1)); }

    // The first index in [from, to) whose value differs from ref under the mask.
    static bool Forward(const IOVArray& data, uint64_t from, uint64_t to, T ref, T m, uint64_t& at,
                        T& value) {
        for (uint64_t k = from; k < to; ++k) {
            const T v = At(data, k);
            if (static_cast<T>(v & m) != ref) {
                at = k;
                value = v;
                return true;
            }
        }
        return false;
    }

    // The last index in [down_to, from) whose value differs from ref under the mask; `value`
    // receives it masked.
    static bool Backward(const IOVArray& data, uint64_t from, uint64_t down_to, T ref, T m,
                         uint64_t& at, T& value) {
        for (uint64_t k = from; k-- > down_to;) {
            const T v = static_cast<T>(At(data, k) & m);
            if (v != ref) {
                at = k;
                value = v;
                return true;
            }
        }
        return false;
    }

    // The first entry from j on at `level` that shares a bit with the mask; an entry past the
    // complete ones counts as sharing (its block is still being filled).
    uint64_t First(int level, uint64_t j, const Snapshot& s, T m) const {
        const uint64_t done = s.done[level];
        if (level == 2) {
            while (j <= done && !(Entry(2, j) & m)) ++j;
            return j;
        }
        const uint64_t r = kBlock[level + 1] / kBlock[level];
        const uint64_t group = (j - 1) / r + 1;  // the entry above that covers entry j
        for (; j <= group * r; ++j)
            if (j > done || (Entry(level, j) & m)) return j;
        // Nothing left in this group: let the level above skip the groups without a change.
        j = (First(level + 1, group + 1, s, m) - 1) * r + 1;
        while (j <= done && !(Entry(level, j) & m)) ++j;
        return j;
    }

    // The last entry up to j at `level` that shares a bit with the mask, 0 when none; entries
    // up to j are complete.
    uint64_t Last(int level, uint64_t j, T m) const {
        if (level == 2) {
            while (j > 0 && !(Entry(2, j) & m)) --j;
            return j;
        }
        const uint64_t r = kBlock[level + 1] / kBlock[level];
        if (j == 0) return 0;
        const uint64_t group = (j - 1) / r + 1;
        for (; j > (group - 1) * r; --j)
            if (Entry(level, j) & m) return j;
        const uint64_t above = Last(level + 1, group - 1, m);
        if (above == 0) return 0;
        for (j = above * r; j > (above - 1) * r; --j)
            if (Entry(level, j) & m) return j;
        return (above - 1) * r + 1;  // not reached while the levels agree
    }

    HolderPtr<IOVArray> data_;
    SegmentStore levels_[3]{{sizeof(T), Placement::kAuto, true, false},
                            {sizeof(T), Placement::kAuto, true, false},
                            {sizeof(T), Placement::kAuto, true, false}};
    std::atomic<uint64_t> count_{0};
    std::atomic<T> constant_{0};

    // The writer's state: the count, AND and OR over all values and over each level's block
    // (the blocks above the first without the values of the first level's block being filled).
    uint64_t n_ = 0;
    uint64_t toBlockEnd_ = kB1;  // values up to the one that ends the first level's block
    T andAll_ = 0, orAll_ = 0;
    T and_[3] = {}, or_[3] = {};
};

}  // namespace Orvane3
