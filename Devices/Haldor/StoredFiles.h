// The binary stored-data files the stored-data source reads: analyzer capture files (".qmr", a
// serialised archive in one of two data layouts) and files of CAN frames (".frame", 48-byte
// records).  The readers hand what they find to a RunSink: first the bus, then its runs in
// blocks.  They never trust a count or a length of the file: each is checked against the bytes
// that are left before anything is read or allocated, and run positions must ascend.
//
// Archive rules (little-endian numbers):
//   - a text is a length, then that many characters: a byte; 0xFF announces a 16-bit length;
//     a 16-bit 0xFFFE marks UTF-16 characters, after which the length is read again from a
//     byte; a 16-bit 0xFFFF announces a 32-bit length, a 32-bit 0xFFFFFFFF a 64-bit one.
//     Without the marker the characters are single bytes of the system code page.
//   - a count is a 16-bit number; 0xFFFF announces a 32-bit number behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace haldor {

// What one bus of a stored file is.
struct BusSpec {
    std::wstring name;
    std::wstring dataType;
    std::wstring childType;
    int32_t bits = 32;
    double rate = 1000000.0;  // samples per second
};

// The receiver of a file's bus and runs.
class RunSink {
public:
    virtual ~RunSink() = default;
    // The bus: its data set is made and described.  False ends the reading (the sink's reason
    // is the reading's error).
    virtual bool AddBus(const BusSpec& spec) = 0;
    // `count` runs of the bus: run i holds the value at values + i * value width from bounds[i]
    // up to bounds[i + 1] (count + 1 ascending positions).  False ends the reading.
    virtual bool AppendRuns(const int64_t* bounds, const uint8_t* values, size_t count) = 0;
    // The fraction of the file read, 0 to 1.
    virtual void Progress(double fraction) = 0;
    // True when the reading is to stop (a newer load or the module's end).
    virtual bool Cancelled() const = 0;
    // The reason the sink refused, for the reading's error.
    virtual std::wstring Error() const { return L"the data manager refused the data"; }
};

// Bytes read by offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly `length` bytes from `offset`; false when they are not all there.
    virtual bool ReadAt(uint64_t offset, void* buffer, size_t length) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override;

private:
    std::string_view bytes_;
};

// A regular file opened for reading; !ok() when it could not be opened or is none (a FIFO or a
// device is refused before anything is read).
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool ok() const { return fd_ >= 0; }
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* buffer, size_t length) override;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The outcome of reading a file: ok, or the reason it failed.
struct ReadOutcome {
    bool ok = false;
    std::wstring error;
};

// How a capture file's model text chooses the data layout.
struct ModelChoice {
    int kind = 0;        // 2: "VEK%d%s", 1: "VK%d", 0: any other text
    int64_t number = 0;  // the model number (+ 10000 for the suffix "A"); 0 when unreadable
    bool layoutB = false;
};
ModelChoice ChooseLayout(std::wstring_view model);

// The capture file's bus: "BUS", "LOGIC", "32", 32 bits, the rate of the file's header.
ReadOutcome ReadCaptureFile(ByteSource& file, RunSink& sink);
// The frame file's bus: "CAN", "CAN_FRAME", no child type, 384 bits, 100 000 000 per second.
// Each record is one run from the time stamp of the record before (0 for the first) up to its
// own time stamp.
ReadOutcome ReadFrameFile(ByteSource& file, RunSink& sink);

// The size of a frame record and the time stamp of one record (in 10 ns samples).
inline constexpr size_t kFrameRecordSize = 48;
uint64_t FrameTimeStamp(const uint8_t* record);

}  // namespace haldor
