// The layout view of the installed Views/Gorlan.so: its configuration cases, the values of its
// controls, the reports to its owner, and the search initialisation form shown as a dialog
// through the main frame's own view registry and dialog frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "common/IOVGorlan.h"
#include "common/IPessar.h"
#include "common/IPloven.h"
#include "common/IView.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

using namespace Orvane3;

namespace {

// Drives the layout view from its shared library, first alone under a plain parent widget and then
// inside the main frame. The fixture loads the library, creates the view and asks it for its form
// interface; the tests then configure the form, operate its Qt controls and read what a recording
// owner received. The main frame tests open views from XML by GUID, and one runs a modal dialog
// whose steps are played by a timer. Pictures of the widgets are saved on the way by the helper
// below.
void Save(QWidget* widget, const char* name) {
    QDir().mkpath(QStringLiteral(VIEW_ARTIFACTS));
    widget->grab().save(QStringLiteral(VIEW_ARTIFACTS "/") + QLatin1String(name));
}

// The search initialisation form: the bus, the start and the end, OK and cancel.
const wchar_t* const kFindForm =
    L"<INFO><TOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbCoInBus\" TYPE=\"COMBOBOX\" CAPTION=\"总线\" WIDTH=\"200\" "
    L"OPTION=\"\" VALUE=\"\" MSG=\"TB_BT_SEL_BUS\"/>"
    L"</SUBTOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbCoStart\" TYPE=\"COMBOBOX\" CAPTION=\"开始\" WIDTH=\"200\" "
    L"EDITABLE=\"1\" MSG=\"TB_BT_SEL_START\"/>"
    L"</SUBTOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbCoEnd\" TYPE=\"COMBOBOX\" CAPTION=\"结束\" WIDTH=\"200\" "
    L"EDITABLE=\"1\" MSG=\"TB_BT_SEL_END\"/>"
    L"</SUBTOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbSpace\" TYPE=\"SPACE\" WIDTH=\"80\"/>"
    L"<TOOLBARCTRL NAME=\"tbOK\" TYPE=\"BUTTON\" CAPTION=\"确定\" WIDTH=\"60\" MSG=\"TB_BT_OK\"/>"
    L"<TOOLBARCTRL NAME=\"tbCancel\" TYPE=\"BUTTON\" CAPTION=\"取消\" WIDTH=\"60\" "
    L"MSG=\"TB_BT_CANCEL\"/>"
    L"</SUBTOOLBAR></TOOLBAR></INFO>";

// Passes the addresses of the name and of the result pointer, as the view reads a pointer behind
// wparam and writes one behind lparam. The return code says nothing about success, so a null
// result is the sign that the name was not known. The cast back from void* is valid because the
// view stores an IOVGorlan pointer.
IOVGorlan* Query(IView* view, int* answer = nullptr, const wchar_t* name = kGorlanInterfaceName) {
    void* found = nullptr;
    const int result = view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                     reinterpret_cast<LPARAM>(&found));
    if (answer != nullptr) *answer = result;
    return static_cast<IOVGorlan*>(found);
}

// An owner that keeps the values by message and, with a view, closes its dialog on OK and
// cancel.
struct Owner : IOVGorlanCallBack {
    std::vector<std::wstring> log;
    IView* view = nullptr;
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override {
        const std::wstring m = message;
        // Logged before the dialog is asked to close, so the closing command is itself part of the
        // log.
        log.push_back(m + L"=" + value);
        if (view != nullptr && (m == L"TB_BT_OK" || m == L"TB_BT_CANCEL")) {
            view->SendToHost(VIEW_REQ_CLOSE_DIALOG, 0, 0);
        }
    }
    int Reserved(WPARAM, LPARAM, LPARAM) override { return 1; }
};

// Gives each test a freshly created view in a 260 by 130 parent. Member order matters: library_ is
// declared first and so destroyed last, after TearDown has released the view whose code lives in
// it.
class GorlanView : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before a widget can be constructed.
        App();
        library_ = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Gorlan.so").wstring());
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create, nullptr);
        view_ = create();
        ASSERT_NE(view_, nullptr);
        top_ = std::make_unique<QWidget>();
        top_->resize(260, 130);
        window_ = view_->Create(top_.get());
        ASSERT_NE(window_, nullptr);
        // The parent has no Qt layout that would size its child, so the view gets the parent's
        // size by hand, which also makes it place its tool bar.
        window_->resize(top_->size());
        top_->show();
        form_ = Query(view_);
        ASSERT_NE(form_, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when the view may not have
        // been created. Releasing it also deletes its window, so top_ no longer has that child
        // when it is destroyed.
        if (view_ != nullptr) view_->Release();
    }
    std::wstring Value(const wchar_t* name, const wchar_t* attribute) {
        // A marker that differs from an empty value: GetCtrlValue returns TRUE even when it writes
        // nothing, and the marker would then remain.
        std::wstring value = L"(none)";
        EXPECT_TRUE(form_->GetCtrlValue(name, attribute, &value));
        return value;
    }

    platform::Library library_;
    IView* view_ = nullptr;
    std::unique_ptr<QWidget> top_;
    QWidget* window_ = nullptr;
    IOVGorlan* form_ = nullptr;
    Owner owner_;
};

TEST_F(GorlanView, InfoAndTheInterfaceQuery) {
    ViewInfo info;
    ASSERT_TRUE(view_->GetInfo(&info));
    EXPECT_EQ(platform::FormatGuid(info.guid), kGorlanViewGuid);
    EXPECT_EQ(std::wstring(info.name), L"触发视图");
    // The view brings no command bar of its own; GetInfo resets the structure and fills in just
    // the GUID and the name.
    EXPECT_EQ(info.commandBarXml, nullptr);
    int answer = 0;
    EXPECT_NE(Query(view_, &answer), nullptr);
    EXPECT_EQ(answer, kEventNotHandled);  // -1 even when answered
    // A foreign interface name leaves the result null while the return code stays the same as for
    // a known one.
    EXPECT_EQ(Query(view_, &answer, L"IPloven"), nullptr);
    EXPECT_EQ(answer, kEventNotHandled);
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_COMMAND, 1, 0), kEventNotHandled);
    EXPECT_EQ(form_->Reserved(0, 0, 0), 0);
}

TEST_F(GorlanView, SetConfigTakesOnlyATOOLBARDirectlyBelowTheRoot) {
    ASSERT_TRUE(form_->SetConfig(kFindForm, nullptr));
    // Values are set before the refused texts so that the loop can see whether one of them
    // disturbed the existing tool bar.
    ASSERT_TRUE(form_->SetCtrlValue(L"tbCoInBus", L"OPTION", L"MyBus0;MyBus1"));
    ASSERT_TRUE(form_->SetCtrlValue(L"tbCoInBus", L"VALUE", L"MyBus1"));
    const struct {
        const char* what;
        const wchar_t* text;
        BOOL result;
    } cases[] = {
        {"grandchild", L"<INFO><FORM><TOOLBAR><SUBTOOLBAR/></TOOLBAR></FORM></INFO>", FALSE},
        {"not XML", L"<INFO><TOOLBAR>", FALSE},
        {"empty", L"", FALSE},
        {"the root itself", L"<TOOLBAR><SUBTOOLBAR/></TOOLBAR>", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(form_->SetConfig(c.text, nullptr), c.result);
        // The tool bar and its values are as they were.
        EXPECT_EQ(Value(L"tbCoInBus", L"VALUE"), L"MyBus1");
    }
    // Any root name; a new tool bar loses what was set on the old one.
    std::wstring other = kFindForm;
    // The first six characters are "<INFO>" and the last seven "</INFO>". The replacement renames
    // the root and puts another element before TOOLBAR, so neither the root's name nor the child's
    // position may matter.
    other.replace(0, 6, L"<FORM><OTHER/>");
    other.replace(other.size() - 7, 7, L"</FORM>");
    EXPECT_TRUE(form_->SetConfig(other.c_str(), nullptr));
    EXPECT_EQ(Value(L"tbCoInBus", L"VALUE"), L"");
    EXPECT_EQ(Value(L"tbCoInBus", L"OPTION"), L"");
    // The combo box itself is found under the control's name plus "_wnd", whereas buttons are
    // found under the plain name.
    auto* bus = window_->findChild<QComboBox*>(QStringLiteral("tbCoInBus_wnd"));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->count(), 1);  // the one empty option of the new tool bar
}

TEST_F(GorlanView, UserActionsReachTheOwnerOnlyOnceOneIsSet) {
    ASSERT_TRUE(form_->SetConfig(kFindForm, nullptr));
    // Lets pending Qt events run, so the new controls are shown and placed before the mouse click
    // is aimed at one.
    QApplication::processEvents();
    auto* ok = window_->findChild<QPushButton*>(QStringLiteral("tbOK"));
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);  // no owner yet: dropped
    form_->SetCallBack(&owner_);
    form_->SetCtrlValue(L"tbCoStart", L"OPTION", L"START;TRIG");
    auto* start = window_->findChild<QComboBox*>(QStringLiteral("tbCoStart_wnd"));
    ASSERT_NE(start, nullptr);
    // Emitting the signal stands for a user's choice without changing the box's current index.
    // Index 1 of "START;TRIG" is TRIG, which is the value the owner must receive.
    start->activated(1);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The click made before SetCallBack is missing here: it was dropped, not kept for later
    // delivery.
    EXPECT_EQ(owner_.log, (std::vector<std::wstring>{L"TB_BT_SEL_START=TRIG", L"TB_BT_OK=0"}));
    // A null owner detaches the callback, so the next click must leave the log at two entries.
    form_->SetCallBack(nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(owner_.log.size(), 2u);
    // Hiding a control lays the form out again.
    form_->SetCtrlValue(L"tbCoEnd", L"HIDE", L"1");
    EXPECT_EQ(Value(L"tbCoEnd", L"HIDE"), L"1");
    EXPECT_FALSE(window_->findChild<QWidget*>(QStringLiteral("tbCoEnd"))->isVisible());
    Save(top_.get(), "gorlan_form.png");
}

// The search initialisation form as the find module shows it, through the main frame.
TEST(GorlanInTheMainFrame, TheFormIsShownAsADialogAndClosedByItsOwner) {
    App();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    testsupport::TempFolder settings;
    FrameOptions options;
    options.settingsDir = settings.path();
    options.restoreLayout = false;
    // Replaces the launcher by one that starts nothing and reports success.
    options.updateLauncher = [](const std::filesystem::path&, const std::vector<std::wstring>&) {
        return true;
    };
    auto frame = std::make_unique<CMainFrame>(std::move(options));
    ASSERT_TRUE(frame->hasDialogFrame());  // the installed Views/Zenmor.so
    ASSERT_TRUE(frame->Create());
    frame->show();

    IView* view = nullptr;
    // SHOW="0" opens the view in a hidden pane, which is where it has to be again once the dialog
    // has closed.
    const std::wstring xml = std::wstring(L"<VIEW NAME=\"FindInit\" GUID=\"") + kGorlanViewGuid +
                             L"\" CAPTION=\"查找初始化\" SHOW=\"0\" FRAMETYPE=\"PANE_LEFT\"/>";
    ASSERT_EQ(frame->OpenView(xml.c_str(), &view), 0);
    ASSERT_NE(view, nullptr);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkBlue);
    view->SendToHost(VIEW_REQ_SET_ICON, reinterpret_cast<WPARAM>(&icon), 0);
    IOVGorlan* form = Query(view);
    ASSERT_NE(form, nullptr);
    Owner owner;
    // With the view set, the owner answers OK and cancel by asking the host to close the dialog.
    owner.view = view;
    form->SetCallBack(&owner);
    ASSERT_TRUE(form->SetConfig(kFindForm, nullptr));
    form->SetCtrlValue(L"tbCoInBus", L"OPTION", L"MyBus0;MyBus1");
    form->SetCtrlValue(L"tbCoStart", L"OPTION", L"START;TRIG");
    form->SetCtrlValue(L"tbCoEnd", L"OPTION", L"END;TRIG");
    form->SetCtrlValue(L"tbCoStart", L"VALUE", L"START");
    form->SetCtrlValue(L"tbCoEnd", L"VALUE", L"END");

    QString title;
    QSize size;
    bool shown = false;
    // Queued before the dialog is requested, because that request blocks until the dialog closes;
    // the timer fires inside the dialog's own event loop. The captured locals stay alive as this
    // function is still waiting. A failed assertion in here leaves just the lambda, with the
    // dialog still open.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        size = dialog->size();
        shown = view->GetHwnd()->isVisible();
        Save(dialog, "gorlan_find_dialog.png");
        auto* bus = dialog->findChild<QComboBox*>(QStringLiteral("tbCoInBus_wnd"));
        ASSERT_NE(bus, nullptr);
        // Option 1 of "MyBus0;MyBus1" is MyBus1, the value expected in the log.
        bus->activated(1);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("tbOK")), Qt::LeftButton);
    });
    QTimer guard;
    // Every three seconds this rejects whatever dialog is open, so a step that failed before the
    // OK click cannot leave the test waiting forever.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    guard.start(3000);
    view->SendToHost(VIEW_REQ_SHOW_DIALOG, 220, 136);  // returns when the dialog is closed
    EXPECT_EQ(title, QStringLiteral("查找初始化"));
    EXPECT_EQ(size, QSize(220, 136));
    EXPECT_TRUE(shown);
    // The five SetCtrlValue calls above left no entry: just the two user actions are reported, in
    // the order they were made.
    EXPECT_EQ(owner.log, (std::vector<std::wstring>{L"TB_BT_SEL_BUS=MyBus1", L"TB_BT_OK=0"}));
    // The form is back in its hidden pane.
    EXPECT_EQ(frame->PaneOfView(view)->widget(), view->GetHwnd());
    EXPECT_FALSE(frame->IsViewVisible(view));
    frame->close();
    // The owner is declared after the frame and would be destroyed before it at the end of the
    // scope. This explicit reset ends the frame while the view's callback target still exists.
    frame.reset();
}

// Every view of this folder is in the main frame's registry by its GUID and opens through it.
TEST(GorlanInTheMainFrame, TheViewsOpenByTheirGuids) {
    App();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    testsupport::TempFolder settings;
    FrameOptions options;
    options.settingsDir = settings.path();
    options.restoreLayout = false;
    options.updateLauncher = [](const std::filesystem::path&, const std::vector<std::wstring>&) {
        return true;
    };
    auto frame = std::make_unique<CMainFrame>(std::move(options));
    ASSERT_TRUE(frame->Create());
    // Pairs the XML that opens a view with the interface it must answer to, one row per view; a
    // further view is covered by adding a row.
    const struct {
        std::wstring xml;
        const wchar_t* interfaceName;
    } views[] = {
        {kPlovenViewXml, kPlovenInterfaceName},
        {std::wstring(L"<VIEW NAME=\"Form\" GUID=\"") + kGorlanViewGuid +
             L"\" CAPTION=\"新建\" SHOW=\"0\" FRAMETYPE=\"PANE_LEFT\"/>",
         kGorlanInterfaceName},
        {std::wstring(L"<VIEW NAME=\"Sheet\" GUID=\"") + kPessarViewGuid +
             L"\" CAPTION=\"属性\" FRAMETYPE=\"CHILD_FRAME\"/>",
         kPessarInterfaceName},
    };
    for (const auto& v : views) {
        // Names the failing row by its XML, as the loop's assertions are the same for each view.
        SCOPED_TRACE(platform::WideToUtf8(v.xml));
        IView* view = nullptr;
        ASSERT_EQ(frame->OpenView(v.xml.c_str(), &view), 0);
        ASSERT_NE(view, nullptr);
        EXPECT_NE(view->GetHwnd(), nullptr);
        void* found = nullptr;
        EXPECT_TRUE(frame->QueryViewInterface(view, v.interfaceName, &found));
        EXPECT_NE(found, nullptr);
        // Compares addresses and not text, which works because the table row holds the very same
        // constant.
        if (v.interfaceName == kPlovenInterfaceName && found != nullptr) {
            auto* ploven = static_cast<IPloven*>(found);
            // Gives this view a tool bar with one box and, below, a small tree, so the picture
            // saved at the end shows it with content.
            ASSERT_EQ(ploven->Create(L"<TRIGGER><STYLE SHOWTOOLBAR=\"1\"/><TOOLBAR><SUBTOOLBAR>"
                                     L"<TOOLBARCTRL NAME=\"tbCbType\" TYPE=\"COMBOBOX\" "
                                     L"WIDTH=\"120\" CAPTION=\"类型\" OPTION=\"LOGIC\" "
                                     L"VALUE=\"LOGIC\" MSG=\"TB_CB_TYPE\"/>"
                                     L"</SUBTOOLBAR></TOOLBAR><TREECTRL/></TRIGGER>",
                                     nullptr),
                      1);
            ASSERT_EQ(ploven->SetItems(L"<TREECTRL><ITEM ID=\"1\" CAPTION=\"基本触发\">"
                                       L"<ITEM ID=\"11\" CAPTION=\"边沿触发\" USED=\"1\"/>"
                                       L"</ITEM></TREECTRL>"),
                      1);
        }
    }
    frame->resize(900, 600);
    frame->show();
    // Lets the resize and show events take effect before the picture is taken.
    QApplication::processEvents();
    Save(frame.get(), "views_in_main_frame.png");
    frame->close();
    frame.reset();
}

}  // namespace
