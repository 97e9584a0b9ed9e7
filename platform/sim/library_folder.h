// The folder of the shared library (or program) that holds a given function.
#pragma once

#include <dlfcn.h>

#include <filesystem>

namespace sim {

inline std::filesystem::path FolderOfAddress(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

}  // namespace sim
