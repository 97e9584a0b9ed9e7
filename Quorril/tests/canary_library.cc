// A library with the exports of a processor library that must never be loaded: it lies outside
// the program's processor folders.  Loading it leaves a mark (the file QUORRIL_CANARY_MARK
// names), so a test can tell that the data manager refused it without loading it.
#include <cstdio>
#include <cstdlib>

#define CANARY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Mark {
    Mark() {
        if (const char* path = std::getenv("QUORRIL_CANARY_MARK"))
            if (FILE* f = std::fopen(path, "w")) std::fclose(f);
    }
} g_mark;

}  // namespace

CANARY_EXPORT void* CreateDataProcessor() {
    return nullptr;
}

CANARY_EXPORT void ReleaseDataProcessor(void*) {}
