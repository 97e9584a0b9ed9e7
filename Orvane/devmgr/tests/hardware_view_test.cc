// The hardware list in the list view plug-in the program ships (Views/Mossel.so): the rows,
// the tool bar and the cell read reach the view through the shared list interface, and the
// view's button clicks reach the hardware list; a device left marked in use on the real
// device server is freed with a click on its row's button.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "Orvane/devmgr/HardwareManager.h"
#include "Orvane/devmgr/tests/devmgr_fakes.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/Wait.h"

using namespace Orvane3;
using testsupport::SpinUntil;
using devmgr_test::FakeClient;
using devmgr_test::OneViewFrame;

namespace {

// The text of configured column `column` (the list's column 0 is its hidden column).
QString Cell(QTableView* table, int row, int column) {
    return table->model()->index(row, column + 1).data().toString();
}

// The user clicks the button of a row (the fourth configured column).
void ClickFree(QTableView* table, int row) {
    const QPoint at = table->visualRect(table->model()->index(row, 4)).center();
    QTest::mouseMove(table->viewport(), at);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

// The list view plug-in of the installed tree and its window.
class MosselView {
public:
    MosselView() {
        App();
        library_ = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Mossel.so").wstring());
        EXPECT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<IView* (*)()>("CreateView");
        EXPECT_NE(create, nullptr);
        view_ = create ? create() : nullptr;
        window_ = view_ ? view_->Create(nullptr) : nullptr;
        if (window_) {
            window_->resize(320, 240);
            window_->show();
        }
    }
    ~MosselView() {
        if (view_) view_->Release();
    }
    IView* view() const { return view_; }
    QWidget* window() const { return window_; }
    QTableView* Table() const {
        return window_ ? window_->findChild<QTableView*>(QStringLiteral("ListTable")) : nullptr;
    }

private:
    platform::Library library_;
    IView* view_ = nullptr;
    QWidget* window_ = nullptr;
};

}  // namespace

TEST(HardwareListView, ShowsTheServersDevicesAndAnswersItsButtons) {
    MosselView mossel;
    IView* view = mossel.view();
    ASSERT_NE(mossel.window(), nullptr);
    QWidget* window = mossel.window();

    OneViewFrame frame;
    frame.view = view;
    ProjectHost host{&frame, nullptr};
    auto* client = new FakeClient;
    client->devices = {{4097, {4622, L"Jarnel", false}}, {8193, {32, L"Nustek", true}}};
    {
        CHardwareManager list(&host, std::unique_ptr<IServerClient>(client));
        ASSERT_TRUE(list.Open());
        auto* table = mossel.Table();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->model()->columnCount(), 5);
        EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("类型"));
        EXPECT_EQ(table->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("释放"));
        ASSERT_TRUE(SpinUntil([&] {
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

        // The button of the free device does nothing; that of the one in use frees it.
        ClickFree(table, 0);
        ClickFree(table, 1);
        {
            std::lock_guard g(client->m);
            EXPECT_EQ(client->unlocked, (std::vector<uint32_t>{8193}));
        }
        list.Close();
    }
    EXPECT_EQ(frame.closed, 1);
}

// A program that ended without letting its analyzer go leaves it marked in use on the device
// server; the user frees it with the button of its row, and the list shows it free.
TEST(HardwareListView, FreesADeviceLeftInUseOnTheDeviceServer) {
    testsupport::TempFolder folder("hardware-list");
    const std::filesystem::path simulator = folder.path() / "Simulator.xml";
    tessaly_test::WriteFile(simulator,
                            tessaly_test::SimulatorText({tessaly_test::Analyzer(0x1001, 4622, 11),
                                                         tessaly_test::Analyzer(0x2001, 32, 12)}));
    const uint16_t port = tessaly_test::FreePort();
    auto server = tessaly_test::StartSimulatedServer(port, simulator, folder.path());
    ASSERT_TRUE(tessaly_test::WaitListening(port));
    quillan::ServerClient other(port, tessaly_test::InstalledServer());
    ASSERT_TRUE(other.Update());
    auto inUse = [&](uint32_t id) {
        std::wstring info;
        other.GetDeviceInfo(id, info);
        return info.find(L"<ISUSING>1</ISUSING>") != std::wstring::npos;
    };
    std::wstring reply;
    ASSERT_TRUE(other.LockDevice(0x2001, reply)) << "the program that then ended";

    MosselView mossel;
    ASSERT_NE(mossel.window(), nullptr);
    OneViewFrame frame;
    frame.view = mossel.view();
    ProjectHost host{&frame, nullptr};
    {
        CHardwareManager list(
            &host, std::make_unique<quillan::ServerClient>(port, tessaly_test::InstalledServer()));
        ASSERT_TRUE(list.Open());
        QTableView* table = mossel.Table();
        ASSERT_NE(table, nullptr);
        auto row = [&](const QString& id) {
            for (int r = 0; r < table->model()->rowCount(); ++r)
                if (Cell(table, r, 1) == id) return r;
            return -1;
        };
        auto state = [&](const QString& id) {
            list.Refresh();
            QApplication::processEvents();
            const int r = row(id);
            return r < 0 ? QString() : Cell(table, r, 2);
        };
        const QString held = QString::number(0x2001), free = QString::number(0x1001);
        ASSERT_TRUE(SpinUntil([&] { return state(held) == QStringLiteral("已用"); }));
        EXPECT_EQ(state(free), QStringLiteral("空闲"));
        std::filesystem::create_directories(HARDWARE_ARTIFACTS);
        mossel.window()->grab().save(
            QStringLiteral(HARDWARE_ARTIFACTS "/hardware_list_in_use.png"));

        ClickFree(table, row(free));
        ClickFree(table, row(held));
        EXPECT_TRUE(SpinUntil([&] { return !inUse(0x2001); })) << "the server freed it";
        EXPECT_FALSE(inUse(0x1001)) << "the free one stays free";
        EXPECT_TRUE(SpinUntil([&] { return state(held) == QStringLiteral("空闲"); }));
        mossel.window()->grab().save(QStringLiteral(HARDWARE_ARTIFACTS "/hardware_list_freed.png"));
        list.Close();
    }
    std::string stopped;
    other.Exchange(R"(<COMMAND VALUE="STOP"/>)", stopped);
    server->WaitExit(3000);
}
