// The bus assignment document (the VESTREL text) and its ".bus" file, without any window: the
// pods (named runs of consecutive channels with a colour) and the bus rows of the editor's
// table (a name, the width text and one check per channel).
//
// The document:
//   <VESTREL><PODES><POD NAME="PODA" WIDTH="16" COLOR="186;186;186"/>...</PODES>
//            <BUSES><BUS NAME="MyBus0" VALUE="FF FF 00 00 " WIDTH="16"/>...</BUSES></VESTREL>
// The pods take consecutive channels from channel 0 in document order.  VALUE is the channel
// mask: two upper-case hexadecimal digits and a blank per byte, byte j holding channels 8j to
// 8j+7 with channel 8j in its lowest bit.
//
// A ".bus" file is a zip container with one stream, "VestrelInfo.xml": the document's text as
// UTF-16LE code units, no byte-order mark, no terminator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace vestrel {

// At most this many bus rows are read or can be added.
inline constexpr int kMaxBuses = 64;
// A document may describe at most this many channels (the widest analyzers have far fewer);
// a pod of no channel or a sum of widths beyond this is refused.
inline constexpr int kMaxChannels = 1024;
// A pod's name keeps at most this many characters.
inline constexpr size_t kMaxPodName = 255;

// Used for an empty text.
inline constexpr const wchar_t* kDefaultDocument =
    L"<VESTREL><PODES><POD NAME=\"PODA\" WIDTH=\"16\" COLOR=\"186;186;186\"/><POD NAME=\"PODB\" "
    L"WIDTH=\"16\" COLOR=\"150;102;51\"/></PODES><BUSES><BUS NAME=\"MyBus0\" VALUE=\"FF FF 00 "
    L"00\" WIDTH=\"8\"/><BUS NAME=\"MyBus1\" VALUE=\"01 00 00 00\" WIDTH=\"1\"/></BUSES></VESTREL>";

// The stream of a ".bus" file.
inline constexpr const wchar_t* kBusStream = L"VestrelInfo.xml";

// A channel mask: element c is channel c.
using ChannelMask = std::vector<bool>;

// The VALUE notation read: blanks dropped, letters in either case, two digits per byte.
// Nothing (and the reason) for another character or an odd number of digits.
std::optional<ChannelMask> ParseChannelMask(std::wstring_view text, std::wstring* error = nullptr);
// The VALUE notation written: ceil(size / 8) bytes, "XX " each.
std::wstring FormatChannelMask(const ChannelMask& mask);

struct Pod {
    std::wstring name;
    COLORREF color = 0;  // red in the low byte, then green, then blue
    int first = 0;       // first and last channel
    int last = -1;
    int Width() const { return last - first + 1; }
};

struct BusRow {
    std::wstring name;
    std::wstring width;    // the width cell's text
    ChannelMask channels;  // one check per channel of the document, channel c at [c]
    int CheckedCount() const;
};

// "%d;%d;%d" of the colour.
std::wstring FormatColor(COLORREF color);

class BusAssignment {
public:
    // 32 channels, no pods, no rows: the table before any document was read.
    BusAssignment() = default;

    // The document of the text (the default document for an empty text); nothing, and why
    // in `error`, for a text that is not a VESTREL document this editor can show.  A leading
    // declaration of any encoding and white space are ignored.
    static std::optional<BusAssignment> Parse(std::wstring_view text, std::wstring* error);

    // The document text (no declaration): rows without a name or a checked channel are left
    // out, names are trimmed and repeated names made unique with "_n".
    std::wstring Write() const;

    const std::vector<Pod>& pods() const { return pods_; }
    int channelCount() const { return channelCount_; }
    const std::vector<BusRow>& rows() const { return rows_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }

    // Appends a bus named with the first free "MyBus%d", no channel checked and width "0";
    // false when the table holds kMaxBuses rows already.
    bool AddBus();
    // Removes the rows (any order, repeats allowed).
    void RemoveRows(std::vector<int> rows);
    void SetName(int row, std::wstring name);
    // Sets one channel's check and recounts the row's width.
    void SetChannel(int row, int channel, bool checked);
    // The right-click fill: the clicked channel and every channel below it take the opposite
    // of the clicked channel's check; the width is recounted.
    void FillDown(int row, int channel);
    // Puts the rows in a stable order: by name or width text, or by one channel's check
    // (unchecked first when ascending); a column of neither kind changes nothing.
    enum class SortKey { kName, kWidth, kChannel };
    void SortRows(SortKey key, int channel, bool ascending);

private:
    std::vector<Pod> pods_;
    int channelCount_ = 32;
    std::vector<BusRow> rows_;
};

// Writes the document into a new ".bus" file at the path (an existing file is replaced only
// once the new one is complete); false and the reason otherwise.
bool WriteBusFile(const std::wstring& path, const BusAssignment& assignment, std::wstring* error);
// Reads a ".bus" file; a container without the stream gives the default document.  Nothing,
// and the reason, for a file that is no zip container or whose document cannot be read.
std::optional<BusAssignment> ReadBusFile(const std::wstring& path, std::wstring* error);

}  // namespace vestrel
