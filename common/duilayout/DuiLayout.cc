// Qt widgets from a DuiLib layout (DuiLayout.h).
#include "common/duilayout/DuiLayout.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedLayout>
#include <QTextEdit>

namespace duilayout {
namespace {

QString Text(const xmlChar* text) {
    return QString::fromUtf8(reinterpret_cast<const char*>(text));
}

QString Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    const QString text = value ? Text(value) : QString();
    xmlFree(value);
    return text;
}

bool HasElementChildren(const xmlNode* node) {
    for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

bool IsTrue(const QString& value) {
    return value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 ||
           value == QStringLiteral("1");
}

// "#AARRGGBB", "#RRGGBB", "0xAARRGGBB" as a style-sheet colour; empty when it is none.
QString Color(QString value) {
    value = value.trimmed();
    if (value.startsWith(QLatin1Char('#')))
        value.remove(0, 1);
    else if (value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value.remove(0, 2);
    bool ok = false;
    const uint argb = value.toUInt(&ok, 16);
    if (!ok || (value.size() != 6 && value.size() != 8)) return {};
    int alpha = value.size() == 8 ? static_cast<int>(argb >> 24) : 255;
    if (alpha == 0) alpha = 255;
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg((argb >> 16) & 0xFF)
        .arg((argb >> 8) & 0xFF)
        .arg(argb & 0xFF)
        .arg(alpha);
}

// The picture name of "name" or "file='name' source='...'".
QString ImageName(const QString& value) {
    const int file = value.indexOf(QStringLiteral("file="));
    if (file < 0) return value.trimmed();
    int begin = file + 5;
    QChar quote = begin < value.size() ? value[begin] : QChar();
    if (quote == QLatin1Char('\'') || quote == QLatin1Char('"')) {
        ++begin;
        const int end = value.indexOf(quote, begin);
        return value.mid(begin, end < 0 ? -1 : end - begin);
    }
    const int end = value.indexOf(QLatin1Char(' '), begin);
    return value.mid(begin, end < 0 ? -1 : end - begin);
}

QMargins Margins(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(','));
    auto at = [&](int i) { return i < parts.size() ? parts[i].trimmed().toInt() : 0; };
    return QMargins(at(0), at(1), at(2), at(3));
}

}  // namespace

bool DuiLayout::Build(xmlNode* root, QWidget* host) {
    if (root == nullptr || host == nullptr) return false;
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool built = false;
    for (xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        column->addWidget(BuildElement(c, host));
        built = true;
    }
    return built;
}

QWidget* DuiLayout::Find(const QString& name) const {
    auto it = named_.find(name);
    return it != named_.end() ? it->second.data() : nullptr;
}

bool DuiLayout::SetAttribute(const QString& control, const QString& attribute,
                             const QString& value) {
    QWidget* widget = Find(control);
    if (widget == nullptr) return false;
    Apply(widget, kinds_[widget], attribute, value);
    widget->update();
    return true;
}

QWidget* DuiLayout::BuildElement(xmlNode* element, QWidget* parent) {
    const QString kind = Text(element->name);
    QWidget* widget = nullptr;
    const bool container = kind.endsWith(QStringLiteral("Layout")) ||
                           kind == QStringLiteral("Container") || HasElementChildren(element);
    if (kind == QStringLiteral("Combo")) {
        auto* combo = new QComboBox(parent);
        for (xmlNode* c = element->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) combo->addItem(Attribute(c, "text"));
        QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
            Notify(combo->objectName(), QStringLiteral("itemselect"));
        });
        widget = combo;
    } else if (container) {
        widget = new QWidget(parent);
        QLayout* layout = nullptr;
        if (kind == QStringLiteral("HorizontalLayout"))
            layout = new QHBoxLayout(widget);
        else if (kind == QStringLiteral("TabLayout"))
            layout = new QStackedLayout(widget);
        else
            layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (xmlNode* c = element->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) layout->addWidget(BuildElement(c, widget));
    } else if (kind == QStringLiteral("Button")) {
        auto* button = new QPushButton(parent);
        QObject::connect(button, &QPushButton::clicked, button,
                         [this, button] { Notify(button->objectName(), QStringLiteral("click")); });
        widget = button;
    } else if (kind == QStringLiteral("Option") || kind == QStringLiteral("CheckBox")) {
        QAbstractButton* button = nullptr;
        if (kind == QStringLiteral("Option") && !Attribute(element, "group").isEmpty())
            button = new QRadioButton(parent);
        else
            button = new QCheckBox(parent);
        QObject::connect(button, &QAbstractButton::toggled, button, [this, button] {
            Notify(button->objectName(), QStringLiteral("selectchanged"));
        });
        widget = button;
    } else if (kind == QStringLiteral("Edit")) {
        auto* edit = new QLineEdit(parent);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit] {
            Notify(edit->objectName(), QStringLiteral("textchanged"));
        });
        QObject::connect(edit, &QLineEdit::returnPressed, edit,
                         [this, edit] { Notify(edit->objectName(), QStringLiteral("return")); });
        widget = edit;
    } else if (kind == QStringLiteral("RichEdit")) {
        widget = new QTextEdit(parent);
    } else if (kind == QStringLiteral("Progress")) {
        widget = new QProgressBar(parent);
    } else if (kind == QStringLiteral("Slider")) {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        QObject::connect(slider, &QSlider::valueChanged, slider, [this, slider] {
            Notify(slider->objectName(), QStringLiteral("valuechanged"));
        });
        widget = slider;
    } else if (kind == QStringLiteral("Label") || kind == QStringLiteral("Text")) {
        auto* label = new QLabel(parent);
        label->setWordWrap(kind == QStringLiteral("Text"));
        widget = label;
    } else {
        widget = new QWidget(parent);  // "Control" and what is not known: an empty box
    }
    kinds_[widget] = kind;
    widget->setAttribute(Qt::WA_StyledBackground);
    // What the attributes set at build time is no user action: no notifications.
    const bool blocked = widget->blockSignals(true);
    for (xmlAttr* a = element->properties; a; a = a->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        Apply(widget, kind, Text(a->name), value ? Text(value) : QString());
        xmlFree(value);
    }
    widget->blockSignals(blocked);
    return widget;
}

void DuiLayout::Apply(QWidget* widget, const QString& kind, const QString& attribute,
                      const QString& value) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    auto* label = qobject_cast<QLabel*>(widget);
    auto* edit = qobject_cast<QLineEdit*>(widget);
    auto* combo = qobject_cast<QComboBox*>(widget);
    auto* progress = qobject_cast<QProgressBar*>(widget);
    auto* slider = qobject_cast<QSlider*>(widget);
    QLayout* layout = widget->layout();
    const int number = value.trimmed().toInt();
    if (attribute == QStringLiteral("name")) {
        widget->setObjectName(value);
        named_[value] = widget;
        Restyle(widget);
    } else if (attribute == QStringLiteral("text")) {
        if (button) button->setText(value);
        if (label) label->setText(value);
        if (edit) edit->setText(value);
        if (combo) combo->setCurrentText(value);
        if (auto* rich = qobject_cast<QTextEdit*>(widget)) rich->setPlainText(value);
    } else if (attribute == QStringLiteral("tooltip")) {
        widget->setToolTip(value);
    } else if (attribute == QStringLiteral("width")) {
        if (number > 0) widget->setFixedWidth(number);
    } else if (attribute == QStringLiteral("height")) {
        if (number > 0) widget->setFixedHeight(number);
    } else if (attribute == QStringLiteral("minwidth")) {
        widget->setMinimumWidth(number);
    } else if (attribute == QStringLiteral("minheight")) {
        widget->setMinimumHeight(number);
    } else if (attribute == QStringLiteral("maxwidth")) {
        if (number > 0) widget->setMaximumWidth(number);
    } else if (attribute == QStringLiteral("maxheight")) {
        if (number > 0) widget->setMaximumHeight(number);
    } else if (attribute == QStringLiteral("visible")) {
        widget->setVisible(IsTrue(value));
    } else if (attribute == QStringLiteral("enabled")) {
        widget->setEnabled(IsTrue(value));
    } else if (attribute == QStringLiteral("bkcolor") || attribute == QStringLiteral("textcolor") ||
               attribute == QStringLiteral("bordercolor") ||
               attribute == QStringLiteral("bordersize") ||
               attribute == QStringLiteral("borderround")) {
        styles_[widget][attribute] = value;
        Restyle(widget);
    } else if (attribute == QStringLiteral("inset")) {
        if (layout) layout->setContentsMargins(Margins(value));
    } else if (attribute == QStringLiteral("childpadding")) {
        if (layout) layout->setSpacing(number);
    } else if (attribute == QStringLiteral("selectedid")) {
        if (auto* pages = qobject_cast<QStackedLayout*>(layout)) pages->setCurrentIndex(number);
    } else if (attribute == QStringLiteral("align")) {
        Qt::Alignment a = Qt::AlignVCenter;
        if (value == QStringLiteral("center"))
            a |= Qt::AlignHCenter;
        else if (value == QStringLiteral("right"))
            a |= Qt::AlignRight;
        else
            a |= Qt::AlignLeft;
        if (label) label->setAlignment(a);
        if (edit) edit->setAlignment(a);
    } else if (attribute == QStringLiteral("selected")) {
        if (button) button->setChecked(IsTrue(value));
    } else if (attribute == QStringLiteral("min")) {
        if (progress) progress->setMinimum(number);
        if (slider) slider->setMinimum(number);
    } else if (attribute == QStringLiteral("max")) {
        if (progress) progress->setMaximum(number);
        if (slider) slider->setMaximum(number);
    } else if (attribute == QStringLiteral("value")) {
        if (progress) progress->setValue(number);
        if (slider) slider->setValue(number);
    } else if (attribute == QStringLiteral("readonly")) {
        if (edit) edit->setReadOnly(IsTrue(value));
    } else if (attribute == QStringLiteral("password")) {
        if (edit) edit->setEchoMode(IsTrue(value) ? QLineEdit::Password : QLineEdit::Normal);
    } else if (attribute == QStringLiteral("bkimage") ||
               attribute == QStringLiteral("normalimage")) {
        auto it = images_.find(ImageName(value));
        if (it == images_.end()) return;
        if (label) label->setPixmap(QPixmap::fromImage(*it));
        if (button) button->setIcon(QPixmap::fromImage(*it));
    }
    (void)kind;
}

void DuiLayout::Restyle(QWidget* widget) {
    auto it = styles_.find(widget);
    if (it == styles_.end() || widget->objectName().isEmpty()) return;
    const std::map<QString, QString>& s = it->second;
    auto get = [&](const char* name) {
        auto at = s.find(QString::fromLatin1(name));
        return at != s.end() ? at->second : QString();
    };
    QString rules;
    if (const QString c = Color(get("bkcolor")); !c.isEmpty())
        rules += "background-color:" + c + ";";
    if (const QString c = Color(get("textcolor")); !c.isEmpty()) rules += "color:" + c + ";";
    const int border = get("bordersize").toInt();
    if (border > 0) {
        const QString c = Color(get("bordercolor"));
        rules += QStringLiteral("border:%1px solid %2;").arg(border).arg(c.isEmpty() ? "black" : c);
    }
    if (const int round = get("borderround").split(QLatin1Char(',')).value(0).toInt(); round > 0)
        rules += QStringLiteral("border-radius:%1px;").arg(round);
    widget->setStyleSheet(rules.isEmpty() ? QString()
                                          : "#" + widget->objectName() + "{" + rules + "}");
}

void DuiLayout::Notify(const QString& name, const QString& type) const {
    if (notifier_) notifier_(name, type);
}

}  // namespace duilayout
