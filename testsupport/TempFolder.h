// Folders and files of a test: a new empty folder of its own, removed with what it holds at
// the end, and whole files read and written in one call.  Every suite, benchmark and fuzz
// target of the tree takes its scratch folders from here.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text.h"

// (No Qt header here: headers that name a member "signals" include this one, and Qt's
// keywords would break them.)
class QString;

namespace testsupport {

// A new empty folder in the system's temporary folder whose name begins with `prefix` and is
// no other folder's (made by mkdtemp); throws when none can be made.
inline std::filesystem::path MakeTempFolder(std::string_view prefix = "orvane") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder: " + pattern);
    return pattern;
}

// Removes a folder and everything below it; a folder that is gone already is no error.
inline void RemoveFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(folder, ec);
}

// MakeTempFolder for the lifetime of the object.  Move-only.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "orvane") : path_(MakeTempFolder(prefix)) {}
    ~TempFolder() {
        if (!path_.empty()) RemoveFolder(path_);
    }
    TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFolder& operator=(TempFolder&& other) noexcept {
        if (this != &other) {
            if (!path_.empty()) RemoveFolder(path_);
            path_ = std::move(other.path_);
            other.path_.clear();
        }
        return *this;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }
    // A file in the folder as a wide path, as the libraries take it.
    std::wstring Wide(const std::filesystem::path& name) const {
        return platform::PathToWide(path_ / name);
    }
    // The folder as Qt names it (for environment values and Qt's own calls), in a file that
    // includes Qt.
    template <class Text = QString>
    Text QtPath() const {
        return Text::fromLocal8Bit(path_.c_str());
    }

private:
    std::filesystem::path path_;
};

// The whole content of a file (empty when it cannot be read).
inline std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole content of `file`; true when all of it was written.
inline bool WriteFileBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// How many entries a folder holds (0 for a folder that cannot be read).
inline size_t FolderEntries(const std::filesystem::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

}  // namespace testsupport
