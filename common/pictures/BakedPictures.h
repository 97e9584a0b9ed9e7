// The pictures as the build rendered them (the generated source made by ovpicture_bake).
#pragma once

#include <cstddef>

namespace Orvane3::pictures {

struct BakedPicture {
    const char* owner;
    int id;
    int width;  // of one image
    int height;
    const unsigned char* png;
    std::size_t size;
};

extern const BakedPicture kBakedPictures[];
extern const int kBakedPictureCount;

}  // namespace Orvane3::pictures
