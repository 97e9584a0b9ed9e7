// XML texts in the streams of a storage container: their UTF-16 little-endian code units, no
// byte-order mark, no terminator.  A declaration at the head of such a text does not describe
// these bytes; readers turn the bytes back into a wide text and parse that.
#pragma once

#include <string>
#include <string_view>

#include "Storage/OVStorage.h"
#include "platform/types.h"

// Creates the stream and writes the text into it (2 bytes per code unit, 4 for a character
// above U+FFFF); FALSE when no stream was made or the write failed.
BOOL WriteTextStream(Orvane3::IOVStorage* storage, const wchar_t* name, std::wstring_view text);
// Reads a whole stream written that way; FALSE (text untouched) when the stream is missing or
// cannot be read to its end.  A trailing odd byte or a lone surrogate reads as U+FFFD.
BOOL ReadTextStream(Orvane3::IOVStorage* storage, const wchar_t* name, std::wstring& text);
