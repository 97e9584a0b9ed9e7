// The trigger management view of the installed Views/Ploven.so driven through IPloven as the
// trigger device drives it, with a callback that records what the view reports: the tree and
// its expansion across reloads, clicks, renames, menus, the tool bar, and the information
// panel with its bar.
#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "Views/Ploven/TriggerDlg.h"
#include "Views/Ploven/TriggerWnd.h"
#include "common/IPloven.h"
#include "common/IView.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

// The trigger device's set-up text: its style, its tool bar of three groups, an empty tree.
std::wstring TriggerText(const std::wstring& style =
                             L"<STYLE SHOWTOOLBAR=\"1\" LOGOWIDTH=\"16\" "
                             L"LOGOHEIGHT=\"16\" LOGOMASK=\"192;192;192\"/>",
                         bool toolBar = true, bool tree = true) {
    // The text is put together from switchable parts so that a caller can leave one out and see
    // Create refuse it. The literal "<TRIGGER" is 8 characters long, which callers rely on:
    // insert(8, ...) puts an attribute inside the root's start tag, just before the ">".
    std::wstring text = L"<TRIGGER>" + style;
    if (toolBar) {
        text +=
            L"<TOOLBAR><SUBTOOLBAR>"
            L"<TOOLBARCTRL NAME=\"tbBtAdd\" TYPE=\"BUTTON\" WIDTH=\"40\" CAPTION=\"增加\" "
            L"ENABLE=\"0\" MSG=\"TB_BT_ADD\" TIP=\"增加一个高级触发\" LOGO=\"-1\"/>"
            L"<TOOLBARCTRL NAME=\"tbBtDel\" TYPE=\"BUTTON\" WIDTH=\"40\" CAPTION=\"删除\" "
            L"ENABLE=\"0\" MSG=\"TB_BT_DEL\" TIP=\"删除一个高级触发\" LOGO=\"-1\"/>"
            L"<TOOLBARCTRL NAME=\"tbBtInput\" TYPE=\"BUTTON\" WIDTH=\"40\" CAPTION=\"加载\" "
            L"ENABLE=\"0\" MSG=\"TB_BT_INPUT\" TIP=\"加载一个自定义触发\" LOGO=\"-1\"/>"
            L"<TOOLBARCTRL NAME=\"tbBtCustom\" TYPE=\"BUTTON\" WIDTH=\"40\" CAPTION=\"导出\" "
            L"ENABLE=\"0\" MSG=\"TB_BT_CUSTOM\" TIP=\"导出为自定义触发\" LOGO=\"-1\"/>"
            L"</SUBTOOLBAR><SUBTOOLBAR>"
            L"<TOOLBARCTRL NAME=\"tbCbDEVICE\" TYPE=\"COMBOBOX\" WIDTH=\"120\" CAPTION=\"设备\" "
            L"ENABLE=\"1\" MSG=\"TB_CB_DEVICE\" TIP=\"选择需要设置的触发设备\" EDITABLE=\"0\" "
            L"OPTION=\"\" LOGO=\"-1\"/>"
            L"<TOOLBARCTRL NAME=\"tbBtOK\" TYPE=\"BUTTON\" WIDTH=\"40\" CAPTION=\"确认\" "
            L"ENABLE=\"1\" MSG=\"TB_BT_OK\" TIP=\"确认提交，已经设置的触发\" VALUE=\"\" "
            L"LOGO=\"-1\"/>"
            L"</SUBTOOLBAR><SUBTOOLBAR>"
            L"<TOOLBARCTRL NAME=\"tbCbType\" TYPE=\"COMBOBOX\" WIDTH=\"120\" CAPTION=\"类型\" "
            L"ENABLE=\"0\" MSG=\"TB_CB_TYPE\" TIP=\"选择设备支持的触发类型\" EDITABLE=\"0\" "
            L"OPTION=\"\" LOGO=\"-1\"/>"
            L"</SUBTOOLBAR></TOOLBAR>";
    }
    // The tree element is present but empty; the items come later through SetItems.
    if (tree) text += L"<TREECTRL/>";
    return text + L"</TRIGGER>";
}

// The tree of the type "LOGIC" as the device builds it.
const wchar_t* const kTree =
    L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<TREECTRL NAME=\"LOGIC\">"
    L"<ITEM ID=\"1\" NAME=\"BaseTrigger\" CAPTION=\"基本触发\" TIP=\"逻辑分析仪的基本触发\">"
    L"<ITEM ID=\"11\" NAME=\"Edge\" CAPTION=\"边沿触发\" TIP=\"任一通道出现边沿时触发\" "
    L"USED=\"1\" MENU=\"\"/>"
    L"<ITEM ID=\"12\" NAME=\"Pattern\" CAPTION=\"码型触发\" TIP=\"通道组合为给定码型时触发\"/>"
    L"</ITEM>"
    L"<ITEM ID=\"2\" NAME=\"AdvanceTrigger\" CAPTION=\"高级触发\" MENU=\"ADD;INPUT\">"
    L"<ITEM ID=\"21\" NAME=\"Braxel\" CAPTION=\"流程图触发_0\" TIP=\"流程图触发\" "
    L"MENU=\"RENAME;CUSTOM;DELETE\"/>"
    L"</ITEM></TREECTRL>";

// What the device answers for an item: its MENU words made into the six entries.
std::wstring MenuFor(const std::wstring& words) {
    // The three arrays run in parallel and the loop goes over their 6 entries, so a new entry has
    // to be added to all three and to the bound. Their order fixes the order of the menu, whatever
    // the order of the words asked for.
    const wchar_t* names[] = {L"ADD", L"DELETE", L"INPUT", L"OUTPUT", L"CUSTOM", L"RENAME"};
    const wchar_t* msgs[] = {L"TB_BT_ADD",    L"TB_BT_DEL",    L"TB_BT_INPUT",
                             L"TB_BT_OUTPUT", L"TB_BT_CUSTOM", L"TB_BT_RENAME"};
    const wchar_t* captions[] = {L"增加", L"删除", L"加载", L"导出", L"自定义", L"重命名"};
    std::wstring menu = L"<MENU NAME=\"MENU\"  CAPTION=\"设置\">";
    for (int i = 0; i < 6; ++i) {
        // A plain substring search, so the separators in the word list do not matter.
        // "RENAME;CUSTOM;DELETE" enables entries 2, 5 and 6; the other three are still written,
        // with STATUS "HIDE".
        const bool on = words.find(names[i]) != std::wstring::npos;
        menu += std::wstring(L"<ITEM NAME=\"") + names[i] + L"\" CAPTION=\"" + captions[i] +
                L"\" STATUS=\"" + (on ? L"ENABLE" : L"HIDE") + L"\" MSG=\"" + msgs[i] + L"\"/>";
    }
    return menu + L"</MENU>";
}

// Stands in for the trigger device. Every callback adds one line to the log, so a comparison with
// Lines checks the calls, their arguments and their order at once.
struct Recorder : IPlovenCallBack {
    std::vector<std::wstring> log;
    std::map<uint32_t, std::wstring> menus;  // id -> MENU words
    // What OnItemRenamed answers: 0 refuses the new label, 1 takes it.
    int renameAnswer = 0;
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override {
        // An empty value leaves nothing after the "=", as in "tool TB_BT_CUSTOM=".
        log.push_back(L"tool " + std::wstring(message) + L"=" + value);
    }
    int OnItemEvent(uint32_t id, const wchar_t* event) override {
        log.push_back(std::wstring(event) + L" " + std::to_wstring(id));
        return 1;
    }
    int GetItemMenu(uint32_t id, std::wstring* menu) override {
        log.push_back(L"menu " + std::to_wstring(id));
        // The view has to hand in an empty string, because an item without menu words is answered
        // by leaving it untouched. The return value is 1 in both cases, so only the text tells the
        // view whether there is a menu.
        EXPECT_TRUE(menu->empty());
        auto it = menus.find(id);
        if (it != menus.end() && !it->second.empty()) *menu = MenuFor(it->second);
        return 1;
    }
    int OnItemRenamed(uint32_t id, const wchar_t* label) override {
        log.push_back(L"rename " + std::to_wstring(id) + L" " + label);
        return renameAnswer;
    }
    // Hands over the log and leaves it empty, so each check sees only what was reported since the
    // previous Take.
    std::vector<std::wstring> Take() { return std::exchange(log, {}); }
};

using Lines = std::vector<std::wstring>;

// Loads the installed library, opens one view with the device's text and keeps its tree and panel
// at hand. Clicks and keys go to the real widgets and the results are read back from them or from
// host_, so a renamed object name or a changed item role breaks the helpers here first.
class PlovenView : public ::testing::Test {
protected:
    // The application object has to exist before the first widget, hence App() at the start. The
    // callback is set before Create, so anything Create reported would be in the log as well.
    void SetUp() override {
        App();
        library_ = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Ploven.so").wstring());
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        create_ = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create_, nullptr);
        Open(view_, window_, ploven_);
        ploven_->SetCallBack(&host_);
        ASSERT_EQ(ploven_->Create(TriggerText().c_str(), nullptr), 1);
        // The tree and the panel exist only after Create has accepted its text, so they cannot be
        // looked up earlier.
        tree_ = window_->findChild<QTreeWidget*>(QStringLiteral("TriggerTree"));
        panel_ = window_->findChild<CTriggerWnd*>(QStringLiteral("TriggerInfo"));
        ASSERT_NE(tree_, nullptr);
        ASSERT_NE(panel_, nullptr);
        // Lets the pending show and layout events run, so that item rectangles and widget
        // positions are settled before a test clicks on them.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The views are released while their parent windows and host_ are still alive; the members
        // are destroyed only after this.
        for (IView* view : views_) view->Release();
    }
    // A new view in a window of its own.
    void Open(IView*& view, QWidget*& window, IPloven*& ploven) {
        // The view is recorded before its window is made, so TearDown releases it even when a
        // later step here fails.
        view = create_();
        ASSERT_NE(view, nullptr);
        views_.push_back(view);
        tops_.push_back(std::make_unique<QWidget>());
        tops_.back()->resize(240, 480);
        window = view->Create(tops_.back().get());
        ASSERT_NE(window, nullptr);
        // The top window has no layout, so the view's window has to be given its size by hand.
        window->resize(tops_.back()->size());
        tops_.back()->show();
        ploven = Query(view);
        ASSERT_NE(ploven, nullptr);
    }
    // Asks a view for an interface through its event entry. WPARAM carries the address of the name
    // pointer, not the name itself, and LPARAM the address of the void* to fill. A refused name
    // leaves found null, so the result is null too.
    static IPloven* Query(IView* view, int* answer = nullptr,
                          const wchar_t* name = kPlovenInterfaceName) {
        void* found = nullptr;
        const int result =
            view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                          reinterpret_cast<LPARAM>(&found));
        if (answer != nullptr) *answer = result;
        return static_cast<IPloven*>(found);
    }
    // Searches all levels for the item whose UserRole data in column 0 holds the id. Null means
    // that the id is not in the tree, which the tests use to check removal.
    QTreeWidgetItem* Item(uint32_t id) {
        for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
            if ((*it)->data(0, Qt::UserRole).toULongLong() == id) return *it;
        }
        return nullptr;
    }
    // The point is in viewport coordinates, so mouse events have to go to the viewport and not to
    // the tree. The item needs a visible row: for one under a collapsed parent there is no usable
    // rectangle, which is why tests expand the parent first.
    QPoint At(uint32_t id) { return tree_->visualItemRect(Item(id)).center(); }
    void Click(uint32_t id) { QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, At(id)); }
    // A press and release, then the double click and its release, as the window system sends.
    void DoubleClick(uint32_t id) {
        // The first press and release form an ordinary click, so the host hears ItemClick before
        // ItemDBClick.
        const QPoint at = At(id);
        QWidget* viewport = tree_->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &twice);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    // Keeps a picture of the widget for looking at; nothing is compared with it and a failed save
    // is not reported.
    void Save(QWidget* widget, const char* name) {
        QDir().mkpath(QStringLiteral(VIEW_ARTIFACTS));
        widget->grab().save(QStringLiteral(VIEW_ARTIFACTS "/") + QLatin1String(name));
    }

    // Declared first and so destroyed last: widgets still held by tops_ may run code from this
    // library while they are being deleted.
    platform::Library library_;
    CreateViewFunc create_ = nullptr;
    std::vector<IView*> views_;
    // Held by pointer so that a window keeps its address when Open adds another and the vector
    // grows.
    std::vector<std::unique_ptr<QWidget>> tops_;
    IView* view_ = nullptr;
    QWidget* window_ = nullptr;
    IPloven* ploven_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    CTriggerWnd* panel_ = nullptr;
    Recorder host_;
};

// Checks the answers to events and interface queries first, then which texts Create accepts, each
// in a view of its own, and last a view that was never given a window.
TEST_F(PlovenView, EventsQueriesAndTheTextsCreateTakes) {
    ViewInfo info;
    ASSERT_TRUE(view_->GetInfo(&info));
    EXPECT_EQ(platform::FormatGuid(info.guid), kPlovenViewGuid);
    EXPECT_EQ(std::wstring(info.name), L"触发视图");
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_COMMAND, 1, 0), 1);
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_UPDATE_UI, 1, 0), 1);
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0), 1);
    // One line in all since the callback was set: SetUp's Create and the two events before the
    // activation have reported nothing. The message comes with an empty value.
    EXPECT_EQ(host_.Take(), Lines{L"tool INVOKE_NOTIFY_ACTIVE_VIEW="});
    EXPECT_EQ(view_->OnEvent(77, 0, 0), kEventNotHandled);
    // Starts at a value that is neither of the expected answers, so the check shows that Query
    // really wrote one.
    int answer = -5;
    EXPECT_NE(Query(view_, &answer), nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Query(view_, &answer, L"IOVGorlan"), nullptr);
    EXPECT_EQ(answer, 0);  // 0, not -1

    const struct {
        const char* what;
        std::wstring text;
        int result;
        // Whether the panel exists after Create; a refused text must not leave one behind.
        bool panel;
    } cases[] = {
        {"device text", TriggerText(), 1, true},
        {"style on the root", TriggerText(L"").insert(8, L" SHOWTOOLBAR=\"0\""), 1, true},
        {"no tool bar", TriggerText(L"", false, true), 0, false},
        {"no tree", TriggerText(L"", true, false), 0, false},
        {"not XML", L"<TRIGGER><TOOLBAR>", 0, false},
        {"empty", L"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IView* view = nullptr;
        QWidget* window = nullptr;
        IPloven* ploven = nullptr;
        Open(view, window, ploven);
        EXPECT_EQ(ploven->Create(c.text.c_str(), nullptr), c.result);
        EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("TriggerInfo")) != nullptr, c.panel);
    }
    // Without a STYLE the root's SHOWTOOLBAR="0" keeps the tool bar out: the tree is at the top.
    IView* view = nullptr;
    QWidget* window = nullptr;
    IPloven* ploven = nullptr;
    Open(view, window, ploven);
    ASSERT_EQ(ploven->Create(TriggerText(L"").insert(8, L" SHOWTOOLBAR=\"0\"").c_str(), nullptr),
              1);
    EXPECT_EQ(window->findChild<QTreeWidget*>()->y(), 0);
    EXPECT_GT(tree_->y(), 0);  // the device's view shows its tool bar above the tree
    // A view without its window cannot take a tree.
    IView* bare = create_();
    ASSERT_NE(bare, nullptr);
    views_.push_back(bare);
    // This view still answers the interface query although its window was never created. Create
    // and SetItems then fail with 0, while SetToolBarValue answers 1 all the same.
    IPloven* windowless = Query(bare);
    EXPECT_EQ(windowless->Create(TriggerText().c_str(), nullptr), 0);
    EXPECT_EQ(windowless->SetItems(kTree), 0);
    EXPECT_EQ(windowless->SetToolBarValue(L"tbBtOK", L"ENABLE", L"0"), 1);
}

// A reload replaces the whole tree, so Item is called afresh after every SetItems instead of
// keeping item pointers across it.
TEST_F(PlovenView, ExpandedItemsStayExpandedAcrossReloads) {
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    // An empty text is refused and the tree already loaded stays, as the count of 2 top items
    // shows.
    EXPECT_EQ(ploven_->SetItems(L""), 0);
    ASSERT_EQ(tree_->topLevelItemCount(), 2);
    // USED="1" makes an item bold; item 12 has no USED and stays plain.
    EXPECT_TRUE(Item(11)->font(0).bold());
    EXPECT_FALSE(Item(12)->font(0).bold());
    Item(2)->setExpanded(true);
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    EXPECT_TRUE(Item(2)->isExpanded());
    EXPECT_FALSE(Item(1)->isExpanded());
    // The states are swapped before the next reload, to show that the latest state is carried over
    // and not the first one seen.
    Item(2)->setExpanded(false);
    Item(1)->setExpanded(true);
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    EXPECT_FALSE(Item(2)->isExpanded());
    EXPECT_TRUE(Item(1)->isExpanded());
    EXPECT_TRUE(host_.Take().empty());  // a load reports nothing

    // An item without ID ends its level and every level above; what came before stays.
    ASSERT_EQ(
        ploven_->SetItems(L"<TREECTRL><ITEM ID=\"1\" CAPTION=\"a\"><ITEM ID=\"11\" CAPTION=\"b\"/>"
                          L"<ITEM CAPTION=\"no id\"/><ITEM ID=\"13\" CAPTION=\"c\"/></ITEM>"
                          L"<ITEM ID=\"2\" CAPTION=\"d\"/></TREECTRL>"),
        1);
    // Item 1 and its child 11 were added before the item without ID was met. That ends the level
    // of 13 and also the top level, so item 2 is not reached either; the load still answers 1.
    EXPECT_EQ(tree_->topLevelItemCount(), 1);
    EXPECT_NE(Item(11), nullptr);
    EXPECT_EQ(Item(13), nullptr);
    EXPECT_EQ(ploven_->SetItemBold(13, 1), 0);
}

TEST_F(PlovenView, ClicksDoubleClicksAddingAndDeleting) {
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    // Items 11 and 12 have no row to click until their parent is expanded.
    Item(1)->setExpanded(true);
    QApplication::processEvents();
    Click(11);
    EXPECT_EQ(host_.Take(), Lines{L"ItemClick 11"});
    EXPECT_EQ(panel_->title(), QStringLiteral("边沿触发"));
    // The panel puts three spaces before the tip as an indent of the first line.
    EXPECT_EQ(panel_->description(), QStringLiteral("   任一通道出现边沿时触发"));
    DoubleClick(12);
    EXPECT_EQ(host_.Take(), (Lines{L"ItemClick 12", L"ItemDBClick 12"}));
    EXPECT_EQ(panel_->title(), QStringLiteral("码型触发"));

    // The device marks the trigger in use.
    EXPECT_EQ(ploven_->SetItemBold(11, 0), 1);
    EXPECT_EQ(ploven_->SetItemBold(12, 1), 1);
    EXPECT_FALSE(Item(11)->font(0).bold());
    EXPECT_TRUE(Item(12)->font(0).bold());

    // Ids are unique over the whole tree: 12 sits below item 1, yet adding it at the top is
    // refused. The refusal reports nothing to the host.
    EXPECT_EQ(ploven_->AddItem(0, L"<TREEITEM ID=\"12\" CAPTION=\"again\"/>"), 0);
    EXPECT_EQ(ploven_->AddItem(
                  0, L"<TREEITEM ID=\"3\" CAPTION=\"数据触发\" TIP=\"按数据触发\" USED=\"1\"/>"),
              1);
    EXPECT_EQ(tree_->topLevelItemCount(), 3);
    // Parent id 0 means the top level, where the new item goes to the end. It also becomes the
    // current item and is reported like a click, so the panel follows it.
    EXPECT_EQ(tree_->topLevelItem(2), Item(3));
    EXPECT_EQ(tree_->currentItem(), Item(3));
    EXPECT_TRUE(Item(3)->font(0).bold());
    EXPECT_EQ(ploven_->AddItem(21, L"<TREEITEM ID=\"22\" CAPTION=\"流程图触发_1\"/>"), 1);
    EXPECT_EQ(Item(22)->parent(), Item(21));
    EXPECT_EQ(host_.Take(), (Lines{L"ItemClick 3", L"ItemClick 22"}));
    EXPECT_EQ(panel_->title(), QStringLiteral("流程图触发_1"));

    EXPECT_EQ(ploven_->DeleteItem(99), 0);
    // Item 2 takes 21 and, below that, 22 with it. Since 22 was the selected one, the selection
    // ends up empty, the host gets ItemClick with id 0 and the panel is cleared.
    EXPECT_EQ(ploven_->DeleteItem(2), 1);  // with its sub-items
    EXPECT_EQ(host_.Take(), Lines{L"ItemClick 0"});
    EXPECT_EQ(Item(21), nullptr);
    EXPECT_TRUE(tree_->selectedItems().isEmpty());
    EXPECT_EQ(panel_->title(), QString());
    // The ids of the sub-items are forgotten together with their parent, so calls naming them
    // answer 0.
    EXPECT_EQ(ploven_->SetItemBold(22, 1), 0);
    EXPECT_EQ(ploven_->EditItemLabel(21), 0);
    // The id of a deleted item can be added again.
    EXPECT_EQ(ploven_->AddItem(0, L"<TREEITEM ID=\"21\" CAPTION=\"x\"/>"), 1);
}

TEST_F(PlovenView, RenamesTheHostRefusesOrTakes) {
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    Item(2)->setExpanded(true);
    Click(21);
    // Drops the line of the click, so that the checks below see renames only.
    host_.Take();
    // Opens the label editor as the device would, types the text and presses Return. Qt's standard
    // delegate commits on Return through a queued call, so without processEvents the host would
    // not have been asked yet when the checks run.
    auto rename = [&](const QString& text) {
        ASSERT_EQ(ploven_->EditItemLabel(21), 1);
        auto* editor = tree_->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    };
    host_.renameAnswer = 0;
    rename(QStringLiteral("我的触发"));
    EXPECT_EQ(host_.Take(), Lines{L"rename 21 我的触发"});
    // A refused label is rolled back to the old text.
    EXPECT_EQ(Item(21)->text(0), QStringLiteral("流程图触发_0"));
    EXPECT_NE(tree_->editTriggers(), QAbstractItemView::NoEditTriggers);  // still allowed
    rename(QString());  // an empty label is not offered
    EXPECT_TRUE(host_.Take().empty());
    host_.renameAnswer = 1;
    rename(QStringLiteral("我的触发"));
    EXPECT_EQ(host_.Take(), Lines{L"rename 21 我的触发"});
    EXPECT_EQ(Item(21)->text(0), QStringLiteral("我的触发"));
    // Item 21 is the one shown in the panel, so its title has to follow the new label.
    EXPECT_EQ(panel_->title(), QStringLiteral("我的触发"));
    // Editing is switched on for a rename and off again once a label is taken. After a refusal it
    // stays on, as checked above.
    EXPECT_EQ(tree_->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Without a callback no label is taken.
    ploven_->SetCallBack(nullptr);
    rename(QStringLiteral("别的"));
    EXPECT_EQ(Item(21)->text(0), QStringLiteral("我的触发"));
}

TEST_F(PlovenView, TheItemMenuAndTheToolBarReachTheHost) {
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    Item(2)->setExpanded(true);
    QApplication::processEvents();
    host_.menus[21] = L"RENAME;CUSTOM;DELETE";
    QStringList shown;
    // The timer is set before the event is sent because the menu runs its own event loop:
    // sendEvent returns only after the menu has closed, and the timer fires inside that loop. If
    // no popup came up, shown stays empty and the comparison below fails.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr) return;
        for (QAction* action : popup->actions()) shown << action->text();
        Save(popup, "ploven_menu.png");
        // The first Down selects the first shown entry and the second Down the next one, which
        // carries TB_BT_CUSTOM; Return triggers it.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, At(21),
                            tree_->viewport()->mapToGlobal(At(21)));
    QApplication::sendEvent(tree_->viewport(), &event);
    // Hidden entries are left out and the rest keep the order of MenuFor, not the order of the
    // words in menus[21].
    EXPECT_EQ(shown, (QStringList{QStringLiteral("删除"), QStringLiteral("自定义"),
                                  QStringLiteral("重命名")}));
    // The item is selected first; the second shown entry is the fifth of the menu.
    EXPECT_EQ(host_.Take(), (Lines{L"ItemClick 21", L"menu 21", L"tool TB_BT_CUSTOM="}));

    // An item the host gives no menu shows none.
    bool popped = false;
    // Closes a popup that should not be there, since its event loop would otherwise hold up
    // sendEvent.
    QTimer::singleShot(0, [&] {
        if (auto* popup = QApplication::activePopupWidget()) {
            popped = true;
            popup->close();
        }
    });
    QContextMenuEvent none(QContextMenuEvent::Mouse, At(2), tree_->viewport()->mapToGlobal(At(2)));
    QApplication::sendEvent(tree_->viewport(), &none);
    // With no menu there is no inner event loop, so the timer has to be run here; it refers to the
    // local popped and must not fire after the test has ended.
    QApplication::processEvents();
    EXPECT_FALSE(popped);
    EXPECT_EQ(host_.Take(), (Lines{L"ItemClick 2", L"menu 2"}));

    // The tool bar: values set and read by name, the user's clicks passed on unchanged.
    EXPECT_EQ(ploven_->SetToolBarValue(L"tbCbType", L"OPTION", L"LOGIC;UART"), 1);
    EXPECT_EQ(ploven_->SetToolBarValue(L"tbCbType", L"VALUE", L"LOGIC"), 1);
    std::wstring value = L"untouched";
    EXPECT_EQ(ploven_->GetToolBarValue(L"tbCbType", L"VALUE", &value), 1);
    EXPECT_EQ(value, L"LOGIC");
    // An unknown attribute also answers 1 but leaves the string alone, so the return value does
    // not tell whether something was read.
    EXPECT_EQ(ploven_->GetToolBarValue(L"tbCbType", L"NOSUCH", &value), 1);
    EXPECT_EQ(value, L"LOGIC");
    // The set-up text disables this button, and a disabled button ignores clicks. Its click is
    // passed on with the value "0".
    ploven_->SetToolBarValue(L"tbBtDel", L"ENABLE", L"1");
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral("tbBtDel")), Qt::LeftButton);
    EXPECT_EQ(host_.Take(), Lines{L"tool TB_BT_DEL=0"});
    // Hiding the tool bar's last row moves the tree up.
    const int top = tree_->y();
    ploven_->SetToolBarValue(L"tbCbType", L"HIDE", L"1");
    EXPECT_LT(tree_->y(), top);
}

// Checks the two pure calculations without a view: where the panel's parts go, and the panel
// height that a drag of the bar gives.
TEST(PlovenPanel, LayoutOfItsPartsAndTheBarsClamps) {
    const struct {
        int title, picture, description;
        bool path;
        TriggerPanelLayout expected;
    } layouts[] = {
        {14, 0, 12, false, {24 + 22, 5, 27, 29}}, {14, 40, 12, true, {24 + 46 + 22, 5, 27, 75}},
        {14, 0, 12, true, {24 + 22, 5, 27, 35}},  // a picture that did not load
        {0, 0, 12, false, {22, 5, 3, 5}},         {0, 0, 0, false, {0, 5, 3, 5}},
    };
    for (const auto& l : layouts) {
        // The table lists the path flag last, while the function takes it second. From the
        // expected rows: a title of 14 takes 24, a description of 12 takes 22 and a picture of 40
        // takes 46, so the description starts at 24 + 46 + 5 = 75. With a path but no loaded
        // picture it still moves down by 6, to 35, while the content height stays at 46.
        const TriggerPanelLayout got =
            LayOutTriggerPanel(l.title, l.path, l.picture, l.description);
        EXPECT_EQ(got.contentHeight, l.expected.contentHeight);
        EXPECT_EQ(got.pictureTop, l.expected.pictureTop);
        EXPECT_EQ(got.descriptionTop, l.expected.descriptionTop);
    }
    // (height, press, release, client) -> height
    const int drags[][5] = {
        {185, 300, 250, 480, 235}, {185, 300, 470, 480, 50},   {185, 300, -400, 480, 480},
        {60, 100, 150, 480, 50},   {185, 100, -100, 200, 200}, {185, 100, 100, 30, 50},
    };
    // The new height is height + press - release, held between 50 and the client height: 185 + 300
    // - 250 = 235, 185 + 300 - 470 = 15 becomes 50, and 185 + 300 + 400 = 885 becomes 480. In the
    // last row the client height of 30 is below the minimum, and the minimum wins.
    for (const auto& d : drags) EXPECT_EQ(PanelHeightAfterDrag(d[0], d[1], d[2], d[3]), d[4]);
}

// Relies on AddItem selecting the new item: each record added here is shown in the panel at once,
// without a click.
TEST_F(PlovenView, ThePanelScrollsALongTipAndTheBarResizesIt) {
    ASSERT_EQ(ploven_->SetItems(kTree), 1);
    Click(1);
    QScrollBar* bar = panel_->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 0);  // a short record fits
    // A picture below the program's folder is shown under the title; one that does not load
    // has no size.
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    // QImage::save does not create missing folders.
    QDir().mkpath(QStringLiteral(VIEW_ARTIFACTS));
    ASSERT_TRUE(picture.save(QStringLiteral(VIEW_ARTIFACTS "/ploven_trigger.png")));
    // IMG is taken relative to the program's folder, so the path is rewritten from there;
    // lexically_relative works on the text alone and may yield ".." steps.
    const std::wstring img =
        platform::PathToWide((std::filesystem::path(VIEW_ARTIFACTS) / "ploven_trigger.png")
                                 .lexically_relative(platform::ProgramDir()));
    ploven_->AddItem(
        0,
        (L"<TREEITEM ID=\"4\" CAPTION=\"图示\" TIP=\"带图的触发\" IMG=\"" + img + L"\"/>").c_str());
    EXPECT_EQ(panel_->pictureSize(), QSize(60, 40));
    Save(window_, "ploven_picture.png");
    ploven_->AddItem(0, L"<TREEITEM ID=\"6\" CAPTION=\"无图\" IMG=\"no/such.png\"/>");
    EXPECT_EQ(panel_->pictureSize(), QSize(0, 0));
    std::wstring tip;
    // 30 times 12 characters make a tip of 360, far more than the panel can show in a window 240
    // pixels wide.
    for (int i = 0; i < 30; ++i) tip += L"通道组合满足条件时触发，";
    ploven_->AddItem(0, (L"<TREEITEM ID=\"5\" CAPTION=\"长说明\" TIP=\"" + tip + L"\"/>").c_str());
    EXPECT_EQ(panel_->title(), QStringLiteral("长说明"));
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->maximum(), panel_->contentHeight() - panel_->viewport()->height());
    // An angle delta of -120 is one notch towards the user, which moves the bar by
    // CTriggerWnd::kLine, 10 pixels.
    QWheelEvent down(QPointF(10, 10), panel_->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel_->viewport(), &down);
    EXPECT_EQ(bar->value(), 10);
    QWheelEvent up(QPointF(10, 10), panel_->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                   QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel_->viewport(), &up);
    EXPECT_EQ(bar->value(), 0);  // one line per notch message, whatever its size
    Save(window_, "ploven_view.png");

    // Dragging the bar above the panel.
    ASSERT_EQ(panel_->height(), CTriggerDlg::kStartPanelHeight);
    // Two pixels above the panel is inside the bar, which lies directly between the tree and the
    // panel.
    const int barY = panel_->y() - 2;
    QTest::mousePress(window_, Qt::LeftButton, {}, QPoint(50, barY));
    QTest::mouseMove(window_, QPoint(50, barY - 60));
    QTest::mouseRelease(window_, Qt::LeftButton, {}, QPoint(50, barY - 60));
    // The panel is fixed at the bottom, so moving the bar up by 60 makes it 60 higher.
    EXPECT_EQ(panel_->height(), CTriggerDlg::kStartPanelHeight + 60);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: the bar starts right
    // below the tree, with no gap or overlap.
    EXPECT_EQ(tree_->geometry().bottom() + 1, panel_->y() - CTriggerDlg::kBarHeight);
    QTest::mousePress(window_, Qt::LeftButton, {}, QPoint(50, panel_->y() - 2));
    // There is no move event this time; the position of the release alone decides the height. 2000
    // lies far below the window, so the result is held at the minimum.
    QTest::mouseRelease(window_, Qt::LeftButton, {}, QPoint(50, 2000));
    EXPECT_EQ(panel_->height(), CTriggerDlg::kMinPanelHeight);
    // A press outside the bar drags nothing.
    QTest::mousePress(window_, Qt::LeftButton, {}, QPoint(50, panel_->y() - 20));
    QTest::mouseRelease(window_, Qt::LeftButton, {}, QPoint(50, 0));
    // Had the press at 20 pixels above the panel started a drag, the release at the top of the
    // window would have made the panel much higher.
    EXPECT_EQ(panel_->height(), CTriggerDlg::kMinPanelHeight);
}

}  // namespace
