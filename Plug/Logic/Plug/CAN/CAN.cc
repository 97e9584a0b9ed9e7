// The CAN decoder: the receive line of a CAN bus into frames (start of frame, base and extended
// identifier, control bits, data length, data bytes, CRC, acknowledge, end of frame) with a
// packet marker per frame, and error frames where bit stuffing is violated.  Time is counted
// in bit periods: the line is read as runs of equal level, stuff bits are removed and each
// field is read most significant bit first.
#include <algorithm>

#include "common/Resource.h"
#include "common/plug/Plug.h"
#include "common/plug/PlugText.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// Output codes. A field with a value adds it to its base code, so the bases must stay far enough
// apart: the largest 11 bit identifier gives 0x100000002 + 0x7FF = 0x100000801, and the 18 bit
// extension fills 0x100040000 to 0x10007FFFF exactly. The ranges in kDescription and kBusInfo
// repeat these numbers and must change with them.
constexpr DecodeCode kGap = 0x1FFFFFFFFull;
constexpr DecodeCode kDataPacket = 0x200000000ull;
constexpr DecodeCode kRemotePacket = 0x300000000ull;
constexpr DecodeCode kSof = 0x100000001ull;
constexpr DecodeCode kIdBase = 0x100000002ull;
constexpr DecodeCode kSrr = 0x100080000ull;
constexpr DecodeCode kIde = 0x100080001ull;
constexpr DecodeCode kIdExtended = 0x100040000ull;
constexpr DecodeCode kRtr = 0x100080002ull;
constexpr DecodeCode kR1 = 0x100080003ull;
constexpr DecodeCode kR0 = 0x100080004ull;
constexpr DecodeCode kDlc = 0x100080010ull;
constexpr DecodeCode kData = 0x100090000ull;
constexpr DecodeCode kCrc = 0x1000A0000ull;
constexpr DecodeCode kAck = 0x1000B0000ull;
constexpr DecodeCode kEof = 0x1000B0001ull;
constexpr DecodeCode kActiveError = 0x500000000ull;
constexpr DecodeCode kPassiveError = 0x400000000ull;
constexpr DecodeCode kOverload = 0x600000000ull;
// Bit rates (kbit/s) beyond this are no CAN bus.
constexpr uint64_t kMaxBaudRate = 10000;

// The order counts: DecodeTo and WriteFrame take a kind above kRemoteFrame for an error frame.
enum FrameKind : int32_t {
    kDataFrame = 0,
    kRemoteFrame = 1,
    kActive = 2,
    kPassive = 3,
    kOverloadFrame = 4
};

// The NAME values are the keys that ExchangeSetup binds and AcceptSetup tests, so a renamed
// setting must change in all three places.
const std::string kSettings =
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<SETUPS NAME=\"CAN_Setup\" CTYPE=\"Category\" VALUE=\"1\" CAPTION=\"解码设置\">"
    "<SETUP NAME=\"BaudRate\" CTYPE=\"EDIT\" VALUE=\"500\" EDITABLE=\"1\" HIDE=\"0\" ENABLE=\"1\" "
    "CAPTION=\"波特率(K)\" TIP=\"请输入波特率(单位为kbps)\"/>"
    "<SETUP NAME=\"Reverse\" CTYPE=\"BOOL\" VALUE=\"0\" EDITABLE=\"0\" HIDE=\"0\" ENABLE=\"1\" "
    "CAPTION=\"取反\" TIP=\"将数据反向\"/></SETUPS>";

// The arguments go into the XML unescaped, so they must hold no quotes or angle brackets. The
// range is the first and last code, both included.
std::string Item(const char* tag, const char* name, const char* range, const char* caption,
                 const char* dtype, const char* color) {
    return std::string("<") + tag + " NAME=\"" + name + "\" RANGE=\"" + range + "\" CAPTION=\"" +
           caption + "\" DTYPE=\"" + dtype + "\" CTYPE=\"COLOR\" VALUE=\"" + color + "\"/>";
}

const std::string kDescription = plugtext::DescriptionTemplate(
    "CAN", "CAN总线协议分析", "基于CAN总线分析",
    plugtext::InBus("SourceSignal", "数据源", "请输入需要分析的数据源"), "CAN",
    "CAN插件解码后的输出数据",
    Item("FRAME", "IDLE", "0x1FFFFFFFF,0x1FFFFFFFF", "空闲", "IDLE", "0; 255; 0") +
        Item("FRAME", "SOF", "0x100000001,0x100000001", "开始", "NAME", "255; 0; 0") +
        Item("FRAME", "ID_B", "0x100000002,0x100000FFF", "地址", "N_D", "255; 255; 0") +
        Item("FRAME", "ID_E", "0x100040000,0x10007FFFF", "地址", "N_D", "255; 255; 0") +
        Item("FRAME", "SRR", "0x100080000,0x100080000", "SRR", "NAME", "0; 0; 0") +
        Item("FRAME", "IDE", "0x100080001,0x100080001", "IDE", "NAME", "0; 0; 0") +
        Item("FRAME", "RTR", "0x100080002,0x100080002", "RTR", "NAME", "0; 0; 0") +
        Item("FRAME", "R1", "0x100080003,0x100080003", "R1", "NAME", "0; 0; 0") +
        Item("FRAME", "R0", "0x100080004,0x100080004", "R0", "NAME", "0; 0; 0") +
        Item("FRAME", "DLC", "0x100080010,0x10008001F", "DLC", "NAME", "0; 0; 255") +
        Item("FRAME", "DATA", "0x100090000,0x1000900FF", "数据", "NAME", "0; 255; 0") +
        Item("FRAME", "CRC", "0x1000A0000,0x1000AFFFF", "校验", "NAME", "0; 255; 255") +
        Item("FRAME", "ACK", "0x1000B0000,0x1000B0000", "应答", "NAME", "255; 0; 255") +
        Item("FRAME", "END", "0x1000B0001,0x1000B0001", "结束", "NAME", "255; 255; 255"),
    Item("PACKET", "CAN1", "0x200000000,0x200000000", "数据包", "Packet", "50; 150; 50") +
        Item("PACKET", "CAN2", "0x300000000,0x300000000", "远程包", "Packet", "150; 50; 50") +
        Item("PACKET", "CAN3", "0x400000000,0x400000000", "被动错误包", "Packet", "50; 150; 150") +
        Item("PACKET", "CAN4", "0x500000000,0x500000000", "主动错误包", "Packet", "150; 50; 150") +
        Item("PACKET", "CAN5", "0x600000000,0x600000000", "过载包", "Packet", "150; 150; 50"),
    "RANGER;TRIGGER;");

// Arguments are unescaped here as well. The width is given in bits for the value fields, such as
// 11 for the base identifier, and is 0 for the packet rows.
std::string Row(const char* name, const char* caption, int id, const char* color,
                const char* ranger, const char* type, const char* dtype, int width,
                const char* tip) {
    return std::string("<FRAME NAME=\"") + name + "\" CAPTION=\"" + caption + "\" ID=\"" +
           std::to_string(id) + "\" COLOR=\"" + color + "\" RANGER=\"" + ranger + "\" TYPE=\"" +
           type + "\" DTYPE=\"" + dtype + "\" WIDTH=\"" + std::to_string(width) + "\" TIP=\"" +
           tip + "\"/>";
}

// The CRC row is 16 bits wide and the ACK row 2 because ReadFrame stretches both fields over their
// delimiter bit. The packet rows cover a whole leading digit, for example 0x200000000 to
// 0x2FFFFFFFF.
const std::string kBusInfo = plugtext::BusInfoTemplate(
    "CAN",
    Row("SOF", "SOF", 1, "255; 0; 0", "0x100000001,0x100000001", "", "NAME", 1, "开始位") +
        Row("ID_B", "ID_BASE", 2, "255; 255; 0", "0x100000002,0x100000FFF", "", "N_D", 11,
            "地址位") +
        Row("ID_E", "ID_EXTERN", 3, "255; 255; 0", "0x100040000,0x10007FFFF", "", "N_D", 18,
            "地址位") +
        Row("SRR", "SRR", 4, "0; 0; 0", "0x100080000,0x100080000", "", "NAME", 1, "SRR位") +
        Row("IDE", "IDE", 5, "0; 0; 0", "0x100080001,0x100080001", "", "NAME", 1, "IDE位") +
        Row("RTR", "RTR", 6, "0; 0; 0", "0x100080002,0x100080002", "", "NAME", 1, "RTR位") +
        Row("R1", "R1", 7, "0; 0; 0", "0x100080003,0x100080003", "", "NAME", 1, "R1位") +
        Row("R0", "R0", 8, "0; 0; 0", "0x100080004,0x100080004", "", "NAME", 1, "R0位") +
        Row("DLC", "DLC", 9, "0; 0; 255", "0x100080010,0x10008001F", "", "N_D", 4, "DLC位") +
        Row("DATA", "DATA", 10, "0; 255; 0", "0x100090000,0x1000900FF", "D", "N_D", 8, "数据段") +
        Row("CRC", "CRC", 11, "0; 255; 255", "0x1000A0000,0x1000AFFFF", "", "N_D", 16, "校验位") +
        Row("ACK", "ACK", 12, "255; 0; 255", "0x1000B0000,0x1000B0000", "", "NAME", 2, "应答位") +
        Row("END", "EOF", 13, "255; 255; 255", "0x1000B0001,0x1000B0001", "", "NAME", 1, "结束位") +
        Row("DATA_P", "DATA_P", 14, "50; 150; 50", "0x200000000,0x2FFFFFFFF", "PKT", "P_D", 0,
            "数据包") +
        Row("REMOTE_P", "REMOTE_P", 15, "150; 50; 50", "0x300000000,0x3FFFFFFFF", "PKT", "P_D", 0,
            "远程包") +
        Row("ERROR_P", "ERROR_P", 16, "50; 150; 150", "0x400000000,0x4FFFFFFFF", "PKT", "P_D", 0,
            "被动错误包") +
        Row("ERROR_A", "ERROR_A", 17, "150; 50; 150", "0x500000000,0x5FFFFFFFF", "PKT", "P_D", 0,
            "主动错误包") +
        Row("OVERLOAD_P", "OVERLOAD_P", 18, "150; 150; 50", "0x600000000,0x6FFFFFFFF", "PKT", "P_D",
            0, "过载包"),
    "<SOURCES NAME=\"SOURCE_INFO\"><SOURCE NAME=\"SOURCE\" CAPTION=\"SOURCE\" "
    "ID=\"%d\"/></SOURCES>");

// The resource numbers 201, 202, 203 and 205 are the ones the CDecode constructor hands to CPlug,
// so both lists must stay in step.
ORVANE_HTML_RESOURCE(201, kDescription);
ORVANE_HTML_RESOURCE(202, kSettings);
ORVANE_HTML_RESOURCE(203, plugtext::StatusTemplate("STATUSES"));
ORVANE_HTML_RESOURCE(205, kBusInfo);

// A decoded field: a half-open stretch of sample positions, where end is the first sample after
// the field, and the bits read from it.
struct Field {
    int64_t start = 0;
    int64_t end = 0;
    int64_t value = 0;
};

// Decoding works in layers. ReadRun turns the line into runs of equal level, ReadField takes bits
// out of the current run and drops stuff bits, ReadFrame puts the fields of one frame together and
// WriteFrame appends them to the output. The layers share the run state (level_, bitsLeft_,
// consumed_, runStart_, runEnd_), which carries over from one field to the next, since a run often
// spans several fields. BeginDecode must reset that state before a new pass.
class CDecode final : public CPlug {
public:
    CDecode() : CPlug(PlugResources{201, 202, 203, 205, 0, "CAN", 204}) {}

    BOOL Open() override {
        CPlug::Open();
        RegisterInput(L"SourceSignal", &source_);
        return OpenDecodeOutput(L"CAN", &output_);
    }

    void ExchangeSetup(BOOL load) override {
        BindSetup(L"BaudRate", XmlValueRef::Of<XMLVALUE::UINT32>(&baudRate_), load);
        BindSetup(L"Reverse", XmlValueRef::Of<XMLVALUE::BOOL>(&reverse_), load);
    }

    // Puts all run state back to the start of a pass and works out the bit length in samples.
    // Without a usable bit rate or sampling frequency it returns FALSE, and CheckInputs and
    // DecodeTo then do no work either.
    BOOL BeginDecode() override {
        PostDataUpdate(output_.ChainedId(), 0);
        output_.Clear();
        // From kbit/s to bit/s. The limit in AcceptSetup keeps the product at 10,000,000 or less,
        // which fits 32 bits. A setting of 500 with 100 MHz sampling gives 200 samples per bit.
        const uint32_t bitRate = baudRate_ * 1000u;
        samplesPerBit_ = bitRate ? Frequency() / static_cast<double>(bitRate) : 0.0;
        inFrame_ = false;
        dataEnd_ = source_.IsAttached() ? source_.GetEnd() : 0;
        bitsLeft_ = consumed_ = bitLength_ = 0;
        level_ = false;
        runStart_ = runEnd_ = 0;
        nextStart_ = -1;
        error_ = Field{};
        if (!(samplesPerBit_ > 0)) return FALSE;
        BuildSourceInfo();
        return TRUE;
    }

    // Looks for the first recessive run of at least eight bits, an idle bus, and moves the
    // position to its start. The position stays as it was when none is found.
    BOOL CheckInputs(int64_t* position, BOOL) override {
        if (!position || !source_.IsAttached() || !(samplesPerBit_ > 0)) return FALSE;
        int64_t p = *position;
        while (ReadRun(p)) {
            if (level_ && bitsLeft_ >= 8) {
                *position = runStart_;
                return TRUE;
            }
        }
        return FALSE;
    }

    // Decodes frame after frame until the data ends. FALSE means the work was interrupted, with
    // the position set to where it stopped; TRUE means the end was reached or there is no bit
    // length to work with.
    BOOL DecodeTo(int64_t* position) override {
        if (!(samplesPerBit_ > 0)) return TRUE;
        int64_t p = *position;
        // Once there is output, its end counts and not the caller's position, so a further call
        // adds to the output without writing a stretch twice.
        if (output_.GetRunCount() > 0) p = output_.End();
        resume_ = p;
        // The index and the views hear of the output every 50 frames while decoding is behind
        // the data (once a frame, indexing and the messages cost more than the decoding), and
        // after every frame near the data end, where decoding may wait for more.
        const double nearEnd = 256 * samplesPerBit_;
        int count = 0;
        while (Within(p)) {
            if (++count == 50 || static_cast<double>(WindowEnd() - p) < nearEnd) {
                output_.UpdateTo(p);
                PostDataUpdate(output_.ChainedId(), p);
                count = 0;
            }
            if (!CanContinue(p)) {
                output_.UpdateTo(p);
                PostDataUpdate(output_.ChainedId(), p);
                *position = p;
                return FALSE;
            }
            // Set afresh for each frame, because EndErrorFrame changes it on a stuffing violation.
            // This is how a frame cut off by the end of the data, which is not written, is told
            // from an error frame, which is.
            kind_ = kDataFrame;
            FindStartOfFrame(p);
            // FindStartOfFrame needs the counts of the last run, so they are cleared after it.
            // With no bits left, the first ReadField has to fetch the run that begins at p.
            bitsLeft_ = consumed_ = 0;
            ClearFields();
            if (ReadFrame(p)) {
                WriteFrame();
                continue;
            }
            resume_ = p;
            // inFrame_ is false when the violation was a dominant run with no identifier bit set
            // before it; such a stretch leaves no output.
            if (inFrame_ && kind_ > kRemoteFrame) WriteFrame();
            if (!Within(p)) break;
        }
        *position = p;
        output_.UpdateTo(p);
        PostDataUpdate(output_.ChainedId(), output_.End());
        return TRUE;
    }

protected:
    // Zero is refused because it gives no bit length, and the upper limit keeps the multiplication
    // in BeginDecode within 32 bits. Settings other than the bit rate pass unchecked, and the
    // reason is written only if the caller asks for one.
    bool AcceptSetup(const std::wstring& name, const std::wstring& value,
                     std::wstring* why) override {
        if (name != L"BaudRate") return true;
        uint64_t rate = 0;
        if (platform::ParseUInt64Exact(value, rate) && rate > 0 && rate <= kMaxBaudRate)
            return true;
        if (why)
            *why = L"波特率须为 1 到 " + platform::FormatUInt(kMaxBaudRate) +
                   L" 之间的整数（单位 kbit/s），" + QuotedValue(value) + L"不可用。";
        return false;
    }

private:
    std::wstring OutputDescription() const override {
        return FillPlaceholders(BusInfoTemplate(), {platform::FormatDoubleFixed(Frequency(), 6),
                                                    platform::FormatUInt(source_.DataId())});
    }

    // Gives the same SOURCES element as the tail of kBusInfo, but with the data id filled in and
    // an INFO element around it.
    std::wstring SourcesInfo() const override {
        return L"<INFO>  <SOURCES NAME=\"SOURCE_INFO\">    <SOURCE NAME=\"SOURCE\" "
               L"CAPTION=\"SOURCE\" ID=\"" +
               platform::FormatUInt(source_.DataId()) + L"\"/>  </SOURCES></INFO>";
    }

    // The next run of equal level that lasts at least half a bit.
    bool ReadRun(int64_t& position) {
        do {
            if (!CanContinue(position)) return false;
            runStart_ = runEnd_ = position;
            // While the line grows, a run begins only where more of it is known.
            if (!Within(position + 1) && !InputEnded()) return false;
            // Data that came in after the pass began is read too.
            if (position >= dataEnd_ - 1) dataEnd_ = source_.GetEnd();
            if (position >= dataEnd_ - 1) {
                position = dataEnd_;
                return false;
            }
            // The level of a run the last one's edge led to came with that edge.
            const int64_t value = position == nextStart_ ? nextValue_ : source_.ValueAt(position);
            // level_ is true for the recessive level. With reverse_ set, a sampled 0 counts as
            // recessive.
            level_ = reverse_ ? value == 0 : value == 1;
            int64_t end = position;
            if (NextEdgeOf(source_, end, &nextValue_, dataEnd_)) {
                nextStart_ = end;
            } else {
                // The last run reaches the data end as it is now.
                dataEnd_ = std::max(dataEnd_, source_.GetEnd());
                end = dataEnd_;
                nextStart_ = -1;
            }
            runEnd_ = end;
            // Rounds to the nearest whole number of bits. At 200 samples per bit, 99 samples give
            // 0 and the loop skips the run as a glitch, 100 give 1 and 1003 give 5.
            bitsLeft_ =
                static_cast<int32_t>(static_cast<double>(end - runStart_) / samplesPerBit_ + 0.5);
            position = end;
        } while (bitsLeft_ == 0);
        // The bit length measured on this run, not the nominal one, so positions inside it follow
        // the sender's clock. The loop ends only with a nonzero bit count, so the division is
        // defined.
        bitLength_ = static_cast<int32_t>((runEnd_ - runStart_) / bitsLeft_);
        return true;
    }

    // Reads n bits into the field and leaves the rest of the run for the next call. Returns false
    // when the data ends or, with destuff set, when a sixth equal bit follows five; in that case
    // EndErrorFrame has already set the kind and extent of the error.
    bool ReadField(int64_t& position, Field& field, int n, bool destuff, bool baseId = false) {
        // Most significant bit first; no field is longer than 18 bits.
        uint32_t bits = 0;
        for (int i = 0; i < n; ++i) {
            while (bitsLeft_ == 0) {
                if (!ReadRun(position)) return false;
                // Five equal bits were used up in the last run, so the first bit of this one is a
                // stuff bit. If the run holds nothing else, bitsLeft_ falls to 0 and the loop
                // fetches another.
                if (destuff && consumed_ >= 5) {
                    --bitsLeft_;  // the stuff bit
                    // The stuff bit counts as the first of the next five equal bits, and as a bit
                    // already passed when positions are worked out. After five 0 bits, a run of
                    // three 1 bits yields two data bits and leaves consumed_ at 3.
                    consumed_ = 1;
                } else {
                    consumed_ = 0;
                }
            }
            if (i == 0) field.start = runStart_ + static_cast<int64_t>(bitLength_) * consumed_;
            bits = bits << 1 | (level_ ? 1u : 0u);
            --bitsLeft_;
            ++consumed_;
            if (destuff && consumed_ == 5 && bitsLeft_ > 0) {
                // Six equal bits: a dominant run inside a base identifier that still reads 0
                // is no frame at all.
                inFrame_ = !(!level_ && baseId && bits == 0);
                EndErrorFrame(position);
                return false;
            }
        }
        field.value = static_cast<int64_t>(bits);
        // A field that uses up its run ends on the real edge. For 1003 samples and 5 bits the bit
        // length is cut to 200, and 5 * 200 would fall 3 samples short.
        field.end =
            bitsLeft_ > 0 ? runStart_ + static_cast<int64_t>(bitLength_) * consumed_ : runEnd_;
        return true;
    }

    bool EndErrorFrame(int64_t& position) {
        // Taken first, since the ReadRun below moves runStart_ on to the delimiter.
        error_.start = runStart_;
        if (level_) {
            kind_ = kPassive;
            // Consumed and remaining bits together are the length of the run. A passive error
            // frame is six flag bits and eight delimiter bits, all recessive, so a longer run is
            // cut after 14 bits and the rest is idle line.
            error_.end = consumed_ + bitsLeft_ > 14
                             ? runStart_ + 14 * static_cast<int64_t>(bitLength_)
                             : runEnd_;
            return true;
        }
        kind_ = inFrame_ ? kActive : kOverloadFrame;
        if (!ReadRun(position)) return false;
        error_.end = bitsLeft_ > 8 ? runStart_ + 14 * static_cast<int64_t>(bitLength_) : runEnd_;
        // The delimiter of an error frame at the end of the capture ends with the capture
        // (while the line grows, the data is waited for as far as the delimiter reaches).
        if (error_.end > dataEnd_) {
            ReachTo(error_.end - 1);
            dataEnd_ = std::max(dataEnd_, source_.GetEnd());
        }
        error_.end = std::min(error_.end, dataEnd_);
        return true;
    }

    // Leaves the position where the dominant start bit begins. The result depends on the last run
    // read, so the run state must not be cleared before the call.
    bool FindStartOfFrame(int64_t& position) {
        inFrame_ = false;
        // The last run may already be the idle stretch. After a complete frame it holds at least
        // the acknowledge delimiter and seven end of frame bits, 8 in all, so the next dominant
        // run is a start of frame.
        if (level_ && consumed_ + bitsLeft_ > 7) {
            while (ReadRun(position)) {
                if (!level_) {
                    position = runStart_;
                    return true;
                }
            }
            return false;
        }
        // Otherwise more than eight recessive bits must come first. Stuffing keeps runs shorter
        // than that inside a frame, so decoding does not set in halfway through one. ReadRun has
        // left the position at the end of the run, where the start bit begins.
        while (ReadRun(position))
            if (level_ && bitsLeft_ > 8) return true;
        return false;
    }

    // Clears the values only. The positions keep those of earlier frames, so WriteFrame must not
    // put out a field that ReadFrame did not fill.
    void ClearFields() {
        for (Field* f : {&sof_, &idBase_, &srr_, &ide_, &idExtended_, &rtr_, &r1_, &r0_, &dlc_,
                         &crc_, &ack_, &eof_})
            f->value = 0;
        for (Field& f : data_) f.value = 0;
    }

    bool ReadFrame(int64_t& p) {
        // Read without destuffing, but it leaves consumed_ at 1, so the start bit counts towards
        // the first five equal bits: with four 0 identifier bits after it, a stuff bit is due.
        if (!ReadField(p, sof_, 1, false)) return false;
        inFrame_ = true;
        // The bit after the base identifier is SRR in an extended frame and RTR in a base frame.
        // Which one it is shows only in the IDE bit that follows, so it is read as SRR and moved
        // to rtr_ below if IDE is 0.
        if (!ReadField(p, idBase_, 11, true, true) || !ReadField(p, srr_, 1, true) ||
            !ReadField(p, ide_, 1, true))
            return false;
        if (ide_.value != 0) {
            extended_ = true;
            if (!ReadField(p, idExtended_, 18, true) || !ReadField(p, rtr_, 1, true) ||
                !ReadField(p, r1_, 1, true))
                return false;
        } else {
            rtr_ = srr_;
            extended_ = false;
            srr_.value = 0;
        }
        if (!ReadField(p, r0_, 1, true) || !ReadField(p, dlc_, 4, true)) return false;
        // A remote frame carries no data bytes, whatever its length code says, so the CRC follows
        // at once.
        if (rtr_.value == 1) {
            kind_ = kRemoteFrame;
        } else {
            for (int i = 0; i < DataCount(); ++i)
                if (!ReadField(p, data_[i], 8, true)) return false;
        }
        Field delimiter;
        if (!ReadField(p, crc_, 15, true) || !ReadField(p, delimiter, 1, true)) return false;
        // The CRC field is shown up to the end of its delimiter, 16 bits in all, while its value
        // keeps the 15 CRC bits. The acknowledge field takes in its delimiter in the same way.
        crc_.end = delimiter.end;
        // Bit stuffing ends with the CRC part. With destuffing on, the seven recessive end of
        // frame bits would count as a violation.
        if (!ReadField(p, ack_, 1, false) || !ReadField(p, delimiter, 1, false)) return false;
        ack_.end = delimiter.end;
        ReadField(p, eof_, 7, false);
        return true;
    }

    // Length codes 9 to 15 also mean eight bytes, which keeps the index inside data_. The output
    // still shows the code as sent: 12 appears as 0x10008001C with eight data bytes.
    int DataCount() const { return static_cast<int>(std::min<int64_t>(dlc_.value, 8)); }

    void Put(const Field& f, DecodeCode code) { output_.Append(f.start, f.end, code); }

    // Appends the frame in time order, after a gap that joins it to the end of the earlier output.
    // An error frame is written as a single stretch, without the fields read before the violation.
    void WriteFrame() {
        const int64_t end = output_.End();
        if (kind_ > kRemoteFrame) {
            // The gap reaches the error frame itself: the data manager would fill the stretch
            // after the start of frame with 0, which is no code of this decoder.
            if (error_.start > end) output_.Append(end, error_.start, kGap);
            const DecodeCode code = kind_ == kActive    ? kActiveError
                                    : kind_ == kPassive ? kPassiveError
                                                        : kOverload;
            Put(error_, code);
            return;
        }
        if (sof_.start > end) output_.Append(end, sof_.start, kGap);
        // The packet marker takes the first sample of the start bit and kSof the rest, so the two
        // do not overlap.
        output_.Append(sof_.start, sof_.start + 1,
                       kind_ == kRemoteFrame ? kRemotePacket : kDataPacket);
        output_.Append(sof_.start + 1, sof_.end, kSof);
        Put(idBase_, kIdBase + static_cast<uint64_t>(idBase_.value));
        // The order of the codes follows the line: SRR, IDE, extension, RTR and R1 in an extended
        // frame, RTR and IDE in a base frame. Fields of the other format hold old positions and
        // must stay out.
        if (extended_) {
            Put(srr_, kSrr);
            Put(ide_, kIde);
            Put(idExtended_, kIdExtended + static_cast<uint64_t>(idExtended_.value));
            Put(rtr_, kRtr);
            Put(r1_, kR1);
        } else {
            Put(rtr_, kRtr);
            Put(ide_, kIde);
        }
        Put(r0_, kR0);
        Put(dlc_, kDlc + static_cast<uint64_t>(dlc_.value));
        if (kind_ == kDataFrame)
            for (int i = 0; i < DataCount(); ++i)
                Put(data_[i], kData + static_cast<uint64_t>(data_[i].value));
        Put(crc_, kCrc + static_cast<uint64_t>(crc_.value));
        Put(ack_, kAck);
        Put(eof_, kEof);
    }

    CLogicReadData source_;
    CDecodeOutput output_;
    uint32_t baudRate_ = 1000;
    bool reverse_ = false;
    // End of the data as last seen. ReadRun asks the source again when it gets there, because the
    // capture may still be growing.
    int64_t dataEnd_ = 0;
    bool inFrame_ = false;
    int64_t resume_ = 0;
    double samplesPerBit_ = 0;
    // Bits of the current run not yet read; consumed_ counts those already read, a dropped stuff
    // bit included. ReadField relies on both for destuffing and for positions.
    int32_t bitsLeft_ = 0;
    bool level_ = false;
    int32_t consumed_ = 0;
    int32_t bitLength_ = 0;
    int64_t runStart_ = 0;
    int64_t runEnd_ = 0;
    // Where the run after the last one read starts, and its value (-1: not known).
    int64_t nextStart_ = -1;
    int64_t nextValue_ = 0;
    Field sof_, idBase_, srr_, ide_, idExtended_, rtr_, r1_, r0_, dlc_;
    Field data_[8];
    Field crc_, ack_, eof_, error_;
    int32_t kind_ = kDataFrame;
    bool extended_ = false;
};

}  // namespace

ORVANE_NIMREL_EXPORT(CDecode)
