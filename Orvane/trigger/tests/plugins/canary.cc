// Loaded, it leaves a file named by ORVANE_CANARY: proof that a refused path was loaded.
#include <cstdio>
#include <cstdlib>

namespace {
struct Canary {
    Canary() {
        if (const char* path = std::getenv("ORVANE_CANARY"))
            if (FILE* f = std::fopen(path, "w")) std::fclose(f);
    }
} canary;
}  // namespace

extern "C" __attribute__((visibility("default"))) void* CreateTriggerBuilder() {
    return nullptr;
}
