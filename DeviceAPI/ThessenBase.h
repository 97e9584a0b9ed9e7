// The register-level half of a register-model driver: turns the capture parameters into the
// analyzer's register blocks, reads its status, counter and information blocks, reaches its
// two memory pages and its sample memory, sets the two threshold DACs, and chooses and
// downloads the FPGA image on a thread-pool work item.  Every access goes through the
// protocol object; with the null protocol every access fails.
//
// Register map (bus 1, mode 0, little-endian words):
//   0x82000030  4 B control word (bit 0 reset, bit 1 start, bit 2 trigger placement; 0 halts),
//               12 B status block (status bits, hardware status, post-trigger samples left)
//   0x82000000  40 B counter block      0x82001000  20 B clock block
//   0x82001800  28 B memory block       0x82001C00  16 B read command
//   0x82002000  4 B high-speed length   4           5 B DAC command
//   bus 2 0x36000 / 0x3A000  memory pages 0 and 1 (16 KB each)
//   bus 2 mode 1  sample memory (high-speed path); bus 3  sample-memory stream
//
// Threads: the capture thread and the status poll call the operations; the image download
// runs on a pool thread.  The image texts are guarded by a lock, the downloading flag is
// atomic, downloads never overlap, and the destructor waits for every queued download.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "DeviceAPI/DeviceLibraries.h"
#include "DeviceAPI/ThessenParam.h"
#include "common/hardware/ModelRecord.h"
#include "platform/event.h"

namespace Orvane3 {

inline constexpr uint32_t kRegControl = 0x82000030;
inline constexpr uint32_t kRegCounters = 0x82000000;
inline constexpr uint32_t kRegClock = 0x82001000;
inline constexpr uint32_t kRegMemory = 0x82001800;
inline constexpr uint32_t kRegReadCommand = 0x82001C00;
inline constexpr uint32_t kRegHighSpeedLength = 0x82002000;
inline constexpr uint32_t kRegDac = 4;
inline constexpr uint32_t kPage0Address = 0x36000;
inline constexpr uint32_t kPage1Address = 0x3A000;
inline constexpr uint32_t kPageSize = 0x4000;
inline constexpr uint8_t kDacChannelA = 24;
inline constexpr uint8_t kDacChannelB = 25;

using ClockBlock = std::array<uint32_t, 5>;
using MemoryBlock = std::array<uint32_t, 7>;
using DacCommand = std::array<uint8_t, 5>;

// The register blocks of a parameter record, as the hardware takes them.
ClockBlock MakeClockBlock(const CThessenParam& p, uint32_t word1);
// w0 holds the samples before the trigger; a TRIGPOS above 100 counts as 100.
MemoryBlock MakeMemoryBlock(const CThessenParam& p);
// The DAC command for a threshold; `volts` receives the clamped DAC code.
DacCommand MakeDacCommand(double& volts, uint8_t channel);
// The FPGA image digit (0 to 5) for the parameters.
int ChooseImageDigit(const CThessenParam& p);
// Percent of the post-trigger memory already filled, from the status block's count of
// post-trigger samples still to store; 100 when the parameters leave no memory after the
// trigger.  Always 0 to 100.
uint8_t MemoryProgress(const CThessenParam& p, uint32_t remaining);

class CThessenBase {
public:
    CThessenBase(const ModelRecord& model, std::filesystem::path driverFolder);
    // Waits for every queued image download.
    virtual ~CThessenBase();
    CThessenBase(const CThessenBase&) = delete;
    CThessenBase& operator=(const CThessenBase&) = delete;

    // Each returns the result of its last protocol call (nonzero = success) unless said.
    virtual BOOL StartCapture(const CThessenParam& p);
    virtual BOOL Reset();
    virtual BOOL Halt();
    // Queues the download of the image the parameters need when it differs from the loaded
    // one; always TRUE, never waits.
    virtual BOOL LoadImage(const CThessenParam& p);
    virtual BOOL SetClock(const CThessenParam& p, uint32_t word1);
    virtual BOOL SetMemory(const CThessenParam& p);
    virtual BOOL SetThresholdA(double volts);
    virtual BOOL SetThresholdB(double volts);
    // Pod B only when pod A succeeded; TRUE when both did.
    virtual BOOL SetThresholds(double podA, double podB);
    // Writes {start line, length / 16 + 1, w1, source}.
    virtual BOOL SendReadCommand(uint32_t startLine, uint32_t length, uint32_t w1, uint32_t source);
    virtual BOOL SetHighSpeedLength(uint32_t length);
    virtual BOOL ReadInfo(void* block64);
    // Page access of at most one page (16 KB); longer spans are refused.
    virtual BOOL ReadPage0(uint32_t length, void* buffer);
    virtual BOOL ReadPage1(uint32_t length, void* buffer);
    virtual BOOL WritePage0(uint32_t length, const void* data);
    virtual BOOL WritePage1(uint32_t length, const void* data);
    virtual BOOL ReadStatus(uint32_t block[3]);
    virtual BOOL ReadControl(uint32_t* word);
    virtual BOOL WriteControl(const uint32_t* word);
    virtual BOOL WriteDac(const uint8_t command[5]);
    virtual BOOL WriteClockBlock(const uint32_t block[5]);
    virtual BOOL ReadMemoryBlock(uint32_t block[7]);
    virtual BOOL WriteMemoryBlock(const uint32_t block[7]);
    virtual BOOL ReadStream(uint32_t address, uint32_t total, uint32_t length, void* buffer);
    virtual BOOL ReadSampleMemory(uint32_t address, uint32_t length, void* buffer);
    virtual BOOL ReadCounters(uint32_t block[10]);
    virtual BOOL SetDac(double* volts, uint8_t channel);

    // The device memory as the front reaches it: an offset below 0x4000 lies in page 0, any
    // other in page 1 (reduced by 0x4000).  A span that runs past the end of its page is
    // refused (FALSE, nothing read or written).  A write patches the page: the whole page is
    // read, changed and written back.
    BOOL ReadDeviceMemory(uint32_t offset, void* buffer, uint32_t length);
    BOOL WriteDeviceMemory(uint32_t offset, const void* data, uint32_t length);

    // The library objects (set by the device implementation when it connects, also while the
    // other threads use the device).
    void SetLibraries(CommunicationPtr protocol, IOInterfacePtr io);
    CommunicationPtr protocol() const;
    IOInterfacePtr io() const;

    const ModelRecord& model() const { return model_; }
    const std::filesystem::path& driverFolder() const { return folder_; }
    // The image file of a digit: the driver's folder and "<model>_<digit>.DLL".
    std::filesystem::path ImagePath(int digit) const;

    // True exactly while an image is being handed to the protocol library.
    bool IsDownloading() const { return downloading_.load(); }
    // True while a download is queued or runs.
    bool IsImagePending() const;
    std::wstring LoadedImage() const;
    std::wstring RequestedImage() const;
    // Forgets the loaded image, so that the next LoadImage downloads again (the analyzer
    // reported an unconfigured FPGA).
    void ForgetLoadedImage();
    // Runs the download of the last requested image on the calling thread; false when none
    // was requested or it failed.
    bool DownloadRequestedImage();
    // Waits until no download is queued or running.
    void WaitForImage();

protected:
    BOOL ReadBus(uint32_t bus, uint32_t address, uint32_t length, void* buffer, uint32_t mode = 0);
    BOOL WriteBus(uint32_t bus, uint32_t address, uint32_t length, const void* data,
                  uint32_t mode = 0);

private:
    // One download at a time; with `unlessLoaded` nothing happens when the image is loaded.
    bool Download(const std::wstring& path, bool unlessLoaded);
    void DownloadItem();

    const ModelRecord& model_;
    const std::filesystem::path folder_;
    CommunicationPtr protocol_;
    IOInterfacePtr io_;

    // Lock order: downloadMutex_ before imageMutex_.
    mutable std::mutex imageMutex_;  // the library objects, the two texts and the pending count
    std::wstring loadedImage_;
    std::wstring requestedImage_;
    int pending_ = 0;
    std::mutex downloadMutex_;  // one download at a time
    std::atomic<bool> downloading_{false};
    platform::Event imageEvent_{true, true};  // set while no download is pending
};

}  // namespace Orvane3
