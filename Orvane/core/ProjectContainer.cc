/*
 * Saves and loads a project by handing an opened zip storage to the project's own Serialize, with
 * the mode telling it the direction.
 */
#include "Orvane/core/ProjectContainer.h"

#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "common/ZipFile.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

bool SaveProjectContainer(SerializeEnableObject& project, const fs::path& file,
                          std::wstring* error) {
    return WriteZipFileSafely(
        file,
        [&](IOVStorage* storage) {
            // A refusal by the project becomes the callback's false, which reports the failed save
            // to the zip writer.
            return project.Serialize(storage, kSerializeSaveProject) != FALSE;
        },
        error);
}

ContainerLoad LoadProjectContainer(SerializeEnableObject& project, const fs::path& file) {
    StoragePtr storage(OpenZipStorage(platform::PathToWide(file).c_str()));
    if (!storage) return ContainerLoad::NotOpened;
    BOOL loaded = FALSE;
    try {
        loaded = project.Serialize(storage.get(), kSerializeLoadProject);
    } catch (...) {
        // An exception counts as a refusal, so callers see Failed, not NotOpened: the project may
        // already have taken in part of the file.
        loaded = FALSE;
    }
    return loaded ? ContainerLoad::Loaded : ContainerLoad::Failed;
}

}  // namespace Orvane3
