// A library for the loader tests.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int ProbeAnswer() {
    return 42;
}
