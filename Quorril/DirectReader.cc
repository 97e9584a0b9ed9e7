#include "Quorril/DirectReader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "Quorril/LastError.h"
#include "Quorril/SavedText.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

// ---- the cursors of the calling thread

constexpr uint64_t kCursorSlots = 16;  // readers a thread walks in turn without searching

struct CursorTable {
    RunCursor slots[kCursorSlots];
};

uintptr_t SlotOffset(uint64_t serial) {
    return (serial % kCursorSlots) * sizeof(RunCursor);
}

// The table is reached with one load relative to the thread pointer; it is made at a thread's
// first read and freed when the thread ends.  Before and after, the thread sees the table of no
// reader, whose cursors (owner 0) the fast paths never take.
CursorTable g_no_cursors;
thread_local CursorTable* t_cursors [[gnu::tls_model("initial-exec")]] = &g_no_cursors;
thread_local bool t_cursors_gone [[gnu::tls_model("initial-exec")]] = false;
thread_local RunCursor t_scratch [[gnu::tls_model("initial-exec")]];

struct CursorTableOwner {
    ~CursorTableOwner() {
        if (t_cursors != &g_no_cursors) delete t_cursors;
        t_cursors = &g_no_cursors;
        t_cursors_gone = true;
    }
};
thread_local CursorTableOwner t_cursor_owner;

[[gnu::noinline]] RunCursor& NewCursorTable(uint64_t serial) {
    if (t_cursors_gone) {
        // Reads made while the thread ends: no cursor to remember.
        t_scratch = RunCursor{};
        return t_scratch;
    }
    (void)&t_cursor_owner;  // registers the table's release at the thread's end
    t_cursors = new CursorTable;
    return t_cursors->slots[serial % kCursorSlots];
}

std::atomic<uint64_t> g_next_serial{0};

constexpr const wchar_t* kNotImplemented = L"The method or operation is not implemented.";

// ---- the saved streams

constexpr const wchar_t* kSerializeInfoStream = L"SerializeInfo.xml";
constexpr const wchar_t* kCurInfoStream = L"CurInfo.xml";
constexpr const wchar_t* kDataStream = L"Data";
constexpr uint64_t kChunkBytes = uint64_t{4} << 20;  // records per stream call

}  // namespace

CReadDataManagerImp::CReadDataManagerImp(uint32_t id, std::shared_ptr<RunStore> store)
    : id_(id),
      serial_(g_next_serial.fetch_add(1, std::memory_order_relaxed) + 1),
      slotOffset_(SlotOffset(serial_)),
      store_(std::move(store)),
      s_(store_.get()),
      cell_(store_->cell_size),
      value_(store_->cell_size) {}

CReadDataManagerImp::~CReadDataManagerImp() {
    ReleaseStream();
}

void CReadDataManagerImp::ForgetSaveState() {
    std::lock_guard<std::mutex> lock(serializeMutex_);
    rememberedEnd_ = 0;
    std::fill(value_.begin(), value_.end(), std::byte{0});
}

// ---- reading

RunCursor& CReadDataManagerImp::Cursor() const {
    CursorTable* table = t_cursors;
    if (table == &g_no_cursors) [[unlikely]]
        return NewCursorTable(serial_);
    return *reinterpret_cast<RunCursor*>(reinterpret_cast<char*>(table) + slotOffset_);
}

namespace {

[[gnu::always_inline]] inline int64_t PositionIn(uintptr_t at) {
    int64_t p;
    std::memcpy(&p, reinterpret_cast<const void*>(at), sizeof p);
    return p;
}

}  // namespace

void CReadDataManagerImp::Seat(RunCursor& c, uint64_t run, int64_t start,
                               uint64_t generation) const {
    const ArraySpan index = s_->Index()->GetSpan(run);
    const ArraySpan data = s_->Data()->GetSpan(run);
    c.owner = serial_;
    c.generation = generation;
    c.run = run;
    c.start = start;
    // Strides beyond 32 bits (records of megabytes between entries) leave the pieces unused.
    const bool in_place = index.stride <= UINT32_MAX && data.stride <= UINT32_MAX;
    c.index_stride = static_cast<uint32_t>(index.stride);
    c.index_base = reinterpret_cast<uintptr_t>(index.at) - run * index.stride;
    c.index_first = run;
    c.index_limit = in_place ? run + index.count : run;
    c.data_stride = static_cast<uint32_t>(data.stride);
    c.data_base = reinterpret_cast<uintptr_t>(data.at) - run * data.stride;
    c.data_limit = in_place ? run + data.count : run;
    c.walk_limit = std::min(c.index_limit, c.data_limit);
    c.known_end = 0;
}

bool CReadDataManagerImp::PositionAt(const RunCursor& c, uint64_t generation, uint64_t entry,
                                     int64_t& position) const {
    // Only this reader's cursor over the current runs points into their storage.
    if (Owns(c, generation) && entry >= c.index_first && entry < c.index_limit) {
        position = PositionIn(c.index_base + entry * c.index_stride);
        return true;
    }
    return ReadPosition(entry, position);
}

bool CReadDataManagerImp::RunContaining(RunCursor& c, uint64_t generation, int64_t p,
                                        uint64_t& run) const {
    if (Owns(c, generation) && c.start <= p) {
        int64_t next = 0;
        if (c.start == p || (PositionAt(c, generation, c.run + 1, next) && p < next)) {
            run = c.run;
            return true;
        }
        // A reader that samples positions forward usually lands in the next run.
        int64_t after = 0;
        if (next > c.start && next <= p && PositionAt(c, generation, c.run + 2, after) &&
            p < after) {
            run = c.run + 1;
            return true;
        }
    } else if (Owns(c, generation) && c.run > 0) {
        // A decoder going back to where a frame began lands in the run before.
        int64_t before = 0;
        if (PositionAt(c, generation, c.run - 1, before) && before <= p) {
            run = c.run - 1;
            return true;
        }
    }
    IOVArray* index = s_->Index();
    if (!index || !s_->Data()) return false;
    run = index->FindLastNotAbove(&p);
    return true;
}

bool CReadDataManagerImp::ReadPosition(uint64_t entry, int64_t& position) const {
    IOVArray* index = s_->Index();
    if (!index) return false;
    try {
        index->GetAt(entry, &position);
        return true;
    } catch (const std::exception&) {
        return false;  // not there (cleared meanwhile, or past the end)
    }
}

bool CReadDataManagerImp::ReadValue(uint64_t run, void* value) const {
    IOVArray* data = s_->Data();
    if (!data) return false;
    try {
        data->GetAt(run, value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The fast paths keep to a few loads and compares and hand everything else to the slow paths
// (as tail calls, so that they need no registers saved).  A walk steps from the cursor's run to
// the next while both lie in the pieces the cursor points into.
[[gnu::always_inline]] inline RunCursor* CReadDataManagerImp::StepCursor(int64_t p, int64_t end,
                                                                         uint64_t generation,
                                                                         int64_t& next) const {
    RunCursor& c = *reinterpret_cast<RunCursor*>(reinterpret_cast<char*>(t_cursors) + slotOffset_);
    const uint64_t k = c.run + 1;
    if (c.owner != serial_ || c.generation != generation || c.start > p || k >= c.walk_limit)
        [[unlikely]]
        return nullptr;
    next = PositionIn(c.index_base + k * c.index_stride);
    // The cursor's run holds p; the data end is no run, and the cursor stays where it is.
    if (next <= p || next >= end) [[unlikely]]
        return nullptr;
    return &c;
}

//
// The data end only grows while the generation holds, so the walk compares with the end it read
// last and reads it again only when the next run reaches that: a writer appending meanwhile
// changes the end at every run, and reading it at every step would wait on the writer's core.
template <class T>
[[gnu::always_inline]] inline BOOL CReadDataManagerImp::WalkNextRun(int64_t* position,
                                                                    void* value) {
    const int64_t p = *position;
    RunCursor& c = *reinterpret_cast<RunCursor*>(reinterpret_cast<char*>(t_cursors) + slotOffset_);
    const uint64_t k = c.run + 1;
    if (c.owner == serial_ && c.generation == s_->Generation() && c.start <= p &&
        k < c.walk_limit) [[likely]] {
        const int64_t next = PositionIn(c.index_base + k * c.index_stride);
        // The cursor's run holds p; the data end is no run, and the cursor stays where it is.
        if (next > p && (next < c.known_end || next < (c.known_end = s_->DataEnd()))) [[likely]] {
            std::memcpy(value, reinterpret_cast<const void*>(c.data_base + k * c.data_stride),
                        sizeof(T));
            c.run = k;
            c.start = next;
            *position = next;
            return TRUE;
        }
    }
    return NextRunSlow(position, value);
}

// A cursor stands only in runs below the data end, so the run that starts at its start exists.
template <class T>
[[gnu::always_inline]] inline BOOL CReadDataManagerImp::WalkGetValue(int64_t p, void* value) {
    // Right after NextRun: the run that starts at p.
    const RunCursor& c =
        *reinterpret_cast<const RunCursor*>(reinterpret_cast<char*>(t_cursors) + slotOffset_);
    if (c.owner == serial_ && c.generation == s_->Generation() && c.start == p &&
        c.run < c.data_limit) [[likely]] {
        std::memcpy(value, reinterpret_cast<const void*>(c.data_base + c.run * c.data_stride),
                    sizeof(T));
        return TRUE;
    }
    return GetValueSlow(p, value);
}

// Every cell: the numbers' fast paths, the slow paths for records.
BOOL CReadDataManagerImp::PlainNextRun(int64_t* position, void* value) {
    return ForCell(
        cell_, [&](auto t) { return WalkNextRun<decltype(t)>(position, value); },
        [&] { return NextRunSlow(position, value); });
}

BOOL CReadDataManagerImp::PlainGetValue(int64_t position, void* value) {
    return ForCell(
        cell_, [&](auto t) { return WalkGetValue<decltype(t)>(position, value); },
        [&] { return GetValueSlow(position, value); });
}

namespace {

// True when the mask holds every bit of a value of type T (a null mask counts as all ones).
template <class T>
[[gnu::always_inline]] inline bool AllBits(const void* mask) {
    if (!mask) return true;
    T m;
    std::memcpy(&m, mask, sizeof(T));
    return m == static_cast<T>(~T{0});
}

// The readers of numbers, with the fast paths of their cell type.
template <class T>
class CPlainReader final : public CReadDataManagerImp {
public:
    using CReadDataManagerImp::CReadDataManagerImp;
    BOOL GetValue(const void*, int64_t position, void* value) override {
        return value ? WalkGetValue<T>(position, value) : FALSE;
    }
    BOOL NextRun(const void*, int64_t* position, void* value) override {
        return position && value ? WalkNextRun<T>(position, value) : FALSE;
    }
};

template <class T>
class CBufferedReader final : public CReadDataManagerExImp {
public:
    using CReadDataManagerExImp::CReadDataManagerExImp;
    BOOL GetValue(const void* mask, int64_t position, void* value) override {
        if (!value) return FALSE;
        if (AllBits<T>(mask)) return WalkGetValue<T>(position, value);
        return MaskedGetValue<T>(mask, position, value);
    }
    BOOL NextRun(const void* mask, int64_t* position, void* value) override {
        if (!position || !value) return FALSE;
        if (AllBits<T>(mask)) return WalkNextRun<T>(position, value);
        return MaskedNextRun<T>(mask, position, value);
    }
};

template <template <class> class Reader, class Generic>
CReadDataManagerImp* MakeForCell(uint32_t id, std::shared_ptr<RunStore> store) {
    return ForCell(
        store->cell_size,
        [&](auto t) -> CReadDataManagerImp* {
            return new Reader<decltype(t)>(id, std::move(store));
        },
        [&]() -> CReadDataManagerImp* { return new Generic(id, std::move(store)); });
}

}  // namespace

CReadDataManagerImp* MakeDirectReader(uint32_t id, std::shared_ptr<RunStore> store) {
    if (store->type == kPlainType)
        return MakeForCell<CPlainReader, CReadDataManagerImp>(id, std::move(store));
    if (store->type == kBufferedType)
        return MakeForCell<CBufferedReader, CReadDataManagerExImp>(id, std::move(store));
    return nullptr;
}

[[gnu::noinline]] BOOL CReadDataManagerImp::NextRunSlow(int64_t* position, void* value) {
    const int64_t p = *position;
    const int64_t end = s_->DataEnd();
    if (p >= end) return FALSE;
    RunCursor& c = Cursor();
    const uint64_t generation = s_->Generation();
    uint64_t run = 0;
    if (!RunContaining(c, generation, p, run)) return FALSE;
    int64_t next = 0;
    if (!ReadPosition(run + 1, next) || next <= p) return FALSE;  // no later entry that moves on
    if (next < end) {
        if (!ReadValue(run + 1, value)) return FALSE;
        Seat(c, run + 1, next, generation);
    }
    *position = next;
    return TRUE;
}

namespace {

// Numbers of the type T packed one after the other, widened to 64 bits a vector at a time.
template <class T>
void WidenValues(const std::byte* from, uint64_t* to, uint64_t n) {
    uint64_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto store = [&](uint64_t at, __m128i low32) {  // four 32-bit numbers to four 64-bit ones
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi32(low32, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 2), _mm_unpackhi_epi32(low32, zero));
    };
    if constexpr (sizeof(T) == 8) {
        std::memcpy(to, from, n * 8);
        return;
    } else if constexpr (sizeof(T) == 4) {
        for (; k + 4 <= n; k += 4)
            store(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * k)));
    } else if constexpr (sizeof(T) == 2) {
        for (; k + 8 <= n; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * k));
            store(k, _mm_unpacklo_epi16(v, zero));
            store(k + 4, _mm_unpackhi_epi16(v, zero));
        }
    } else {
        for (; k + 16 <= n; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
            store(k, _mm_unpacklo_epi16(low, zero));
            store(k + 4, _mm_unpackhi_epi16(low, zero));
            store(k + 8, _mm_unpacklo_epi16(high, zero));
            store(k + 12, _mm_unpackhi_epi16(high, zero));
        }
    }
#endif
    for (; k < n; ++k) {
        T v;
        std::memcpy(&v, from + k * sizeof(T), sizeof(T));
        to[k] = static_cast<uint64_t>(v);
    }
}

// Asks for the cache lines of `bytes` bytes from `at` without waiting for them.
void Prefetch(const std::byte* at, uint64_t bytes) {
    constexpr uint64_t kLine = 64;
    for (uint64_t k = 0; k < bytes; k += kLine) __builtin_prefetch(at + k);
}

}  // namespace

// Copies from the pieces of the arrays in place, piece after piece; the runs below the data
// end read first have their starts and values stored (the writer stores both before it
// publishes the end).  The cursor moves to the last run given, where the next block of a walk
// begins.
size_t CReadDataManagerImp::ReadRuns(int64_t position, int64_t* starts, uint64_t* values,
                                     size_t max) {
    const uint32_t cell = s_->cell_size;
    if (!starts || !values || max == 0 || (cell != 1 && cell != 2 && cell != 4 && cell != 8))
        return 0;
    const int64_t end = s_->DataEnd();
    if (position < 0 || position >= end) return 0;
    RunCursor& c = Cursor();
    const uint64_t generation = s_->Generation();
    uint64_t run = 0;
    IOVArray* const index = s_->Index();
    IOVArray* const data = s_->Data();
    if (!index || !data || !RunContaining(c, generation, position, run)) return 0;
    // A piece reaches to the end of its storage, past the elements stored: the stored ones
    // (read after the end, so that every run below it is among them) bound it.
    const uint64_t stored = std::min(index->Size(), data->Size());
    size_t count = 0;
    while (count < max && run < stored) {
        const ArraySpan at = index->GetSpan(run);
        const ArraySpan of = data->GetSpan(run);
        uint64_t n = std::min<uint64_t>({at.count, of.count, max - count, stored - run});
        if (n == 0) break;
        auto start_at = [&](uint64_t k) {
            int64_t start;
            std::memcpy(&start, at.at + k * at.stride, 8);
            return start;
        };
        // The starts ascend: those below the data end come first.
        const bool whole = start_at(n - 1) < end;
        if (!whole) {
            uint64_t low = 0, high = n - 1;  // start_at(high) >= end
            while (low < high) {
                const uint64_t middle = low + (high - low) / 2;
                if (start_at(middle) < end)
                    low = middle + 1;
                else
                    high = middle;
            }
            n = low;
        }
        int64_t* const to_starts = starts + count;
        uint64_t* const to_values = values + count;
        if (at.stride == 8) {
            std::memcpy(to_starts, at.at, n * 8);
        } else {
            for (uint64_t k = 0; k < n; ++k) to_starts[k] = start_at(k);
        }
        ForCell(
            cell,
            [&](auto t) {
                using T = decltype(t);
                if (of.stride == sizeof(T)) {
                    WidenValues<T>(of.at, to_values, n);
                } else {
                    for (uint64_t k = 0; k < n; ++k) {
                        T v;
                        std::memcpy(&v, of.at + k * of.stride, sizeof(T));
                        to_values[k] = static_cast<uint64_t>(v);
                    }
                }
                return 0;
            },
            [] { return 0; });
        count += n;
        run += n;
        if (!whole) break;
        if (count == max) {
            // A walk asks for the next block as soon as it has worked through this one: its
            // runs are fetched from memory meanwhile, so that the next copy finds them cached.
            const uint64_t ahead = std::min<uint64_t>({at.count, of.count, 2 * n}) - n;
            Prefetch(at.at + n * at.stride, ahead * at.stride);
            Prefetch(of.at + n * of.stride, ahead * of.stride);
        }
    }
    if (count > 0) Seat(c, run - 1, starts[count - 1], generation);
    return count;
}

// The runs from the position as the pieces of the arrays hold them, when a piece of each holds
// two runs or more one after the other as numbers of the cell (the starts 8 bytes apart, the
// values a cell apart, both aligned for their numbers); else the copy of ReadRuns.  The pieces
// stay where they are while the data grows (and as long as the store lives).
size_t CReadDataManagerImp::ViewRuns(int64_t position, int64_t* starts, uint64_t* values,
                                     size_t max, RunView* view) {
    if (!view) return 0;
    const uint32_t cell = cell_;
    const int64_t end = s_->DataEnd();
    IOVArray* const index = s_->Index();
    IOVArray* const data = s_->Data();
    if (max >= 2 && (cell == 1 || cell == 2 || cell == 4 || cell == 8) && index && data &&
        position >= 0 && position < end) {
        RunCursor& c = Cursor();
        const uint64_t generation = s_->Generation();
        uint64_t run = 0;
        const uint64_t stored = std::min(index->Size(), data->Size());
        if (RunContaining(c, generation, position, run) && run < stored) {
            const ArraySpan at = index->GetSpan(run);
            const ArraySpan of = data->GetSpan(run);
            uint64_t n = std::min<uint64_t>({at.count, of.count, max, stored - run});
            const auto* first = reinterpret_cast<const int64_t*>(at.at);
            if (n >= 2 && at.stride == 8 && of.stride == cell &&
                reinterpret_cast<uintptr_t>(at.at) % 8 == 0 &&
                reinterpret_cast<uintptr_t>(of.at) % cell == 0) {
                // The starts ascend: those below the data end come first.
                if (first[n - 1] >= end)
                    n = static_cast<uint64_t>(std::lower_bound(first, first + n, end) - first);
                if (n >= 2) {
                    *view = RunView{first, of.at, cell, static_cast<size_t>(n)};
                    Seat(c, run + n - 1, first[n - 1], generation);
                    return static_cast<size_t>(n);
                }
            }
        }
    }
    const size_t n = ReadRuns(position, starts, values, max);
    *view = RunView{starts, values, 8, n};
    return n;
}

[[gnu::noinline]] BOOL CReadDataManagerImp::GetValueSlow(int64_t p, void* value) {
    if (p >= s_->DataEnd()) return FALSE;
    RunCursor& c = Cursor();
    const uint64_t generation = s_->Generation();
    uint64_t run = 0;
    int64_t start = 0;
    if (!RunContaining(c, generation, p, run) || !PositionAt(c, generation, run, start) ||
        !ReadValue(run, value))
        return FALSE;
    if (!Owns(c, generation) || run != c.run) Seat(c, run, start, generation);
    return TRUE;
}

BOOL CReadDataManagerImp::PlainPrevRun(int64_t* position, void* value) {
    const int64_t p = *position;
    const int64_t end = s_->DataEnd();
    if (p <= 0 || end <= 0) return FALSE;
    RunCursor& c = Cursor();
    const uint64_t generation = s_->Generation();
    // From the data end and beyond, the last run is the one to go back into.
    uint64_t run = 0;
    int64_t start = 0;
    if (!RunContaining(c, generation, std::min(p, end - 1), run) ||
        !PositionAt(c, generation, run, start))
        return FALSE;
    if (p == start) {
        if (run == 0) return FALSE;
        --run;
        if (!PositionAt(c, generation, run, start)) return FALSE;
    }
    if (!ReadValue(run, value)) return FALSE;
    Seat(c, run, start, generation);
    *position = start;
    return TRUE;
}

BOOL CReadDataManagerImp::IsValid(int) {
    return s_->HasArrays() ? TRUE : FALSE;
}

BOOL CReadDataManagerImp::GetValue(const void*, int64_t position, void* value) {
    return value ? PlainGetValue(position, value) : FALSE;
}

BOOL CReadDataManagerImp::NextRun(const void*, int64_t* position, void* value) {
    return position && value ? PlainNextRun(position, value) : FALSE;
}

BOOL CReadDataManagerImp::PrevRun(const void*, int64_t* position, void* value) {
    return position && value ? PlainPrevRun(position, value) : FALSE;
}

BOOL CReadDataManagerImp::GetRunCount(uint64_t* count) {
    if (!count) return FALSE;
    IOVArray* data = s_->Data();
    *count = data ? data->Size() : 0;
    return TRUE;
}

BOOL CReadDataManagerImp::GetEnd(int64_t* end) {
    if (!end) return FALSE;
    *end = s_->DataEnd();
    return TRUE;
}

BOOL CReadDataManagerImp::FindRun(int64_t position, uint64_t* run) {
    IOVArray* index = s_->Index();
    if (!run || !index) return FALSE;
    *run = index->FindLastNotAbove(&position);
    return TRUE;
}

BOOL CReadDataManagerImp::GetRunPosition(uint64_t run, int64_t* position) {
    return position && ReadPosition(run, *position) ? TRUE : FALSE;
}

BOOL CReadDataManagerImp::GetInfo(std::wstring* info) {
    if (!info) return FALSE;
    *info = s_->Info();
    return TRUE;
}

BOOL CReadDataManagerImp::GetLast(int64_t* position, void* value) {
    if (!position || !value) return FALSE;
    const int64_t end = s_->DataEnd();
    *position = end;
    if (end <= 0) return TRUE;  // no run: the cell stays
    int64_t last = end - 1;
    IOVArray* index = s_->Index();
    if (!index || !ReadValue(index->FindLastNotAbove(&last), value)) return FALSE;
    return TRUE;
}

BOOL CReadDataManagerImp::GetId(uint32_t* id) {
    if (!id) return FALSE;
    *id = id_;
    return TRUE;
}

// Operations a reader of stored runs does not have.
BOOL CReadDataManagerImp::GetRangeMinMax(const void*, int64_t, int64_t, ValueBuffer*) {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::GetValueName(uint32_t, const uint64_t*, std::wstring*) {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::GetRunValue(uint64_t, void*) {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::Query(const wchar_t*, std::wstring*) {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::SetSource(uint32_t, uint32_t) {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::UpdateTo(int64_t) {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::Reset() {
    return Fail(kNotImplemented);
}
BOOL CReadDataManagerImp::Configure(const wchar_t*) {
    return Fail(kNotImplemented);
}

// ---- saving and restoring

BOOL CReadDataManagerImp::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (!storage || !request) return Fail(L"no container or no request to save or restore");
    std::lock_guard<std::mutex> lock(serializeMutex_);
    const int64_t mode = GetSerializeMode(request);
    int64_t type = 0, begin = 0, end = 0;
    GetSerializeValue(request, L"TYPE", type);
    const bool range =
        GetSerializeValue(request, L"BEGIN", begin) && GetSerializeValue(request, L"END", end);
    if (!range) begin = end = 0;
    rememberedEnd_ = end;
    if (IsSaveMode(mode)) return Save(storage, begin, end, type);
    if (IsLoadMode(mode)) return Load(storage, begin, end, type);
    return FALSE;
}

BOOL CReadDataManagerImp::Save(IOVStorage* storage, int64_t begin, int64_t end, int64_t type) {
    if (begin == 0 && end == 0) {
        keptType_ = type;
        if (!WriteTextStream(storage, kSerializeInfoStream, BuildSerializeInfo(1)))
            return Fail(L"the stream \"SerializeInfo.xml\" cannot be written");
    }
    if (keptType_ < 1 || keptType_ > 3)
        return Fail(L"the save request names no data-set TYPE (1, 2 or 3) to save with");
    return SaveData(storage, begin, end);
}

std::wstring CReadDataManagerImp::BuildSerializeInfo(int64_t mode) {
    return SerializeInfoText(mode, 1, nullptr);
}

std::wstring CReadDataManagerImp::SerializeInfoText(int64_t mode, int64_t reader_type,
                                                    const std::wstring* info) const {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"SERIALIZE_INFO");
    AppendNumberElement(root, L"SERIALIZE_MODE", mode);
    AppendNumberElement(root, L"READDATAMANAGER_TYPE", reader_type);
    AppendNumberElement(root, L"DATA_WIDTH", s_->data_width);
    AppendNumberElement(root, L"INDEX_WIDTH", s_->index_width);
    if (info && !info->empty()) AppendTextElement(root, L"INFO", *info);
    return doc.GetXml(FALSE);
}

std::wstring CReadDataManagerImp::BuildCurInfo(int64_t end) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"WRITE_DATAMANAGER_INFO");
    AppendTextElement(root, L"VERSION", L"1.0");
    AppendNumberElement(root, L"BEGININDEX", s_->LastBegin());
    AppendTextElement(root, L"INFO", s_->Info());
    AppendNumberElement(root, L"ENDINDEX", end);
    AppendNumberElement(root, L"INDEX_WIDTH", s_->index_width);
    AppendNumberElement(root, L"DATA_WIDTH", s_->data_width);
    return doc.GetXml(FALSE);
}

void CReadDataManagerImp::ReleaseStream() {
    if (stream_) stream_->Release();
    stream_ = nullptr;
    streamRead_ = 0;
}

bool CReadDataManagerImp::WriteRecords(const std::byte* bytes, uint64_t size) {
    while (size > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t{1} << 30));
        if (!stream_->Write(bytes, piece)) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

BOOL CReadDataManagerImp::SaveData(IOVStorage* storage, int64_t begin, int64_t end) {
    const bool whole = begin == 0 && end == 0;
    const int64_t data_end = s_->DataEnd();
    if (whole) {
        ReleaseStream();
        if (!WriteTextStream(storage, kCurInfoStream, BuildCurInfo(data_end)))
            return Fail(L"the stream \"CurInfo.xml\" cannot be written");
        if (!storage->CreateStream(kDataStream, &stream_) || !stream_) {
            stream_ = nullptr;
            return Fail(L"the stream \"Data\" cannot be made");
        }
    }
    if (!stream_) return Fail(L"a ranged save needs a whole save into the same stream first");
    if (rememberedEnd_ != 0 && end == 0) return FALSE;
    if (rememberedEnd_ == 0) return SaveWhole(data_end);
    return SaveSteps(begin, end);
}

// Every run up to `end` in records, read from the arrays in blocks.
BOOL CReadDataManagerImp::SaveWhole(int64_t end) {
    const uint32_t width = s_->data_width;
    const uint64_t record = 8 + width;
    IOVArray* index = s_->Index();
    IOVArray* data = s_->Data();
    std::fill(value_.begin(), value_.end(), std::byte{0});
    uint64_t runs = 0;
    if (index && data && end > 0) runs = index->FindLastNotAbove(&end);
    if (runs == 0) {
        // No run: one record at 0.
        std::vector<std::byte> bytes(record);
        std::memcpy(bytes.data() + 8, value_.data(), std::min(width, cell_));
        return WriteRecords(bytes.data(), record) ? TRUE
                                                  : Fail(L"the stream \"Data\" cannot be written");
    }
    const uint64_t block = std::max<uint64_t>(1, kChunkBytes / record);
    std::vector<int64_t> ends(block);
    std::vector<std::byte> cells(block * cell_);
    std::vector<std::byte> out(block * record);
    const uint32_t copied = std::min(width, cell_);
    try {
        for (uint64_t first = 0; first < runs; first += block) {
            const uint64_t n = std::min(block, runs - first);
            index->Read(first + 1, n, ends.data());
            data->Read(first, n, cells.data());
            std::byte* to = out.data();
            const std::byte* from = cells.data();
            if (copied == 4 && cell_ == 4) {  // the raw samples of an analyzer
                for (uint64_t k = 0; k < n; ++k, to += 12, from += 4) {
                    std::memcpy(to, &ends[k], 8);
                    std::memcpy(to + 8, from, 4);
                }
            } else {
                for (uint64_t k = 0; k < n; ++k, to += record, from += cell_) {
                    std::memcpy(to, &ends[k], 8);
                    std::memcpy(to + 8, from, copied);
                }
            }
            if (!WriteRecords(out.data(), n * record))
                return Fail(L"the stream \"Data\" cannot be written");
        }
        data->GetAt(runs - 1, value_.data());
    } catch (const std::exception&) {
        return Fail(L"the runs changed while they were saved");
    }
    return TRUE;
}

// A ranged save: the runs from `from` on, up to the first end at or beyond `to`.
BOOL CReadDataManagerImp::SaveSteps(int64_t from, int64_t to) {
    const uint32_t width = s_->data_width;
    const uint64_t record = 8 + width;
    std::vector<std::byte> next(cell_), bytes;
    int64_t p = from;
    while (p < to) {
        std::memcpy(next.data(), value_.data(), cell_);
        if (!PlainNextRun(&p, next.data())) break;
        const size_t at = bytes.size();
        bytes.resize(at + record);
        std::memcpy(bytes.data() + at, &p, 8);
        std::memcpy(bytes.data() + at + 8, value_.data(), std::min(width, cell_));
        value_.swap(next);
    }
    if (!WriteRecords(bytes.data(), bytes.size()))
        return Fail(L"the stream \"Data\" cannot be written");
    return p >= to ? TRUE : Fail(L"the data ends before the end of the range to save");
}

BOOL CReadDataManagerImp::Load(IOVStorage* storage, int64_t begin, int64_t end, int64_t type) {
    if (begin == 0 && end == 0) keptType_ = type;
    if (keptType_ < 1 || keptType_ > 3)
        return Fail(L"the restore request names no data-set TYPE (1, 2 or 3)");
    return LoadData(storage, begin, end);
}

BOOL CReadDataManagerImp::ParseCurInfo(const std::wstring& text) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text))
        return Fail(L"\"CurInfo.xml\" is no XML document: " + doc.LastError());
    if (!doc.SelectSingleNode(L"/WRITE_DATAMANAGER_INFO"))
        return Fail(L"\"CurInfo.xml\" holds no WRITE_DATAMANAGER_INFO");
    int64_t end = 0;
    if (!SelectInt64(doc, L"/WRITE_DATAMANAGER_INFO/ENDINDEX", end) || end < 0)
        return Fail(L"\"CurInfo.xml\" has no valid ENDINDEX");
    int64_t last_begin = 0;
    std::wstring text_value;
    if (SelectText(doc, L"/WRITE_DATAMANAGER_INFO/BEGININDEX", text_value) &&
        !ParseInt64Text(text_value, last_begin))
        return Fail(L"\"CurInfo.xml\" has no valid BEGININDEX");
    // The widths, when given, must be those the records are read with.
    const struct {
        const wchar_t* path;
        uint32_t expected;
    } widths[] = {{L"/WRITE_DATAMANAGER_INFO/INDEX_WIDTH", s_->index_width},
                  {L"/WRITE_DATAMANAGER_INFO/DATA_WIDTH", s_->data_width}};
    for (const auto& w : widths) {
        uint32_t value = 0;
        if (SelectText(doc, w.path, text_value) &&
            (!ParseUInt32Text(text_value, value) || value != w.expected))
            return Fail(std::wstring(L"\"CurInfo.xml\" gives ") + (w.path + 24) + L" \"" +
                        text_value + L"\", but the data set holds " +
                        platform::FormatUInt(w.expected));
    }
    rememberedEnd_ = end;
    savedLastBegin_ = last_begin;
    savedInfo_.clear();
    SelectText(doc, L"/WRITE_DATAMANAGER_INFO/INFO", savedInfo_);
    return TRUE;
}

BOOL CReadDataManagerImp::LoadData(IOVStorage* storage, int64_t begin, int64_t end) {
    if (begin == 0 && end == 0) return LoadWhole(storage);
    if (!stream_) return Fail(L"a ranged restore needs a whole restore from the same stream first");
    if (rememberedEnd_ != 0) return LoadRecords(stream_, 0, rememberedEnd_, false);
    return end != 0 ? LoadRecords(stream_, begin, end, false) : TRUE;
}

BOOL CReadDataManagerImp::LoadWhole(IOVStorage* storage) {
    std::wstring text, error;
    const StreamRead read = ReadTextStreamChecked(storage, kCurInfoStream, text, &error);
    if (read == StreamRead::kRefused) return Fail(std::move(error));
    if (read == StreamRead::kMissing) return Fail(L"the saved data set has no \"CurInfo.xml\"");
    ReleaseStream();
    if (!ParseCurInfo(text)) return FALSE;
    if (!storage->OpenStream(kDataStream, &stream_) || !stream_) {
        stream_ = nullptr;
        return Fail(L"the saved data set has no stream \"Data\"");
    }
    if (!store_->Clear(&error)) return Fail(std::move(error));
    const uint64_t record = 8 + s_->data_width;
    const uint64_t size = stream_->GetSize64();
    BOOL ok = TRUE;
    if (size % record != 0)
        ok = Fail(L"the stream \"Data\" holds " + platform::FormatUInt(size) +
                  L" bytes, no whole number of " + platform::FormatUInt(record) + L"-byte records");
    else if (rememberedEnd_ != 0)
        ok = LoadRecords(stream_, 0, rememberedEnd_, true);
    else if (size > 0 && !EmptyRecord())
        ok = Fail(L"the stream \"Data\" of an empty data set holds more than its record at 0");
    if (!ok) {
        // Nothing half restored stays behind.
        store_->Clear(nullptr);
        ReleaseStream();
        return FALSE;
    }
    s_->SetLastBegin(savedLastBegin_);
    s_->SetInfo(savedInfo_);
    return TRUE;
}

// The one record an empty data set is saved with: at position 0.
bool CReadDataManagerImp::EmptyRecord() {
    std::vector<std::byte> bytes(8 + s_->data_width);
    int64_t position = -1;
    if (stream_->GetSize64() != bytes.size() ||
        !stream_->Read(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return false;
    std::memcpy(&position, bytes.data(), 8);
    return position == 0;
}

BOOL CReadDataManagerImp::LoadRange(IOVStream* stream, int64_t begin, int64_t end) {
    return LoadRecords(stream, begin, end, false);
}

// Appends the records of the stream up to the one at `end`.  `exact`: that record must also be
// the stream's last.
BOOL CReadDataManagerImp::LoadRecords(IOVStream* stream, int64_t begin, int64_t end, bool exact) {
    const uint32_t width = s_->data_width;
    const uint64_t record = 8 + width;
    const uint32_t copied = std::min(width, cell_);
    const uint64_t block = std::max<uint64_t>(1, kChunkBytes / record);
    std::vector<std::byte> in(block * record);
    // The records extend the data as it is, or a gap up to `begin`.
    int64_t previous = s_->DataEnd();
    bool gap = begin > previous;
    const uint64_t size = stream->GetSize64();
    uint64_t read = stream == stream_ ? streamRead_ : 0;
    while (previous < end) {
        const uint64_t available = size >= read ? (size - read) / record : 0;
        if (available == 0)
            return Fail(L"the stream \"Data\" ends at position " + platform::FormatInt(previous) +
                        L", before the saved end " + platform::FormatInt(end));
        const uint64_t n = std::min(block, available);
        if (!stream->Read(in.data(), static_cast<uint32_t>(n * record)))
            return Fail(L"the stream \"Data\" cannot be read");
        read += n * record;
        if (stream == stream_) streamRead_ = read;
        // Every position must extend the data and stay within the saved end.
        uint64_t k = 0;
        for (const std::byte* from = in.data(); k < n && previous < end; ++k, from += record) {
            int64_t position;
            std::memcpy(&position, from, 8);
            if (position <= previous)
                return Fail(L"the saved positions do not ascend (" + platform::FormatInt(position) +
                            L" after " + platform::FormatInt(previous) + L")");
            if (position > end)
                return Fail(L"a saved position (" + platform::FormatInt(position) +
                            L") lies beyond the saved end " + platform::FormatInt(end));
            previous = position;
        }
        if (exact && previous == end && (k < n || read != size))
            return Fail(L"the stream \"Data\" goes on after the saved end " +
                        platform::FormatInt(end));
        std::wstring error;
        const std::byte* first = in.data();
        if (gap) {
            // A range that starts beyond the data: the first record gets the gap run.
            std::vector<std::byte> cell(cell_);
            int64_t position;
            std::memcpy(&position, first, 8);
            std::memcpy(cell.data(), first + 8, copied);
            if (!s_->AppendRun(begin, position, cell.data(), &error)) return Fail(std::move(error));
            gap = false;
            first += record;
            --k;
        }
        if (!s_->AppendRecords(first, k, record, copied, &error)) return Fail(std::move(error));
    }
    return TRUE;
}

// ---- the buffered reader

bool CReadDataManagerExImp::FullMask(const void* mask) const {
    if (!mask) return true;
    const uint64_t all = cell_ >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * cell_)) - 1;
    return Bits(mask) == all;
}

uint64_t CReadDataManagerExImp::Bits(const void* cell) const {
    uint64_t bits = 0;
    std::memcpy(&bits, cell, std::min<uint32_t>(cell_, 8));
    return bits;
}

void CReadDataManagerExImp::StoreBits(void* cell, uint64_t bits) const {
    std::memcpy(cell, &bits, std::min<uint32_t>(cell_, 8));
}

BOOL CReadDataManagerExImp::GetValue(const void* mask, int64_t position, void* value) {
    if (!value) return FALSE;
    if (FullMask(mask)) return PlainGetValue(position, value);
    uint64_t bits = 0;
    if (!PlainGetValue(position, &bits)) return FALSE;
    StoreBits(value, bits & Bits(mask));
    return TRUE;
}

BOOL CReadDataManagerExImp::NextRun(const void* mask, int64_t* position, void* value) {
    if (!position || !value) return FALSE;
    if (FullMask(mask)) return PlainNextRun(position, value);
    const int64_t p = *position;
    const int64_t end = s_->DataEnd();
    if (p >= end) return FALSE;
    RunCursor& c = Cursor();
    const uint64_t generation = s_->Generation();
    uint64_t run = 0;
    if (!s_->Buffer() || !RunContaining(c, generation, p, run)) return FALSE;
    return MaskedNextFrom(c, generation, run, mask, position, end, value);
}

BOOL CReadDataManagerExImp::MaskedNextFrom(RunCursor& c, uint64_t generation, uint64_t run,
                                           const void* mask, int64_t* position, int64_t end,
                                           void* value) {
    const int64_t p = *position;
    IDataBufferManager* changes = s_->Buffer();
    if (!changes) return FALSE;
    uint64_t bits = 0;
    int64_t start = 0;
    if (changes->FindNext(mask, &bits, &run) && ReadPosition(run, start) && start > p &&
        start < end) {
        StoreBits(value, bits);
        Seat(c, run, start, generation);
        *position = start;
        return TRUE;
    }
    // No later change of the masked bits.
    *position = end;
    return FALSE;
}

namespace {

// Runs a masked walk reads in place before it asks the change index, which skips blocks of
// runs without a masked change at once but costs as much as a few dozen runs read in place.
constexpr uint64_t kMaskedScan = 32;

}  // namespace

// The fast path steps to the next run when its masked bits change (a bus whose channels change
// at every run) and hands everything else on, as a tail call.
template <class T>
[[gnu::always_inline]] inline BOOL CReadDataManagerExImp::MaskedNextRun(const void* mask,
                                                                        int64_t* position,
                                                                        void* value) {
    const int64_t p = *position;
    const int64_t end = s_->DataEnd();
    if (p >= end) return FALSE;
    const uint64_t generation = s_->Generation();
    int64_t next;
    if (RunCursor* const c = StepCursor(p, end, generation, next)) [[likely]] {
        const uint64_t k = c->run + 1;
        T m, v, w;
        std::memcpy(&m, mask, sizeof(T));
        std::memcpy(&v, reinterpret_cast<const void*>(c->data_base + c->run * c->data_stride),
                    sizeof(T));
        std::memcpy(&w, reinterpret_cast<const void*>(c->data_base + k * c->data_stride),
                    sizeof(T));
        const T ref = static_cast<T>(v & m);
        w = static_cast<T>(w & m);
        if (w != ref) [[likely]] {
            std::memcpy(value, &w, sizeof(T));
            c->run = k;
            c->start = next;
            *position = next;
            return TRUE;
        }
        return MaskedScan<T>(*c, generation, m, ref, position, end, value);
    }
    return CReadDataManagerExImp::NextRun(mask, position, value);
}

// From the run after the cursor's, which keeps the masked value `ref` of p's run: the runs
// after it in place, then the change index.
template <class T>
[[gnu::noinline]] BOOL CReadDataManagerExImp::MaskedScan(RunCursor& c, uint64_t generation, T m,
                                                         T ref, int64_t* position, int64_t end,
                                                         void* value) {
    uint64_t k = c.run + 2;
    const uint64_t limit = std::min(c.walk_limit, k + kMaskedScan);
    for (; k < limit; ++k) {
        const int64_t next = PositionIn(c.index_base + k * c.index_stride);
        if (next >= end) break;  // the data end is no run: the change index answers there
        T w;
        std::memcpy(&w, reinterpret_cast<const void*>(c.data_base + k * c.data_stride), sizeof(T));
        w = static_cast<T>(w & m);
        if (w != ref) {
            std::memcpy(value, &w, sizeof(T));
            c.run = k;
            c.start = next;
            *position = next;
            return TRUE;
        }
    }
    // Runs up to k - 1 keep the masked value of p's run.
    return MaskedNextFrom(c, generation, k - 1, &m, position, end, value);
}

template <class T>
BOOL CReadDataManagerExImp::MaskedGetValue(const void* mask, int64_t position, void* value) {
    T v, m = static_cast<T>(~T{0});
    if (!WalkGetValue<T>(position, &v)) return FALSE;
    if (mask) std::memcpy(&m, mask, sizeof(T));
    v = static_cast<T>(v & m);
    std::memcpy(value, &v, sizeof(T));
    return TRUE;
}

BOOL CReadDataManagerExImp::PrevRun(const void* mask, int64_t* position, void* value) {
    if (!position || !value) return FALSE;
    if (FullMask(mask)) return PlainPrevRun(position, value);
    const int64_t p = *position;
    const int64_t end = s_->DataEnd();
    if (p <= 0 || end <= 0) return FALSE;
    IDataBufferManager* changes = s_->Buffer();
    RunCursor& c = Cursor();
    const uint64_t generation = s_->Generation();
    uint64_t run = 0;
    if (!changes || !RunContaining(c, generation, std::min(p, end - 1), run)) return FALSE;
    // The first run of the masked run that holds p; from its start, the one before.
    uint64_t bits = 0, first = run;
    int64_t start = 0;
    if (!changes->FindPrev(mask, &bits, &first) || !ReadPosition(first, start)) return FALSE;
    if (p == start) {
        if (first == 0) return FALSE;
        first -= 1;
        if (!changes->FindPrev(mask, &bits, &first) || !ReadPosition(first, start)) return FALSE;
    }
    if (!ReadValue(first, &bits)) return FALSE;
    StoreBits(value, bits & Bits(mask));
    Seat(c, first, start, generation);
    *position = start;
    return TRUE;
}

BOOL CReadDataManagerExImp::UpdateTo(int64_t) {
    return TRUE;
}

BOOL CReadDataManagerExImp::Reset() {
    ForgetSaveState();
    return TRUE;
}

std::wstring CReadDataManagerExImp::BuildSerializeInfo(int64_t mode) {
    const std::wstring info = s_->Info();
    return SerializeInfoText(mode, 2, &info);
}

}  // namespace Orvane3
