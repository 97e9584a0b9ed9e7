// Qt widgets built from a window layout in the DuiLib skin language: the builder that the
// layout view, the command bars and the tool bars use in place of DuiLib's own.
//
// The subset understood:
//   containers  VerticalLayout, HorizontalLayout, Container (vertical), TabLayout (one page
//               shown, "selectedid"), and any element with children;
//   controls    Button, Option and CheckBox (a check button; Option with "group" is a radio
//               button), Label and Text, Edit, RichEdit, Combo (options from its children's
//               "text"), Progress, Slider, Control (an empty box);
//   attributes  name, text, tooltip, width, height, minwidth, minheight, maxwidth, maxheight,
//               visible, enabled, bkcolor, textcolor, bordercolor, bordersize, borderround,
//               inset ("l,t,r,b" margins of a container), childpadding (spacing), align,
//               selected (Option, CheckBox), min, max, value (Progress, Slider), readonly,
//               password (Edit), bkimage and normalimage (a picture by its name, also as
//               "file='name' ...").  Others are kept but not shown.
// Colours are "#AARRGGBB" or "#RRGGBB" (or "0x..."); an alpha of 00 counts as opaque, as
// DuiLib draws it.
//
// Notifications, as DuiLib names them: "click" (Button), "selectchanged" (Option, CheckBox),
// "textchanged" and "return" (Edit), "itemselect" (Combo), "valuechanged" (Slider).
//
// User-interface thread only.
#pragma once

#include <libxml/tree.h>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

namespace duilayout {

// Receives every notification: the control's name and the notification type.
using Notifier = std::function<void(const QString& control, const QString& type)>;

class DuiLayout {
public:
    DuiLayout() = default;
    DuiLayout(const DuiLayout&) = delete;
    DuiLayout& operator=(const DuiLayout&) = delete;

    void SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
    // Pictures by name, for bkimage and normalimage.
    void AddImage(const QString& name, const QImage& image) { images_[name] = image; }
    void ClearImages() { images_.clear(); }

    // Builds the widgets of the root element's children into `host` (which gets a vertical
    // layout of them); true when something was built.
    bool Build(xmlNode* root, QWidget* host);
    // The widget built from the element of that name, or null.
    QWidget* Find(const QString& name) const;
    // Applies one attribute to a built widget; false for an unknown control.
    bool SetAttribute(const QString& control, const QString& attribute, const QString& value);

private:
    QWidget* BuildElement(xmlNode* element, QWidget* parent);
    void Apply(QWidget* widget, const QString& kind, const QString& attribute,
               const QString& value);
    void Notify(const QString& name, const QString& type) const;
    void Restyle(QWidget* widget);

    Notifier notifier_;
    QMap<QString, QImage> images_;
    std::map<QString, QPointer<QWidget>> named_;
    std::map<QWidget*, QString> kinds_;  // the element name each widget was built from
    // The style-sheet attributes of each widget, applied together.
    std::map<QWidget*, std::map<QString, QString>> styles_;
};

}  // namespace duilayout
