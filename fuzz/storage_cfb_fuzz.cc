// Opens the input as a compound file, walks every storage and reads every stream to its end
// (within a budget).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Storage/compound_file.h"
#include "storage_fuzz_input.h"

namespace {

// 8 * 1048576 = 8388608 bytes, shared by all streams of one input because Walk passes the budget
// by reference.
constexpr uint64_t kReadBudget = 8u << 20;
// The root is depth 0 and storages at depth 64 open no children, so a chain of nested storages
// cannot exhaust the stack.
constexpr size_t kMaxDepth = 64;

void Walk(cfb::Storage& storage, size_t depth, uint64_t& budget) {
    std::vector<char> buffer(64 * 1024);
    for (const auto& [name, is_storage] : storage.Children()) {
        if (is_storage) {
            if (depth >= kMaxDepth) continue;
            if (auto child = storage.OpenStorage(name)) Walk(*child, depth + 1, budget);
            continue;
        }
        auto stream = storage.OpenStream(name);
        if (!stream) continue;
        while (budget > 0) {
            const int64_t got =
                stream->Read(buffer.data(), std::min<uint64_t>(buffer.size(), budget));
            // Ends the stream at its end or on a read error. Otherwise got is positive and the
            // budget shrinks, so the loop terminates.
            if (got <= 0) break;
            budget -= static_cast<uint64_t>(got);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInputFile input("cfb", data, size);
    if (!input.ok()) return 0;
    if (auto root = cfb::Storage::OpenFile(input.path())) {
        uint64_t budget = kReadBudget;
        Walk(*root, 0, budget);
    }
    return 0;
}
