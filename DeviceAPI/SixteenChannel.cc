/*
 * Runs the 16-channel analyzer: fixed 16-byte command packets for bulk data, thresholds and live
 * counters, and small register blocks for control, configuration and status. Start checks the FPGA
 * image, brings the trigger up to date, writes the configuration and only then starts the capture;
 * GetStatus is the poll that also reloads a lost image and retries a pending trigger. For the
 * read-out the parser has the device fetch the whole sample memory with one command, works out
 * which part of the ring is valid and stores it as runs of equal values. The command objects and
 * the read offset are shared between these paths and guarded by packetMutex_.
 */
#include "DeviceAPI/SixteenChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/DeviceInfoBlock.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

constexpr uint32_t kMode = 2;
constexpr uint32_t kControlByte = 0x80;
constexpr uint32_t kStatusBytes = 0x480;
constexpr uint32_t kConfigBlock = 0x483;
constexpr uint32_t kRecordBlock = 0x488;
constexpr uint32_t kDacRegister = 0x404;
constexpr uint32_t kClockRegister = 0x82001400;
// These two bits are tested in the control byte as read back after a capture; ComputeRange chooses
// its case by them.
constexpr uint32_t kStatusTriggered16 = 8;
constexpr uint32_t kStatusWrapped16 = 4;
// The first two bytes of an entry are the 16 channels, low byte first; the parser does not use the
// third.
constexpr uint32_t kEntryBytes = 3;
constexpr double kSixteenBase = 100000000.0;

std::wstring Hex(uint32_t v) {
    return L"0x" + platform::FormatHex(v, 4);
}

}  // namespace

// ---- command packets

CVKOpration::CVKOpration(uint16_t code) {
    // The code travels low byte first, and Exchange compares the first two bytes of the reply with
    // these.
    command_[0] = static_cast<uint8_t>(code & 0xFF);
    command_[1] = static_cast<uint8_t>(code >> 8);
}

// Returns false so that a failing step can record its reason and leave in one statement.
bool CVKOpration::Fail(std::wstring why) {
    error_ = L"command " + Hex(command_[0] | command_[1] << 8) + L": " + why;
    return false;
}

// Sends the command and takes its 16-byte reply. The result of the previous run is dropped first,
// so after a failure GetResult reports length 0 and not old data.
bool CVKOpration::Exchange(uint32_t index, IIOInterface* io, uint8_t reply[16]) {
    data_.clear();
    error_.clear();
    if (!io) return Fail(L"no interface");
    uint32_t done = 0;
    if (!io->Write(index, 1, command_, kPacketBytes, &done, kPacketTimeoutMs))
        return Fail(L"the command could not be sent");
    if (done != kPacketBytes)
        return Fail(L"the analyzer took " + std::to_wstring(done) + L" of the 16 command bytes");
    std::memset(reply, 0, kPacketBytes);
    done = 0;
    if (!io->Read(index, 1, reply, kPacketBytes, &done, kPacketTimeoutMs)) return Fail(L"no reply");
    if (done != kPacketBytes)
        return Fail(L"a reply of " + std::to_wstring(done) + L" bytes, not 16");
    // A reply that starts with another code belongs to another command, and its length field must
    // not be used.
    if (reply[0] != command_[0] || reply[1] != command_[1])
        return Fail(L"the reply echoes " + Hex(reply[0] | reply[1] << 8) + L", not the command");
    return true;
}

// Collects the data in parts of at most kDataPart bytes. A short read is accepted and the next one
// continues behind it; a length of 0 succeeds without reading.
bool CVKOpration::ReadData(uint32_t index, IIOInterface* io, uint32_t length) {
    data_.assign(length, 0);
    for (uint32_t got = 0; got < length;) {
        const uint32_t part = std::min(kDataPart, length - got);
        uint32_t n = 0;
        // A read that succeeds with no bytes counts as the end, since the loop would otherwise
        // never advance. The buffer is cut to what did arrive.
        if (!io->Read(index, 2, data_.data() + got, part, &n, kDataTimeoutMs) || n == 0) {
            data_.resize(got);
            return Fail(L"the data stopped after " + std::to_wstring(got) + L" of " +
                        std::to_wstring(length) + L" bytes");
        }
        // Adding such a count could take got beyond length, and the unsigned length - got would
        // wrap.
        if (n > part) {
            data_.resize(got);
            return Fail(L"the interface moved more bytes than asked for");
        }
        got += n;
    }
    return true;
}

// length goes in as the room at the destination and comes out as the full size held, so a caller
// can tell that the copy was cut. A null destination asks for the size alone.
int CVKOpration::GetResult(void* destination, uint32_t* length) {
    if (!length) return 0;
    const uint32_t n = std::min(*length, GetLength());
    if (destination && n) std::memcpy(destination, data_.data(), n);
    *length = GetLength();
    return 1;
}

CVKReadDataOpration::CVKReadDataOpration() : CVKOpration(kReadDataCommand) {
    const uint8_t tail[] = {0x06, 0x09, 0x01, 0x01, 0x01};
    std::memcpy(command_ + 2, tail, sizeof tail);
}

BOOL CVKReadDataOpration::Execute(uint32_t index, IIOInterface* io) {
    uint8_t reply[16];
    if (!Exchange(index, io, reply)) return FALSE;
    uint32_t length;
    std::memcpy(&length, reply + 2, 4);
    // Tested before ReadData allocates, so a garbled length cannot ask for gigabytes.
    if (length >= kReadDataLimit)
        return Fail(L"the reply announces " + std::to_wstring(length) +
                    L" bytes, more than the 1 MiB a sample memory holds");
    return ReadData(index, io, length) ? TRUE : FALSE;
}

// Copies and reports the length as the base does but answers 0, so callers have to go by the
// length.
int CVKReadDataOpration::GetResult(void* destination, uint32_t* length) {
    CVKOpration::GetResult(destination, length);
    return 0;
}

CVKReadRealTimeOpration::CVKReadRealTimeOpration() : CVKOpration(kRealTimeCommand) {}

BOOL CVKReadRealTimeOpration::Execute(uint32_t index, IIOInterface* io) {
    uint8_t reply[16];
    if (!Exchange(index, io, reply)) return FALSE;
    // A 16-bit length, low byte first: the bytes 0x00 and 0x02 give 512, which is still accepted.
    const uint32_t length = reply[2] | reply[3] << 8;
    if (length > kRealTimeLimit)
        return Fail(L"the reply announces " + std::to_wstring(length) + L" bytes, more than 512");
    if (length == 0) {
        // Nothing to read: a stray byte, if any, is drained.
        uint8_t stray = 0;
        uint32_t n = 0;
        // The result is ignored on purpose: running into the short timeout is the expected
        // outcome. The data stays empty and the command still succeeds.
        io->Read(index, 2, &stray, 1, &n, 100);
        return TRUE;
    }
    return ReadData(index, io, length) ? TRUE : FALSE;
}

CVKSetDaOpration::CVKSetDaOpration() : CVKOpration(kThresholdCommand) {
    // The four payload bytes are fixed, so the command is the same whatever voltages the settings
    // hold.
    std::memset(command_ + 2, 0xFF, 4);
}

BOOL CVKSetDaOpration::Execute(uint32_t index, IIOInterface* io) {
    uint8_t reply[16];
    // The command brings no data; an echoed code is the whole proof that it was taken.
    return Exchange(index, io, reply) ? TRUE : FALSE;
}

// ---- the device

std::array<uint8_t, 9> MakeSixteenConfigBlock(const CThessenParam& p) {
    // Packs the 9 bytes as flags (byte 0), clock divider (bytes 1 to 4) and entries before the
    // trigger (bytes 5 to 8). At 10 MHz with bus filter 2 the flags are 1 | 2 << 2 = 9 and the
    // divider is floor(10 + 0.5) - 1 = 9.
    std::array<uint8_t, 9> b{};
    uint32_t divider = 0;
    // Within 1 Hz of the base the clock runs undivided: bit 0 stays clear and the divider is 0.
    if (std::fabs(kSixteenBase - p.SAMPLEFREQ) > 1) {
        b[0] |= 1;
        // floor(100 MHz / rate + 0.5) - 1; a rate above 200 MHz gives no division (0), a rate
        // that is zero or not a number the slowest clock.
        const double steps = std::floor(kSixteenBase / p.SAMPLEFREQ + 0.5) - 1;
        // The result is clamped before the cast, because converting a double outside the range of
        // uint32_t is undefined. 250 MHz gives floor(0.9) - 1 = -1 and so 0; a rate of 0 gives
        // infinity and so the largest divider.
        divider = !(steps >= 0)           ? (p.SAMPLEFREQ > 0 ? 0u : 0xFFFFFFFFu)
                  : steps >= 4294967295.0 ? 0xFFFFFFFFu
                                          : static_cast<uint32_t>(steps);
    }
    // The mask keeps the filter in bits 2 and 3; a larger or negative setting would otherwise
    // spill into other bits.
    b[0] = static_cast<uint8_t>(b[0] | ((static_cast<uint32_t>(p.FILTERBUS) & 3u) << 2));
    std::memcpy(b.data() + 1, &divider, 4);
    // The 64-bit product keeps a large depth times the percentage from wrapping, and the cap at
    // 100 keeps the count within the memory. A depth of 131072 at 50 percent gives 65536.
    const uint32_t pre =
        static_cast<uint32_t>(uint64_t(p.MEMORYSIZE) * std::min<uint32_t>(p.TRIGPOS, 100) / 100);
    std::memcpy(b.data() + 5, &pre, 4);
    return b;
}

CSixteenChannelImp::CSixteenChannelImp(const ModelRecord& model, std::filesystem::path driverFolder,
                                       FactorySource factory)
    : COVThessenImp(model, std::move(driverFolder), std::move(factory)) {}

CSixteenChannelImp::~CSixteenChannelImp() = default;

std::shared_ptr<CDataParser> CSixteenChannelImp::MakeParser() {
    // The parser keeps a reference to this device, so it must not be used after the device is
    // gone.
    return std::make_shared<CSixteenChannelParser>(*this);
}

// Callers hold packetMutex_, since the command object passed in also stores the result. Without a
// connection the command is not run at all.
bool CSixteenChannelImp::RunCommand(CVKOpration& op) {
    const CommunicationPtr p = protocol();
    if (!p) return false;
    return p->RunOperation(&op) != 0;
}

BOOL CSixteenChannelImp::WriteControl(const uint32_t* word) {
    const uint8_t b = static_cast<uint8_t>(*word);
    return WriteBus(kBusRegisters, kControlByte, 1, &b, kMode);
}

BOOL CSixteenChannelImp::ReadControl(uint32_t* word) {
    *word = 0;
    // Only the low byte exists on this analyzer. After a failed read the word stays 0.
    uint8_t b = 0;
    if (!ReadBus(kBusRegisters, kControlByte, 1, &b, kMode)) return FALSE;
    *word = b;
    return TRUE;
}

BOOL CSixteenChannelImp::StartCapture(const CThessenParam&) {
    BOOL ok = FALSE;
    // Writes 1 and 0 as Reset does, then 2 to start; the order matters and the answer is that of
    // the last write.
    for (uint32_t v : {1u, 0u, 2u}) ok = WriteControl(&v);
    return ok;
}

BOOL CSixteenChannelImp::Reset() {
    const uint32_t one = 1, zero = 0;
    if (!WriteControl(&one)) return FALSE;
    return WriteControl(&zero);
}

BOOL CSixteenChannelImp::Halt() {
    const uint32_t zero = 0;
    return WriteControl(&zero);
}

// Clock and memory have no registers of their own here: rate and pre-trigger depth go out together
// in the configuration block that Start writes. This call and SetMemory therefore write nothing
// and answer FALSE.
BOOL CSixteenChannelImp::SetClock(const CThessenParam&, uint32_t) {
    return FALSE;
}

BOOL CSixteenChannelImp::SetMemory(const CThessenParam&) {
    return FALSE;
}

BOOL CSixteenChannelImp::SetThresholds(double, double) {
    std::lock_guard lock(packetMutex_);
    if (RunCommand(setDa_)) return TRUE;
    // The command has no text of its own if it never ran, so a general one stands in.
    SetError(setDa_.Error().empty() ? L"the threshold command failed" : setDa_.Error());
    return FALSE;
}

BOOL CSixteenChannelImp::SendReadCommand(uint32_t startLine, uint32_t length, uint32_t w1,
                                         uint32_t source) {
    // The second word counts units of 16 bytes, plus one: 4096 bytes give 257.
    const uint32_t block[4] = {startLine, length / 16 + 1, w1, source};
    return WriteBus(kBusRegisters, kRegReadCommand, sizeof block, block, kMode);
}

BOOL CSixteenChannelImp::SetHighSpeedLength(uint32_t length) {
    return WriteBus(kBusRegisters, kRegHighSpeedLength, 4, &length, kMode);
}

// Spreads two status bytes over the three-word layout the callers expect. The middle word has no
// source here and is filled with ones, so ReadRunStatus reports a hardware status of 0xFFFF.
BOOL CSixteenChannelImp::ReadStatus(uint32_t block[3]) {
    std::memset(block, 0, 12);
    uint8_t b[2] = {};
    if (!ReadBus(kBusRegisters, kStatusBytes, 2, b, kMode)) return FALSE;
    block[0] = b[0];
    block[1] = 0xFFFFFFFFu;
    block[2] = b[1];
    return TRUE;
}

BOOL CSixteenChannelImp::WriteDac(const uint8_t command[5]) {
    return WriteBus(kBusRegisters, kDacRegister, 5, command, kMode);
}

BOOL CSixteenChannelImp::WriteClockBlock(const uint32_t block[5]) {
    return WriteBus(kBusRegisters, kClockRegister, 20, block, kMode);
}

BOOL CSixteenChannelImp::ReadMemoryBlock(uint32_t block[7]) {
    uint32_t w[3] = {};
    if (!ReadBus(kBusRegisters, kRecordBlock, 12, w, kMode)) return FALSE;
    // The analyzer packs three words where the common layout puts them at 0, 2 and 4, the places
    // ComputeRange is fed from. Words 1 and 5 are not written, so a caller should pass a cleared
    // block.
    block[0] = w[0];
    block[2] = w[1];
    block[4] = w[2];
    block[3] = block[6] = 0;
    return TRUE;
}

BOOL CSixteenChannelImp::WriteMemoryBlock(const uint32_t block[7]) {
    return WriteBus(kBusRegisters, kRecordBlock, 28, block, kMode);
}

// Reads no hardware: it hands out the next bytes of what FetchSampleMemory brought in, so that
// call has to come first. The position parameters are ignored, and a refused request does not move
// the offset.
BOOL CSixteenChannelImp::ReadStream(uint32_t, uint32_t, uint32_t length, void* buffer) {
    std::lock_guard lock(packetMutex_);
    const uint32_t have = readData_.GetLength();
    // The first test keeps have - readOffset_ from going below zero, and subtracting instead of
    // adding keeps a huge length from wrapping the sum.
    if (readOffset_ > have || length > have - readOffset_ || (!buffer && length)) return FALSE;
    if (length) std::memcpy(buffer, readData_.GetData() + readOffset_, length);
    readOffset_ += length;
    return TRUE;
}

BOOL CSixteenChannelImp::ReadCounters(uint32_t block[10]) {
    std::memset(block, 0, 40);
    std::lock_guard lock(packetMutex_);
    RunCommand(realTime_);  // the pens of a failed command read as 0
    // Cleared beforehand, so bytes the analyzer did not send count as 0.
    uint8_t area[kRealTimeLimit] = {};
    uint32_t n = sizeof area;
    realTime_.GetResult(area, &n);
    // Each pen value has 24 bits, low byte first: the bytes 1, 2, 0 give 513. Words 0 to 7 stay 0,
    // which makes the reported frequencies 0 as well.
    block[8] = area[0] | area[1] << 8 | area[2] << 16;
    block[9] = area[3] | area[4] << 8 | area[5] << 16;
    return TRUE;
}

bool CSixteenChannelImp::FetchSampleMemory() {
    std::lock_guard lock(packetMutex_);
    // Rewound before the command, so the following ReadStream starts at the first byte of the new
    // data.
    readOffset_ = 0;
    if (RunCommand(readData_)) return true;
    SetError(readData_.Error().empty() ? L"the read-data command failed" : readData_.Error());
    return false;
}

// Separates two kinds of failure. A text that does not build sets triggerBroken_ and waits for a
// new text; a failed transfer sets triggerPending_, and the next poll or Start tries again.
bool CSixteenChannelImp::DownloadTrigger() {
    const auto trigger = TriggerManager();
    const CThessenParam p = Snapshot();
    if (!trigger->Prepare(p)) {
        // The text does not build: nothing reaches the analyzer, and no poll tries again
        // until the text changes.
        triggerBroken_ = true;
        SetError(trigger->LastError());
        return false;
    }
    triggerBroken_ = false;
    if (!trigger->Write(protocol())) {
        triggerPending_ = true;
        SetError(trigger->LastError());
        return false;
    }
    triggerPending_ = false;
    return true;
}

int CSixteenChannelImp::SetTriggerText(const char* text) {
    TriggerManager()->SetText(text);
    triggerPending_ = true;
    // Tried at once, whatever triggerBroken_ says: a successful build in here is what clears that
    // flag, since the polls skip a broken trigger. The outcome shows in the error text and flags,
    // not in the return value.
    DownloadTrigger();
    return 0;
}

int CSixteenChannelImp::Start() {
    SetError({});
    DeviceInfoBlock block{};
    // An analyzer without an image gets one chance to load it. The information block is then read
    // afresh, because the old copy still says unconfigured.
    if (ReadInfo(block.data()) &&
        GetInfoValue(block.data(), kFpgaVersionOffset, 4) == kFpgaUnconfigured) {
        DownloadRequestedImage();
    }
    if (!ReadInfo(block.data())) {
        SetError(L"the analyzer does not answer");
        return 0;
    }
    if (GetInfoValue(block.data(), kFpgaVersionOffset, 4) == kFpgaUnconfigured) {
        SetError(L"the analyzer's FPGA holds no image");
        return 0;
    }
    // A capture never runs with the trigger of an earlier text.
    if (triggerBroken_) {
        const std::wstring why = TriggerManager()->LastError();
        SetError(why.empty() ? L"the trigger text does not build" : why);
        return 0;
    }
    // DownloadTrigger has already set the error text when it fails, and so has SetThresholds
    // below.
    if (triggerPending_ && !DownloadTrigger()) return 0;
    // One copy of the parameters serves configuration, thresholds and start, so an edit made
    // meanwhile cannot mix two settings in one capture.
    const CThessenParam p = Snapshot();
    const auto config = MakeSixteenConfigBlock(p);
    if (!WriteBus(kBusRegisters, kConfigBlock, 9, config.data(), kMode)) {
        SetError(L"the analyzer did not take the configuration block");
        return 0;
    }
    if (!SetThresholds(p.PODAVOLTAGE, p.PODBVOLTAGE)) return 0;
    if (!StartCapture(p)) {
        SetError(L"the analyzer did not take the start");
        return 0;
    }
    return 1;
}

int CSixteenChannelImp::ReadOut() {
    // While this is set, GetStatus answers from its cache and Stop has something to stop; it must
    // be cleared again before returning, or the device would look busy from then on.
    readingOut_ = true;
    const int result = COVThessenImp::ReadOut();
    readingOut_ = false;
    return result;
}

int CSixteenChannelImp::Stop() {
    // Outside a read-out there is nothing to interrupt, and the answer is 0.
    return readingOut_ ? COVThessenImp::Stop() : 0;
}

int CSixteenChannelImp::GetReadProgress() {
    return COVThessenImp::GetReadProgress();
}

int CSixteenChannelImp::ReadRunStatus(DeviceStatus* status) {
    uint32_t block[3] = {};
    uint32_t counters[10] = {};
    const bool ok = ReadStatus(block) && ReadCounters(counters);
    if (ok) {
        status->hardwareStatus = static_cast<uint16_t>(block[1]);
        status->triggered = (block[0] & 8u) ? 1 : 0;
        // Scales a byte to percent: 128 gives 50 and 255 gives 100.
        status->memoryProgress = static_cast<uint8_t>(block[2] * 100 / 255);
        status->penBegin[0] = counters[8];
        status->penEnd[0] = counters[9];
        for (int i = 0; i < 4; ++i) status->frequency[i] = counters[i];
    }
    // Set even after a failure: ReadStatus clears the block first, so an unanswered read reports
    // state 2.
    status->runState = (block[0] & 2u) ? 1 : 2;
    return ok ? 1 : 0;
}

// Answers one poll and repairs what it finds: no analyzer (presence 0), an image being loaded (1)
// or ready (2). Only the ready case reads the run status.
int CSixteenChannelImp::GetStatus(DeviceStatus* status) {
    if (!status) return 0;
    *status = DeviceStatus{};
    // Checked before any bus access, because a status read in the middle of a download or read-out
    // would disturb the transfer.
    const bool downloading = IsDownloading();
    if (downloading || readingOut_) {
        // Busy: the hardware is left alone.
        *status = StatusCache();
        status->readOutState = downloading ? 1 : 2;
        status->valid = 1;
        return 1;
    }
    const bool pending = IsImagePending();
    DeviceInfoBlock block{};
    if (!ReadInfo(block.data())) {
        status->presence = 0;
        status->runState = 2;
        // An analyzer that comes back has to be given its trigger again.
        triggerPending_ = true;
        status->valid = 1;
        return 1;
    }
    if (GetInfoValue(block.data(), kDeviceTypeOffset, 4) != model().typeCode) {
        triggerPending_ = true;
        SetError(L"the analyzer on this position is not a 16-channel analyzer (type " +
                 Hex(GetInfoValue(block.data(), kDeviceTypeOffset, 4)) + L")");
        status->valid = 1;
        return 0;
    }
    int result;
    if (GetInfoValue(block.data(), kFpgaVersionOffset, 4) == kFpgaUnconfigured ||
        (imageForgotten_ && LoadedImage().empty())) {
        // If an image is already on its way it is not forgotten again, so repeated polls do not
        // undo the request. imageForgotten_ keeps later polls in this branch until LoadedImage
        // names an image.
        if (!pending) ForgetLoadedImage();
        imageForgotten_ = true;
        LoadImage(Snapshot());
        status->presence = 1;
        result = 1;
    } else {
        imageForgotten_ = false;
        // A broken text is left out, since it would fail in the same way on each poll.
        if (triggerPending_ && !triggerBroken_) DownloadTrigger();
        status->presence = 2;
        result = ReadRunStatus(status);
    }
    // Stored before valid is set; the busy branch sets valid on its own copy.
    SetStatusCache(*status);
    status->valid = 1;
    return result;
}

// ---- the read-out

CSixteenChannelParser::CSixteenChannelParser(CSixteenChannelImp& device)
    : CDataParser(device), sixteen_(device) {}

BOOL CSixteenChannelParser::Fail(std::wstring why) {
    error_ = std::move(why);
    // Clears an abort request that arrived during the failed run, so that it does not end the next
    // one.
    abort_ = 0;
    return FALSE;
}

uint32_t CSixteenChannelParser::GetProgress() const {
    // Jumps from 0 to 100: the memory arrives with one command, and done_ is set only at the end.
    // The test of total_ keeps a parser that has not run from reading as complete.
    return done_.load() >= total_.load() && total_.load() > 0 ? 100 : 0;
}

// start and trigger count entries, the trigger from the start entry on, while length counts bytes.
// size must not be 0, as it is a divisor; Parse checks that. A trigger equal to size means that
// none was seen.
CSixteenChannelParser::Range CSixteenChannelParser::ComputeRange(uint32_t w0, uint32_t w2,
                                                                 uint32_t w4, uint32_t status,
                                                                 uint64_t size) {
    Range r;
    const bool triggered = status & kStatusTriggered16, wrapped = status & kStatusWrapped16;
    // A record beyond the memory reads the memory once.
    const uint64_t written = std::min<uint64_t>(uint64_t(w4) + 1, size);
    if (triggered && wrapped) {
        // The oldest kept entry lies w0 entries before the one after w2. With size 1024, w0 100
        // and w2 10 it is 935, and 100 entries on lies entry 11. Adding size first keeps the
        // unsigned difference from wrapping.
        r.start = (uint64_t(w2) + size - w0 % size + 1) % size;
        r.length = kEntryBytes * size;
        r.trigger = w0;  // the trigger follows the w0 entries kept before it
    } else if (triggered) {
        r.length = kEntryBytes * written;
        r.trigger = (uint64_t(w2) + 1) % size;
    } else if (wrapped) {
        // A full ring without trigger starts just behind the last entry written: w4 = 99 gives
        // 100, and w4 = 1023 gives 0.
        r.start = written % size;
        r.length = kEntryBytes * size;
        r.trigger = size;
    } else {
        r.length = kEntryBytes * written;
        r.trigger = size;
    }
    return r;
}

// The order protects the data set: memory, status, record and size are all checked before the
// writer is cleared, so a failure up to there leaves the earlier samples in place.
BOOL CSixteenChannelParser::Parse(std::shared_ptr<CThessenParam> parameters,
                                  const std::vector<std::shared_ptr<IReadDataManager>>& readers,
                                  const std::vector<std::shared_ptr<IWriteDataManager>>& writers) {
    error_.clear();
    refused_ = false;
    params_ = std::move(parameters);
    reader_ = readers.empty() ? nullptr : readers.front();
    writer_ = writers.empty() ? nullptr : writers.front();
    if (!params_ || !reader_ || !writer_) return Fail(L"no raw data set");
    // With 1 to do and 0 done the progress reads 0 until the real length is known.
    total_ = 1;
    done_ = 0;
    // A failed fetch would leave the memory of an earlier capture: the data set keeps what it
    // holds.
    if (!sixteen_.FetchSampleMemory()) return Fail(sixteen_.LastError());
    uint32_t status = 0;
    if (!device_.ReadControl(&status)) return Fail(L"the status byte cannot be read");
    MemoryBlock record{};
    if (!device_.ReadMemoryBlock(record.data())) return Fail(L"the capture record cannot be read");
    const uint64_t size = params_->MEMORYSIZE;
    if (size == 0) return Fail(L"the memory size is 0");
    const Range range = ComputeRange(record[0], record[2], record[4], status, size);
    if (range.length > kReadDataLimit)
        return Fail(L"the capture names " + std::to_wstring(range.length) +
                    L" bytes, more than one read-data command carries");
    UpdateDataInfo();
    writer_->Clear();
    total_ = static_cast<uint32_t>(range.length);
    bytes_.resize(static_cast<size_t>(range.length));
    if (!device_.ReadStream(0, total_, total_, bytes_.data()))
        return Fail(L"the analyzer sent less of its memory than the capture needs");
    // An abort counts as success, but the data set has been cleared by now and stays empty.
    if (abort_.load()) {
        abort_ = 0;
        return TRUE;
    }
    // The ring unwrapped: from the start entry to the end of the data, then from entry 0.
    const uint64_t entries = range.length / kEntryBytes;
    // previous is where the current run began and position the entry being looked at; a run covers
    // previous up to, but not including, position.
    int64_t position = 0, previous = 0;
    uint16_t value = 0;
    auto sample = [&](uint64_t e) {
        const uint8_t* b = bytes_.data() + e * kEntryBytes;
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    };
    // Starting with the first entry's own value avoids an empty run at position 0.
    if (entries) value = sample(range.start % entries);
    for (uint64_t k = 0; k < entries; ++k) {
        // The modulo wraps from the last entry to entry 0: with 1024 entries and start 935, k = 89
        // reads entry 0.
        const uint16_t v = sample((range.start + k) % entries);
        if (v != value) {
            // Values A, A, B give Append(0, 2, A) at the change and Append(2, 3, B) after the
            // loop.
            if (!writer_->Append(previous, position, &value)) {
                refused_ = true;
                break;
            }
            previous = position;
            value = v;
        }
        ++position;
    }
    // The last run has no change after it that would store it, so it is written here, unless the
    // data set has already refused one.
    if (!refused_ && position > previous) refused_ = !writer_->Append(previous, position, &value);
    done_ = total_.load();
    if (refused_) {
        // The data set took no more runs: what it took stays, and the trigger lies in it or
        // is not known.
        trigger_ = range.trigger < uint64_t(previous) ? static_cast<int64_t>(range.trigger) : -1;
        UpdateDataInfo();
        return Fail(L"the capture's data could not be kept");
    }
    trigger_ = static_cast<int64_t>(range.trigger);
    UpdateDataInfo();
    abort_ = 0;
    return TRUE;
}

}  // namespace Orvane3
