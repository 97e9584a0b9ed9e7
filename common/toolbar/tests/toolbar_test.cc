// The tool bar built from TOOLBAR texts: rows and their wrapping, control numbers, values set
// and read by the host, and the user's actions reported as (message, value).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QStyleHints>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "common/toolbar/OVListToolBar.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

// Each report becomes one "message=value" string in arrival order, so a test can check both the
// content and the sequence. The text is copied into the log, so it does not depend on the pointers
// after the call.
struct Sink : IOVToolBarCallBack {
    std::vector<std::wstring> log;
    void OnToolBarCommand(const wchar_t* m, const wchar_t* v) override {
        log.push_back(std::wstring(m) + L"=" + v);
    }
};

// Counts the layout requests the tool bar sends to its host's parent.
class Parent final : public QWidget {
public:
    // Counts every resize event, including those from building and showing the window, so a test
    // compares it with a value taken just before the step it checks.
    int resizes = 0;

protected:
    void resizeEvent(QResizeEvent* event) override {
        ++resizes;
        QWidget::resizeEvent(event);
    }
};

// Two rows. The first needs 120 + 2 + 150 = 272 pixels; the second needs 60 + 2 + 10 + 2 + 60 + 2
// + 150 = 286 while tbRun is hidden. Several tests depend on these widths, on the order of the
// children and on the semicolon that ends OPTION, so a change here alters their expected numbers.
constexpr const wchar_t* kToolBar =
    L"<TOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbEdit\" TYPE=\"EDIT\" CAPTION=\"名称\" WIDTH=\"120\" VALUE=\"abc\" "
    L"MSG=\"TB_ED_NAME\"/>"
    L"<TOOLBARCTRL NAME=\"tbCombo\" TYPE=\"COMBOBOX\" CAPTION=\"总线\" WIDTH=\"150\" "
    L"OPTION=\"bus0;bus1;\" VALUE=\"bus1\" MSG=\"TB_CB_BUS\"/>"
    L"</SUBTOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbAdd\" TYPE=\"BUTTON\" CAPTION=\"添加\" WIDTH=\"60\" MSG=\"TB_BT_ADD\"/>"
    L"<TOOLBARCTRL NAME=\"tbGap\" TYPE=\"SPACE\" WIDTH=\"10\"/>"
    L"<TOOLBARCTRL NAME=\"tbShow\" TYPE=\"CHECK\" CAPTION=\"显示\" WIDTH=\"60\" VALUE=\"0\" "
    L"MSG=\"TB_CK_SHOW\"/>"
    L"<TOOLBARCTRL NAME=\"tbLevel\" TYPE=\"SLIDER\" CAPTION=\"级\" WIDTH=\"150\" MIN=\"0\" "
    L"MAX=\"10\" VALUE=\"3\" MSG=\"TB_SL_LEVEL\"/>"
    L"<TOOLBARCTRL NAME=\"tbRun\" TYPE=\"PROGRESS\" WIDTH=\"100\" HIDE=\"1\" MSG=\"TB_PG\"/>"
    L"</SUBTOOLBAR></TOOLBAR>";

// Gives each test a fresh tool bar in a 600 by 100 host. A test calls Build, or Create directly,
// before it uses Find or Height. The sink is a member because the tool bar is handed its address,
// and TearDown runs before the members are destroyed.
class ToolBar : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first because Qt needs its application object before any QWidget is constructed.
        App();
        parent_ = std::make_unique<Parent>();
        // Owned by parent_ through Qt's parent-child rule, so it is not deleted here. The Parent
        // above it is where the tool bar's layout requests are counted.
        host_ = new QWidget(parent_.get());
        parent_->resize(600, 100);
        host_->resize(600, 100);
        parent_->show();
        // Held by a plain pointer because the destructor is private: a default unique_ptr could
        // not delete it, and TearDown calls Destroy instead.
        toolBar_ = new COVListToolBar(host_);
    }
    // Runs while parent_ and host_ still exist, since fixture members are destroyed only after
    // TearDown.
    void TearDown() override { toolBar_->Destroy(); }
    // Passes no image strip. Pending Qt events are handled before returning, so later checks and
    // resize counts do not pick up leftovers from the build.
    void Build(const wchar_t* text = kToolBar) {
        toolBar_->Create(text, nullptr, 0, 0, &sink_);
        QApplication::processEvents();
    }
    // Lays the tool bar out at the given width and returns the height it reports. This really
    // moves the controls, so a geometry check that follows sees the result of the latest call. The
    // reported width is expected to be 10 whatever width is asked for.
    int Height(int width) {
        QSize size;
        toolBar_->Layout(QRect(0, 0, width, 100), &size);
        EXPECT_EQ(size.width(), 10);
        return size.height();
    }
    // Searches the tool bar's window at any depth by object name and type, and gives null when
    // either differs. The names follow a pattern: NAME is the outer element, NAME_wnd the inner
    // edit or combo box, and a slider goes by its control number.
    template <class T>
    T* Find(const char* name) {
        return toolBar_->GetHwnd()->findChild<T*>(QString::fromLatin1(name));
    }
    std::wstring Get(const wchar_t* name, const wchar_t* attribute) {
        // A marker value: if it comes back, the call left the out value untouched, which an empty
        // string could not show.
        std::wstring value = L"unset";
        EXPECT_EQ(toolBar_->GetCtrlValue(name, attribute, &value), 1);
        return value;
    }

    std::unique_ptr<Parent> parent_;
    QWidget* host_ = nullptr;
    COVListToolBar* toolBar_ = nullptr;
    Sink sink_;
};

}  // namespace

TEST_F(ToolBar, RowsWrapAndTheirHeightsAddUp) {
    Build();
    EXPECT_EQ(toolBar_->RowCount(), 2);
    // Both rows fit on one line each: 24 + 24, with no gap between rows. The 1 pixel gap appears
    // only between the wrapped lines of a single row.
    EXPECT_EQ(Height(600), 48);
    EXPECT_EQ(toolBar_->GetHwnd()->geometry(), QRect(0, 0, 600, 48));
    // 120 + 2 + 150 fits 280; the second row's 60 + 2 + 10 + 2 + 60 + 2 + 150 wraps once.
    EXPECT_EQ(Height(280), 24 + 24 + 1 + 24);
    // The wrapped slider starts at the left edge, below the first row and the second row's first
    // line: 24 + 24 + 1 = 49.
    EXPECT_EQ(Find<QWidget>("tbLevel")->geometry(), QRect(0, 49, 150, 24));
    // Each control on its own line.
    EXPECT_EQ(Height(50), 24 * 6 + 4);
    // A hidden control takes no room; showing it can wrap the row.
    EXPECT_EQ(toolBar_->SetCtrlValue(L"tbRun", L"HIDE", L"0"), 1);
    EXPECT_EQ(Height(600), 48);
    // With tbRun shown the second row needs 286 + 2 + 100 = 388 pixels, which fits in 600 but not
    // in 380.
    EXPECT_EQ(Height(380), 24 + 24 + 1 + 24);
}

TEST_F(ToolBar, ControlNumbersComeFromTheNodeIds) {
    Build(
        L"<TOOLBAR><!-- counted --><SUBTOOLBAR><TOOLBARCTRL NAME=\"a\" TYPE=\"BUTTON\"/>"
        L"</SUBTOOLBAR><SUBTOOLBAR><TOOLBARCTRL NAME=\"gap\" TYPE=\"SPACE\"/>"
        L"<TOOLBARCTRL NAME=\"s\" TYPE=\"SLIDER\" VALUE=\"4\"/></SUBTOOLBAR></TOOLBAR>");
    // The low byte is the row's place among the root's children, the next byte the control's place
    // in its row, both from 1. The XML comment takes place 1, so this row is 2 and the number is
    // 1000 + 258 = 1258.
    EXPECT_EQ(toolBar_->ControlNumber(L"a"), 1000 + 0x0102);
    // The spacer has no number of its own but still takes a place, so the slider is second in the
    // root's third child: 1000 + 515 = 1515.
    EXPECT_EQ(toolBar_->ControlNumber(L"s"), 1000 + 0x0203);
    EXPECT_EQ(toolBar_->ControlNumber(L"gap"), -1);
    // A slider and its value label are named by the number.
    ASSERT_NE(Find<QSlider>("1515"), nullptr);
    EXPECT_EQ(Find<QLabel>("1515_label")->text(), QStringLiteral("4"));
}

// The cases run in order on one tool bar, and each starts from the state the previous one left.
// The value 2 depends on the control: for ENABLE it enables the edit, button and combo box but
// disables the slider; for HIDE it leaves the edit visible but hides the slider.
TEST_F(ToolBar, SetAndGetValuesByTable) {
    Build();
    struct Case {
        const wchar_t *name, *attribute, *value;
        int32_t result;
        // Object name of the element to inspect, or null when there is no widget to check.
        const char* widget;
        bool enabled, visible;
    } cases[] = {
        {L"tbEdit", L"ENABLE", L"0", 1, "tbEdit", false, true},
        {L"tbEdit", L"ENABLE", L"2", 1, "tbEdit", true, true},
        {L"tbAdd", L"ENABLE", L"2", 1, "tbAdd", true, true},
        {L"tbCombo", L"ENABLE", L"2", 1, "tbCombo", true, true},
        {L"tbLevel", L"ENABLE", L"2", 1, "tbLevel", false, true},
        {L"tbLevel", L"ENABLE", L"1", 1, "tbLevel", true, true},
        {L"tbEdit", L"HIDE", L"2", 1, "tbEdit", true, true},
        {L"tbEdit", L"HIDE", L"1", 1, "tbEdit", true, false},
        {L"tbLevel", L"HIDE", L"2", 1, "tbLevel", true, false},
        {L"tbLevel", L"HIDE", L"0", 1, "tbLevel", true, true},
        {L"tbGap", L"HIDE", L"1", 0, "tbGap", true, true},
        {L"nosuch", L"ENABLE", L"1", 0, nullptr, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolBar_->SetCtrlValue(c.name, c.attribute, c.value), c.result) << c.name;
        if (c.widget == nullptr) continue;
        QWidget* widget = Find<QWidget>(c.widget);
        ASSERT_NE(widget, nullptr) << c.widget;
        EXPECT_EQ(widget->isEnabled(), c.enabled) << c.name << " " << c.attribute << c.value;
        // Uses isHidden because isVisible would also be false when an ancestor is not shown.
        EXPECT_EQ(!widget->isHidden(), c.visible) << c.name << " " << c.attribute << c.value;
    }

    auto* combo = Find<QComboBox>("tbCombo_wnd");
    // "bus0;bus1;" splits at each semicolon, so the trailing one yields a third, empty item.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QString());
    EXPECT_EQ(combo->currentText(), QStringLiteral("bus1"));
    // No item matches "x", so the selection stays on bus1.
    toolBar_->SetCtrlValue(L"tbCombo", L"VALUE", L"x");
    EXPECT_EQ(combo->currentText(), QStringLiteral("bus1"));
    toolBar_->SetCtrlValue(L"tbCombo", L"OPTION", L"alpha;beta");
    // The start of an item's text is enough to select it: "be" picks "beta".
    toolBar_->SetCtrlValue(L"tbCombo", L"VALUE", L"be");
    EXPECT_EQ(combo->currentText(), QStringLiteral("beta"));
    EXPECT_EQ(Get(L"tbCombo", L"OPTION"), L"alpha;beta");

    toolBar_->SetCtrlValue(L"tbAdd", L"CAPTION", L"新增");
    EXPECT_EQ(Find<QPushButton>("tbAdd")->text(), QStringLiteral("新增"));
    toolBar_->SetCtrlValue(L"tbLevel", L"VALUE", L"7");
    EXPECT_EQ(Find<QSlider>("2026")->value(), 7);  // the fourth child of row 2: 1000 + 0x0402
    EXPECT_EQ(Find<QLabel>("2026_label")->text(), QStringLiteral("7"));
    EXPECT_TRUE(sink_.log.empty());  // the host's own changes are not reported

    // Any attribute is stored; one never set leaves the out value; a name no control has
    // reads the state root.
    toolBar_->SetCtrlValue(L"tbEdit", L"COOKIE", L"42");
    EXPECT_EQ(Get(L"tbEdit", L"COOKIE"), L"42");
    EXPECT_EQ(Get(L"tbEdit", L"VALUE"), L"abc");
    EXPECT_EQ(Get(L"tbEdit", L"MIN"), L"unset");
    EXPECT_EQ(Get(L"nosuch", L"VERSION"), L"1.0");
    EXPECT_EQ(Get(L"nosuch", L"VALUE"), L"unset");
}

TEST_F(ToolBar, SetValueAsksTheHostToLayOutAgain) {
    Build();
    // Taken after Build, because showing and building have already caused resize events.
    const int before = parent_->resizes;
    toolBar_->SetCtrlValue(L"tbEdit", L"VALUE", L"x");
    // No events are processed in between, so the resize must reach the parent during the
    // SetCtrlValue call itself.
    EXPECT_EQ(parent_->resizes, before + 1);
    toolBar_->SetCtrlValue(L"nosuch", L"VALUE", L"x");
    EXPECT_EQ(parent_->resizes, before + 1);
}

TEST_F(ToolBar, UserActionsAreReportedWithTheirMessage) {
    Build();
    auto* check = Find<QCheckBox>("tbShow");
    EXPECT_FALSE(check->isChecked());
    check->click();
    check->click();
    Find<QPushButton>("tbAdd")->click();
    auto* combo = Find<QComboBox>("tbCombo_wnd");
    // Changing the index from code does not emit activated, the signal for a user's choice, so the
    // next line emits it by hand. Together the two lines must add just one log entry.
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    // Moving the slider widget itself counts as a user action and is reported, unlike setting
    // VALUE through SetCtrlValue.
    Find<QSlider>("2026")->setValue(9);
    EXPECT_EQ(Find<QLabel>("2026_label")->text(), QStringLiteral("9"));

    // An edit box reports its whole text when it loses the focus, not while typing; the
    // host's value stays what the host set.
    auto* edit = Find<QLineEdit>("tbEdit_wnd");
    // Focus changes are delivered only within an active window, and the report under test depends
    // on one.
    parent_->activateWindow();
    edit->setFocus();
    const QString longText(150, QLatin1Char('x'));
    edit->setText(longText);
    // Two check clicks, one button click, one combo choice and one slider move make five; setting
    // the edit's text has added nothing yet.
    EXPECT_EQ(sink_.log.size(), 5u);
    Find<QPushButton>("tbAdd")->setFocus();
    EXPECT_EQ(Get(L"tbEdit", L"VALUE"), L"abc");

    // Stops the test on a wrong count, so the indexing below cannot run past the end of the log.
    ASSERT_EQ(sink_.log.size(), 6u);
    EXPECT_EQ(sink_.log[0], L"TB_CK_SHOW=1");
    EXPECT_EQ(sink_.log[1], L"TB_CK_SHOW=0");
    EXPECT_EQ(sink_.log[2], L"TB_BT_ADD=0");
    EXPECT_EQ(sink_.log[3], L"TB_CB_BUS=bus0");
    EXPECT_EQ(sink_.log[4], L"TB_SL_LEVEL=9");
    EXPECT_EQ(sink_.log[5], L"TB_ED_NAME=" + longText.toStdWString());
}

TEST_F(ToolBar, CheckBoxStartsCheckedUnlessItsValueIsZero) {
    Build(
        L"<TOOLBAR><SUBTOOLBAR><TOOLBARCTRL NAME=\"a\" TYPE=\"CHECK\" VALUE=\"0\"/>"
        L"<TOOLBARCTRL NAME=\"b\" TYPE=\"CHECK\" VALUE=\"1\"/>"
        L"<TOOLBARCTRL NAME=\"c\" TYPE=\"CHECK\"/></SUBTOOLBAR></TOOLBAR>");
    EXPECT_FALSE(Find<QCheckBox>("a")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("b")->isChecked());
    // A missing VALUE counts as checked.
    EXPECT_TRUE(Find<QCheckBox>("c")->isChecked());
    toolBar_->SetCtrlValue(L"b", L"VALUE", L"0");
    EXPECT_FALSE(Find<QCheckBox>("b")->isChecked());
}

TEST_F(ToolBar, UnreadableTextGivesAnEmptyToolBar) {
    // The elements are never closed, so the text cannot be parsed. The window must still exist,
    // with no rows and no controls to set.
    Build(L"<TOOLBAR><SUBTOOLBAR>");
    ASSERT_NE(toolBar_->GetHwnd(), nullptr);
    EXPECT_EQ(toolBar_->RowCount(), 0);
    EXPECT_EQ(Height(600), 0);
    EXPECT_EQ(toolBar_->SetCtrlValue(L"tbEdit", L"VALUE", L"1"), 0);
}

namespace {

// The tip windows on the screen, by their text.
QLabel* ShownTip(const QString& text) {
    // A tip is a top-level window rather than a child of the tool bar, so Find would not reach it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->objectName() == QStringLiteral("ControlTip") && label->isVisible() &&
            label->text() == text)
            return label;
    }
    return nullptr;
}

}  // namespace

// A control's tip, with real pointer moves and the real delays: shown once the pointer has
// rested on the control for the platform's double-click interval, gone after ten times that,
// when the pointer leaves or a button is pressed; long tips wrap at 1000 pixels (or at the
// screen's width).
TEST_F(ToolBar, ControlTipsShowAfterThePointerRestsAndGoByTimeLeaveOrPress) {
    std::wstring longTip;
    // 60 copies of 25 characters give 1500, enough to need more than two lines at 1000 pixels.
    for (int i = 0; i < 60; ++i) longTip += L"a long tip of many words ";
    const std::wstring text =
        L"<TOOLBAR><SUBTOOLBAR>"
        L"<TOOLBARCTRL NAME=\"tbAdd\" TYPE=\"BUTTON\" CAPTION=\"增加\" WIDTH=\"60\" "
        L"MSG=\"TB_BT_ADD\" TIP=\"增加统计项\"/>"
        L"<TOOLBARCTRL NAME=\"tbName\" TYPE=\"EDIT\" CAPTION=\"名称\" WIDTH=\"160\" "
        L"MSG=\"TB_ED\" TIP=\"" +
        longTip +
        L"\"/>"
        L"<TOOLBARCTRL NAME=\"tbBare\" TYPE=\"BUTTON\" CAPTION=\"无\" WIDTH=\"60\" MSG=\"TB_NO\"/>"
        L"</SUBTOOLBAR></TOOLBAR>";
    Build(text.c_str());
    QSize size;
    // Places the controls first, so that the pointer positions used below fall on them.
    toolBar_->Layout(QRect(0, 0, 600, 100), &size);
    auto* add = Find<QPushButton>("tbAdd");
    auto* name = Find<QWidget>("tbName");
    auto* bare = Find<QPushButton>("tbBare");
    ASSERT_TRUE(add && name && bare);
    const QString tip = QStringLiteral("增加统计项");
    const int delay = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_GT(delay, 0);
    // The row ends at 60 + 2 + 160 + 2 + 60 = 284 pixels and is 24 high, so this point is clear of
    // every control.
    auto away = [&] { QTest::mouseMove(parent_.get(), QPoint(590, 90)); };

    away();
    QTest::mouseMove(add, QPoint(10, 10));
    QTest::qWait(delay / 2);
    EXPECT_EQ(ShownTip(tip), nullptr) << "not before the delay";
    // A move restarts the wait: the pointer must rest.
    QTest::mouseMove(add, QPoint(20, 12));
    // By now 1.25 delays have passed since the pointer arrived but only 0.75 since its last move,
    // so a tip here would mean the move did not restart the wait.
    QTest::qWait(delay * 3 / 4);
    EXPECT_EQ(ShownTip(tip), nullptr);
    QTest::qWait(delay / 2 + 100);
    QLabel* shown = ShownTip(tip);
    ASSERT_NE(shown, nullptr) << "shown after resting for the delay";
    QDir().mkpath(QStringLiteral(TOOLBAR_ARTIFACTS));
    shown->grab().save(QStringLiteral(TOOLBAR_ARTIFACTS "/list_tool_tip.png"));
    // Must match the position of the last move above, since the tip is placed relative to the
    // pointer.
    const QPoint pointer = add->mapToGlobal(QPoint(20, 12));
    EXPECT_GT(shown->y(), pointer.y()) << "below the pointer";
    EXPECT_LE(std::abs(shown->x() - pointer.x()), 2);
    // Gone after ten times the delay, and not back while the pointer stays.
    // (Wide margins: the waits overshoot on a loaded machine.)
    QTest::qWait(4 * delay);
    EXPECT_NE(ShownTip(tip), nullptr) << "still shown well before its time";
    // Counted from the last move, the waits add up to about 11.25 delays plus 500 ms, which is
    // past the one delay before showing and the ten of display.
    QTest::qWait(6 * delay + 400);
    EXPECT_EQ(ShownTip(tip), nullptr) << "gone by time";
    QTest::qWait(delay + 100);
    EXPECT_EQ(ShownTip(tip), nullptr);

    // Back again: shown; leaving hides it at once; a press hides it too.
    away();
    QTest::mouseMove(add, QPoint(10, 10));
    QTest::qWait(delay + 150);
    ASSERT_NE(ShownTip(tip), nullptr);
    // No wait follows, so the tip has to be hidden while the leave itself is handled.
    away();
    EXPECT_EQ(ShownTip(tip), nullptr) << "gone when the pointer leaves";
    QTest::mouseMove(add, QPoint(10, 10));
    QTest::qWait(delay + 150);
    ASSERT_NE(ShownTip(tip), nullptr);
    QTest::mousePress(add, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(ShownTip(tip), nullptr) << "gone on a press";
    // Completes the click, which may report TB_BT_ADD; the last check therefore allows one log
    // entry.
    QTest::mouseRelease(add, Qt::LeftButton, {}, QPoint(10, 10));

    // A long tip wraps at 1000 pixels; a control without one shows none.
    away();
    QTest::mouseMove(name, QPoint(5, 5));
    QTest::qWait(delay + 150);
    QLabel* wide = ShownTip(QString::fromStdWString(longTip));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->width(), std::min(1000, add->screen()->geometry().width()));
    EXPECT_GT(wide->height(), 2 * wide->fontMetrics().height());
    away();
    QTest::mouseMove(bare, QPoint(10, 10));
    QTest::qWait(delay + 150);
    // Looks for a visible tip with any text, because this control has no tip text to search for.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == QStringLiteral("ControlTip") && w->isVisible());
    EXPECT_TRUE(sink_.log.size() <= 1) << "one press of 增加 at most";
}

// A button or check box whose LOGO names an image of the host's strip shows that image beside
// its caption; LOGO -1, an image beyond the strip or no strip leaves the caption alone.
TEST_F(ToolBar, ButtonsShowTheStripImageTheirLogoNames) {
    // Three 16 by 16 images side by side: red at x 0 to 15, green at 16 to 31 and blue at 32 to
    // 47. LOGO counts from 0, so 1 is green, 2 is blue and 3 lies beyond the strip.
    QImage strip(3 * 16, 16, QImage::Format_ARGB32);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) strip.setPixelColor(16 * i + x, y, colours[i]);
    }
    // In this build the bitmap handle simply points to a QImage.
    HBITMAP handle = &strip;
    // Calls Create directly because Build passes no strip.
    toolBar_->Create(
        L"<TOOLBAR><SUBTOOLBAR>"
        L"<TOOLBARCTRL NAME=\"second\" TYPE=\"BUTTON\" CAPTION=\"二\" LOGO=\"1\" WIDTH=\"60\"/>"
        L"<TOOLBARCTRL NAME=\"third\" TYPE=\"CHECK\" CAPTION=\"三\" LOGO=\"2\" WIDTH=\"60\"/>"
        L"<TOOLBARCTRL NAME=\"none\" TYPE=\"BUTTON\" CAPTION=\"无\" LOGO=\"-1\" WIDTH=\"60\"/>"
        L"<TOOLBARCTRL NAME=\"beyond\" TYPE=\"BUTTON\" CAPTION=\"外\" LOGO=\"3\" WIDTH=\"60\"/>"
        L"</SUBTOOLBAR></TOOLBAR>",
        &handle, 16, 16, &sink_);
    auto image = [&](const char* name) {
        return Find<QAbstractButton>(name)->icon().pixmap(16, 16).toImage();
    };
    // Pixel (8, 8) is in the middle of the image, so a wrong offset into the strip would show as
    // another colour.
    EXPECT_EQ(image("second").pixelColor(8, 8), QColor(Qt::green));
    EXPECT_EQ(image("third").pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_TRUE(Find<QAbstractButton>("none")->icon().isNull());
    EXPECT_TRUE(Find<QAbstractButton>("beyond")->icon().isNull());
    EXPECT_EQ(Find<QAbstractButton>("second")->text(), QStringLiteral("二"));
}

TEST_F(ToolBar, WithoutAStripLogosShowNothing) {
    // LOGO 0 would name the first image of a strip, so the empty icon here comes from the missing
    // strip and not from the number.
    Build(L"<TOOLBAR><SUBTOOLBAR>"
          L"<TOOLBARCTRL NAME=\"b\" TYPE=\"BUTTON\" CAPTION=\"b\" LOGO=\"0\" WIDTH=\"60\"/>"
          L"</SUBTOOLBAR></TOOLBAR>");
    EXPECT_TRUE(Find<QAbstractButton>("b")->icon().isNull());
}
