/*
 * Builds its XML texts by joining strings, with names, masks and paths escaped on the way in.
 * ParseMaskBytes is the one reader of mask texts: BusMaskValue turns its bytes into a number for
 * the bus list, and MaskForWidth writes them out again at another width. The two processor
 * descriptions share SplitInfo and differ only in the library path.
 */
#include "Devices/Logic/Thessen/BusText.h"

#include "common/xml/XMLDocument.h"
#include "platform/number.h"

namespace thessen {
namespace {

constexpr const wchar_t* kDeclaration = L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";

std::wstring SplitInfo(std::wstring_view mask) {
    return L"<INFO><OPERATIONINFO NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" MASK=\"" +
           EscapeXmlText(mask) + L"\"/></OPERATIONINFO></INFO>";
}

}  // namespace

// Blanks are dropped wherever they stand, so "F F" is one byte. An empty text gives an empty list,
// not a refusal.
std::optional<std::vector<uint8_t>> ParseMaskBytes(std::wstring_view text) {
    std::vector<uint8_t> bytes;
    // The first digit of a pair waits here; -1 means none is pending.
    int high = -1;
    for (wchar_t c : text) {
        if (c == L' ') continue;
        const int d = platform::HexDigitValue(c);
        if (d < 0) return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

uint32_t BusMaskValue(std::wstring_view text) {
    const auto bytes = ParseMaskBytes(text);
    if (!bytes) return 0;
    uint32_t value = 0;
    // Lowest byte first: "00 01" gives 256. Stopping at four bytes also keeps the shift below 32,
    // where it would be undefined.
    for (size_t i = 0; i < bytes->size() && i < 4; ++i) value |= uint32_t((*bytes)[i]) << (8 * i);
    return value;
}

std::wstring MaskForWidth(std::wstring_view text, uint32_t bytes) {
    auto parsed = ParseMaskBytes(text);
    if (!parsed || bytes == 0) return std::wstring(text);
    // Cuts or pads at the high end, since the lowest byte comes first.
    parsed->resize(bytes, 0);
    std::wstring out;
    for (uint8_t b : *parsed) {
        if (!out.empty()) out += L' ';
        out += platform::FormatHex(b, 2);
    }
    return out;
}

std::wstring BuildBusList(uint32_t rawId, int32_t channelCount, const std::vector<BusLine>& buses) {
    std::wstring text = kDeclaration;
    text += L"<DATALIST NAME=\"LOGIC\" CAPTION=\"LOGIC\">\r\n";
    // 16 channels give 65535. From 32 on the shift would be undefined, so the full mask is chosen
    // directly.
    const uint32_t all = channelCount >= 32  ? 0xFFFFFFFFu
                         : channelCount <= 0 ? 0u
                                             : (1u << channelCount) - 1;
    // Ids are written as signed numbers here, so one above 0x7FFFFFFF appears negative;
    // ChainedReaderText writes its id unsigned.
    text += L"<DATA ID=\"" + platform::FormatInt(static_cast<int32_t>(rawId)) +
            L"\" NAME=\"ROOTBUS\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[" +
            platform::FormatInt(channelCount) + L"];[X]\" VALUE=\"" + platform::FormatUInt(all) +
            L"\" TYPE=\"ROOT;\"/>\r\n";
    for (const BusLine& b : buses) {
        const uint32_t mask = BusMaskValue(b.mask);
        if (mask == 0) continue;
        std::wstring child = L"[" + platform::FormatInt(b.width) + L"]";
        // A width of 8 gives "[8];[X]", a single line just "[1]".
        if (b.width > 1) child += L";[X]";
        text += L"<DATA ID=\"" + platform::FormatInt(static_cast<int32_t>(b.dataId)) +
                L"\" NAME=\"" + EscapeXmlText(b.name) + L"\" DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
                child + L"\" VALUE=\"" + platform::FormatUInt(mask) + L"\" TYPE=\"\"/>\r\n";
    }
    // Channel values are 64 bits wide, so the loop ends at 64, the last shift that is defined
    // being 63.
    for (int32_t j = 0; j < channelCount && j < 64; ++j) {
        text += L"<DATA ID=\"0\" NAME=\"ROOTBUS[" + platform::FormatInt(j) +
                L"]\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[1]\" VALUE=\"" +
                platform::FormatUInt(uint64_t(1) << j) + L"\" TYPE=\"\"/>\r\n";
    }
    return text + L"</DATALIST>";
}

std::wstring ChainedReaderText(uint32_t sourceId) {
    return L"<CREATINFO><SOURCE><ID>" + platform::FormatUInt(sourceId) +
           L"</ID></SOURCE></CREATINFO>";
}

std::wstring NewBusProcessorText(std::wstring_view mask, std::wstring_view processor) {
    return L"<PROCESSORINFO><PATH>" + EscapeXmlText(processor) + L"</PATH>" + SplitInfo(mask) +
           L"</PROCESSORINFO>";
}

std::wstring NewMaskProcessorText(std::wstring_view mask) {
    return L"<PROCESSORINFO>" + SplitInfo(mask) + L"</PROCESSORINFO>";
}

}  // namespace thessen
