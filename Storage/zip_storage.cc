#include "Storage/zip_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/text.h"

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
voidpf OpenRegularFile(voidpf, const void* filename, int mode) {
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
    if (!file) ::close(fd);
    return file;
}

// Lookup key of an entry name: case-insensitive for a to z only.
std::wstring NameKey(std::wstring_view name) {
    return platform::AsciiUpper(name);
}

}  // namespace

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

    bool IsOpen() const { return writer != nullptr || reader != nullptr; }

    // Opens a new entry for writing; minizip finishes the entry open before.  Returns its
    // token, 0 on failure.
    uint64_t BeginWrite(const std::wstring& name) {
        if (!writer) return 0;
        open_token = 0;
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
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, kUtf8NameFlag, /*zip64=*/1);
        if (rc != ZIP_OK) return 0;
        open_token = next_token++;
        open_name = name;
        return open_token;
    }

    // Positions the reader on the first entry of that name (case-insensitive for a-z).
    bool Locate(const std::wstring& name) {
        if (!reader) return false;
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
        if (writer) return zipCloseFileInZip(writer) == ZIP_OK;
        if (reader) return unzCloseCurrentFile(reader) == UNZ_OK;
        return true;
    }

    bool Close() {
        open_token = 0;
        bool ok = true;
        if (writer) ok = zipClose(writer, nullptr) == ZIP_OK;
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
CZipStream::~CZipStream() = default;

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
        if (unzOpenCurrentFile(archive->reader) != UNZ_OK) return FALSE;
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
// ended, and minizip, which checksums every byte it inflates, compares the sum with the one the
// archive gives; a damaged entry refuses every later read.
bool CZipStream::Inflate(uint8_t* out, uint64_t length) {
    if (ended_) return length == 0;  // nothing left to inflate
    while (length > 0 && !damaged_) {
        const auto piece = static_cast<unsigned>(std::min<uint64_t>(length, kReadChunk));
        const int got = unzReadCurrentFile(archive_->reader, out, piece);
        if (got <= 0) {  // damaged data, or the entry ended before its size
            damaged_ = true;
            break;
        }
        inflated_ += static_cast<uint64_t>(got);
        out += got;
        length -= static_cast<uint64_t>(got);
    }
    if (!damaged_ && inflated_ == size_) {
        ended_ = true;
        archive_->open_token = 0;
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
    if (need >= kReadWindow) {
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
    if (zipWriteInFileInZip(archive_->writer, buffer, length) != ZIP_OK) return FALSE;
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
    archive_.reset();
    open_ = FALSE;
    delete this;
    return TRUE;
}

}  // namespace Orvane3
