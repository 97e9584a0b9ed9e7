// Pictures of the waveform control written as Windows device-independent bitmap files: the
// 14-byte file header, the 40-byte information header, rows bottom-up padded to 4 bytes.
#pragma once

#include <cstdint>
#include <string>

class QImage;

namespace Orvane3 {

// The file's bytes at a depth of 24 or 32 bits (other depths are written at 24).
std::string EncodeBitmapFile(const QImage& image, int depth);
// The depth the display gives the picture: 1, 4, 8 and 24 as rounded, above 24 as it is;
// below 24 the picture is written at 24 bits (no palettes are made).
int DisplayBitmapDepth();
// Replaces the file safely; false (with the reason) when it cannot be written.
bool SaveBitmapFile(const QImage& image, const std::wstring& path, std::wstring* error);

}  // namespace Orvane3
