// The storage readers open files by path: the fuzz input goes into a scratch file of this
// process, removed again when the input is done.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class FuzzInputFile {
public:
    FuzzInputFile(const char* kind, const uint8_t* data, size_t size)
        : path_("/tmp/ovstorage-fuzz-" + std::string(kind) + "-" + std::to_string(getpid())) {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return;
        ok_ = size == 0 || std::fwrite(data, 1, size, f) == size;
        ok_ = std::fclose(f) == 0 && ok_;
    }
    ~FuzzInputFile() { std::remove(path_.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};
