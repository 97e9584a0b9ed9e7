/*
 * Colours the whole application from a table of schemes picked by skin index.
 * ApplySkinToApplication sets the widget style first, then a palette built from the chosen row,
 * then a style sheet for the ribbon, whose colours the palette does not carry.
 */
#include "Orvane/frame/Skins.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "Orvane/core/UpdateCheck.h"

namespace Orvane3 {

namespace {

// The ribbon colour goes into the style sheet alone; groupBorder draws the ribbon's frames and
// also serves as the colour of disabled text.
struct Scheme {
    QColor window, base, alternate, text, button, highlight, ribbon, groupBorder;
};

// The row's position is the skin index, so reordering rows changes what an index means, and index
// 1 has to stay the dark scheme.
const Scheme kSchemes[kSkinCount] = {
    // Blue
    {QColor(0xDF, 0xE9, 0xF5), QColor(0xFF, 0xFF, 0xFF), QColor(0xEE, 0xF4, 0xFB),
     QColor(0x15, 0x42, 0x8B), QColor(0xD5, 0xE4, 0xF7), QColor(0x33, 0x7A, 0xCC),
     QColor(0xBF, 0xDB, 0xFF), QColor(0x8D, 0xB2, 0xE3)},
    // Black
    {QColor(0x35, 0x35, 0x38), QColor(0x24, 0x24, 0x26), QColor(0x2E, 0x2E, 0x31),
     QColor(0xEE, 0xEE, 0xEE), QColor(0x44, 0x44, 0x48), QColor(0xE0, 0x8A, 0x1E),
     QColor(0x53, 0x53, 0x57), QColor(0x70, 0x70, 0x75)},
    // Aqua
    {QColor(0xDC, 0xEE, 0xEE), QColor(0xFF, 0xFF, 0xFF), QColor(0xEC, 0xF7, 0xF7),
     QColor(0x10, 0x4E, 0x55), QColor(0xCF, 0xE9, 0xE9), QColor(0x1F, 0x9A, 0xA5),
     QColor(0xB8, 0xE2, 0xE4), QColor(0x7F, 0xC1, 0xC6)},
    // Silver
    {QColor(0xE8, 0xE9, 0xEC), QColor(0xFF, 0xFF, 0xFF), QColor(0xF3, 0xF3, 0xF5),
     QColor(0x2B, 0x2F, 0x36), QColor(0xDE, 0xE0, 0xE4), QColor(0x6F, 0x7D, 0x92),
     QColor(0xD4, 0xD7, 0xDD), QColor(0xA9, 0xAE, 0xB8)},
};

}  // namespace

bool ApplySkinToApplication(uint32_t index) {
    if (index >= kSkinCount) return false;
    const Scheme& s = kSchemes[index];
    // One style for every scheme, so that the palettes look the same on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QPalette p;
    p.setColor(QPalette::Window, s.window);
    p.setColor(QPalette::WindowText, s.text);
    p.setColor(QPalette::Base, s.base);
    p.setColor(QPalette::AlternateBase, s.alternate);
    // Row 1 has a nearly black base (0x24, 0x24, 0x26) and needs its own light text; the other
    // rows have a white base and take black.
    p.setColor(QPalette::Text, index == 1 ? s.text : QColor(Qt::black));
    p.setColor(QPalette::Button, s.button);
    p.setColor(QPalette::ButtonText, s.text);
    p.setColor(QPalette::Highlight, s.highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, s.base);
    p.setColor(QPalette::ToolTipText, index == 1 ? s.text : QColor(Qt::black));
    // Setting a role without a group fills all groups, so the disabled colours must come after the
    // calls above.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, s.groupBorder);
    p.setColor(QPalette::Disabled, QPalette::WindowText, s.groupBorder);
    p.setColor(QPalette::Disabled, QPalette::Text, s.groupBorder);
    QApplication::setPalette(p);
    // QLabel derives from QFrame, so the last rule takes back the border that the second would
    // give to labels.
    qApp->setStyleSheet(
        QStringLiteral("#Ribbon, #RibbonPages { background: %1; }"
                       "#Ribbon QFrame { border: 1px solid %2; border-radius: 3px; }"
                       "#Ribbon QLabel { border: none; }")
            .arg(s.ribbon.name(), s.groupBorder.name()));
    return true;
}

}  // namespace Orvane3
