// The pictures of the waveform's commands (the view's ribbon tab, the frame's tool bar).
#pragma once

#include <QImage>

namespace Orvane3::wendrick {

// A strip of square images of the given side, one per Icon number of the ribbon, in order:
// 0 标准, 1 移动, 2 放大镜, 3 缩小, 4 放大, 5 全屏, 6 开始, 7 上一页, 8 下一页, 9 结束, 10 触发,
// 11 水平, 12 垂直, 13 显示工具条, 14 显示导航条.
QImage CommandIcons(int side);
int CommandIconCount();

}  // namespace Orvane3::wendrick
