// The one safe way to write a user's file that is a zip container (projects, node data
// exports, mark and alias files): the container is written beside the file and put in its
// place only once it is complete.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Storage/OVStorage.h"

// Writes a new zip container beside `file` through `fill` and puts it in the place of `file`
// only when `fill` and the completion of the container succeeded; otherwise `file` stays as it
// was and the partial container is removed.  *error (may be null) says what failed in the
// container itself.
bool WriteZipFileSafely(const std::filesystem::path& file,
                        const std::function<bool(Orvane3::IOVStorage*)>& fill, std::wstring* error);
