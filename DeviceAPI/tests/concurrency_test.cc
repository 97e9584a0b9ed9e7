// The threads a driver is called from: the capture thread, the 200 ms status poll, the image
// download on a pool thread, and abort and progress of a read-out from other threads.  Every
// loop is bounded by a count.
#include <gtest/gtest.h>

#include <thread>

#include "DeviceAPI/DataParser.h"
#include "DeviceAPI/ThessenBase.h"
#include "data_set.h"
#include "platform/text.h"
#include "sim_rig.h"

using namespace Orvane3;

TEST(DriverThreads, ImageDownloadsBesideTheStatusPoll) {
    rig::SimRig sim("<SIGNALS POLLS=\"2\"><CLOCK CHANNEL=\"0\" PERIOD=\"4\"/></SIGNALS>");
    CThessenBase base(*FindModel(L"Jarnel"), rig::DriverFolder());
    base.SetLibraries(sim.protocol(), sim.io());
    std::atomic<bool> done{false};
    std::thread poll([&] {
        CThessenParam p(*FindModel(L"Jarnel"));
        p.SAMPLEFREQ = 100000000;
        uint32_t status[3];
        for (int i = 0; i < 2000 && !done; ++i) {
            if (base.IsDownloading()) continue;  // no hardware access while the FPGA loads
            base.ReadStatus(status);
            base.LoadImage(p);
            (void)base.LoadedImage();
        }
    });
    CThessenParam p(*FindModel(L"Jarnel"));
    p.MEMORYSIZE = 4096;
    for (int i = 0; i < 40; ++i) {
        p.SAMPLEFREQ = i % 2 ? 250000000 : 100000000;
        EXPECT_TRUE(base.LoadImage(p));
        EXPECT_TRUE(base.SetMemory(p) && base.SetClock(p, 0xFFFF) && base.Reset() &&
                    base.StartCapture(p));
        base.Halt();
    }
    done = true;
    poll.join();
    base.WaitForImage();
    const std::wstring loaded = base.LoadedImage();
    EXPECT_TRUE(loaded == platform::PathToWide(base.ImagePath(1)) ||
                loaded == platform::PathToWide(base.ImagePath(2)));
    EXPECT_GE(sim.analyzer().DownloadCount(), 1);
    EXPECT_FALSE(base.IsDownloading());
}

TEST(DriverThreads, AbortAndProgressDuringAReadOut) {
    rig::SimRig sim(
        "<SIGNALS POLLS=\"0\"><CLOCK CHANNEL=\"0\" PERIOD=\"64\"/><NOISE CHANNEL=\"5\" "
        "EVERY=\"100\"/></SIGNALS>");
    CThessenBase base(*FindModel(L"Jarnel"), rig::DriverFolder());
    base.SetLibraries(sim.protocol(), sim.io());
    auto p = std::make_shared<CThessenParam>(*FindModel(L"Jarnel"));
    p->MEMORYSIZE = 1 << 20;  // 64 chunks
    p->SAMPLEFREQ = 100000000;
    ASSERT_TRUE(base.SetMemory(*p) && base.Reset() && base.StartCapture(*p) && base.Halt());
    CDataParser parser(base);
    for (int round = 0; round < 2; ++round) {
        rig::DataSet data;
        std::atomic<bool> finished{false};
        std::thread watcher([&] {
            // The count of the last read-out stays until the next one starts counting.
            bool started = false;
            for (int i = 0; i < 10000000 && !finished; ++i) {
                const uint32_t now = parser.GetProgress();
                EXPECT_LE(now, 100u);
                started = started || now < 100;
                if (round == 1 && started && now >= 10) {
                    parser.Abort();
                    break;
                }
            }
        });
        EXPECT_TRUE(parser.Parse(p, data.readers, data.writers));
        finished = true;
        watcher.join();
        // Whatever was read is one contiguous series of runs from position 0.
        const auto runs = data.Runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().previous, 0);
        for (size_t i = 1; i < runs.size(); ++i) ASSERT_EQ(runs[i].previous, runs[i - 1].position);
        if (round == 0) {
            EXPECT_EQ(runs.back().position, int64_t(1) << 20);
        }
    }
}
