// The values of the DuiLib skin language as its attributes write them: colours, rectangles,
// sizes, flags, picture descriptions, attribute lists and the small markup of "showhtml"
// texts.  Qt-only, no widgets.
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace duilayout {

// "#AARRGGBB", "#RRGGBB", "0xAARRGGBB" (alpha FF when six digits are given); invalid when it
// is none.  DuiLib paints a background of alpha 0 not at all and draws text and lines without
// their alpha.
QColor ParseColor(const QString& value);
// "l,t,r,b" (missing parts 0).
QRect ParseRect(const QString& value);
QMargins ParseMargins(const QString& value);
// "cx,cy" (missing parts 0).
QSize ParseSize(const QString& value);
bool ParseBool(const QString& value);
int ParseInt(const QString& value);

// A picture as an attribute names it: the name alone, or "file='name' source='l,t,r,b'
// dest='l,t,r,b' corner='l,t,r,b' mask='#..' fade='255' hole='false' xtiled='false'
// ytiled='false'" (the keys in any order, also with "res" for the file).
struct ImageSpec {
    QString file;
    QRect source;  // null: the whole picture
    QRect dest;    // null: the whole control
    QMargins corner;
    QColor mask;  // invalid: none
    int fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
    bool IsEmpty() const { return file.isEmpty(); }
};
ImageSpec ParseImage(const QString& value);

// The attribute list of a "Default" element's value: name="value" pairs (also with single
// quotes), in order.
std::vector<std::pair<QString, QString>> ParseAttributeList(const QString& value);

// The markup of a text shown with "showhtml": <b>, <i>, <u>, <s>, <c #color>, <f n>, <a link>,
// <n>, <p>, <x n>, <r> (the rest raw) and the same with braces, as rich text for Qt.  `font`
// gives the family, pixel size, bold, italic and underline of font number n ("" when none).
using FontLookup = QString (*)(int index, const void* context);
QString MarkupToHtml(const QString& text, FontLookup font, const void* context,
                     const QColor& linkColor);

}  // namespace duilayout
