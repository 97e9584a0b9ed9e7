// What the painter tests and the benchmark share: data sets made by the real data manager
// (logic channels, buses and a decoded stream in the decoders' output layout read through the
// decoded-data index), and a view that records what the painters ask of it.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Views/Wendrick/IRowItem.h"
#include "common/IAliasChart.h"
#include "platform/text.h"
#include "testsupport/ProcessorTestSupport.h"

namespace cindral_test {

using namespace Orvane3;
using proctest::Dec;

// A logic description of `channels` channels whose values have `bits` bits.
inline std::wstring LogicInfo(uint32_t channels, uint32_t bits, double rate) {
    return L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"" + Dec(channels) + L"\" TIME=\"64\" DATA=\"" +
           Dec(bits) + L"\" FREQUENCY=\"" + platform::FormatDoubleShortest(rate) + L"\"/>";
}

inline proctest::DataSet MakeLogic(uint32_t channels, const std::vector<proctest::Stretch>& runs,
                                   double rate = 100) {
    const uint32_t bits = channels <= 1 ? 8 : ((channels + 7) / 8) * 8;
    return proctest::MakeSource(bits / 8, 0, runs, LogicInfo(channels, bits, rate));
}

// The description of a UART decoder's output (categories 1 BEGIN, 2 DATA, 3 PARITY, 4 END,
// 5 PACKET) and its codes: a packet marker (category 2 with the character), the start bit, the
// data, the stop bit, and the gap code between characters.
inline std::wstring UartDescription(double rate) {
    return L"<BUSINFO DATATYPE=\"DECODE\" CHILDTYPE=\"UART\" TIME=\"64\" DATA=\"64\" FREQUENCY=\"" +
           platform::FormatDoubleShortest(rate) +
           L"\"><OTHERINFO NAME=\"OTHER\"><CODE NAME=\"UART\">"
           L"<FRAME NAME=\"BEGIN\" CAPTION=\"开始\" ID=\"1\" COLOR=\"255; 0; 0\" "
           L"RANGER=\"0x100000001,0x100000001\" TYPE=\"\" DTYPE=\"NAME\" WIDTH=\"1\" "
           L"TIP=\"开始位\"/>"
           L"<FRAME NAME=\"DATA\" CAPTION=\"数据\" ID=\"2\" COLOR=\"0; 255; 0\" "
           L"RANGER=\"0x00000000,0xFFFFFFFF\" TYPE=\"D\" DTYPE=\"N_D\" WIDTH=\"8\" TIP=\"数据段\"/>"
           L"<FRAME NAME=\"PARITY\" CAPTION=\"校验\" ID=\"3\" COLOR=\"255; 0; 255\" "
           L"RANGER=\"0x100020000,0x100020003\" TYPE=\"\" DTYPE=\"CMD\" WIDTH=\"2\" "
           L"TIP=\"校验位\"/>"
           L"<FRAME NAME=\"END\" CAPTION=\"结束\" ID=\"4\" COLOR=\"255; 255; 0\" "
           L"RANGER=\"0x100000002,0x100000002\" TYPE=\"\" DTYPE=\"NAME\" WIDTH=\"1\" "
           L"TIP=\"结束位\"/>"
           L"<FRAME NAME=\"PACKET\" CAPTION=\"包\" ID=\"5\" COLOR=\"0; 127; 0\" "
           L"RANGER=\"0x200000000,0x2FFFFFFFF\" TYPE=\"PKT\" DTYPE=\"P_D\" WIDTH=\"8\" "
           L"TIP=\"数据包\"/>"
           L"</CODE></OTHERINFO><OPERATIONINFO NAME=\"OPERATION_INFO\" TYPE=\"DECODE\"/>"
           L"<EXPLAININFO><FRAME NAME=\"PARITY\" ID=\"3\" TYPE=\"CMD\">"
           L"<CMD DATA=\"0x0\" MASK=\"0xF\" VALUE=\"Even\"/><CMD DATA=\"0x1\" MASK=\"0xF\" "
           L"VALUE=\"Odd\"/></FRAME></EXPLAININFO></BUSINFO>";
}

inline constexpr uint64_t kUartGap = 0x3FFFFFFFFull;
inline constexpr uint64_t kUartBegin = 0x100000001ull;
inline constexpr uint64_t kUartEnd = 0x100000002ull;
inline constexpr uint64_t kUartMarker = 0x200000000ull;

// One character as the UART decoder writes it from `at`: the marker (1 sample), the start bit,
// the data and the stop bit; `data` and `stop` are lengths.
inline void AppendCharacter(std::vector<proctest::Stretch>& runs, int64_t at, uint32_t ch,
                            int64_t start, int64_t data, int64_t stop) {
    const int64_t from = runs.empty() ? 0 : runs.back().end;
    if (at > from) runs.push_back({from, at, kUartGap});
    runs.push_back({at, at + 1, kUartMarker + ch});
    runs.push_back({at + 1, at + 1 + start, kUartBegin});
    runs.push_back({at + 1 + start, at + 1 + start + data, ch});
    runs.push_back({at + 1 + start + data, at + 1 + start + data + stop, kUartEnd});
}

// A decoded data set: the written runs and the reader over them with the index, as the
// decoders make it; `sources` are the decoder's inputs.
struct Decoded {
    proctest::DataSet raw;
    proctest::Chain chain;
};

inline Decoded MakeDecoded(const std::vector<proctest::Stretch>& runs, double rate,
                           const std::vector<uint32_t>& sources) {
    proctest::DataSet raw = proctest::MakeSource(8, 0, {}, UartDescription(rate));
    raw.Append(runs);
    std::wstring info =
        L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><DECODE NAME=\"DECODE_INFO\" "
        L"TYPE=\"\"><INFO><SOURCES NAME=\"SOURCE_INFO\">";
    for (uint32_t id : sources)
        info += L"<SOURCE NAME=\"SOURCE\" CAPTION=\"SOURCE\" ID=\"" + Dec(id) + L"\"/>";
    info += L"</SOURCES></INFO></DECODE></OPERATIONINFO>";
    proctest::Chain chain = proctest::MakeChain(raw.id, proctest::kFennick, info);
    if (chain.reader) chain->UpdateTo(0);
    return Decoded{std::move(raw), std::move(chain)};
}

// An alias table: values with names, colours and show flags.
class FakeAliasChart final : public IAliasChart {
public:
    struct Entry {
        std::wstring name;
        COLORREF back, text;
        uint32_t show;
    };
    std::map<uint32_t, Entry> entries;
    BOOL Lookup(uint32_t value, std::wstring* name, COLORREF* back, COLORREF* text,
                BOOL* show) override {
        auto it = entries.find(value);
        if (it == entries.end()) return FALSE;
        *name = it->second.name;
        *back = it->second.back;
        *text = it->second.text;
        *show = it->second.show ? TRUE : FALSE;
        return TRUE;
    }
    BOOL GetName(uint32_t, std::wstring*) override { return FALSE; }
    BOOL GetColors(uint32_t, COLORREF*, COLORREF*) override { return FALSE; }
    BOOL IsShown(uint32_t) override { return FALSE; }
};

// The view as a painter reaches it; the alias node's answers come from `aliasList` and
// `aliasChart`.
class FakeView final : public ImpCallBack {
public:
    struct Sent {
        uint32_t id;
        MessageArg first, second;
    };
    std::vector<std::pair<uint32_t, std::wstring>> childRows;
    std::vector<Sent> sent;
    // The bus row's worker asks for redraws from its own thread.
    std::atomic<int> redraws{0};
    std::wstring aliasList;
    IAliasChart* aliasChart = nullptr;

    BOOL AddRange(uint32_t, const wchar_t*, int64_t, int64_t) override { return FALSE; }
    BOOL Reserved1(uint32_t, const wchar_t*, int64_t) override { return FALSE; }
    BOOL Reserved2(uint32_t, const wchar_t*, const wchar_t*) override { return FALSE; }
    BOOL SetChildRows(uint32_t id, const wchar_t* buses) override {
        childRows.emplace_back(id, buses);
        return TRUE;
    }
    BOOL GoTo(int64_t) override { return FALSE; }
    int Redraw() override { return ++redraws; }
    BOOL Query(uint32_t, uint32_t*) override { return FALSE; }
    int SendMessage(uint32_t, uint32_t id, MessageArg first, MessageArg second) override {
        sent.push_back({id, first, second});
        if (id == 170) *first.AsPointer<std::wstring>() = aliasList;
        if (id == 171) *second.AsPointer<IAliasChart*>() = aliasChart;
        return 1;
    }
    std::vector<uint32_t> SentIds() const {
        std::vector<uint32_t> ids;
        for (const Sent& s : sent) ids.push_back(s.id);
        return ids;
    }
};

}  // namespace cindral_test
