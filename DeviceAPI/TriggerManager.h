// The trigger program of one analyzer: the text the module hands the driver, turned into the
// analyzer's trigger image at every capture start and written into its trigger memory.
//
// Three forms of text:
//   a trigger-language program  compiled by the "Trigger" program of the program's folder,
//                               started directly (no shell) with "/g", the version (6052 for
//                               the register models, 1016 for the 16-channel model) and the
//                               sample rate, the text on its standard input and the image on
//                               its standard output.  It must exit with 0 within the time-out
//                               and give an image of whole 32-byte records, at most 8192
//                               (1016: 512) bytes;
//   "//PLUG/SPI..."             an SPI frame block:
//                               "//PLUG/SPI/CLK(c);DATA(d);CS(s);LEN(n);MOD(m);TDATA(t);TFRAME(f)";
//   "//QUEUE..."                a queue of values: tokens split at " /();,", the third the
//                               queue's word 0, the fifth on the values.
// Both blocks carry a 48-bit mask of their words, so at most 48 frame bits or values.
//
// Images (little-endian words):
//   register models, program    control 1 at bus 1 0x82001400, the image at bus 2 0x82001404
//                               (mode 1), control 2 at 0x82001400;
//   16-channel model, program   the image at bus 2 0x600 (mode 2);
//   SPI block and queue         the 20-byte header at bus 1 0x82001448, control 1 (queue: 5)
//                               at 0x82001440, the words at bus 2 0x82001444 (mode 1), control
//                               2 (queue: 6) at 0x82001440.
//
// Threads: SetText and the downloads may come from different threads; the manager serialises
// them.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceAPI/ThessenParam.h"
#include "common/hardware/ServerConfig.h"
#include "platform/types.h"

namespace Orvane3 {

inline constexpr const char* kDefaultTriggerText = "step0:if(true){goto trigger;}";
inline constexpr const char* kDefaultSixteenTriggerText =
    "step0:if(true){goto trigger;}else{goto trigger;}";
inline constexpr int kRegisterTriggerVersion = 6052;
inline constexpr int kSixteenTriggerVersion = 1016;
// The external clock is compiled for this rate.
inline constexpr double kExternalClockCompileRate = 250000000.0;
// The most frame bits or queue values a block's 48-bit mask describes.
inline constexpr int kMaxBlockWords = 48;

enum class TriggerForm { kProgram, kSpi, kQueue };
// By the first characters only: "//PLUG/SPI" (ten), else "//QUEUE" (seven), else a program.
TriggerForm ClassifyTriggerText(std::string_view text);

// An SPI or queue block: the 20-byte header and the words written after it.
struct TriggerBlock {
    std::array<uint32_t, 5> header{};
    std::vector<uint32_t> words;
};
// The blocks of the two texts; false with `error` set for a text the block cannot carry.
bool BuildSpiBlock(std::string_view text, TriggerBlock& block, std::wstring& error);
bool BuildQueueBlock(std::string_view text, TriggerBlock& block, std::wstring& error);

class CTriggerManager {
public:
    explicit CTriggerManager(bool sixteenChannel);
    virtual ~CTriggerManager();
    CTriggerManager(const CTriggerManager&) = delete;
    CTriggerManager& operator=(const CTriggerManager&) = delete;

    // Keeps a copy of the text; null keeps the register models' default program.  TRUE.
    virtual BOOL SetText(const char* text);
    // Prepare, then Write: FALSE when either fails.
    virtual BOOL Download(const CommunicationPtr& protocol, const CThessenParam& p);

    // Builds the image of the current text for the parameters (SAMPLETYPE, SAMPLEFREQ); false,
    // with LastError set, when the text does not compile or does not fit its block.  Nothing
    // reaches the analyzer.
    bool Prepare(const CThessenParam& p);
    // Writes the prepared image; FALSE at the first write that fails (the writes before it
    // stay done), or when nothing was prepared.
    BOOL Write(const CommunicationPtr& protocol);

    std::string Text() const;
    // The form and bytes of the last prepared image (a block: the words after the header).
    TriggerForm PreparedForm() const;
    std::vector<uint8_t> PreparedImage() const;
    std::wstring LastError() const;

    // How long a compile may take before the compiler is ended.
    static constexpr DWORD kCompileTimeoutMs = 20000;
    void SetCompileTimeout(DWORD ms);

private:
    bool Compile(const std::string& text, const CThessenParam& p);

    const bool sixteen_;
    // Lock order: downloadMutex_ before mutex_.
    mutable std::mutex mutex_;  // text, prepared image, error
    std::mutex downloadMutex_;  // one download at a time
    std::string text_;
    bool prepared_ = false;
    TriggerForm form_ = TriggerForm::kProgram;
    std::vector<uint8_t> image_;  // program image, or the block's words
    std::array<uint32_t, 5> header_{};
    std::wstring error_;
    DWORD timeoutMs_ = kCompileTimeoutMs;
};

}  // namespace Orvane3
