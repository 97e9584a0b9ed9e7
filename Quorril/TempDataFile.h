// Temporary data files: the "{GUID}.HQD" files that hold arrays too large for the memory budget.
//
// A new file goes to the folder that `TEMP_PATH` (section `PATH` of "config.ini" in the program
// folder) names, otherwise to the default folder "Halvorne/OvLogic" under the application data
// folder, which is made when missing.  Every live file is held with an exclusive flock for as
// long as its back end exists.  Whenever a back end is made or destroyed, the default folder is
// swept: each ".HQD" file there that can be locked belongs to no running program (a crash left
// it behind) and is deleted.  A `TEMP_PATH` folder is never swept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Orvane3 {

// The size of a memory page of the system.
uint64_t SystemPageSize();

// `TEMP_PATH` of section `PATH` of "config.ini" in the program folder, or empty when the file,
// the key or its value is missing.  A relative value is taken relative to the program folder.
std::filesystem::path ReadTempPathSetting();
// The default folder, made when missing; empty when there is no application data folder.
std::filesystem::path DefaultTempDataFolder();
// Deletes every ".HQD" file of the default folder that no back end of any program holds.
void SweepTempDataFiles();

// The file back end: one locked temporary file, extended and mapped piece by piece.  Pieces
// stay mapped at their address until the back end is destroyed, so readers on other threads
// can use an address without a lock while the file grows.
class COVFileArrayImp {
public:
    // Sweeps, then makes and locks a new file.  `records` selects the texts of the errors.
    // Throws DataFileError when no file can be made.
    explicit COVFileArrayImp(bool records);
    // Unmaps every piece, deletes and closes the file, then sweeps.
    ~COVFileArrayImp();
    COVFileArrayImp(const COVFileArrayImp&) = delete;
    COVFileArrayImp& operator=(const COVFileArrayImp&) = delete;

    // Extends the file by `bytes` (rounded up to whole pages), with the disk space reserved,
    // and maps the new piece for reading and writing.  Throws DataFileError when the file cannot
    // grow or the piece cannot be mapped; the file and its earlier pieces are then unchanged.
    std::byte* MapPiece(uint64_t bytes);

    const std::filesystem::path& Path() const { return path_; }
    uint64_t FileSize() const { return size_; }

private:
    [[noreturn]] void Fail(const char* text, int error_code) const;

    bool records_;
    int fd_ = -1;
    std::filesystem::path path_;
    uint64_t size_ = 0;
    struct Piece {
        std::byte* base;
        uint64_t bytes;
    };
    std::vector<Piece> pieces_;
};

}  // namespace Orvane3
