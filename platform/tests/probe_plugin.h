// The object the loader tests' library makes.
#pragma once

struct IProbe {
    virtual int Answer() const = 0;
    virtual void Release() = 0;

protected:
    ~IProbe() = default;
};

using CreateProbeFunc = IProbe* (*)(int* releases);
using DestroyProbeFunc = void (*)(IProbe* probe);

// The same ended by Destroy, as some of the program's interfaces are.
struct IEndedProbe {
    virtual int Answer() const = 0;
    virtual void Destroy() = 0;

protected:
    ~IEndedProbe() = default;
};

using CreateEndedProbeFunc = IEndedProbe* (*)(int* releases);
