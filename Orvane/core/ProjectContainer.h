// The project file on disk: a zip container that a project saves itself into (MODE 5) and
// loads itself from (MODE 133).  The one path of the program, its frame and the tests: the
// project object's SaveToFile and LoadFromFile are built on these.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/SerializeEnableObject.h"

namespace Orvane3 {

// Saves `project` (MODE 5) into `file` through the safe zip write of common/ZipFile.h.
bool SaveProjectContainer(SerializeEnableObject& project, const std::filesystem::path& file,
                          std::wstring* error);

enum class ContainerLoad {
    Loaded,     // the project took the file
    NotOpened,  // the file is not a container that can be opened; the project is unchanged
    Failed,     // the project refused the container, part of it may have come in
};
ContainerLoad LoadProjectContainer(SerializeEnableObject& project,
                                   const std::filesystem::path& file);

}  // namespace Orvane3
