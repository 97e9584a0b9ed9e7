// What the tests ask of the fake views (answered to the name "IFakeViewProbe").
#pragma once

namespace fakes {

class IFakeViewProbe {
public:
    virtual int ActivateCount() const = 0;
    virtual int EventCount(int code) const = 0;
    virtual const wchar_t* Name() const = 0;
    // The local id of the last VIEW_EVENT_COMMAND (0 before one came).
    virtual unsigned LastCommand() const = 0;

protected:
    ~IFakeViewProbe() = default;
};

constexpr const wchar_t* kProbeName = L"IFakeViewProbe";

}  // namespace fakes
