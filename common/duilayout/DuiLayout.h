// Qt widgets built from a window layout in the DuiLib skin language, laid out, drawn and
// notifying as DuiLib does: the builder that the layout view uses in place of DuiLib's own.
//
// The language:
//   the root     any element; a root named "Window" also sets the window: size, mininfo,
//                maxinfo, roundcorner (the window's rounded shape), caption, sizebox,
//                showdirty, alpha, bktrans, defaultfontcolor, disabledfontcolor,
//                linkfontcolor, linkhoverfontcolor, selectedcolor;
//   resources    <Font id name size bold underline italic default> (a control's "font" is the
//                id, or the Font's place without ids), <Image name mask> (a picture by name,
//                from the pictures handed in or a file of the resource folder), <Default
//                name value> (attributes every control of that class starts with),
//                <Include source count> (the controls of another layout file, count times);
//   containers   Container (children on top of one another), VerticalLayout,
//                HorizontalLayout, TileLayout (columns, itemsize), TabLayout (selectedid),
//                ChildLayout (xmlfile), with inset, childpadding, mousechild, vscrollbar and
//                hscrollbar, sepheight/sepwidth;
//   controls     Control, Label, Text, Button, Option, CheckBox, Edit, RichEdit, Combo,
//                Progress, Slider, ScrollBar, DateTime, List with ListHeader,
//                ListHeaderItem, ListLabelElement, ListTextElement and ListContainerElement,
//                TreeView with TreeNode, GifAnim; ActiveX and WebBrowser are empty boxes (no
//                control of another process can be hosted here);
//   every control: name, text, tooltip, userdata, pos, float, padding, width, height,
//                minwidth, minheight, maxwidth, maxheight, visible, enabled, mouse, keyboard,
//                menu, bkcolor, bkcolor2, bkcolor3, bordercolor, focusbordercolor,
//                bordersize (one width or "l,t,r,b"), leftbordersize, topbordersize,
//                rightbordersize, bottombordersize, borderround, bkimage, and for texts
//                align, valign, endellipsis, wordbreak, multiline, font, textcolor,
//                disabledtextcolor, textpadding, showhtml; buttons normalimage, hotimage,
//                pushedimage, focusedimage, disabledimage, foreimage, hotforeimage,
//                hottextcolor, pushedtextcolor, focusedtextcolor, hotbkcolor; options group,
//                selected, selectedimage, selectedhotimage, selectedtextcolor,
//                selectedbkcolor; edits readonly, password, numberonly, maxchar,
//                nativebkcolor; progress and slider hor, min, max, value, foreimage,
//                thumbimage, thumbsize, step; combos dropboxsize and their items; lists
//                header, itemfont, itemtextcolor, itembkcolor, itemselectedtextcolor,
//                itemselectedbkcolor, itemlinecolor, multiselect; tree nodes expanded.
//   Pictures: the name, or file/res, source, dest, corner, mask, fade, hole, xtiled, ytiled.
//
// Notifications, as DuiLib names them: "windowinit" (the root control, once it shows),
// "click", "buttondown", "selectchanged", "setfocus", "killfocus", "mouseenter",
// "mouseleave", "menu", "link", "return", "textchanged", "dropdown", "itemselect",
// "itemclick", "itemdbclick", "itemactivate", "itemexpand", "itemcollapse", "headerclick",
// "tabselect", "valuechanged", "scroll".  Attributes set while building make none; of those
// the owner sets, an option's "selected" and a TabLayout's "selectedid" are told as DuiLib
// tells them ("selectchanged", "tabselect").
//
// Files that a layout names (pictures, Include, ChildLayout) are read only from below the
// resource folder.  User-interface thread only.
#pragma once

#include <libxml/tree.h>

#include <QFont>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace duilayout {

// Receives every notification: the control's name and the notification type.
using Notifier = std::function<void(const QString& control, const QString& type)>;

class DuiControl;

class DuiLayout {
public:
    DuiLayout();
    ~DuiLayout();
    DuiLayout(const DuiLayout&) = delete;
    DuiLayout& operator=(const DuiLayout&) = delete;

    void SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }
    // Pictures by name; `alpha` keeps their transparency.
    void AddImage(const QString& name, const QImage& image, bool alpha = true);
    void ClearImages();
    // The folder whose files a layout may name (default: the program's folder).
    void SetResourceFolder(const std::filesystem::path& folder) { folder_ = folder; }

    // Builds the controls of the root element's children into `host`, whose whole client
    // they fill; true when a control was built.
    bool Build(xmlNode* root, QWidget* host);
    // The control built from the element of that name, or null.
    QWidget* Find(const QString& name) const;
    // Applies one attribute to a built control; false for an unknown control.
    bool SetAttribute(const QString& control, const QString& attribute, const QString& value);

    // The window as the root element sets it.
    QSize WindowSize() const { return windowSize_; }
    QSize RoundCorner() const { return roundCorner_; }
    QSize MinSize() const { return minSize_; }
    QSize MaxSize() const { return maxSize_; }
    // The window's shape for a client of that size: the rounded rectangle of "roundcorner",
    // empty (no shape) when the layout gives none.
    QRegion WindowRegion(const QSize& size) const;
    // Lays the controls out in the host again (after the host's size changed).
    void Relayout();
    // "windowinit" for the root control, the first time only.
    void WindowShown();

    // For the controls.
    void Notify(const DuiControl* control, const QString& type) const;
    bool Building() const { return building_; }
    QImage Image(const QString& name) const;
    QFont Font(int index) const;
    bool HasFont(int index) const;
    QFont DefaultFont() const { return defaultFont_; }
    QColor DefaultTextColor() const { return defaultTextColor_; }
    QColor DisabledTextColor() const { return disabledTextColor_; }
    QColor LinkColor() const { return linkColor_; }
    QColor LinkHoverColor() const { return linkHoverColor_; }
    QColor SelectedColor() const { return selectedColor_; }
    void Register(const QString& name, DuiControl* control);
    // Options of one group: selecting one clears the others.
    std::vector<DuiControl*> Group(const QString& group) const;

private:
    friend class Builder;
    QWidget* BuildElement(xmlNode* element, DuiControl* parent, int depth);
    void ReadResources(xmlNode* root);
    void ReadWindow(xmlNode* root);
    bool LoadLayoutFile(const QString& file, std::string* text) const;

    Notifier notifier_;
    QMap<QString, QImage> images_;
    mutable QMap<QString, QImage> files_;
    std::filesystem::path folder_;
    std::map<QString, QPointer<DuiControl>> named_;
    std::map<int, QFont> fonts_;
    QFont defaultFont_;
    std::map<QString, std::vector<std::pair<QString, QString>>> defaults_;
    QSize windowSize_{0, 0};
    QSize roundCorner_{0, 0};
    QSize minSize_{0, 0};
    QSize maxSize_{0, 0};
    QColor defaultTextColor_;
    QColor disabledTextColor_;
    QColor linkColor_;
    QColor linkHoverColor_;
    QColor selectedColor_;
    QPointer<DuiControl> root_;
    QPointer<QWidget> host_;
    bool building_ = false;
    bool initSent_ = false;
};

}  // namespace duilayout
