/*
 * Turns the attribute strings of a layout into Qt values, and the bracket markup of texts into
 * HTML. Comma lists go through one lenient reader, where a part that is missing or not a number
 * counts as 0; rectangles, margins and sizes pick their parts from its result by position. The
 * picture parser hands its own values on to the colour, rectangle, margin and flag parsers. The
 * longer parsers walk the text with an index, and malformed input ends or skips a part instead of
 * reporting an error. Nothing is kept between calls.
 */
#include "common/duilayout/DuiValues.h"

namespace duilayout {

QColor ParseColor(const QString& text) {
    QString value = text.trimmed();
    if (value.startsWith(QLatin1Char('#')))
        value.remove(0, 1);
    else if (value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value.remove(0, 2);
    // Only six or eight digits pass, so the short "#F00" gives an invalid colour. Eight hex digits
    // just fill 32 bits: "#80FF0000" becomes alpha 128, red 255.
    if (value.size() != 6 && value.size() != 8) return {};
    bool ok = false;
    const uint argb = value.toUInt(&ok, 16);
    if (!ok) return {};
    const int alpha = value.size() == 8 ? static_cast<int>(argb >> 24) : 255;
    return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                  static_cast<int>(argb & 0xFF), alpha);
}

namespace {

std::vector<int> Numbers(const QString& value) {
    std::vector<int> numbers;
    // Empty parts are kept by split, so positions hold: "4,,6" gives 4, 0, 6, and an empty string
    // gives a single 0.
    for (const QString& part : value.split(QLatin1Char(',')))
        numbers.push_back(part.trimmed().toInt());
    return numbers;
}

int At(const std::vector<int>& numbers, size_t i) {
    return i < numbers.size() ? numbers[i] : 0;
}

}  // namespace

QRect ParseRect(const QString& value) {
    const std::vector<int> n = Numbers(value);
    // Both corner points of a QRect are inclusive, while right and bottom in the text are
    // exclusive, hence the -1: "0,0,10,20" gives width 10 and height 20. An empty value ends at
    // (-1,-1), which is QRect's null rectangle and so means "whole" in ImageSpec.
    return QRect(QPoint(At(n, 0), At(n, 1)), QPoint(At(n, 2) - 1, At(n, 3) - 1));
}

QMargins ParseMargins(const QString& value) {
    const std::vector<int> n = Numbers(value);
    return QMargins(At(n, 0), At(n, 1), At(n, 2), At(n, 3));
}

QSize ParseSize(const QString& value) {
    const std::vector<int> n = Numbers(value);
    return QSize(At(n, 0), At(n, 1));
}

bool ParseBool(const QString& value) {
    const QString v = value.trimmed();
    return v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || v == QStringLiteral("1");
}

int ParseInt(const QString& value) {
    return value.trimmed().toInt();
}

ImageSpec ParseImage(const QString& value) {
    ImageSpec spec;
    const QString text = value.trimmed();
    // Without an equals sign the entire text is the name, inner spaces included, and the other
    // fields keep their defaults.
    if (!text.contains(QLatin1Char('='))) {
        spec.file = text;
        return spec;
    }
    // key='value' pairs; a value may also stand in double quotes.
    int at = 0;
    // Each full pass moves the index beyond an equals sign, so the loop ends. A key that matches
    // no branch below is dropped with its value.
    while (at < text.size()) {
        while (at < text.size() && text[at].isSpace()) ++at;
        const int eq = text.indexOf(QLatin1Char('='), at);
        if (eq < 0) break;
        const QString key = text.mid(at, eq - at).trimmed().toLower();
        int begin = eq + 1;
        QString item;
        if (begin < text.size() &&
            (text[begin] == QLatin1Char('\'') || text[begin] == QLatin1Char('"'))) {
            const QChar quote = text[begin];
            const int end = text.indexOf(quote, begin + 1);
            // A length of -1 makes mid take the rest, so a value whose quote never closes runs to
            // the end of the text and is the last one read.
            item = text.mid(begin + 1, end < 0 ? -1 : end - begin - 1);
            at = end < 0 ? static_cast<int>(text.size()) : end + 1;
        } else {
            int end = begin;
            while (end < text.size() && !text[end].isSpace()) ++end;
            // Without quotes the value stops at the next space: corner=2,2,2,2 works, but a name
            // with a space in it needs quotes.
            item = text.mid(begin, end - begin);
            at = end;
        }
        if (key == QStringLiteral("file") || key == QStringLiteral("res"))
            spec.file = item;
        else if (key == QStringLiteral("source"))
            spec.source = ParseRect(item);
        else if (key == QStringLiteral("dest"))
            spec.dest = ParseRect(item);
        else if (key == QStringLiteral("corner"))
            spec.corner = ParseMargins(item);
        else if (key == QStringLiteral("mask"))
            spec.mask = ParseColor(item);
        else if (key == QStringLiteral("fade"))
            spec.fade = std::clamp(item.toInt(), 0, 255);
        else if (key == QStringLiteral("hole"))
            spec.hole = ParseBool(item);
        else if (key == QStringLiteral("xtiled"))
            spec.xtiled = ParseBool(item);
        else if (key == QStringLiteral("ytiled"))
            spec.ytiled = ParseBool(item);
    }
    return spec;
}

// Stops at the first pair that is not a name, an equals sign and a quoted value, and returns what
// was read before it: a="1" b=2 c="3" gives only a.
std::vector<std::pair<QString, QString>> ParseAttributeList(const QString& value) {
    std::vector<std::pair<QString, QString>> list;
    int at = 0;
    while (at < value.size()) {
        while (at < value.size() && value[at].isSpace()) ++at;
        const int eq = value.indexOf(QLatin1Char('='), at);
        if (eq < 0) break;
        const QString name = value.mid(at, eq - at).trimmed();
        int begin = eq + 1;
        while (begin < value.size() && value[begin].isSpace()) ++begin;
        if (begin >= value.size()) break;
        const QChar quote = value[begin];
        if (quote != QLatin1Char('"') && quote != QLatin1Char('\'')) break;
        const int end = value.indexOf(quote, begin + 1);
        if (end < 0) break;
        // A pair without a name is passed over and reading goes on. Repeated names all stay in the
        // list.
        if (!name.isEmpty()) list.emplace_back(name, value.mid(begin + 1, end - begin - 1));
        at = end + 1;
    }
    return list;
}

QString MarkupToHtml(const QString& text, FontLookup font, const void* context,
                     const QColor& linkColor) {
    QString html;
    std::vector<QString> closing;  // what each open tag closes with
    int links = 0;
    // The index is moved by hand: by one for a plain character, past the closing bracket for a
    // tag, and past the end mark for a raw block.
    for (int i = 0; i < text.size();) {
        const QChar c = text[i];
        const bool open = c == QLatin1Char('<') || c == QLatin1Char('{');
        if (!open) {
            if (c == QLatin1Char('&'))
                html += QStringLiteral("&amp;");
            else if (c == QLatin1Char('>'))
                html += QStringLiteral("&gt;");
            else if (c == QLatin1Char('\n'))
                html += QStringLiteral("<br/>");
            else
                html += c;
            ++i;
            continue;
        }
        const QChar close = c == QLatin1Char('<') ? QLatin1Char('>') : QLatin1Char('}');
        const int end = text.indexOf(close, i + 1);
        if (end < 0) {
            // With no closing bracket ahead the character is plain text. The less-than sign must
            // then be escaped, or Qt would read it as the start of a tag.
            html += c == QLatin1Char('<') ? QStringLiteral("&lt;") : QString(c);
            ++i;
            continue;
        }
        const QString tag = text.mid(i + 1, end - i - 1).trimmed();
        i = end + 1;
        if (tag.startsWith(QLatin1Char('/'))) {
            // The name in a closing tag is not looked at: it closes the tag opened last, which
            // keeps the HTML properly nested. With nothing open it is dropped.
            if (!closing.empty()) {
                html += closing.back();
                closing.pop_back();
            }
            continue;
        }
        const QChar kind = tag.isEmpty() ? QChar() : tag[0].toLower();
        const QString argument = tag.mid(1).trimmed();
        // The first letter alone, in either case, selects the tag, and what follows is its
        // argument, so "c #FF0000" and "c#FF0000" mean the same. An empty tag has a null character
        // here and ends in the default branch.
        switch (kind.unicode()) {
            case 'b':
                html += QStringLiteral("<b>");
                closing.push_back(QStringLiteral("</b>"));
                break;
            case 'i':
                if (tag.size() > 1 && !argument.isEmpty()) break;  // a picture: not shown
                html += QStringLiteral("<i>");
                closing.push_back(QStringLiteral("</i>"));
                break;
            case 'u':
                html += QStringLiteral("<u>");
                closing.push_back(QStringLiteral("</u>"));
                break;
            case 's':
                html += QStringLiteral("<span style=\"background-color:#3399ff;color:white\">");
                closing.push_back(QStringLiteral("</span>"));
                break;
            case 'c': {
                const QColor color = ParseColor(argument);
                // QColor::name() writes only "#rrggbb", so the alpha of "#80FF0000" is left out.
                html += QStringLiteral("<span style=\"color:%1\">")
                            .arg(color.isValid() ? color.name() : QStringLiteral("black"));
                closing.push_back(QStringLiteral("</span>"));
                break;
            }
            case 'f': {
                const QString style = font ? font(argument.toInt(), context) : QString();
                html += QStringLiteral("<span style=\"%1\">").arg(style);
                closing.push_back(QStringLiteral("</span>"));
                break;
            }
            case 'a':
                // Both places are filled by one arg call, so a "%2" inside the link's own text is
                // not replaced. A link without an argument gets its number as href, counted from 0
                // over all links: the second one gets 1 even if the first names a target.
                html +=
                    QStringLiteral("<a href=\"%1\" style=\"color:%2\">")
                        .arg(argument.isEmpty() ? QString::number(links) : argument.toHtmlEscaped(),
                             linkColor.isValid() ? linkColor.name() : QStringLiteral("blue"));
                ++links;
                closing.push_back(QStringLiteral("</a>"));
                break;
            case 'n':
                html += QStringLiteral("<br/>");
                break;
            case 'p':
                html += QStringLiteral("<br/><br/>");
                break;
            case 'x':
                // Four units make one space, with at least one written: 16 gives 4 and 3 gives 1.
                // They are no-break spaces because HTML folds ordinary ones together.
                html += QString(std::max(1, argument.toInt() / 4), QChar(0xA0));
                break;
            case 'r': {
                // Raw up to the closing tag.
                const QString stop = QString(c) + QStringLiteral("/r") + QString(close);
                // The end mark uses the same kind of bracket as the opening tag. The index is set
                // past it, because the closing-tag branch above would otherwise pop a tag that
                // this block never pushed.
                const int to = text.indexOf(stop, i);
                html += text.mid(i, to < 0 ? -1 : to - i).toHtmlEscaped();
                i = to < 0 ? static_cast<int>(text.size()) : to + static_cast<int>(stop.size());
                break;
            }
            default:
                break;  // tags that only change spacing or pictures
        }
    }
    // Tags still open at the end of the text are closed here, innermost first.
    while (!closing.empty()) {
        html += closing.back();
        closing.pop_back();
    }
    return html;
}

}  // namespace duilayout
