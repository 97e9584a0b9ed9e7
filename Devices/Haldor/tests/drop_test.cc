// A data file dropped on the main window, in the program's own frame over the installed tree:
// the file becomes a stored-data source node that loads it and takes the file's name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Devices/Haldor/tests/FileBuilders.h"
#include "Devices/Haldor/tests/InstalledCatalogue.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"
#include "common/propgrid/PropertiesPane.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

namespace {

namespace fs = std::filesystem;
using namespace Orvane3;

using testsupport::SpinUntil;
using testsupport::SpinUntilStill;

// Drives a real main window over the installed tree by dropping files on it and watching what the
// project, the property pane and the message boxes show. Each test builds its own catalogue,
// project and frame, and hands the project to the frame through the options before the window is
// created. The drop itself returns before the load is finished, so the first test spins the event
// loop until the node carries the file's name, and only then reads its bus and its settings sheet.
// The second test needs no such wait, because a refusal must come within the drop call.
TEST(DroppedFile, BecomesAStoredDataSourceThatLoadsIt) {
    App();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    // The folders and the catalogue are declared before the frame, so they are destroyed after it;
    // the project holds only a plain pointer to the catalogue.
    testsupport::TempFolder settings, data;
    haldor_test::InstalledCatalogue catalogue;
    ProjectOptions project;
    project.requireProjectView = false;
    project.deviceManager = &catalogue;
    FrameOptions options;
    auto owned = std::make_unique<COVFrameProject>(std::move(project));
    // Taken before the move, since the project is reached through this pointer later while the
    // frame's side owns it. It must not be used once the frame is gone.
    COVFrameProject* frameProject = owned.get();
    options.project = std::move(owned);
    options.settingsDir = settings.path();
    options.restoreLayout = false;
    options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) { return true; };
    CMainFrame frame(std::move(options));
    ASSERT_TRUE(frame.Create());
    frame.show();

    haldor_test::Capture c;
    // Value 3 holds from 0 to 100, 1 from 100 to 150 and 2 from 150 to 400, so the loaded bus has
    // to end at 400.
    c.values = {3, 1, 2};
    c.bounds = {0, 100, 150, 400};
    const fs::path file = data.path() / "dropped run.qmr";
    std::ofstream(file, std::ios::binary) << haldor_test::CaptureA(c);
    frame.OpenDroppedFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))},
                           QPoint(40, 40));

    COVProject& p = frameProject->Project();
    CBaseDevice* node = nullptr;
    // The number alone is not enough: the node can exist before its load is seen, so the wait also
    // asks for the name, which is the file's name without ".qmr".
    ASSERT_TRUE(SpinUntil([&] {
        node = p.FindDevice(101);
        return node && node->GetName() == L"dropped run";
    })) << "the node takes the file's name once the periodic refresh has seen the load: "
        << (node ? platform::WideToUtf8(node->GetName() + L" " + node->GetModule()->GetState())
                 : std::string("no node"));
    uint32_t bus = 0;
    // A capture's bus is named "BUS"; its number is the key for both opening and closing the data
    // manager below.
    ASSERT_TRUE(node->GetModule()->GetOutBusDataId(L"BUS", &bus));
    IDataManagerFactory* factory = nullptr;
    ASSERT_TRUE(p.GetSharedObject(L"DATA_FACTORY", reinterpret_cast<void**>(&factory)));
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(factory->OpenReadDataManager(bus, &reader));
    int64_t end = 0;
    reader->GetEnd(&end);
    factory->CloseDataManager(bus);
    EXPECT_EQ(end, 400);
    EXPECT_NE(node->GetModule()->GetState().find(L"STATUSES VALUE=\"READY\""), std::wstring::npos);
    // The module's settings sheet in the property pane, with the file's path.
    EXPECT_TRUE(node->GetModule()->Command(L""));
    auto* pane = frame.propertyPane()->findChild<CPropertiesPane*>();
    ASSERT_NE(pane, nullptr);
    // Gives the value cell, column 1, of the row with this caption, or an invalid index when no
    // such row is shown. Every check searches afresh, because an index kept from before an edit
    // may no longer fit the model.
    auto row = [&](const QString& caption) {
        QAbstractItemModel* model = pane->grid()->model();
        // A std::function, since the lambda has to call itself to go down into the groups, such as
        // the one that holds the playback speed.
        std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex name = model->index(r, 0, parent);
                if (name.data().toString() == caption) return model->index(r, 1, parent);
                if (QModelIndex found = walk(name); found.isValid()) return found;
            }
            return QModelIndex();
        };
        return walk({});
    };
    ASSERT_TRUE(SpinUntil([&] { return row(QStringLiteral("打开方式")).isValid(); }));
    SpinUntilStill(&frame);
    // Saving a picture does not create missing folders, so the folder has to exist first.
    fs::create_directories(HALDOR_ARTIFACTS);
    frame.grab().save(QStringLiteral(HALDOR_ARTIFACTS "/dropped_data_file.png"));

    // Choosing playback shows its speed at once, and a ".bin" name asks for the file's type,
    // without the sheet being opened again.
    EXPECT_FALSE(row(QStringLiteral("回放速度")).isValid());
    EXPECT_FALSE(row(QStringLiteral("文件类型")).isValid());
    // The editor takes the option's position, not its caption: "1" is the second entry of "打开;回放",
    // and the cell then shows 回放.
    ASSERT_TRUE(pane->grid()->model()->setData(row(QStringLiteral("打开方式")), QStringLiteral("1"),
                                               Qt::EditRole));
    EXPECT_TRUE(SpinUntil([&] { return row(QStringLiteral("回放速度")).isValid(); },
                          std::chrono::seconds(2)));
    EXPECT_EQ(row(QStringLiteral("打开方式")).data().toString(), QStringLiteral("回放"));
    // No file of this name is written; the name's ending alone has to bring up the file type row.
    const QString plain = QString::fromStdString((data.path() / "run.bin").string());
    ASSERT_TRUE(pane->grid()->model()->setData(row(QStringLiteral("文件位置")), plain, Qt::EditRole));
    EXPECT_TRUE(SpinUntil([&] { return row(QStringLiteral("文件类型")).isValid(); },
                          std::chrono::seconds(2)));
    EXPECT_EQ(row(QStringLiteral("文件位置")).data().toString(), plain);
    frame.grab().save(QStringLiteral(HALDOR_ARTIFACTS "/data_source_playback.png"));
    frame.close();
}

// A FIFO dropped as a capture or a data export is refused at once with the box, instead of
// holding the window until some program writes into it.
TEST(DroppedFile, AFifoIsRefusedAtOnce) {
    App();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    testsupport::TempFolder settings, data;
    haldor_test::InstalledCatalogue catalogue;
    ProjectOptions project;
    project.requireProjectView = false;
    project.deviceManager = &catalogue;
    FrameOptions options;
    options.project = std::make_unique<COVFrameProject>(std::move(project));
    options.settingsDir = settings.path();
    options.restoreLayout = false;
    options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) { return true; };
    CMainFrame frame(std::move(options));
    ASSERT_TRUE(frame.Create());
    frame.show();
    std::vector<std::wstring> boxes;
    // Answers each box in place of a user and keeps its text, so that the test cannot stall on an
    // open box.
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });

    for (const char* name : {"pipe.qmr", "pipe.ovd"}) {
        SCOPED_TRACE(name);
        boxes.clear();
        const fs::path fifo = data.path() / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Should the window wait for a writer after all, one comes after three seconds.
        std::atomic<bool> dropped{false};
        std::thread writer([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!dropped && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // With O_NONBLOCK this open fails at once when nobody is reading the FIFO, which is
            // the normal case after a refusal. If the window is stuck in its own open, the call
            // succeeds and releases it.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        });
        const auto start = std::chrono::steady_clock::now();
        frame.OpenDroppedFiles({QUrl::fromLocalFile(QString::fromStdString(fifo.string()))},
                               QPoint(40, 40));
        const auto took = std::chrono::steady_clock::now() - start;
        // Set before the join, so the thread leaves its loop within about 10 ms instead of using
        // up its three seconds.
        dropped = true;
        writer.join();
        // The limit lies below the writer's three seconds, so a drop that had to be released by
        // the writer fails here.
        EXPECT_LT(took, std::chrono::seconds(2)) << "the drop waited for a writer";
        EXPECT_EQ(boxes, std::vector<std::wstring>{L"打开文件失败，请检查文件路径。"});
    }
    frame.close();
}

}  // namespace
