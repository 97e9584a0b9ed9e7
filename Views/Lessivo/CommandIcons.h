// The pictures of the view's ribbon commands.
#pragma once

#include <QImage>

namespace Orvane3::lessivo {

// A strip of square images of the given side, one per Icon number of the ribbon, in order.
QImage CommandIcons(int side);
int CommandIconCount();

}  // namespace Orvane3::lessivo
