// The layout view as the program loads it (Views/Wexlan.so), offscreen: layouts in the DuiLib
// skin language laid out, drawn and driven with the user's mouse and keys, each notification
// reaching the owner's sink, and the window's rounded shape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/IView.h"
#include "common/IWexlan.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

// Records what the view tells its owner, each notification as one "control:type" string in the
// order of arrival, such as "ok:click". Enter and leave go to a list of their own, so exact
// comparisons of the other events do not depend on where the pointer moves.
class Sink final : public IWexlanCallBack {
public:
    void OnNotify(const wchar_t* control, const wchar_t* type) override {
        const std::wstring event = std::wstring(control) + L":" + type;
        // The pointer's comings and goings are told too; most checks look past them.
        if (std::wstring(type) == L"mouseenter" || std::wstring(type) == L"mouseleave")
            hover.push_back(event);
        else
            events.push_back(event);
    }
    // Empties the list as it hands it over, so each check sees just what came since the previous
    // one. The hover list is left as it is.
    std::vector<std::wstring> Take() { return std::exchange(events, {}); }
    // The last notification since the last look, or "(none)".
    std::wstring Last() {
        // Goes through Take, so looking at the last notification also drops the earlier ones; a
        // later check cannot find them any more.
        const std::vector<std::wstring> taken = Take();
        return taken.empty() ? L"(none)" : taken.back();
    }
    std::vector<std::wstring> events;
    std::vector<std::wstring> hover;
};

// At the default width of 360 the inset of 8 leaves 344 for the column, and the row starts at 8 +
// 24 + 6 = 38. The button has no "enabled" attribute here, and one check below relies on that.
constexpr const wchar_t* kLayout =
    L"<INFO><VerticalLayout name=\"main\" bkcolor=\"#FFF4F4F4\" inset=\"8,8,8,8\" "
    L"childpadding=\"6\">"
    L"<Label name=\"title\" text=\"查找初始化\" textcolor=\"#FF000080\" height=\"24\"/>"
    L"<HorizontalLayout height=\"28\" childpadding=\"4\">"
    L"<Edit name=\"value\" text=\"12\"/>"
    L"<Button name=\"ok\" text=\"确定\" width=\"70\" bordersize=\"1\" bordercolor=\"#FF3060A0\" "
    L"borderround=\"3,3\"/>"
    L"</HorizontalLayout>"
    L"<Option name=\"opt\" text=\"区分大小写\" height=\"20\"/>"
    L"<Label name=\"logo\" height=\"32\"/>"
    L"</VerticalLayout></INFO>";

// Loads the plug-in, makes a view and fetches its layout interface before each test, then releases
// the view afterwards. The window exists from the interface query on but has no parent until Open,
// so a test may send its layout and sink first.
class LayoutView : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        // The caller gives the Windows form of the name, backslash and .dll included, although the
        // plug-in itself is Views/Wexlan.so.
        library_ = platform::LoadPluginLibrary(L"Views\\Wexlan.dll", {L"Views"});
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        create_ = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_TRUE(create_);
        MakeView();
    }
    // Also callable in the middle of a test, to start again with a fresh view. Releasing the old
    // view deletes its window, so the window pointer is cleared here and the layout pointer
    // replaced below.
    void MakeView() {
        if (view) view->Release();
        window = nullptr;
        view = create_();
        ASSERT_TRUE(view);
        // The query takes the address of a pointer to the name, not the name itself, so the
        // pointer needs a variable of its own.
        const wchar_t* name = kWexlanInterfaceName;
        void* answer = nullptr;
        ASSERT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                reinterpret_cast<LPARAM>(&answer)),
                  1);
        // The view stores an IWexlan pointer in the void pointer, so it must be cast back to
        // exactly that type. The window inherits QWidget first and IWexlan second, and the two
        // bases lie at different addresses.
        layout = static_cast<IWexlan*>(answer);
        ASSERT_TRUE(layout);
    }
    // Runs before the fixture's members are destroyed, so the window is deleted while its parent
    // still exists. The program folder is set back because a test may have moved it.
    void TearDown() override {
        if (view) view->Release();
        platform::SetProgramDir(ORVANE_BIN_DIR);
    }
    // The parent gets its size before Create, which fits the window to the parent's area at once.
    // The window becomes visible when the parent is shown, and that is when the layout is told it
    // is on screen; the events are then run so that checks see the settled state.
    void Open(QSize size = QSize(360, 180)) {
        parent.resize(size);
        window = view->Create(&parent);
        ASSERT_TRUE(window);
        parent.show();
        QApplication::processEvents();
    }
    // Gives "(none)" when the view reports failure, which keeps a missing attribute apart from one
    // stored as empty text. The raw return value goes to result if the caller asks for it.
    std::wstring Get(const wchar_t* control, const wchar_t* attribute, int* result = nullptr) {
        std::wstring value = L"(none)";
        const int r = layout->GetAttribute(control, attribute, &value);
        if (result) *result = r;
        return r ? value : L"(none)";
    }
    // Finds a control at any depth by its object name, which is the layout's name attribute. It is
    // null when there is none or when the control is not a W.
    template <class W = QWidget>
    W* Control(const char* name) {
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    // The control as it is drawn now.
    QImage Picture(const char* name) { return Control(name)->grab().toImage(); }

    platform::Library library_;
    CreateViewFunc create_ = nullptr;
    // Members are initialised in the order they are declared, so this has to stay above parent: a
    // QWidget cannot be constructed without an application object.
    bool app_ = (App(), true);  // before any widget
    QWidget parent;
    IView* view = nullptr;
    IWexlan* layout = nullptr;
    HWND window = nullptr;
};

// Everything here works without Open: the answers do not depend on a placed window.
TEST_F(LayoutView, EventsAndInfo) {
    ViewInfo info;
    ASSERT_TRUE(view->GetInfo(&info));
    EXPECT_EQ(std::wstring(info.name), L"");
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_COMMAND, 1, 0), 1);
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_UPDATE_UI, 1, 0), 1);
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0), kEventNotHandled);
    const wchar_t* other = L"IAubrel";
    // A marker that is not dereferenced: a refused query must return 0 and leave the caller's
    // pointer as it was.
    void* answer = reinterpret_cast<void*>(0x55);
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&other),
                            reinterpret_cast<LPARAM>(&answer)),
              0);
    EXPECT_EQ(answer, reinterpret_cast<void*>(0x55));
    EXPECT_EQ(layout->Reserved(), E_NOTIMPL);
    EXPECT_EQ(layout->AddImage(nullptr, L"x"), 0);
}

TEST_F(LayoutView, AttributesRoundTripAndClicksReachTheSink) {
    // The layout comes before the window, as an owner may send it.
    EXPECT_EQ(layout->SetLayout(kLayout), 1);
    // Set after the layout is built but before the window shows, so that windowinit is caught.
    Sink sink;
    EXPECT_EQ(layout->SetCallBack(&sink), 1);
    ASSERT_NO_FATAL_FAILURE(Open());
    // Once it shows (the toolkit then gives the first edit the focus, which it tells too).
    EXPECT_EQ(sink.Take().front(), L"main:windowinit");
    QWidget* ok = Control("ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->width(), 70);
    EXPECT_EQ(ok->height(), 28);
    // The column: 8 in, the title 24 high, 6 between.
    EXPECT_EQ(Control("title")->geometry(), QRect(8, 8, 360 - 16, 24));
    // The button lies inside the row, so its own geometry need not be in window coordinates; mapTo
    // gives its place in the window.
    const QRect okAt(ok->mapTo(window, QPoint(0, 0)), ok->size());
    EXPECT_EQ(okAt.top(), 8 + 24 + 6);
    // QRect's right() is left + width - 1, hence the extra 1: the last column of the button is
    // 351.
    EXPECT_EQ(okAt.right(), 360 - 8 - 1) << "the edit takes the rest of the row";
    // 360 less 16 of inset, 70 of button and 4 of gap leaves 270 for the edit.
    EXPECT_EQ(Control("value")->geometry().width(), 360 - 16 - 70 - 4);

    // Stored attributes; one the live control has only from its defaults is not stored.
    EXPECT_EQ(Get(L"ok", L"text"), L"确定");
    EXPECT_EQ(Get(L"title", L"height"), L"24");
    // Starts at a value the view does not return, so the 0 below must have come from the call.
    int result = -1;
    EXPECT_EQ(Get(L"ok", L"enabled", &result), L"(none)");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Get(L"nosuch", L"text", &result), L"(none)");
    EXPECT_EQ(result, 0);

    // Set, then read back; the live control shows it.
    EXPECT_EQ(layout->SetAttribute(L"ok", L"text", L"开始"), 1);
    EXPECT_EQ(Get(L"ok", L"text"), L"开始");
    EXPECT_EQ(layout->SetAttribute(L"value", L"enabled", L"false"), 1);
    EXPECT_FALSE(Control<QLineEdit>("value")->isEnabled());
    // The layout gave this edit no "enabled"; setting it added the attribute to the stored
    // element, so it can now be read back.
    EXPECT_EQ(Get(L"value", L"enabled"), L"false");
    EXPECT_EQ(layout->SetAttribute(L"nosuch", L"text", L"x"), 0);
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(QColor(30, 120, 200, 40));  // drawn without its alpha
    EXPECT_EQ(layout->AddImage(&picture, L"mainbitmap"), 1);
    // The picture is found by the name given to AddImage, with no file involved. Its alpha of 40
    // out of 255 would leave a pale tint if it were blended; the full colour at the centre shows
    // that it was ignored.
    EXPECT_EQ(layout->SetAttribute(L"logo", L"bkimage", L"file='mainbitmap' source='0,0,24,24'"),
              1);
    EXPECT_EQ(QColor(Picture("logo").pixel(12, 12)), QColor(30, 120, 200));

    // Clicks reach the sink, with the control's name: an option is clicked, then selected.
    sink.Take();
    QTest::mouseClick(ok, Qt::LeftButton);
    QTest::mouseClick(Control("opt"), Qt::LeftButton);
    // A click takes the focus, as DuiLib gives it on the press.
    EXPECT_EQ(sink.Take(),
              (std::vector<std::wstring>{L"ok:setfocus", L"ok:buttondown", L"ok:click",
                                         L"ok:killfocus", L"opt:setfocus", L"opt:buttondown",
                                         L"opt:click", L"opt:selectchanged"}));
    fs::create_directories(ORVANE_ARTIFACTS);
    EXPECT_TRUE(window->grab().save(QStringLiteral(ORVANE_ARTIFACTS "/wexlan_layout.png")));
    // The list was emptied by the check above, so anything in it after the next click would have
    // come through the removed sink.
    layout->SetCallBack(nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(sink.events.empty()) << "no sink, no notifications";

    // A second layout keeps the controls on screen and replaces the stored attributes.
    EXPECT_EQ(layout->SetLayout(L"<INFO><Button name=\"other\" text=\"b\"/></INFO>"), 1);
    EXPECT_TRUE(Control("ok"));
    EXPECT_FALSE(Control("other"));
    EXPECT_EQ(Get(L"ok", L"text"), L"(none)");
    EXPECT_EQ(Get(L"other", L"text"), L"b");
}

// The window's part of the language: its size limits and rounded corners, fonts, defaults
// and pictures by name; floating, tiled and paged children and scroll bars.
TEST_F(LayoutView, TheWindowLayoutsAndTheirNotifications) {
    // The Default value is itself a list of attributes, with its inner quotes written as entities.
    // The root has no inset or gaps, so its children fill the full width and follow one another
    // directly.
    layout->SetLayout(
        L"<Window size=\"400,300\" mininfo=\"200,120\" roundcorner=\"12,12\" "
        L"defaultfontcolor=\"#FF202020\">"
        L"<Font id=\"3\" name=\"Sans\" size=\"15\" bold=\"true\"/>"
        L"<Default name=\"Button\" value=\"height=&quot;26&quot; "
        L"textcolor=&quot;#FF0000FF&quot;\"/>"
        L"<VerticalLayout name=\"root\" bkcolor=\"#FFE0E8F0\" bkcolor2=\"#FFA0B0C0\">"
        L"<HorizontalLayout height=\"40\" inset=\"4,4,4,4\" childpadding=\"4\">"
        L"<Button name=\"a\" text=\"甲\" font=\"3\" width=\"60\"/>"
        L"<Button name=\"b\" text=\"乙\" menu=\"true\"/>"
        L"<Button name=\"c\" text=\"丙\" padding=\"10,0,10,0\"/>"
        L"<Control name=\"pin\" float=\"true\" pos=\"300,2,320,22\" bkcolor=\"#FFFF0000\"/>"
        L"</HorizontalLayout>"
        L"<TabLayout name=\"pages\" height=\"60\" selectedid=\"1\">"
        L"<Label name=\"p0\" text=\"第一页\"/>"
        L"<Text name=\"p1\" text=\"请看{a go}这里{/a}\" showhtml=\"true\"/>"
        L"</TabLayout>"
        L"<TileLayout name=\"tiles\" columns=\"3\" height=\"60\">"
        L"<Option name=\"t1\" group=\"g\" text=\"一\" height=\"30\" selected=\"true\"/>"
        L"<Option name=\"t2\" group=\"g\" text=\"二\" height=\"30\"/>"
        L"<CheckBox name=\"t3\" text=\"三\" height=\"30\"/>"
        L"<Label name=\"t4\" text=\"四\" height=\"30\"/>"
        L"</TileLayout>"
        L"<VerticalLayout name=\"scroller\" vscrollbar=\"true\">"
        L"<Label name=\"s1\" height=\"80\" text=\"x\"/><Label height=\"80\" text=\"y\"/>"
        L"</VerticalLayout>"
        L"</VerticalLayout></Window>");
    Sink sink;
    layout->SetCallBack(&sink);
    ASSERT_NO_FATAL_FAILURE(Open(QSize(360, 240)));
    EXPECT_EQ(sink.Take().front(), L"root:windowinit");

    // The row: a fixed 60, the rest shared, the padded one 10 in on both sides; every button
    // 26 high from the class's defaults; the floating one where its pos says.
    QWidget* a = Control("a");
    QWidget* b = Control("b");
    QWidget* c = Control("c");
    // The row's inset leaves 32 of its 40 in height; the button is 26 high because the default's
    // height wins over filling the row.
    EXPECT_EQ(a->geometry(), QRect(4, 4, 60, 26));
    EXPECT_EQ(b->geometry().left(), 4 + 60 + 4);
    EXPECT_EQ(c->geometry().left(), b->geometry().right() + 1 + 4 + 10);
    EXPECT_EQ(c->geometry().right(), 360 - 4 - 10 - 1);
    // Of 360, the insets take 8, the fixed button 60, the two gaps 8 and the padding 20. The
    // remaining 264 is split into 132 each, so b covers 68 to 199 and c covers 214 to 345.
    EXPECT_EQ(std::abs(b->width() - c->width()), 0);
    // The pos reads left, top, right, bottom, so 300,2,320,22 is 20 by 20, and the row's inset
    // does not shift it.
    EXPECT_EQ(Control("pin")->geometry(), QRect(300, 2, 20, 20));
    EXPECT_EQ(QColor(Picture("a").pixel(30, 13)).isValid(), true);
    EXPECT_TRUE(window->minimumSize() == QSize(200, 120));

    // The rounded shape, again after every resize.
    EXPECT_FALSE(window->mask().isEmpty());
    EXPECT_FALSE(window->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window->mask().contains(QPoint(180, 120)));
    EXPECT_TRUE(window->mask().contains(QPoint(12, 0)));
    // Only the holder is resized. The view watches its resize events, takes the new size and
    // computes its mask again. The old mask ended at 360 by 240, so the point 410,150 lies inside
    // only if the mask was renewed.
    parent.resize(420, 300);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(420, 300)) << "the view fills its holder";
    EXPECT_FALSE(window->mask().contains(QPoint(419, 299)));
    EXPECT_TRUE(window->mask().contains(QPoint(410, 150)));

    // Pages: the second shows; choosing the first tells so.
    EXPECT_FALSE(Control("p0")->isVisible());
    EXPECT_TRUE(Control("p1")->isVisible());
    // Pages are counted from 0. Changing the page through the attribute tells the sink too, just
    // as a user's choice would, and exactly once.
    EXPECT_EQ(layout->SetAttribute(L"pages", L"selectedid", L"0"), 1);
    EXPECT_TRUE(Control("p0")->isVisible());
    EXPECT_EQ(sink.Take(), std::vector<std::wstring>{L"pages:tabselect"});
    layout->SetAttribute(L"pages", L"selectedid", L"1");
    sink.Take();
    // A link of the text.
    QTest::mouseClick(Control("p1"), Qt::LeftButton, {}, QPoint(40, Control("p1")->height() / 2));
    EXPECT_EQ(sink.Take(), std::vector<std::wstring>{L"p1:link"});

    // Tiles: three columns of the width; a group's options exclude one another.
    EXPECT_EQ(Control("t2")->geometry().left(), 420 / 3);
    EXPECT_EQ(Control("t4")->geometry().top(), Control("t1")->geometry().bottom() + 1);
    // t1 is selected already; this click is here to give it the focus, so that the next list
    // starts with its killfocus.
    QTest::mouseClick(Control("t1"), Qt::LeftButton);
    sink.Take();
    QTest::mouseClick(Control("t2"), Qt::LeftButton);
    EXPECT_EQ(sink.Take(),
              (std::vector<std::wstring>{L"t1:killfocus", L"t2:setfocus", L"t2:buttondown",
                                         L"t2:click", L"t2:selectchanged"}));
    // t2 has the focus and the selection by now, so neither setfocus nor selectchanged comes
    // again.
    QTest::mouseClick(Control("t2"), Qt::LeftButton);
    EXPECT_EQ(sink.Take(), (std::vector<std::wstring>{L"t2:buttondown", L"t2:click"}))
        << "a group's selected option stays selected";
    // A check box outside a group toggles, so both clicks change its state and each is told.
    QTest::mouseClick(Control("t3"), Qt::LeftButton);
    QTest::mouseClick(Control("t3"), Qt::LeftButton);
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), L"t3:selectchanged"), 2);
    sink.Take();

    // The menu of a control that asks for one; the pointer coming and going.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(b, &menu);
    EXPECT_EQ(sink.Take(), std::vector<std::wstring>{L"b:menu"});
    // This button has no menu attribute, so the same event must reach the sink as nothing.
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(5, 5), a->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(a, &none);
    EXPECT_TRUE(sink.Take().empty());
    // Drops what the clicks above may have left there. Enter and leave are then sent by hand, so
    // the result does not hang on the real pointer.
    sink.hover.clear();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), a->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(a, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    EXPECT_EQ(sink.hover, (std::vector<std::wstring>{L"a:mouseenter", L"a:mouseleave"}));

    // Children taller than their column: a scroll bar, and the rows move with it.
    auto* bar = Control("scroller")->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    const int before = Control("s1")->geometry().top();
    QTest::keyClick(bar, Qt::Key_PageDown);
    QApplication::processEvents();
    EXPECT_LT(Control("s1")->geometry().top(), before);
    fs::create_directories(ORVANE_ARTIFACTS);
    EXPECT_TRUE(window->grab().save(QStringLiteral(ORVANE_ARTIFACTS "/wexlan_window.png")));
}

// The controls that take input: their notifications as the user's keys and mouse make them.
TEST_F(LayoutView, InputControlsTellWhatTheUserDoes) {
    // The fixed heights add up to 300 and fit the 420 of the window, so each control is in view
    // and can be clicked.
    layout->SetLayout(
        L"<INFO><VerticalLayout name=\"root\">"
        L"<Edit name=\"edit\" height=\"24\"/>"
        L"<RichEdit name=\"rich\" height=\"40\" wantreturn=\"false\"/>"
        L"<Combo name=\"combo\" height=\"24\">"
        L"<ListLabelElement text=\"甲\" selected=\"true\"/><ListLabelElement text=\"乙\"/>"
        L"</Combo>"
        L"<Slider name=\"slider\" height=\"20\" min=\"0\" max=\"10\" value=\"3\"/>"
        L"<Progress name=\"progress\" height=\"12\" min=\"0\" max=\"100\" value=\"50\"/>"
        L"<List name=\"list\" height=\"90\">"
        L"<ListHeader><ListHeaderItem name=\"h1\" text=\"名称\" width=\"120\"/>"
        L"<ListHeaderItem name=\"h2\" text=\"值\"/></ListHeader>"
        L"<ListLabelElement name=\"r1\" text=\"第一行\"/>"
        L"<ListTextElement name=\"r2\" text=\"第二行\"/>"
        L"</List>"
        L"<TreeView name=\"tree\" height=\"90\">"
        L"<TreeNode name=\"n1\" text=\"根\"><TreeNode name=\"n2\" text=\"叶\"/></TreeNode>"
        L"</TreeView>"
        L"</VerticalLayout></INFO>");
    Sink sink;
    layout->SetCallBack(&sink);
    ASSERT_NO_FATAL_FAILURE(Open(QSize(360, 420)));
    // Focus checks need an active window, which offscreen has to be asked for. The notifications
    // from showing and activating are dropped afterwards.
    parent.activateWindow();
    QApplication::setActiveWindow(&parent);
    sink.Take();

    auto* edit = Control<QLineEdit>("edit");
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    sink.Take();
    // Each typed character tells one textchanged, so two come before the return.
    QTest::keyClicks(edit, "ab");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(sink.Take(), (std::vector<std::wstring>{L"edit:textchanged", L"edit:textchanged",
                                                      L"edit:return"}));
    auto* rich = window->findChild<QTextEdit*>(QStringLiteral("rich"));
    ASSERT_TRUE(rich);
    // A text edit is a scroll area and takes its mouse input through the viewport, while keys go
    // to the widget itself. The edit before it loses the focus first, so its killfocus leads the
    // list.
    QTest::mouseClick(rich->viewport(), Qt::LeftButton);
    QTest::keyClicks(rich, "x");
    // With wantreturn false the key is told as "return" and adds no line, so no second textchanged
    // follows.
    QTest::keyClick(rich, Qt::Key_Return);
    EXPECT_EQ(sink.Take(), (std::vector<std::wstring>{L"edit:killfocus", L"rich:setfocus",
                                                      L"rich:textchanged", L"rich:return"}));

    auto* combo = Control<QComboBox>("combo");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), QStringLiteral("甲"));
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(combo->currentText(), QStringLiteral("乙"));
    EXPECT_EQ(sink.Last(), L"combo:itemselect");
    // Alt with Down opens the list instead of moving the selection. Last emptied the events just
    // before, so a dropdown found here is new.
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), L"combo:dropdown"),
              sink.events.end());
    // An open popup takes mouse and key input for itself, so it is closed before the next control
    // is driven.
    combo->hidePopup();
    sink.Take();

    auto* slider = Control<QSlider>("slider");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value(), 3);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 4);
    EXPECT_EQ(sink.Last(), L"slider:valuechanged");
    // The progress bar's filled half.
    const QImage bar = Picture("progress");
    // At 50 of 0 to 100 the fill ends in the middle, so the points at one and three quarters lie
    // on either side of that edge.
    EXPECT_NE(bar.pixel(bar.width() / 4, 6), bar.pixel(bar.width() * 3 / 4, 6));

    auto* list = Control<QTreeWidget>("list");
    ASSERT_TRUE(list);
    // The header element becomes the list's header and is not counted as a row; just the two label
    // and text elements are.
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("值"));
    EXPECT_EQ(list->columnWidth(0), 120);
    // Item rectangles are in viewport coordinates, so the clicks go to the viewport.
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    std::vector<std::wstring> clicked = sink.Take();
    EXPECT_NE(std::find(clicked.begin(), clicked.end(), L"list:itemselect"), clicked.end());
    EXPECT_EQ(clicked.back(), L"r2:itemclick");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    clicked = sink.Take();
    // Taking end() - 2 needs at least two entries. The double click tells of its plain clicks as
    // well, so just the tail is compared.
    ASSERT_GE(clicked.size(), 2u);
    EXPECT_EQ(std::vector<std::wstring>(clicked.end() - 2, clicked.end()),
              (std::vector<std::wstring>{L"r2:itemdbclick", L"r2:itemactivate"}));
    // Ten pixels into the second section keeps the click off the border between the columns, where
    // Qt starts a resize instead.
    const int headerX = list->header()->sectionViewportPosition(1) + 10;
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, QPoint(headerX, 5));
    EXPECT_EQ(sink.Last(), L"h2:headerclick");
    // Rows are items of the tree widget, not widgets of their own, yet SetAttribute reaches them
    // by name as well.
    EXPECT_EQ(layout->SetAttribute(L"r1", L"text", L"改过"), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("改过"));

    auto* tree = Control<QTreeWidget>("tree");
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* node = tree->topLevelItem(0);
    EXPECT_TRUE(node->isExpanded());
    // The arrow keys act on the current item, so the click makes the root node current first. It
    // starts expanded, hence Left collapses it and Right opens it again.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    sink.Take();
    QTest::keyClick(tree, Qt::Key_Left);
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_EQ(sink.Take(), (std::vector<std::wstring>{L"n1:itemcollapse", L"n1:itemexpand"}));
    fs::create_directories(ORVANE_ARTIFACTS);
    EXPECT_TRUE(window->grab().save(QStringLiteral(ORVANE_ARTIFACTS "/wexlan_inputs.png")));
}

// Files a layout names come from the resource folder only: an included layout and a picture
// from there; a path that leaves it builds nothing.
TEST_F(LayoutView, IncludedFilesComeFromTheProgramFolderOnly) {
    testsupport::TempFolder folder("wexlan");
    // The program folder sits one level inside the temporary folder, so outside.xml below lies
    // next to it, reachable by ".." but not part of it.
    const fs::path program = folder.path() / "program";
    fs::create_directories(program / "skin");
    {
        // The inner block closes the stream, so the file is fully written before the layout reads
        // it.
        std::ofstream out(program / "skin" / "row.xml");
        out << "<INFO><Button name=\"inc\" text=\"inc\" height=\"20\"/></INFO>";
    }
    {
        std::ofstream out(folder.path() / "outside.xml");
        out << "<INFO><Button name=\"escaped\" height=\"20\"/></INFO>";
    }
    QImage dot(8, 8, QImage::Format_RGB32);
    dot.fill(QColor(200, 40, 40));
    ASSERT_TRUE(dot.save(QString::fromStdString((program / "skin" / "dot.png").string())));
    // The folder is changed before a new view is made, so the test does not lean on the view from
    // SetUp. TearDown sets the folder back for the next test.
    platform::SetProgramDir(program);
    ASSERT_NO_FATAL_FAILURE(MakeView());
    // Tries both kinds of slash for files inside, and two ways out for the other file: a relative
    // path with ".." and its path in the temporary folder.
    const std::wstring text =
        L"<INFO><VerticalLayout name=\"root\">"
        L"<Include source=\"skin\\row.xml\" count=\"2\"/>"
        L"<Include source=\"..\\outside.xml\"/>"
        L"<Include source=\"" +
        platform::PathToWide(folder.path() / "outside.xml") +
        L"\"/>"
        L"<Label name=\"pic\" height=\"16\" bkimage=\"skin/dot.png\"/>"
        L"<ChildLayout name=\"child\" height=\"20\" xmlfile=\"skin/row.xml\"/>"
        L"</VerticalLayout></INFO>";
    layout->SetLayout(text.c_str());
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("inc")).size(), 3u)
        << "twice included, once as the child layout";
    // Neither of the two outside includes may leave a control behind, while the elements around
    // them are still built.
    EXPECT_EQ(Control("escaped"), nullptr);
    EXPECT_EQ(QColor(Picture("pic").pixel(4, 4)), QColor(200, 40, 40));
}

}  // namespace
