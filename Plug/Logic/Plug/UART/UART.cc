// The UART decoder: an asynchronous serial line (start bit, 4 to 16 data bits least
// significant first, optional parity bit, one or two stop bits) from one logic input.  The line
// is read as runs of equal level converted to bit counts by the bit rate, so one run may hold
// several bits.
#include <algorithm>
#include <cmath>

#include "common/Resource.h"
#include "common/plug/Plug.h"
#include "common/plug/PlugText.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// The low 32 bits of kPacket are free for the character, so 0x41 is marked as 0x200000041. kParity
// takes the parity mode 0 to 3 in the same way.
constexpr DecodeCode kGap = 0x3FFFFFFFFull;
constexpr DecodeCode kPacket = 0x200000000ull;
constexpr DecodeCode kBegin = 0x100000001ull;
constexpr DecodeCode kParity = 0x100020000ull;
constexpr DecodeCode kEnd = 0x100000002ull;
// The position of "None" in the ParityMode options of kSettings; inserting an option before it
// shifts the number.
constexpr uint32_t kNoParity = 4;
// Bit rates beyond this are no UART line an analyzer could sample.
constexpr uint64_t kMaxBaudRate = 100000000;

const std::string kSettings =
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<SETUPS NAME=\"UART_SETUP\" CTYPE=\"Category\" VALUE=\"1\" CAPTION=\"解码设置\">"
    "<SETUP NAME=\"BaudRate\" CTYPE=\"COMBOX\" "
    "OPTIONS=\"300;600;1200;2400;4800;9600;19200;38400;56800;115200\" VALUE=\"115200\" "
    "EDITABLE=\"1\" HIDE=\"0\" ENABLE=\"1\" CAPTION=\"波特率\" TIP=\"请输入波特率\"/>"
    "<SETUP NAME=\"DataLength\" CTYPE=\"COMBOX\" OPTIONS=\"4;5;6;7;8;12;16\" VALUE=\"4\" "
    "EDITABLE=\"1\" HIDE=\"0\" ENABLE=\"1\" CAPTION=\"数据宽度\" TIP=\"请输入数据宽度\"/>"
    "<SETUP NAME=\"StopBit\" CTYPE=\"COMBOX\" OPTIONS=\"1;2\" VALUE=\"1\" EDITABLE=\"0\" "
    "HIDE=\"0\" ENABLE=\"1\" CAPTION=\"结束位Bit数\" TIP=\"请选择结束位bit数\"/>"
    "<SETUP NAME=\"ParityMode\" CTYPE=\"ENUM\" OPTIONS=\"Even;Odd;Mark;Space;None\" "
    "VALUE=\"4\" EDITABLE=\"0\" HIDE=\"0\" ENABLE=\"1\" CAPTION=\"校验类型\" "
    "TIP=\"请输入校验类型\"/>"
    "<SETUP NAME=\"Reverse\" CTYPE=\"BOOL\" VALUE=\"False\" EDITABLE=\"0\" HIDE=\"0\" "
    "ENABLE=\"1\" CAPTION=\"取反\" TIP=\"将数据反向\"/></SETUPS>";

const std::string kDescription = plugtext::DescriptionTemplate(
    "UART", "UART总线协议分析", "基于UART总线分析",
    plugtext::InBus("SourceSignal", "数据源", "请输入需要分析的数据源"), "UART",
    "UART插件解码后的输出数据",
    "<FRAME NAME=\"IDLE\" RANGE=\"0x1FFFFFFFF,0x1FFFFFFFF\" CAPTION=\"空闲\" DTYPE=\"IDLE\" "
    "CTYPE=\"COLOR\" VALUE=\"0; 255; 0\"/>"
    "<FRAME NAME=\"BEGIN\" RANGE=\"0x100000001,0x100000001\" CAPTION=\"开始\" DTYPE=\"NAME\" "
    "CTYPE=\"COLOR\" VALUE=\"255; 0; 0\"/>"
    "<FRAME NAME=\"DATA\" RANGE=\"0x00000000,0xFFFFFFFF\" CAPTION=\"数据\" DTYPE=\"N_D\" "
    "CTYPE=\"COLOR\" VALUE=\"0; 255; 0\"/>"
    "<FRAME NAME=\"Parity\" RANGE=\"0x100020000,0x100020003\" CAPTION=\"校验\" DTYPE=\"CMD\" "
    "CTYPE=\"COLOR\" VALUE=\"255; 0; 255\"/>"
    "<FRAME NAME=\"END\" RANGE=\"0x100000002,0x100000002\" CAPTION=\"结束\" DTYPE=\"NAME\" "
    "CTYPE=\"COLOR\" VALUE=\"255; 255; 0\"/>",
    "<PACKET NAME=\"UART\" RANGE=\"0x200000000,0x200000000\" CAPTION=\"数据包\" "
    "DTYPE=\"Packet\" CTYPE=\"COLOR\" VALUE=\"0; 255; 0\"/>",
    "RANGER;TRIGGER;");

// OutputDescription fills the two %d, for data and packet, after the frequency.
const std::string kBusInfo = plugtext::BusInfoTemplate(
    "UART",
    "<FRAME NAME=\"BEGIN\" CAPTION=\"开始\" ID=\"1\" COLOR=\"255; 0; 0\" "
    "RANGER=\"0x100000001,0x100000001\" TYPE=\"\" DTYPE=\"NAME\" WIDTH=\"1\" TIP=\"开始位\"/>"
    "<FRAME NAME=\"DATA\" CAPTION=\"数据\" ID=\"2\" COLOR=\"0; 255; 0\" "
    "RANGER=\"0x00000000,0xFFFFFFFF\" TYPE=\"D\" DTYPE=\"N_D\" WIDTH=\"%d\" TIP=\"数据段\"/>"
    "<FRAME NAME=\"PARITY\" CAPTION=\"校验\" ID=\"3\" COLOR=\"255; 0; 255\" "
    "RANGER=\"0x100020000,0x100020003\" TYPE=\"\" DTYPE=\"CMD\" WIDTH=\"2\" TIP=\"校验位\"/>"
    "<FRAME NAME=\"END\" CAPTION=\"结束\" ID=\"4\" COLOR=\"255; 255; 0\" "
    "RANGER=\"0x100000002,0x100000002\" TYPE=\"\" DTYPE=\"NAME\" WIDTH=\"1\" TIP=\"结束位\"/>"
    "<FRAME NAME=\"PACKET\" CAPTION=\"包\" ID=\"5\" COLOR=\"0; 127; 0\" "
    "RANGER=\"0x200000000,0x2FFFFFFFF\" TYPE=\"PKT\" DTYPE=\"P_D\" WIDTH=\"%d\" TIP=\"数据包\"/>");

// The mask keeps the low four bits of the parity code, so 0x100020001 shows as "Odd". The order
// must follow the ParityMode options.
const std::string kParityCaptions =
    "<EXPLAININFO><FRAME NAME=\"PARITY\" ID=\"3\" TYPE=\"CMD\">"
    "<CMD DATA=\"0x0\" MASK=\"0xF\" VALUE=\"Even\"/><CMD DATA=\"0x1\" MASK=\"0xF\" VALUE=\"Odd\"/>"
    "<CMD DATA=\"0x2\" MASK=\"0xF\" VALUE=\"Mark\"/><CMD DATA=\"0x3\" MASK=\"0xF\" "
    "VALUE=\"Space\"/></FRAME></EXPLAININFO>";

// The numbers must match the constructor's PlugResources.
ORVANE_HTML_RESOURCE(201, kDescription);
ORVANE_HTML_RESOURCE(202, kSettings);
ORVANE_HTML_RESOURCE(203, plugtext::StatusTemplate("STATUSES"));
ORVANE_HTML_RESOURCE(205, kBusInfo);
ORVANE_HTML_RESOURCE(206, kParityCaptions);

// ReadRun turns the stretch between two edges into a level and a number of bits, and the field
// readers use those bits up in frame order: start, data, parity, stop. The run's state in level_,
// bitsLeft_ and bitPosition_ carries over from one reader to the next, since a run can span
// several fields. A reader that fails leaves in resume_ the place for the next attempt, and
// WriteFrame runs after all four succeed.
class CDecode final : public CPlug {
public:
    CDecode() : CPlug(PlugResources{201, 202, 203, 205, 206, "UART", 204}) { bits_.Create(32); }

    BOOL Open() override {
        CPlug::Open();
        RegisterInput(L"SourceSignal", &source_);
        return OpenDecodeOutput(L"UART", &output_);
    }

    void ExchangeSetup(BOOL load) override {
        // The names must be those of the SETUP elements in kSettings.
        BindSetup(L"BaudRate", XmlValueRef::Of<XMLVALUE::UINT32>(&baudRate_), load);
        BindSetup(L"DataLength", XmlValueRef::Of<XMLVALUE::UINT32>(&dataLength_), load);
        BindSetup(L"StopBit", XmlValueRef::Of<XMLVALUE::UINT32>(&stopBit_), load);
        BindSetup(L"ParityMode", XmlValueRef::Of<XMLVALUE::UINT32>(&parityMode_), load);
        BindSetup(L"Reverse", XmlValueRef::Of<XMLVALUE::BOOL>(&reverse_), load);
    }

    BOOL BeginDecode() override {
        PostDataUpdate(output_.ChainedId(), 0);
        output_.Clear();
        bitsLeft_ = 0;
        level_ = false;
        runEnd_ = 0;
        // Kept as a fraction: 1 MHz at 9600 bit/s is about 104.17 samples per bit. AcceptSetup
        // refuses a rate of 0, which would be the divisor here.
        samplesPerBit_ = Frequency() / static_cast<double>(baudRate_);
        bits_.Clear();
        // The first data bit on the line is the lowest.
        bits_.SetLsbFirst(true);
        BuildSourceInfo();
        return TRUE;
    }

    // As a receiver starts: the first falling edge after the line was high is a start bit, so
    // decoding begins where the line is first at its idle level.  A line busy with characters
    // closer together than a character's length decodes from its first one.
    BOOL CheckInputs(int64_t* position, BOOL) override {
        if (!source_.IsAttached() || !position) return FALSE;
        int64_t p = *position;
        // The idle level is high, or low when the line is reversed. The caller's position changes
        // only on success.
        if (!(reverse_ ? SeekLowOf(source_, p) : SeekHighOf(source_, p))) return FALSE;
        *position = p;
        // Bits left from an earlier run do not belong to the new position.
        bitsLeft_ = 0;
        return TRUE;
    }

    BOOL DecodeTo(int64_t* position) override {
        int64_t p = *position;
        if (output_.GetRunCount() > 0) p = output_.End();
        resume_ = p;
        int count = 0;
        while (Within(p)) {
            // Every 50 attempts, good or failed, the frames so far are published and the decoder
            // asks whether to go on.
            if (count == 50) {
                output_.UpdateTo(stopEnd_);
                PostDataUpdate(output_.ChainedId(), stopEnd_);
                if (!CanContinue(p)) break;
                count = 0;
            }
            // The order is that on the line, and the first failure skips the remaining readers.
            // Success leaves p at the end of the run that holds the stop bit.
            if (ReadStartBit(p) && ReadData(p) && ReadParity(p) && ReadStop(p)) {
                WriteFrame();
                resume_ = p;
            } else {
                // p may already be past runs that can still start a character, so the next attempt
                // begins where the failed reader said.
                p = resume_;
            }
            ++count;
        }
        *position = p;
        output_.UpdateTo(p);
        PostDataUpdate(output_.ChainedId(), output_.End());
        return TRUE;
    }

protected:
    bool AcceptSetup(const std::wstring& name, const std::wstring& value,
                     std::wstring* why) override {
        if (name != L"BaudRate") return true;
        uint64_t rate = 0;
        // The rate must be 1 to 100000000; why may be null.
        if (platform::ParseUInt64Exact(value, rate) && rate > 0 && rate <= kMaxBaudRate)
            return true;
        if (why)
            *why = L"波特率须为 1 到 " + platform::FormatUInt(kMaxBaudRate) +
                   L" 之间的整数（单位 bit/s），" + QuotedValue(value) + L"不可用。";
        return false;
    }

private:
    bool HasParity() const { return parityMode_ != kNoParity; }

    std::wstring OutputDescription() const override {
        const std::wstring width = platform::FormatUInt(dataLength_);
        return FillPlaceholders(BusInfoTemplate(),
                                {platform::FormatDoubleFixed(Frequency(), 6), width, width});
    }

    std::wstring SourcesInfo() const override {
        return L"<INFO>  <SOURCES NAME=\"SOURCE_INFO\">    <SOURCE NAME=\"SOURCE\" "
               L"CAPTION=\"SOURCE\" ID=\"" +
               platform::FormatUInt(source_.DataId()) + L"\"/>  </SOURCES></INFO>";
    }

    // The next run of equal level that lasts at least half a bit; FALSE at the window end or
    // when decoding must stop.
    bool ReadRun(int64_t& position) {
        while (CanContinue(position)) {
            // Set before any early return, so both name the position reached even when no run
            // follows.
            bitPosition_ = runEnd_ = position;
            if (!Within(position + 1)) return false;
            // Reversal is undone here, so the field readers can take high as idle for either
            // setting. Code that seeks on source_ directly has to look at reverse_ itself.
            level_ = (source_.ValueAt(position) != 0) != reverse_;
            int64_t end = position;
            if (!NextEdgeOf(source_, end)) end = WindowEnd();
            runEnd_ = end;
            // Rounds to the nearest bit count. At 104.17 samples per bit, 300 samples are 2.88
            // bits and count as 3; 50 samples are 0.48 and count as 0, so the loop passes over
            // them as a spike.
            bitsLeft_ =
                static_cast<int64_t>(static_cast<double>(end - position) / samplesPerBit_ + 0.5);
            position = end;
            if (bitsLeft_ != 0) return true;
        }
        return false;
    }

    // Moves the current bit position one bit on, inside the current run.
    void StepBit() {
        // Call this before taking the bit off bitsLeft_. With one bit left the next bit lies in
        // another run, and ReadRun will set its position.
        if (bitsLeft_ > 1)
            bitPosition_ =
                std::min(static_cast<int64_t>(static_cast<double>(bitPosition_) + samplesPerBit_),
                         runEnd_ - 1);
    }

    // Takes one low bit as the start bit. Low bits left over from a failed frame are used
    // directly; otherwise the line is searched for its next low level.
    bool ReadStartBit(int64_t& position) {
        if (bitsLeft_ == 0 || level_) {
            const bool found =
                reverse_ ? SeekHighOf(source_, position) : SeekLowOf(source_, position);
            if (!found || !ReadRun(position)) {
                resume_ = position = WindowEnd();
                return false;
            }
            resume_ = position;
            // A low spike under half a bit is skipped by ReadRun, which then returns the high run
            // after it: no start bit there.
            if (level_) return false;
        }
        // The longest low run in a character is the start bit, all data bits and the parity bit.
        // With 8 data bits and no parity that is 9; a run of 10 is refused, and clearing bitsLeft_
        // makes the next attempt search beyond it.
        if (static_cast<uint64_t>(bitsLeft_) > uint64_t{dataLength_} + 1 + (HasParity() ? 1 : 0)) {
            bitsLeft_ = 0;
            return false;
        }
        frameStart_ = bitPosition_;
        StepBit();
        --bitsLeft_;
        return true;
    }

    // Takes as many bits from a run as it holds or the word still needs. With 8 data bits, a low
    // run of 3, a high run of 3 and a low run of 3 are the start bit and 00111000, lowest bit
    // first: 0x1C.
    bool ReadData(int64_t& position) {
        bits_.Clear();
        uint64_t n = dataLength_;
        const uint64_t limit = uint64_t{dataLength_} + (HasParity() ? 1 : 0);
        bool first = true;
        dataStart_ = bitPosition_;
        while (n > 0) {
            if (bitsLeft_ == 0) {
                if (!ReadRun(position)) {
                    position = WindowEnd();
                    return false;
                }
                // Data and parity cannot hold this many low bits, so the frame is broken off.
                // bitsLeft_ is kept: a run just one bit longer than the limit can itself be a
                // start bit with all-zero data, and ReadStartBit tries that next.
                if (!level_ && static_cast<uint64_t>(bitsLeft_) > limit) {
                    resume_ = position;
                    return false;
                }
            }
            // If the start bit used up its run, the data begins in the next one, so the position
            // is known only after ReadRun.
            if (first) {
                dataStart_ = bitPosition_;
                first = false;
            }
            const uint64_t c = std::min<uint64_t>(bitsLeft_, n);
            bits_.AppendN(level_, c);
            bitsLeft_ -= static_cast<int64_t>(c);
            n -= c;
        }
        // The rest of this run belongs to the parity or stop bit. Its place is worked out from the
        // start of the data and kept inside the run.
        if (bitsLeft_ > 0)
            bitPosition_ = std::min(static_cast<int64_t>(static_cast<double>(dataStart_) +
                                                         dataLength_ * samplesPerBit_),
                                    runEnd_ - 1);
        value_ = bits_.Value32();
        return true;
    }

    // Makes sure at least one bit is available; bits left in the current run are used before a new
    // one is read.
    bool FetchBits(int64_t& position) {
        while (bitsLeft_ == 0) {
            if (!ReadRun(position)) {
                position = WindowEnd();
                return false;
            }
        }
        return true;
    }

    bool ReadParity(int64_t& position) {
        if (!HasParity()) return true;
        if (!FetchBits(position)) return false;
        parityStart_ = bitPosition_;
        StepBit();
        --bitsLeft_;
        parityLevel_ = level_;
        return true;
    }

    bool ReadStop(int64_t& position) {
        if (!FetchBits(position)) return false;
        // The stop bits must be high and come from a single run.
        if (level_ && static_cast<uint64_t>(bitsLeft_) >= stopBit_) {
            stopStart_ = bitPosition_;
            // A longer run goes on as idle line, so the stop ends after its nominal length: from
            // 1000 at 104.17 samples per bit, one stop bit ends at 1104. An exact count ends at
            // the real edge.
            if (static_cast<uint64_t>(bitsLeft_) > stopBit_)
                stopEnd_ = stopStart_ + static_cast<int64_t>(stopBit_ * samplesPerBit_);
            else
                stopEnd_ = runEnd_;
            return true;
        }
        // The frame is given up and the search goes on after the run that broke it.
        resume_ = runEnd_;
        return false;
    }

    // Writes runs that join end to end: gap, packet marker, start, data, parity if used, stop. The
    // marker takes the first sample of the start bit, so the start code follows one sample later.
    void WriteFrame() {
        const int64_t end = output_.End();
        if (frameStart_ > end) output_.Append(end, frameStart_, kGap);
        output_.Append(frameStart_, frameStart_ + 1, kPacket + value_);
        output_.Append(frameStart_ + 1, dataStart_, kBegin);
        // The data reaches up to whichever field comes next.
        const int64_t dataEnd = HasParity() ? parityStart_ : stopStart_;
        output_.Append(dataStart_, dataEnd, value_);
        // The code carries the parity mode set by the user, not the level read from the line.
        if (HasParity()) output_.Append(parityStart_, stopStart_, kParity + parityMode_);
        output_.Append(stopStart_, stopEnd_, kEnd);
    }

    CLogicReadData source_;
    CDecodeOutput output_;
    uint32_t baudRate_ = 9600;
    uint32_t dataLength_ = 8;
    uint32_t stopBit_ = 1;
    uint32_t parityMode_ = kNoParity;
    bool reverse_ = false;
    double samplesPerBit_ = 1.0;
    // Where the next attempt starts after a failed one; a reader sets it before it returns false
    // if the place has changed.
    int64_t resume_ = 0;
    int64_t frameStart_ = 0;
    int64_t dataStart_ = 0;
    int64_t parityStart_ = 0;
    int64_t stopStart_ = 0;
    int64_t stopEnd_ = 0;
    uint32_t value_ = 0;
    bool parityLevel_ = false;
    // First sample of the bit to be read next, as far as the current run tells.
    int64_t bitPosition_ = 0;
    int64_t runEnd_ = 0;
    // Bits of the current run not yet used; 0 makes the next reader fetch a new run.
    int64_t bitsLeft_ = 0;
    // Level of the current run with reversal already undone.
    bool level_ = false;
    CBitBuffer bits_;
};

}  // namespace

ORVANE_NIMREL_EXPORT(CDecode)
