// The ribbon of the main frame as Qt widgets: a row with the system button, the quick-access
// buttons, the tab strip and the ribbon's own controls, and under it one page of command
// groups per tab.  Popup bars become menus.  Every command id has one QAction, shared by all
// the buttons and menu entries that show it; using any of them emits commandTriggered.
#pragma once

#include <QIcon>
#include <QWidget>
#include <map>
#include <vector>

#include "Orvane/ribbon/RibbonLayout.h"

class QAction;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QHBoxLayout;

namespace Orvane3 {

class CRibbonBar final : public QWidget {
    Q_OBJECT
public:
    explicit CRibbonBar(QWidget* parent = nullptr);

    // Builds the widgets from the layout (once).
    void Build(const RibbonLayout& layout);

    // The action of a command id, null when the ribbon has none.
    QAction* Action(int id) const;
    std::vector<int> CommandIds() const;
    void SetIcon(int id, const QIcon& icon);

    // Tabs by their id (tabs without an id cannot be addressed).
    std::vector<int> TabIds() const;
    void SetTabVisible(int tabId, bool visible);
    bool IsTabVisible(int tabId) const;
    void SelectTab(int tabId);
    int CurrentTabId() const;  // -1 when the current tab has no id
    QTabBar* tabBar() const { return tabs_; }
    // The page of command groups under a tab (null for an unknown tab).
    QWidget* PageOf(int tabId) const;

    // The first tab-page button of a command (tests click it); null when none.
    QToolButton* ButtonFor(int id) const;
    QToolButton* systemButton() const { return system_; }

    // The ribbon's font height in pixels; 0 is the default size.
    void SetFontHeight(int pixels);
    int fontHeight() const { return fontHeight_; }

signals:
    void commandTriggered(int id);

private:
    QAction* EnsureAction(const RibbonControl& control);
    QMenu* BuildMenu(int barId, const QString& title, int depth);
    void FillMenu(QMenu* menu, const std::vector<RibbonControl>& controls, int depth);
    QToolButton* BuildButton(const RibbonControl& control, bool large, QWidget* parent);
    QWidget* BuildGroup(const RibbonGroup& group, QWidget* parent);
    int TabIndex(int tabId) const;

    RibbonLayout layout_;
    QToolButton* system_ = nullptr;
    QHBoxLayout* quick_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QHBoxLayout* barControls_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, QToolButton*> buttons_;
    int fontHeight_ = 0;
};

}  // namespace Orvane3
