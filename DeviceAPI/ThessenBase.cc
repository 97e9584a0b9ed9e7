/*
 * Turns capture parameters into register blocks for the analyzer, moves them over a bus protocol
 * object, and downloads FPGA images in the background. Free functions compute the clock, memory
 * and DAC words; the Set methods hand the results to small register accessors, most of which end
 * in ReadBus or WriteBus. LoadImage queues a download on the thread pool and returns at once, so
 * AwaitImage must confirm the image before code relies on it. The library pointers, the requested
 * and loaded image paths and the pending count share imageMutex_, while downloadMutex_ lets one
 * download run at a time.
 */
#include "DeviceAPI/ThessenBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/text.h"
#include "platform/thread_pool.h"

namespace Orvane3 {

ClockBlock MakeClockBlock(const CThessenParam& p, uint32_t word1) {
    ClockBlock b{};
    // Word 0 stays 0 for sample type 0; otherwise POSITIVEEDGE 1 gives 0, 2 gives 8 and any other
    // value 4.
    if (p.SAMPLETYPE != 0) {
        b[0] = p.POSITIVEEDGE == 1 ? 0u : p.POSITIVEEDGE == 2 ? 8u : 4u;
    }
    b[1] = word1;
    b[2] = (p.SAMPLETYPE == 0 && p.FILTERCHANNEL != 0) ? 0xFFFFFFFFu : 0u;
    if (p.SAMPLEFREQ > kClockBase) {
        b[3] = 0;
    } else {
        // ceil(200 MHz / rate) - 1 in 64 bits, its low 32 bits used; a rate that is zero,
        // negative or not a number would make the conversion undefined: the divider then
        // takes its largest value.
        const double steps = std::ceil(kClockBase / p.SAMPLEFREQ) - 1;
        // At 50 MHz the steps are 200/50 - 1 = 3, so word 3 becomes 0x80000003. At 30 MHz, 6.67 is
        // rounded up to 7 and gives 6, so the resulting rate does not exceed the one asked for.
        const uint64_t divider = (std::isfinite(steps) && steps >= 0 && steps < 1.8e19)
                                     ? static_cast<uint64_t>(steps)
                                     : 0xFFFFFFFFu;
        // Bit 31 marks a divider as present: exactly 200 MHz gives divider 0 and the word
        // 0x80000000, which stays distinct from the plain 0 of the faster rates.
        b[3] = static_cast<uint32_t>(divider) | 0x80000000u;
    }
    b[4] = p.SAMPLETYPE == 0 ? static_cast<uint32_t>(p.FILTERBUS) : 0u;
    return b;
}

MemoryBlock MakeMemoryBlock(const CThessenParam& p) {
    MemoryBlock b{};
    const uint64_t percent = std::min<uint32_t>(p.TRIGPOS, 100);
    // The product is formed in 64 bits because a large memory size times 100 would overflow 32.
    // Size 1000 with TRIGPOS 30 gives 300; a TRIGPOS above 100 counts as 100.
    b[0] = static_cast<uint32_t>(uint64_t(p.MEMORYSIZE) * percent / 100);
    b[1] = p.MEMORYSIZE - 1;
    if (p.COMPRESS != 0) {
        uint32_t m = p.channelMasks.empty() ? 0x7FFFFFFFu : p.channelMasks[0];
        // For channel type 1 the upper 16 bits are set so that the search below can only pick one
        // of bits 0 to 15.
        if (p.CHANNELTYPE == 1) m |= 0xFFFF0000u;
        b[5] = 0x80000000u;
        // Finds the highest clear bit of the mask and stores it as a single-bit word. With channel
        // type 1, mask 0x00FF becomes 0xFFFF00FF, whose highest clear bit is 15, giving 0x8000. An
        // empty mask list yields 0x80000000, and so does a mask without a clear bit.
        for (int bit = 31; bit >= 0; --bit) {
            if (!(m & (1u << bit))) {
                b[5] = 1u << bit;
                break;
            }
        }
    }
    b[6] = static_cast<uint32_t>(p.COMPRESS);
    return b;
}

// Maps a voltage to a 12-bit code that falls as the voltage rises, and packs it left-aligned into
// the last two bytes. 1.5 V gives 1908 (0x774), shifted to 0x7740, so the bytes are 0x77 and 0x40.
// The caller's variable is overwritten with the clamped code, so it no longer holds volts
// afterwards.
DacCommand MakeDacCommand(double& volts, uint8_t channel) {
    double code = 1908 - (volts - 1.5) * 193.53;
    if (!(code <= 4095)) code = 4095;  // also a voltage that is not a number
    if (code < 0) code = 0;
    volts = code;
    const auto c = static_cast<uint16_t>(static_cast<int>(code) << 4);
    return {0x1E, 0x03, channel, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c & 0xFF)};
}

int ChooseImageDigit(const CThessenParam& p) {
    switch (p.CHANNELTYPE) {
        case 0:
            if (p.SAMPLETYPE == 1) return 3;
            if (p.SAMPLEFREQ > 200000000.0) return 1;
            if (p.SAMPLEFREQ < 200000000.1) return 2;
            // Reached only when the rate is not a number, since both comparisons above are then
            // false.
            return 0;
        case 1:
            return 4;
        case 2:
            return 5;
        default:
            return 0;
    }
}

// Percentage of the post-trigger part already filled. Size 1000 with TRIGPOS 30 leaves 700 entries
// after the trigger, so 350 remaining reports 50. A remaining count above 700 is clamped to 0, and
// with no post-trigger part the result is 100.
uint8_t MemoryProgress(const CThessenParam& p, uint32_t remaining) {
    const uint32_t percent = std::min<uint32_t>(p.TRIGPOS, 100);
    const double post = double(p.MEMORYSIZE) * double(100 - percent) / 100.0;
    if (!(post > 0)) return 100;
    const double progress = 100.0 - double(remaining) * 100.0 / post;
    return static_cast<uint8_t>(std::clamp(progress, 0.0, 100.0));
}

CThessenBase::CThessenBase(const ModelRecord& model, std::filesystem::path driverFolder)
    : model_(model), folder_(std::move(driverFolder)) {}

CThessenBase::~CThessenBase() {
    // Queued items hold a bare pointer to this object, so it must outlive them.
    WaitForImage();
    // The last download signals the event while it still holds the lock; once the lock has
    // been taken here it has let go of this object for good.
    std::lock_guard lock(imageMutex_);
}

void CThessenBase::SetLibraries(CommunicationPtr protocol, IOInterfacePtr io) {
    std::lock_guard lock(imageMutex_);
    protocol_ = std::move(protocol);
    io_ = std::move(io);
}

CommunicationPtr CThessenBase::protocol() const {
    std::lock_guard lock(imageMutex_);
    return protocol_;
}

IOInterfacePtr CThessenBase::io() const {
    std::lock_guard lock(imageMutex_);
    return io_;
}

BOOL CThessenBase::ReadBus(uint32_t bus, uint32_t address, uint32_t length, void* buffer,
                           uint32_t mode) {
    const CommunicationPtr p = protocol();
    if (!p) return FALSE;
    // The length goes in twice, as the total and as the size of this part; ReadStream is the call
    // that can pass different values.
    return p->Read(bus, address, length, length, buffer, mode, 0) ? TRUE : FALSE;
}

BOOL CThessenBase::WriteBus(uint32_t bus, uint32_t address, uint32_t length, const void* data,
                            uint32_t mode) {
    const CommunicationPtr p = protocol();
    if (!p) return FALSE;
    return p->Write(bus, address, length, length, data, mode, 0) ? TRUE : FALSE;
}

BOOL CThessenBase::StartCapture(const CThessenParam& p) {
    uint32_t word = 0;
    if (!ReadControl(&word)) return FALSE;
    // Clears bits 0 and 2, puts the low bit of TRIGTYPE into bit 2 and sets bit 1; the other bits
    // keep the value just read. A word of 1 with TRIGTYPE 1 becomes 6. Clearing bit 0 also undoes
    // what Reset set.
    word = (word & ~5u) | ((p.TRIGTYPE & 1u) << 2) | 2u;
    return WriteControl(&word);
}

BOOL CThessenBase::Reset() {
    uint32_t word = 0;
    if (!ReadControl(&word)) return FALSE;
    word |= 1u;
    return WriteControl(&word);
}

BOOL CThessenBase::Halt() {
    const uint32_t word = 0;
    return WriteControl(&word);
}

std::filesystem::path CThessenBase::ImagePath(int digit) const {
    return folder_ / platform::WideToPath(model_.ImageFileName(digit));
}

BOOL CThessenBase::LoadImage(const CThessenParam& p) {
    const std::wstring path = platform::PathToWide(ImagePath(ChooseImageDigit(p)));
    {
        std::lock_guard lock(imageMutex_);
        // An image already loaded needs no download, which makes repeated calls with unchanged
        // settings cheap.
        if (path == loadedImage_) return TRUE;
        requestedImage_ = path;
        // The count goes up before the item is queued, so a fast worker cannot bring it to zero
        // too early. Only the first pending item resets the event; later ones find it already
        // reset.
        if (pending_++ == 0) imageEvent_.Reset();
    }
    // If queueing fails, no worker will lower the count, so it is taken back here; otherwise
    // WaitForImage would block forever. The result is still TRUE, and AwaitImage then finds the
    // image not loaded and downloads it itself.
    if (!platform::QueueWorkItem([this] { DownloadItem(); }, WT_EXECUTEINIOTHREAD)) {
        std::lock_guard lock(imageMutex_);
        if (--pending_ == 0) imageEvent_.Set();
    }
    return TRUE;
}

void CThessenBase::DownloadItem() {
    // Items queued one after the other all load the image requested last; once one of them
    // has loaded it the others have nothing left to do.
    Download(RequestedImage(), true);
    std::lock_guard lock(imageMutex_);
    if (--pending_ == 0) imageEvent_.Set();
}

bool CThessenBase::Download(const std::wstring& path, bool unlessLoaded) {
    // Held for the whole transfer, whereas imageMutex_ is taken only briefly inside it, so state
    // queries do not wait for a download. Keep this order of the two locks to avoid a deadlock.
    std::lock_guard serial(downloadMutex_);
    CommunicationPtr protocol;
    {
        std::lock_guard lock(imageMutex_);
        // Checked after waiting for the serial lock, so a download that has just finished with the
        // same image is noticed.
        if (unlessLoaded && path == loadedImage_) return true;
        protocol = protocol_;
    }
    if (path.empty() || !protocol) return false;
    // Opening at the end lets tellg give the file size; the seek back to 0 is needed before
    // reading.
    std::ifstream in(platform::WideToPath(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > 0xFFFFFFFFll) return false;
    std::vector<char> image(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(image.data(), size)) return false;
    downloading_ = true;
    const bool ok = protocol->DownloadImage(image.data(), static_cast<uint32_t>(size)) != 0;
    downloading_ = false;
    if (ok) {
        std::lock_guard lock(imageMutex_);
        loadedImage_ = path;
    }
    return ok;
}

// Downloads even if the path matches the loaded image, unlike the queued items. It fails when
// nothing has been requested yet.
bool CThessenBase::DownloadRequestedImage() {
    return Download(RequestedImage(), false);
}

void CThessenBase::WaitForImage() {
    // There is no timeout. Do not call this while holding imageMutex_ or downloadMutex_, because
    // the worker needs both before it can signal.
    imageEvent_.Wait(INFINITE);
}

bool CThessenBase::AwaitImage(const CThessenParam& p) {
    const std::wstring path = platform::PathToWide(ImagePath(ChooseImageDigit(p)));
    WaitForImage();
    if (LoadedImage() == path) return true;
    // A poll may have asked for another image meanwhile (the settings changed), which the
    // downloads then loaded instead; or the download failed.  Once more, on this thread.
    {
        std::lock_guard lock(imageMutex_);
        requestedImage_ = path;
    }
    // Returns at once if another thread has loaded the path meanwhile. The loaded path is compared
    // afterwards, because another download may follow this one.
    Download(path, true);
    return LoadedImage() == path;
}

bool CThessenBase::IsImagePending() const {
    std::lock_guard lock(imageMutex_);
    return pending_ > 0;
}

std::wstring CThessenBase::LoadedImage() const {
    std::lock_guard lock(imageMutex_);
    return loadedImage_;
}

std::wstring CThessenBase::RequestedImage() const {
    std::lock_guard lock(imageMutex_);
    return requestedImage_;
}

void CThessenBase::ForgetLoadedImage() {
    std::lock_guard lock(imageMutex_);
    // With the path cleared, the next LoadImage finds no match and queues a download again.
    loadedImage_.clear();
}

BOOL CThessenBase::SetClock(const CThessenParam& p, uint32_t word1) {
    const ClockBlock b = MakeClockBlock(p, word1);
    return WriteClockBlock(b.data());
}

BOOL CThessenBase::SetMemory(const CThessenParam& p) {
    const MemoryBlock b = MakeMemoryBlock(p);
    return WriteMemoryBlock(b.data());
}

BOOL CThessenBase::SetThresholdA(double volts) {
    // Passes the address of the local copy, so the DAC code written back by MakeDacCommand does
    // not reach the caller.
    return SetDac(&volts, kDacChannelA);
}

BOOL CThessenBase::SetThresholdB(double volts) {
    return SetDac(&volts, kDacChannelB);
}

BOOL CThessenBase::SetThresholds(double podA, double podB) {
    // Pod B is left unwritten when pod A fails.
    if (!SetThresholdA(podA)) return FALSE;
    return SetThresholdB(podB) ? TRUE : FALSE;
}

BOOL CThessenBase::SendReadCommand(uint32_t startLine, uint32_t length, uint32_t w1,
                                   uint32_t source) {
    // The count is the number of whole 16s plus one: length 40 gives 3, 32 also gives 3, and 0
    // gives 1.
    const uint32_t block[4] = {startLine, length / 16 + 1, w1, source};
    return WriteBus(kBusRegisters, kRegReadCommand, sizeof block, block);
}

BOOL CThessenBase::SetHighSpeedLength(uint32_t length) {
    return WriteBus(kBusRegisters, kRegHighSpeedLength, 4, &length);
}

BOOL CThessenBase::ReadInfo(void* block64) {
    const CommunicationPtr p = protocol();
    if (!p || !block64) return FALSE;
    return p->ReadInfo(block64, 64) ? TRUE : FALSE;
}

BOOL CThessenBase::ReadPage0(uint32_t length, void* buffer) {
    if (length > kPageSize) return FALSE;
    return ReadBus(kBusMemory, kPage0Address, length, buffer);
}

BOOL CThessenBase::ReadPage1(uint32_t length, void* buffer) {
    if (length > kPageSize) return FALSE;
    return ReadBus(kBusMemory, kPage1Address, length, buffer);
}

BOOL CThessenBase::WritePage0(uint32_t length, const void* data) {
    if (length > kPageSize) return FALSE;
    return WriteBus(kBusMemory, kPage0Address, length, data);
}

BOOL CThessenBase::WritePage1(uint32_t length, const void* data) {
    if (length > kPageSize) return FALSE;
    return WriteBus(kBusMemory, kPage1Address, length, data);
}

BOOL CThessenBase::ReadStatus(uint32_t block[3]) {
    // Cleared first so that the block does not hold stale values if there is no protocol and
    // nothing is read. Its first word is the same register that ReadControl reads.
    std::memset(block, 0, 12);
    return ReadBus(kBusRegisters, kRegControl, 12, block);
}

BOOL CThessenBase::ReadControl(uint32_t* word) {
    *word = 0;
    return ReadBus(kBusRegisters, kRegControl, 4, word);
}

BOOL CThessenBase::WriteControl(const uint32_t* word) {
    return WriteBus(kBusRegisters, kRegControl, 4, word);
}

BOOL CThessenBase::WriteDac(const uint8_t command[5]) {
    return WriteBus(kBusRegisters, kRegDac, 5, command);
}

BOOL CThessenBase::WriteClockBlock(const uint32_t block[5]) {
    return WriteBus(kBusRegisters, kRegClock, 20, block);
}

BOOL CThessenBase::ReadMemoryBlock(uint32_t block[7]) {
    return ReadBus(kBusRegisters, kRegMemory, 28, block);
}

BOOL CThessenBase::WriteMemoryBlock(const uint32_t block[7]) {
    return WriteBus(kBusRegisters, kRegMemory, 28, block);
}

BOOL CThessenBase::ReadStream(uint32_t address, uint32_t total, uint32_t length, void* buffer) {
    const CommunicationPtr p = protocol();
    if (!p) return FALSE;
    return p->Read(kBusStream, address, total, length, buffer, 0, 0) ? TRUE : FALSE;
}

BOOL CThessenBase::ReadSampleMemory(uint32_t address, uint32_t length, void* buffer) {
    return ReadBus(kBusMemory, address, length, buffer, 1);
}

BOOL CThessenBase::ReadCounters(uint32_t block[10]) {
    return ReadBus(kBusRegisters, kRegCounters, 40, block);
}

BOOL CThessenBase::SetDac(double* volts, uint8_t channel) {
    const DacCommand c = MakeDacCommand(*volts, channel);
    return WriteDac(c.data());
}

// Presents the two pages as one range: offsets from kPageSize on fall into the second page. A
// request must lie within one page; one that crosses the boundary is refused.
BOOL CThessenBase::ReadDeviceMemory(uint32_t offset, void* buffer, uint32_t length) {
    const bool second = offset >= kPageSize;
    const uint32_t at = second ? offset - kPageSize : offset;
    // Testing the offset first keeps the subtraction from wrapping, and comparing the length with
    // the rest avoids an overflow in offset plus length.
    if (at > kPageSize || length > kPageSize - at || (!buffer && length)) return FALSE;
    // The page is read from its start, rounded up to whole words.
    std::vector<uint8_t> page((at + length + 3) & ~3u, 0);
    // Offset 5 with length 6 ends at 11, so 12 bytes are read and bytes 5 to 10 are copied out.
    const auto n = static_cast<uint32_t>(page.size());
    BOOL ok = second ? ReadPage1(n, page.data()) : ReadPage0(n, page.data());
    if (ok && length) std::memcpy(buffer, page.data() + at, length);
    return ok;
}

BOOL CThessenBase::WriteDeviceMemory(uint32_t offset, const void* data, uint32_t length) {
    const bool second = offset >= kPageSize;
    const uint32_t at = second ? offset - kPageSize : offset;
    if (at > kPageSize || length > kPageSize - at || (!data && length)) return FALSE;
    std::vector<uint8_t> page(kPageSize, 0);
    // The whole page is written back, so its present content is read first and only the requested
    // bytes are replaced. A failed read stops here; going on would overwrite the rest of the page
    // with zeros.
    if (!(second ? ReadPage1(kPageSize, page.data()) : ReadPage0(kPageSize, page.data())))
        return FALSE;
    if (length) std::memcpy(page.data() + at, data, length);
    return second ? WritePage1(kPageSize, page.data()) : WritePage0(kPageSize, page.data());
}

}  // namespace Orvane3
