// Safe replacement of a zip container (ZipFile.h).
#include "common/ZipFile.h"

#include "platform/file_replace.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace Orvane3;

bool WriteZipFileSafely(const fs::path& file, const std::function<bool(IOVStorage*)>& fill,
                        std::wstring* error) {
    // Shared by the lambda and ReplaceFile, so whichever fails can leave its reason here.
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
                // An exception from fill must not skip the Release below, so it counts as a plain
                // failure.
                filled = fill(storage);
            } catch (...) {
                filled = false;
            }
            // Releasing the root completes the archive; a failure there is a failed save too.
            if (!storage->Release()) {
                failure = L"\"" + platform::PathToWide(file) + L"\" could not be completed";
                return false;
            }
            // Returned only after Release, because ReplaceFile must not put an archive in place
            // before it is complete.
            return filled;
        },
        &failure);
    // Success clears any text the caller's string held before.
    if (error) *error = saved ? std::wstring() : failure;
    return saved;
}
