// The storage readers open files by path: the fuzz input goes into a scratch file of this
// process, removed again when the input is done, or at exit when the fuzzer stops mid-input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/TempFolder.h"

class FuzzInputFile {
public:
    FuzzInputFile(const char* kind, const uint8_t* data, size_t size) : path_(Path(kind)) {
        static const bool cleanup = std::atexit([] { std::remove(Path(nullptr).c_str()); }) == 0;
        (void)cleanup;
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
    // The one scratch path of this process (a process runs one fuzz target).
    static const std::string& Path(const char* kind) {
        static const testsupport::TempFolder folder("ovstorage-fuzz");
        static const std::string path =
            (folder / ("ovstorage-fuzz-" + std::string(kind ? kind : "input"))).string();
        return path;
    }

    std::string path_;
    bool ok_ = false;
};
