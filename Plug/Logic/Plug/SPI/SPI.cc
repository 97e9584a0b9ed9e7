// The SPI decoder: chip select (active low), clock and one data line into data words, each
// marked by a one-sample start marker that carries the word in its low half.
#include "common/Resource.h"
#include "common/plug/Plug.h"
#include "common/plug/PlugText.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// Plain words fill 0 to 0xFFFFFFFF and start markers 0x100000000 to 0x1FFFFFFFF, so the gap code
// lies above both and no word can be mistaken for it.
constexpr DecodeCode kGap = 0x2FFFFFFFFull;
constexpr DecodeCode kStart = 0x100000000ull;
// Wider words would carry into the category half of their start marker.
constexpr uint64_t kMaxDataLength = 32;

// The ENUM values are positions in OPTIONS, and the decoder compares them as numbers: SlaveSelect
// 0 is "No CS", TransType 0 is "LSB". Reordering the options changes what is decoded. DataLength
// is the bit count itself and can be typed in, so AcceptSetup checks it.
const std::string kSettings =
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<SETUPS NAME=\"SPI_SETUP\" CTYPE=\"Category\" VALUE=\"1\" CAPTION=\"解码设置\">"
    "<SETUP NAME=\"Type\" CTYPE=\"ENUM\" "
    "OPTIONS=\"CPOL=0 CPHA=0;CPOL=0 CPHA=1;CPOL=1 CPHA=0;CPOL=1 CPHA=1\" VALUE=\"0\" "
    "EDITABLE=\"0\" HIDE=\"0\" ENABLE=\"1\" CAPTION=\"模式选择\" TIP=\"请选择SPI模式\"/>"
    "<SETUP NAME=\"SlaveSelect\" CTYPE=\"ENUM\" OPTIONS=\"No CS;Have CS\" VALUE=\"1\" "
    "EDITABLE=\"0\" HIDE=\"0\" ENABLE=\"1\" CAPTION=\"CS\" TIP=\"请选择是否存在片选\"/>"
    "<SETUP NAME=\"DataLength\" CTYPE=\"COMBOX\" OPTIONS=\"4;5;6;7;8;12;16;32\" VALUE=\"8\" "
    "EDITABLE=\"1\" HIDE=\"0\" ENABLE=\"1\" CAPTION=\"数据长度\" TIP=\"请选择/输入数据宽度\"/>"
    "<SETUP NAME=\"TransType\" CTYPE=\"ENUM\" OPTIONS=\"LSB;MSB\" VALUE=\"0\" EDITABLE=\"0\" "
    "HIDE=\"0\" ENABLE=\"1\" CAPTION=\"传输方式\" TIP=\"请选择传输方式\"/>"
    "<SETUP NAME=\"ClearData\" CTYPE=\"BOOL\" VALUE=\"True\" EDITABLE=\"0\" HIDE=\"0\" "
    "ENABLE=\"1\" CAPTION=\"CS无效清空数据\" TIP=\"CS无效时清空数据\"/></SETUPS>";

const std::string kDescription = plugtext::DescriptionTemplate(
    "SPI", "SPI总线协议分析", "基于SPI总线分析",
    plugtext::InBus("CSSource", "CS", "请选择片选信号线") +
        plugtext::InBus("CLKSource", "CLK", "请选择时钟信号线") +
        plugtext::InBus("DATASource", "DATA", "请选择数据总线"),
    "SPI", "SPI插件解码后的输出数据",
    "<FRAME NAME=\"IDLE\" RANGER=\"0x1FFFFFFFF,0x1FFFFFFFF\" CAPTION=\"空闲\" DTYPE=\"IDLE\" "
    "CTYPE=\"COLOR\" VALUE=\"0;255;0\"/>"
    "<FRAME NAME=\"DATA\" RANGER=\"0x00000000,0xFFFFFFFF\" CAPTION=\"数据\" DTYPE=\"N_D\" "
    "CTYPE=\"COLOR\" VALUE=\"0;255;0\"/>",
    "<PACKET NAME=\"SPI\" RANGER=\"0x100000000,0x100000000\" CAPTION=\"数据包\" "
    "DTYPE=\"Packet\" CTYPE=\"COLOR\" VALUE=\"0;255;0\"/>",
    "RANGER;TRIGGER");

// The two %d are filled in order by OutputDescription, after the frequency.
const std::string kBusInfo = plugtext::BusInfoTemplate(
    "SPI",
    "<FRAME NAME=\"DATA\" CAPTION=\"数据\" ID=\"1\" COLOR=\"255;0;0\" "
    "RANGER=\"0x00000000,0xFFFFFFFF\" TYPE=\"D\" DTYPE=\"N_D\" WIDTH=\"%d\" TIP=\"数据段\"/>"
    "<FRAME NAME=\"PACKET\" CAPTION=\"包\" ID=\"2\" COLOR=\"0;127;0\" "
    "RANGER=\"0x100000000,0x1FFFFFFFF\" TYPE=\"PKT\" DTYPE=\"P_D\" WIDTH=\"%d\" TIP=\"数据包\"/>");

// The numbers must match the constructor's PlugResources; the settings are 204 here.
ORVANE_HTML_RESOURCE(201, kDescription);
ORVANE_HTML_RESOURCE(202, plugtext::StatusTemplate("STATUS"));
ORVANE_HTML_RESOURCE(203, kBusInfo);
ORVANE_HTML_RESOURCE(204, kSettings);

// DecodeTo repeats three steps: FindFrame finds the selected stretch, DecodeWord gathers one word
// from the clock edges in it, and WriteItem writes that word. DecodeWord leaves its result in
// bits_, itemStart_ and itemEnd_ for WriteItem. While the input still grows, a frame's end may be
// unknown, so edges are compared with it through PastFrame and FrameEnd, not with frameEnd_
// directly.
class CDecode final : public CPlug {
public:
    // 32 bits hold the longest word that kMaxDataLength allows.
    CDecode() : CPlug(PlugResources{201, 204, 202, 203, 0, "SPI", 205}) { bits_.Create(32); }

    BOOL Open() override {
        CPlug::Open();
        RegisterInput(L"CSSource", &cs_);
        RegisterInput(L"CLKSource", &clock_);
        RegisterInput(L"DATASource", &data_);
        return OpenDecodeOutput(L"SPI", &output_);
    }

    void ExchangeSetup(BOOL load) override {
        // The names must be those of the SETUP elements in kSettings.
        BindSetup(L"Type", XmlValueRef::Of<XMLVALUE::UINT32>(&mode_), load);
        BindSetup(L"SlaveSelect", XmlValueRef::Of<XMLVALUE::UINT32>(&slaveSelect_), load);
        BindSetup(L"DataLength", XmlValueRef::Of<XMLVALUE::UINT32>(&dataLength_), load);
        BindSetup(L"TransType", XmlValueRef::Of<XMLVALUE::UINT32>(&transType_), load);
        BindSetup(L"ClearData", XmlValueRef::Of<XMLVALUE::BOOL>(&clearData_), load);
    }

    BOOL OnAttachData(const std::wstring&, IBasicDataManager*) override { return TRUE; }

    BOOL OnSetupChanged(std::wstring& name, std::wstring& value) override {
        if (name != L"SlaveSelect") return TRUE;
        // The value becomes exactly "0" or "1" because it is also stored as the ENABLE attribute
        // of ClearData.
        DeriveChipSelect(value == L"0" ? L"0" : L"1");
        PostInputsChanged();
        BuildSourceInfo();
        return FALSE;
    }

    // Chip select is required just when it is in use. FindFrame moves the position to the first
    // selected sample, so decoding begins there.
    BOOL CheckInputs(int64_t* position, BOOL) override {
        if (!position || !clock_.IsAttached() || !data_.IsAttached()) return FALSE;
        if (slaveSelect_ == 1 && !cs_.IsAttached()) return FALSE;
        return FindFrame(*position) ? TRUE : FALSE;
    }

    BOOL BeginDecode() override {
        PostDataUpdate(output_.ChainedId(), 0);
        output_.Clear();
        frameStart_ = frameEnd_ = itemStart_ = itemEnd_ = 0;
        frameOpen_ = false;
        bits_.Clear();
        // Must be set before the first word; LSB puts the first sampled bit lowest.
        bits_.SetLsbFirst(transType_ == 0);
        BuildSourceInfo();
        return TRUE;
    }

    BOOL DecodeTo(int64_t* position) override {
        int64_t p = *position;
        // A decode that is taken up again goes on after the last word written.
        if (output_.GetRunCount() > 0) p = output_.End();
        int count = 0;
        while (Within(p)) {
            // Every 50 passes, whether or not they gave a word, the result so far is published and
            // the decoder asks whether to go on.
            if (count == 50) {
                output_.UpdateTo(itemEnd_);
                PostDataUpdate(output_.ChainedId(), itemEnd_);
                if (!CanContinue(p)) break;
                count = 0;
            }
            // Without a frame the position goes to the window end. A word that fails has already
            // moved p to the frame or window end, so the pass still makes progress and nothing is
            // written.
            if (!FindFrame(p))
                p = frameEnd_;
            else if (DecodeWord(p))
                WriteItem();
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
        if (name != L"DataLength") return true;
        uint64_t bits = 0;
        // Zero must be refused: DecodeWord would then report a word without reading a single clock
        // edge.
        if (platform::ParseUInt64Exact(value, bits) && bits >= 1 && bits <= kMaxDataLength)
            return true;
        if (why)
            *why = L"数据长度须为 1 到 " + platform::FormatUInt(kMaxDataLength) +
                   L" 之间的整数（位），" + QuotedValue(value) + L"不可用。";
        return false;
    }

    // A project loaded with "No CS": the chip-select input and ClearData as at edit time.
    void OnSetupLoaded() override { DeriveChipSelect(slaveSelect_ == 0 ? L"0" : L"1"); }

private:
    void DeriveChipSelect(const std::wstring& value) {
        // An earlier "No CS" removed the CSSource input from the description. Reloading brings it
        // back before the choice is applied anew.
        ReloadDescription();
        if (value == L"0") {
            const XmlNodeId input = Description().SelectNode(L"//INBUS[@NAME=\"CSSource\"]");
            if (input && input != kInvalidXmlNodeId) Description().RemoveNode(input);
        }
        // ClearData decides what happens at a deselect, so it is enabled only together with chip
        // select.
        const XmlNodeId clear = Settings().SelectNode(L"//SETUP[@NAME=\"ClearData\"]");
        if (clear && clear != kInvalidXmlNodeId) Settings().SetAttribute(clear, L"ENABLE", value);
    }

    std::wstring OutputDescription() const override {
        const std::wstring width = platform::FormatUInt(dataLength_);
        // The order is that of the placeholders: frequency, data width, packet width.
        return FillPlaceholders(BusInfoTemplate(),
                                {platform::FormatDoubleFixed(Frequency(), 6), width, width});
    }

    std::wstring SourcesInfo() const override {
        std::wstring text =
            L"<INFO><SOURCES NAME=\"SOURCE_INFO\"><SOURCE NAME=\"CLK\" "
            L"CAPTION=\"CLK\" ID=\"" +
            platform::FormatUInt(clock_.DataId()) +
            L"\"/><SOURCE NAME=\"DATA\" CAPTION=\"DATA\" ID=\"" +
            platform::FormatUInt(data_.DataId()) + L"\"/>";
        if (slaveSelect_ != 0)
            text += L"<SOURCE NAME=\"CS\" CAPTION=\"CS\" ID=\"" +
                    platform::FormatUInt(cs_.DataId()) + L"\"/>";
        return text + L"</SOURCES></INFO>";
    }

    // The chip-select frame from the position: sets the frame end.  While the inputs grow, the
    // end of a frame whose chip select has not risen yet within the window is not known: the
    // frame is open, reaching at least as far as the window did (frameEnd_), and is looked at
    // again when a clock edge lies beyond that.
    bool FindFrame(int64_t& position) {
        frameOpen_ = false;
        if (slaveSelect_ != 0 && !SeekLowOf(cs_, position)) {
            frameEnd_ = position = WindowEnd();
            return false;
        }
        // This may lie in the middle of a selection: after each word DecodeTo searches again from
        // the word's end, where chip select can still be low.
        frameStart_ = position;
        ResolveFrameEnd();
        return true;
    }

    // The frame end from the frame start, as far as the inputs are known.
    void ResolveFrameEnd() {
        bool pending = false;
        frameOpen_ = false;
        if (slaveSelect_ == 0) {
            // The whole window is one frame.
            frameEnd_ = WindowEnd();
            frameOpen_ = !InputEnded();
            return;
        }
        // Chip select rises: the frame ends at the deselect, or reaches the next selection.
        frameEnd_ = frameStart_;
        if (!KnownSeek(cs_, frameEnd_, true, pending)) {
            OpenOrEnd(pending);
            return;
        }
        // Selected at 100, deselected at 500 and selected again at 800, the frame ends at 500 with
        // ClearData, which drops a word unfinished there. Without it the frame ends at 800, and
        // clock edges after the deselect can still complete the word.
        if (clearData_) return;
        int64_t next = frameEnd_;
        if (KnownSeek(cs_, next, false, pending)) {
            frameEnd_ = next;
            return;
        }
        OpenOrEnd(pending);
    }
    // With pending set, the window end is just the least the frame reaches; otherwise it is the
    // final end.
    void OpenOrEnd(bool pending) {
        frameEnd_ = WindowEnd();
        frameOpen_ = pending;
    }
    // Whether an edge lies after the frame end; a frame still open is looked at again first.
    bool PastFrame(int64_t edge) {
        // An edge exactly at the end of an open frame must also trigger the new look, since the
        // window may have grown since. An edge at the end of a closed frame still belongs to it.
        if (frameOpen_ && edge >= frameEnd_) ResolveFrameEnd();
        return !frameOpen_ && edge > frameEnd_;
    }
    int64_t FrameEnd() {
        if (frameOpen_) ResolveFrameEnd();
        return frameEnd_;
    }

    // Reads one word, two clock edges per bit: one samples the data, the other returns the clock.
    // False means the word was incomplete, with the position moved to where the search goes on.
    bool DecodeWord(int64_t& position) {
        // CPOL=0 CPHA=0 and CPOL=1 CPHA=1 sample on the rising edge, the other two on the falling
        // one.
        const bool risingSample = mode_ == 0 || mode_ == 3;
        // Starting at the level opposite to the sampled one makes the next edge a sampling edge.
        // If this seek runs beyond the frame, the PastFrame test on that edge catches it.
        if (!(risingSample ? SeekLowOf(clock_, position) : SeekHighOf(clock_, position))) {
            position = WindowEnd();
            return false;
        }
        bits_.Clear();
        for (uint32_t i = 0; i < dataLength_; ++i) {
            if (i == 0) itemStart_ = position;
            if (!NextEdgeOf(clock_, position) || PastFrame(position)) {
                position = FrameEnd();
                return false;
            }
            bits_.Append(data_.ValueAt(position) == 1);
            const int64_t sampling = position;
            if (!NextEdgeOf(clock_, position)) position = FrameEnd();
            if (i + 1 == dataLength_) {
                // After the last bit the clock may rest until the next frame, as in mode 3 where
                // it idles high. The word then ends at its sampling edge and not at an edge
                // outside the frame.
                itemEnd_ = PastFrame(position) ? sampling : position;
                position = itemEnd_;
            } else if (PastFrame(position)) {
                position = FrameEnd();
                return false;
            }
        }
        return true;
    }

    // With the output ending at 60, word 0x5A from 100 to 180 gives a gap from 60 to 100, the
    // marker 0x10000005A from 100 to 101 and 0x5A from 101 to 180.
    void WriteItem() {
        const uint64_t v = bits_.Value();
        const int64_t end = output_.End();
        if (itemStart_ > end) output_.Append(end, itemStart_, kGap);
        output_.Append(itemStart_, itemStart_ + 1, v + kStart);
        output_.Append(itemStart_ + 1, itemEnd_, v);
    }

    CLogicReadData cs_;
    CLogicReadData clock_;
    CLogicReadData data_;
    CDecodeOutput output_;
    uint32_t mode_ = 0;
    uint32_t slaveSelect_ = 1;
    uint32_t dataLength_ = 8;
    uint32_t transType_ = 0;
    bool clearData_ = true;
    int64_t frameStart_ = 0;
    // Final when frameOpen_ is false, otherwise a lower bound.
    int64_t frameEnd_ = 0;
    bool frameOpen_ = false;
    // Filled by DecodeWord and read by WriteItem.
    CBitBuffer bits_;
    int64_t itemStart_ = 0;
    int64_t itemEnd_ = 0;
};

}  // namespace

ORVANE_NIMREL_EXPORT(CDecode)
