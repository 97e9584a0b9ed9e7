/*
 * Turns a parsed RibbonLayout into live widgets and afterwards answers lookups by command id and
 * tab id. The constructor lays out an empty frame; Build then stores the layout and fills that
 * frame, and the menu code reads popup bars from the stored copy. Controls with an id meet in
 * EnsureAction, whose map lets a tab button, a menu entry and a quick-access button share state
 * and raise the same signal. Tab i of the strip and page i of the stack belong together, and the
 * tab methods rely on these indexes staying in step.
 */
#include "Orvane/ribbon/RibbonBar.h"
#include "common/QtText.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Orvane3 {

namespace {

// Menus may name each other; a chain this deep is a loop in the bars.
constexpr int kMaxMenuDepth = 8;
// Groups with more controls than this show them as small buttons in rows of three.
constexpr int kMaxLargeButtons = 5;

}  // namespace

// Creates the fixed skeleton: the rows and strips made here stay empty until Build fills them. The
// stretch after the tab strip pushes the ribbon's own controls to the right edge.
CRibbonBar::CRibbonBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Ribbon"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->setSpacing(2);
    system_ = new QToolButton(this);
    system_->setObjectName(QStringLiteral("RibbonSystemButton"));
    system_->setPopupMode(QToolButton::InstantPopup);
    system_->setAutoRaise(true);
    system_->setText(QStringLiteral("Orvane"));
    top->addWidget(system_);
    quick_ = new QHBoxLayout();
    quick_->setSpacing(0);
    top->addLayout(quick_);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("RibbonTabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    top->addWidget(tabs_);
    top->addStretch(1);
    barControls_ = new QHBoxLayout();
    barControls_->setSpacing(0);
    top->addLayout(barControls_);
    column->addLayout(top);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("RibbonPages"));
    column->addWidget(pages_);
    // This connection is what turns the page when a tab is clicked or SelectTab runs. It passes
    // the bare index, so pages must be added in the same order as tabs.
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
}

// Looks the id up first and creates an action only on a miss, so the first control met fixes
// caption and tooltip, and later ones with other texts change nothing. Build meets them in this
// order: system menu, tab pages, quick access, own controls. Returns null for a control without an
// id. The map holds plain pointers; the ribbon owns the actions as their parent.
QAction* CRibbonBar::EnsureAction(const RibbonControl& control) {
    if (!control.id) return nullptr;
    auto it = actions_.find(*control.id);
    if (it != actions_.end()) return it->second;
    auto* action = new QAction(Q(control.caption), this);
    action->setData(*control.id);
    QString tip = Q(control.tooltip.empty() ? control.caption : control.tooltip);
    if (!control.description.empty()) tip += QStringLiteral("\n") + Q(control.description);
    action->setToolTip(tip);
    // The id is captured by value, so the slot does not depend on the control record still
    // existing.
    connect(action, &QAction::triggered, this,
            [this, id = *control.id] { emit commandTriggered(id); });
    actions_[*control.id] = action;
    return action;
}

// Adds the controls in order, calling BuildMenu for nested bars, which calls back here one level
// deeper. A popup that is not split gets no action of its own, so two entries may carry the same
// id, as the two with id 146 in bar 6 do. A popup whose bar is unknown or too deep is left out.
void CRibbonBar::FillMenu(QMenu* menu, const std::vector<RibbonControl>& controls, int depth) {
    for (const RibbonControl& control : controls) {
        if (control.beginGroup && !menu->isEmpty()) menu->addSeparator();
        if (control.IsPopup()) {
            QMenu* sub = BuildMenu(*control.commandBarId, Q(control.caption), depth + 1);
            if (sub == nullptr) continue;
            if (control.split) {
                // A split entry in a menu: its command heads the submenu.
                if (QAction* action = EnsureAction(control)) {
                    // In an empty submenu value(0) is null and the action is simply appended.
                    // Otherwise it goes before the first entry, and the separator then goes before
                    // what is now the second. Control 195 with bar 11 gives: 195, separator, 210
                    // to 214.
                    sub->insertAction(sub->actions().value(0), action);
                    if (sub->actions().size() > 1) sub->insertSeparator(sub->actions().value(1));
                }
            }
            menu->addMenu(sub);
            continue;
        }
        if (control.cls == L"CXTPControlWindowList") continue;  // filled by the frame's tabs
        if (QAction* action = EnsureAction(control)) menu->addAction(action);
    }
}

// Makes a new menu on each call, so a bar opened from two places has two menus whose entries share
// actions. Null means an unknown bar or too deep a chain; a known bar without controls gives an
// empty menu. Callers start at depth 0, so a bar that names itself nests down to depth 8 and stops
// there.
QMenu* CRibbonBar::BuildMenu(int barId, const QString& title, int depth) {
    if (depth > kMaxMenuDepth) return nullptr;
    auto it = layout_.popups.find(barId);
    if (it == layout_.popups.end()) return nullptr;
    auto* menu = new QMenu(title, this);
    menu->setObjectName(QStringLiteral("RibbonMenu%1").arg(barId));
    FillMenu(menu, it->second.controls, depth);
    return menu;
}

// Three cases. A plain control with an id runs its action. A split popup does so too and has an
// arrow for the menu: 57603 saves on a click and opens bar 3 from the arrow. Another popup has no
// action, just its caption and a menu that opens at once.
QToolButton* CRibbonBar::BuildButton(const RibbonControl& control, bool large, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
    button->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    if (large) button->setMinimumWidth(48);
    QMenu* menu =
        control.IsPopup() ? BuildMenu(*control.commandBarId, Q(control.caption), 0) : nullptr;
    QAction* action = control.IsPopup() && !control.split ? nullptr : EnsureAction(control);
    if (action != nullptr) {
        button->setDefaultAction(action);
    } else {
        button->setText(Q(control.caption));
    }
    if (menu != nullptr) {
        button->setMenu(menu);
        button->setPopupMode(action != nullptr ? QToolButton::MenuButtonPopup
                                               : QToolButton::InstantPopup);
    }
    // The first button built for an id keeps the slot. Build makes the tab pages before the
    // ribbon's own controls, so a button on a page takes precedence.
    if (control.id && buttons_.count(*control.id) == 0) buttons_[*control.id] = button;
    return button;
}

// Chooses one size for the whole group from its number of controls: five large buttons share a
// single row, while a sixth control turns them all small.
QWidget* CRibbonBar::BuildGroup(const RibbonGroup& group, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setObjectName(QStringLiteral("RibbonGroup%1").arg(group.id.value_or(0)));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(3, 3, 3, 1);
    column->setSpacing(1);
    const bool large = group.controls.size() <= static_cast<size_t>(kMaxLargeButtons);
    auto* grid = new QGridLayout();
    grid->setSpacing(1);
    int index = 0;
    for (const RibbonControl& control : group.controls) {
        QToolButton* button = BuildButton(control, large, frame);
        if (large) {
            grid->addWidget(button, 0, index);
        } else {
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            // Fills downwards, then to the right: with ten controls, index 7 lands in row 1,
            // column 2, and index 9 in row 0, column 3.
            grid->addWidget(button, index % 3, index / 3);
        }
        ++index;
    }
    // The stretch gives spare height to the buttons and so keeps the caption at the bottom.
    column->addLayout(grid, 1);
    auto* caption = new QLabel(Q(group.caption), frame);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    return frame;
}

// Nothing is cleared first, so a second call would append another set of tabs and buttons.
void CRibbonBar::Build(const RibbonLayout& layout) {
    // Must come before any BuildMenu call, which searches the popups of this copy.
    layout_ = layout;
    if (layout_.systemButton && layout_.systemButton->commandBarId) {
        if (QMenu* menu = BuildMenu(*layout_.systemButton->commandBarId, QString(), 0)) {
            system_->setMenu(menu);
        }
    }
    int selected = 0;
    for (const RibbonTab& tab : layout_.tabs) {
        auto* page = new QWidget(pages_);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(4);
        for (const RibbonGroup& group : tab.groups) row->addWidget(BuildGroup(group, page));
        row->addStretch(1);
        pages_->addWidget(page);
        const int index = tabs_->addTab(Q(tab.caption));
        // A tab without an id stores an invalid QVariant, which keeps it apart from a tab whose id
        // is 0; TabIndex and TabIds skip it.
        tabs_->setTabData(index, tab.id ? QVariant(*tab.id) : QVariant());
        if (tab.selected) selected = index;
    }
    if (tabs_->count() > 0) {
        tabs_->setCurrentIndex(selected);
        // Set directly as well, because the strip signals only a change of index. If several tabs
        // are marked selected, the last one wins.
        pages_->setCurrentIndex(selected);
    }
    // After the tabs: a command's one action takes its caption from its tab button, so that
    // the quick-access control's shorter text ("开启") does not replace the button's ("开始").
    for (const RibbonControl& control : layout_.quickAccess) {
        QAction* action = EnsureAction(control);
        if (action == nullptr) continue;
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setDefaultAction(action);
        button->setToolTip(Q(control.caption));
        quick_->addWidget(button);
    }
    for (const RibbonControl& control : layout_.controls) {
        QToolButton* button = BuildButton(control, false, this);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        barControls_->addWidget(button);
    }
}

QAction* CRibbonBar::Action(int id) const {
    auto it = actions_.find(id);
    return it != actions_.end() ? it->second : nullptr;
}

std::vector<int> CRibbonBar::CommandIds() const {
    std::vector<int> ids;
    for (const auto& [id, action] : actions_) ids.push_back(id);
    return ids;
}

// Setting the icon on the action updates the buttons and menu entries that show it. An id without
// an action, such as that of a popup that is not split, is ignored.
void CRibbonBar::SetIcon(int id, const QIcon& icon) {
    if (QAction* action = Action(id)) action->setIcon(icon);
}

int CRibbonBar::TabIndex(int tabId) const {
    for (int i = 0; i < tabs_->count(); ++i) {
        const QVariant data = tabs_->tabData(i);
        if (data.isValid() && data.toInt() == tabId) return i;
    }
    return -1;
}

std::vector<int> CRibbonBar::TabIds() const {
    std::vector<int> ids;
    for (int i = 0; i < tabs_->count(); ++i) {
        const QVariant data = tabs_->tabData(i);
        if (data.isValid()) ids.push_back(data.toInt());
    }
    return ids;
}

// Hides just the tab; its page stays in the stack, so the indexes of the other tabs and pages do
// not shift. An unknown id or an unchanged state does nothing.
void CRibbonBar::SetTabVisible(int tabId, bool visible) {
    const int index = TabIndex(tabId);
    if (index < 0 || tabs_->isTabVisible(index) == visible) return;
    tabs_->setTabVisible(index, visible);
    // The bar keeps the size it had for the tabs shown before unless told to lay out again.
    tabs_->updateGeometry();
    // Hiding the current tab makes the strip choose another, and the page has to match that
    // choice.
    pages_->setCurrentIndex(tabs_->currentIndex());
}

QWidget* CRibbonBar::PageOf(int tabId) const {
    const int index = TabIndex(tabId);
    return index >= 0 ? pages_->widget(index) : nullptr;
}

bool CRibbonBar::IsTabVisible(int tabId) const {
    const int index = TabIndex(tabId);
    return index >= 0 && tabs_->isTabVisible(index);
}

// Refuses unknown and hidden tabs. The page follows through the currentChanged connection.
void CRibbonBar::SelectTab(int tabId) {
    const int index = TabIndex(tabId);
    if (index < 0 || !tabs_->isTabVisible(index)) return;
    tabs_->setCurrentIndex(index);
}

int CRibbonBar::CurrentTabId() const {
    const QVariant data = tabs_->tabData(tabs_->currentIndex());
    return data.isValid() ? data.toInt() : -1;
}

QToolButton* CRibbonBar::ButtonFor(int id) const {
    auto it = buttons_.find(id);
    return it != buttons_.end() ? it->second : nullptr;
}

// Starts from the application's font, not the ribbon's current one, so that 0 after an earlier
// size brings the default back.
void CRibbonBar::SetFontHeight(int pixels) {
    fontHeight_ = pixels;
    QFont font = QApplication::font(this);
    if (pixels > 0) font.setPixelSize(pixels);
    setFont(font);
}

}  // namespace Orvane3
