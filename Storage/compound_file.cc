/*
 * Reads and writes compound files: one file split into sectors that holds a tree of storages and
 * streams, with allocation tables chaining the sectors. Handles share one File and name their
 * element by node index. A created file gathers small streams in memory and sends large ones to
 * sectors as they grow; releasing the last handle writes the mini stream, directory, tables and
 * finally the header. An opened file has its tables and directory read and checked at once, while
 * the sector list of a stream is built when that stream is first opened. A File either writes or
 * reads, never both.
 */
#include "Storage/compound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/text.h"

namespace cfb {

namespace {

// Special sector numbers of the allocation tables.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
// These four marks lie above kMaxRegularSector, so a test against a table or file limit rejects
// them along with damaged sector numbers.
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
// Same value as kFreeSector but another meaning: no directory entry in a tree link, and no node as
// a result of Find, Add and Locate.
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

// Also stored in the header; ReadHeaderAndTables refuses a file that gives another value, so
// writer and reader agree on where a stream lives from its size alone.
constexpr uint64_t kMiniCutoff = 4096;  // streams below this size live in the mini stream
constexpr unsigned kMiniShift = 6;
constexpr uint64_t kMiniSectorSize = 1u << kMiniShift;
constexpr unsigned kWriteShift = 12;  // sectors of the files we write: 4096 bytes
constexpr size_t kHeaderSize = 512;
// The slots start at byte 76 of the header, and 76 + 109 * 4 = 512 fills kHeaderSize exactly.
constexpr size_t kHeaderFatSlots = 109;
constexpr size_t kEntrySize = 128;
// With its terminating zero a name takes at most 32 units, 64 bytes, which ends just where the
// length field of an entry begins.
constexpr size_t kMaxNameUnits = 31;
constexpr size_t kWriteBehind = 64 * 1024;  // bytes a stream gathers before it writes them
constexpr size_t kReadWindow = 64 * 1024;   // bytes a stream reads ahead for small reads
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Stored as byte 66 of a directory entry. kUnused is 0, so the zero-filled padding entries of
// Layout need no type set.
enum EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum Colour : uint8_t { kRed = 0, kBlack = 1 };

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) {
    return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Rounds up without forming a + b - 1, which could overflow near the top of the range.
// CeilDiv(4097, 4096) is 2 and CeilDiv(0, 4096) is 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return a / b + (a % b != 0);
}

// The upper case the format compares names in, for the scripts that have case.
char16_t Upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    // 0xF7 is the division sign, which sits among the Latin letters but has no case.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    // The capital of this letter lies outside the Latin-1 block, so the fixed distance of the line
    // above does not hold for it.
    if (c == 0xFF) return 0x178;
    // 0x3C2, the final sigma, stays as it is: subtracting 0x20 would give 0x3A2, which is no
    // letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    // This Cyrillic row lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

// Directory order: shorter names first, then code units of the upper-cased names.
int CompareNames(const std::u16string& a, const std::u16string& b) {
    // Length decides before any letter, so "b" sorts before "aa". Layout sorts siblings by this
    // order, and other readers search the tree by it, so a change here makes names unfindable for
    // them.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = Upper(a[i]), y = Upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // Equal means equal without regard to case: "Data" and "DATA" name the same element, so
    // creating one replaces the other.
    return 0;
}

// Joins the bytes low first, whatever the byte order of the machine. The results are UTF-16 units,
// so the length limit in ValidName counts units and not wide characters.
std::u16string ToUnits(std::wstring_view name) {
    const std::string bytes = platform::WideToUtf16le(name);
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return units;
}

// Applied to names of new elements only; names read from a file are taken as they stand.
bool ValidName(const std::u16string& name) {
    if (name.empty() || name.size() > kMaxNameUnits) return false;
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0;
    });
}

// Succeeds only when all bytes arrive. A short read goes on with the rest, an interrupted call is
// repeated, and the end of the file counts as failure. pread takes its own offset, so no shared
// file position has to be kept.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Like ReadAt, repeats until everything is written; on failure part of the data may already be in
// the file.
bool WriteAt(int fd, uint64_t offset, const void* buffer, size_t length) {
    auto* in = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t put = pwrite(fd, in, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        in += put;
        offset += static_cast<uint64_t>(put);
        length -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

// One element of the directory.
struct Node {
    // Kept in the case it was given; only comparisons fold it.
    std::u16string name;
    uint8_t type = kUnused;
    // An index into File::nodes_, as are the children; neither is a directory id.
    uint32_t parent = kNoEntry;
    std::vector<uint32_t> children;
    bool live = true;  // false once replaced
    int open = 0;      // handles on this element
    // In a created file this counts the bytes in `pending` too, so those already in sectors number
    // size - pending.size().
    uint64_t size = 0;
    uint32_t start = kEndOfChain;  // read files: first sector, in the mini stream when small
    // A stream's sectors: in the mini stream when `mini` (read files), else regular sectors.
    std::vector<uint32_t> chain;
    // Set by Add for new elements and by Locate once the sector list of a read stream has been
    // followed and checked; ReadStream refuses a stream without it.
    bool chain_ready = false;
    bool mini = false;
    // Created files: bytes not yet in regular sectors, the whole of a stream below the
    // cutoff (they go to the mini stream at the layout) or the tail of a `big` one.
    std::vector<uint8_t> pending;
    bool big = false;
};

// The state shared by all handles of one file. Create sets writable_ and the object then only
// takes new data; Open leaves it false and the object only serves reads.
class File {
public:
    // Closes the descriptor without a layout. It still has one to close when Open gives up on a
    // damaged file; after the last DropHandle fd_ is already -1.
    ~File() {
        if (fd_ >= 0) close(fd_);
    }

    static std::shared_ptr<File> Create(const std::filesystem::path& path);
    static std::shared_ptr<File> Open(const std::filesystem::path& path);

    // Handle bookkeeping: the last handle of a created file lays the file out.
    void AddHandle(uint32_t node) {
        // Storages and streams count alike, so the handles of a tree may be dropped in any order
        // and the layout still waits for the last one.
        ++handles_;
        ++nodes_[node].open;
    }
    // Reports failure of the flush of this element and, for the last handle, of the layout and the
    // close as well. Earlier handles can't know whether the file as a whole succeeds; only the
    // last release tells.
    bool DropHandle(uint32_t node) {
        Node& n = nodes_[node];
        bool ok = true;
        // Once nobody writes the stream its gathered tail goes to sectors, so a file with many
        // closed large streams does not keep up to 64 KiB for each. A small stream stays in
        // memory, as its place is only known at the layout.
        if (--n.open == 0 && n.big) {
            ok = Flush(n);
            n.pending.shrink_to_fit();
        }
        if (--handles_ > 0) return ok;
        // Layout stands first so that it runs even after a failed flush. The bytes of that flush
        // are still pending and Layout tries them again, but the result stays false.
        ok = (writable_ ? Layout() : true) && ok;
        // close can report a write error that earlier calls did not, so its result counts.
        if (fd_ >= 0 && close(fd_) != 0) ok = false;
        fd_ = -1;
        return ok;
    }

    bool Writable() const { return writable_; }
    const Node& At(uint32_t node) const { return nodes_[node]; }

    // A linear search over the siblings that ignores case.
    uint32_t Find(uint32_t parent, const std::u16string& name) const {
        for (uint32_t child : nodes_[parent].children)
            if (nodes_[child].live && CompareNames(nodes_[child].name, name) == 0) return child;
        return kNoEntry;
    }

    // A new element in a created file; kNoEntry when the name is bad, the element it would
    // replace is in use, or the file is read only.
    uint32_t Add(uint32_t parent, const std::u16string& name, uint8_t type);
    // Opens an element of a read file; kNoEntry when missing, of the other kind or damaged.
    uint32_t Locate(uint32_t parent, const std::u16string& name, uint8_t type);

    bool Append(uint32_t node, const uint8_t* data, size_t length);
    int64_t ReadStream(uint32_t node, uint64_t position, uint8_t* out, size_t length);

private:
    // The header takes the place of one whole sector, hence the + 1: sector 0 starts at byte 4096
    // with a shift of 12 and at byte 512 with a shift of 9.
    uint64_t SectorOffset(uint32_t sector) const {
        return (static_cast<uint64_t>(sector) + 1) << shift_;
    }
    uint64_t SectorSize() const { return uint64_t{1} << shift_; }

    bool Allocate(uint32_t* sector);
    bool WriteChain(std::vector<uint32_t>& chain, uint64_t offset, const uint8_t* data,
                    size_t length);
    void FreeChain(std::vector<uint32_t>& chain, size_t keep);
    bool Flush(Node& n);
    bool SubtreeOpen(uint32_t node) const;
    void Remove(uint32_t node);
    bool Layout();
    uint32_t BuildTree(const std::vector<uint32_t>& sorted, size_t lo, size_t hi, size_t depth,
                       size_t red_depth, const std::vector<uint32_t>& ids,
                       std::vector<uint8_t>& dir) const;

    bool Follow(const std::vector<uint32_t>& table, uint32_t start, uint64_t needed, uint64_t limit,
                std::vector<uint32_t>& out) const;
    bool ReadHeaderAndTables();
    bool ReadDirectory();
    bool ReadRun(const std::vector<uint32_t>& chain, uint64_t position, uint8_t* out,
                 size_t length) const;

    int fd_ = -1;
    bool writable_ = false;
    // Create uses 12; for a read file the header decides between 9 and 12.
    unsigned shift_ = kWriteShift;
    int handles_ = 0;
    // Elements are never erased, only marked not live, so the indices held by handles stay valid.
    // References into it do not survive a push_back.
    std::vector<Node> nodes_;  // node 0 is the root
    // One entry per sector: the number of the next sector in its chain, or one of the special
    // marks. In a created file it grows together with sector_count_.
    std::vector<uint32_t> fat_;
    // Created files: sectors given back by replaced streams; sectors in use.
    std::vector<uint32_t> free_;
    uint32_t sector_count_ = 0;
    // Read files.
    uint64_t file_sectors_ = 0;  // sectors that the file holds after its header
    bool version3_ = false;
    uint32_t first_dir_ = kEndOfChain;
    uint32_t first_minifat_ = kEndOfChain;
    // The same kind of table for the 64-byte sectors of the mini stream, numbered from the start
    // of that stream.
    std::vector<uint32_t> minifat_;
    std::vector<uint32_t> mini_chain_;  // the regular sectors of the mini stream
    // Bytes of the mini stream that its chain really covers, which may be less than the size in
    // the root entry.
    uint64_t mini_size_ = 0;
};

// ---- created files ----

std::shared_ptr<File> File::Create(const std::filesystem::path& path) {
    auto file = std::make_shared<File>();
    // O_TRUNC empties an existing file at once, long before the layout; until the header is
    // written the path holds no readable storage.
    file->fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file->fd_ < 0) return nullptr;
    file->writable_ = true;
    file->shift_ = kWriteShift;
    Node root;
    root.name = u"Root Entry";
    root.type = kRoot;
    file->nodes_.push_back(std::move(root));
    return file;
}

// Looks at the node itself and everything below it. The explicit work list keeps the depth of the
// tree off the call stack.
bool File::SubtreeOpen(uint32_t node) const {
    std::vector<uint32_t> work{node};
    while (!work.empty()) {
        const Node& n = nodes_[work.back()];
        work.pop_back();
        if (n.open > 0) return true;
        work.insert(work.end(), n.children.begin(), n.children.end());
    }
    return false;
}

// Detaches the node from its parent and gives up its whole subtree. Add calls it only after
// SubtreeOpen said no, since a handle on a removed stream could no longer append.
void File::Remove(uint32_t node) {
    auto& siblings = nodes_[nodes_[node].parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    std::vector<uint32_t> work{node};
    while (!work.empty()) {
        Node& n = nodes_[work.back()];
        work.pop_back();
        n.live = false;
        // The sectors go to free_ and are handed out again by the next Allocate, so replacing a
        // large stream need not grow the file.
        FreeChain(n.chain, 0);
        n.pending.clear();
        n.pending.shrink_to_fit();
        work.insert(work.end(), n.children.begin(), n.children.end());
        n.children.clear();
    }
}

uint32_t File::Add(uint32_t parent, const std::u16string& name, uint8_t type) {
    // The bound on the count keeps every index below kNoEntry.
    if (!writable_ || !ValidName(name) || nodes_.size() >= kNoEntry - 1) return kNoEntry;
    const uint32_t existing = Find(parent, name);
    if (existing != kNoEntry) {
        // Replacing an element that a handle still writes would lose what it writes.
        if (SubtreeOpen(existing)) return kNoEntry;
        // Replacing a storage drops all it contained, not just the entry; the new one starts
        // empty.
        Remove(existing);
    }
    Node n;
    n.name = name;
    n.type = type;
    n.parent = parent;
    // A new stream has a complete, empty chain; WriteChain extends it as data comes.
    n.chain_ready = true;
    const auto index = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back(std::move(n));
    // The parent is looked up again by index because the push_back above may have moved the nodes.
    nodes_[parent].children.push_back(index);
    return index;
}

// Prefers a sector given back earlier and extends the file only when there is none. It fails when
// the sector numbers are used up.
bool File::Allocate(uint32_t* sector) {
    if (!free_.empty()) {
        *sector = free_.back();
        free_.pop_back();
    } else {
        if (sector_count_ >= kMaxRegularSector) return false;
        *sector = sector_count_++;
        fat_.resize(sector_count_, kFreeSector);
    }
    // A fresh sector ends its chain until WriteChain links another one behind it.
    fat_[*sector] = kEndOfChain;
    return true;
}

// Keeps the first `keep` sectors and frees the rest, with the new last sector marked as the end. A
// `keep` beyond the length changes nothing.
void File::FreeChain(std::vector<uint32_t>& chain, size_t keep) {
    for (size_t i = keep; i < chain.size(); ++i) {
        fat_[chain[i]] = kFreeSector;
        free_.push_back(chain[i]);
    }
    chain.resize(std::min(keep, chain.size()));
    if (!chain.empty()) fat_[chain.back()] = kEndOfChain;
}

// Writes `length` bytes at `offset` of a chain of regular sectors, growing the chain.
bool File::WriteChain(std::vector<uint32_t>& chain, uint64_t offset, const uint8_t* data,
                      size_t length) {
    const uint64_t end = offset + length;
    // All sectors are allocated and linked before the first byte is written. If a write then fails
    // the chain is longer than the stream needs, which Layout trims by the stream's size.
    const uint64_t needed = CeilDiv(end, SectorSize());
    while (chain.size() < needed) {
        uint32_t sector = 0;
        if (!Allocate(&sector)) return false;
        // The vector and the table must describe the same chain: the vector serves offsets in
        // memory, the table is what ends up in the file.
        if (!chain.empty()) fat_[chain.back()] = sector;
        chain.push_back(sector);
    }
    uint64_t pos = offset;
    while (pos < end) {
        const size_t index = pos >> shift_;
        const uint64_t within = pos & (SectorSize() - 1);
        size_t run = 1;  // sectors that follow each other in the file go in one write
        while (index + run < needed && chain[index + run] == chain[index + run - 1] + 1) ++run;
        // With 4096-byte sectors, chain 5, 6, 7, 9, offset 4000 and length 10000: the run is 3, so
        // the first write takes 3 * 4096 - 4000 = 8288 bytes from sector 5 on, and the second
        // takes the remaining 1712 at the start of sector 9.
        const uint64_t piece = std::min<uint64_t>(end - pos, run * SectorSize() - within);
        if (!WriteAt(fd_, SectorOffset(chain[index]) + within, data, piece)) return false;
        pos += piece;
        data += piece;
    }
    return true;
}

// Writes the gathered tail of a large stream to its sectors.
bool File::Flush(Node& n) {
    if (!n.big || n.pending.empty()) return true;
    // size already includes the pending bytes, so the difference is where they belong. On failure
    // they stay pending for another attempt.
    if (!WriteChain(n.chain, n.size - n.pending.size(), n.pending.data(), n.pending.size()))
        return false;
    n.pending.clear();
    return true;
}

// Adds to the end of a stream of a created file. Fails on a read file, a replaced element, a
// storage, or a size past 64 bits.
bool File::Append(uint32_t node, const uint8_t* data, size_t length) {
    Node& n = nodes_[node];
    if (!writable_ || !n.live || n.type != kStream) return false;
    if (length == 0) return true;
    if (length > std::numeric_limits<uint64_t>::max() - n.size) return false;
    // From the cutoff on, the stream lives in regular sectors.
    if (n.size + length >= kMiniCutoff) n.big = true;
    // `big` never goes back to false. A stream of 4000 bytes that gets 200 more becomes big with
    // 4200 bytes pending; its first flush then writes from offset 0, so nothing needs to be moved
    // out of a mini stream.
    if (!n.big || n.pending.size() + length < kWriteBehind) {
        n.pending.insert(n.pending.end(), data, data + length);
        n.size += length;
        return true;
    }
    // The gathered bytes must go out first, as they precede `data` in the stream. The new block is
    // then written straight from the caller's buffer, and size grows only when that worked.
    if (!Flush(n) || !WriteChain(n.chain, n.size, data, length)) return false;
    n.size += length;
    return true;
}

// Links the entries of sorted[lo, hi) into a search tree and returns the directory id of its top,
// or kNoEntry for an empty range. Offsets 68 and 72 take the left and right links. `sorted` holds
// node indices, which `ids` turns into directory ids.
uint32_t File::BuildTree(const std::vector<uint32_t>& sorted, size_t lo, size_t hi, size_t depth,
                         size_t red_depth, const std::vector<uint32_t>& ids,
                         std::vector<uint8_t>& dir) const {
    if (lo >= hi) return kNoEntry;
    // Halving the range keeps the depths of the leaves within one level of each other, which is
    // why colouring just the last level is enough for a valid red-black tree.
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t id = ids[sorted[mid]];
    uint8_t* e = dir.data() + static_cast<size_t>(id) * kEntrySize;
    e[67] = depth == red_depth ? kRed : kBlack;
    Put32(e + 68, BuildTree(sorted, lo, mid, depth + 1, red_depth, ids, dir));
    Put32(e + 72, BuildTree(sorted, mid + 1, hi, depth + 1, red_depth, ids, dir));
    return id;
}

// Lays out a created file: the mini stream, the directory, the mini table, the allocation
// table with its extension sectors, and the header.
bool File::Layout() {
    // The order matters: each part takes sectors through WriteChain, so the allocation table can
    // only be sized once all other parts have theirs. After a failure `ok` stays false and the
    // later writes are skipped.
    bool ok = true;
    const uint64_t sector_size = SectorSize();
    const size_t per_sector = sector_size / 4;

    // Directory ids: the root first, then breadth first.
    std::vector<uint32_t> order{0};
    // Maps node indices to directory ids. They differ once an element has been replaced: a removed
    // node is not reached from the root, keeps kNoEntry and is not written.
    std::vector<uint32_t> ids(nodes_.size(), kNoEntry);
    ids[0] = 0;
    for (size_t i = 0; i < order.size(); ++i)
        for (uint32_t child : nodes_[order[i]].children) {
            ids[child] = static_cast<uint32_t>(order.size());
            order.push_back(child);
        }

    // Small streams go into the mini stream; large ones give back unused sectors.
    std::vector<uint8_t> mini;
    std::vector<uint32_t> minifat;
    for (uint32_t index : order) {
        Node& n = nodes_[index];
        if (n.type != kStream) continue;
        if (n.big) {
            ok = ok && Flush(n);
            // Sectors beyond the size can be left by an append that failed halfway; freed here,
            // they serve the parts written below.
            FreeChain(n.chain, CeilDiv(n.size, sector_size));
            n.start = n.chain.empty() ? kEndOfChain : n.chain.front();
        } else if (n.size == 0) {
            n.start = kEndOfChain;
        } else {
            // The next free mini sector. If three are in use, a stream of 100 bytes starts at 3,
            // adds the table entries 4 and end of chain, and the mini stream grows from 192 to 320
            // bytes.
            n.start = static_cast<uint32_t>(minifat.size());
            const uint64_t count = CeilDiv(n.size, kMiniSectorSize);
            for (uint64_t i = 0; i < count; ++i)
                minifat.push_back(i + 1 < count ? n.start + static_cast<uint32_t>(i) + 1
                                                : kEndOfChain);
            mini.insert(mini.end(), n.pending.begin(), n.pending.end());
            // Pads to a whole mini sector, so that the next stream begins where its number in the
            // table says.
            mini.resize(minifat.size() * kMiniSectorSize, 0);
        }
    }
    std::vector<uint32_t> mini_chain;
    if (!mini.empty()) ok = ok && WriteChain(mini_chain, 0, mini.data(), mini.size());

    // The directory, padded with unused entries to whole sectors.
    const size_t per_dir_sector = sector_size / kEntrySize;
    // An entry takes 128 bytes, so 32 fit a sector; a file with 33 elements gets a directory of 64
    // entries.
    std::vector<uint8_t> dir(CeilDiv(order.size(), per_dir_sector) * per_dir_sector * kEntrySize,
                             0);
    for (size_t id = 0; id < dir.size() / kEntrySize; ++id) {
        uint8_t* e = dir.data() + id * kEntrySize;
        // Set for the padding entries too: a zero here would be a link to entry 0, the root.
        Put32(e + 68, kNoEntry);
        Put32(e + 72, kNoEntry);
        Put32(e + 76, kNoEntry);
        if (id >= order.size()) continue;
        const Node& n = nodes_[order[id]];
        for (size_t i = 0; i < n.name.size(); ++i) Put16(e + 2 * i, n.name[i]);
        // The length is in bytes and counts the terminating zero: the 10 units of "Root Entry"
        // give 22.
        Put16(e + 64, static_cast<uint16_t>((n.name.size() + 1) * 2));
        e[66] = n.type;
        // The root belongs to no tree of siblings and stays black; BuildTree sets the colour of
        // all others.
        e[67] = kBlack;
        if (n.type == kStream) {
            Put32(e + 116, n.start);
            Put64(e + 120, n.size);
        } else if (n.type == kRoot) {
            // The root entry has no data of its own, and its start and size describe the mini
            // stream instead.
            Put32(e + 116, mini_chain.empty() ? kEndOfChain : mini_chain.front());
            Put64(e + 120, mini.size());
        }
    }
    // Each storage's children form a red-black tree: a balanced search tree, black but for
    // an incomplete last level, which is red.
    for (uint32_t index : order) {
        const Node& n = nodes_[index];
        if (n.type == kStream || n.children.empty()) continue;
        std::vector<uint32_t> sorted = n.children;
        std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
            return CompareNames(nodes_[a].name, nodes_[b].name) < 0;
        });
        // Finds the depth of the last level. For 5 children the loop passes 1 and 3 and stops at
        // 7, giving depth 2; as 5 is not 7, the two nodes on level 2 become red.
        size_t depth = 0;
        while ((size_t{2} << depth) - 1 < sorted.size()) ++depth;
        const bool full = (size_t{2} << depth) - 1 == sorted.size();
        // A full tree is all black, so the red level is set to a depth that is never reached.
        const size_t red_depth = full ? std::numeric_limits<size_t>::max() : depth;
        const uint32_t top = BuildTree(sorted, 0, sorted.size(), 0, red_depth, ids, dir);
        // Offset 76 links a storage to the top of the tree of its children.
        Put32(dir.data() + static_cast<size_t>(ids[index]) * kEntrySize + 76, top);
    }
    std::vector<uint32_t> dir_chain;
    // The directory can be written only now that the links, colours and the start of the mini
    // stream are in it.
    ok = ok && WriteChain(dir_chain, 0, dir.data(), dir.size());

    std::vector<uint32_t> minifat_chain;
    if (!minifat.empty()) {
        // Fills the last table sector with free entries, since the table is stored in whole
        // sectors.
        minifat.resize(CeilDiv(minifat.size(), per_sector) * per_sector, kFreeSector);
        std::vector<uint8_t> bytes(minifat.size() * 4);
        for (size_t i = 0; i < minifat.size(); ++i) Put32(bytes.data() + 4 * i, minifat[i]);
        ok = ok && WriteChain(minifat_chain, 0, bytes.data(), bytes.size());
    }

    // The allocation table covers every sector, its own and those of its extension.
    const uint64_t base = sector_count_;
    uint64_t fat_count = 0, difat_count = 0;
    for (;;) {
        // Table sectors need table entries themselves, so the counts are raised until they no
        // longer change. With base 1024 and 1024 entries a sector the first round gives 1; that
        // makes 1025 sectors and so 2; 1026 sectors still need 2, and the loop ends.
        const uint64_t f = CeilDiv(base + fat_count + difat_count, per_sector);
        // An extension sector lists one table sector less than it has slots, because its last slot
        // holds the number of the next extension sector.
        const uint64_t d = f > kHeaderFatSlots ? CeilDiv(f - kHeaderFatSlots, per_sector - 1) : 0;
        if (f == fat_count && d == difat_count) break;
        fat_count = f;
        difat_count = d;
    }
    if (base + fat_count + difat_count > kMaxRegularSector) return false;
    sector_count_ = static_cast<uint32_t>(base + fat_count + difat_count);
    // Entries past the last sector of the file stay free.
    fat_.resize(fat_count * per_sector, kFreeSector);
    for (uint64_t i = 0; i < fat_count; ++i) fat_[base + i] = kFatSector;
    for (uint64_t i = 0; i < difat_count; ++i) fat_[base + fat_count + i] = kDifatSector;
    {
        std::vector<uint8_t> bytes(fat_.size() * 4);
        for (size_t i = 0; i < fat_.size(); ++i) Put32(bytes.data() + 4 * i, fat_[i]);
        // The table sectors lie side by side from `base` on, so one write covers them all.
        ok = ok &&
             WriteAt(fd_, SectorOffset(static_cast<uint32_t>(base)), bytes.data(), bytes.size());
    }
    for (uint64_t d = 0; d < difat_count; ++d) {
        std::vector<uint8_t> bytes(sector_size);
        for (size_t i = 0; i + 1 < per_sector; ++i) {
            // With 1024 slots the first extension sector lists table sectors 109 to 1131 and the
            // second goes on at 1132.
            const uint64_t fat_index = kHeaderFatSlots + d * (per_sector - 1) + i;
            Put32(bytes.data() + 4 * i,
                  fat_index < fat_count ? static_cast<uint32_t>(base + fat_index) : kFreeSector);
        }
        const uint32_t next =
            d + 1 < difat_count ? static_cast<uint32_t>(base + fat_count + d + 1) : kEndOfChain;
        Put32(bytes.data() + sector_size - 4, next);
        ok = ok && WriteAt(fd_, SectorOffset(static_cast<uint32_t>(base + fat_count + d)),
                           bytes.data(), bytes.size());
    }

    // A whole sector long, as SectorOffset expects; the bytes after the first 512 stay zero.
    std::vector<uint8_t> header(sector_size, 0);
    uint8_t* h = header.data();
    std::memcpy(h, kSignature, sizeof kSignature);
    Put16(h + 24, 0x003E);
    Put16(h + 26, 4);
    Put16(h + 28, 0xFFFE);
    Put16(h + 30, static_cast<uint16_t>(shift_));
    Put16(h + 32, kMiniShift);
    Put32(h + 40, static_cast<uint32_t>(dir_chain.size()));
    Put32(h + 44, static_cast<uint32_t>(fat_count));
    Put32(h + 48, dir_chain.empty() ? kEndOfChain : dir_chain.front());
    Put32(h + 56, static_cast<uint32_t>(kMiniCutoff));
    Put32(h + 60, minifat_chain.empty() ? kEndOfChain : minifat_chain.front());
    Put32(h + 64, static_cast<uint32_t>(minifat_chain.size()));
    Put32(h + 68, difat_count ? static_cast<uint32_t>(base + fat_count) : kEndOfChain);
    Put32(h + 72, static_cast<uint32_t>(difat_count));
    for (size_t i = 0; i < kHeaderFatSlots; ++i)
        Put32(h + 76 + 4 * i, i < fat_count ? static_cast<uint32_t>(base + i) : kFreeSector);
    // The header goes last, so that a file whose layout failed is not taken for sound.
    ok = ok && ftruncate(fd_, static_cast<off_t>(SectorOffset(sector_count_))) == 0;
    ok = ok && WriteAt(fd_, 0, header.data(), header.size());
    return ok;
}

// ---- read files ----

// Collects `needed` entries of a chain (or, with `needed` at its maximum, the whole chain up
// to its end mark).  Fails on a number outside the table or `limit`, a sector met twice, or
// a chain that ends early.
bool File::Follow(const std::vector<uint32_t>& table, uint32_t start, uint64_t needed,
                  uint64_t limit, std::vector<uint32_t>& out) const {
    const bool to_end = needed == std::numeric_limits<uint64_t>::max();
    // A sector number must be valid both in the file and as an index into the table, so the
    // smaller bound counts.
    limit = std::min<uint64_t>(limit, table.size());
    out.clear();
    // Refused before anything is followed: a chain can't hold more different sectors than there
    // are.
    if (!to_end && needed > limit) return false;
    std::vector<bool> seen(limit, false);
    uint32_t sector = start;
    while (to_end || out.size() < needed) {
        if (to_end && sector == kEndOfChain) return true;
        // Together the two tests bound the loop at `limit` steps even when the table contains a
        // cycle. An end mark met too early is a number past the limit and fails here as well.
        if (sector >= limit || seen[sector]) return false;
        seen[sector] = true;
        out.push_back(sector);
        sector = table[sector];
    }
    return true;
}

// Reads the header, the allocation table and the mini table into memory. Numbers from the file are
// checked against its real size before they are used as offsets or sizes.
bool File::ReadHeaderAndTables() {
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto file_size = static_cast<uint64_t>(st.st_size);
    uint8_t h[kHeaderSize];
    if (file_size < kHeaderSize || !ReadAt(fd_, 0, h, sizeof h)) return false;
    if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return false;
    const uint16_t major = Get16(h + 26);
    shift_ = Get16(h + 30);
    // Only two pairs are taken: version 3 with 512-byte sectors and version 4 with 4096-byte ones.
    if (!((major == 3 && shift_ == 9) || (major == 4 && shift_ == 12))) return false;
    if (Get16(h + 28) != 0xFFFE || Get16(h + 32) != kMiniShift) return false;
    if (Get32(h + 56) != kMiniCutoff) return false;
    version3_ = major == 3;
    const uint64_t sector_size = SectorSize();
    const size_t per_sector = sector_size / 4;
    // The first sector belongs to the header. Rounding up admits a last sector that is cut short:
    // 5000 bytes with 512-byte sectors give 4488 / 512, so 9. A read that needs its absent bytes
    // still fails in ReadAt.
    file_sectors_ = file_size > sector_size ? CeilDiv(file_size - sector_size, sector_size) : 0;

    // Where the allocation table lies: the header's slots, then the extension chain.
    const uint32_t fat_count = Get32(h + 44);
    // Keeps a wrong count from causing a huge allocation below.
    if (fat_count > file_sectors_) return false;
    std::vector<uint32_t> fat_sectors;
    for (size_t i = 0; i < kHeaderFatSlots && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(Get32(h + 76 + 4 * i));
    uint32_t difat = Get32(h + 68);
    std::vector<uint8_t> sector(sector_size);
    std::vector<bool> seen_difat(file_sectors_, false);
    while (fat_sectors.size() < fat_count) {
        // A repeated extension sector would list the same table sectors again, so a cycle fails
        // the open.
        if (difat >= file_sectors_ || seen_difat[difat]) return false;
        seen_difat[difat] = true;
        if (!ReadAt(fd_, SectorOffset(difat), sector.data(), sector.size())) return false;
        for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_count; ++i)
            fat_sectors.push_back(Get32(sector.data() + 4 * i));
        // The last slot leads to the next extension sector; it is not a table sector.
        difat = Get32(sector.data() + sector_size - 4);
    }
    fat_.resize(fat_sectors.size() * per_sector);
    for (size_t i = 0; i < fat_sectors.size(); ++i) {
        if (fat_sectors[i] >= file_sectors_) return false;
        if (!ReadAt(fd_, SectorOffset(fat_sectors[i]), sector.data(), sector.size())) return false;
        for (size_t j = 0; j < per_sector; ++j)
            fat_[i * per_sector + j] = Get32(sector.data() + 4 * j);
    }

    first_dir_ = Get32(h + 48);
    first_minifat_ = Get32(h + 60);
    // A file without a mini table is accepted. A small but not empty stream in it then fails in
    // Locate, because the empty table makes the limit 0.
    if (first_minifat_ != kEndOfChain && Get32(h + 64) != 0) {
        std::vector<uint32_t> chain;
        if (!Follow(fat_, first_minifat_, std::numeric_limits<uint64_t>::max(), file_sectors_,
                    chain))
            return false;
        minifat_.resize(chain.size() * per_sector);
        for (size_t i = 0; i < chain.size(); ++i) {
            if (!ReadAt(fd_, SectorOffset(chain[i]), sector.data(), sector.size())) return false;
            for (size_t j = 0; j < per_sector; ++j)
                minifat_[i * per_sector + j] = Get32(sector.data() + 4 * j);
        }
    }
    return true;
}

// Turns the directory into nodes_. A node's index follows from the order of the walk and differs
// from its directory id, so parents and children are stored as node indices.
bool File::ReadDirectory() {
    std::vector<uint32_t> chain;
    if (!Follow(fat_, first_dir_, std::numeric_limits<uint64_t>::max(), file_sectors_, chain) ||
        chain.empty())
        return false;
    std::vector<uint8_t> dir(chain.size() << shift_);
    if (!ReadRun(chain, 0, dir.data(), dir.size())) return false;
    const size_t count = dir.size() / kEntrySize;
    auto entry = [&](uint32_t id) { return dir.data() + static_cast<size_t>(id) * kEntrySize; };
    auto node_of = [&](uint32_t id, uint32_t parent) {
        const uint8_t* e = entry(id);
        Node n;
        // The length field is only an upper bound, itself limited to the 32 units that fit the
        // entry; a zero unit ends the name sooner.
        const size_t units = std::min<size_t>(Get16(e + 64) / 2, kMaxNameUnits + 1);
        for (size_t i = 0; i < units; ++i) {
            const char16_t c = Get16(e + 2 * i);
            if (c == 0) break;
            n.name.push_back(c);
        }
        n.type = e[66];
        n.parent = parent;
        n.start = Get32(e + 116);
        n.size = Get64(e + 120);
        if (version3_) n.size &= 0xFFFFFFFFu;  // the high half is not used in this version
        return n;
    };

    if (entry(0)[66] != kRoot) return false;
    std::vector<bool> seen(count, false);
    seen[0] = true;
    nodes_.push_back(node_of(0, kNoEntry));
    // Walk every storage's tree of children; each entry may appear once in the whole file.
    std::vector<std::pair<uint32_t, uint32_t>> storages{{0, Get32(entry(0) + 76)}};
    while (!storages.empty()) {
        // Copies the pair, since pop_back destroys the original.
        const auto [parent, top] = storages.back();
        storages.pop_back();
        std::vector<uint32_t> work{top};
        while (!work.empty()) {
            const uint32_t id = work.back();
            work.pop_back();
            if (id == kNoEntry) continue;
            // Refuses links outside the directory and entries met before, so a cycle or an entry
            // shared by two storages fails the open instead of looping.
            if (id >= count || seen[id]) return false;
            seen[id] = true;
            const uint8_t* e = entry(id);
            if (e[66] != kStorage && e[66] != kStream) return false;
            const auto index = static_cast<uint32_t>(nodes_.size());
            nodes_.push_back(node_of(id, parent));
            nodes_[parent].children.push_back(index);
            // The child link counts for storages only; in a stream entry it is ignored. The new
            // storage waits in the list until the tree of the current one is done.
            if (e[66] == kStorage) storages.emplace_back(index, Get32(e + 76));
            // The right link is pushed first so that the left one is taken first.
            work.push_back(Get32(e + 72));
            work.push_back(Get32(e + 68));
        }
    }

    // The mini stream is the root's data; a chain shorter than its size shortens it.
    const Node& root = nodes_[0];
    if (root.start != kEndOfChain && root.size > 0) {
        const uint64_t needed = CeilDiv(root.size, SectorSize());
        if (!Follow(fat_, root.start, std::numeric_limits<uint64_t>::max(), file_sectors_,
                    mini_chain_))
            return false;
        if (mini_chain_.size() > needed) mini_chain_.resize(needed);
        // A root size of 10000 with a chain of two 4096-byte sectors gives 8192. Streams within
        // that part can still be read, and Locate refuses those that need more.
        mini_size_ = std::min<uint64_t>(root.size, mini_chain_.size() << shift_);
    }
    return true;
}

std::shared_ptr<File> File::Open(const std::filesystem::path& path) {
    auto file = std::make_shared<File>();
    file->fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd_ < 0) return nullptr;
    // Dropping `file` on failure closes the descriptor through the destructor.
    if (!file->ReadHeaderAndTables() || !file->ReadDirectory()) return nullptr;
    return file;
}

// Follows a stream's chain the first time it is opened, so damage to one chain spoils only that
// stream and not the whole file. In a created file it finds nothing: what was written can be
// opened only after the file is complete and opened anew.
uint32_t File::Locate(uint32_t parent, const std::u16string& name, uint8_t type) {
    if (writable_) return kNoEntry;
    const uint32_t index = Find(parent, name);
    if (index == kNoEntry || nodes_[index].type != type) return kNoEntry;
    Node& n = nodes_[index];
    if (type == kStream && !n.chain_ready) {
        if (n.size == 0) {
            n.chain.clear();
        } else if (n.size < kMiniCutoff) {
            n.mini = true;
            // The size alone tells which table to use. 100 bytes need 2 entries of the mini table;
            // a stream of 5000 bytes in a file with 512-byte sectors needs 10 of the regular one.
            if (!Follow(minifat_, n.start, CeilDiv(n.size, kMiniSectorSize),
                        CeilDiv(mini_size_, kMiniSectorSize), n.chain))
                return kNoEntry;
        } else if (!Follow(fat_, n.start, CeilDiv(n.size, SectorSize()), file_sectors_, n.chain)) {
            return kNoEntry;
        }
        n.chain_ready = true;
    }
    return index;
}

// Reads bytes of a chain of regular sectors, joining sectors that follow each other.
bool File::ReadRun(const std::vector<uint32_t>& chain, uint64_t position, uint8_t* out,
                   size_t length) const {
    const uint64_t end = position + length;
    while (position < end) {
        const size_t index = position >> shift_;
        if (index >= chain.size()) return false;
        const uint64_t within = position & (SectorSize() - 1);
        size_t run = 1;
        // Extends the run only while the request still reaches past it, so a small read from a
        // long unbroken chain does not scan all of it.
        while (index + run < chain.size() && chain[index + run] == chain[index + run - 1] + 1 &&
               run * SectorSize() - within < end - position)
            ++run;
        const uint64_t piece = std::min<uint64_t>(end - position, run * SectorSize() - within);
        if (!ReadAt(fd_, SectorOffset(chain[index]) + within, out, piece)) return false;
        position += piece;
        out += piece;
    }
    return true;
}

// Returns the number of bytes read, 0 at or after the end, or -1 on failure. A request past the
// end is cut to what is there; within that, it is all or nothing.
int64_t File::ReadStream(uint32_t node, uint64_t position, uint8_t* out, size_t length) {
    const Node& n = nodes_[node];
    if (writable_ || n.type != kStream || !n.chain_ready) return -1;
    if (position >= n.size) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, n.size - position));
    if (!n.mini) return ReadRun(n.chain, position, out, length) ? static_cast<int64_t>(length) : -1;
    size_t done = 0;
    while (done < length) {
        const uint64_t at = position + done;
        const uint64_t within = at & (kMiniSectorSize - 1);
        const size_t piece =
            static_cast<size_t>(std::min<uint64_t>(length - done, kMiniSectorSize - within));
        // With chain 3, 9 and position 70 the index is 1 and `within` is 6, so the byte lies at 9
        // * 64 + 6 = 582 of the mini stream.
        const uint64_t in_mini =
            (static_cast<uint64_t>(n.chain[at >> kMiniShift]) << kMiniShift) + within;
        // The last mini sector may be covered only in part when the mini stream was shortened.
        if (in_mini + piece > mini_size_) return -1;
        if (!ReadRun(mini_chain_, in_mini, out + done, piece)) return -1;
        done += piece;
    }
    return static_cast<int64_t>(length);
}

// ---- handles ----

Storage::Storage(std::shared_ptr<File> file, uint32_t node) : file_(std::move(file)), node_(node) {
    // Uses the member, since the parameter has been moved from by now.
    file_->AddHandle(node_);
}

// The result is lost here. A caller who must know whether a created file was written calls Release
// itself.
Storage::~Storage() {
    Release();
}

// Emptying file_ first makes a second call, or the destructor after it, a harmless true, so a
// handle is counted down once. Every other method of a released handle finds file_ null and gives
// its failure or empty result.
bool Storage::Release() {
    if (!file_) return true;
    auto file = std::move(file_);
    return file->DropHandle(node_);
}

std::unique_ptr<Storage> Storage::CreateFile(const std::filesystem::path& path) {
    auto file = File::Create(path);
    if (!file) return nullptr;
    return std::unique_ptr<Storage>(new Storage(std::move(file), 0));
}

std::unique_ptr<Storage> Storage::OpenFile(const std::filesystem::path& path) {
    auto file = File::Open(path);
    if (!file) return nullptr;
    return std::unique_ptr<Storage>(new Storage(std::move(file), 0));
}

// Compares the first eight bytes only; a file that passes may still be refused by OpenFile.
bool Storage::IsStorageFile(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t magic[sizeof kSignature];
    const bool ok = ReadAt(fd, 0, magic, sizeof magic) &&
                    std::memcmp(magic, kSignature, sizeof kSignature) == 0;
    close(fd);
    return ok;
}

// An element of the same name, stream or storage, is replaced unless a handle is open on it or
// below it. The new handle shares the File, so it stays usable after this one is released.
std::unique_ptr<Storage> Storage::CreateStorage(std::wstring_view name) {
    if (!file_) return nullptr;
    const uint32_t node = file_->Add(node_, ToUnits(name), kStorage);
    if (node == kNoEntry) return nullptr;
    return std::unique_ptr<Storage>(new Storage(file_, node));
}

std::unique_ptr<Storage> Storage::OpenStorage(std::wstring_view name) {
    if (!file_) return nullptr;
    const uint32_t node = file_->Locate(node_, ToUnits(name), kStorage);
    if (node == kNoEntry) return nullptr;
    return std::unique_ptr<Storage>(new Storage(file_, node));
}

std::unique_ptr<Stream> Storage::CreateStream(std::wstring_view name) {
    if (!file_) return nullptr;
    const uint32_t node = file_->Add(node_, ToUnits(name), kStream);
    if (node == kNoEntry) return nullptr;
    return std::unique_ptr<Stream>(new Stream(file_, node));
}

std::unique_ptr<Stream> Storage::OpenStream(std::wstring_view name) {
    if (!file_) return nullptr;
    const uint32_t node = file_->Locate(node_, ToUnits(name), kStream);
    if (node == kNoEntry) return nullptr;
    return std::unique_ptr<Stream>(new Stream(file_, node));
}

// Direct children only, each with true for a storage and false for a stream. The order is that of
// creation or of the walk in ReadDirectory, not sorted.
std::vector<std::pair<std::wstring, bool>> Storage::Children() const {
    std::vector<std::pair<std::wstring, bool>> children;
    if (!file_) return children;
    for (uint32_t child : file_->At(node_).children) {
        const Node& n = file_->At(child);
        if (!n.live) continue;
        std::string bytes;
        for (char16_t c : n.name) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        children.emplace_back(platform::Utf16leToWide(bytes), n.type == kStorage);
    }
    return children;
}

Stream::Stream(std::shared_ptr<File> file, uint32_t node) : file_(std::move(file)), node_(node) {
    file_->AddHandle(node_);
}

Stream::~Stream() {
    Release();
}

bool Stream::Release() {
    if (!file_) return true;
    auto file = std::move(file_);
    return file->DropHandle(node_);
}

// Moves the position by what was read and returns that count, which is short near the end and 0 at
// it. Returns -1 on failure, on a released handle, and on a stream of a created file.
int64_t Stream::Read(void* buffer, size_t length) {
    if (!file_) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    // Large requests go directly to the caller's buffer. The window may stay as it is, since the
    // contents of a read file do not change under it.
    if (length >= kReadWindow) {
        const int64_t got = file_->ReadStream(node_, position_, out, length);
        if (got > 0) position_ += static_cast<uint64_t>(got);
        return got;
    }
    // Small reads are served from a window read ahead of them.
    if (position_ < window_at_ || position_ + length > window_at_ + window_.size()) {
        // The new window starts at the position itself. With 10 bytes left in the stream and 20
        // asked for, it shrinks to 10 and the read returns 10.
        window_.resize(kReadWindow);
        const int64_t got = file_->ReadStream(node_, position_, window_.data(), window_.size());
        if (got < 0) {
            // The buffer may be partly overwritten by now, so it must not serve a later read.
            window_.clear();
            return -1;
        }
        window_.resize(static_cast<size_t>(got));
        window_at_ = position_;
    }
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(length, window_at_ + window_.size() - position_));
    if (n) std::memcpy(out, window_.data() + (position_ - window_at_), n);
    position_ += n;
    return static_cast<int64_t>(n);
}

// Always appends; position_ belongs to Read and plays no part here.
bool Stream::Write(const void* buffer, size_t length) {
    return file_ && file_->Append(node_, static_cast<const uint8_t*>(buffer), length);
}

// Includes bytes that are gathered but not yet in the file.
uint64_t Stream::Size() const {
    return file_ ? file_->At(node_).size : 0;
}

}  // namespace cfb
