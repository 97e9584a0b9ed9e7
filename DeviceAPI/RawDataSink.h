// What the sample-memory parser needs of the raw data set: its description (read through the
// data set's reader, written through its writer), Clear and Append of its writer.  The data
// manager's reader and writer pair satisfies it through a small adapter; tests record into
// memory.
#pragma once

#include <cstdint>
#include <string>

namespace Orvane3 {

class IRawDataSink {
public:
    virtual ~IRawDataSink() = default;
    // The data set's description (its DATA_INFO text); empty when it has none.
    virtual std::wstring GetInfo() = 0;
    virtual void SetInfo(const std::wstring& text) = 0;
    // Empties the data set; the data end becomes 0.
    virtual void Clear() = 0;
    // The value (of the data set's width) holds from `previous` up to `position`.
    virtual void Append(int64_t previous, int64_t position, const void* value) = 0;
};

}  // namespace Orvane3
