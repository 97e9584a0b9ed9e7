// Writing a user's zip container (a project, a ".bus" file, an export) without ever leaving a
// half-written file in its place.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Storage/OVStorage.h"

// Writes a new zip container beside `file` through `fill` and puts it in the place of `file`
// only when `fill` and the completion of the container succeeded (the new file is synced and
// takes the old file's permissions); otherwise `file` stays as it was, the partial container
// is removed and `error` (when given) says why.
bool WriteZipFileSafely(const std::filesystem::path& file,
                        const std::function<bool(Orvane3::IOVStorage*)>& fill, std::wstring* error);
