// The texts the logic analyzer module builds from its bus assignment: channel masks, the
// bus list it answers for the views and the processor descriptions of its output buses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thessen {

// One output bus as the bus list shows it.
struct BusLine {
    std::wstring name;
    std::wstring mask;  // the VALUE text of the assignment
    uint32_t dataId = 0;
    int32_t width = 0;
};

// The bytes of a mask text (blanks dropped, pairs of hexadecimal digits, lowest byte first);
// nothing when the text holds another character or an odd number of digits.
std::optional<std::vector<uint8_t>> ParseMaskBytes(std::wstring_view text);

// The bus mask as a number: the first four bytes of the text ("FF FF 00 00" is 65535); 0 for a
// text ParseMaskBytes refuses.
uint32_t BusMaskValue(std::wstring_view text);

// The mask text in exactly `bytes` bytes ("FF FF" for "FF FF 00 00" and 2 bytes; missing bytes
// are 00), as the bus-split processor wants it for a source of that width; the text unchanged
// when ParseMaskBytes refuses it (the processor then refuses it too).
std::wstring MaskForWidth(std::wstring_view text, uint32_t bytes);

// The answer of the bus list message: the root bus of all channels, one line per bus with a
// mask other than 0 and one line per channel.
std::wstring BuildBusList(uint32_t rawId, int32_t channelCount, const std::vector<BusLine>& buses);

// The bus-split processor library the output buses name.
inline constexpr const wchar_t* kSplitProcessorPath = L".\\DataProcess\\Logic\\Marrisk.dll";

// The chained-reader description over a source, and the processor descriptions of a new bus
// (the bus-split library, or the one a device item names) and of a new mask.
std::wstring ChainedReaderText(uint32_t sourceId);
std::wstring NewBusProcessorText(std::wstring_view mask,
                                 std::wstring_view processor = kSplitProcessorPath);
std::wstring NewMaskProcessorText(std::wstring_view mask);

}  // namespace thessen
