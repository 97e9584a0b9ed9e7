#include "platform/once.h"

#include <mutex>
#include <set>
#include <string>

namespace platform {

void RunOncePerProcess(const char* key, void (*setup)()) {
    static std::mutex mutex;
    static std::set<std::string> done;
    // Held while the set-up runs, so a second caller waits until it is complete.
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(key).second) return;
    setup();
}

}  // namespace platform
