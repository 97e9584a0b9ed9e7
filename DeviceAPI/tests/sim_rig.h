// A simulated analyzer in the test's own process, reached through the same interface and
// protocol objects the I/O and protocol libraries hand out, so that tests can read the
// analyzer's request log and its capture state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DeviceAPI/DeviceLibraries.h"
#include "Devices/Logic/Grendal/Communication.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "Devices/Logic/Simulator/simulator.h"
#include "Devices/Logic/Simulator/sixteen_model.h"
#include "Devices/Logic/Torvik/SimInterface.h"
#include "Devices/Logic/Torvik/SimulatedUsbBus.h"
#include "Devices/Logic/Torvik/UsbInterface.h"
#include "common/hardware/ModelRecord.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace rig {

namespace fs = std::filesystem;

// The folder of the Jarnel driver, where the build puts its FPGA images.
inline fs::path DriverFolder(const wchar_t* model = L"Jarnel") {
    return fs::path(ORVANE_BIN_DIR) / "Devices/Logic" / model;
}

inline const platform::Guid& AnalyzerClass() {
    static platform::Guid g = [] {
        platform::Guid x;
        platform::ParseGuid(Orvane3::kAnalyzerInterfaceGuid, x);
        return x;
    }();
    return g;
}

inline std::string UniqueName(const char* stem) {
    static std::atomic<int> n{0};
    return std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

class SimRig {
public:
    static constexpr uint32_t kId = 0x1001;

    // One analyzer of the type with the given SIGNALS element (may be empty) and attributes;
    // `usb`: reached as a USB device through Torvik's USB back end and the USB access layer.
    explicit SimRig(const std::string& signals = "", uint32_t type = 4622,
                    const std::string& attributes = "", bool usb = false)
        : file_(folder_ / "rig.xml") {
        std::string where;
        if (usb) {
            platform::ParseGuid(torvik::kSimulatedUsbClass, class_);
            where = " INTERFACE=\"" + platform::WideToUtf8(torvik::kSimulatedUsbClass) + "\"";
        }
        std::ofstream(file_) << "<SIMULATOR><ANALYZER ID=\"" << kId << "\" DEVICE_TYPE=\"" << type
                             << "\" FPGA_VERSION=\"0x20230315\" DEVICE_SERIAL=\"77\" " << attributes
                             << where << ">" << signals << "</ANALYZER></SIMULATOR>";
        simulator_ = std::make_unique<sim::Simulator>(file_);
        Orvane3::IIOInterface* io = nullptr;
        if (usb)
            io = new torvik::UsbInterface(torvik::CreateSimulatedUsbBus(*simulator_, 0x1209, 1));
        else
            io = new torvik::SimInterface(*simulator_);
        io_ = Orvane3::IOInterfacePtr(io, [](Orvane3::IIOInterface* p) { p->Close(); });
        io_->Open(&AnalyzerClass());
        uint32_t count = 0;
        io_->GetDeviceCount(&count);
        protocol_ = std::make_shared<grendal::Communication>();
        protocol_->SetInterface(io_.get());
        protocol_->SetDevice(usb ? torvik::kUsbIdBase + 1 : kId);
        EXPECT_EQ(simulator_->LastError(), L"");
    }
    ~SimRig() {
        protocol_.reset();
        io_.reset();
    }

    const Orvane3::CommunicationPtr& protocol() const { return protocol_; }
    const Orvane3::IOInterfacePtr& io() const { return io_; }
    sim::RegisterAnalyzer& analyzer() {
        auto a = simulator_->Find(class_, kId);
        EXPECT_TRUE(a);
        keep_ = a;
        return dynamic_cast<sim::RegisterAnalyzer&>(*a);
    }
    sim::SixteenChannelAnalyzer& sixteen() {
        keep_ = simulator_->Find(class_, kId);
        EXPECT_TRUE(keep_);
        return dynamic_cast<sim::SixteenChannelAnalyzer&>(*keep_);
    }

private:
    testsupport::TempFolder folder_{"rig"};
    fs::path file_;
    platform::Guid class_ = AnalyzerClass();
    std::unique_ptr<sim::Simulator> simulator_;
    Orvane3::IOInterfacePtr io_;
    Orvane3::CommunicationPtr protocol_;
    std::shared_ptr<sim::Analyzer> keep_;
};

}  // namespace rig
