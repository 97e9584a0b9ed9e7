// The 16-channel analyzer (model Nustek, type code 0x20): the same device classes as the
// register models with another register map, a command-packet transport and another order of
// work.  The FPGA image is chosen by the status poll and the trigger program is downloaded
// when the text is set (and again when the analyzer is found after it was away); a capture
// start only makes sure the FPGA is configured, writes the configuration block, sets the
// threshold and starts.
//
// Registers (bus 1, mode 2): control byte 0x80 (start 1, 0, 2; reset 1, 0; halt 0; read: the
// status byte, bit 1 running, bit 2 wrapped, bit 3 triggered); 0x480 the status byte and the
// fill count (0 to 255); 0x483 the 9-byte configuration block; 0x488 w0, w2 and w4 of the
// capture record; 0x404 the DAC.  The trigger image goes to bus 2 0x600 (mode 2).
//
// Command packets: 16 bytes on pipe 1 and a 16-byte reply that echoes bytes 0-1, within 3 s;
//   read data  0xF20D 06 09 01 01 01: reply bytes 2-5 the length (below 1 MiB), then that many
//              bytes on pipe 2 (the whole sample memory, 3 bytes an entry);
//   real time  0xF30C: reply bytes 2-3 the length (at most 512), then the logic pens on pipe 2
//              (two 24-bit numbers);
//   threshold  0xFC03 FF FF FF FF: the reply only.
// Pipe 2 is read in parts of at most 512 bytes, 5 s each.  Packets of different threads are
// serialised.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceAPI/DataParser.h"
#include "DeviceAPI/ThessenImp.h"
#include "common/ICommunication.h"

namespace Orvane3 {

inline constexpr uint32_t kPacketBytes = 16;
inline constexpr uint32_t kPacketTimeoutMs = 3000;
inline constexpr uint32_t kDataTimeoutMs = 5000;
inline constexpr uint32_t kDataPart = 512;
inline constexpr uint32_t kReadDataLimit = 0x100000;
inline constexpr uint32_t kRealTimeLimit = 512;
inline constexpr uint16_t kReadDataCommand = 0xF20D;
inline constexpr uint16_t kRealTimeCommand = 0xF30C;
inline constexpr uint16_t kThresholdCommand = 0xFC03;

// The packet exchange shared by the three commands.  Every run starts with no data, so a
// failed run never hands out the data of an earlier one; Error() says why it failed.
class CVKOpration : public IOpration {
public:
    // The 16-byte result data (copied up to the caller's `*length`, which receives the data's
    // size).
    int GetResult(void* destination, uint32_t* length) override;
    uint32_t GetLength() const { return static_cast<uint32_t>(data_.size()); }
    const uint8_t* GetData() const { return data_.data(); }
    const std::wstring& Error() const { return error_; }

protected:
    explicit CVKOpration(uint16_t code);
    // Sends the command and takes its reply; false (Error set) unless all 16 bytes went out
    // and 16 bytes came back echoing bytes 0-1.
    bool Exchange(uint32_t deviceIndex, IIOInterface* io, uint8_t reply[16]);
    // Reads `length` bytes from pipe 2 in parts.
    bool ReadData(uint32_t deviceIndex, IIOInterface* io, uint32_t length);
    bool Fail(std::wstring why);

    uint8_t command_[16] = {};
    std::vector<uint8_t> data_;
    std::wstring error_;
};

class CVKReadDataOpration final : public CVKOpration {
public:
    CVKReadDataOpration();
    BOOL Execute(uint32_t deviceIndex, IIOInterface* io) override;
    int GetResult(void* destination, uint32_t* length) override;
};

class CVKReadRealTimeOpration final : public CVKOpration {
public:
    CVKReadRealTimeOpration();
    BOOL Execute(uint32_t deviceIndex, IIOInterface* io) override;
};

class CVKSetDaOpration final : public CVKOpration {
public:
    CVKSetDaOpration();
    BOOL Execute(uint32_t deviceIndex, IIOInterface* io) override;
    int GetResult(void*, uint32_t*) override { return 0; }
};

// The configuration block of a capture start.
std::array<uint8_t, 9> MakeSixteenConfigBlock(const CThessenParam& p);

class CSixteenChannelImp : public COVThessenImp {
public:
    CSixteenChannelImp(const ModelRecord& model, std::filesystem::path driverFolder,
                       FactorySource factory);
    ~CSixteenChannelImp() override;

    // The register map of this model.
    BOOL StartCapture(const CThessenParam& p) override;
    BOOL Reset() override;
    BOOL Halt() override;
    BOOL SetClock(const CThessenParam& p, uint32_t word1) override;
    BOOL SetMemory(const CThessenParam& p) override;
    BOOL SetThresholds(double podA, double podB) override;
    BOOL SendReadCommand(uint32_t startLine, uint32_t length, uint32_t w1,
                         uint32_t source) override;
    BOOL SetHighSpeedLength(uint32_t length) override;
    BOOL ReadStatus(uint32_t block[3]) override;
    BOOL ReadControl(uint32_t* word) override;
    BOOL WriteControl(const uint32_t* word) override;
    BOOL WriteDac(const uint8_t command[5]) override;
    BOOL WriteClockBlock(const uint32_t block[5]) override;
    // w0, w2 and w4 of the capture record; w3 and w6 become 0, w1 and w5 stay.
    BOOL ReadMemoryBlock(uint32_t block[7]) override;
    BOOL WriteMemoryBlock(const uint32_t block[7]) override;
    // Copies from the data of the last read-data command, from the read cursor on; FALSE
    // (nothing copied) past its end.
    BOOL ReadStream(uint32_t address, uint32_t total, uint32_t length, void* buffer) override;
    // The logic pens from the real-time command.
    BOOL ReadCounters(uint32_t block[10]) override;

    int Start() override;
    int ReadOut() override;
    int Stop() override;
    int GetStatus(DeviceStatus* status) override;
    int ReadRunStatus(DeviceStatus* status) override;
    // Keeps the text and downloads its image at once.  0.
    int SetTriggerText(const char* text) override;
    int GetReadProgress() override;

    // Fetches the whole sample memory (the read-data command) and sets the read cursor to its
    // start; false (LastError set) when the command failed.
    bool FetchSampleMemory();
    bool TriggerPending() const { return triggerPending_.load(); }

protected:
    std::shared_ptr<CDataParser> MakeParser() override;

private:
    bool RunCommand(CVKOpration& op);
    // Downloads the trigger image; pending when the image did not reach the analyzer.
    bool DownloadTrigger();

    std::mutex packetMutex_;  // one command packet at a time, and the operations' data
    CVKReadDataOpration readData_;
    CVKReadRealTimeOpration realTime_;
    CVKSetDaOpration setDa_;
    uint32_t readOffset_ = 0;
    std::atomic<bool> readingOut_{false};
    std::atomic<bool> triggerPending_{true};
    std::atomic<bool> triggerBroken_{false};  // the current text does not build
    std::atomic<bool> imageForgotten_{false};
};

// The read-out of the 16-channel model: the whole memory arrives with one read-data command,
// as 3-byte entries (the 16-bit sample little-endian, a filler byte), and the ring is
// unwrapped here.
class CSixteenChannelParser : public CDataParser {
public:
    explicit CSixteenChannelParser(CSixteenChannelImp& device);

    BOOL Parse(std::shared_ptr<CThessenParam> parameters,
               const std::vector<std::shared_ptr<IReadDataManager>>& readers,
               const std::vector<std::shared_ptr<IWriteDataManager>>& writers) override;
    // 0 until the memory was read, 100 after.
    uint32_t GetProgress() const override;

    struct Range {
        uint64_t start = 0;   // entry
        uint64_t length = 0;  // bytes
        uint64_t trigger = 0;
    };
    // Where the capture lies in a ring of `size` entries.
    static Range ComputeRange(uint32_t w0, uint32_t w2, uint32_t w4, uint32_t status,
                              uint64_t size);

private:
    BOOL Fail(std::wstring why);

    CSixteenChannelImp& sixteen_;
    std::vector<uint8_t> bytes_;
};

}  // namespace Orvane3
