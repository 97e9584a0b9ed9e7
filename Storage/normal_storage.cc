/*
 * Adapts the compound-file handles to the container and stream interfaces. A container gets its
 * handle from Create, Open or InitChild and then serves as parent for new children: each child is
 * a fresh object that reaches the caller as a raw pointer only once its own initialisation has
 * succeeded. The mode kept in a stream decides whether it may be read or written. Release deletes
 * the object, so it must be the last call on it.
 */
#include "Storage/normal_storage.h"

#include "Storage/zip_storage.h"
#include "platform/text.h"

namespace Orvane3 {

// ---- containers ----

CNormalStorage::CNormalStorage() = default;
CNormalStorage::~CNormalStorage() = default;

BOOL CNormalStorage::Create(const wchar_t* path) {
    open_ = FALSE;
    if (!path) return FALSE;
    storage_ = cfb::Storage::CreateFile(platform::WideToPath(path));
    if (!storage_) return FALSE;
    mode_ = kModeCreatedRoot;
    open_ = TRUE;
    return TRUE;
}

BOOL CNormalStorage::Open(const wchar_t* path) {
    open_ = FALSE;
    if (!path) return FALSE;
    const auto file = platform::WideToPath(path);
    // The signature is tested first, so a file of another kind is refused before any parsing.
    if (!cfb::Storage::IsStorageFile(file)) return FALSE;
    storage_ = cfb::Storage::OpenFile(file);
    if (!storage_) return FALSE;
    mode_ = kModeOpenedRoot;
    open_ = TRUE;
    return TRUE;
}

BOOL CNormalStorage::InitChild(cfb::Storage* parent, const wchar_t* name, int mode) {
    open_ = FALSE;
    // The name turns into a std::wstring_view, which must not be built from a null pointer.
    if (!parent || !name) return FALSE;
    if (mode == kModeCreatedChild)
        storage_ = parent->CreateStorage(name);
    else if (mode == kModeOpenedChild)
        storage_ = parent->OpenStorage(name);
    if (!storage_) return FALSE;
    mode_ = mode;
    open_ = TRUE;
    return TRUE;
}

BOOL CNormalStorage::CreateStream(const wchar_t* name, IOVStream** stream) {
    if (!open_ || !stream) return FALSE;
    auto created = std::make_unique<CNormalStream>();
    // On failure the unique_ptr destroys the new object and the caller's pointer stays as it was.
    if (!created->Init(storage_.get(), name, kModeCreatedChild)) return FALSE;
    *stream = created.release();
    return TRUE;
}

BOOL CNormalStorage::OpenStream(const wchar_t* name, IOVStream** stream) {
    if (!open_ || !stream) return FALSE;
    auto opened = std::make_unique<CNormalStream>();
    if (!opened->Init(storage_.get(), name, kModeOpenedChild)) return FALSE;
    *stream = opened.release();
    return TRUE;
}

BOOL CNormalStorage::CreateStorage(const wchar_t* name, IOVStorage** storage) {
    if (!open_ || !storage) return FALSE;
    auto child = std::make_unique<CNormalStorage>();
    if (!child->InitChild(storage_.get(), name, kModeCreatedChild)) return FALSE;
    *storage = child.release();
    return TRUE;
}

BOOL CNormalStorage::OpenStorage(const wchar_t* name, IOVStorage** storage) {
    if (!open_ || !storage) return FALSE;
    auto child = std::make_unique<CNormalStorage>();
    if (!child->InitChild(storage_.get(), name, kModeOpenedChild)) return FALSE;
    *storage = child.release();
    return TRUE;
}

BOOL CNormalStorage::Release() {
    // The last handle of a created file lays the file out; FALSE tells that this failed.
    const bool ok = !storage_ || storage_->Release();
    // The result is taken before this line because storage_ dies with the object.
    delete this;
    return ok ? TRUE : FALSE;
}

// ---- streams ----

CNormalStream::CNormalStream() = default;
CNormalStream::~CNormalStream() = default;

BOOL CNormalStream::Init(cfb::Storage* parent, const wchar_t* name, int mode) {
    open_ = FALSE;
    size_ = 0;
    if (!parent || !name) return FALSE;
    if (mode == kModeCreatedChild)
        stream_ = parent->CreateStream(name);
    else if (mode == kModeOpenedChild)
        stream_ = parent->OpenStream(name);
    if (!stream_) return FALSE;
    // A created stream starts at 0 and grows with its writes; an opened one has a fixed size.
    if (mode == kModeOpenedChild) size_ = stream_->Size();
    mode_ = mode;
    open_ = TRUE;
    return TRUE;
}

BOOL CNormalStream::Read(void* buffer, uint32_t length) {
    if (!open_ || mode_ != kModeOpenedChild) return FALSE;
    // Tested before the buffer, so a null buffer is accepted when nothing is to be copied.
    if (length == 0) return TRUE;
    if (!buffer) return FALSE;
    // A short read counts as failure: with 14 bytes left, a request for 15 returns FALSE.
    return stream_->Read(buffer, length) == static_cast<int64_t>(length) ? TRUE : FALSE;
}

BOOL CNormalStream::Write(const void* buffer, uint32_t length) {
    if (!open_ || mode_ != kModeCreatedChild) return FALSE;
    if (length == 0) return TRUE;
    if (!buffer || !stream_->Write(buffer, length)) return FALSE;
    // Reached only after a successful write, so a failed one leaves the size unchanged.
    size_ += length;
    return TRUE;
}

uint32_t CNormalStream::GetSize() {
    // Keeps the low 32 bits: a stream of 4 GiB and 5 bytes reports 5, so large streams need
    // GetSize64.
    return static_cast<uint32_t>(size_);
}

uint64_t CNormalStream::GetSize64() {
    return size_;
}

BOOL CNormalStream::Release() {
    const bool ok = !stream_ || stream_->Release();
    delete this;
    return ok ? TRUE : FALSE;
}

}  // namespace Orvane3
