// XML texts in the streams of a storage container: their UTF-16 little-endian code units, no
// byte-order mark, no terminator.  A declaration at the head of such a text does not describe
// these bytes; readers turn the bytes back into a wide text and parse that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Storage/OVStorage.h"
#include "platform/types.h"

namespace Orvane3 {

// The largest XML stream read from a container: the system's own descriptions are at most a
// few hundred kilobytes, and a stream that inflates to gigabytes must not reach the parser.
constexpr uint64_t kMaxTextStreamBytes = uint64_t{64} << 20;

}  // namespace Orvane3

// Creates the stream and writes the text into it (2 bytes per code unit, 4 for a character
// above U+FFFF); FALSE when no stream was made or the write failed.
BOOL WriteTextStream(Orvane3::IOVStorage* storage, const wchar_t* name, std::wstring_view text);
// Reads a whole stream written that way; FALSE (text untouched) when the stream is missing,
// larger than kMaxTextStreamBytes or cannot be read to its end.  A trailing odd byte or a lone
// surrogate reads as U+FFFD.
BOOL ReadTextStream(Orvane3::IOVStorage* storage, const wchar_t* name, std::wstring& text);

namespace Orvane3 {

enum class StreamRead { kRead, kMissing, kRefused };
// ReadTextStream that tells why: kMissing when there is no such stream; kRefused (the reason
// in `error`) when it is larger than kMaxTextStreamBytes or cannot be read to its end.
StreamRead ReadTextStreamChecked(IOVStorage* storage, const wchar_t* name, std::wstring& text,
                                 std::wstring& error);

}  // namespace Orvane3
