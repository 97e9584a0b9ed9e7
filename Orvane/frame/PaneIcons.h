// The icons of the docking panes: the toolkit's panes keep an icon but show none, so the frame
// draws it in front of a pane's title and puts it on the tab that stands for a pane when
// panes share a place.
#pragma once

class QDockWidget;
class QMainWindow;

namespace Orvane3 {

// The pane draws its window icon in front of its title (call once, when the pane is made).
void ShowIconInPaneTitle(QDockWidget* pane);
// Keeps the tabs of the frame's stacked panes showing their panes' icons.
void ShowIconsOnPaneTabs(QMainWindow* frame);

}  // namespace Orvane3
