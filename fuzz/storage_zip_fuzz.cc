// Opens the input as a zip archive through the storage library, walks every entry as
// containers and streams, and reads each stream to its end (within a budget).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Storage/zip_storage.h"
#include "platform/text.h"
#include "storage_fuzz_input.h"

namespace {

constexpr uint64_t kReadBudget = 8u << 20;  // inflated bytes per input

// Opens the containers along "a/b/" and then the stream after the last "/", if any.
void Walk(Orvane3::IOVStorage* root, const std::wstring& entry, uint64_t& budget) {
    std::vector<Orvane3::StoragePtr> path;
    Orvane3::IOVStorage* at = root;
    size_t begin = 0;
    for (size_t slash; (slash = entry.find(L'/', begin)) != std::wstring::npos; begin = slash + 1) {
        Orvane3::IOVStorage* child = nullptr;
        if (!at->OpenStorage(entry.substr(begin, slash - begin).c_str(), &child)) return;
        path.emplace_back(child);
        at = child;
    }
    Orvane3::IOVStream* raw = nullptr;
    if (!at->OpenStream(entry.substr(begin).c_str(), &raw)) return;
    Orvane3::StreamPtr stream(raw);
    std::vector<char> buffer(64 * 1024);
    uint64_t left = stream->GetSize64();
    while (left > 0 && budget > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>({left, buffer.size(), budget}));
        if (!stream->Read(buffer.data(), piece)) break;
        left -= piece;
        budget -= piece;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInputFile input("zip", data, size);
    if (!input.ok()) return 0;

    auto* root = new Orvane3::CZipStorage;
    if (root->Open(platform::Utf8ToWide(input.path()).c_str())) {
        uint64_t budget = kReadBudget;
        for (const auto& entry : root->EntryNames()) Walk(root, entry, budget);
    }
    root->Release();
    return 0;
}
