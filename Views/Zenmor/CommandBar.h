// The dialog frame's command bar: what a view's command-bar description (the ribbon Settings
// document of its ViewInfo) gives, and the bar of picture buttons built from it.
//
// The first Tab element of the description makes the bar: each of its children is a row
// ("toolbar1", "toolbar2", ...), each child of a row a framed group ("grp_" and the node id of
// the group's first child, its Controls element) 40 pixels per control plus 6 wide, and each
// CXTPControlButton among the controls a 40-pixel button named by its Id, with its Caption
// under the Icon-th 32-pixel image of the view's command image strip.  Controls of any other
// class show nothing but keep their room in the group.  A button whose OnOK is not 0 is the
// command that also closes the dialog (the last one wins).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

struct CommandBarButton {
    uint32_t id = 0;
    uint32_t icon = 0;  // index in the image strip
    std::wstring caption;
    bool ok = false;
};

struct CommandBarGroup {
    std::wstring name;  // "grp_<node id of its Controls element>"
    int width = 6;      // 40 per control + 6
    std::vector<CommandBarButton> buttons;
};

struct CommandBarRow {
    std::wstring name;  // "toolbar<n>", from 1
    std::vector<CommandBarGroup> groups;
};

struct CommandBarModel {
    std::vector<CommandBarRow> rows;
    int64_t okId = -1;  // -1: no control closes the dialog
};

// Reads a description; one that does not parse (or has no Tab) gives a bar without rows.
CommandBarModel ReadCommandBar(std::wstring_view description);

// What the bar asks of the dialog: a click (code VIEW_EVENT_COMMAND, the button's id, 0) and
// its colours (0 background, 1 buttons, 2 group borders).
class IViewDlgCallBack {
public:
    virtual int OnCommand(int code, WPARAM id, LPARAM lparam) = 0;
    virtual COLORREF GetThemeColor(int index) = 0;

protected:
    ~IViewDlgCallBack() = default;
};

// The bar window ("ViewDlgToolBar"): the rows one below the other, the groups of a row left
// to right with 5 pixels between them, wrapping at the bar's width.
class CCommandBar final : public QWidget {
public:
    static constexpr int kButtonWidth = 40;
    static constexpr int kGroupHeight = 56;
    static constexpr int kGroupGap = 5;
    static constexpr int kImageSize = 32;

    // `strip`: the view's command image strip (copied; null for none).
    CCommandBar(const CommandBarModel& model, const QImage* strip, IViewDlgCallBack* callback,
                QWidget* parent);

    // Places the rows for a width and answers the height they take together.
    int LayoutFor(int width);
    int RowCount() const { return static_cast<int>(rows_.size()); }

private:
    struct Row {
        QWidget* widget;
        std::vector<QWidget*> groups;
    };
    std::vector<Row> rows_;
};

}  // namespace Orvane3
