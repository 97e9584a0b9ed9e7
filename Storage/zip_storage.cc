#include "Storage/zip_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/text.h"
#include "platform/thread_pool.h"

namespace Orvane3 {

namespace {

constexpr unsigned long kUtf8NameFlag = 1u << 11;  // general-purpose bit 11
constexpr unsigned long kEncryptedFlag = 1u << 0;
constexpr size_t kMaxEntryNameBytes = 0xFFFF;  // the zip format's 16-bit name length
// unzReadCurrentFile answers in an int: read in pieces that fit.
constexpr uint32_t kReadChunk = 1u << 30;
constexpr size_t kReadWindow = 64 * 1024;  // bytes inflated ahead for small reads

// Opens an archive to read only when it is a regular file: the open of a FIFO would wait for
// a writer for ever, and a device never ends.  The descriptor is opened without blocking and
// checked before minizip gets it as a stream.
voidpf OpenRegularFile(voidpf opaque, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename)
        return nullptr;
    const int fd =
        ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    if (opaque) *static_cast<int*>(opaque) = fd;  // the file itself, for reading it in large pieces
    return file;
}

// Lookup key of an entry name: case-insensitive for a to z only.
std::wstring NameKey(std::wstring_view name) {
    return platform::AsciiUpper(name);
}

// ---- deflating written entries
//
// Every entry is written raw: its deflate stream is made here.  An entry that ends within one
// block is deflated in one piece when it ends, as zlib would at its default level.  A longer
// one is cut into blocks that the storage's own threads deflate at the same time, each primed
// with the 32 KiB before it (so that matches reach back across a block's start as in one
// stream) and ended on a byte boundary by a sync flush, the last by the stream's end; the
// pieces are written in order and make one ordinary deflate stream, which every inflater
// reads.  The blocks' checksums are combined into the entry's.

// The progress hook of the calling thread (SetStorageProgress) and what it was told last.
thread_local StorageProgressFunc t_progress = nullptr;
thread_local void* t_progress_context = nullptr;

void Progress(uint64_t done, uint64_t total) {
    if (t_progress) t_progress(t_progress_context, done, total);
}

constexpr size_t kDeflateBlock = size_t{1} << 20;
constexpr size_t kDictionaryBytes = size_t{32} << 10;

size_t DeflateThreads() {
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores, 1, 8);
}

platform::ThreadPool& DeflatePool() {
    // Lives as long as the process: a save that is still deflating keeps using it.
    static platform::ThreadPool* const pool = new platform::ThreadPool(DeflateThreads());
    return *pool;
}

// Raw deflate at the default level of `length` bytes after `dictionary` bytes of priming,
// ended by `flush` (Z_SYNC_FLUSH or Z_FINISH).
bool DeflateBytes(const uint8_t* dictionary, size_t dictionary_length, const uint8_t* in,
                  size_t length, int flush, std::vector<uint8_t>& out) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return false;
    bool ok = dictionary_length == 0 ||
              deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionary_length)) == Z_OK;
    // The bound leaves out the flush markers: a few bytes more, and more rounds if need be.
    out.resize(deflateBound(&z, static_cast<uLong>(length)) + 64);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(length);
    while (ok) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int rc = deflate(&z, flush);
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_out != 0)) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) ok = false;
        out.resize(out.size() * 2);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return ok;
}

// One block deflated on a pool thread.  Everything it touches it shares with the deflater, so
// that a deflater given up while blocks are still being deflated leaves them nothing gone.
struct DeflateJob {
    std::vector<uint8_t> input;  // the priming bytes, then the block
    size_t dictionary = 0;
    int flush = Z_SYNC_FLUSH;
    std::vector<uint8_t> output;
    uLong crc = 0;
    bool ok = false;
    bool done = false;  // under the deflater's mutex
};

struct DeflateSync {
    std::mutex mutex;
    std::condition_variable finished;
};

class EntryDeflater {
public:
    // `written` counts the bytes of the archive's streams deflated so far.
    explicit EntryDeflater(uint64_t* written)
        : sync_(std::make_shared<DeflateSync>()), written_(written) {
        block_.reserve(kDeflateBlock);
    }

    bool Write(zipFile writer, const uint8_t* data, size_t length) {
        if (failed_) return false;
        while (length > 0) {
            const size_t n = std::min(length, kDeflateBlock - block_.size());
            block_.insert(block_.end(), data, data + n);
            data += n;
            length -= n;
            if (block_.size() == kDeflateBlock) {
                Submit(Z_SYNC_FLUSH);
                if (!WriteDone(writer, false)) return false;
            }
        }
        return true;
    }

    // Writes the rest of the stream; the entry's size and checksum.
    bool Finish(zipFile writer, uint64_t& size, uLong& crc) {
        if (!failed_) {
            if (jobs_.empty() && !parallel_) {
                // One piece on this thread.
                std::vector<uint8_t> out;
                const uLong sum = crc32(0, block_.data(), static_cast<uInt>(block_.size()));
                if (!DeflateBytes(nullptr, 0, block_.data(), block_.size(), Z_FINISH, out) ||
                    !Put(writer, out))
                    failed_ = true;
                Combine(sum, block_.size());
            } else {
                Submit(Z_FINISH);
                WriteDone(writer, true);
            }
        }
        size = size_;
        crc = crc_;
        return !failed_;
    }

private:
    // Hands the block held to the pool (the last one of the stream with Z_FINISH).
    void Submit(int flush) {
        parallel_ = true;
        auto job = std::make_shared<DeflateJob>();
        job->dictionary = tail_.size();
        job->flush = flush;
        job->input.reserve(tail_.size() + block_.size());
        job->input.insert(job->input.end(), tail_.begin(), tail_.end());
        job->input.insert(job->input.end(), block_.begin(), block_.end());
        const size_t keep = std::min(block_.size(), kDictionaryBytes);
        tail_.assign(block_.end() - static_cast<std::ptrdiff_t>(keep), block_.end());
        block_.clear();
        jobs_.push_back(job);
        auto sync = sync_;
        auto work = [job, sync] {
            const uint8_t* in = job->input.data();
            const size_t length = job->input.size() - job->dictionary;
            job->crc = crc32(0, in + job->dictionary, static_cast<uInt>(length));
            const bool ok = DeflateBytes(in, job->dictionary, in + job->dictionary, length,
                                         job->flush, job->output);
            std::lock_guard<std::mutex> lock(sync->mutex);
            job->ok = ok;
            job->done = true;
            sync->finished.notify_all();
        };
        if (!DeflatePool().Queue(work)) work();  // no pool at the process's end: here
    }

    // Writes the blocks deflated at the front, in order; waits for the front while more are
    // under way than the pool keeps busy, or for all of them when `all`.
    bool WriteDone(zipFile writer, bool all) {
        const size_t in_flight = 2 * DeflateThreads();
        while (!jobs_.empty()) {
            std::shared_ptr<DeflateJob> front = jobs_.front();
            {
                std::unique_lock<std::mutex> lock(sync_->mutex);
                if (!front->done && !all && jobs_.size() <= in_flight) return !failed_;
                sync_->finished.wait(lock, [&] { return front->done; });
            }
            jobs_.pop_front();
            if (!failed_ && (!front->ok || !Put(writer, front->output))) failed_ = true;
            Combine(front->crc, front->input.size() - front->dictionary);
            *written_ += front->input.size() - front->dictionary;
            Progress(*written_, 0);
        }
        return !failed_;
    }

    bool Put(zipFile writer, const std::vector<uint8_t>& bytes) {
        return bytes.empty() || zipWriteInFileInZip(writer, bytes.data(),
                                                    static_cast<unsigned>(bytes.size())) == ZIP_OK;
    }

    void Combine(uLong crc, size_t length) {
        crc_ = size_ == 0 ? crc : crc32_combine64(crc_, crc, static_cast<z_off64_t>(length));
        size_ += length;
    }

    std::shared_ptr<DeflateSync> sync_;
    uint64_t* const written_;
    std::vector<uint8_t> block_;  // bytes not handed to a job yet
    std::vector<uint8_t> tail_;   // the last bytes handed on: the next block's priming
    std::deque<std::shared_ptr<DeflateJob>> jobs_;  // in stream order
    bool parallel_ = false;
    bool failed_ = false;
    uint64_t size_ = 0;
    uLong crc_ = 0;
};

// Inflates `length` bytes of the entry open in the reader; the bytes it gave (fewer when the
// entry is damaged or ends early).
uint64_t ReadEntry(unzFile reader, uint8_t* out, uint64_t length) {
    uint64_t done = 0;
    while (done < length) {
        const auto piece = static_cast<unsigned>(std::min<uint64_t>(length - done, kReadChunk));
        const int got = unzReadCurrentFile(reader, out + done, piece);
        if (got <= 0) break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

}  // namespace

// ---- inflating large read entries ahead
//
// A large entry is opened raw and inflated here, on a pool thread, into a few pieces ahead of
// its reader, so that a reader that works on what it read (a restore of runs) costs about what
// the inflate does.  The reader checksums the pieces as it takes them, compares the sum with the
// archive's once the whole entry came out, and refuses an entry whose data is damaged or ends
// before its size.  The archive's reader is used by one thread at a time: every other use of it
// stops the inflate first.

constexpr uint64_t kInflateAheadMin = uint64_t{1} << 20;  // entries at least this large
constexpr size_t kPieceBytes = size_t{512} << 10;
constexpr size_t kPiecesAhead = 6;
constexpr size_t kCompressedRead = size_t{256} << 10;

class EntryInflater {
public:
    // `method` 0 (stored) or Z_DEFLATED, the entry opened raw in `reader`; its `compressed`
    // bytes are read from `file` (the archive opened once more) where the reader stands.
    EntryInflater(unzFile reader, int file, int method, uint64_t size, uint64_t compressed,
                  uLong crc, uint64_t* taken, uint64_t total)
        : state_(std::make_shared<State>()), size_(size), crc_(crc), archiveTaken_(taken),
          archiveTotal_(total) {
        state_->reader = reader;
        state_->file = file;
        state_->at = file >= 0 ? unzGetCurrentFileZStreamPos64(reader) : 0;
        state_->left = compressed;
        state_->method = method;
        state_->size = size;
        auto state = state_;
        state->running = true;
        if (!DeflatePool().Queue([state] { Work(*state); })) Work(*state);
    }
    ~EntryInflater() { Stop(); }

    // Copies the next `length` bytes of the entry; false once it turned out damaged.
    bool Read(uint8_t* out, uint64_t length) {
        while (length > 0 && !damaged_) {
            if (at_ == current_.size() && !Next()) break;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length, current_.size() - at_));
            std::memcpy(out, current_.data() + at_, n);
            at_ += n;
            out += n;
            length -= n;
        }
        return !damaged_ && length == 0;
    }
    // True once every byte came out and the checksum matched.
    bool Whole() const { return !damaged_ && taken_ == size_ && sum_ == crc_; }
    bool Damaged() const { return damaged_; }
    // Ends the inflate and waits for it: the archive's reader is the caller's again.
    void Stop() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->stop = true;
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return !state_->running; });
    }

private:
    struct State {
        ~State() {
            if (file >= 0) ::close(file);
        }
        unzFile reader = nullptr;
        int file = -1;       // the archive, read directly in large pieces (-1: through minizip)
        uint64_t at = 0;     // where the entry's bytes not read yet begin in it
        uint64_t left = 0;   // of them
        int method = 0;
        uint64_t size = 0;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::vector<uint8_t>> ready;  // pieces in order
        std::vector<std::vector<uint8_t>> spare;
        size_t out = 0;  // pieces made and not given back
        bool stop = false;
        bool running = false;
        bool ended = false;   // every piece is made
        bool failed = false;  // the data is damaged or ends early
    };

    // Waits for the next piece; false when none comes.
    bool Next() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (!current_.empty() || current_.capacity() > 0) {
            state_->spare.push_back(std::move(current_));
            --state_->out;
            state_->changed.notify_all();
        }
        current_ = {};
        at_ = 0;
        state_->changed.wait(lock, [&] { return !state_->ready.empty() || !state_->running; });
        if (state_->ready.empty()) {
            damaged_ = true;  // ended before its size, or damaged
            return false;
        }
        current_ = std::move(state_->ready.front());
        state_->ready.pop_front();
        lock.unlock();
        taken_ += current_.size();
        *archiveTaken_ += current_.size();
        Progress(*archiveTaken_, archiveTotal_);
        sum_ = crc32_z(sum_, current_.data(), current_.size());
        if (taken_ == size_ && sum_ != crc_) damaged_ = true;
        return true;
    }

    // The next bytes of the entry as stored (at most `length`); 0 at its end, -1 on failure.
    static int64_t Fetch(State& state, uint8_t* out, size_t length) {
        if (state.file < 0)
            return unzReadCurrentFile(state.reader, out, static_cast<unsigned>(length));
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, state.left));
        if (n == 0) return 0;
        const ssize_t got = ::pread(state.file, out, n, static_cast<off_t>(state.at));
        if (got <= 0) return -1;
        state.at += static_cast<uint64_t>(got);
        state.left -= static_cast<uint64_t>(got);
        return got;
    }

    static void Work(State& state) {
        z_stream z{};
        bool ok = state.method == 0 || inflateInit2(&z, -MAX_WBITS) == Z_OK;
        const bool inflating = ok && state.method != 0;
        std::vector<uint8_t> in(kCompressedRead);
        uint64_t made = 0;
        bool stream_end = false;
        while (ok && made < state.size) {
            std::vector<uint8_t> piece;
            {
                std::unique_lock<std::mutex> lock(state.mutex);
                state.changed.wait(lock, [&] { return state.stop || state.out < kPiecesAhead; });
                if (state.stop) break;
                ++state.out;
                if (!state.spare.empty()) {
                    piece = std::move(state.spare.back());
                    state.spare.pop_back();
                }
            }
            piece.resize(static_cast<size_t>(std::min<uint64_t>(kPieceBytes, state.size - made)));
            size_t filled = 0;
            while (ok && filled < piece.size()) {
                if (!inflating) {
                    const int64_t got =
                        Fetch(state, piece.data() + filled, piece.size() - filled);
                    if (got <= 0) ok = false;
                    filled += got > 0 ? static_cast<size_t>(got) : 0;
                    continue;
                }
                if (z.avail_in == 0) {
                    const int64_t got = Fetch(state, in.data(), in.size());
                    if (got <= 0) {
                        ok = false;
                        break;
                    }
                    z.next_in = in.data();
                    z.avail_in = static_cast<uInt>(got);
                }
                z.next_out = piece.data() + filled;
                z.avail_out = static_cast<uInt>(piece.size() - filled);
                const int rc = inflate(&z, Z_NO_FLUSH);
                filled = piece.size() - z.avail_out;
                if (rc == Z_STREAM_END) {
                    stream_end = true;
                    if (filled < piece.size()) ok = false;  // the entry ends before its size
                } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    ok = false;
                }
                if (stream_end) break;
            }
            piece.resize(filled);
            made += filled;
            std::lock_guard<std::mutex> lock(state.mutex);
            if (filled > 0) {
                state.ready.push_back(std::move(piece));
            } else {
                --state.out;
            }
            state.changed.notify_all();
        }
        if (inflating) inflateEnd(&z);
        std::lock_guard<std::mutex> lock(state.mutex);
        state.failed = !ok;
        state.ended = true;
        state.running = false;
        state.changed.notify_all();
    }

    std::shared_ptr<State> state_;
    const uint64_t size_;
    const uLong crc_;
    uint64_t* const archiveTaken_;
    const uint64_t archiveTotal_;
    std::vector<uint8_t> current_;  // the piece being handed out
    size_t at_ = 0;
    uint64_t taken_ = 0;
    uLong sum_ = 0;
    bool damaged_ = false;
};

struct ZipArchive {
    zipFile writer = nullptr;
    unzFile reader = nullptr;
    // Every opening of an entry gets a new token; `open_token` is the entry open now (0: none).
    uint64_t next_token = 1;
    uint64_t open_token = 0;
    std::wstring open_name;
    // Read archives: the entries in directory order and the first position of every key.
    std::vector<std::wstring> names;
    std::unordered_map<std::wstring, unz64_file_pos> first_by_key;
    // Written archives: the deflate of the entry open now (null: none is open).
    std::unique_ptr<EntryDeflater> deflater;
    // Read archives: the inflate of the open entry under way on a pool thread (null: none).
    EntryInflater* inflating = nullptr;
    // Bytes of the streams deflated, or inflated ahead and taken, so far; the sum of the sizes
    // of a read archive's streams.
    uint64_t written = 0;
    uint64_t taken = 0;
    uint64_t total = 0;
    int fd = -1;  // a read archive's file (minizip's, open while the reader is)

    // Stops that inflate: the reader is this thread's again.
    void Settle() {
        if (inflating) inflating->Stop();
        inflating = nullptr;
    }

    bool IsOpen() const { return writer != nullptr || reader != nullptr; }

    // Ends the entry open for writing: the rest of its stream, then its size and checksum.
    bool EndWrite() {
        if (!deflater) return true;
        uint64_t size = 0;
        uLong crc = 0;
        const bool written = deflater->Finish(writer, size, crc);
        deflater.reset();
        return zipCloseFileInZipRaw64(writer, size, crc) == ZIP_OK && written;
    }

    bool Write(const void* buffer, uint32_t length) {
        return deflater && deflater->Write(writer, static_cast<const uint8_t*>(buffer), length);
    }

    // Opens a new entry for writing after ending the one open before.  Returns its token, 0
    // on failure.
    uint64_t BeginWrite(const std::wstring& name) {
        if (!writer) return 0;
        open_token = 0;
        if (!EndWrite()) return 0;
        const std::string bytes = platform::WideToUtf8(name);
        if (bytes.size() > kMaxEntryNameBytes) return 0;
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        zip_fileinfo info{};
        info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
        info.dosDate = 0;
        info.internal_fa = 0;
        info.external_fa = 0;
        const int rc =
            zipOpenNewFileInZip4_64(writer, bytes.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, /*raw=*/1, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NameFlag, /*zip64=*/1);
        if (rc != ZIP_OK) return 0;
        deflater = std::make_unique<EntryDeflater>(&written);
        open_token = next_token++;
        open_name = name;
        return open_token;
    }

    // Positions the reader on the first entry of that name (case-insensitive for a-z).
    bool Locate(const std::wstring& name) {
        if (!reader) return false;
        Settle();
        auto it = first_by_key.find(NameKey(name));
        if (it == first_by_key.end()) return false;
        return unzGoToFilePos64(reader, &it->second) == UNZ_OK;
    }

    bool Contains(const std::wstring& name) const {
        return reader && first_by_key.count(NameKey(name)) != 0;
    }

    // Ends the open entry when it lies in the container of that prefix (the container's own
    // directory entry or anything below it).  A container therefore never ends an entry that
    // another part of the tree opened after it.
    bool EndEntryUnder(const std::wstring& prefix) {
        if (open_token == 0 || open_name.compare(0, prefix.size(), prefix) != 0) return true;
        open_token = 0;
        if (writer) return EndWrite();
        Settle();
        if (reader) return unzCloseCurrentFile(reader) == UNZ_OK;
        return true;
    }

    bool Close() {
        open_token = 0;
        bool ok = true;
        if (writer) {
            ok = EndWrite();
            ok = zipClose(writer, nullptr) == ZIP_OK && ok;
        }
        Settle();
        if (reader) {
            unzCloseCurrentFile(reader);
            ok = unzClose(reader) == UNZ_OK;
        }
        writer = nullptr;
        reader = nullptr;
        return ok;
    }

    // Reads the central directory into the lookup table.  Fails on a directory that cannot
    // be walked to its end.
    bool Index() {
        int rc = unzGoToFirstFile(reader);
        if (rc == UNZ_END_OF_LIST_OF_FILE) return true;  // an empty archive
        std::vector<char> raw(kMaxEntryNameBytes + 1);
        while (rc == UNZ_OK) {
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(reader, &info, raw.data(), raw.size(), nullptr, 0, nullptr,
                                        0) != UNZ_OK)
                return false;
            const std::string_view bytes(raw.data(),
                                         std::min<size_t>(info.size_filename, raw.size() - 1));
            std::wstring name = (info.flag & kUtf8NameFlag) ? platform::Utf8ToWide(bytes)
                                                            : platform::Cp936ToWide(bytes);
            unz64_file_pos pos{};
            if (unzGetFilePos64(reader, &pos) != UNZ_OK) return false;
            first_by_key.emplace(NameKey(name), pos);
            total += info.uncompressed_size;
            names.push_back(std::move(name));
            rc = unzGoToNextFile(reader);
        }
        return rc == UNZ_END_OF_LIST_OF_FILE;
    }

    ~ZipArchive() { Close(); }
};

// ---- containers ----

CZipStorage::CZipStorage() = default;
CZipStorage::~CZipStorage() = default;

BOOL CZipStorage::Create(const wchar_t* path) {
    open_ = FALSE;
    if (!path) return FALSE;
    auto archive = std::make_shared<ZipArchive>();
    const std::string file = platform::WideToPath(path).string();
    archive->writer = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (!archive->writer) return FALSE;
    archive_ = std::move(archive);
    mode_ = kModeCreatedRoot;
    prefix_.clear();
    open_ = TRUE;
    return TRUE;
}

BOOL CZipStorage::Open(const wchar_t* path) {
    open_ = FALSE;
    if (!path) return FALSE;
    auto archive = std::make_shared<ZipArchive>();
    const std::string file = platform::WideToPath(path).string();
    zlib_filefunc64_def files{};
    fill_fopen64_filefunc(&files);
    files.zopen64_file = OpenRegularFile;
    files.opaque = &archive->fd;
    archive->reader = unzOpen2_64(file.c_str(), &files);
    if (!archive->reader || !archive->Index()) return FALSE;
    archive_ = std::move(archive);
    mode_ = kModeOpenedRoot;
    prefix_.clear();
    open_ = TRUE;
    return TRUE;
}

BOOL CZipStorage::InitChild(std::shared_ptr<ZipArchive> archive, const std::wstring& full_name,
                            int mode) {
    bool ok = false;
    if (archive && archive->IsOpen()) {
        if (mode == kModeCreatedChild)
            ok = archive->BeginWrite(full_name) != 0;
        else if (mode == kModeOpenedChild)
            ok = archive->Contains(full_name);
    }
    if (!ok) {
        open_ = FALSE;
        return FALSE;
    }
    archive_ = std::move(archive);
    prefix_ = full_name;
    mode_ = mode;
    open_ = TRUE;
    return TRUE;
}

BOOL CZipStorage::CreateStream(const wchar_t* name, IOVStream** stream) {
    if (!open_ || !name || !stream) return FALSE;
    if (mode_ != kModeCreatedRoot && mode_ != kModeCreatedChild) return FALSE;
    auto created = std::make_unique<CZipStream>();
    if (!created->Init(archive_, prefix_ + name, kModeCreatedChild)) return FALSE;
    *stream = created.release();
    return TRUE;
}

BOOL CZipStorage::OpenStream(const wchar_t* name, IOVStream** stream) {
    if (!open_ || !name || !stream) return FALSE;
    if (mode_ != kModeOpenedRoot && mode_ != kModeOpenedChild) return FALSE;
    auto opened = std::make_unique<CZipStream>();
    if (!opened->Init(archive_, prefix_ + name, kModeOpenedChild)) return FALSE;
    *stream = opened.release();
    return TRUE;
}

BOOL CZipStorage::CreateStorage(const wchar_t* name, IOVStorage** storage) {
    if (!open_ || !name || !storage) return FALSE;
    if (mode_ != kModeCreatedRoot && mode_ != kModeCreatedChild) return FALSE;
    auto child = std::make_unique<CZipStorage>();
    if (!child->InitChild(archive_, prefix_ + name + L"/", kModeCreatedChild)) return FALSE;
    *storage = child.release();
    return TRUE;
}

BOOL CZipStorage::OpenStorage(const wchar_t* name, IOVStorage** storage) {
    if (!open_ || !name || !storage) return FALSE;
    if (mode_ != kModeOpenedRoot && mode_ != kModeOpenedChild) return FALSE;
    auto child = std::make_unique<CZipStorage>();
    if (!child->InitChild(archive_, prefix_ + name + L"/", kModeOpenedChild)) return FALSE;
    *storage = child.release();
    return TRUE;
}

BOOL CZipStorage::Release() {
    // A root ends the archive (a written one gets its central directory only now); a child
    // ends the entry open in its part of the tree.  FALSE tells that this did not succeed, or
    // that there was no archive left to end anything in.
    bool ok = false;
    if (archive_ && archive_->IsOpen()) {
        if (mode_ == kModeCreatedRoot || mode_ == kModeOpenedRoot)
            ok = archive_->Close();
        else
            ok = archive_->EndEntryUnder(prefix_);
    }
    delete this;
    return ok ? TRUE : FALSE;
}

std::vector<std::wstring> CZipStorage::EntryNames() const {
    return archive_ ? archive_->names : std::vector<std::wstring>{};
}

// ---- streams ----

CZipStream::CZipStream() = default;
CZipStream::~CZipStream() {
    if (archive_ && inflater_ && archive_->inflating == inflater_.get()) archive_->Settle();
}

BOOL CZipStream::Init(std::shared_ptr<ZipArchive> archive, const std::wstring& full_name,
                      int mode) {
    open_ = FALSE;
    size_ = 0;
    if (!archive || !archive->IsOpen()) return FALSE;
    uint64_t token = 0;
    if (mode == kModeCreatedChild) {
        token = archive->BeginWrite(full_name);
    } else if (mode == kModeOpenedChild) {
        if (!archive->Locate(full_name)) return FALSE;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive->reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return FALSE;
        if (info.flag & kEncryptedFlag) return FALSE;  // no passwords: its bytes would be noise
        archive->open_token = 0;
        // A large entry that this library can inflate is opened raw and inflated ahead.
        const bool ahead = info.uncompressed_size >= kInflateAheadMin &&
                           (info.compression_method == 0 || info.compression_method == Z_DEFLATED);
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(archive->reader, ahead ? &method : nullptr,
                                ahead ? &level : nullptr, ahead ? 1 : 0) != UNZ_OK)
            return FALSE;
        inflater_.reset();
        if (ahead) {
            const int file = archive->fd >= 0 ? ::fcntl(archive->fd, F_DUPFD_CLOEXEC, 0) : -1;
            inflater_ = std::make_unique<EntryInflater>(
                archive->reader, file, method, info.uncompressed_size, info.compressed_size,
                info.crc, &archive->taken, archive->total);
            archive->inflating = inflater_.get();
        }
        token = archive->open_token = archive->next_token++;
        archive->open_name = full_name;
        size_ = info.uncompressed_size;
        window_.clear();
        window_at_ = 0;
        inflated_ = 0;
        damaged_ = false;
        ended_ = false;
    }
    if (token == 0) return FALSE;
    archive_ = std::move(archive);
    name_ = full_name;
    mode_ = mode;
    entry_token_ = token;
    position_ = 0;
    open_ = TRUE;
    return TRUE;
}

bool CZipStream::OwnsOpenEntry() const {
    return open_ && archive_ && archive_->IsOpen() && archive_->open_token == entry_token_;
}

// Inflates the next `length` bytes of the entry.  Once the whole entry has come out it is
// ended, and minizip (or the inflater ahead), which checksums every byte it inflates, compares
// the sum with the one the archive gives; a damaged entry refuses every later read.
bool CZipStream::Inflate(uint8_t* out, uint64_t length) {
    if (ended_) return length == 0;  // nothing left to inflate
    if (length > 0 && !damaged_) {
        if (inflater_) {
            if (!inflater_->Read(out, length)) damaged_ = true;
            inflated_ += length;
        } else {
            const uint64_t got = ReadEntry(archive_->reader, out, length);
            inflated_ += got;
            if (got < length) damaged_ = true;  // damaged data, or the entry ended before its size
        }
    }
    if (!damaged_ && inflated_ == size_) {
        ended_ = true;
        archive_->open_token = 0;
        if (inflater_) {
            archive_->Settle();
            if (!inflater_->Whole()) damaged_ = true;
        }
        if (unzCloseCurrentFile(archive_->reader) != UNZ_OK) damaged_ = true;  // UNZ_CRCERROR
    }
    return !damaged_;
}

BOOL CZipStream::Read(void* buffer, uint32_t length) {
    // An ended entry still hands out the bytes inflated before its end while the archive is open.
    const bool readable = ended_ ? open_ && archive_ && archive_->IsOpen() : OwnsOpenEntry();
    if (mode_ != kModeOpenedChild || damaged_ || !readable) return FALSE;
    if (length == 0) return TRUE;
    if (!buffer || length > size_ - position_) return FALSE;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t need = length;
    // Small reads are served from a window inflated ahead of them.
    const uint64_t held = std::min<uint64_t>(window_.size() - window_at_, need);
    if (held) std::memcpy(out, window_.data() + window_at_, held);
    window_at_ += held;
    out += held;
    need -= held;
    if (need >= kReadWindow || inflater_) {
        if (!Inflate(out, need)) return FALSE;
    } else if (need > 0) {
        window_.resize(std::min<uint64_t>(kReadWindow, size_ - inflated_));
        if (!Inflate(window_.data(), window_.size())) return FALSE;
        std::memcpy(out, window_.data(), need);
        window_at_ = need;
    }
    position_ += length;
    return TRUE;
}

BOOL CZipStream::Write(const void* buffer, uint32_t length) {
    if (mode_ != kModeCreatedChild || !OwnsOpenEntry()) return FALSE;
    if (length == 0) return TRUE;
    if (!buffer) return FALSE;
    if (!archive_->Write(buffer, length)) return FALSE;
    size_ += length;
    return TRUE;
}

uint32_t CZipStream::GetSize() {
    return static_cast<uint32_t>(size_);
}

uint64_t CZipStream::GetSize64() {
    return size_;
}

BOOL CZipStream::Release() {
    // The entry stays open: the next entry opened, the container or the root finishes it.
    if (archive_ && inflater_ && archive_->inflating == inflater_.get()) archive_->Settle();
    archive_.reset();
    open_ = FALSE;
    delete this;
    return TRUE;
}

void SetStorageProgress(StorageProgressFunc progress, void* context) {
    t_progress = progress;
    t_progress_context = context;
}

}  // namespace Orvane3
