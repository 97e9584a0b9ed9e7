/*
 * Turns a trigger text into bytes for the analyzer and sends them. The opening characters of the
 * text decide whether it goes to the trigger compiler or is packed here as an SPI or queue block.
 * Prepare does this without touching the device and keeps the result in the object; Write sends
 * what was kept, in a sequence that depends on the form and the model. Prepare must succeed before
 * Write, and Download runs both as one unit. One mutex guards the stored state and is released
 * during compiling and device traffic.
 */
#include "DeviceAPI/TriggerManager.h"

#include <cstring>
#include <limits>

#include "common/TriggerCompile.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

constexpr uint32_t kTriggerControl = 0x82001400;
constexpr uint32_t kTriggerImage = 0x82001404;
constexpr uint32_t kSixteenTriggerImage = 0x600;
constexpr uint32_t kBlockControl = 0x82001440;
constexpr uint32_t kBlockWords = 0x82001444;
constexpr uint32_t kBlockHeader = 0x82001448;

// A signed decimal number, as a C "%d" reads it: leading blanks, an optional sign, digits.
// `at` moves past it when it was read and fits [low, high].
enum class Number { kNone, kRead, kOutOfRange };
// Digits after an overflow are still consumed, but the result is kOutOfRange and the caller's
// position stays put. A sign without digits counts as kNone.
Number ReadNumber(std::string_view s, size_t& at, int64_t low, int64_t high, int64_t& value) {
    size_t i = at;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const size_t digits = i;
    constexpr uint64_t kLimit = uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t d = uint64_t(s[i] - '0');
        // Tests before multiplying, so v cannot pass the largest int64_t and the negation below
        // cannot overflow. The most negative int64_t is therefore reported as out of range.
        if (v > (kLimit - d) / 10) overflow = true;
        if (!overflow) v = v * 10 + d;
    }
    if (i == digits) return Number::kNone;
    const int64_t n = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (overflow || n < low || n > high) return Number::kOutOfRange;
    value = n;
    at = i;
    return Number::kRead;
}

// Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void PutWords(std::vector<uint8_t>& out, const std::vector<uint32_t>& words) {
    out.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    }
}

// The compiler's messages, shortened for an error text.
}  // namespace

// The prefixes must match in case and start at the first character; a leading blank makes the text
// a program.
TriggerForm ClassifyTriggerText(std::string_view text) {
    if (text.substr(0, 10) == "//PLUG/SPI") return TriggerForm::kSpi;
    if (text.substr(0, 7) == "//QUEUE") return TriggerForm::kQueue;
    return TriggerForm::kProgram;
}

bool BuildSpiBlock(std::string_view text, TriggerBlock& block, std::wstring* error) {
    // The fields of "//PLUG/SPI/CLK(%d);DATA(%d);CS(%d);LEN(%d);MOD(%d);TDATA(%I64d);
    // TFRAME(%d)", read as far as the text follows the pattern; a field not reached counts 0.
    struct Field {
        const char* before;
        bool wide;
        int64_t value = 0;
    } fields[] = {{"//PLUG/SPI/CLK(", false}, {");DATA(", false}, {");CS(", false},
                  {");LEN(", false},          {");MOD(", false},  {");TDATA(", true},
                  {");TFRAME(", false}};
    size_t at = 0;
    for (auto& f : fields) {
        const std::string_view literal(f.before);
        if (text.substr(at, literal.size()) != literal) break;
        at += literal.size();
        const int64_t low =
            f.wide ? -std::numeric_limits<int64_t>::max() : std::numeric_limits<int32_t>::min();
        const int64_t high =
            f.wide ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int32_t>::max();
        const Number read = ReadNumber(text, at, low, high, f.value);
        if (read == Number::kOutOfRange) {
            if (error) *error = L"SPI trigger block: a value does not fit its field";
            return false;
        }
        if (read == Number::kNone) break;
    }
    const int64_t clk = fields[0].value, data = fields[1].value, cs = fields[2].value;
    const int64_t len = fields[3].value, frame = fields[6].value;
    const uint64_t tdata = static_cast<uint64_t>(fields[5].value);
    // Must precede the shifts below: a negative len, or one of 64 or more, would make them
    // undefined.
    if (len < 0 || len > kMaxBlockWords) {
        if (error)
            *error = L"SPI trigger block: LEN " + platform::FormatInt(len) +
                     L" is outside 0 to 48 (the block's mask holds 48 bits)";
        return false;
    }
    const uint64_t mask = (uint64_t(1) << len) - 1;
    block.header[0] = static_cast<uint32_t>(data);
    block.header[1] = static_cast<uint32_t>(clk);
    block.header[2] = static_cast<uint32_t>(cs);
    block.header[3] = static_cast<uint32_t>(mask);
    // Low half: mask bits 32 to 47. High half: len in its low byte and frame above it. With len 40
    // and frame 2 this is 0xFF + (40 + 512) * 65536 = 0x022800FF.
    block.header[4] = static_cast<uint32_t>(mask >> 32) +
                      (static_cast<uint32_t>(len) + 256u * static_cast<uint32_t>(frame)) * 65536u;
    block.words.assign(static_cast<size_t>(len), 0);
    // One word per bit, highest bit first: len 4, TDATA 5 and DATA 8 give the words 0, 8, 0, 8.
    for (int64_t i = 0; i < len; ++i) {
        if ((tdata >> (len - 1 - i)) & 1)
            block.words[static_cast<size_t>(i)] = static_cast<uint32_t>(data);
    }
    return true;
}

// Only the first line counts. For example, "//QUEUE A 7 B 1 2" splits into QUEUE, A, 7, B, 1, 2:
// token 2 makes header word 0 equal 7, tokens 4 and 5 give the words 1 and 2, the mask is 3 and
// the last header word is 2 * 65536 = 0x20000.
bool BuildQueueBlock(std::string_view text, TriggerBlock& block, std::wstring* error) {
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::vector<std::string_view> tokens;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(" /();,", at);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > at) tokens.push_back(text.substr(at, stop - at));
        at = stop + 1;
    }
    if (tokens.size() < 3) {
        if (error)
            *error = L"queue trigger block: fewer than three tokens, no number for the queue";
        return false;
    }
    auto number = [&](std::string_view token, uint32_t& out) {
        size_t i = 0;
        int64_t v = 0;
        // The range spans signed and unsigned 32-bit numbers, so -1 and 4294967295 end up as the
        // same word. Requiring i to reach the end refuses a token such as "12ab".
        if (ReadNumber(token, i, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<uint32_t>::max(), v) != Number::kRead ||
            i != token.size()) {
            if (error)
                *error = L"queue trigger block: \"" + platform::Utf8ToWide(token) +
                         L"\" is not a 32-bit decimal number";
            return false;
        }
        out = static_cast<uint32_t>(v);
        return true;
    };
    // Token 3 is skipped unread, and with four tokens or fewer the block has no words.
    const size_t count = tokens.size() > 4 ? tokens.size() - 4 : 0;
    if (count > static_cast<size_t>(kMaxBlockWords)) {
        if (error)
            *error = L"queue trigger block: " + platform::FormatUInt(count) +
                     L" values, at most 48 (the block's mask holds 48 bits)";
        return false;
    }
    uint32_t first = 0;
    if (!number(tokens[2], first)) return false;
    block.words.assign(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (!number(tokens[4 + i], block.words[i])) return false;
    const uint64_t mask = (uint64_t(1) << count) - 1;
    block.header = {first, 0, 0, static_cast<uint32_t>(mask),
                    static_cast<uint32_t>(mask >> 32) + static_cast<uint32_t>(count) * 65536u};
    return true;
}

CTriggerManager::CTriggerManager(bool sixteenChannel)
    : sixteen_(sixteenChannel),
      text_(sixteenChannel ? kDefaultSixteenTriggerText : kDefaultTriggerText) {}

CTriggerManager::~CTriggerManager() = default;

// Leaves the prepared image alone: Write keeps sending the earlier one until Prepare runs again.
BOOL CTriggerManager::SetText(const char* text) {
    std::lock_guard lock(mutex_);
    text_ = text ? text : kDefaultTriggerText;
    return TRUE;
}

std::string CTriggerManager::Text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

TriggerForm CTriggerManager::PreparedForm() const {
    std::lock_guard lock(mutex_);
    return form_;
}

std::vector<uint8_t> CTriggerManager::PreparedImage() const {
    std::lock_guard lock(mutex_);
    return image_;
}

std::wstring CTriggerManager::LastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void CTriggerManager::SetCompileTimeout(DWORD ms) {
    std::lock_guard lock(mutex_);
    timeoutMs_ = ms;
}

bool CTriggerManager::Compile(const std::string& text, const CThessenParam& p) {
    TriggerCompileRequest request;
    request.text = text;
    request.version = sixteen_ ? kSixteenTriggerVersion : kRegisterTriggerVersion;
    request.largest = sixteen_ ? 512 : 8192;
    request.rate = p.SAMPLETYPE == 1 ? kExternalClockCompileRate : p.SAMPLEFREQ;
    {
        // The mutex is held only to copy the limit, not through the compile, so SetText and the
        // getters need not wait for the compiler.
        std::lock_guard lock(mutex_);
        request.timeout_ms = timeoutMs_;
    }
    TriggerCompileResult r = CompileTriggerText(request);
    std::lock_guard lock(mutex_);
    if (!r.ok) {
        error_ = std::move(r.error);
        return false;
    }
    image_ = std::move(r.image);
    return true;
}

bool CTriggerManager::Prepare(const CThessenParam& p) {
    const std::string text = Text();
    const TriggerForm form = ClassifyTriggerText(text);
    {
        // Cleared before any work, so a failed attempt cannot leave an older image for Write to
        // send.
        std::lock_guard lock(mutex_);
        prepared_ = false;
        form_ = form;
        image_.clear();
        header_ = {};
        error_.clear();
    }
    if (form == TriggerForm::kProgram) {
        if (!Compile(text, p)) return false;
    } else {
        TriggerBlock block;
        std::wstring error;
        const bool ok = form == TriggerForm::kSpi ? BuildSpiBlock(text, block, &error)
                                                  : BuildQueueBlock(text, block, &error);
        std::lock_guard lock(mutex_);
        if (!ok) {
            error_ = error;
            return false;
        }
        header_ = block.header;
        PutWords(image_, block.words);
    }
    // Set last, once image and header are both in place, because Write relies on this flag alone.
    std::lock_guard lock(mutex_);
    prepared_ = true;
    return true;
}

BOOL CTriggerManager::Write(const CommunicationPtr& protocol) {
    TriggerForm form;
    std::vector<uint8_t> image;
    std::array<uint32_t, 5> header;
    {
        // Copies everything so the device calls run without the mutex, and a later Prepare cannot
        // change the bytes being sent.
        std::lock_guard lock(mutex_);
        if (!prepared_) {
            if (error_.empty()) error_ = L"no trigger image was prepared";
            return FALSE;
        }
        form = form_;
        image = image_;
        header = header_;
    }
    const auto length = static_cast<uint32_t>(image.size());
    // An empty vector may return a null data pointer, so a block without words, such as LEN 0,
    // passes the address of this byte with length 0.
    const uint8_t none = 0;
    const void* bytes = image.empty() ? static_cast<const void*>(&none) : image.data();
    auto write = [&](uint32_t bus, uint32_t address, uint32_t n, const void* data, uint32_t mode) {
        return protocol && protocol->Write(bus, address, n, n, data, mode, 0) != 0;
    };
    auto control = [&](uint32_t address, uint32_t value) {
        return write(kBusRegisters, address, 4, &value, 0);
    };
    bool ok;
    if (form == TriggerForm::kProgram && sixteen_) {
        ok = write(kBusMemory, kSixteenTriggerImage, length, bytes, 2);
    } else if (form == TriggerForm::kProgram) {
        // The image goes between control values 1 and 2. The chain stops at the first failed
        // write, so 2 is not sent after a failed image.
        ok = control(kTriggerControl, 1) && write(kBusMemory, kTriggerImage, length, bytes, 1) &&
             control(kTriggerControl, 2);
    } else {
        const bool queue = form == TriggerForm::kQueue;
        // The header's 20 bytes are its five words, sent before the control value that precedes
        // the block words. Queue blocks use control values 5 and 6 where SPI blocks use 1 and 2.
        ok = write(kBusRegisters, kBlockHeader, 20, header.data(), 0) &&
             control(kBlockControl, queue ? 5 : 1) &&
             write(kBusMemory, kBlockWords, length, bytes, 1) &&
             control(kBlockControl, queue ? 6 : 2);
    }
    if (!ok) {
        std::lock_guard lock(mutex_);
        error_ = L"the analyzer did not take the trigger image";
    }
    return ok ? TRUE : FALSE;
}

BOOL CTriggerManager::Download(const CommunicationPtr& protocol, const CThessenParam& p) {
    // Held over both halves so that another download cannot replace the image before it is
    // written. It is taken before mutex_, which Prepare and Write lock themselves; taking them in
    // the reverse order elsewhere could deadlock.
    std::lock_guard serial(downloadMutex_);
    if (!Prepare(p)) return FALSE;
    return Write(protocol);
}

}  // namespace Orvane3
