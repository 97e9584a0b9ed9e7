// The hardware list in the list view plug-in the program ships (Views/Mossel.so): the rows,
// the tool bar and the cell read reach the view through the shared list interface, and the
// view's button clicks reach the hardware list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTableView>
#include <filesystem>

#include "Orvane/devmgr/HardwareManager.h"
#include "Orvane/devmgr/tests/devmgr_fakes.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;
using devmgr_test::Eventually;
using devmgr_test::FakeClient;
using devmgr_test::OneViewFrame;

namespace {

// The text of configured column `column` (the list's column 0 is its hidden column).
QString Cell(QTableView* table, int row, int column) {
    return table->model()->index(row, column + 1).data().toString();
}

}  // namespace

TEST(HardwareListView, ShowsTheServersDevicesAndAnswersItsButtons) {
    App();
    platform::Library library = platform::LoadLibrary(
        (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Mossel.so").wstring());
    ASSERT_TRUE(library) << platform::WideToUtf8(platform::LastLoadError());
    auto create = library.GetExportAs<IView* (*)()>("CreateView");
    ASSERT_NE(create, nullptr);
    IView* view = create();
    ASSERT_NE(view, nullptr);
    QWidget* window = view->Create(nullptr);
    ASSERT_NE(window, nullptr);

    OneViewFrame frame;
    frame.view = view;
    ProjectHost host{&frame, nullptr};
    auto* client = new FakeClient;
    client->devices = {{4097, {4622, L"Jarnel", false}}, {8193, {32, L"Nustek", true}}};
    {
        CHardwareManager list(&host, std::unique_ptr<IServerClient>(client));
        ASSERT_TRUE(list.Open());
        auto* table = window->findChild<QTableView*>(QStringLiteral("ListTable"));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->model()->columnCount(), 4);
        EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("类型"));
        ASSERT_TRUE(Eventually([&] {
            list.Refresh();
            return table->model()->rowCount() == 2;
        }));
        const QStringList rows[] = {
            {QStringLiteral("Jarnel"), QStringLiteral("4097"), QStringLiteral("空闲")},
            {QStringLiteral("Nustek"), QStringLiteral("8193"), QStringLiteral("已用")}};
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                EXPECT_EQ(Cell(table, row, column), rows[row][column]) << row << "," << column;
            }
        }

        auto* start = window->findChild<QAbstractButton*>(QStringLiteral("START_SERVER"));
        auto* stop = window->findChild<QAbstractButton*>(QStringLiteral("STOP_SERVER"));
        ASSERT_NE(start, nullptr);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(start->text(), QStringLiteral("重启服务"));
        EXPECT_TRUE(stop->isEnabled());
        start->click();
        EXPECT_EQ(client->stops, 1) << "a running server is restarted";
        EXPECT_EQ(client->starts, 1);
        stop->click();
        EXPECT_EQ(client->stops, 2);
        list.Refresh();
        EXPECT_EQ(start->text(), QStringLiteral("启动服务"));
        EXPECT_FALSE(stop->isEnabled());

        // A click on a row's button frees the device whose id the view gives for the row.
        IPallixCallBack* callback = &list;
        callback->OnCellChanged(1, L"ColBtnClick", L"");
        {
            std::lock_guard g(client->m);
            EXPECT_EQ(client->unlocked, (std::vector<uint32_t>{8193}));
        }
        list.Close();
    }
    EXPECT_EQ(frame.closed, 1);
    view->Release();
}
