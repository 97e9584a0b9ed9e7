// The I2C decoder: clock (SCL) and data (SDA) into packets of START, 7-bit address, read or
// write flag, acknowledge bits, data bytes and STOP.  The bus is read as symbols (bit 0, bit 1,
// START, STOP) found from the edges of both lines; a packet's records are written when the
// next packet begins, with a marker that tells read from write.
#include <vector>

#include "common/Resource.h"
#include "common/plug/Plug.h"
#include "common/plug/PlugText.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// A code leaves room above its base for the data that WriteItems adds: address 0x50 becomes
// 0x100010001 + 0x50 = 0x100010051. The values are repeated in IICCodes.h and as ranges in
// kDescription and kBusInfo, so a change has to reach all of them.
constexpr uint64_t kStart = 0x100000001ull;
constexpr uint64_t kSlave = 0x100010001ull;
constexpr uint64_t kRead = 0x100020001ull;
constexpr uint64_t kWrite = 0x100030001ull;
constexpr uint64_t kAck = 0x100040001ull;
constexpr uint64_t kNack = 0x100050001ull;
constexpr uint64_t kData = 0x100060001ull;
constexpr uint64_t kStop = 0x100070001ull;
constexpr uint64_t kReadPacket = 0x200000000ull;
constexpr uint64_t kWritePacket = 0x300000000ull;

const std::string kSettings =
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<SETUPS NAME=\"IIC_SETUP\" CTYPE=\"Category\" VALUE=\"1\" HIDE=\"1\" CAPTION=\"解码设置\"/>";

// The texts go into the attributes unescaped, so an argument must not contain a quote, an
// ampersand or a less-than sign.
std::string Frame(const char* name, const char* range, const char* caption, const char* dtype,
                  const char* color) {
    return std::string("<FRAME NAME=\"") + name + "\" RANGE=\"" + range + "\" CAPTION=\"" +
           caption + "\" DTYPE=\"" + dtype + "\" CTYPE=\"COLOR\" VALUE=\"" + color + "\"/>";
}

const std::string kDescription = plugtext::DescriptionTemplate(
    "IIC", "IIC总线协议分析", "基于IIC总线分析",
    plugtext::InBus("CLKSource", "CLK", "请选择相应的时钟总线") +
        plugtext::InBus("DATASource", "DATA", "请选择相应的数据总线"),
    "IIC", "IIC插件解码后的输出数据",
    Frame("IDLE", "0x000000001,0x000000001", "空闲", "IDLE", "0; 255; 0") +
        Frame("START", "0x100000001,0x10000FFFF", "开始", "NAME", "255; 0; 0") +
        Frame("SLAVE", "0x100010001,0x10001FFFF", "地址", "N_D", "0; 255; 255") +
        Frame("READ", "0x100020001,0x10002FFFF", "读标志位", "NAME", "0; 0; 255") +
        Frame("WRITE", "0x100030001,0x10003FFFF", "写标志位", "NAME", "0; 0; 255") +
        Frame("ACK", "0x100040001,0x10004FFFF", "应答位", "NAME", "255; 255; 0") +
        Frame("NACK", "0x100050001,0x10005FFFF", "非应答位", "NAME", "255; 255; 0") +
        Frame("DATA", "0x100060001,0x10006FFFF", "数据", "N_D", "0; 255; 0") +
        Frame("STOP", "0x100070001,0x10007FFFF", "结束", "NAME", "255; 0; 255"),
    "<PACKET NAME=\"IIC_R\" RANGE=\"0x200000000,0x200000000\" CAPTION=\"数据包\" "
    "DTYPE=\"Packet\" CTYPE=\"COLOR\" VALUE=\"0; 255; 0\"/>"
    "<PACKET NAME=\"IIC_W\" RANGE=\"0x300000000,0x300000000\" CAPTION=\"数据包\" "
    "DTYPE=\"Packet\" CTYPE=\"COLOR\" VALUE=\"0; 255; 0\"/>",
    "RANGER;TRIGGER;");

std::string Row(const char* name, const char* caption, int id, const char* color,
                const char* ranger, const char* type, const char* dtype, int width,
                const char* tip) {
    return std::string("<FRAME NAME=\"") + name + "\" CAPTION=\"" + caption + "\" ID=\"" +
           std::to_string(id) + "\" COLOR=\"" + color + "\" RANGER=\"" + ranger + "\" TYPE=\"" +
           type + "\" DTYPE=\"" + dtype + "\" WIDTH=\"" + std::to_string(width) + "\" TIP=\"" +
           tip + "\"/>";
}

// The widths are fixed numbers here, so OutputDescription supplies just the frequency.
const std::string kBusInfo = plugtext::BusInfoTemplate(
    "IIC",
    Row("START", "开始", 1, "255; 0; 0", "0x100000001,0x10000FFFF", "", "NAME", 1, "开始位") +
        Row("SLAVE", "地址", 2, "0; 255; 255", "0x100010001,0x10001FFFF", "", "N_D", 7, "地址位") +
        Row("READ", "读标志", 3, "0; 0; 255", "0x100020001,0x10002FFFF", "", "NAME", 1,
            "读标志位") +
        Row("WRITE", "写标志", 4, "0; 0; 255", "0x100030001,0x10003FFFF", "", "NAME", 1,
            "写标志位") +
        Row("ACK", "应答", 5, "255; 255; 0", "0x100040001,0x10004FFFF", "", "NAME", 1, "应答位") +
        Row("NACK", "非应答", 6, "255; 255; 0", "0x100050001,0x10005FFFF", "", "NAME", 1,
            "非应答位") +
        Row("DATA", "数据", 7, "0; 255; 0", "0x100060001,0x10006FFFF", "D", "N_D", 8, "数据段") +
        Row("STOP", "结束", 8, "255; 0; 255", "0x100070001,0x10007FFFF", "", "NAME", 1, "结束位") +
        Row("PACKET_R", "读包", 9, "0; 127; 0", "0x200000000,0x2FFFFFFFF", "PKT", "P_D", 0,
            "数据包") +
        Row("PACKET_W", "写包", 10, "192;157;  0", "0x300000000,0x3FFFFFFFF", "PKT", "P_D", 0,
            "数据包"));

// The resource numbers are the ones the constructor hands to PlugResources; the two lists must
// agree.
ORVANE_HTML_RESOURCE(201, kDescription);
ORVANE_HTML_RESOURCE(202, kSettings);
ORVANE_HTML_RESOURCE(203, plugtext::StatusTemplate("STATUSES"));
ORVANE_HTML_RESOURCE(205, kBusInfo);

// kNone stands for a clock-high period that gave no clear bit, START or STOP. It still takes up a
// bit position when a field is read.
enum SymbolKind : int32_t { kBit0 = 0, kBit1 = 1, kStartSymbol = 2, kStopSymbol = 3, kNone = 4 };

// One symbol with its sample range. A bit runs from the sample before the clock was found high to
// the event that ended it; a START runs from the data fall to the clock fall.
struct Symbol {
    int32_t kind = kNone;
    int64_t start = 0;
    int64_t end = 0;
};

// An output run waiting to be written; the code that reaches the output is value + data. Value 0
// fills the space between two items.
struct Record {
    uint64_t value;
    uint32_t data;
    int64_t start;
    int64_t end;
};

// Records are held back until the packet is over, because the marker written at its START depends
// on the read/write flag that comes after the address. DecodeTo finds a START, reads the address,
// then alternates acknowledge and byte until one of them fails; Flush then writes or drops what
// was gathered. The readers share symbol_, so the symbol that stopped one of them is still there
// for DecodeTo.
class CDecode final : public CPlug {
public:
    CDecode() : CPlug(PlugResources{201, 202, 203, 205, 0, "IIC", 204}) {}

    BOOL Open() override {
        CPlug::Open();
        // The names are those given to InBus in kDescription.
        RegisterInput(L"DATASource", &data_);
        RegisterInput(L"CLKSource", &clock_);
        return OpenDecodeOutput(L"IIC", &output_);
    }

    BOOL BeginDecode() override {
        PostDataUpdate(output_.ChainedId(), 0);
        output_.Clear();
        pending_.clear();
        startPending_ = false;
        // The output was just emptied, so the next gap has to begin at sample 0 again.
        writtenEnd_ = 0;
        BuildSourceInfo();
        return TRUE;
    }

    BOOL DecodeTo(int64_t* position) override {
        int64_t p = *position;
        // With output already written, decoding goes on from its end, not from the caller's
        // position.
        if (output_.GetRunCount() > 0) p = output_.End();
        resume_ = p;
        for (;;) {
            // Writes the packet read in the last pass. This must come before the next START is
            // searched, while readFlag_ still belongs to that packet.
            Flush();
            output_.UpdateTo(p);
            PostDataUpdate(output_.ChainedId(), p);
            if (!CanContinue(p)) break;
            // A repeated START has already been read as the symbol that ended the last packet. It
            // is taken from symbol_, since a search from p would look beyond it.
            if (startPending_) {
                AddItem(kStart, 0, symbol_.start, symbol_.end);
            } else if (!FindStart(p)) {
                continue;
            }
            // After the address the bus alternates acknowledge and data byte. The loop has no byte
            // count: a START, a STOP or the end of the data makes one of the readers return false.
            if (ReadAddress(p))
                while (ReadAck(p) && ReadByte(p)) {
                }
        }
        Flush();
        *position = p;
        output_.UpdateTo(p);
        PostDataUpdate(output_.ChainedId(), output_.End());
        return TRUE;
    }

private:
    std::wstring OutputDescription() const override {
        return FillPlaceholders(BusInfoTemplate(), {platform::FormatDoubleFixed(Frequency(), 6)});
    }

    std::wstring SourcesInfo() const override {
        return L"<INFO>  <SOURCES NAME=\"SOURCE_INFO\">    <SOURCE NAME=\"SDA\" CAPTION=\"SDA\" "
               L"ID=\"" +
               platform::FormatUInt(data_.DataId()) +
               L"\"/>    <SOURCE NAME=\"SCL\" CAPTION=\"SCL\" ID=\"" +
               platform::FormatUInt(clock_.DataId()) + L"\"/>  </SOURCES></INFO>";
    }

    // The next change of either line from the position: the clock's fall or a data edge
    // (the data edge on a tie); the window end when neither comes.
    int64_t NextEvent(int64_t position) {
        int64_t fall = position;
        // A seek that does not move means the clock is already low, so there is no fall to wait
        // for.
        if (!SeekLowOf(clock_, fall) || fall == position) fall = WindowEnd();
        int64_t edge = position;
        if (!NextEdgeOf(data_, edge)) edge = WindowEnd();
        return std::min(fall, edge);
    }

    // Reads one symbol from the next clock-high period and leaves the position at the event that
    // ended it. While the clock is high, steady data is a bit, falling data opens a START and
    // rising data is a STOP. False means the clock does not go high again within the window.
    bool ReadSymbol(int64_t& position, Symbol& s) {
        s.kind = kNone;
        // At the window end this waits for more input, until the window has grown past the
        // position or decoding must stop.
        while (position >= WindowEnd() && CanContinue(position)) {
        }
        if (!SeekHighOf(clock_, position)) {
            position = WindowEnd();
            return false;
        }
        const int64_t c0 = clock_.ValueAt(position);
        const int64_t d0 = data_.ValueAt(position);
        // The symbol begins in the sample before the clock was found high; never before 0.
        s.start = position > 0 ? position - 1 : 0;
        position = NextEvent(position);
        s.end = position;
        if (d0 == 1 && c0 == 1) {
            // Data still high, or the clock already low, means the clock fall ended the period: a
            // 1. The clock test also settles a data edge in the same sample as the clock fall,
            // which is no START.
            if (data_.ValueAt(position) == 1 || clock_.ValueAt(position) != 1) {
                s.kind = kBit1;
            } else {
                // Data fell under a high clock. It is a START if the clock falls next with data
                // still low: data falling at 110 and the clock at 130 give a START from 110 to
                // 130. If data rises again first, the symbol is kNone.
                s.start = position;
                position = NextEvent(position);
                s.end = position;
                s.kind = clock_.ValueAt(position) == 0 && data_.ValueAt(position) == 0
                             ? kStartSymbol
                             : kNone;
            }
        } else if (d0 == 0 && c0 == 1) {
            // Data that rises while the clock stays high is a STOP; otherwise the clock fell first
            // and the bit is 0.
            s.kind =
                clock_.ValueAt(position) == 1 && data_.ValueAt(position) == 1 ? kStopSymbol : kBit0;
        }
        return true;
    }

    // Keeps pending_ free of holes and overlaps. If the last record ends at 130 and the new one
    // covers 150 to 170, a filler of value 0 from 130 to 150 goes in first. A start before the
    // last end is moved up to it, and an item that ends before it is dropped. With nothing pending
    // the filler starts at 0, which WriteItems corrects.
    void AddItem(uint64_t value, uint32_t data, int64_t start, int64_t end) {
        const int64_t last = pending_.empty() ? 0 : pending_.back().end;
        if (end < last) return;
        if (start > last)
            pending_.push_back({0, 0, last, start});
        else if (start < last)
            start = last;
        pending_.push_back({value, data, start, end});
    }

    bool FindStart(int64_t& position) {
        if (!clock_.IsAttached() || !data_.IsAttached()) {
            // Nothing to read: wait at the window end for inputs instead of spinning.
            position = std::max(position, WindowEnd());
            return false;
        }
        while (ReadSymbol(position, symbol_)) {
            // WriteItems splits the START into a one-sample packet marker and the START proper, so
            // a START of a single sample would leave nothing for the second part.
            if (symbol_.kind == kStartSymbol && symbol_.end - symbol_.start > 1) {
                // Stays set until EndPacket clears it at a STOP, so a packet broken off by a
                // repeated START leads DecodeTo straight to the next one.
                startPending_ = true;
                AddItem(kStart, 0, symbol_.start, symbol_.end);
                return true;
            }
        }
        return false;
    }

    // Reads n bit symbols most significant first; FALSE at a START, a STOP (recorded) or the
    // end of the data.
    bool ReadBits(int64_t& position, int n, uint32_t& value, int64_t& start, int64_t& end) {
        // The member buffer keeps its storage from field to field.
        CBitBuffer& bits = itemBits_;
        bits.Create(32);
        // The first bit on the bus is the highest: 1010000 gives address 0x50.
        bits.SetLsbFirst(false);
        for (int i = 0; i < n; ++i) {
            // On failure the value is left unset and the bits read so far are lost, so callers
            // record nothing for a partial field.
            if (!ReadSymbol(position, symbol_) || !TakeBit(bits)) return false;
            if (i == 0) start = symbol_.start;
            end = symbol_.end;
        }
        value = bits.Value32();
        return true;
    }

    // The current symbol as a bit: a START ends the item, a STOP ends the packet.
    bool TakeBit(CBitBuffer& bits) {
        switch (symbol_.kind) {
            case kStartSymbol:
                return false;
            case kStopSymbol:
                EndPacket();
                return false;
            case kBit0:
                bits.Append(false);
                return true;
            case kBit1:
                bits.Append(true);
                return true;
            default:
                return true;  // counts, carries no value
        }
    }

    // Clearing the flag sends DecodeTo back to searching for a START.
    void EndPacket() {
        AddItem(kStop, 0, symbol_.start, symbol_.end);
        startPending_ = false;
    }

    // The seven address bits are followed by the flag bit, 1 for read. The address is recorded
    // after the flag has been read, so a packet cut by a START before that holds just its own
    // START and the gap before it, which Flush drops.
    bool ReadAddress(int64_t& position) {
        uint32_t address = 0;
        int64_t start = 0, end = 0;
        if (!ReadBits(position, 7, address, start, end)) return false;
        if (!ReadSymbol(position, symbol_) || symbol_.kind == kStartSymbol) return false;
        if (symbol_.kind == kStopSymbol) {
            EndPacket();
            return false;
        }
        // Chooses the packet marker later, in WriteItems.
        readFlag_ = symbol_.kind != kBit0;
        AddItem(kSlave, address, start, end);
        AddItem(readFlag_ ? kRead : kWrite, readFlag_ ? 1 : 0, symbol_.start, symbol_.end);
        return true;
    }

    // A byte cut short leaves no record. A full 0xFF is written as 0x100060001 + 0xFF =
    // 0x100060100.
    bool ReadByte(int64_t& position) {
        uint32_t byte = 0;
        int64_t start = 0, end = 0;
        if (!ReadBits(position, 8, byte, start, end)) return false;
        AddItem(kData, byte, start, end);
        return true;
    }

    // Low is an acknowledge, high is none. Neither ends the packet; reading goes on with the next
    // byte.
    bool ReadAck(int64_t& position) {
        if (!ReadSymbol(position, symbol_) || symbol_.kind == kStartSymbol) return false;
        switch (symbol_.kind) {
            case kStopSymbol:
                EndPacket();
                return false;
            case kBit0:
                AddItem(kAck, 0, symbol_.start, symbol_.end);
                break;
            case kBit1:
                AddItem(kNack, 1, symbol_.start, symbol_.end);
                break;
            default:
                break;
        }
        return true;
    }

    bool Flush() {
        // A gap and a START alone are two records, not a packet. Dropping them leaves writtenEnd_
        // as it was, so the next packet's leading gap also covers their samples.
        if (pending_.size() < 3) {
            pending_.clear();
            return false;
        }
        WriteItems();
        pending_.clear();
        return true;
    }

    void WriteItems() {
        // AddItem began the leading gap at 0; it really begins where the last written record
        // ended.
        pending_.front().start = writtenEnd_;
        for (Record& r : pending_) {
            if (r.value == kStart) {
                // The marker takes the first sample of the START: a START from 110 to 130 becomes
                // a marker from 110 to 111 and a START from 111 to 130.
                output_.Append(r.start, r.start + 1, readFlag_ ? kReadPacket : kWritePacket);
                ++r.start;
            }
            output_.Append(r.start, r.end, r.value + r.data);
            writtenEnd_ = r.end;
        }
    }

    CDecodeOutput output_;
    CLogicReadData clock_;
    CLogicReadData data_;
    CBitBuffer itemBits_;
    // The current packet's records, in order and without holes.
    std::vector<Record> pending_;
    // The last symbol read, shared by all the readers.
    Symbol symbol_;
    int64_t resume_ = 0;
    bool startPending_ = false;
    bool readFlag_ = false;
    // End of the last record written; unlike pending_ it survives a Flush.
    int64_t writtenEnd_ = 0;
};

}  // namespace

// The decoder class sits in an unnamed namespace, which lets the SPI and UART decoders use the
// same class name.
ORVANE_NIMREL_EXPORT(CDecode)
