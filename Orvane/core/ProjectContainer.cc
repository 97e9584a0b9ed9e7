#include "Orvane/core/ProjectContainer.h"

#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "platform/file_replace.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

bool WriteZipContainer(const fs::path& file, const std::function<bool(IOVStorage*)>& fill,
                       std::wstring* error) {
    std::wstring failure;
    const bool saved = platform::ReplaceFile(
        file,
        [&](const fs::path& replacement) {
            IOVStorage* storage = CreateZipStorage(platform::PathToWide(replacement).c_str());
            if (!storage) {
                failure = L"\"" + platform::PathToWide(file) + L"\" cannot be written";
                return false;
            }
            bool filled = false;
            try {
                filled = fill(storage);
            } catch (...) {
                filled = false;
            }
            // Releasing the root completes the archive; a failure there is a failed save too.
            if (!storage->Release()) {
                failure = L"\"" + platform::PathToWide(file) + L"\" could not be completed";
                return false;
            }
            return filled;
        },
        &failure);
    if (error) *error = saved ? std::wstring() : failure;
    return saved;
}

bool SaveProjectContainer(SerializeEnableObject& project, const fs::path& file,
                          std::wstring* error) {
    return WriteZipContainer(
        file,
        [&](IOVStorage* storage) {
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
        loaded = FALSE;
    }
    return loaded ? ContainerLoad::Loaded : ContainerLoad::Failed;
}

}  // namespace Orvane3
