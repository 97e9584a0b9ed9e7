// The one safe replace of a user's file: the bytes go to a temporary file in the same folder,
// which is synced and renamed over the target, keeping the old file's mode.  The old file is
// untouched when anything fails.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// False, with the reason in `error`, when the file could not be written.
bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes,
                         std::wstring& error);

}  // namespace platform
