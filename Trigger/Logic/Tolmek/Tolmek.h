// The UART trigger builder (Trigger/Logic/Tolmek.so): one UART character (bit rate, data bits,
// stop bits, parity, inversion, the value) as a chain of trigger-language steps.  The first
// step waits for the start bit's edge and starts a timer; each run of equal bits is one step
// that checks the line's level for the run's duration within 0.4 bit periods; a timer step
// after each run gives up when the rest of the character takes too long.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ITriggerBuilder.h"
#include "common/xml/XMLDocument.h"

namespace Orvane3::Tolmek {

enum ParityMode : uint32_t { kEven = 0, kOdd = 1, kMark = 2, kSpace = 3, kNone = 4 };

class CTriggerBuilder final : public ITriggerBuilder {
public:
    CTriggerBuilder();

    void GetInfo(std::wstring& info) override;
    void SetParams(const std::wstring& params, std::wstring& error) override;
    void BuildText(std::wstring& text) override;
    void GetExtra(std::wstring&) override {}

    uint32_t ParityBit(uint32_t data) const;
    // Line levels of the data bits (least significant first), the parity bit and the stop
    // bits; the start bit is not part of it.
    std::vector<int> BuildBitPattern() const;
    static std::wstring StepName(const std::wstring& base, int n);
    static std::wstring RemoveZeroSuffixes(const std::wstring& text);

    uint32_t triggerData = 0;
    uint32_t bitRate = 9600;
    uint32_t dataBits = 8;
    uint32_t stopBits = 1;
    uint32_t parityMode = kEven;
    uint32_t msbFirst = 0;
    uint32_t inversion = 0;

private:
    CXMLDocument doc_{L"PROPERTY"};
    XmlNodeId params_ = 0;
    bool bound_ = false;
};

}  // namespace Orvane3::Tolmek
