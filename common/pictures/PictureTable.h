// The one table of the project's pictures, read by the build step that renders them.
#pragma once

#include <vector>

namespace Orvane3::pictures {

// One picture: a resource of a library (owner and number) or a file of the installed tree
// (file set, owner and id unused).  `art` names one drawing of art/ per image, left to right,
// separated by blanks; "blank" leaves an image empty.
struct PictureSpec {
    const char* owner;  // library that names the picture, or null for a file
    int id;             // the number the library names it by
    const char* file;   // path below the program folder ("res/FileIcon/ovd.bmp"), or null
    int width;          // of one image
    int height;
    const char* art;
};

const std::vector<PictureSpec>& PictureTable();

}  // namespace Orvane3::pictures
