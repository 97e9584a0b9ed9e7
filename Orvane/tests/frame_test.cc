// The main frame on an offscreen screen, with the fake view libraries of a test tree: view
// placement and requests, the holders, the publisher through the frame, the status bar, the
// stop command and closing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QTextBrowser>
#include <QTimer>
#include <QTableView>
#include <QTextLayout>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Orvane/frame/AboutBox.h"
#include "Orvane/frame/HelpWindow.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/ribbon/RibbonBar.h"
#include "Orvane/tests/FakeViewProbe.h"
#include "common/propgrid/FileDialog.h"
#include "common/propgrid/PropertiesPane.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

const fs::path kHostTree = fs::path(SHELL_TREES) / "host";

using testsupport::SpinUntil;

std::wstring ViewXmlText(const wchar_t* guid, const std::wstring& attributes) {
    return std::wstring(L"<VIEW NAME=\"v\" GUID=\"") + guid + L"\" " + attributes + L"/>";
}

int LiveViews(const char* library) {
    platform::Library lib = platform::LoadLibrary((kHostTree / "Views" / library).wstring());
    auto count = lib.GetExportAs<int (*)()>("FakeViewLiveCount");
    return count != nullptr ? count() : -1;
}

std::wstring ZenmorLog() {
    platform::Library lib = platform::LoadLibrary((kHostTree / "Views" / "Zenmor.so").wstring());
    auto log = lib.GetExportAs<const wchar_t* (*)()>("FakeZenmorLog");
    return log != nullptr ? log() : L"";
}

fakes::IFakeViewProbe* Probe(IView* view) {
    void* probe = nullptr;
    const wchar_t* name = fakes::kProbeName;
    view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                  reinterpret_cast<LPARAM>(&probe));
    return static_cast<fakes::IFakeViewProbe*>(probe);
}

class Frame : public testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(kHostTree);
        MakeFrame();
    }
    // A new stand-in project in a new frame over the same settings folder.
    void MakeFrame() {
        frame_.reset();
        FrameOptions options;
        auto project = std::make_unique<CStandInProject>(std::chrono::milliseconds(30));
        project_ = project.get();
        options.project = std::move(project);
        options.settingsDir = settings_.path();
        options.stopLimit = std::chrono::milliseconds(5000);
        options.restoreLayout = false;
        options.endWithoutClosing = [this] { ++endsWithoutClosing_; };
        options.updateLauncher = [this](const fs::path& program,
                                        const std::vector<std::wstring>& args) {
            std::wstring line = program.filename().wstring();
            for (const std::wstring& arg : args) line += L" " + arg;
            launches_.push_back(line);
            return true;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        ASSERT_TRUE(frame_->Create());
        frame_->show();
        QApplication::processEvents();
    }
    void TearDown() override { frame_.reset(); }

    IView* Open(const wchar_t* guid, const std::wstring& attributes) {
        IView* view = nullptr;
        EXPECT_EQ(frame_->OpenView(ViewXmlText(guid, attributes).c_str(), &view), 0);
        QApplication::processEvents();
        return view;
    }
    void Request(IView* view, uint32_t code, uintptr_t v1 = 0, uintptr_t v2 = 0) {
        view->SendToHost(static_cast<int>(code), v1, static_cast<LPARAM>(v2));
        QApplication::processEvents();
    }
    int IsVisible(IView* view) {
        int visible = -1;
        Request(view, VIEW_REQ_IS_VISIBLE, reinterpret_cast<uintptr_t>(&visible));
        return visible;
    }

    testsupport::TempFolder settings_;
    int endsWithoutClosing_ = 0;
    std::vector<std::wstring> launches_;
    CStandInProject* project_ = nullptr;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<platform::PromptRequest> prompts_;
    int answer_ = IDNO;
    platform::ScopedPromptHandler prompt_{[this](const platform::PromptRequest& r) {
        prompts_.push_back(r);
        return answer_;
    }};
};

TEST_F(Frame, PlacesViewsByFrameType) {
    // Only a GUID: a visible, active child frame with an empty title.
    IView* child = Open(GUID_ONE, L"");
    ASSERT_NE(child, nullptr);
    CChildFrame* holder = frame_->ChildFrameOfView(child);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(frame_->mdiArea()->currentSubWindow(), holder);
    EXPECT_TRUE(holder->windowTitle().isEmpty());
    EXPECT_EQ(IsVisible(child), 1);

    // Two left panes are tabbed together.
    IView* left1 = Open(GUID_TWO, L"CAPTION=\"左一\" FRAMETYPE=\"PANE_LEFT\"");
    IView* left2 = Open(GUID_TWO, L"CAPTION=\"左二\" FRAMETYPE=\"PANE_LEFT\"");
    CViewPane* pane1 = frame_->PaneOfView(left1);
    CViewPane* pane2 = frame_->PaneOfView(left2);
    ASSERT_NE(pane1, nullptr);
    ASSERT_NE(pane2, nullptr);
    EXPECT_NE(pane1->paneId(), pane2->paneId());
    EXPECT_GE(pane1->paneId(), kFirstViewPaneId);
    EXPECT_EQ(frame_->dockWidgetArea(pane1), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame_->dockWidgetArea(pane2), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(frame_->tabifiedDockWidgets(pane1).contains(pane2));
    EXPECT_EQ(pane2->windowTitle(), QStringLiteral("左二"));

    // A hidden top pane exists, closed, until the view asks to be shown.
    IView* top = Open(GUID_TWO, L"FRAMETYPE=\"PANE_TOP\" SHOW=\"true\"");
    CViewPane* topPane = frame_->PaneOfView(top);
    ASSERT_NE(topPane, nullptr);
    EXPECT_FALSE(topPane->isVisible());
    EXPECT_EQ(IsVisible(top), 0);
    Request(top, VIEW_REQ_SHOW);
    EXPECT_TRUE(topPane->isVisible());
    EXPECT_EQ(frame_->dockWidgetArea(topPane), Qt::TopDockWidgetArea);
    EXPECT_EQ(IsVisible(top), 1);
    Request(top, VIEW_REQ_HIDE);
    EXPECT_FALSE(topPane->isVisible());
    EXPECT_EQ(frame_->PaneOfView(top), topPane) << "a hidden pane keeps its place";

    // A floating pane at the frame's rectangle shrunk and moved by its pane id.
    IView* floating = Open(GUID_ONE, L"FRAMETYPE=\"PANE_FLOAT\"");
    CViewPane* floatPane = frame_->PaneOfView(floating);
    ASSERT_NE(floatPane, nullptr);
    EXPECT_TRUE(floatPane->isFloating());
    const QRect g = frame_->frameGeometry();
    const Rect want = FloatingPaneRect({g.x(), g.y(), g.width(), g.height()}, floatPane->paneId());
    EXPECT_EQ(floatPane->geometry().topLeft(), QPoint(want.x, want.y));

    // A dialog view stays out of sight until it asks for its dialog.
    IView* dialog = Open(GUID_ONE, L"CAPTION=\"对话\" FRAMETYPE=\"DIALOG\"");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(frame_->PaneOfView(dialog), nullptr);
    EXPECT_EQ(IsVisible(dialog), 0);
    ASSERT_TRUE(frame_->hasDialogFrame());
    Request(dialog, VIEW_REQ_SHOW_DIALOG, 300, 200);
    Request(dialog, VIEW_REQ_CLOSE_DIALOG);
    EXPECT_NE(ZenmorLog().find(L"SetView;SetTitle 对话;SetIcon;DoModal 300x200;Close;"),
              std::wstring::npos)
        << platform::WideToUtf8(ZenmorLog());

    EXPECT_EQ(frame_->openViews().size(), 6u);
    for (const std::wstring& bad :
         {ViewXmlText(L"{00000000-0000-0000-0000-00000000BEEF}", L""), std::wstring(L"<VIEW"),
          std::wstring(L"<VIEW CAPTION=\"x\"/>")}) {
        IView* none = reinterpret_cast<IView*>(1);
        frame_->OpenView(bad.c_str(), &none);
        EXPECT_EQ(none, nullptr) << platform::WideToUtf8(bad);
    }
    EXPECT_EQ(frame_->openViews().size(), 6u);
}

TEST_F(Frame, CaptionIconAndVisibilityRequests) {
    IView* first = Open(GUID_ONE, L"CAPTION=\"一\"");
    IView* pane = Open(GUID_TWO, L"FRAMETYPE=\"PANE_BOTTOM\"");
    Request(first, VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(L"新标题"));
    Request(pane, VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(L"底部"));
    EXPECT_EQ(frame_->ChildFrameOfView(first)->windowTitle(), QStringLiteral("新标题"));
    EXPECT_EQ(frame_->PaneOfView(pane)->windowTitle(), QStringLiteral("底部"));
    EXPECT_EQ(frame_->ViewCaption(first), L"新标题");

    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    Request(first, VIEW_REQ_SET_ICON, reinterpret_cast<uintptr_t>(&blue));
    Request(pane, VIEW_REQ_SET_ICON, reinterpret_cast<uintptr_t>(&blue));
    for (QWidget* holder : {static_cast<QWidget*>(frame_->ChildFrameOfView(first)),
                            static_cast<QWidget*>(frame_->PaneOfView(pane))}) {
        const QImage shown = holder->windowIcon().pixmap(8, 8).toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.pixelColor(4, 4), QColor(Qt::blue));
    }

    // A child frame that is not the active one does not count as visible.
    IView* second = Open(GUID_ONE, L"CAPTION=\"二\"");
    EXPECT_EQ(IsVisible(second), 1);
    EXPECT_EQ(IsVisible(first), 0);
    EXPECT_EQ(IsVisible(pane), 1);

    // Hiding a child-frame view and showing it again gives a new frame, same title and icon.
    CChildFrame* old = frame_->ChildFrameOfView(second);
    Request(second, VIEW_REQ_HIDE);
    SpinUntil([&] { return frame_->mdiArea()->subWindowList().size() == 1; });
    EXPECT_EQ(frame_->ChildFrameOfView(second), nullptr);
    EXPECT_EQ(IsVisible(second), 0);
    Request(second, VIEW_REQ_SHOW);
    CChildFrame* again = frame_->ChildFrameOfView(second);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, old);
    EXPECT_EQ(again->windowTitle(), QStringLiteral("二"));
    EXPECT_FALSE(again->windowIcon().isNull());
    EXPECT_EQ(IsVisible(second), 1);
}

TEST_F(Frame, ClosingAViewTwiceIsHarmless) {
    const int before = LiveViews("ViewOne.so");
    IView* child = Open(GUID_ONE, L"");
    IView* pane = Open(GUID_ONE, L"FRAMETYPE=\"PANE\"");
    EXPECT_EQ(LiveViews("ViewOne.so"), before + 2);
    EXPECT_EQ(frame_->publisher().Count(), 2u);
    for (IView* view : {child, pane}) {
        frame_->CloseView(view);
        frame_->CloseView(view);  // no second release, no touch of the released view
    }
    SpinUntil([&] { return frame_->mdiArea()->subWindowList().isEmpty(); });
    EXPECT_EQ(LiveViews("ViewOne.so"), before);
    EXPECT_TRUE(frame_->openViews().empty());
    EXPECT_EQ(frame_->publisher().Count(), 0u);
    EXPECT_TRUE(frame_->mdiArea()->subWindowList().isEmpty());

    // A view this frame never opened is left alone.
    IView* stranger = frame_->registry().CreateByIndex(frame_->registry().Find([] {
        platform::Guid g;
        platform::ParseGuid(GUID_ONE, g);
        return g;
    }()));
    ASSERT_NE(stranger, nullptr);
    frame_->CloseView(stranger);
    EXPECT_EQ(LiveViews("ViewOne.so"), before + 1);
    stranger->Release();
}

TEST_F(Frame, PublishesToOpenViewsFromAnyThread) {
    IView* a = Open(GUID_ONE, L"");
    IView* b = Open(GUID_TWO, L"FRAMETYPE=\"PANE_LEFT\"");
    IView* c = Open(GUID_TWO, L"FRAMETYPE=\"PANE_LEFT\"");
    // The fake views answer a view-to-view event with its code; the sender is skipped.
    EXPECT_EQ(a->m_pEventPublisher->Publish(a, 7001, 0, 0), 7001);
    EXPECT_EQ(Probe(a)->EventCount(7001), 0);
    EXPECT_EQ(Probe(b)->EventCount(7001), 1);
    frame_->CloseView(c);
    EXPECT_EQ(a->m_pEventPublisher->Publish(a, 7002, 0, 0), 7002);
    EXPECT_EQ(Probe(b)->EventCount(7002), 1);

    // From a worker: the call waits while the user-interface thread runs the views.
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    void* probe = nullptr;
    std::thread worker([&] {
        answer = frame_->publisher().Publish(nullptr, 7003, 0, 0);
        frame_->QueryViewInterface(b, fakes::kProbeName, &probe);
        done = true;
    });
    EXPECT_TRUE(SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer, 7003);
    EXPECT_EQ(Probe(a)->EventCount(7003), 1);
    EXPECT_EQ(Probe(b)->EventCount(7003), 1);
    EXPECT_EQ(probe, static_cast<void*>(Probe(b)));
}

TEST_F(Frame, DetachesAChildFrameIntoAPaneAndBack) {
    IView* view = Open(GUID_ONE, L"CAPTION=\"波形\"");
    ASSERT_TRUE(frame_->QueryCommand(ID_DETACH_VIEW).enabled);
    frame_->ExecuteCommand(ID_DETACH_VIEW);
    QApplication::processEvents();
    CViewPane* pane = frame_->PaneOfView(view);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isFloating());
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("波形"));
    EXPECT_EQ(frame_->ChildFrameOfView(view), nullptr);
    const int paneId = pane->paneId();

    frame_->TabWindow(pane);
    QApplication::processEvents();
    ASSERT_NE(frame_->ChildFrameOfView(view), nullptr);
    EXPECT_EQ(frame_->PaneOfView(view), nullptr);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(frame_->ChildFrameOfView(view)->windowTitle(), QStringLiteral("波形"));

    // A second detach reuses the pane.
    frame_->mdiArea()->setActiveSubWindow(frame_->ChildFrameOfView(view));
    frame_->DetachView();
    QApplication::processEvents();
    EXPECT_EQ(frame_->PaneOfView(view), pane);
    EXPECT_EQ(pane->paneId(), paneId);

    // Pane menus: the property pane has no "选项卡窗口"; "浮动" on a pane that already may
    // not dock changes nothing.
    auto captions = [](CViewPane* p) {
        std::unique_ptr<QMenu> menu(p->BuildMenu(nullptr));
        QStringList list;
        for (QAction* a : menu->actions()) list << a->text();
        return list;
    };
    EXPECT_EQ(
        captions(frame_->propertyPane()),
        (QStringList{QStringLiteral("浮动"), QStringLiteral("可停靠"), QStringLiteral("自动隐藏"),
                     QStringLiteral("隐藏")}));
    EXPECT_TRUE(captions(pane).contains(QStringLiteral("选项卡窗口")));
    pane->RunMenuCommand(200);
    ASSERT_TRUE(pane->dockingForbidden());
    const QRect where = pane->geometry();
    pane->RunMenuCommand(200);
    EXPECT_TRUE(pane->isFloating());
    EXPECT_TRUE(pane->dockingForbidden());
    EXPECT_EQ(pane->geometry(), where);
    pane->RunMenuCommand(201);
    EXPECT_FALSE(pane->dockingForbidden());
}

TEST_F(Frame, StatusBarAfterARefresh) {
    EXPECT_EQ(frame_->StatusText(101), QStringLiteral("当前窗口"));
    frame_->Refresh();
    EXPECT_EQ(frame_->StatusText(101), QStringLiteral("当前窗口")) << "no active view yet";
    EXPECT_EQ(frame_->StatusText(103), QStringLiteral("窗口个数:0"));
    EXPECT_EQ(frame_->StatusText(104), QStringLiteral("在线设备:0"));
    EXPECT_EQ(frame_->StatusText(105), QStringLiteral("设备模块:0"));
    EXPECT_EQ(frame_->StatusText(106), QStringLiteral("准备"));
    Open(GUID_ONE, L"CAPTION=\"波形\"");
    project_->SetUserNodes(2, false);
    frame_->Refresh();
    EXPECT_EQ(frame_->StatusText(101), QStringLiteral("当前窗口:波形"));
    EXPECT_EQ(frame_->StatusText(103), QStringLiteral("窗口个数:1"));
    EXPECT_EQ(frame_->StatusText(105), QStringLiteral("设备模块:2"));
}

TEST_F(Frame, StopWaitsForTheRunStateWithALimit) {
    frame_->ExecuteCommand(ID_PROJECT_RUN);
    EXPECT_EQ(project_->GetRunState(), RUN_RUNNING);
    EXPECT_FALSE(frame_->acceptingDrops());
    EXPECT_FALSE(frame_->QueryCommand(ID_PROJECT_RUN).enabled);
    EXPECT_TRUE(frame_->QueryCommand(ID_PROJECT_STOP).enabled);
    // The run ends on the stand-in's worker thread, which wakes the frame's nested loop.
    EXPECT_TRUE(frame_->StopProject());
    EXPECT_EQ(project_->GetRunState(), RUN_READY);
    EXPECT_TRUE(frame_->acceptingDrops());
    EXPECT_TRUE(prompts_.empty());

    // A stop that never ends gives up at the limit with a message.
    project_->SetStopHangs(true);
    frame_->SetStopLimit(std::chrono::milliseconds(200));
    frame_->ExecuteCommand(ID_PROJECT_RUN);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(frame_->StopProject());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].caption, L"错误");
    EXPECT_FALSE(frame_->acceptingDrops());
}

TEST_F(Frame, ClosingDuringARunStopsFirstThenSavesTheLastProject) {
    Open(GUID_ONE, L"");
    frame_->ExecuteCommand(ID_PROJECT_RUN);
    EXPECT_TRUE(frame_->close());
    EXPECT_TRUE(prompts_.empty()) << "only built-in nodes: no question";
    const std::vector<std::string> want = {"init", "run", "stop", "stopped", "save", "close"};
    EXPECT_EQ(project_->Events(), want);
    const fs::path folder = settings_.path();
    EXPECT_TRUE(fs::exists(folder / "LastProject.ov"));
    EXPECT_TRUE(fs::exists(folder / "setting.xml"));
    EXPECT_TRUE(frame_->openViews().empty());
}

TEST_F(Frame, TheSaveQuestionAtClosing) {
    project_->SetUserNodes(1, true);
    answer_ = IDCANCEL;
    EXPECT_FALSE(frame_->close());
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, L"是否先保存并关闭当前工程？");
    EXPECT_EQ(prompts_[0].caption, L"提示");
    EXPECT_EQ(prompts_[0].buttons(), MB_YESNOCANCEL);
    EXPECT_FALSE(frame_->closing());

}

// A run that will not stop: after the wait the user may close all the same, with the project
// saved as the last project or kept as it was, or keep the window open.
TEST_F(Frame, ClosingWhileTheProjectWillNotStop) {
    const fs::path last = settings_.path() / "LastProject.ov";
    std::ofstream(last, std::ios::binary) << "the last project before";
    struct Case {
        int answer;
        bool closed;
        bool saved;
    };
    for (const Case c : {Case{IDCANCEL, false, false}, Case{IDNO, true, false},
                         Case{IDYES, true, true}}) {
        SCOPED_TRACE(c.answer);
        MakeFrame();
        endsWithoutClosing_ = 0;
        project_->SetUserNodes(1, false);
        project_->SetStopHangs(true);
        frame_->SetStopLimit(std::chrono::milliseconds(200));
        frame_->ExecuteCommand(ID_PROJECT_RUN);
        prompts_.clear();
        answer_ = c.answer;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(frame_->close(), c.closed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_EQ(prompts_.size(), 1u) << "one box after the wait";
        EXPECT_EQ(prompts_[0].text.rfind(L"停止工程超时！", 0), 0u);
        EXPECT_NE(prompts_[0].text.find(L"是否仍然关闭程序？"), std::wstring::npos);
        EXPECT_EQ(prompts_[0].buttons(), MB_YESNOCANCEL);
        EXPECT_EQ(frame_->closing(), c.closed);
        EXPECT_EQ(endsWithoutClosing_, c.closed ? 1 : 0);
        EXPECT_EQ(testsupport::ReadFileBytes(last) != "the last project before", c.saved);
        if (c.closed) {
            EXPECT_TRUE(fs::exists(frame_->settingsFile()));
        }
        if (!c.closed) {
            // The window stays as it was: the run can still be waited for.
            EXPECT_EQ(project_->GetRunState(), RUN_STOPPING);
            EXPECT_FALSE(frame_->closing());
        }
    }
}

// The characters of `text` that neither `font` nor a font the text layout falls back to can
// draw: they would show as empty boxes.
QString MissingGlyphs(const QString& text, const QFont& font) {
    QString missing;
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control) continue;
        QTextLayout layout(QString(c), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes()) drawn = drawn || glyph != 0;
        if (!drawn && !missing.contains(c)) missing += c;
    }
    return missing;
}

// Every caption the window shows, with the widget that shows it.
std::vector<std::pair<QString, const QWidget*>> Captions(QWidget* window) {
    std::vector<std::pair<QString, const QWidget*>> captions = {{window->windowTitle(), window}};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) captions.emplace_back(b->text(), w);
        if (auto* l = qobject_cast<QLabel*>(w)) captions.emplace_back(l->text(), w);
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) captions.emplace_back(t->tabText(i), w);
        if (qobject_cast<QDockWidget*>(w) || qobject_cast<QMdiSubWindow*>(w))
            captions.emplace_back(w->windowTitle(), w);
        if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i)
                captions.emplace_back(h->model()->headerData(i, h->orientation()).toString(), w);
        for (QAction* a : w->actions()) captions.emplace_back(a->text(), w);
    }
    return captions;
}

TEST_F(Frame, ScreenshotOfTheMainWindow) {
    Open(GUID_ONE, L"CAPTION=\"波形\"");
    Open(GUID_TWO, L"CAPTION=\"工程管理\" FRAMETYPE=\"PANE_LEFT\"");
    Open(GUID_TWO, L"CAPTION=\"输出\" FRAMETYPE=\"PANE_BOTTOM\"");
    frame_->Refresh();
    QApplication::processEvents();
    // The ribbon's tabs all show: none is scrolled out of a bar narrower than its tabs.
    const auto* tabs = frame_->findChild<QTabBar*>(QStringLiteral("RibbonTabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_GE(tabs->width(), tabs->sizeHint().width());
    const QString file = QStringLiteral(SHELL_ARTIFACTS "/main_window.png");
    QDir().mkpath(QStringLiteral(SHELL_ARTIFACTS));
    ASSERT_TRUE(frame_->grab().save(file));
    EXPECT_GT(QImage(file).width(), 0);

    // The check itself finds a character no font has.
    EXPECT_EQ(MissingGlyphs(QStringLiteral("a\uE000"), frame_->font()), QStringLiteral("\uE000"));
    // Every caption can be drawn in the font of the widget that shows it (a CJK font is
    // installed by scripts/setup).
    size_t chinese = 0;
    for (const auto& [caption, widget] : Captions(frame_.get())) {
        const QString missing = MissingGlyphs(caption, widget->font());
        EXPECT_TRUE(missing.isEmpty())
            << "\"" << caption.toStdString() << "\" in " << widget->metaObject()->className()
            << " (font " << widget->font().family().toStdString() << ") has no glyph for \""
            << missing.toStdString() << "\"";
        if (caption.contains(QStringLiteral("工程"))) ++chinese;
    }
    EXPECT_GT(chinese, 0u) << "the Chinese captions were not found";
}

}  // namespace

namespace {

TEST_F(Frame, ActivationAndCommandsGoToTheActiveViewOfTheirType) {
    IView* first = Open(GUID_ONE, L"CAPTION=\"一\"");
    IView* second = Open(GUID_ONE, L"CAPTION=\"二\"");
    const int before = Probe(first)->ActivateCount();
    frame_->mdiArea()->setActiveSubWindow(frame_->ChildFrameOfView(first));
    QApplication::processEvents();
    EXPECT_EQ(frame_->GetActiveView(), first);
    EXPECT_EQ(Probe(first)->ActivateCount(), before + 1);
    frame_->mdiArea()->setActiveSubWindow(frame_->ChildFrameOfView(second));
    QApplication::processEvents();
    EXPECT_EQ(frame_->GetActiveView(), second);

    platform::Guid one, two;
    platform::ParseGuid(GUID_ONE, one);
    platform::ParseGuid(GUID_TWO, two);
    ViewCommand command;
    EXPECT_TRUE(frame_->RouteViewCommand(one, 7, &command, nullptr));
    EXPECT_EQ(Probe(second)->EventCount(VIEW_EVENT_COMMAND), 1);
    EXPECT_EQ(Probe(first)->EventCount(VIEW_EVENT_COMMAND), 0);
    // The ribbon's own periodic update also asks the active view, whenever the event loop
    // runs; count only what this route adds.
    ViewCommandUI update;
    const int updatesBefore = Probe(second)->EventCount(VIEW_EVENT_UPDATE_UI);
    EXPECT_TRUE(frame_->RouteViewCommand(one, 7, nullptr, &update));
    EXPECT_EQ(Probe(second)->EventCount(VIEW_EVENT_UPDATE_UI), updatesBefore + 1);
    // A command of a type that is not active is consumed without effect.
    EXPECT_FALSE(frame_->RouteViewCommand(two, 7, &command, nullptr));
}

// The global id of a view type's local command.
int GlobalIdOf(const CMainFrame& frame, const wchar_t* guidText, UINT local) {
    platform::Guid guid;
    platform::ParseGuid(guidText, guid);
    for (const auto& [id, command] : frame.commandBars().commands()) {
        if (command.view == guid && command.localId == local) return id;
    }
    return 0;
}

TEST_F(Frame, RibbonClicksReachTheActiveViewAndViewTabsShowWithTheirType) {
    CRibbonBar* ribbon = frame_->ribbon();
    ASSERT_NE(ribbon, nullptr);
    platform::Guid one, two;
    platform::ParseGuid(GUID_ONE, one);
    platform::ParseGuid(GUID_TWO, two);
    const std::vector<int> tabsOne = frame_->commandBars().GetTabs(one);
    const std::vector<int> tabsTwo = frame_->commandBars().GetTabs(two);
    ASSERT_EQ(tabsOne.size(), 1u);
    ASSERT_EQ(tabsTwo.size(), 1u);
    const int command = GlobalIdOf(*frame_, GUID_ONE, 101);
    ASSERT_GE(command, 65536);
    // The view's icon strip gave its command an image.
    EXPECT_FALSE(ribbon->Action(command)->icon().isNull());

    // No view: no view tab.
    EXPECT_FALSE(ribbon->IsTabVisible(tabsOne[0]));
    EXPECT_FALSE(ribbon->IsTabVisible(tabsTwo[0]));
    EXPECT_TRUE(ribbon->IsTabVisible(1));

    IView* first = Open(GUID_ONE, L"CAPTION=\"一\"");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ribbon->IsTabVisible(tabsOne[0]));
    EXPECT_FALSE(ribbon->IsTabVisible(tabsTwo[0]));
    EXPECT_EQ(ribbon->CurrentTabId(), tabsOne[0]);

    QToolButton* button = ribbon->ButtonFor(command);
    ASSERT_NE(button, nullptr);
    button->click();
    QApplication::processEvents();
    EXPECT_EQ(Probe(first)->LastCommand(), 101u);
    EXPECT_EQ(Probe(first)->EventCount(VIEW_EVENT_COMMAND), 1);

    // The view's answer to the update shows: it checks its command 102.
    frame_->Refresh();
    QAction* checked = ribbon->Action(GlobalIdOf(*frame_, GUID_ONE, 102));
    ASSERT_NE(checked, nullptr);
    EXPECT_TRUE(checked->isChecked());

    // Another view type active: its tab instead, and the first type's command does nothing.
    IView* second = Open(GUID_TWO, L"CAPTION=\"二\"");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(ribbon->IsTabVisible(tabsOne[0]));
    EXPECT_TRUE(ribbon->IsTabVisible(tabsTwo[0]));
    button->click();
    QApplication::processEvents();
    EXPECT_EQ(Probe(first)->EventCount(VIEW_EVENT_COMMAND), 1);
    EXPECT_EQ(Probe(second)->EventCount(VIEW_EVENT_COMMAND), 0);

    // The frame's own commands go through the same ribbon.
    ribbon->ButtonFor(ID_VIEW_PROPERTIES)->click();
    QApplication::processEvents();
    EXPECT_FALSE(frame_->propertyPane()->isVisible());

    // The run command keeps its tab button's caption, and every view tab, chosen as its view
    // becomes active, begins with the capture group: start and stop stay in sight.
    EXPECT_EQ(ribbon->Action(ID_PROJECT_RUN)->text(), QStringLiteral("开始"));
    for (int tab : {tabsOne[0], tabsTwo[0], 1}) {
        QWidget* page = ribbon->PageOf(tab);
        ASSERT_NE(page, nullptr);
        std::vector<QToolButton*> runs;
        for (QToolButton* b : page->findChildren<QToolButton*>())
            if (b->defaultAction() == ribbon->Action(ID_PROJECT_RUN) ||
                b->defaultAction() == ribbon->Action(ID_PROJECT_STOP))
                runs.push_back(b);
        EXPECT_EQ(runs.size(), 2u) << "tab " << tab;
    }
    // The first group of a view's page is the capture group, so it sits at the same place.
    QWidget* group = ribbon->PageOf(tabsTwo[0])->findChild<QWidget*>(QStringLiteral("RibbonGroup132"));
    ASSERT_NE(group, nullptr);
    EXPECT_LT(group->x(), 20);
}

TEST_F(Frame, SkinFontAndUpdateCommandsChangeAndKeepTheSettings) {
    // A fresh settings file checks at every start: the window's creation started the updater.
    EXPECT_EQ(launches_, std::vector<std::wstring>{L"update /SilentCheck"});
    frame_->ExecuteCommand(ID_UPDATE_NOW);
    EXPECT_EQ(launches_.back(), L"update");
    frame_->ExecuteCommand(ID_SKIN_FIRST + 1);
    frame_->ExecuteCommand(ID_FONT_FIRST + 3);
    frame_->ExecuteCommand(ID_UPDATE_TYPE_LAST);
    EXPECT_EQ(frame_->settings().skin, 1u);
    EXPECT_EQ(frame_->ribbon()->fontHeight(), 15);
    EXPECT_TRUE(frame_->QueryCommand(ID_SKIN_FIRST + 1).checked);
    EXPECT_FALSE(frame_->QueryCommand(ID_SKIN_FIRST).checked);
    EXPECT_TRUE(frame_->QueryCommand(ID_FONT_LAST).checked);
    EXPECT_TRUE(frame_->QueryCommand(ID_UPDATE_TYPE_LAST).checked);
    // Kept at once, not only at close.
    FrameSettings saved;
    saved.Read(frame_->settingsFile());
    EXPECT_EQ(saved.skin, 1u);
    EXPECT_EQ(saved.fontHeight, 15);
    EXPECT_EQ(saved.updateType, 4u);
}

// ---------------------------------------------------------------------------------------------
// Project files, with scripted file dialogs.

class ProjectFiles : public Frame {
protected:
    void SetUp() override {
        Frame::SetUp();
        dir_ = settings_.path() / "projects";
        fs::create_directories(dir_);
    }
    // The next dialogs answer these paths in order (empty: cancelled).
    void Answer(std::vector<fs::path> paths) { answers_ = std::move(paths); }
    static std::string Bytes(const fs::path& file) { return testsupport::ReadFileBytes(file); }
    std::wstring Title() const { return frame_->windowTitle().toStdWString(); }
    size_t Entries() const { return testsupport::FolderEntries(dir_); }

    fs::path dir_;
    std::vector<fs::path> answers_;
    std::vector<FileDialogRequest> dialogs_;
    ScopedFileDialogHandler dialog_{
        [this](const FileDialogRequest& r) -> std::optional<std::wstring> {
            dialogs_.push_back(r);
            if (answers_.empty()) return std::nullopt;
            const fs::path next = answers_.front();
            answers_.erase(answers_.begin());
            if (next.empty()) return std::nullopt;
            return next.wstring();
        }};
};

TEST_F(ProjectFiles, SaveThenReopenGivesTheSameProject) {
    project_->AddUserNode(L"逻辑分析仪");
    project_->AddUserNode(L"UART \"1\"");
    const fs::path file = dir_ / "p.ov";
    Answer({file});
    frame_->ExecuteCommand(ID_FILE_SAVE);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].kind, FileDialogRequest::Save);
    EXPECT_EQ(dialogs_[0].defaultExt, L"ov");
    EXPECT_EQ(dialogs_[0].filter, L"工程文件 (*.ov)|*.ov|All files (*.*)|*.*||");
    EXPECT_EQ(dialogs_[0].flags, 0x1006u);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Entries(), 1u) << "nothing is left beside the file";
    EXPECT_EQ(Title(), L"p - Orvane");
    EXPECT_EQ(frame_->currentPath(), file);
    EXPECT_FALSE(project_->IsModified());

    // Open asks first (the project has a file), then empties the project and loads the file.
    Answer({file});
    answer_ = IDNO;
    frame_->ExecuteCommand(ID_FILE_OPEN);
    EXPECT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(dialogs_.back().kind, FileDialogRequest::Open);
    EXPECT_EQ(project_->UserNodes(), (std::vector<std::wstring>{L"逻辑分析仪", L"UART \"1\""}));
    EXPECT_EQ(frame_->currentPath(), file);
    EXPECT_EQ(Title(), L"p - Orvane");

    // A project with user nodes takes no file: nothing changes and nothing is said.
    project_->AddUserNode(L"more");
    const size_t boxes = prompts_.size();
    EXPECT_FALSE(frame_->OpenProjectFile(file));
    EXPECT_EQ(project_->UserNodes().size(), 3u);
    EXPECT_EQ(prompts_.size(), boxes);
}

TEST_F(ProjectFiles, SavingOverAFileKeepsItsPermissions) {
    project_->AddUserNode(L"a");
    const fs::path file = dir_ / "p.ov";
    Answer({file});
    frame_->ExecuteCommand(ID_FILE_SAVE);
    ASSERT_TRUE(fs::exists(file));
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
        fs::permissions(file, mode);
        const auto before = fs::last_write_time(file);
        project_->AddUserNode(L"b");
        frame_->ExecuteCommand(ID_FILE_SAVE);
        EXPECT_TRUE(prompts_.empty());
        EXPECT_EQ(fs::status(file).permissions(), mode);
        EXPECT_GE(fs::last_write_time(file), before);
        EXPECT_EQ(Entries(), 1u);
    }
}

TEST_F(ProjectFiles, AFailedSaveKeepsThePreviousFileByteIdentical) {
    project_->AddUserNode(L"a");
    const fs::path file = dir_ / "p.ov";
    Answer({file});
    frame_->ExecuteCommand(ID_FILE_SAVE);
    const std::string before = Bytes(file);
    ASSERT_FALSE(before.empty());

    project_->AddUserNode(L"b");
    project_->SetSerializeFails(true);
    frame_->ExecuteCommand(ID_FILE_SAVE);
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, L"保存工程失败！");
    EXPECT_EQ(prompts_[0].caption, L"错误");
    EXPECT_EQ(Bytes(file), before);
    EXPECT_EQ(Entries(), 1u) << "nothing is left beside the file";
    EXPECT_EQ(Title(), L"Orvane");
    EXPECT_EQ(frame_->currentPath(), file);
    EXPECT_TRUE(project_->IsModified());

    // Save as that fails makes no file and keeps the project's file.
    project_->SetSerializeFails(true);
    Answer({dir_ / "q.ov"});
    frame_->ExecuteCommand(ID_FILE_SAVE_AS);
    EXPECT_EQ(prompts_.size(), 2u);
    EXPECT_FALSE(fs::exists(dir_ / "q.ov"));
    EXPECT_EQ(frame_->currentPath(), file);
    // And one that works moves the project to the new file.
    Answer({dir_ / "q.ov"});
    frame_->ExecuteCommand(ID_FILE_SAVE_AS);
    EXPECT_TRUE(fs::exists(dir_ / "q.ov"));
    EXPECT_EQ(frame_->currentPath(), dir_ / "q.ov");
    EXPECT_EQ(Title(), L"q - Orvane");
}

TEST_F(ProjectFiles, YesToTheQuestionThenACancelledSaveKeepsTheProjectOpenAndUnsaved) {
    for (int command : {ID_FILE_OPEN, ID_FILE_RESET}) {
        SCOPED_TRACE(command);
        project_->SetUserNodes(2, true);
        prompts_.clear();
        dialogs_.clear();
        answer_ = IDYES;
        Answer({fs::path()});  // the save dialog is cancelled
        frame_->ExecuteCommand(command);
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_EQ(prompts_[0].text, L"是否先保存并关闭当前工程？");
        EXPECT_EQ(prompts_[0].caption, L"提示");
        ASSERT_EQ(dialogs_.size(), 1u);  // the save dialog, and no open dialog after it
        EXPECT_EQ(dialogs_[0].kind, FileDialogRequest::Save);
        EXPECT_EQ(project_->UserNodes().size(), 2u);
        EXPECT_TRUE(project_->IsModified());
        EXPECT_TRUE(frame_->currentPath().empty());
    }
    // Answered No, reset empties the project without saving.
    answer_ = IDNO;
    frame_->ExecuteCommand(ID_FILE_RESET);
    EXPECT_FALSE(project_->HasUserNodes());
    EXPECT_EQ(Title(), L"Orvane");
}

TEST_F(ProjectFiles, AFailedLoadLeavesNoCurrentPath) {
    project_->AddUserNode(L"a");
    const fs::path file = dir_ / "p.ov";
    Answer({file});
    frame_->ExecuteCommand(ID_FILE_SAVE);
    ASSERT_EQ(frame_->currentPath(), file);

    // A file that is no project container is said to be one; the project keeps its file.
    const fs::path junk = dir_ / "junk.ov";
    std::ofstream(junk, std::ios::binary) << "not a zip";
    project_->Reset();
    EXPECT_FALSE(frame_->OpenProjectFile(junk));
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].text, L"打开工程失败！");
    EXPECT_EQ(frame_->currentPath(), file);

    // A container whose loading fails part way: what came in goes again.
    Answer({file});
    frame_->ExecuteCommand(ID_FILE_SAVE_AS);
    ASSERT_EQ(frame_->currentPath(), file);
    project_->Reset();
    project_->SetSerializeFails(true);
    EXPECT_FALSE(frame_->OpenProjectFile(file));
    EXPECT_TRUE(frame_->currentPath().empty());
    EXPECT_FALSE(project_->HasUserNodes());
    EXPECT_EQ(Title(), L"Orvane");
    // A missing last project is no error.
    prompts_.clear();
    frame_->OpenLastProject();
    EXPECT_TRUE(prompts_.empty());
}

TEST_F(ProjectFiles, ALastProjectThatFailedToLoadIsKeptUntilTheProjectChanges) {
    const fs::path last = settings_.path() / "LastProject.ov";
    project_->AddUserNode(L"a");
    ASSERT_TRUE(frame_->SaveLastProject());
    const std::string container = Bytes(last);
    ASSERT_FALSE(container.empty());
    struct Case {
        const char* name;
        std::string file;
        bool loadFails;  // a container whose loading fails part way
        bool changed;    // the user changes the project before closing
        bool kept;
    };
    const Case cases[] = {
        {"no container", "not a zip", false, false, true},
        {"loading fails", container, true, false, true},
        // "否" to the question at closing keeps none of the change: the file stays too.
        {"changed since, the change declined", container, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(last, std::ios::binary | std::ios::trunc);
            out << c.file;
        }
        MakeFrame();
        prompts_.clear();
        project_->SetSerializeFails(c.loadFails);
        frame_->OpenLastProject();
        ASSERT_EQ(prompts_.size(), 1u);
        EXPECT_EQ(prompts_[0].text, L"打开工程失败！");
        EXPECT_FALSE(project_->HasUserNodes());
        if (c.changed) project_->AddUserNode(L"b");
        answer_ = IDNO;
        EXPECT_TRUE(frame_->close());
        EXPECT_EQ(Bytes(last) == c.file, c.kept);
        EXPECT_TRUE(fs::exists(last));
    }
    // Once it loads again it is the last project as before.
    MakeFrame();
    frame_->OpenLastProject();
    EXPECT_EQ(project_->UserNodes(), (std::vector<std::wstring>{L"a"}));
}

TEST_F(ProjectFiles, AProjectThatCameInWithoutSomePartsSaysSoAndIsNotSavedOver) {
    const fs::path last = settings_.path() / "LastProject.ov";
    project_->AddUserNode(L"a");
    project_->AddUserNode(L"unknown");
    ASSERT_TRUE(frame_->SaveLastProject());
    const std::string container = Bytes(last);

    MakeFrame();
    prompts_.clear();
    project_->SetLeftOutOnLoad(L"unknown");
    frame_->OpenLastProject();
    ASSERT_EQ(prompts_.size(), 1u);
    EXPECT_EQ(prompts_[0].caption, L"提示");
    EXPECT_NE(prompts_[0].text.find(L"\"unknown\""), std::wstring::npos);
    EXPECT_EQ(project_->UserNodes(), (std::vector<std::wstring>{L"a"}));
    // Closing unchanged keeps the whole file, and so does a change the user declines to keep
    // ("否" at closing).
    answer_ = IDNO;
    EXPECT_TRUE(frame_->close());
    EXPECT_EQ(Bytes(last), container);

    MakeFrame();
    project_->SetLeftOutOnLoad(L"unknown");
    frame_->OpenLastProject();
    project_->AddUserNode(L"b");
    EXPECT_TRUE(frame_->close());
    EXPECT_EQ(Bytes(last), container);
    MakeFrame();
    frame_->OpenLastProject();
    EXPECT_EQ(project_->UserNodes(), (std::vector<std::wstring>{L"a", L"unknown"}));
}

TEST_F(ProjectFiles, TheExportCommandRunsWhenTheProjectHasDataToExport) {
    frame_->ExecuteCommand(ID_EXPORT_DATA);
    project_->SetExportData(true);
    EXPECT_TRUE(frame_->QueryCommand(ID_EXPORT_DATA).enabled);
    frame_->ExecuteCommand(ID_EXPORT_DATA);
    const std::vector<std::string> events = project_->Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "export"), 1);
}

TEST_F(ProjectFiles, DroppedFilesAreRoutedByTheirExtension) {
    frame_->OpenDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/data/a.CSV")),
                              QUrl::fromLocalFile(QStringLiteral("/data/x.y/trace"))},
                             QPoint(30, 40));
    const QPoint none = frame_->mapToGlobal(QPoint(-1, -1));
    const std::string at = std::to_string(none.x()) + " " + std::to_string(none.y());
    std::vector<std::string> imports;
    for (const std::string& e : project_->Events()) {
        if (e.rfind("import", 0) == 0) imports.push_back(e);
    }
    // Two files: no point for either; a dot in a folder name is no extension.
    EXPECT_EQ(imports,
              (std::vector<std::string>{"import csv a " + at, "import trace trace " + at}));

    // One file keeps its drop point.
    frame_->OpenDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/data/b.bin"))}, QPoint(30, 40));
    const QPoint point = frame_->mapToGlobal(QPoint(30, 40));
    EXPECT_EQ(project_->Events().back(),
              "import bin b " + std::to_string(point.x()) + " " + std::to_string(point.y()));

    // Drops are refused while a run goes on.
    frame_->ExecuteCommand(ID_PROJECT_RUN);
    const size_t events = project_->Events().size();
    frame_->OpenDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/data/c.bin"))}, QPoint());
    EXPECT_EQ(project_->Events().size(), events);
}

// The program's own folder: the version list in the list view plug-in, shown by its command.
TEST(VersionView, TheVersionCommandShowsTheListFilledFromTheProgramFolder) {
    App();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    testsupport::TempFolder settings;
    FrameOptions options;
    options.settingsDir = settings.path();
    options.restoreLayout = false;
    options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) { return true; };
    CMainFrame frame(std::move(options));
    ASSERT_TRUE(frame.Create());
    frame.show();
    QApplication::processEvents();
    IView* view = frame.project()->GetBuiltinView(200);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(frame.QueryCommand(ID_VERSION_VIEW).enabled);
    CViewPane* pane = frame.PaneOfView(view);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("版本管理"));
    EXPECT_EQ(frame.dockWidgetArea(pane), Qt::LeftDockWidgetArea);

    // Hidden and shown again by the command; shown, the list fills.
    frame.ExecuteCommand(ID_VERSION_VIEW);
    EXPECT_FALSE(frame.IsViewVisible(view));
    frame.ExecuteCommand(ID_VERSION_VIEW);
    QApplication::processEvents();
    EXPECT_TRUE(frame.IsViewVisible(view));
    auto* table = view->GetHwnd()->findChild<QTableView*>(QStringLiteral("ListTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->columnCount(), 4);  // and the hidden column
    ASSERT_GE(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("Orvane"));
    EXPECT_EQ(table->model()->index(0, 2).data().toString(), QStringLiteral("3.0.0"));
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/version_list.png"));
    frame.close();
}


// The about box and the help, from the installed tree: the box names the product and this
// build's version; help shows the installed document of the user's language in a window of
// its own, whose table of contents reaches every section.
TEST(AboutAndHelp, TheAboutBoxAndTheHelpDocumentOfTheInstalledTree) {
    App();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    testsupport::TempFolder settings;
    FrameOptions options;
    options.settingsDir = settings.path();
    options.restoreLayout = false;
    options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) { return true; };
    CMainFrame frame(std::move(options));
    ASSERT_TRUE(frame.Create());
    frame.show();
    QApplication::processEvents();
    fs::create_directories(SHELL_ARTIFACTS);

    ASSERT_TRUE(frame.QueryCommand(ID_APP_ABOUT).enabled);
    QString product, version, helpLink;
    bool boxSeen = false;
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        boxSeen = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("关于"));
        product = box->findChild<QLabel*>(QStringLiteral("AboutProduct"))->text();
        version = box->findChild<QLabel*>(QStringLiteral("AboutVersion"))->text();
        if (auto* link = box->findChild<QLabel*>(QStringLiteral("AboutLink1001")))
            helpLink = link->text();
        box->grab().save(QStringLiteral(SHELL_ARTIFACTS "/about_box.png"));
        // Its link to the help closes the box and opens the help.
        auto* link = box->findChild<QLabel*>(QStringLiteral("AboutLink1001"));
        if (link != nullptr) emit link->linkActivated(QStringLiteral("orvane-help:"));
    });
    frame.ExecuteCommand(ID_APP_ABOUT);  // returns once the box is closed
    ASSERT_TRUE(boxSeen);
    EXPECT_TRUE(product.contains(QStringLiteral("Orvane"))) << product.toStdString();
    EXPECT_TRUE(version.contains(QStringLiteral("3.0.0"))) << version.toStdString();
    EXPECT_TRUE(helpLink.contains(QStringLiteral("帮助"))) << helpLink.toStdString();

    CHelpWindow* help = frame.helpWindow();
    ASSERT_NE(help, nullptr) << "the box's link opened the help";
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->file(), CMainFrame::HelpFile());
    const QString shown = help->browser()->toPlainText();
    // What the document covers, whichever of the two languages it is in.
    const bool chinese = shown.contains(QStringLiteral("第一次采集"));
    for (const char* section :
         chinese ? std::vector<const char*>{"各个窗格的作用", "第一次采集", "触发", "协议解码",
                                            "查找", "导出数据"}
                 : std::vector<const char*>{"What each pane does", "A first capture", "Triggers",
                                            "Protocol decoders", "Search", "Exporting data"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(section))) << section;
    help->grab().save(QStringLiteral(SHELL_ARTIFACTS "/help_window.png"));

    // Both documents are installed, and every link of their contents leads to a section.
    for (const char* language : {"1033", "2052"}) {
        const fs::path file = fs::path(ORVANE_BIN_DIR) / "Languages" / language / "Orvane.html";
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        ASSERT_TRUE(help->Open(file));
        const QString html = help->browser()->document()->toHtml();
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = 0, links = 0;
        while ((at = text.find("href=\"#", at)) != std::string::npos) {
            at += 7;
            const std::string anchor = text.substr(at, text.find('"', at) - at);
            EXPECT_NE(text.find("name=\"" + anchor + "\""), std::string::npos)
                << language << ": #" << anchor;
            ++links;
        }
        EXPECT_GE(links, 12u) << language;
        // A link of the contents moves the page to its section.
        help->browser()->verticalScrollBar()->setValue(0);
        emit help->browser()->anchorClicked(QUrl(QStringLiteral("#export")));
        QApplication::processEvents();
        EXPECT_GT(help->browser()->verticalScrollBar()->value(), 0) << language;
    }

    // Without the document, help says so and opens nothing.
    testsupport::TempFolder empty;
    platform::SetProgramDir(empty.path().string());
    std::vector<std::wstring> texts;
    {
        platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
        help->close();
        frame.ExecuteCommand(ID_HELP);
    }
    platform::SetProgramDir(ORVANE_BIN_DIR);
    EXPECT_EQ(texts, std::vector<std::wstring>{L"帮助文件不存在或损坏，请重新安装程序！"});
    EXPECT_FALSE(help->isVisible());
    frame.close();
}

// A sheet of one edit item that takes every value.
class OneItemSheet final : public IPropertyAccess {
public:
    BOOL GetProperties(std::wstring* xml) override {
        ++gets;
        *xml = L"<S CAPTION=\"s\"><I NAME=\"v\" CTYPE=\"edit\" VALUE=\"" + value + L"\"/></S>";
        return TRUE;
    }
    BOOL SetProperty(const wchar_t*, const wchar_t* v, std::wstring*) override {
        value = v;
        return TRUE;
    }
    void ClearShown() override { ++cleared; }
    std::wstring value = L"1";
    int gets = 0;
    int cleared = 0;
};

TEST_F(Frame, PropertySheetsShowInThePropertyPane) {
    frame_->ExecuteCommand(ID_VIEW_PROPERTIES);  // closes the pane
    ASSERT_FALSE(frame_->propertyPane()->isVisible());
    OneItemSheet sheet;
    EXPECT_EQ(frame_->ShowProperties(&sheet, L"SHOW"), 0);
    EXPECT_TRUE(frame_->propertyPane()->isVisible());
    auto* pane = frame_->propertyPane()->findChild<CPropertiesPane*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->current(), &sheet);
    const QModelIndex item = pane->grid()->model()->IndexOf(L"/S/I[@NAME=\"v\"]");
    ASSERT_TRUE(item.isValid());
    pane->grid()->model()->setData(item, QStringLiteral("2"), Qt::EditRole);
    EXPECT_EQ(sheet.value, L"2");
    EXPECT_EQ(frame_->RefreshProperties(), 0);
    EXPECT_EQ(sheet.gets, 2);
    EXPECT_EQ(frame_->ShowProperties(nullptr, nullptr), 0);
    EXPECT_EQ(sheet.cleared, 1);
    EXPECT_EQ(pane->grid()->model()->rowCount(), 0);
}

}  // namespace
