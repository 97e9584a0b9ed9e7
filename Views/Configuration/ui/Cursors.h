// The configuration view's own cursors, drawn at 32 by 32 pixels and reached by the resource
// numbers the view uses: 2007 a module may be dropped here, 2008 the splitter between the
// catalogue and the canvas, 2009 drawing links on the canvas, 2010 the splitter between the
// catalogue and the tools pane.
#pragma once

#include <QCursor>
#include <QPixmap>

namespace flowchart {

enum ConfigurationCursor : int {
    kCursorDropModule = 2007,
    kCursorVerticalSplitter = 2008,
    kCursorConnect = 2009,
    kCursorHorizontalSplitter = 2010,
};

// The picture of a cursor (a null pixmap for another number) and the cursor with its hot spot.
QPixmap CursorPicture(int resource);
QCursor ConfigurationCursorOf(int resource);
// The "not allowed" sign, for a drag over a place that takes no module.
QPixmap NotAllowedPicture();

}  // namespace flowchart
