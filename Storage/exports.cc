// The four exports of the storage library: each makes a root container or returns null.
#include <memory>

#include "Storage/normal_storage.h"
#include "Storage/zip_storage.h"

namespace Orvane3 {

namespace {

template <typename Root, typename Step>
IOVStorage* MakeRoot(const wchar_t* path, Step step) {
    auto root = std::make_unique<Root>();
    if (!((*root).*step)(path)) return nullptr;
    return root.release();
}

}  // namespace

IOVStorage* CreateZipStorage(const wchar_t* path) {
    return MakeRoot<CZipStorage>(path, &CZipStorage::Create);
}

IOVStorage* OpenZipStorage(const wchar_t* path) {
    return MakeRoot<CZipStorage>(path, &CZipStorage::Open);
}

IOVStorage* CreateNormalStorage(const wchar_t* path) {
    return MakeRoot<CNormalStorage>(path, &CNormalStorage::Create);
}

IOVStorage* OpenNormalStorage(const wchar_t* path) {
    return MakeRoot<CNormalStorage>(path, &CNormalStorage::Open);
}

}  // namespace Orvane3
