// The pictures of a build without a user interface: there are none.
#include "common/pictures/Pictures.h"

namespace Orvane3 {

HBITMAP LoadPicture(const char*, int) {
    return nullptr;
}

HBITMAP LoadPictureFile(const std::wstring&) {
    return nullptr;
}

}  // namespace Orvane3
