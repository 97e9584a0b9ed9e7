// The device object over the fake bus: start, pipe slots and their open rule, transfers,
// control codes, the in-flight table, stop and removal.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "driver/Device.h"
#include "driver/tests/FakeBus.h"

namespace eskrel {
namespace {

using test::ConfigDescriptor;
using test::FakeBusDevice;
using test::FakeState;

// Drives a real Device against a scripted bus and checks both what the caller gets back and what
// reached the bus. A test shapes the shared fake state first, because Start reads the descriptors
// from it, then starts the device and opens pipe slots by name. Transfers travel down to the fake
// and stay pending until the test completes them or the device cancels them, and the result
// returns through the callback. Stopping, restarting and removing are judged by the same records:
// cancelled transfers, released interfaces and handles that no longer work.
class DeviceTest : public ::testing::Test {
protected:
    // Held by the test as well as by the fake inside the device, so a test can change the bus or
    // read its records while the device runs.
    std::shared_ptr<FakeState> bus = std::make_shared<FakeState>();
    std::unique_ptr<Device> device;

    void Make() { device = std::make_unique<Device>(std::make_unique<FakeBusDevice>(bus)); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test body still
    // runs on after a failed start.
    void Started() {
        Make();
        ASSERT_EQ(device->Start(), Status::Success);
    }
    Handle Open(const wchar_t* name) {
        // Starts at -2 so that a Create which fails without writing the handle isn't mistaken for
        // slot 0. The check below is an EXPECT because gtest's ASSERT can't be used in a function
        // that returns a value.
        Handle h = -2;
        EXPECT_EQ(device->Create(name, &h), Status::Success) << name;
        return h;
    }
    // The callback keeps a reference, so the promise must outlive the transfer. A promise takes
    // one value only: a second completion would throw instead of passing unnoticed.
    Completion Into(std::promise<std::pair<Status, uint32_t>>& result) {
        return [&result](Status s, uint32_t n) { result.set_value({s, n}); };
    }
};

TEST_F(DeviceTest, LongConfigurationDescriptorIsReadTwiceWithItsFullLength) {
    // Each endpoint is given as address, transfer type and maximum packet size; 300 is the total
    // length the descriptor reports.
    bus->config = ConfigDescriptor({{0x81, 2, 512}}, 300);
    Started();
    ASSERT_EQ(bus->configReads.size(), 2u);
    // The first read asks for 265 bytes, too few for 300, so a second one follows with the exact
    // total.
    EXPECT_EQ(bus->configReads[0], 265u);
    EXPECT_EQ(bus->configReads[1], 300u);
    EXPECT_EQ(bus->configurations, std::vector<int>{1});
    EXPECT_EQ(bus->claimed, 0);
}

TEST_F(DeviceTest, ShortConfigurationDescriptorIsReadOnce) {
    Started();
    // The fake's default descriptor fits into the first 265 bytes, so no second read may happen.
    EXPECT_EQ(bus->configReads, std::vector<uint32_t>{265});
}

TEST_F(DeviceTest, ThreePipesGiveThreeNamedSlotsAndTheRestPipe0X) {
    Started();
    const wchar_t* names[] = {L"\\PIPE00", L"\\PIPE01", L"\\PIPE02"};
    // Runs over all slots, not just the three in use, so the placeholder name of the unused ones
    // is checked too.
    for (size_t i = 0; i < kPipeSlots; ++i) {
        EXPECT_EQ(device->SlotHasPipe(i), i < 3) << i;
        EXPECT_EQ(device->SlotName(i), i < 3 ? names[i] : L"\\PIPE0X") << i;
    }
}

TEST_F(DeviceTest, FourteenPipesRunPastNineWithTheFollowingCharacters) {
    std::vector<std::tuple<uint8_t, uint8_t, uint16_t>> eps;
    // Gives addresses 0x81 to 0x8E, all bulk IN.
    for (uint8_t i = 1; i <= 14; ++i) eps.push_back({static_cast<uint8_t>(0x80 | i), 2, 64});
    bus->config = ConfigDescriptor(eps);
    Started();
    // The last character is '0' plus the slot index, with no change to two digits or letters: 0x30
    // + 10 is ':' and 0x30 + 13 is '='.
    EXPECT_EQ(device->SlotName(10), L"\\PIPE0:");
    EXPECT_EQ(device->SlotName(13), L"\\PIPE0=");
    EXPECT_EQ(Open(L"\\PIPE0="), 13);
}

TEST_F(DeviceTest, FailedStartLeavesNoPipeOpen) {
    struct Case {
        const char* what;
        // Damages one thing in an otherwise good state. In the last case, index 18 comes after a
        // 9-byte configuration and a 9-byte interface descriptor, so it is the length byte of the
        // first endpoint.
        std::function<void(FakeState&)> spoil;
    } cases[] = {
        {"claim fails", [](FakeState& s) { s.failClaim = true; }},
        {"no configuration descriptor", [](FakeState& s) { s.config.clear(); }},
        {"no device descriptor", [](FakeState& s) { s.device.clear(); }},
        {"total length below 9", [](FakeState& s) { s.config[2] = 4; }},
        {"endpoint runs past the end",
         [](FakeState& s) { s.config.back() = 0, s.config[18] = 40; }},
    };
    for (auto& c : cases) {
        // A new state per case keeps one case's damage out of the next. It must be spoiled before
        // Make and Start, which then work on this state.
        bus = std::make_shared<FakeState>();
        c.spoil(*bus);
        Make();
        EXPECT_NE(device->Start(), Status::Success) << c.what;
        Handle h;
        EXPECT_EQ(device->Create(L"\\PIPE00", &h), Status::InsufficientResources) << c.what;
        uint8_t b[4];
        // Uses slot number 0 directly, without a successful Create, to show that a half-finished
        // start leaves no usable slot behind.
        EXPECT_EQ(device->Read(0, b, 4, 0, [](Status, uint32_t) {}), Status::InvalidHandle)
            << c.what;
    }
}

TEST_F(DeviceTest, CreateNames) {
    Started();
    struct Case {
        const wchar_t* name;
        Status status;
        // The cases share one started device and depend on their order. Slot 2 is taken by its
        // full name first, so the partial name gets 0, then 1, and the third try finds nothing
        // free.
        Handle handle;
    } cases[] = {
        {L"", Status::Success, kDeviceHandle},
        {L"\\PIPE02", Status::Success, 2},
        {L"\\PIPE0", Status::Success, 0},  // a leading part opens the first free slot
        {L"\\PIPE0", Status::Success, 1},
        {L"\\PIPE0", Status::InsufficientResources, -2},
        {L"\\PIPE0X", Status::InsufficientResources, -2},
        {L"\\PIPE03", Status::InsufficientResources, -2},   // beyond the interface's pipes
        {L"\\PIPE000", Status::InsufficientResources, -2},  // longer than a slot name
        {L"\\PIPE9", Status::InsufficientResources, -2},
    };
    for (auto& c : cases) {
        Handle h = -2;
        EXPECT_EQ(device->Create(c.name, &h), c.status) << testing::PrintToString(c.name);
        // On refusal the handle must still be -2, so Create writes it only when it succeeds.
        EXPECT_EQ(h, c.handle) << testing::PrintToString(c.name);
    }
}

TEST_F(DeviceTest, APipeOpensOnceUntilItsHandleIsClosed) {
    Started();
    Handle first = Open(L"\\PIPE00");
    Handle second = -2;
    EXPECT_EQ(device->Create(L"\\PIPE00", &second), Status::InsufficientResources);
    device->Close(first);
    EXPECT_EQ(device->Create(L"\\PIPE00", &second), Status::Success);
    EXPECT_EQ(second, 0);
}

TEST_F(DeviceTest, ConcurrentCreatesNeverOpenOnePipeTwice) {
    Started();
    // All eight threads ask for the same slot and none closes it, so exactly one may win; a check
    // and a claim that weren't one step could let two through.
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            Handle h;
            if (device->Create(L"\\PIPE00", &h) == Status::Success) ++opened;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened.load(), 1);
}

TEST_F(DeviceTest, BulkReadAndWriteGoToTheirEndpointsAndReportTheMovedLength) {
    Started();
    // In the default configuration slot 0 is the OUT endpoint 0x01 and slot 1 the IN endpoint
    // 0x81.
    Handle out = Open(L"\\PIPE00"), in = Open(L"\\PIPE01");
    uint8_t buffer[100] = {};
    std::promise<std::pair<Status, uint32_t>> read, wrote;
    ASSERT_EQ(device->Read(in, buffer, 100, 0, Into(read)), Status::Pending);
    ASSERT_EQ(device->Write(out, buffer, 10, 0, Into(wrote)), Status::Pending);
    ASSERT_EQ(bus->submitted.size(), 2u);
    EXPECT_EQ(bus->submitted[0].endpoint, 0x81);
    EXPECT_TRUE(bus->submitted[0].in);
    EXPECT_EQ(bus->submitted[0].length, 100u);
    EXPECT_EQ(bus->submitted[1].endpoint, 0x01);
    EXPECT_FALSE(bus->submitted[1].in);
    EXPECT_EQ(device->InFlight(), 2u);
    // Completions go to the transfers in the order they were submitted, so 37 belongs to the read
    // and 10 to the write. The read asked for 100 bytes: a short transfer is a success with the
    // moved length.
    bus->Complete(Status::Success, 37);
    bus->Complete(Status::Success, 10);
    EXPECT_EQ(read.get_future().get(), std::make_pair(Status::Success, 37u));
    EXPECT_EQ(wrote.get_future().get(), std::make_pair(Status::Success, 10u));
    EXPECT_EQ(device->InFlight(), 0u);
}

TEST_F(DeviceTest, TransferRefusals) {
    // Slot 0 is bulk IN; slot 1 has transfer type 0, a control endpoint, which can be opened but
    // not read.
    bus->config = ConfigDescriptor({{0x81, 2, 512}, {0x00, 0, 64}});
    Started();
    Handle control = Open(L"\\PIPE01");
    uint8_t b[8];
    auto none = [](Status, uint32_t) {};
    EXPECT_EQ(device->Read(kDeviceHandle, b, 8, 0, none), Status::InvalidHandle);
    // Only slots 0 and 1 have pipes here. A handle that names no open pipe gives InvalidHandle,
    // while an open pipe with an unsuitable type or buffer gives InvalidParameter.
    EXPECT_EQ(device->Read(5, b, 8, 0, none), Status::InvalidHandle);
    EXPECT_EQ(device->Read(0, b, 8, 0, none), Status::InvalidHandle);  // not opened
    EXPECT_EQ(device->Read(control, b, 8, 0, none), Status::InvalidParameter);
    Handle bulk = Open(L"\\PIPE00");
    EXPECT_EQ(device->Read(bulk, nullptr, 8, 0, none), Status::InvalidParameter);
    // Every refusal comes before the bus is touched.
    EXPECT_TRUE(bus->submitted.empty());
}

TEST_F(DeviceTest, IsochronousReadIsCutIntoPacketsOfTheMaximumSize) {
    bus->config = ConfigDescriptor({{0x83, 1, 192}});
    Started();
    Handle h = Open(L"\\PIPE00");
    std::vector<uint8_t> buffer(1000);
    ASSERT_EQ(device->Read(h, buffer.data(), 1000, 0, [](Status, uint32_t) {}), Status::Pending);
    ASSERT_EQ(bus->submitted.size(), 1u);
    const BusTransfer& t = bus->submitted[0];
    EXPECT_EQ(bus->resets, std::vector<uint8_t>{0x83});  // the pipe is reset first
    // 1000 bytes at 192 each are five full packets, 960 bytes, and a sixth of 40. Offsets advance
    // by the full 192 and only the last length is shorter.
    ASSERT_EQ(t.packets.size(), 6u);
    uint32_t sum = 0;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(t.packets[i].offset, i * 192);
        sum += t.packets[i].length;
    }
    EXPECT_EQ(sum, 1000u);
    // An offset of 0 names no start frame, so the transfer starts as soon as possible.
    EXPECT_TRUE(t.asap);
    // Ends the read while its buffer still exists: the local vector is destroyed before the
    // fixture's device.
    bus->Complete(Status::Success, 1000);
}

TEST_F(DeviceTest, IsochronousStartFrameComesFromTheOffset) {
    bus->config = ConfigDescriptor({{0x03, 1, 192}});
    Started();
    Handle h = Open(L"\\PIPE00");
    uint8_t b[192] = {};
    // The offset has 1 in its high 32 bits and 5 in the low ones. The frame submitted is 1005, so
    // the low part counts from a base frame of 1000 and isn't itself the frame number.
    ASSERT_EQ(device->Write(h, b, 192, (1ull << 32) | 5, [](Status, uint32_t) {}), Status::Pending);
    EXPECT_FALSE(bus->submitted[0].asap);
    EXPECT_EQ(bus->submitted[0].startFrame, 1005u);
    EXPECT_FALSE(bus->submitted[0].in);
    bus->Complete(Status::Success, 192);
}

TEST_F(DeviceTest, StopCancelsEveryTransferInFlightEvenPastTen) {
    Started();
    Handle in = Open(L"\\PIPE01");
    // Eleven separate 16-byte pieces, so no two pending reads share memory.
    std::vector<uint8_t> buffer(11 * 16);
    std::atomic<int> cancelled{0};
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(device->Read(in, buffer.data() + 16 * i, 16, 0,
                               [&](Status s, uint32_t) { cancelled += s == Status::Cancelled; }),
                  Status::Pending);
    EXPECT_EQ(device->InFlight(), 11u);
    EXPECT_EQ(device->Stop(), Status::Success);
    // Read straight after Stop with no waiting, so Stop may return only once every callback has
    // run.
    EXPECT_EQ(cancelled.load(), 11);
    EXPECT_EQ(device->InFlight(), 0u);
    // Stop ends by putting the device into no configuration, which is -1.
    EXPECT_EQ(bus->configurations.back(), -1);
    uint8_t b[4];
    EXPECT_EQ(device->Read(in, b, 4, 0, [](Status, uint32_t) {}), Status::InvalidHandle);
    // A new start brings the pipes back.
    EXPECT_EQ(device->Start(), Status::Success);
    EXPECT_TRUE(device->SlotHasPipe(1));
}

TEST_F(DeviceTest, ASecondStartCancelsTransfersAndReleasesTheInterfaceFirst) {
    Started();
    Handle in = Open(L"\\PIPE01");
    uint8_t buffer[8];
    std::promise<std::pair<Status, uint32_t>> read;
    ASSERT_EQ(device->Read(in, buffer, 8, 0, Into(read)), Status::Pending);
    // Started again with no Stop between, while a read is pending; Start itself must end that read
    // and give up the old claim.
    ASSERT_EQ(device->Start(), Status::Success);
    EXPECT_EQ(read.get_future().get().first, Status::Cancelled);
    EXPECT_EQ(bus->releases, 1);
    EXPECT_EQ(bus->claimed, 0);
    EXPECT_EQ(device->Read(in, buffer, 8, 0, [](Status, uint32_t) {}), Status::InvalidHandle)
        << "the slots are closed again";
}

TEST_F(DeviceTest, RemovalWaitsForTheOutstandingReadThenReleases) {
    Started();
    // A cancelled transfer now stays pending until the test completes it, which holds the removal
    // open long enough to look at.
    bus->holdCancels = true;
    Handle in = Open(L"\\PIPE01");
    uint8_t buffer[64];
    // -1 tells a callback that never ran from one that ran before any release.
    int releasesAtCompletion = -1;
    ASSERT_EQ(device->Read(in, buffer, 64, 0,
                           [&](Status, uint32_t) {
                               // The removal thread changes the release count, so it is read under
                               // the bus's lock.
                               std::lock_guard lock(bus->mutex);
                               releasesAtCompletion = bus->releases;
                           }),
              Status::Pending);
    // Remove blocks until the read has ended, and the read ends only further down in this test, so
    // it needs a thread of its own.
    auto removal = std::async(std::launch::async, [&] { device->Remove(); });
    // Seeing the cancel proves that removal has begun; without this wait the requests below could
    // arrive too early and succeed.
    bus->WaitFor([&] { return bus->pending.begin()->second.cancelled; });
    // Removal has begun: new requests fail.
    Handle h;
    uint32_t info;
    EXPECT_EQ(device->Create(L"\\PIPE00", &h), Status::DeletePending);
    EXPECT_EQ(device->Read(in, buffer, 4, 0, [](Status, uint32_t) {}), Status::DeletePending);
    EXPECT_EQ(device->Write(in, buffer, 4, 0, [](Status, uint32_t) {}), Status::DeletePending);
    // Control codes report removal with a different status from Create, Read and Write, even for
    // the code that otherwise does nothing and succeeds.
    EXPECT_EQ(device->DeviceControl(kDeviceHandle, IOCTL_NOP, nullptr, 0, nullptr, 0, &info),
              Status::DeviceDataError);
    // Lets the held read finish, which unblocks Remove; the get below then waits for the release.
    bus->Complete(Status::Cancelled, 0);
    removal.get();
    EXPECT_EQ(releasesAtCompletion, 0);  // the interface was still claimed when the read ended
    EXPECT_EQ(bus->releases, 1);
}

TEST_F(DeviceTest, SyncReadCancelsAfterItsTimeOut) {
    Started();
    Handle in = Open(L"\\PIPE01");
    uint8_t buffer[8];
    // Starts at 99 so that the 0 checked below must have been written by the call.
    uint32_t done = 99;
    EXPECT_EQ(device->ReadSync(in, buffer, 8, &done, 1), Status::Cancelled);
    EXPECT_EQ(done, 0u);
    // The call returns only after the cancelled transfer has left the table, so nothing still
    // points to the local buffer.
    EXPECT_EQ(device->InFlight(), 0u);
}

TEST_F(DeviceTest, VendorRequestBlockLayout) {
    VendorRequest r{0x1234, 0x01020304, 0x1122334455667788ull, 0xBEEF};
    auto block = PackVendorRequest(r);
    // Little-endian with natural alignment: value at 0, two bytes of padding, length at 4, address
    // at 8, index at 16, then padding up to 24.
    const uint8_t expected[24] = {0x34, 0x12, 0,    0,    0x04, 0x03, 0x02, 0x01,
                                  0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                  0xEF, 0xBE, 0,    0,    0,    0,    0,    0};
    EXPECT_EQ(0, memcmp(block.data(), expected, 24));
    VendorRequest back;
    ASSERT_TRUE(ParseVendorRequest(block.data(), 24, &back));
    EXPECT_EQ(back.value, r.value);
    EXPECT_EQ(back.length, r.length);
    EXPECT_EQ(back.address, r.address);
    EXPECT_EQ(back.index, r.index);
    // One byte short of the full block is refused, although the missing byte is only padding.
    EXPECT_FALSE(ParseVendorRequest(block.data(), 23, &back));
}

TEST_F(DeviceTest, VendorCodesSendTheirRequestNumberAndDirection) {
    Started();
    bus->controlReply = {1, 2, 3};
    struct Case {
        // The request type's top bit is the direction: 0xC0 is a vendor request to the host, 0x40
        // one to the device.
        uint32_t code;
        uint8_t type, request;
    } cases[] = {
        {IOCTL_VENDOR_IN_0C, 0xC0, 0x0C}, {IOCTL_VENDOR_OUT_0C, 0x40, 0x0C},
        {IOCTL_VENDOR_IN_01, 0xC0, 0x01}, {IOCTL_VENDOR_OUT_02, 0x40, 0x02},
        {IOCTL_VENDOR_IN_00, 0xC0, 0x00}, {IOCTL_VENDOR_OUT_00, 0x40, 0x00},
    };
    for (auto& c : cases) {
        // Value 0x0102, length 8, address 0 and index 0x0304. The eight data bytes follow the
        // 24-byte block directly, so the input is 32 bytes long.
        auto block = PackVendorRequest({0x0102, 8, 0, 0x0304});
        std::vector<uint8_t> input(block.begin(), block.end());
        input.insert(input.end(), {9, 8, 7, 6, 5, 4, 3, 2});
        // The filler shows where the reply ends: three bytes arrive of the eight asked for, and
        // the fourth must still be 0xEE.
        std::vector<uint8_t> output(24, 0xEE);
        uint32_t info = 0;
        ASSERT_EQ(device->DeviceControl(kDeviceHandle, c.code, input.data(),
                                        static_cast<uint32_t>(input.size()), output.data(),
                                        static_cast<uint32_t>(output.size()), &info),
                  Status::Success);
        const auto& call = bus->controls.back();
        EXPECT_EQ(call.type, c.type) << std::hex << c.code;
        EXPECT_EQ(call.request, c.request) << std::hex << c.code;
        EXPECT_EQ(call.value, 0x0102);
        EXPECT_EQ(call.index, 0x0304);
        if (c.type & 0x80) {
            // The data the device sent, at the start of the output, with its length.
            EXPECT_EQ(info, 3u);
            EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + 4),
                      (std::vector<uint8_t>{1, 2, 3, 0xEE}));
        } else {
            // Counts the data sent, without the 24-byte block in front of it.
            EXPECT_EQ(info, 8u);
            EXPECT_EQ(call.data, (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));
        }
    }
}

TEST_F(DeviceTest, ControlCodeRefusals) {
    Started();
    // Asks for 64 bytes, more than the 16-byte buffer can take and more than an input made of the
    // block alone can supply.
    auto block = PackVendorRequest({0, 64, 0, 0});
    uint8_t small[16];
    // Starts nonzero, so the first refusal has to set it to 0 itself.
    uint32_t info = 7;
    struct Case {
        const char* what;
        Handle handle;
        uint32_t code;
        const void* in;
        uint32_t inLength;
        void* out;
        uint32_t outLength;
        Status status;
    } cases[] = {
        {"vendor without input", kDeviceHandle, IOCTL_VENDOR_IN_0C, nullptr, 0, small, 16,
         Status::NoMemory},
        {"vendor with a short block", kDeviceHandle, IOCTL_VENDOR_IN_0C, block.data(), 23, small,
         16, Status::InvalidParameter},
        {"vendor IN larger than the output", kDeviceHandle, IOCTL_VENDOR_IN_0C, block.data(), 24,
         small, 16, Status::InvalidParameter},
        {"vendor OUT without its data", kDeviceHandle, IOCTL_VENDOR_OUT_0C, block.data(), 24,
         nullptr, 0, Status::InvalidParameter},
        {"pipe reset on the device handle", kDeviceHandle, IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0,
         Status::InvalidParameter},
        {"unknown code", kDeviceHandle, 0x80002028, nullptr, 0, nullptr, 0,
         Status::InvalidParameter},
        {"device descriptor into a small buffer", kDeviceHandle, IOCTL_GET_DEVICE_DESCRIPTOR,
         nullptr, 0, small, 16, Status::InvalidParameter},
        {"nop", kDeviceHandle, IOCTL_NOP, nullptr, 0, nullptr, 0, Status::Success},
    };
    for (auto& c : cases) {
        EXPECT_EQ(
            device->DeviceControl(c.handle, c.code, c.in, c.inLength, c.out, c.outLength, &info),
            c.status)
            << c.what;
        if (c.status != Status::Success) {
            EXPECT_EQ(info, 0u) << c.what;
        }
    }
    // No vendor request reached the device: lengths are checked before anything is sent.
    EXPECT_TRUE(bus->controls.empty());
}

TEST_F(DeviceTest, DescriptorCodes) {
    bus->config = ConfigDescriptor({{0x81, 2, 512}}, 300);
    Started();
    std::vector<uint8_t> out(400);
    uint32_t info = 0;
    ASSERT_EQ(device->DeviceControl(kDeviceHandle, IOCTL_GET_CONFIG_DESCRIPTOR, nullptr, 0,
                                    out.data(), 400, &info),
              Status::Success);
    // The length is that of the descriptor, not of the 400-byte buffer.
    EXPECT_EQ(info, 300u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 300), bus->config);
    ASSERT_EQ(device->DeviceControl(kDeviceHandle, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0,
                                    out.data(), 400, &info),
              Status::Success);
    EXPECT_EQ(info, 18u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 18), bus->device);
    // A descriptor that no longer reads fails with no data.
    bus->config.clear();
    // Fails after a good start, so the code reads the descriptor from the device each time and
    // doesn't return a copy kept by Start.
    EXPECT_EQ(device->DeviceControl(kDeviceHandle, IOCTL_GET_CONFIG_DESCRIPTOR, nullptr, 0,
                                    out.data(), 400, &info),
              Status::DeviceDataError);
    EXPECT_EQ(info, 0u);
}

TEST_F(DeviceTest, ResetCodes) {
    bus->config = ConfigDescriptor({{0x81, 2, 512}, {0x83, 1, 192}});
    Started();
    Handle bulk = Open(L"\\PIPE00"), iso = Open(L"\\PIPE01");
    uint32_t info;
    EXPECT_EQ(device->DeviceControl(bulk, IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0, &info),
              Status::Success);
    EXPECT_EQ(device->DeviceControl(iso, IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0, &info),
              Status::Success);
    // Both pipes are reset, each by its own endpoint address and in the order asked.
    EXPECT_EQ(bus->resets, (std::vector<uint8_t>{0x81, 0x83}));
    EXPECT_EQ(bus->clears, std::vector<uint8_t>{0x83});  // halt cleared on the isochronous pipe
    // The port is reset only when connected but not enabled.
    EXPECT_EQ(device->DeviceControl(kDeviceHandle, IOCTL_RESET_PORT, nullptr, 0, nullptr, 0, &info),
              Status::Success);
    // The code succeeds whether or not it resets, so only this count tells the two outcomes apart.
    EXPECT_EQ(bus->portResets, 0);
    bus->enabled = false;
    EXPECT_EQ(device->DeviceControl(kDeviceHandle, IOCTL_RESET_PORT, nullptr, 0, nullptr, 0, &info),
              Status::Success);
    EXPECT_EQ(bus->portResets, 1);
}

}  // namespace
}  // namespace eskrel
