/*
 * Turns a view's XML command-bar description into plain rows, groups and buttons, then builds Qt
 * widgets from that model and arranges them. ReadCommandBar works on data alone, so a description
 * can be checked without a window. The CCommandBar constructor creates the widgets once, with
 * fixed group and button sizes, and wires clicks to the callback. LayoutFor then just places them
 * and can be called again for each new width. The widgets belong to their Qt parents, so rows_
 * holds plain pointers.
 */
#include "Views/Zenmor/CommandBar.h"

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include "common/IView.h"
#include "common/listctrl/ListTexts.h"
#include "common/xml/XMLDocument.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

// A missing or unparsable value gives 0, so a control without OnOK reads as one that does not
// close the dialog.
uint32_t Number(const xmlNode* node, std::wstring_view name) {
    std::wstring text;
    uint64_t value = 0;
    if (!ReadText(node, name, text) || !platform::ParseUInt64(text, value)) return 0;
    return static_cast<uint32_t>(value);
}

// COLORREF keeps red in the lowest byte: 0x0000FF gives pure red, 0xFF0000 pure blue.
QColor ColorOf(COLORREF color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace

CommandBarModel ReadCommandBar(std::wstring_view description) {
    CommandBarModel model;
    CXMLDocument doc(L"Settings");
    if (description.empty() || !doc.LoadXml(description)) return model;
    std::vector<XmlNodeId> tabs;
    doc.GetElementIds(L"Tab", tabs);
    if (tabs.empty()) return model;
    const XmlNodeId tab = tabs.front();
    int rowNumber = 0;
    for (int64_t r = 1; r <= doc.GetChildCount(tab); ++r) {
        const XmlNodeId rowId = doc.MakeChildId(tab, r);
        const xmlNode* rowNode = doc.GetNode(rowId);
        if (rowNode == nullptr || rowNode->type != XML_ELEMENT_NODE) continue;
        CommandBarRow row;
        // Counted apart from r, which also steps over nodes that are not elements, so the names
        // run on without gaps.
        row.name = L"toolbar" + std::to_wstring(++rowNumber);
        for (int64_t g = 1; g <= doc.GetChildCount(rowId); ++g) {
            const XmlNodeId groupId = doc.MakeChildId(rowId, g);
            const xmlNode* groupNode = doc.GetNode(groupId);
            if (groupNode == nullptr || groupNode->type != XML_ELEMENT_NODE) continue;
            CommandBarGroup group;
            const XmlNodeId controlsId = doc.MakeChildId(groupId, 1);
            const xmlNode* controls =
                doc.GetChildCount(groupId) > 0 ? doc.GetNode(controlsId) : nullptr;
            // A group without children has no controls id to use and is named grp_0.
            group.name = L"grp_" + std::to_wstring(controls != nullptr ? controlsId : 0);
            int count = 0;
            for (const xmlNode* control : ElementChildren(controls)) {
                // Counted before the class check, so a skipped control still widens the group:
                // three controls, one of them a combo box, give 40 * 3 + 6 = 126.
                ++count;
                std::wstring kind;
                ReadText(control, L"Class", kind);
                if (kind != L"CXTPControlButton") continue;
                CommandBarButton button;
                button.id = Number(control, L"Id");
                button.icon = Number(control, L"Icon");
                ReadText(control, L"Caption", button.caption);
                button.ok = Number(control, L"OnOK") != 0;
                if (button.ok) model.okId = button.id;
                group.buttons.push_back(std::move(button));
            }
            group.width = CCommandBar::kButtonWidth * count + 6;
            row.groups.push_back(std::move(group));
        }
        model.rows.push_back(std::move(row));
    }
    return model;
}

CCommandBar::CCommandBar(const CommandBarModel& model, const QImage* strip,
                         IViewDlgCallBack* callback, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ViewDlgToolBar"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorOf(callback->GetThemeColor(0)));
    setPalette(palette);
    const QColor buttonColor = ColorOf(callback->GetThemeColor(1));
    const QColor borderColor = ColorOf(callback->GetThemeColor(2));
    const QImage image = strip != nullptr ? *strip : QImage();
    for (const CommandBarRow& row : model.rows) {
        Row placed{new QWidget(this), {}};
        placed.widget->setObjectName(QString::fromStdWString(row.name));
        for (const CommandBarGroup& group : row.groups) {
            auto* frame = new QFrame(placed.widget);
            frame->setObjectName(QString::fromStdWString(group.name));
            frame->setFixedSize(group.width, kGroupHeight);
            frame->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; "
                                                "border-radius: 3px; }")
                                     .arg(frame->objectName(), borderColor.name()));
            // Three pixels stay free on each side: two buttons in an 86 pixel group start at 3 and
            // 43 and end at 83. Skipped controls do not advance x, so their room is left at the
            // right end.
            int x = 3;
            for (const CommandBarButton& entry : group.buttons) {
                auto* button = new QToolButton(frame);
                button->setObjectName(QString::number(entry.id));
                button->setText(QString::fromStdWString(entry.caption));
                button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                button->setAutoRaise(true);
                button->setIconSize(QSize(kImageSize, kImageSize));
                const int left = static_cast<int>(entry.icon) * kImageSize;
                // An index past the strip leaves the button with its caption alone. On a 160 pixel
                // strip index 4 ends at 160 and fits; index 5 would end at 192.
                if (!image.isNull() && left + kImageSize <= image.width()) {
                    button->setIcon(QPixmap::fromImage(
                        image.copy(left, 0, kImageSize, std::min(kImageSize, image.height()))));
                }
                button->setStyleSheet(QStringLiteral("QToolButton { color: #386382; "
                                                     "background: %1; border: none; }")
                                          .arg(buttonColor.name()));
                button->setGeometry(x, 3, kButtonWidth, kGroupHeight - 6);
                // Copied by value because the model may be gone when a click comes. The callback
                // is held as a bare pointer and must outlive the bar's clicks.
                const uint32_t id = entry.id;
                connect(button, &QToolButton::clicked, this,
                        [callback, id] { callback->OnCommand(VIEW_EVENT_COMMAND, id, 0); });
                x += kButtonWidth;
            }
            placed.groups.push_back(frame);
        }
        rows_.push_back(std::move(placed));
    }
}

int CCommandBar::LayoutFor(int width) {
    int total = 0;
    for (Row& row : rows_) {
        int x = 0, y = 0, lineHeight = 0;
        for (QWidget* group : row.groups) {
            // The x > 0 test keeps a group wider than the bar from wrapping below an empty line.
            // With groups of 86, 86 and 46 at width 200, the third would reach 182 + 46 = 228, so
            // it starts a second line and the row becomes 112 high.
            if (x > 0 && x + group->width() > width) {
                x = 0;
                y += lineHeight;
                lineHeight = 0;
            }
            group->move(x, y);
            x += group->width() + kGroupGap;
            lineHeight = std::max(lineHeight, group->height());
        }
        const int height = y + lineHeight;
        row.widget->setGeometry(0, total, width, height);
        total += height;
    }
    return total;
}

}  // namespace Orvane3
