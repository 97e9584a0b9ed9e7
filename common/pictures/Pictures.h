// The project's pictures: its own art, kept as SVG in common/pictures/art and rendered when
// the build runs at the sizes that PictureTable.cc gives.  A library reaches a picture by its
// own name and the resource number it knows the picture by; a strip of N images is one bitmap,
// N images wide, image k being the k-th square (or cell) from the left.
//
// The bitmaps are made once and shared: callers borrow them (the library, and with it the
// bitmaps, stays as long as a library that uses it) and never change them.  Safe to call from
// any thread.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

// Picture `id` of the library `owner` (its file name without folder and suffix: "Thessen",
// "Views" libraries by their own name, "Orvane" for the main program).  Null when the table
// has no such picture, or when the build has no user interface.
HBITMAP LoadPicture(const char* owner, int id);

// A bitmap file (".bmp", ".png", ...), a relative path being taken below the program's folder
// with "\" read as "/" ("res\FileIcon\ovd.bmp").  Each path is read once and kept; null when
// the file cannot be read as a picture.
HBITMAP LoadPictureFile(const std::wstring& path);

}  // namespace Orvane3
