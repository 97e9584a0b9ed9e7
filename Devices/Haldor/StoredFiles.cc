// The capture and frame file readers (StoredFiles.h).
#include "Devices/Haldor/StoredFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/number.h"
#include "platform/text.h"

namespace haldor {
namespace {

// Runs read and handed on per block.
constexpr size_t kBlockRuns = 64 * 1024;
// The fixed block of the capture file before the model text.
constexpr uint64_t kCaptureSkipBlock = 29696;

std::wstring At(uint64_t offset) {
    return L" (at byte " + platform::FormatUInt(offset) + L")";
}

// Reads the leading fields of an archive in order, each checked against the bytes left.
class ArchiveReader {
public:
    explicit ArchiveReader(ByteSource& file) : file_(file) {}

    uint64_t position() const { return pos_; }
    // Returns 0 instead of a wrapped difference when the position is past the end, so the length
    // tests built on it refuse rather than pass.
    uint64_t left() const { return pos_ <= file_.Size() ? file_.Size() - pos_ : 0; }
    const std::wstring& error() const { return error_; }

    // The position moves only after a successful read, so after a failure it still names the start
    // of the field that did not fit.
    bool Bytes(void* out, size_t n, const wchar_t* what) {
        if (n > left() || !file_.ReadAt(pos_, out, n)) return Fail(what);
        pos_ += n;
        return true;
    }
    // Moves on without reading. The count may come straight from the file, so it is compared with
    // the bytes left before it is added; a huge value cannot wrap the position.
    bool Skip(uint64_t n, const wchar_t* what) {
        if (n > left()) return Fail(what);
        pos_ += n;
        return true;
    }
    // Puts the bytes together lowest first, so the result does not depend on the host's byte
    // order: 34 12 gives 0x1234. The bits are then copied, not converted, which lets the same code
    // read float and double fields.
    template <class T>
    bool Number(T& value, const wchar_t* what) {
        uint8_t b[sizeof(T)];
        if (!Bytes(b, sizeof(T), what)) return false;
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b[i]) << (8 * i);
        if constexpr (sizeof(T) == 8) {
            std::memcpy(&value, &v, 8);
        } else {
            // Narrowed to the exact width first, because copying the leading bytes of the 64-bit
            // value would take its high half on a big-endian host.
            const auto narrow = static_cast<std::conditional_t<
                sizeof(T) == 4, uint32_t, std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>(
                v);
            std::memcpy(&value, &narrow, sizeof(T));
        }
        return true;
    }
    // A text by the archive's rules; `out` null skips it.
    bool Text(std::wstring* out, const wchar_t* what) {
        uint64_t length = 0;
        bool wide = false;
        if (!TextLength(length, wide, what)) return false;
        const uint64_t bytes = wide ? length * 2 : length;
        // Tested on the character count, because doubling it can wrap: 2^63 characters would come
        // to 0 bytes and pass the next test.
        if (wide && length > left() / 2) return Fail(what);
        if (bytes > left()) return Fail(what);
        if (!out) return Skip(bytes, what);
        // Allocated only after the length was checked against the bytes left, so a false length
        // cannot ask for more memory than the file has bytes.
        std::string raw(static_cast<size_t>(bytes), '\0');
        if (!Bytes(raw.data(), raw.size(), what)) return false;
        *out = wide ? platform::Utf16leToWide(raw) : platform::Cp936ToWide(raw);
        return true;
    }
    // A count: 16 bits, 0xFFFF announcing 32 bits.
    bool Count(uint64_t& count, const wchar_t* what) {
        uint16_t w = 0;
        if (!Number(w, what)) return false;
        if (w != 0xFFFF) {
            count = w;
            return true;
        }
        uint32_t d = 0;
        if (!Number(d, what)) return false;
        count = d;
        return true;
    }

private:
    // Works through ever wider lengths until one is not its width's escape value. Byte 05 is 5
    // characters; FF 2C 01 is 300; FF FE FF 03 is 3 UTF-16 characters.
    bool TextLength(uint64_t& length, bool& wide, const wchar_t* what) {
        uint8_t b = 0;
        if (!Number(b, what)) return false;
        if (b < 0xFF) {
            length = b;
            return true;
        }
        uint16_t w = 0;
        if (!Number(w, what)) return false;
        if (w == 0xFFFE) {
            wide = true;
            if (!Number(b, what)) return false;
            if (b < 0xFF) {
                length = b;
                return true;
            }
            // This falls through to the same 16-bit and wider tests as a text without the marker.
            // The marker is looked for once, so a second 0xFFFE here counts as a length of 65534.
            if (!Number(w, what)) return false;
        }
        if (w < 0xFFFF) {
            length = w;
            return true;
        }
        uint32_t d = 0;
        if (!Number(d, what)) return false;
        if (d < 0xFFFFFFFFu) {
            length = d;
            return true;
        }
        return Number(length, what);
    }
    // Keeps the first reason only, and returns false so that callers can pass it straight on. A
    // chain of reads therefore reports the field where it broke.
    bool Fail(const wchar_t* what) {
        if (error_.empty()) error_ = std::wstring(L"the file ends inside ") + what + At(pos_);
        return false;
    }

    ByteSource& file_;
    uint64_t pos_ = 0;
    std::wstring error_;
};

ReadOutcome Failed(std::wstring error) {
    return ReadOutcome{false, std::move(error)};
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Called only in the big-endian branch of ReadRuns, which is discarded on little-endian hosts; the
// attribute keeps those builds free of an unused-function warning.
[[maybe_unused]] int64_t Le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
    return static_cast<int64_t>(v);
}

// Reads `runs` runs from the two arrays of a data block, block by block, and hands them on:
// boundaries (runs + 1 signed 64-bit positions) at `boundsAt`, values (unsigned 32-bit) at
// `valuesAt`.  Progress is (runs handed on) / `progressOf`.
ReadOutcome ReadRuns(ByteSource& file, RunSink& sink, uint64_t boundsAt, uint64_t valuesAt,
                     uint64_t runs, double progressOf) {
    // Boundaries are read straight into place behind the last one of the block before.
    std::vector<int64_t> bounds;
    std::vector<uint32_t> values;
    for (uint64_t done = 0; done < runs;) {
        // Asked once per block, so a cancelled load ends after at most 65536 further runs.
        if (sink.Cancelled()) return Failed(L"the load was cancelled");
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlockRuns, runs - done));
        const bool first = done == 0;
        // Saved before the resize, because a shorter final block shrinks the vector and would drop
        // this element.
        const int64_t last = first ? 0 : bounds[bounds.size() - 1];
        bounds.resize(n + 1);
        values.resize(n);
        // The first block reads its own first boundary; later ones start from the last.
        int64_t* into = first ? bounds.data() : bounds.data() + 1;
        const size_t count = first ? n + 1 : n;
        // The first block reads n + 1 boundaries from index 0. A later one starts one further on:
        // with done = 65536 it reads from index 65537, since boundary 65536 is already held.
        const uint64_t from = boundsAt + (done + (first ? 0 : 1)) * 8;
        if (!file.ReadAt(from, into, count * 8) ||
            !file.ReadAt(valuesAt + done * 4, values.data(), n * 4))
            return Failed(L"the file cannot be read" + At(from));
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < count; ++i)
                into[i] = Le64(reinterpret_cast<const uint8_t*>(into + i));
            for (uint32_t& v : values) v = Le32(reinterpret_cast<const uint8_t*>(&v));
        }
        // Checking the first boundary is enough to keep all positions from being negative, as the
        // later ones must ascend from it.
        if (first) {
            if (bounds[0] < 0) return Failed(L"the first run starts at a negative position");
        } else {
            // Slot 0 still holds the start of the block before; it must become that block's end
            // for the runs to join without a gap.
            bounds[0] = last;
        }
        // Starts at the pair (0, 1), so the seam between two blocks is checked as well. Equal
        // neighbours fail too: a run has at least one sample.
        for (size_t i = 1; i <= n; ++i)
            if (bounds[i] <= bounds[i - 1])
                return Failed(L"the positions of the runs do not ascend at run " +
                              platform::FormatUInt(done + i - 1));
        // Runs of earlier blocks are already with the sink when a later block fails; nothing here
        // takes them back.
        if (!sink.AppendRuns(bounds.data(), reinterpret_cast<const uint8_t*>(values.data()), n))
            return Failed(sink.Error());
        done += n;
        // The callers pass the boundary count as the divisor, one more than the runs, so the last
        // fraction stays just below 1: 3 runs end at 0.75.
        sink.Progress(static_cast<double>(done) / progressOf);
    }
    return ReadOutcome{true, {}};
}

// Refuses zero, negative, infinite and NaN rates. The capture reader then leaves the bus at the
// default rate of BusSpec.
bool UsableRate(double rate) {
    return std::isfinite(rate) && rate > 0;
}

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* buffer, size_t length) {
    // Written as a subtraction, because offset + length could wrap for a large offset and pass.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    if (length) std::memcpy(buffer, bytes_.data() + offset, length);
    return true;
}

FileSource::FileSource(const std::string& path) {
    // Opened without waiting and checked before anything is read: the open of a FIFO would wait
    // for a writer (on the window's thread), and a device never ends.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    // The flags are fetched so that only O_NONBLOCK is cleared below and the others stay as they
    // were.
    const int flags = fd_ >= 0 ? ::fcntl(fd_, F_GETFL) : -1;
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
                     ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
        ::close(fd_);
        // Marks the source as not open, so ok() is false, reads fail and the destructor does not
        // close the descriptor a second time.
        fd_ = -1;
    }
    // Taken once at opening; later range checks use this value even if the file changes its size.
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileSource::ReadAt(uint64_t offset, void* buffer, size_t length) {
    if (fd_ < 0 || offset > size_ || length > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped. It
        // takes its own offset and leaves the descriptor's position alone.
        const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file now ends earlier than when it was opened; without this test the loop
        // would never finish.
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Only a VEK model with a number above 6999 chooses layout B. "VEK7000" does, and so does
// "VEK1200A", as 1200 + 10000 = 11200; "VEK1200" and "VK9000" do not. The comparison ignores ASCII
// case.
ModelChoice ChooseLayout(std::wstring_view model) {
    const std::wstring upper = platform::AsciiUpper(model);
    ModelChoice c;
    std::wstring_view rest;
    if (upper.rfind(L"VEK", 0) == 0) {
        c.kind = 2;
        rest = std::wstring_view(upper).substr(3);
    } else if (upper.rfind(L"VK", 0) == 0) {
        c.kind = 1;
        rest = std::wstring_view(upper).substr(2);
    } else {
        return c;
    }
    // "%d": blanks, an optional sign and digits; a number that does not fit counts as none.
    size_t at = 0;
    while (at < rest.size() && (rest[at] == L' ' || (rest[at] >= L'\t' && rest[at] <= L'\r'))) ++at;
    size_t end = at;
    if (end < rest.size() && (rest[end] == L'+' || rest[end] == L'-')) ++end;
    const size_t digits = end;
    while (end < rest.size() && rest[end] >= L'0' && rest[end] <= L'9') ++end;
    // With no digits, or more than nine, the number stays 0 and the layout stays A.
    if (end == digits || end - digits > 9) return c;
    int64_t number = 0;
    platform::ParseInt64(rest.substr(at, end - at), number);
    c.number = number;
    if (c.kind == 2) {
        // "%s": the suffix up to the next blank.
        size_t s = end;
        while (s < rest.size() && (rest[s] == L' ' || (rest[s] >= L'\t' && rest[s] <= L'\r'))) ++s;
        size_t e = s;
        while (e < rest.size() && !(rest[e] == L' ' || (rest[e] >= L'\t' && rest[e] <= L'\r'))) ++e;
        // The whole suffix must be "A"; "AB" adds nothing. Blanks between the number and the
        // suffix are allowed.
        if (rest.substr(s, e - s) == L"A") c.number += 10000;
        c.layoutB = c.number > 6999;
    }
    return c;
}

// Walks the header to the model text, lets ChooseLayout pick the layout, and notes only the
// offsets of the two arrays. ReadRuns reads them later in blocks, so the file is never held in
// memory as a whole.
ReadOutcome ReadCaptureFile(ByteSource& file, RunSink& sink) {
    ArchiveReader ar(file);
    uint32_t word = 0;
    uint64_t n64 = 0;
    bool ok = ar.Number(word, L"the file header") && ar.Number(word, L"the file header") &&
              ar.Text(nullptr, L"the file's first text") && ar.Number(word, L"the file header");
    // Once ok is false nothing more is read, here and in the chains below, so the reader's error
    // still names the first field that failed.
    for (int i = 0; ok && i < 3 + 16; ++i) ok = ar.Text(nullptr, L"the file's texts");
    ok = ok && ar.Number(n64, L"the length of the skipped block") &&
         ar.Skip(n64, L"the skipped block") && ar.Skip(kCaptureSkipBlock, L"the fixed block");
    std::wstring model;
    ok = ok && ar.Text(&model, L"the model text") && ar.Number(word, L"the word after the model");
    if (!ok) return Failed(ar.error());
    const ModelChoice choice = ChooseLayout(model);

    BusSpec bus;
    bus.name = L"BUS";
    bus.dataType = L"LOGIC";
    bus.childType = L"32";
    bus.bits = 32;
    uint64_t boundsAt = 0, valuesAt = 0, runs = 0;
    double progressOf = 1;
    if (!choice.layoutB) {
        uint32_t header[15] = {};
        ok = ar.Number(word, L"the data block") && ar.Number(word, L"the data block");
        for (uint32_t& h : header) ok = ok && ar.Number(h, L"the data header");
        if (!ok) return Failed(ar.error());
        float rate = 0;
        // The second header word holds the bits of a float, so they are copied rather than
        // converted as an integer.
        std::memcpy(&rate, &header[1], 4);
        if (UsableRate(rate)) bus.rate = rate;
        uint64_t n = 0, m = 0;
        if (!ar.Count(n, L"the value count")) return Failed(ar.error());
        // Dividing the bytes left avoids a wrapping product. It also means the skip of n * 4 bytes
        // below cannot fail, which is why its result is not looked at.
        if (n > ar.left() / 4)
            return Failed(L"the file ends inside its values" + At(ar.position()));
        valuesAt = ar.position();
        ar.Skip(n * 4, L"the values");
        if (!ar.Count(m, L"the boundary count")) return Failed(ar.error());
        // Three values need four boundaries. With any other pairing runs stays 0, and the file
        // yields a bus without runs instead of an error.
        if (n != 0 && m == n + 1) {
            if (m > ar.left() / 8)
                return Failed(L"the file ends inside its run boundaries" + At(ar.position()));
            boundsAt = ar.position();
            runs = n;
            progressOf = static_cast<double>(m);
        }
    } else {
        uint32_t header[12] = {};
        ok = true;
        for (uint32_t& h : header) ok = ok && ar.Number(h, L"the data header");
        // The top bit of the fourth word announces one more word before the doubles; leaving it
        // unread would shift every later field by four bytes.
        if (ok && (header[3] & 0x80000000u)) ok = ar.Number(word, L"the data header");
        double doubles[3] = {};
        for (double& d : doubles) ok = ok && ar.Number(d, L"the data header");
        uint32_t b = 0, q = 0;
        ok = ok && ar.Number(b, L"the boundary count") && ar.Number(q, L"the value count");
        if (!ok) return Failed(ar.error());
        if (UsableRate(doubles[2])) bus.rate = doubles[2];
        // Compared in 64 bits, as q + 1 would wrap to 0 in 32 bits for the largest q.
        if (b >= 2 && q != 0 && uint64_t(b) == uint64_t(q) + 1) {
            // The first test guarantees that b * 8 fits, so the subtraction in the second cannot
            // wrap.
            if (b > ar.left() / 8 || q > (ar.left() - uint64_t(b) * 8) / 4)
                return Failed(L"the file ends inside its runs" + At(ar.position()));
            boundsAt = ar.position();
            // Here the boundaries come first, the reverse of layout A: with 4 boundaries the
            // values start 32 bytes after them.
            valuesAt = boundsAt + uint64_t(b) * 8;
            runs = q;
            progressOf = b;
        }
    }
    // The bus is made only after the counts were checked, so a file cut short in its header or
    // arrays leaves no empty bus behind.
    if (!sink.AddBus(bus)) return Failed(sink.Error());
    if (runs == 0) return ReadOutcome{true, {}};
    return ReadRuns(file, sink, boundsAt, valuesAt, runs, progressOf);
}

// Joins 48 bits: bytes 4 to 7 are the upper 32, bytes 8 and 9 the lower 16. Upper 1 and lower 2
// give 65538 samples, or 655.38 microseconds. The result always fits a signed 64-bit position.
uint64_t FrameTimeStamp(const uint8_t* record) {
    const uint64_t high = Le32(record + 4);
    const uint64_t low = uint64_t(record[8]) | uint64_t(record[9]) << 8;
    return (high << 16) | low;
}

ReadOutcome ReadFrameFile(ByteSource& file, RunSink& sink) {
    const uint64_t size = file.Size();
    if (size < kFrameRecordSize) return Failed(L"the file holds no whole frame record");
    BusSpec bus;
    bus.name = L"CAN";
    bus.dataType = L"CAN_FRAME";
    // 384 bits are the 48 bytes of a record, so each run's value is the whole record and the block
    // can be handed on without repacking.
    bus.bits = 384;
    bus.rate = 100000000.0;
    if (!sink.AddBus(bus)) return Failed(sink.Error());
    // Rounds down, so an incomplete record at the end is ignored: 100 bytes hold 2 records.
    const uint64_t records = size / kFrameRecordSize;
    std::vector<uint8_t> block;
    std::vector<int64_t> bounds;
    int64_t previous = 0;
    for (uint64_t done = 0; done < records;) {
        if (sink.Cancelled()) return Failed(L"the load was cancelled");
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlockRuns / 8, records - done));
        block.resize(n * kFrameRecordSize);
        if (!file.ReadAt(done * kFrameRecordSize, block.data(), block.size()))
            return Failed(L"the file cannot be read" + At(done * kFrameRecordSize));
        bounds.resize(n + 1);
        // Carries the last time stamp over from the block before, so the first run of this block
        // starts where that one ended.
        bounds[0] = previous;
        size_t first = 0;
        for (size_t i = 0; i < n; ++i) {
            const int64_t t = static_cast<int64_t>(FrameTimeStamp(&block[i * kFrameRecordSize]));
            // Stamps 0, 50 and 80 give two runs, 0 to 50 with the second record and 50 to 80 with
            // the third. The first record is not handed on, as its run would be empty.
            if (done + i == 0 && t == 0) {
                // A first frame at time 0 holds no samples before it.
                first = 1;
                bounds[1] = 0;
                continue;
            }
            // Two frames with the same time stamp are refused too.
            if (t <= bounds[i])
                return Failed(L"the time stamps of the frames do not ascend at record " +
                              platform::FormatUInt(done + i));
            bounds[i + 1] = t;
        }
        // Boundaries and values are moved on by the same number of entries to stay paired. A file
        // with a single frame at time 0 appends nothing and still succeeds.
        if (n > first && !sink.AppendRuns(bounds.data() + first,
                                          block.data() + first * kFrameRecordSize, n - first))
            return Failed(sink.Error());
        previous = bounds[n];
        done += n;
        sink.Progress(static_cast<double>(done * kFrameRecordSize) / static_cast<double>(size));
    }
    return ReadOutcome{true, {}};
}

}  // namespace haldor
