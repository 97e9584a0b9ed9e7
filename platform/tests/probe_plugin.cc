// A library for the loader tests.
#include "platform/tests/probe_plugin.h"

// C linkage keeps the names unmangled, so the loader can look them up as plain strings.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int ProbeAnswer() {
    return 42;
}

namespace {

// Counts its releases in the test's counter.
class Probe final : public IProbe {
public:
    explicit Probe(int* releases) : releases_(releases) {}
    int Answer() const override { return 42; }
    // Counts before the delete, since releases_ goes away with the object. IProbe's protected
    // destructor stops callers from deleting it themselves.
    void Release() override {
        ++*releases_;
        delete this;
    }

private:
    int* releases_;
};

class EndedProbe final : public IEndedProbe {
public:
    explicit EndedProbe(int* releases) : releases_(releases) {}
    int Answer() const override { return 42; }
    void Destroy() override {
        ++*releases_;
        delete this;
    }

private:
    int* releases_;
};

}  // namespace

// Null without a counter.
PROBE_EXPORT IProbe* CreateProbe(int* releases) {
    return releases ? new Probe(releases) : nullptr;
}

// The probe must not be null, and the pointer is dead afterwards.
PROBE_EXPORT void DestroyProbe(IProbe* probe) {
    probe->Release();
}

// Ended through Destroy, not DestroyProbe.
PROBE_EXPORT IEndedProbe* CreateEndedProbe(int* releases) {
    return releases ? new EndedProbe(releases) : nullptr;
}
