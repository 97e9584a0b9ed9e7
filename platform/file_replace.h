// The one way a user's file is written over: the new content goes into a file of its own in
// the target's folder, reaches the disk, and only then takes the target's name; the folder is
// synced after the rename.  The replacing file keeps the old file's permissions (a new file
// gets those of the user's file creation mask).  On any failure the old file is untouched
// and nothing is left beside it.
//
// The replacing file is named "<target>.~<pid>_<n>_<random>" after the writing process.  A
// writer that is killed leaves it behind; such files of processes that no longer run are
// swept at the next replace of the same target, and by SweepAbandonedReplacements.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// `write` fills the new file, named by the path it is given (the file exists, is empty and
// may be opened and truncated by name); false from it abandons the replace.  True when the
// target holds the new content; otherwise *error (when given) says why, unless `write`
// failed without an error of its own.
bool ReplaceFile(const std::filesystem::path& target,
                 const std::function<bool(const std::filesystem::path& replacement)>& write,
                 std::wstring* error);

// Removes the replacing files that writers no longer running left in the folder (all of them,
// or only those of the target file name when one is given): regular files of the current user
// named as above whose process id names no running process.  Files of running processes,
// whatever they are, stay.
void SweepAbandonedReplacements(const std::filesystem::path& folder,
                                const std::string& targetName = {});

// The same with the whole new content at hand.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes,
                         std::wstring* error);

}  // namespace platform
