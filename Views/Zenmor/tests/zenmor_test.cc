// The dialog frame: the command bar a description gives, and the installed Views/Zenmor.so
// loaded by name framing a view: results of DoModal, the commands the view receives, the size,
// title and icon of the dialog, and the view window lent and given back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "Views/Zenmor/CommandBar.h"
#include "common/IZenmor.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

// The caption goes into the attribute unescaped, so it must not hold XML special characters. OnOK
// is left out altogether when false, which exercises the reader's default of 0.
std::wstring Control(int id, int icon, const wchar_t* caption, bool ok = false,
                     const wchar_t* kind = L"CXTPControlButton") {
    return L"<Control Class=\"" + std::wstring(kind) + L"\" Id=\"" + std::to_wstring(id) +
           L"\" Icon=\"" + std::to_wstring(icon) + L"\" Caption=\"" + caption +
           L"\" TooltipText=\"t\"" + (ok ? L" OnOK=\"1\"" : L"") + L"/>";
}

std::wstring Group(int id, const wchar_t* caption, const std::wstring& controls) {
    return L"<Group Id=\"" + std::to_wstring(id) + L"\" Caption=\"" + caption + L"\"><Controls>" +
           controls + L"</Controls></Group>";
}

// Puts the Tab five levels below the root, the depth the group names in the tests depend on. The
// declaration names GB2312 although the text is passed as a wide string, so the cases also show
// that such a header does not stop the reader.
std::wstring Settings(const std::wstring& tabChildren) {
    return L"<?xml version=\"1.0\" encoding=\"GB2312\" ?>\r\n<Settings CompactMode=\"1\">"
           L"<CommandBars><CommandBars><CommandBar Class=\"CXTPRibbonBar\"><Tabs>"
           L"<Tab Caption=\"总线配置\" Id=\"0\">" +
           tabChildren + L"</Tab></Tabs></CommandBar></CommandBars></CommandBars></Settings>";
}

// The bus assignment view's description: export, import; add, delete; commit (OnOK).
const std::wstring kBusDescription = Settings(
    L"<Groups>" + Group(100, L"文件", Control(101, 1, L"导出") + Control(102, 0, L"导入")) +
    Group(200, L"缩放", Control(103, 2, L"增加") + Control(104, 3, L"删除")) +
    Group(300, L"位置", Control(105, 4, L"提交", true)) + L"</Groups>");

// The model flattened into lists that compare with one EXPECT_EQ each. Widths hold one entry per
// group and buttons run on across groups and rows, so the order of the description is checked as
// well.
struct Layout {
    std::vector<std::wstring> rows;
    std::vector<int> widths;
    std::vector<uint32_t> buttons;
    int64_t ok;
};

Layout Summary(const CommandBarModel& model) {
    Layout layout{{}, {}, {}, model.okId};
    for (const CommandBarRow& row : model.rows) {
        layout.rows.push_back(row.name);
        for (const CommandBarGroup& group : row.groups) {
            layout.widths.push_back(group.width);
            for (const CommandBarButton& button : group.buttons)
                layout.buttons.push_back(button.id);
        }
    }
    return layout;
}

// Reads descriptions without any window and compares rows, group widths, button ids and the OK id.
// The table covers several OK buttons, a control of another class and input that gives no bar.
TEST(ZenmorCommandBar, DescriptionsGiveRowsGroupsAndButtons) {
    struct Case {
        const char* what;
        std::wstring description;
        std::vector<std::wstring> rows;
        std::vector<int> widths;
        std::vector<uint32_t> buttons;
        int64_t ok;
    };
    // Widths follow from 40 per control plus 6: the bus view's groups of two, two and one controls
    // give 86, 86 and 46. With two OK buttons, 12 and 13, the later one is kept. Text that does
    // not parse and a document without a Tab both leave the default model, with okId -1.
    const std::vector<Case> cases = {
        {"bus view", kBusDescription, {L"toolbar1"}, {86, 86, 46}, {101, 102, 103, 104, 105}, 105},
        {"two rows",
         Settings(L"<Groups>" + Group(1, L"a", Control(11, 0, L"一")) + L"</Groups><Groups>" +
                  Group(2, L"b", Control(12, 1, L"二", true) + Control(13, 2, L"三", true)) +
                  L"</Groups>"),
         {L"toolbar1", L"toolbar2"},
         {46, 86},
         {11, 12, 13},
         13},
        {"another class keeps its room",
         Settings(L"<Groups>" +
                  Group(1, L"a",
                        Control(21, 0, L"一") +
                            Control(22, 0, L"x", false, L"CXTPControlComboBox") +
                            Control(23, 1, L"二")) +
                  L"</Groups>"),
         {L"toolbar1"},
         {126},
         {21, 23},
         -1},
        {"not XML", L"<Settings><Tab>", {}, {}, {}, -1},
        {"no tab", L"<Settings/>", {}, {}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Layout layout = Summary(ReadCommandBar(c.description));
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.widths, c.widths);
        EXPECT_EQ(layout.buttons, c.buttons);
        EXPECT_EQ(layout.ok, c.ok);
    }
    // Groups are named by the node id of their Controls element: Settings / CommandBars (1) /
    // CommandBars (1) / CommandBar (1) / Tabs (1) / Tab (1) / Groups (1) / Group n / Controls.
    const CommandBarModel bus = ReadCommandBar(kBusDescription);
    // An ASSERT, since the lines below index into the groups and must not run on a shorter list.
    ASSERT_EQ(bus.rows.at(0).groups.size(), 3u);
    // Each level takes one byte of the id, the outermost in the lowest. Controls is the eighth
    // level and fills the top byte, with the group's number in the byte below it, so the third
    // group differs from the first just by 03 instead of 01 there.
    EXPECT_EQ(bus.rows[0].groups[0].name, L"grp_" + std::to_wstring(0x0101010101010101ull));
    EXPECT_EQ(bus.rows[0].groups[2].name, L"grp_" + std::to_wstring(0x0103010101010101ull));
}

// A view for the frame: describes itself with a description and records its events.
class FakeView final : public IView {
public:
    explicit FakeView(std::wstring description) : description_(std::move(description)) {
        // Five images side by side, 160 by 32, matching the icon indexes 0 to 4 of the bus
        // description. Each is a coloured disc on a transparent ground; the loops write every
        // pixel, so the image needs no fill beforehand.
        strip_ = QImage(5 * 32, 32, QImage::Format_ARGB32);
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::darkYellow, Qt::magenta};
        for (int i = 0; i < 5; ++i) {
            for (int x = 0; x < 32; ++x) {
                for (int y = 0; y < 32; ++y) {
                    strip_.setPixelColor(i * 32 + x, y,
                                         (x - 16) * (x - 16) + (y - 16) * (y - 16) < 160
                                             ? colors[i]
                                             : QColor(Qt::transparent));
                }
            }
        }
        icon_ = QImage(16, 16, QImage::Format_ARGB32);
        icon_.fill(Qt::darkCyan);
    }
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM) override {
        // Where the window is and whether it shows are recorded at the moment of the event,
        // because the order of closing and notifying cannot be told afterwards.
        events.push_back(
            {code, wparam, window_->parentWidget() == home_.get(), window_->isVisible()});
        // The hook runs after the event is recorded, so a test may close the dialog from inside it
        // without losing the entry.
        if (onEvent) onEvent(code, wparam);
        return code == VIEW_EVENT_COMMAND ? 1 : kEventNotHandled;
    }
    void Release() override {}
    BOOL GetInfo(ViewInfo* info) override {
        *info = ViewInfo{};
        info->name = L"总线管理";
        info->icon = &icon_;
        info->commandIcons = &strip_;
        // An empty description is reported as null, which the frame takes as a view without a
        // command bar.
        info->commandBarXml = description_.empty() ? nullptr : description_.c_str();
        return TRUE;
    }
    // The frame is expected to take the existing window from GetHwnd, so there is nothing to
    // create here.
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return window_; }

    struct Event {
        int code;
        WPARAM id;
        bool windowAtHome;
        bool windowVisible;
    };
    std::vector<Event> events;
    std::function<void(int, WPARAM)> onEvent;

    // Declared before window_, whose initializer uses it as parent. Ownership follows the Qt
    // parent: home_ deletes the label unless another widget holds it by then.
    std::unique_ptr<QWidget> home_ = std::make_unique<QWidget>();
    QLabel* window_ = new QLabel(QStringLiteral("框架中的视图"), home_.get());

private:
    std::wstring description_;
    QImage strip_, icon_;
};

// Makes the application before the members that are widgets.
struct WithApp {
    // Base classes are constructed before members, and view_ creates widgets, which need an
    // application to exist first.
    WithApp() { App(); }
};

class ZenmorFrame : public ::testing::Test, private WithApp {
protected:
    void SetUp() override {
        App();
        // Loads the built library by path and takes its exported factory, so the tests go through
        // the same entry point as a host rather than linking the dialog classes.
        library_ = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Zenmor.so").wstring());
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewDlgFunc>(kCreateViewDlgExport);
        ASSERT_NE(create, nullptr);
        frame_ = create();
        ASSERT_NE(frame_, nullptr);
        view_.window_->setAlignment(Qt::AlignCenter);
        view_.window_->setAutoFillBackground(true);
        view_.window_->setStyleSheet(QStringLiteral("background: white"));
    }
    void TearDown() override {
        // No dialog is running here, so Destroy deletes the frame at once without calling the
        // view; a view local to a test may already be gone. library_ is a member and is still
        // loaded while this runs.
        if (frame_ != nullptr) frame_->Destroy();
    }
    // Runs `during` on the open dialog once its loop runs, then DoModal's result.
    int Run(int width, int height, const std::function<void(QDialog*)>& during) {
        // The zero timer is set before DoModal but fires inside its event loop, when the new
        // dialog is the active modal widget. Capturing by reference works because DoModal keeps
        // this function on the stack while the dialog runs.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            during(dialog);
        });
        // A dialog still open after its work ends as cancelled.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
        });
        // After three seconds the innermost modal dialog is rejected, so a test whose clicks did
        // not close it gets 2 from DoModal instead of hanging. The timer is local and stops when
        // Run returns.
        guard.start(3000);
        return frame_->DoModal(width, height);
    }
    static void Save(QWidget* widget, const char* name) {
        QDir().mkpath(QStringLiteral(VIEW_ARTIFACTS));
        widget->grab().save(QStringLiteral(VIEW_ARTIFACTS "/") + QLatin1String(name));
    }

    platform::Library library_;
    IZenmor* frame_ = nullptr;
    FakeView view_{kBusDescription};
};

TEST_F(ZenmorFrame, WithoutAViewNothingIsShown) {
    // With no view set, DoModal answers before it creates a dialog, so no event loop starts and no
    // timer is needed to end it.
    EXPECT_EQ(frame_->DoModal(300, 200), -1);
    EXPECT_EQ(frame_->Reserved(0, 0, 0), 1);
    frame_->Close();  // no dialog: nothing happens
}

// Follows two clicks through the bar: 103, an ordinary command, and 105, the one marked OnOK. Both
// must reach the view, but the second does so after the dialog has been closed.
TEST_F(ZenmorFrame, TheOkButtonEndsTheDialogAndThenReachesTheView) {
    frame_->SetView(&view_);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    // Called after SetView, which stores the view's own icon and would otherwise replace this one.
    EXPECT_EQ(frame_->SetIcon(&icon), 0);  // no window yet: shown when the dialog opens
    QStringList buttons;
    QString title;
    QSize size;
    bool iconShown = false;
    const int result = Run(420, 260, [&](QDialog* dialog) {
        title = dialog->windowTitle();
        size = dialog->size();
        iconShown = !dialog->windowIcon().isNull();
        auto* bar = dialog->findChild<QWidget*>(QStringLiteral("ViewDlgToolBar"));
        // Inside the lambda a failed ASSERT leaves the lambda alone; the dialog then stays open
        // until the guard rejects it, and the result check fails too.
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->findChild<QWidget*>(QStringLiteral("toolbar1")), nullptr);
        EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("toolbar2")), nullptr);
        for (auto* b : bar->findChildren<QToolButton*>()) buttons << b->objectName();
        // The groups need 86 + 5 + 86 + 5 + 46 = 228 pixels, which fits into 420, so the bar has a
        // single line.
        EXPECT_EQ(bar->height(), CCommandBar::kGroupHeight);
        // The view fills what the bar leaves, a pixel over each edge.
        EXPECT_EQ(view_.window_->geometry(),
                  QRect(-1, -1, dialog->width() + 2, dialog->height() - bar->height() + 2));
        EXPECT_TRUE(view_.window_->isVisible());
        Save(dialog, "zenmor_dialog.png");
        // An ordinary command goes to the view and leaves the dialog open.
        QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("103")), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("105")), Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(title, QStringLiteral("总线管理"));
    EXPECT_EQ(size, QSize(420, 260));
    EXPECT_TRUE(iconShown);
    EXPECT_EQ(buttons.size(), 5);
    for (const char* id : {"101", "102", "103", "104", "105"}) {
        EXPECT_TRUE(buttons.contains(QLatin1String(id))) << id;
    }
    ASSERT_EQ(view_.events.size(), 2u);
    EXPECT_EQ(view_.events[0].code, VIEW_EVENT_COMMAND);
    EXPECT_EQ(view_.events[0].id, 103u);
    // The window was still lent to the dialog when the ordinary command arrived.
    EXPECT_FALSE(view_.events[0].windowAtHome);
    // The OK command closed the dialog first: the view window is back home, hidden.
    EXPECT_EQ(view_.events[1].id, 105u);
    EXPECT_TRUE(view_.events[1].windowAtHome);
    EXPECT_FALSE(view_.events[1].windowVisible);
}

TEST_F(ZenmorFrame, CloseCancelTitleIconAndTheTemplateSize) {
    frame_->SetView(&view_);
    // Close from inside a command, as a view asks its host to close the dialog.
    view_.onEvent = [&](int, WPARAM id) {
        // 101 is not the OK command, so the dialog ends through Close alone. The call comes while
        // the frame is still delivering the click, which checks that closing from within a command
        // works.
        if (id == 101) frame_->Close();
    };
    QString title;
    LRESULT iconAnswer = 0;
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    QSize size;
    // Two zeros ask for the template size, 474 by 293.
    int result = Run(0, 0, [&](QDialog* dialog) {
        size = dialog->size();
        frame_->SetTitle(L"总线管理 - 对话框");
        title = dialog->windowTitle();
        // A dialog is visible now, so the answer is 1, unlike the 0 of a call made before DoModal.
        iconAnswer = frame_->SetIcon(&icon);  // borrowed: it outlives the dialogs
        QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("101")), Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(size, QSize(474, 293));
    EXPECT_EQ(title, QStringLiteral("总线管理 - 对话框"));
    EXPECT_EQ(iconAnswer, 1);
    // Escape cancels; a size beyond the limits is brought into them.
    result = Run(2000, 50, [&](QDialog* dialog) {
        size = dialog->size();
        // Qt turns Escape into reject, which the dialog maps to done(2).
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(result, 2);
    // The width is cut from 2000 to the maximum of 800 and the height raised from 50 to the
    // minimum of 100.
    EXPECT_EQ(size, QSize(800, 100));
    EXPECT_EQ(view_.window_->parentWidget(), view_.home_.get());
    // isHidden asks for the window's own state. isVisible would be false here in any case, because
    // home_ itself is not shown.
    EXPECT_TRUE(view_.window_->isHidden());
}

TEST_F(ZenmorFrame, TwoRowsStackAndAViewWithoutADescriptionFillsTheDialog) {
    // Two Groups elements under the Tab make two rows. They are 46 and 86 wide, so neither wraps
    // at 300 and the bar's height is just the two rows, 112.
    FakeView twoRows(Settings(
        L"<Groups>" + Group(1, L"a", Control(11, 0, L"一")) + L"</Groups><Groups>" +
        Group(2, L"b", Control(12, 1, L"二") + Control(13, 2, L"三", true)) + L"</Groups>"));
    frame_->SetView(&twoRows);
    int barHeight = 0;
    EXPECT_EQ(Run(300, 240,
                  [&](QDialog* dialog) {
                      auto* bar = dialog->findChild<QWidget*>(QStringLiteral("ViewDlgToolBar"));
                      ASSERT_NE(bar, nullptr);
                      barHeight = bar->height();
                      Save(dialog, "zenmor_two_rows.png");
                      QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("13")),
                                        Qt::LeftButton);
                  }),
              1);
    EXPECT_EQ(barHeight, 2 * CCommandBar::kGroupHeight);

    FakeView plain(L"");
    // The same frame had a bar a moment ago; SetView has to drop it, or the view without a
    // description would be shown under the old buttons.
    frame_->SetView(&plain);
    QRect geometry;
    EXPECT_EQ(Run(300, 200,
                  [&](QDialog* dialog) {
                      EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("ViewDlgToolBar")),
                                nullptr);
                      geometry = plain.window_->geometry();
                      dialog->reject();
                  }),
              2);
    // Without a bar the holder covers the whole 300 by 200 client area, and the window reaches one
    // pixel past it on each side.
    EXPECT_EQ(geometry, QRect(-1, -1, 302, 202));
}

TEST_F(ZenmorFrame, ADialogInsideADialogAndAWindowGivenBackToItsPane) {
    // The view window lives in a pane of a main window, as the main frame holds it.
    QMainWindow main;
    auto* pane = new QDockWidget(QStringLiteral("pane"), &main);
    FakeView inner(L"");
    // Moves the window out of home_, so the dialog finds the dock widget as its parent and has to
    // return it there.
    pane->setWidget(view_.window_);
    main.addDockWidget(Qt::LeftDockWidgetArea, pane);
    main.show();
    frame_->SetView(&view_);
    int innerResult = 0;
    const int result = Run(400, 300, [&](QDialog* outer) {
        // Queued while the outer dialog's work is still running, this fires in the event loop of
        // the inner DoModal below, when the inner dialog is the active one.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            EXPECT_NE(dialog, outer);
            frame_->Close();  // the inner one
        });
        // Replaces the frame's view and bar model while the outer dialog is open. The click on 105
        // further down shows that the outer dialog still acts on its own OK id.
        frame_->SetView(&inner);
        innerResult = frame_->DoModal(200, 150);
        // Close ended just the innermost dialog; the outer one is again the one the frame acts on.
        EXPECT_TRUE(outer->isVisible());
        QTest::mouseClick(outer->findChild<QToolButton*>(QStringLiteral("105")), Qt::LeftButton);
    });
    EXPECT_EQ(innerResult, 1);
    EXPECT_EQ(result, 1);
    // Being the pane's child would not be enough: the window must be its content widget again,
    // which takes a setWidget on the dock.
    EXPECT_EQ(pane->widget(), view_.window_);
    EXPECT_TRUE(view_.window_->isHidden());
}

}  // namespace
