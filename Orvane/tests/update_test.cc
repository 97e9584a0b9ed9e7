// The update check of the main frame with the real launcher: the updater beside the program
// is started by the schedule, with "/SilentCheck" unless the user asked, the frame never
// waits for it and takes no notice of how it ends, and a missing updater changes nothing but
// the time of the last check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Orvane/frame/MainFrame.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

// The lines the updater wrote: one per start with its arguments, and "end" when it ended.
std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(UpdateCheck, TheUpdaterBesideTheProgramStartsByTheScheduleAndIsNeverWaitedFor) {
    App();
    testsupport::TempFolder folder("update_check");
    const fs::path bin = folder.path() / "bin";
    const fs::path settings = folder.path() / "settings";
    fs::create_directories(bin);
    const fs::path record = folder.path() / "updater.txt";
    const fs::path updater = bin / "update";
    {
        // An updater that takes its time and then fails: the frame is told neither.
        std::ofstream script(updater);
        script << "#!/bin/sh\necho \"start $*\" >> '" << record.string() << "'\nsleep 1\n"
               << "echo end >> '" << record.string() << "'\nexit 3\n";
    }
    ::chmod(updater.c_str(), 0755);
    platform::SetProgramDir(bin);
    int boxes = 0;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest&) {
        ++boxes;
        return IDOK;
    });
    auto ended = [&](size_t starts) {
        const std::vector<std::string> lines = Lines(record);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), "end")) == starts;
    };

    FrameOptions options;  // no launcher handed in: the frame's own
    options.settingsDir = settings;
    options.restoreLayout = false;
    const auto before = std::chrono::steady_clock::now();
    auto frame = std::make_unique<CMainFrame>(std::move(options));
    ASSERT_TRUE(frame->Create());
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "the frame did not wait for the updater";
    // No setting file yet: a check at every start, silent.
    ASSERT_TRUE(SpinUntil([&] { return !Lines(record).empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(Lines(record).front(), "start /SilentCheck");
    const int64_t checked = frame->settings().lastCheck;
    EXPECT_GT(checked, 0);

    // "软件升级": at once and not silent, whatever the schedule.
    frame->ExecuteCommand(ID_UPDATE_NOW);
    ASSERT_TRUE(SpinUntil([&] { return Lines(record).size() >= 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(Lines(record)[1], "start ");
    // "每天一次" right after a check: no check.
    frame->ExecuteCommand(ID_UPDATE_TYPE_FIRST + 1);
    EXPECT_EQ(frame->settings().updateType, 1u);
    ASSERT_TRUE(SpinUntil([&] { return ended(2); }, std::chrono::seconds(10)));
    EXPECT_EQ(Lines(record).size(), 4u) << "two starts, two ends, no third start";
    EXPECT_EQ(boxes, 0) << "how the updater ended is none of the frame's business";

    // Without an updater the time of the check moves on all the same, and nothing is said.
    fs::remove(updater);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    frame->ExecuteCommand(ID_UPDATE_NOW);
    EXPECT_GT(frame->settings().lastCheck, checked);
    EXPECT_EQ(boxes, 0);
    frame.reset();
    platform::SetProgramDir({});
}

}  // namespace
