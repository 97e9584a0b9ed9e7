// The threads a driver is called from: the capture thread, the 200 ms status poll, the image
// download on a pool thread, and abort and progress of a read-out from other threads.  Every
// loop is bounded by a count.
#include <gtest/gtest.h>

#include <thread>

#include "DeviceAPI/DataParser.h"
#include "DeviceAPI/ThessenBase.h"
#include "DeviceAPI/ThessenDevice.h"
#include "data_set.h"
#include "platform/text.h"
#include "sim_rig.h"
#include "testsupport/DriverRig.h"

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

// A whole driver called as the logic-analyzer module calls it: captures on one thread, the
// status poll on another, settings edits (which change the FPGA image, so downloads run on pool
// threads) on a third, and the analyzer switched back and forth on a fourth.  At the end the
// driver holds exactly one lock, and none once it is gone.
TEST(DriverThreads, CapturesBesideThePollTheSettingsAndASwitch) {
    const ModelRecord& jarnel = *FindModel(L"Jarnel");
    constexpr uint32_t kFirst = 0x1001, kSecond = 0x1002;
    drig::SimulatorFile simulator(
        {drig::Analyzer(kFirst, jarnel.typeCode), drig::Analyzer(kSecond, jarnel.typeCode)});
    auto server = std::make_shared<drig::ServerState>();
    auto info = [](uint32_t key, uint32_t analyzer) {
        return L"<DEVICE_INFO><ID>" + std::to_wstring(key) +
               L"</ID><INTERFACE_INDEX>1</INTERFACE_INDEX><COMMUNICATION_INDEX>1"
               L"</COMMUNICATION_INDEX><DEVICE_ID>" +
               std::to_wstring(analyzer) + L"</DEVICE_ID></DEVICE_INFO>";
    };
    const std::wstring first = info(1, kFirst), second = info(2, kSecond);
    auto d = std::make_unique<COVDevice>(
        jarnel, drig::DriverFolder(jarnel), &drig::Factory, first.c_str(),
        platform::Plugin<IServerClient>(std::make_unique<drig::FakeClient>(server)));
    ASSERT_EQ(d->Open(0), 1);
    std::wstring reply;
    ASSERT_EQ(d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"4K", &reply), 2);

    std::atomic<bool> done{false};
    std::thread poll([&] {
        for (int i = 0; i < 100000 && !done; ++i) {
            std::wstring text;
            d->GetDynamicInfo(&text);
        }
    });
    std::thread settings([&] {
        for (int i = 0; i < 2000 && !done; ++i) {
            std::wstring sheet, r;
            d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"SAMPLEFREQVAL\"]", i % 2 ? L"100" : L"300",
                             &r);
            d->GetSettings(&sheet);
            MessageArg out;
            if (d->Execute(THESSEN_EXEC_PARAMETERS, nullptr, &out)) drig::TakeText(out);
        }
    });
    std::thread switcher([&] {
        for (int i = 0; i < 20 && !done; ++i) {
            MessageArg in = MessageArg::Text(i % 2 ? first.c_str() : second.c_str()), out;
            d->Execute(THESSEN_EXEC_DEVICE_INFO, &in, &out);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int cycle = 0; cycle < 8; ++cycle) {
        d->Start(0);
        drig::PollUntil(
            d.get(), [](uint32_t s) { return drig::RunPhase(s) == 0; }, 50);
        d->Halt(0);
        d->ReadOut(0);
    }
    done = true;
    poll.join();
    settings.join();
    switcher.join();

    int held = 0;
    for (const auto& [id, locked] : server->locked) held += locked;
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(server->locked[d->LockedId()]);
    d.reset();
    for (const auto& [id, locked] : server->locked) EXPECT_FALSE(locked) << id;
}
