/*
 * Hands out shared bitmaps from two caches, one keyed by owner and number, the other by path. Both
 * loaders look in their cache first and otherwise decode the picture, convert it to 32-bit ARGB
 * and store it. One lock is held throughout, so threads asking for the same picture get the same
 * bitmap.
 */
#include "common/pictures/Pictures.h"

#include <QImage>
#include <QString>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/pictures/BakedPictures.h"
#include "platform/loader.h"

namespace Orvane3 {

namespace {

// The bitmaps made so far, kept until the library goes (with the process, or when the last
// module library that uses it is unloaded).
struct Cache {
    // Guards both maps.
    std::mutex lock;
    // The images sit behind pointers, so the addresses handed out stay valid as the map grows.
    std::map<std::pair<std::string, int>, std::unique_ptr<QImage>> resources;
    std::map<std::wstring, std::unique_ptr<QImage>> files;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

HBITMAP LoadPicture(const char* owner, int id) {
    if (owner == nullptr) return nullptr;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto key = std::make_pair(std::string(owner), id);
    auto found = cache.resources.find(key);
    if (found != cache.resources.end()) return found->second.get();
    for (int i = 0; i < pictures::kBakedPictureCount; ++i) {
        const pictures::BakedPicture& baked = pictures::kBakedPictures[i];
        if (baked.id != id || std::strcmp(baked.owner, owner) != 0) continue;
        auto image = std::make_unique<QImage>();
        // A failure is not cached, so the next call tries again.
        if (!image->loadFromData(baked.png, static_cast<int>(baked.size), "PNG")) return nullptr;
        *image = image->convertToFormat(QImage::Format_ARGB32);
        return (cache.resources[key] = std::move(image)).get();
    }
    return nullptr;
}

HBITMAP LoadPictureFile(const std::wstring& path) {
    if (path.empty()) return nullptr;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    // The key is the path as given, so two spellings of one file make two bitmaps.
    auto found = cache.files.find(path);
    if (found != cache.files.end()) return found->second.get();
    auto image = std::make_unique<QImage>(
        QString::fromStdString(platform::ResolveProgramFile(path).string()));
    if (image->isNull()) return nullptr;
    *image = image->convertToFormat(QImage::Format_ARGB32);
    return (cache.files[path] = std::move(image)).get();
}

}  // namespace Orvane3
