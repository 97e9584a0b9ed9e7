#include <fstream>

#include "testsupport/LeakSuppressions.h"

// Leaks of the system libraries that Qt loads (font configuration, the session bus, GL), which
// they keep for the life of the process: not ours to report. libxml2 keeps a block of state
// for each thread that parses, held by a thread key and freed when the thread ends; the pool
// threads still alive at exit make the checker miss the key's pointer.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libGLdispatch.so\n"
           "leak:xmlGetGlobalState\n";
}

namespace testsupport {

std::string ChildLeakOptions(const std::string& current, const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "lsan.supp";
    {
        std::ofstream out(file, std::ios::trunc);
        out << __lsan_default_suppressions() << "leak:libQt6Core.so\n";
    }
    return (current.empty() ? std::string() : current + ":") + "suppressions=" + file.string();
}

}  // namespace testsupport
