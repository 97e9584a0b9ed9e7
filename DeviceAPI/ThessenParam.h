// The capture parameters of one analyzer, shared by reference count between the device, its
// settings sheet, the register-level device, the sample-memory parser and the trigger manager.
// The record travels as one DEVICE_PARAM_INFO element: returned to the project module and
// stored in a project as the stream "DeviceParam.xml" (UTF-16LE, no byte-order mark, no
// terminator).
//
// The record has no lock: the settings sheet and project loading change it on the user
// interface thread, the capture steps read it on the capture thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/SerializeEnableObject.h"
#include "common/hardware/ModelRecord.h"

namespace Orvane3 {

inline constexpr const wchar_t* kDeviceParamStream = L"DeviceParam.xml";

class CThessenParam : public SerializeEnableObject {
public:
    // The defaults of that model.
    explicit CThessenParam(const ModelRecord& model);
    CThessenParam(const CThessenParam&) = default;
    CThessenParam& operator=(const CThessenParam&) = default;
    ~CThessenParam() override = default;

    // Saves (MODE 1 to 5) or loads (MODE 129 to 133) "DeviceParam.xml" in the storage.  A load
    // is all or nothing: on any failure every field keeps its value and the result is FALSE.
    // Other modes do nothing and give FALSE.
    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;

    // The DEVICE_PARAM_INFO text of the current fields (no declaration).
    std::wstring ToXml() const;
    // Sets the fields from a DEVICE_PARAM_INFO text, attribute by attribute in the stored
    // order; false on the first attribute that is missing or does not convert, the fields set
    // before it keeping their new values (callers restore from a copy).  VERSION is not read
    // and the channel masks are not touched.
    bool FromXml(std::wstring_view text);

    // Every field, the channel masks included.
    bool operator==(const CThessenParam& other) const;

    int32_t COMPRESS = 0;
    int32_t FILTERBUS = 0;
    int32_t FILTERCHANNEL = 0;
    uint32_t CHANNELTYPE = 0;  // 0 all channels, 1 half channels, 2 high-speed sampling
    uint32_t DISPLAYMODE = 0;
    uint32_t MEMORYSIZE = 0;  // samples
    uint32_t POSITIVEEDGE = 0;
    uint32_t SAMPLETYPE = 0;  // 0 internal clock at SAMPLEFREQ, 1 external clock
    uint32_t SOFTWAREFILTER = 0;
    uint32_t TRIGPOS = 10;  // percent of the memory before the trigger
    uint32_t TRIGTYPE = 0;
    uint32_t CYMOMETERSEL = 0;
    uint32_t VERSION = 0;
    double PODAVOLTAGE = 1.5;
    double PODBVOLTAGE = 1.5;
    double SAMPLEFREQ = 0;                            // Hz
    std::vector<uint32_t> channelMasks{0x7FFFFFFFu};  // element 0: enabled channels
};

// The conversions of DEVICE_PARAM_INFO values.  Integers accept a decimal text with an optional
// fraction, rounded to the nearest integer (ties to even), and refuse values outside the
// type's range; doubles refuse texts that are no finite number.  Doubles are written with up
// to 15 significant digits.
bool ParseParamInt(std::wstring_view text, int64_t low, int64_t high, int64_t& value);
bool ParseParamDouble(std::wstring_view text, double& value);
std::wstring FormatParamDouble(double value);

}  // namespace Orvane3
