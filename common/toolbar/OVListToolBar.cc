/*
 * Builds a tool bar of Qt widgets from an XML text and lets the host drive it by control name.
 * Create turns the XML into rows of widgets and keeps two records of each control: the widgets
 * themselves and an XML copy of its attributes. SetCtrlValue updates both records, while
 * GetCtrlValue reads the XML copy alone. User actions travel the other way, through Report to the
 * host's callback, and a flag silences Report while the host itself is changing a control.
 * Positions come solely from Layout, which the host is prompted to run again after a change.
 */
#include "common/toolbar/OVListToolBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <functional>

#include "common/listctrl/ListTexts.h"
#include "common/toolbar/ControlTip.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

std::wstring Text(const xmlNode* node, std::wstring_view name, std::wstring fallback = {}) {
    std::wstring value;
    return ReadText(node, name, value) ? value : fallback;
}

int32_t Int(const xmlNode* node, std::wstring_view name, int32_t fallback) {
    // Starts as the fallback, which stands when ReadInt32 stores nothing.
    int32_t value = fallback;
    ReadInt32(node, name, value);
    return value;
}

// Matches the exact upper-case names. The -1 for anything else makes MakeControl decline, and
// Create then puts a spacer in that place.
int32_t KindOf(std::wstring_view type) {
    if (type == L"EDIT") return TB_EDIT;
    if (type == L"BUTTON") return TB_BUTTON;
    if (type == L"COMBOBOX") return TB_COMBOBOX;
    if (type == L"CHECK") return TB_CHECK;
    if (type == L"SLIDER") return TB_SLIDER;
    if (type == L"PROGRESS") return TB_PROGRESS;
    return -1;
}

// Fills a combo box from an option text: every piece between ";" separators, empty pieces
// included.
void FillCombo(QComboBox* combo, const QString& option) {
    // Splitting keeps empty pieces, so "a;;b" gives three entries and an empty option gives one
    // empty entry. Clearing also drops the current choice, so callers select a value after this,
    // not before.
    combo->clear();
    combo->addItems(option.split(QLatin1Char(';')));
}

// Calls `lost` when the watched widget loses the keyboard focus.
class FocusOutWatch final : public QObject {
public:
    FocusOutWatch(QObject* watched, std::function<void()> lost)
        : QObject(watched), lost_(std::move(lost)) {
        // The watch is a child of the widget it watches and is deleted with it, which is why the
        // callers can drop the pointer from new.
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) lost_();
        // Returning false passes the event on, so the widget still does its own focus-out work.
        return false;
    }

private:
    std::function<void()> lost_;
};

}  // namespace

IOVToolBar* CreateOVToolBar(HWND host) {
    // The caller owns the result and ends it with Destroy, which deletes the object itself.
    return new COVListToolBar(host);
}

COVListToolBar::COVListToolBar(QWidget* host) : host_(host) {}

void COVListToolBar::Destroy() {
    // The window goes first because its controls' handlers hold a pointer to this object; a focus
    // loss during the teardown still finds it alive.
    delete window_.data();
    delete this;
}

void COVListToolBar::Create(const wchar_t* toolbar, HBITMAP* bitmap, int32_t pictureWidth,
                            int32_t pictureHeight, IOVToolBarCallBack* sink) {
    // Refreshed on each call, also when the rows already exist and nothing is rebuilt below.
    // ShowPicture reads through this pointer while the buttons are made, so the strip has to stay
    // valid until Create returns.
    bitmap_ = bitmap;
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    sink_ = sink;
    if (window_ == nullptr) {
        window_ = new QWidget(host_);
        window_->setObjectName(QStringLiteral("OVListToolBar"));
        window_->setAutoFillBackground(true);
        QPalette palette = window_->palette();
        // Paints the background in the button color of the palette.
        palette.setColor(QPalette::Window, palette.color(QPalette::Button));
        window_->setPalette(palette);
        window_->setGeometry(0, 0, 50, 50);
        window_->show();
    }
    // Rows are built once. A call with no text, or with text that does not load, still leaves an
    // empty window, and a later call can fill it.
    if (!rows_.empty() || toolbar == nullptr || !config_.LoadXml(toolbar)) return;

    // The rows are walked as raw nodes, but a control's number is made from its id, so ids are
    // looked up by node. An element with another tag is not in the map and becomes a spacer.
    std::map<const xmlNode*, XmlNodeId> ids;
    std::vector<XmlNodeId> controlIds;
    config_.GetElementIds(L"TOOLBARCTRL", controlIds);
    for (XmlNodeId id : controlIds) ids[config_.GetNode(id)] = id;

    const xmlNode* root = config_.GetNode(0);
    int index = 0;
    for (xmlNode* rowNode : ElementChildren(root)) {
        // Widgets of every row are direct children of the one window; a row exists only as a list
        // in rows_, which Layout turns into positions.
        QWidget* row = window_;
        std::vector<QWidget*> widgets;
        ++index;
        for (xmlNode* node : ElementChildren(rowNode)) {
            auto it = ids.find(node);
            QWidget* widget = it != ids.end() ? MakeControl(node, it->second, row) : nullptr;
            if (widget == nullptr) {
                // A spacer (or a second control of a name already taken).
                widget = new QWidget(row);
                widget->setObjectName(Q(Text(node, L"NAME")));
                // A negative width would not be a valid size, so it counts as 0.
                widget->setFixedSize(std::max(0, Int(node, L"WIDTH", 0)), kRowHeight);
                ControlTip::Set(widget, Q(Text(node, L"TIP")));
                widget->setVisible(Int(node, L"HIDE", 0) == 0);
            }
            widgets.push_back(widget);
        }
        rows_.push_back(std::move(widgets));
    }
}

// A button's LOGO names its picture in the host's strip: image i is the strip's rectangle from
// x = i * picture width, as wide and high as the host gave.  Without a strip, or for an image the
// strip does not hold, the button shows its caption alone.
void COVListToolBar::ShowPicture(QAbstractButton* button, int32_t logo) const {
    // Image 2 at a width of 16 needs a strip at least 48 wide and is cut from x = 32. The product
    // is computed in 64 bits so that a huge LOGO fails the width check instead of overflowing past
    // it.
    const QImage* strip = bitmap_ != nullptr ? *bitmap_ : nullptr;
    if (logo < 0 || strip == nullptr || pictureWidth_ <= 0 || pictureHeight_ <= 0 ||
        (static_cast<int64_t>(logo) + 1) * pictureWidth_ > strip->width() ||
        pictureHeight_ > strip->height())
        return;
    button->setIcon(QPixmap::fromImage(
        strip->copy(logo * pictureWidth_, 0, pictureWidth_, pictureHeight_)));
    button->setIconSize(QSize(pictureWidth_, pictureHeight_));
}

// Creates the widget, its attribute record and its entry in controls_ for one element, and returns
// the outer widget that Layout places. Null means the type is unknown or the name is taken.
QWidget* COVListToolBar::MakeControl(xmlNode* node, XmlNodeId id, QWidget* row) {
    const std::wstring name = Text(node, L"NAME");
    const int32_t kind = KindOf(Text(node, L"TYPE"));
    // Checked before anything is created, so a declined element leaves no record behind. The first
    // control of a name wins. A missing name counts as the empty name, so a second unnamed control
    // is declined too.
    if (kind < 0 || controls_.count(name) != 0) return nullptr;
    Control control;
    control.kind = kind;
    // The low 32 bits of the node id plus 1000: id 7 gives 1007. Sliders and progress bars also
    // carry this number as their object name.
    control.number = 1000 + static_cast<int64_t>(id & 0xFFFFFFFFu);
    control.message = Text(node, L"MSG");
    const QString caption = Q(Text(node, L"CAPTION"));
    const std::wstring value = Text(node, L"VALUE");
    const int32_t enable = Int(node, L"ENABLE", 1);
    const int32_t hide = Int(node, L"HIDE", 0);
    const int32_t logo = Int(node, L"LOGO", -1);
    const QString number = QString::number(control.number);

    const XmlNodeId state = state_.AppendXml(L"<TOOLBARCTRL/>", 0);
    // Writes to this control's record, the one GetCtrlValue answers from.
    auto set = [&](const wchar_t* attribute, const std::wstring& text) {
        state_.SetAttribute(state, attribute, text);
    };
    set(L"NAME", name);
    set(L"LOGO", platform::FormatInt(logo));
    set(L"ENABLE", platform::FormatInt(enable));

    QWidget* box = nullptr;
    // Wraps an editor in a box, with the caption to its left when there is one, and stores that
    // box in the outer variable. The editor takes the spare width. The layout is returned so that
    // the slider can add its value label at the end.
    auto labelled = [&](QWidget* editor, int left) {
        box = new QWidget(row);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(left, 0, 3, 0);
        layout->setSpacing(2);
        if (!caption.isEmpty()) layout->addWidget(new QLabel(caption, box));
        editor->setParent(box);
        layout->addWidget(editor, 1);
        return layout;
    };
    switch (kind) {
        case TB_EDIT: {
            control.edit = new QLineEdit(Q(value));
            // The suffix keeps the editor apart from its box, which receives the plain name
            // further down.
            control.edit->setObjectName(Q(name) + QStringLiteral("_wnd"));
            control.edit->setFixedHeight(20);
            labelled(control.edit, 0);
            set(L"VALUE", value);
            QLineEdit* edit = control.edit;
            const std::wstring message = control.message;
            // Reports on each focus loss, even if the text is the same as before. The message is
            // copied into the handler because the local Control is gone by the time it runs.
            new FocusOutWatch(edit, [this, edit, message] { Report(message, edit->text()); });
            break;
        }
        case TB_COMBOBOX: {
            control.editable = Int(node, L"EDITABLE", 0) != 0;
            control.combo = new QComboBox();
            QComboBox* combo = control.combo;
            combo->setObjectName(Q(name) + QStringLiteral("_wnd"));
            combo->setEditable(control.editable);
            // Without this policy, pressing Enter in an editable box would add the typed text to
            // the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setFixedHeight(20);
            const std::wstring option = Text(node, L"OPTION");
            FillCombo(combo, Q(option));
            // A prefix is enough and case is ignored: the value "au" selects an item "Auto" if no
            // earlier item begins that way.
            const int found = combo->findText(Q(value), Qt::MatchStartsWith);
            // An index of -1 is passed on deliberately: it clears the first entry, which Qt
            // selects by itself when an empty box is filled.
            combo->setCurrentIndex(found);
            if (found < 0 && control.editable) combo->setEditText(Q(value));
            labelled(combo, 0);
            set(L"EDITABLE", control.editable ? L"1" : L"0");
            set(L"OPTION", option);
            set(L"VALUE", value);
            const std::wstring message = control.message;
            // Qt emits activated for a choice by the user and not for setCurrentIndex, so
            // selecting a value from code stays silent.
            QObject::connect(combo, &QComboBox::activated, combo, [this, combo, message](int i) {
                Report(message, combo->itemText(i));
            });
            // A box that is not editable has no line edit, and its choices are fully covered by
            // activated.
            if (combo->lineEdit() != nullptr) {
                new FocusOutWatch(combo->lineEdit(), [this, combo, message] {
                    const int current = combo->currentIndex();
                    // Leaving the field reports typed text only. After picking "10" the text
                    // equals the current item, which was already reported, so nothing more is
                    // sent; typing "12" over it is.
                    if (current < 0 || combo->currentText() != combo->itemText(current)) {
                        Report(message, combo->currentText());
                    }
                });
            }
            break;
        }
        case TB_BUTTON:
        case TB_CHECK: {
            QAbstractButton* button = nullptr;
            if (kind == TB_CHECK) {
                auto* check = new QCheckBox(caption, row);
                // Anything but "0" checks the box, an absent or empty VALUE included.
                check->setChecked(value != L"0");
                button = check;
                set(L"VALUE", value);
            } else {
                button = new QPushButton(caption, row);
                set(L"VALUE", L"");
            }
            button->setObjectName(Q(name));
            ShowPicture(button, logo);
            control.button = button;
            box = button;
            const std::wstring message = control.message;
            // clicked comes from a click and not from setChecked, so SetCtrlValue causes no report
            // here.
            QObject::connect(
                button, &QAbstractButton::clicked, button, [this, button, kind, message] {
                    // A push button reports "0". A check box reports "1" or "0" for its new state,
                    // and an empty text for the partial state.
                    QString state = QStringLiteral("0");
                    if (kind == TB_CHECK) {
                        const Qt::CheckState s = static_cast<QCheckBox*>(button)->checkState();
                        state = s == Qt::Checked     ? QStringLiteral("1")
                                : s == Qt::Unchecked ? QStringLiteral("0")
                                                     : QString();
                    }
                    Report(message, state);
                });
            break;
        }
        case TB_SLIDER:
        case TB_PROGRESS: {
            const int32_t minimum = Int(node, L"MIN", 0);
            const int32_t maximum = Int(node, L"MAX", 100);
            const int32_t position = Int(node, L"VALUE", 0);
            if (kind == TB_SLIDER) {
                control.slider = new QSlider(Qt::Horizontal);
                control.slider->setObjectName(number);
                // The range has to come before the value, because Qt clamps the value to the range
                // in force: 500 set first would be cut to the default maximum of 99.
                control.slider->setRange(minimum, maximum);
                control.slider->setValue(position);
                QHBoxLayout* layout = labelled(control.slider, 3);
                // box is filled in by the labelled call just above, so this line cannot move
                // before it.
                control.valueLabel = new QLabel(QString::number(position), box);
                control.valueLabel->setObjectName(number + QStringLiteral("_label"));
                layout->addWidget(control.valueLabel);
                QSlider* slider = control.slider;
                QLabel* label = control.valueLabel;
                const std::wstring message = control.message;
                // Unlike clicked and activated, valueChanged also fires for changes made in code,
                // hence the test of updating_. SetCtrlValue then writes the label itself.
                QObject::connect(slider, &QSlider::valueChanged, slider,
                                 [this, label, message](int v) {
                                     if (updating_) return;
                                     label->setText(QString::number(v));
                                     Report(message, QString::number(v));
                                 });
            } else {
                control.progress = new QProgressBar();
                control.progress->setObjectName(number);
                control.progress->setRange(minimum, maximum);
                control.progress->setValue(position);
                control.progress->setTextVisible(false);
                labelled(control.progress, 3);
            }
            set(L"MIN", platform::FormatInt(minimum));
            set(L"MAX", platform::FormatInt(maximum));
            set(L"VALUE", platform::FormatInt(position));
            break;
        }
        default:
            break;
    }
    set(L"HIDE", platform::FormatInt(hide));
    // Push buttons and check boxes are their own box and already have a name; the wrapped editors
    // get one here.
    if (box->objectName().isEmpty()) box->setObjectName(Q(name));
    int width = Int(node, L"WIDTH", 0);
    // The natural width is taken only now, after caption, editor and value label are in place.
    if (width <= 0) width = box->sizeHint().width();
    box->setFixedSize(width, kRowHeight);
    ControlTip::Set(box, Q(Text(node, L"TIP")));
    // ENABLE is read in two ways: a value of 2 enables a slider or progress bar but disables the
    // other kinds, which insist on 1.
    const bool enabled = (kind == TB_SLIDER || kind == TB_PROGRESS) ? enable != 0 : enable == 1;
    box->setEnabled(enabled);
    box->setVisible(hide == 0);
    control.box = box;
    controls_.emplace(name, control);
    return box;
}

void COVListToolBar::Report(const std::wstring& message, const QString& value) {
    if (updating_ || sink_ == nullptr) return;
    // Both texts are temporaries that end with this statement, so a sink that needs them later has
    // to copy them.
    sink_->OnToolBarCommand(message.c_str(), value.toStdWString().c_str());
}

// Returns 0 for a null or unknown name and 1 otherwise. An attribute that matches no branch below
// is still recorded and still returns 1, so the host can read it back.
int32_t COVListToolBar::SetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                                     const wchar_t* value) {
    if (name == nullptr || attribute == nullptr) return 0;
    auto it = controls_.find(name);
    if (it == controls_.end()) return 0;
    const XmlNodeId state = state_.FindByTagAndName(L"TOOLBARCTRL", name);
    if (state == 0 || state == kInvalidXmlNodeId) return 0;
    const std::wstring text = value != nullptr ? value : L"";
    state_.SetAttribute(state, attribute, text);
    Control& c = it->second;
    const std::wstring_view a = attribute;
    const QString q = Q(text);
    // At run time sliders and progress bars react to exact texts: "1" enables and "0" shows, and
    // anything else does the opposite. For the other kinds "0" disables and "1" hides, and
    // anything else enables or shows. An ENABLE of "2" thus disables a slider but enables an edit
    // box.
    const bool duiElement = c.kind == TB_SLIDER || c.kind == TB_PROGRESS;
    // Covers the widget changes below, so that a value set by the host does not come back to it as
    // a user command.
    updating_ = true;
    if (a == L"ENABLE") {
        c.box->setEnabled(duiElement ? text == L"1" : text != L"0");
    } else if (a == L"HIDE") {
        c.box->setVisible(duiElement ? text == L"0" : text != L"1");
    } else if (a == L"CAPTION") {
        // Applies to push buttons and check boxes, which draw their own caption. For the wrapped
        // kinds the new caption is recorded but not shown.
        if (c.button != nullptr) c.button->setText(q);
    } else if (a == L"VALUE") {
        int64_t number = 0;
        switch (c.kind) {
            case TB_EDIT:
                c.edit->setText(q);
                break;
            case TB_CHECK:
                c.button->setChecked(text != L"0");
                break;
            case TB_COMBOBOX: {
                // Same prefix search as at creation. With no match an editable box takes the text
                // as typed input, while a fixed list keeps its current choice.
                const int found = c.combo->findText(q, Qt::MatchStartsWith);
                if (found >= 0) {
                    c.combo->setCurrentIndex(found);
                } else if (c.editable) {
                    c.combo->setEditText(q);
                }
                break;
            }
            case TB_SLIDER:
                platform::ParseInt64(text, number);
                c.slider->setValue(static_cast<int>(number));
                c.valueLabel->setText(q);
                break;
            case TB_PROGRESS:
                platform::ParseInt64(text, number);
                c.progress->setValue(static_cast<int>(number));
                break;
            default:
                break;
        }
    } else if (a == L"OPTION") {
        // Refilling drops the selection, so a host that changes both must send OPTION before
        // VALUE.
        if (c.combo != nullptr) FillCombo(c.combo, q);
    } else if (a == L"MIN" || a == L"MAX") {
        int64_t number = 0;
        platform::ParseInt64(text, number);
        const int bound = static_cast<int>(number);
        if (c.slider != nullptr) {
            // Qt keeps the range in order by moving the other bound: with 0 to 100, a MIN of 200
            // gives 200 to 200.
            a == L"MIN" ? c.slider->setMinimum(bound) : c.slider->setMaximum(bound);
        }
        if (c.progress != nullptr) {
            a == L"MIN" ? c.progress->setMinimum(bound) : c.progress->setMaximum(bound);
        }
    }
    // Cleared before the host is asked for a layout, because that runs at once and reports made
    // during it must not be swallowed.
    updating_ = false;
    AskHostLayout();
    return 1;
}

// Returns 1 on every path, so the result says nothing about success. When the name or the
// attribute is not found, *value keeps what the caller put in it. The text is the recorded one,
// from the configuration or SetCtrlValue; user input is not written there.
int32_t COVListToolBar::GetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                                     std::wstring* value) {
    if (name == nullptr || attribute == nullptr || value == nullptr) return 1;
    XmlNodeId id = state_.FindByTagAndName(L"TOOLBARCTRL", name);
    if (id == kInvalidXmlNodeId) return 1;
    std::wstring text;
    if (state_.GetAttribute(id, attribute, text)) *value = text;
    return 1;
}

// Places the visible widgets row by row from left to right, wrapping a row that is too wide, and
// resizes the window to the height used. Only the width of rect matters; its position is ignored.
void COVListToolBar::Layout(const QRect& rect, QSize* size) {
    const int width = rect.width();
    int total = 0;
    for (const std::vector<QWidget*>& row : rows_) {
        int x = 0, top = total;
        bool any = false;
        for (QWidget* widget : row) {
            // isHidden reflects the widget's own setting. isVisible would also be false while a
            // parent is hidden, and the whole bar would then measure as empty.
            if (widget->isHidden()) continue;
            const int w = widget->width();
            // At a width of 200, widgets of 120 and 100 do not fit side by side, so the second
            // starts a new line. The test of any keeps a first widget wider than the bar from
            // wrapping, which would leave a blank line above it.
            if (any && x + w > width) {
                x = 0;
                top += kRowHeight + kVerticalGap;
            }
            widget->setGeometry(x, top, w, kRowHeight);
            x += w + kHorizontalGap;
            any = true;
        }
        // A row whose widgets are all hidden adds no height, and the next row moves up into its
        // place.
        if (any) total = top + kRowHeight;
    }
    if (window_ != nullptr) {
        window_->setGeometry(0, 0, width, total);
        window_->update();
    }
    // The height is the real result; the width is a constant 10, whatever rect was given.
    if (size != nullptr) *size = QSize(10, total);
}

int64_t COVListToolBar::ControlNumber(const std::wstring& name) const {
    auto it = controls_.find(name);
    // -1 cannot be mistaken for a control, since numbers start at 1000.
    return it != controls_.end() ? it->second.number : -1;
}

void COVListToolBar::AskHostLayout() {
    if (host_ == nullptr) return;
    // The host's parent is preferred as the target; the host itself gets the event when it has no
    // parent.
    QWidget* target = host_->parentWidget() != nullptr ? host_->parentWidget() : host_;
    // Old and new size are equal: the event exists to make the target's resize handling run again.
    // sendEvent delivers it before returning and takes no ownership, so an event on the stack is
    // fine.
    QResizeEvent event(target->size(), target->size());
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace Orvane3
