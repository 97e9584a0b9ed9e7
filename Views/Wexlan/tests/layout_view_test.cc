// The layout view as the program loads it (Views/Wexlan.so), offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "common/IView.h"
#include "common/IWexlan.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

class Sink final : public IWexlanCallBack {
public:
    void OnNotify(const wchar_t* control, const wchar_t* type) override {
        events.emplace_back(std::wstring(control) + L":" + type);
    }
    std::vector<std::wstring> events;
};

constexpr const wchar_t* kLayout =
    L"<INFO><VerticalLayout name=\"main\" bkcolor=\"#FFF4F4F4\" inset=\"8,8,8,8\" "
    L"childpadding=\"6\">"
    L"<Label name=\"title\" text=\"查找初始化\" textcolor=\"#FF000080\" height=\"24\"/>"
    L"<HorizontalLayout height=\"28\" childpadding=\"4\">"
    L"<Edit name=\"value\" text=\"12\"/>"
    L"<Button name=\"ok\" text=\"确定\" width=\"70\" bordersize=\"1\" bordercolor=\"#FF3060A0\" "
    L"borderround=\"3,3\"/>"
    L"</HorizontalLayout>"
    L"<Option name=\"opt\" text=\"区分大小写\"/>"
    L"<Label name=\"logo\" height=\"32\"/>"
    L"</VerticalLayout></INFO>";

class LayoutView : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library_ = platform::LoadPluginLibrary(L"Views\\Wexlan.dll", {L"Views"});
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_TRUE(create);
        view = create();
        ASSERT_TRUE(view);
        const wchar_t* name = kWexlanInterfaceName;
        void* answer = nullptr;
        ASSERT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                reinterpret_cast<LPARAM>(&answer)),
                  1);
        layout = static_cast<IWexlan*>(answer);
        ASSERT_TRUE(layout);
    }
    void TearDown() override {
        if (view) view->Release();
    }
    void Open() {
        window = view->Create(&parent);
        ASSERT_TRUE(window);
        window->resize(360, 160);
        parent.resize(360, 160);
        parent.show();
        QApplication::processEvents();
    }
    std::wstring Get(const wchar_t* control, const wchar_t* attribute, int* result = nullptr) {
        std::wstring value = L"(none)";
        const int r = layout->GetAttribute(control, attribute, &value);
        if (result) *result = r;
        return r ? value : L"(none)";
    }
    template <class W>
    W* Control(const char* name) {
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    platform::Library library_;
    bool app_ = (App(), true);  // before any widget
    QWidget parent;
    IView* view = nullptr;
    IWexlan* layout = nullptr;
    HWND window = nullptr;
};

TEST_F(LayoutView, EventsAndInfo) {
    ViewInfo info;
    ASSERT_TRUE(view->GetInfo(&info));
    EXPECT_EQ(std::wstring(info.name), L"");
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_COMMAND, 1, 0), 1);
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_UPDATE_UI, 1, 0), 1);
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0), kEventNotHandled);
    const wchar_t* other = L"IAubrel";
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
    ASSERT_NO_FATAL_FAILURE(Open());
    auto* ok = Control<QPushButton>("ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(ok->width(), 70);

    // Stored attributes; one the live control has only from its defaults is not stored.
    EXPECT_EQ(Get(L"ok", L"text"), L"确定");
    EXPECT_EQ(Get(L"title", L"height"), L"24");
    int result = -1;
    EXPECT_EQ(Get(L"ok", L"enabled", &result), L"(none)");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Get(L"nosuch", L"text", &result), L"(none)");
    EXPECT_EQ(result, 0);

    // Set, then read back; the live control shows it.
    EXPECT_EQ(layout->SetAttribute(L"ok", L"text", L"开始"), 1);
    EXPECT_EQ(Get(L"ok", L"text"), L"开始");
    EXPECT_EQ(ok->text(), QStringLiteral("开始"));
    EXPECT_EQ(layout->SetAttribute(L"value", L"enabled", L"false"), 1);
    EXPECT_FALSE(Control<QLineEdit>("value")->isEnabled());
    EXPECT_EQ(Get(L"value", L"enabled"), L"false");
    EXPECT_EQ(layout->SetAttribute(L"nosuch", L"text", L"x"), 0);
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(QColor(30, 120, 200));
    EXPECT_EQ(layout->AddImage(&picture, L"mainbitmap"), 1);
    EXPECT_EQ(layout->SetAttribute(L"logo", L"bkimage", L"file='mainbitmap' source='0,0,24,24'"),
              1);
    EXPECT_FALSE(Control<QLabel>("logo")->pixmap().isNull());

    // Clicks reach the sink, with the control's name.
    Sink sink;
    EXPECT_EQ(layout->SetCallBack(&sink), 1);
    QTest::mouseClick(ok, Qt::LeftButton);
    auto* option = Control<QCheckBox>("opt");
    ASSERT_TRUE(option);
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
    EXPECT_EQ(sink.events, (std::vector<std::wstring>{L"ok:click", L"opt:selectchanged"}));
    fs::create_directories(ORVANE_ARTIFACTS);
    EXPECT_TRUE(window->grab().save(QStringLiteral(ORVANE_ARTIFACTS "/wexlan_layout.png")));
    layout->SetCallBack(nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(sink.events.size(), 2u) << "no sink, no notifications";

    // A second layout keeps the controls on screen and replaces the stored attributes.
    EXPECT_EQ(layout->SetLayout(L"<INFO><Button name=\"other\" text=\"b\"/></INFO>"), 1);
    EXPECT_TRUE(Control<QPushButton>("ok"));
    EXPECT_FALSE(Control<QPushButton>("other"));
    EXPECT_EQ(Get(L"ok", L"text"), L"(none)");
    EXPECT_EQ(Get(L"other", L"text"), L"b");
}

}  // namespace
