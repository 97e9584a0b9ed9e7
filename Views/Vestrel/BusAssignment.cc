// The bus assignment document and its ".bus" file (BusAssignment.h).
#include "Views/Vestrel/BusAssignment.h"

#include <algorithm>
#include <cwctype>
#include <set>

#include "Storage/OVStorage.h"
#include "common/ZipFile.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"
#include "platform/text.h"

using namespace Orvane3;

namespace vestrel {
namespace {

std::wstring Trim(std::wstring_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return std::wstring(text.substr(begin, end - begin));
}

// A value as a message quotes it: only the start of a long one, with its length, so that a
// refusal stays a sentence whatever a file holds.
std::wstring Quote(std::wstring_view text) {
    constexpr size_t kShown = 40;
    if (text.size() <= kShown) return L"\"" + std::wstring(text) + L"\"";
    return L"\"" + std::wstring(text.substr(0, kShown)) + L"…\" (" +
           platform::FormatUInt(text.size()) + L" characters)";
}

// The most elements a document may hold: every pod of one channel and every row, several
// times over.  Counted before the text is parsed: a small file of a million rows would take
// gigabytes as a parsed document.
constexpr size_t kMaxElements = 4 * (kMaxChannels + kMaxBuses);

// How many start tags the text holds, counting on only until `limit` is passed.
size_t CountStartTags(std::wstring_view text, size_t limit) {
    // Tags that end an element, processing instructions, comments and declarations are not
    // counted. Once `limit` is passed the loop stops, so the result is at most limit + 1, which is
    // enough for the caller's comparison and keeps the scan of a huge text short.
    size_t count = 0;
    for (size_t at = text.find(L'<'); at != std::wstring_view::npos && count <= limit;
         at = text.find(L'<', at + 1)) {
        const wchar_t next = at + 1 < text.size() ? text[at + 1] : L'\0';
        if (next != L'/' && next != L'?' && next != L'!' && next != L'\0') ++count;
    }
    return count;
}

// The first element of that name in document order, or null.
xmlNode* FirstElement(xmlNode* node, const char* name) {
    // The walk covers the given node, its following siblings and everything below them, each
    // subtree before the next sibling. The name must match in case as well. A null start gives
    // null.
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0) return node;
        if (xmlNode* below = FirstElement(node->children, name)) return below;
    }
    return nullptr;
}

// "%d;%d;%d": each component preset to 255, read as far as the text goes, low 8 bits kept.
COLORREF ParseColor(std::wstring_view text) {
    // A component that is missing keeps its 255: "186;102" gives red 186, green 102 and blue 255,
    // and an empty text gives white. Values out of range wrap instead of being refused, so 300
    // becomes 44.
    int rgb[3] = {255, 255, 255};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t value = 0;
        while (at < text.size() && std::iswspace(text[at])) ++at;
        const size_t used = platform::ParseInt64(text.substr(at), value);
        // ParseInt64 returns how many characters it used; zero means no number stands here, and
        // this component and the ones after it keep their preset.
        if (used == 0) break;
        rgb[i] = static_cast<int>(value & 0xFF);
        at += used;
        if (at >= text.size() || text[at] != L';') break;
        ++at;
    }
    // Red goes into the low byte, the order that FormatColor takes apart again: "186;102;51"
    // becomes 0x3366BA.
    return static_cast<COLORREF>(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
}

int CountSet(const ChannelMask& mask) {
    return static_cast<int>(std::count(mask.begin(), mask.end(), true));
}

}  // namespace

// The result has eight elements per byte of text, whatever the number of channels the document
// has; Parse fits it to the pods. "01 80" gives 16 elements with channels 0 and 15 set, since the
// lowest bit of a byte is its first channel.
std::optional<ChannelMask> ParseChannelMask(std::wstring_view text, std::wstring* error) {
    std::wstring digits;
    for (wchar_t c : text) {
        // Blanks are dropped wherever they stand, even between the two digits of a byte, so "F F"
        // reads as one byte FF.
        if (c == L' ') continue;
        if (platform::HexDigitValue(c) < 0) {
            if (error)
                *error = L"the channel mask " + Quote(text) +
                         L" holds a character that is no hexadecimal digit";
            return std::nullopt;
        }
        digits += c;
    }
    if (digits.size() % 2 != 0) {
        if (error) *error = L"the channel mask " + Quote(text) + L" has an odd number of digits";
        return std::nullopt;
    }
    // An empty text is no error: it counts as one byte and gives eight unchecked channels.
    const size_t bytes = std::max<size_t>(1, digits.size() / 2);
    // The limit is twice kMaxChannels, 2048 bits or 512 digits, so a mask may reach well past the
    // pods. The channels beyond them are cut off later but still count in the width that Parse
    // shows.
    if (bytes * 8 > static_cast<size_t>(kMaxChannels) * 2) {
        if (error) *error = L"the channel mask " + Quote(text) + L" is too long";
        return std::nullopt;
    }
    ChannelMask mask(bytes * 8, false);
    for (size_t j = 0; j < digits.size() / 2; ++j) {
        const int value = platform::HexDigitValue(digits[2 * j]) * 16 +
                          platform::HexDigitValue(digits[2 * j + 1]);
        for (int b = 0; b < 8; ++b)
            if (value & (1 << b)) mask[j * 8 + b] = true;
    }
    return mask;
}

// The last byte is filled up with zero bits when the size is no multiple of eight. Ten channels,
// all checked, give "FF 03 " with the blank at the end that the notation has after each byte.
std::wstring FormatChannelMask(const ChannelMask& mask) {
    std::wstring text;
    for (size_t j = 0; j * 8 < mask.size(); ++j) {
        unsigned value = 0;
        for (size_t b = 0; b < 8 && j * 8 + b < mask.size(); ++b)
            if (mask[j * 8 + b]) value |= 1u << b;
        text += platform::FormatHex(value, 2) + L" ";
    }
    return text;
}

std::wstring FormatColor(COLORREF color) {
    return platform::FormatInt(color & 0xFF) + L";" + platform::FormatInt((color >> 8) & 0xFF) +
           L";" + platform::FormatInt((color >> 16) & 0xFF);
}

int BusRow::CheckedCount() const {
    return CountSet(channels);
}

std::optional<BusAssignment> BusAssignment::Parse(std::wstring_view text, std::wstring* error) {
    auto fail = [&](std::wstring reason) -> std::optional<BusAssignment> {
        if (error) *error = std::move(reason);
        return std::nullopt;
    };
    // The count comes before the parser sees the text, so an oversized document is refused without
    // building its tree. The limit works out at 4 * (1024 + 64) = 4352 start tags.
    if (CountStartTags(text, kMaxElements) > kMaxElements)
        return fail(L"the bus assignment holds more than " + platform::FormatUInt(kMaxElements) +
                    L" elements, more than any assignment has");
    CXMLDOMDocumentHelpPtr doc;
    // Only a text of length zero is replaced by the default document; one of nothing but white
    // space goes to the parser as it is.
    if (!doc.LoadXmlTextToDocument(text.empty() ? std::wstring_view(kDefaultDocument) : text))
        return fail(L"the bus assignment is not well-formed XML: " + doc.LastError());
    xmlNode* root = doc.GetDocumentElement();
    // PODES and BUSES are looked for at any depth and the root's own name is not tested. Both must
    // be present, though either may be empty.
    xmlNode* podes = FirstElement(root, "PODES");
    if (!podes) return fail(L"the bus assignment has no PODES element");
    xmlNode* buses = FirstElement(root, "BUSES");
    if (!buses) return fail(L"the bus assignment has no BUSES element");

    BusAssignment result;
    int total = 0;
    // This value lives across the loop: a pod without a readable WIDTH takes the width of the pod
    // before it, and the first such pod takes 16.
    int64_t width = 16;
    for (xmlNode* n = podes->children; n; n = n->next) {
        // Each child element counts as a pod whatever its name is; text and comments between them
        // are passed over.
        if (n->type != XML_ELEMENT_NODE) continue;
        std::wstring name, widthText, color;
        GetAttributeText(n, L"NAME", name);
        GetAttributeText(n, L"COLOR", color);
        // A width that does not begin with a number keeps the width before it.
        if (GetAttributeText(n, L"WIDTH", widthText)) {
            int64_t value = 0;
            const std::wstring trimmed = Trim(widthText);
            if (platform::ParseInt64(trimmed, value) > 0) width = value;
        }
        // A pod needs at least one channel, or its last channel would lie before its first and the
        // range would be empty.
        if (width <= 0)
            return fail(L"the pod " + Quote(name) + L" has no channel (WIDTH " +
                        platform::FormatInt(width) + L")");
        if (total + width > kMaxChannels)
            return fail(L"the pods have more than " + platform::FormatInt(kMaxChannels) +
                        L" channels");
        Pod pod;
        pod.name = name.substr(0, kMaxPodName);
        pod.color = ParseColor(color);
        // Pods follow each other without gaps or overlaps. Two pods of width 16 take channels 0 to
        // 15 and 16 to 31, and the total of 32 becomes the channel count.
        pod.first = total;
        total += static_cast<int>(width);
        pod.last = total - 1;
        result.pods_.push_back(std::move(pod));
    }
    result.channelCount_ = total;

    int read = 0;
    // Rows after the first kMaxBuses are ignored, not refused, and their masks are not checked
    // either.
    for (xmlNode* n = buses->children; n && read < kMaxBuses; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        ++read;
        std::wstring name, value, why;
        GetAttributeText(n, L"NAME", name);
        GetAttributeText(n, L"VALUE", value);
        std::optional<ChannelMask> mask = ParseChannelMask(value, &why);
        if (!mask) return fail(L"the bus " + Quote(name) + L": " + why);
        // The WIDTH attribute of a bus is not read. In the default document MyBus0 says 8, but its
        // mask FF FF 00 00 makes the row show 16.
        BusRow row;
        row.name = name;
        // Each row holds exactly one check per channel of the document. SetChannel, FillDown and
        // SortRows index by channel after testing it only against the channel count, so this size
        // must hold for every row that is added. A shorter mask leaves the remaining channels
        // unchecked.
        row.channels.assign(static_cast<size_t>(total), false);
        for (int c = 0; c < total && c < static_cast<int>(mask->size()); ++c)
            row.channels[static_cast<size_t>(c)] = (*mask)[static_cast<size_t>(c)];
        // The width shown counts the whole mask, also channels beyond the pods.
        row.width = platform::FormatInt(CountSet(*mask));
        result.rows_.push_back(std::move(row));
    }
    return result;
}

// The clean-up of names and rows happens only in the text; the table itself keeps its rows as they
// were entered.
std::wstring BusAssignment::Write() const {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"VESTREL");
    xmlNode* podes = AppendChildElement(root, L"PODES");
    xmlNode* buses = AppendChildElement(root, L"BUSES");
    for (const Pod& pod : pods_) {
        xmlNode* e = AppendChildElement(podes, L"POD");
        AddAttribute(e, L"NAME", pod.name);
        AddAttribute(e, L"WIDTH", platform::FormatInt(pod.Width()));
        AddAttribute(e, L"COLOR", FormatColor(pod.color));
    }
    std::set<std::wstring> written;
    for (const BusRow& row : rows_) {
        std::wstring name = Trim(row.name);
        ChannelMask mask(static_cast<size_t>(channelCount_), false);
        for (int c = 0; c < channelCount_ && c < static_cast<int>(row.channels.size()); ++c)
            mask[static_cast<size_t>(c)] = row.channels[static_cast<size_t>(c)];
        // The checks are counted afresh instead of using the row's width text, which after reading
        // may include channels beyond the pods that are not written.
        const int checked = CountSet(mask);
        // Rows left out here are skipped before their name is recorded, so they do not force a
        // suffix on a later row.
        if (name.empty() || checked == 0) continue;
        // Three rows named "A" are written as "A", "A_0" and "A_1". Each candidate is tested
        // against the names written so far, so a row named "A_0" that follows two rows "A" becomes
        // "A_0_0".
        if (written.count(name)) {
            for (int64_t i = 0;; ++i) {
                const std::wstring candidate = name + L"_" + platform::FormatInt(i);
                if (!written.count(candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        written.insert(name);
        xmlNode* e = AppendChildElement(buses, L"BUS");
        AddAttribute(e, L"NAME", name);
        AddAttribute(e, L"VALUE", FormatChannelMask(mask));
        AddAttribute(e, L"WIDTH", platform::FormatUInt(static_cast<uint64_t>(checked)));
    }
    return doc.GetXml(FALSE);
}

bool BusAssignment::AddBus() {
    if (rowCount() >= kMaxBuses) return false;
    std::wstring name;
    // The search ends because fewer than kMaxBuses rows can occupy names. With MyBus0 and MyBus2
    // present the new row is MyBus1.
    for (int64_t i = 0;; ++i) {
        name = L"MyBus" + platform::FormatInt(i);
        if (std::none_of(rows_.begin(), rows_.end(),
                         [&](const BusRow& r) { return r.name == name; }))
            break;
    }
    BusRow row;
    row.name = name;
    row.width = L"0";
    row.channels.assign(static_cast<size_t>(channelCount_), false);
    rows_.push_back(std::move(row));
    return true;
}

void BusAssignment::RemoveRows(std::vector<int> rows) {
    // Rows are erased from the highest index down, so an erasure does not shift the ones still to
    // come. Repeats go first, since a second erasure at the same index would hit the row that
    // moved up. For {3, 1, 3} row 3 goes, then row 1; indexes outside the table are ignored.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it >= 0 && *it < rowCount()) rows_.erase(rows_.begin() + *it);
}

void BusAssignment::SetName(int row, std::wstring name) {
    // The name is stored as given: blanks around it, empty names and duplicates are dealt with
    // only in Write.
    if (row >= 0 && row < rowCount()) rows_[static_cast<size_t>(row)].name = std::move(name);
}

void BusAssignment::SetChannel(int row, int channel, bool checked) {
    if (row < 0 || row >= rowCount() || channel < 0 || channel >= channelCount_) return;
    BusRow& r = rows_[static_cast<size_t>(row)];
    r.channels[static_cast<size_t>(channel)] = checked;
    r.width = platform::FormatInt(r.CheckedCount());
}

void BusAssignment::FillDown(int row, int channel) {
    if (row < 0 || row >= rowCount() || channel < 0 || channel >= channelCount_) return;
    BusRow& r = rows_[static_cast<size_t>(row)];
    // The new value is taken before the loop changes anything. A fill at unchecked channel 5
    // checks channels 0 to 5 and leaves 6 and up alone; the same fill again clears those six.
    const bool value = !r.channels[static_cast<size_t>(channel)];
    for (int c = channel; c >= 0; --c) r.channels[static_cast<size_t>(c)] = value;
    r.width = platform::FormatInt(r.CheckedCount());
}

void BusAssignment::SortRows(SortKey key, int channel, bool ascending) {
    // The channel matters only for kChannel, where this test keeps the index in `value` within the
    // row. For the other keys callers may pass -1.
    if (key == SortKey::kChannel && (channel < 0 || channel >= channelCount_)) return;
    auto value = [&](const BusRow& r) -> int {
        return r.channels[static_cast<size_t>(channel)] ? 1 : 0;
    };
    // Widths compare as text, so in ascending order "16" comes before "8".
    std::stable_sort(rows_.begin(), rows_.end(), [&](const BusRow& a, const BusRow& b) {
        int order = 0;
        if (key == SortKey::kName)
            order = a.name.compare(b.name);
        else if (key == SortKey::kWidth)
            order = a.width.compare(b.width);
        else
            order = value(a) - value(b);
        // Descending order turns the comparison round instead of reversing the result, so rows
        // that compare equal keep their relative order in both directions.
        return ascending ? order < 0 : order > 0;
    });
}

bool WriteBusFile(const std::wstring& path, const BusAssignment& assignment, std::wstring* error) {
    const std::wstring text = assignment.Write();
    return WriteZipFileSafely(
        platform::WideToPath(path),
        [&](IOVStorage* storage) {
            if (WriteTextStream(storage, kBusStream, text)) return true;
            if (error) *error = L"the stream VestrelInfo.xml cannot be written";
            return false;
        },
        error);
}

std::optional<BusAssignment> ReadBusFile(const std::wstring& path, std::wstring* error) {
    StoragePtr storage(OpenZipStorage(path.c_str()));
    if (!storage) {
        if (error) *error = L"\"" + path + L"\" is not a bus assignment file";
        return std::nullopt;
    }
    std::wstring text;
    IOVStream* probe = nullptr;
    if (storage->OpenStream(kBusStream, &probe) && probe) {
        // The stream is opened here only to tell a container without it from one whose stream
        // cannot be read. ReadTextStream opens it by name itself, so the probe is released first.
        probe->Release();
        if (!ReadTextStream(storage.get(), kBusStream, text)) {
            if (error) *error = L"the stream VestrelInfo.xml of \"" + path + L"\" cannot be read";
            return std::nullopt;
        }
        if (text.empty()) {
            // An empty stream is a damaged file, not the default assignment.
            if (error) *error = L"the stream VestrelInfo.xml of \"" + path + L"\" is empty";
            return std::nullopt;
        }
    }
    // If the stream is absent, the text is still empty here and Parse turns it into the default
    // document.
    return BusAssignment::Parse(text, error);
}

}  // namespace vestrel
