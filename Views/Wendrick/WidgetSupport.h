// What the windows of the waveform frame share: their popup menus (run through a hook that
// tests can take) and the system's colours.
#pragma once

#include <QPoint>
#include <functional>
#include <map>
#include <string>

#include "common/canvas/Canvas.h"

class QAction;
class QMenu;

namespace Orvane3 {

// install one that looks at the menu and chooses.
using MenuRunner = std::function<int(QMenu& menu, const QPoint& global)>;
MenuRunner SetMenuRunner(MenuRunner runner);
int RunMenu(QMenu& menu, const QPoint& global);
// The command id an action of a frame menu carries (0 for separators and popups).
int MenuCommandId(const QAction* action);

// Builds the row menu of a painter's menu text into `target`: items get ids from `counter` up
// (recorded in `names` with their NAME), items with children become popups, inserted before
// `before` (null: appended).  False when the text does not parse.
bool BuildMenuFromXml(QMenu& target, QAction* before, std::map<int, std::wstring>& names,
                      int& counter, const std::wstring& text);

// Colours of the system's button face and window background.
Argb ButtonFace();

}  // namespace Orvane3
