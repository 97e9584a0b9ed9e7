// The waveform frame's owner for tests: records every message the frame sends and answers the
// mark and find queries from small in-memory mark and find nodes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/ILogicCallback.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3::test {

// Answers the frame synchronously: SendMessage first logs the call, then switches on the id and
// writes the reply through the pointer carried in one of the arguments. Tests fill the mark and
// find vectors directly and read the log back through Count and Last. The XML replies are built
// anew from those vectors at each query, so a changed mark shows up once the frame asks again.
// Moving a mark writes into the same vector, which makes it both the input of a drag test and its
// result.
struct SentMessage {
    uint32_t id;
    MessageArg first, second;
    std::wstring text;  // the first argument's text, for V_BSTR
};

struct FakeMark {
    uint32_t id;
    std::wstring name;
    double seconds;
    uint32_t type = 4;
    // A COLORREF keeps red in its low byte.
    COLORREF back = 0x0000FF;  // red
    COLORREF text = 0xFFFFFF;
    std::wstring tip = L"tip";
};

struct FakeFind {
    uint32_t id;
    // In the frame tests this matches a painter's source id, 100 plus the row index, so 104
    // belongs to row 4.
    uint32_t source;
    double begin, end;  // seconds
    COLORREF color = 0x00FF00;
};

class FakeOwner final : public ILogicCallback {
public:
    std::vector<SentMessage> sent;
    std::vector<std::wstring> sheets;
    std::vector<FakeMark> marks;  // group 1
    std::vector<FakeFind> finds;
    std::wstring groupList = L"<LIST><ITEM ID=\"1\" NAME=\"BASE\" TYPE=\"0\"/></LIST>";
    // The FindGroup property test depends on this single entry: its options become NONE and F1,
    // and choosing option 1 must give find group 3.
    std::wstring findGroups = L"<FINDS>\r\n<ITEM NAME=\"F1\" ID=\"3\"/>\r\n</FINDS>";

    int ShowProperty(const wchar_t* xml) override {
        sheets.emplace_back(xml);
        return 1;
    }
    // Writes through value without a test, so the caller has to pass a real pointer even though
    // the answer is FALSE.
    BOOL Query(uint32_t, uint32_t* value) override {
        *value = 0;
        return FALSE;
    }
    // Returns 1 for unknown ids as well, so the result does not tell whether a query was answered.
    // An id absent from the vectors leaves the output string as the caller had it.
    int SendMessage(uint32_t id, MessageArg first, MessageArg second) override {
        // The text is copied here because the argument holds just a pointer, which may no longer
        // be valid when a test reads the log. A null text is logged as an empty string.
        sent.push_back(
            {id, first, second, first.type == V_BSTR && first.value.text ? first.value.text : L""});
        using namespace wendrick;
        switch (id) {
            case MSG_MARK_GET_NEXT: {
                const double t = first.AsDouble();
                // Zero means that nothing was found yet, and is also the reply when no later mark
                // exists, so a mark needs a nonzero id.
                uint32_t best = 0;
                double bestT = 0;
                for (const FakeMark& m : marks) {
                    // Picks the earliest mark strictly after t, whatever the order of the vector.
                    // With marks at 3, 1 and 2 ms and t = 1 ms, the 3 ms mark is taken first and
                    // then replaced by the 2 ms one.
                    if (m.seconds > t && (best == 0 || m.seconds < bestT)) {
                        best = m.id;
                        bestT = m.seconds;
                    }
                }
                *second.AsPointer<uint32_t>() = best;
                break;
            }
            case MSG_MARK_GET_INFO: {
                for (const FakeMark& m : marks) {
                    if (m.id != first.AsUInt32()) continue;
                    std::wstring back, text, begin;
                    FormatTypedValue<XMLVALUE::COLOR>(back, &m.back);
                    FormatTypedValue<XMLVALUE::COLOR>(text, &m.text);
                    // The mark is a point in time, so this one text serves as both BEGIN and END
                    // in the reply.
                    FormatTypedValue<XMLVALUE::TIME>(begin, &m.seconds);
                    *second.AsPointer<std::wstring>() =
                        L"<MARK><ITEM NAME=\"NAME\" VALUE=\"" + m.name +
                        L"\"/><ITEM NAME=\"TYPE\" VALUE=\"" + platform::FormatUInt(m.type) +
                        L"\"/><ITEM NAME=\"BEGIN\" VALUE=\"" + begin +
                        L"\"/><ITEM NAME=\"END\" VALUE=\"" + begin +
                        L"\"/><ITEM NAME=\"BACKCOLOR\" VALUE=\"" + back +
                        L"\"/><ITEM NAME=\"TEXTCOLOR\" VALUE=\"" + text +
                        L"\"/><ITEM NAME=\"ICON\" PATH=\"res\\a.ico\" VALUE=\"3\"/><ITEM "
                        L"NAME=\"TIP\" VALUE=\"" +
                        m.tip + L"\"/></MARK>";
                }
                break;
            }
            case MSG_MARK_SET_POINT:
                for (FakeMark& m : marks) {
                    // Stored in seconds; tests multiply by 1e8 to compare with sample numbers.
                    if (m.id == first.AsUInt32()) m.seconds = second.AsDouble();
                }
                break;
            case MSG_MARK_GET_GROUP_MARK_LIST: {
                std::wstring list = L"<GROUP NAME=\"BASE\" ID=\"1\" >";
                // Sorts a copy, because tests address marks by index and expect their own order to
                // stay.
                auto sorted = marks;
                std::sort(sorted.begin(), sorted.end(), [](const FakeMark& a, const FakeMark& b) {
                    return a.seconds < b.seconds;
                });
                for (const FakeMark& m : sorted) {
                    list += L"<ITEM GROUP=\"BASE\" NAME=\"" + m.name + L"\" ID=\"" +
                            platform::FormatUInt(m.id) + L"\" />";
                }
                *second.AsPointer<std::wstring>() = list + L"</GROUP>";
                break;
            }
            case MSG_MARK_GET_GROUP_LIST:
                *first.AsPointer<std::wstring>() = groupList;
                break;
            case MSG_FIND_GET_GROUP_LIST:
                *first.AsPointer<std::wstring>() = findGroups;
                break;
            case MSG_FIND_GET_RANGER: {
                std::wstring out = L"<LISTS>\r\n";
                // The group asked for in the first argument is not looked at: the reply lists all
                // finds.
                for (const FakeFind& f : finds) {
                    out += L"<ITEM ID=\"" + platform::FormatUInt(f.id) + L"\" DATA=\"" +
                           platform::FormatUInt(f.source) + L";\"/>\r\n";
                }
                *second.AsPointer<std::wstring>() = out + L"</LISTS>";
                break;
            }
            case MSG_FIND_GET_INFO:
                for (const FakeFind& f : finds) {
                    if (f.id != first.AsUInt32()) continue;
                    std::wstring b, e, c;
                    FormatTypedValue<XMLVALUE::TIME>(b, &f.begin);
                    FormatTypedValue<XMLVALUE::TIME>(e, &f.end);
                    FormatTypedValue<XMLVALUE::COLOR>(c, &f.color);
                    *second.AsPointer<std::wstring>() =
                        L"<PROPERTY><SETUP NAME=\"DATA\" VALUE=\"" +
                        platform::FormatUInt(f.source) +
                        L"\"/><SETUP NAME=\"X\" VALUE=\"\"/><SETUP NAME=\"BEGIN\" VALUE=\"" + b +
                        L"\"/><SETUP NAME=\"END\" VALUE=\"" + e +
                        L"\"/><SETUP NAME=\"COLOR\" VALUE=\"" + c + L"\"/></PROPERTY>";
                }
                break;
            default:
                break;
        }
        return 1;
    }

    // Nothing here empties the log, so a test interested in one step takes the count before and
    // after it.
    int Count(uint32_t id) const {
        return int(std::count_if(sent.begin(), sent.end(),
                                 [id](const SentMessage& m) { return m.id == id; }));
    }
    // Searches from the newest message back and gives null if the id was never sent. The pointer
    // leads into the log vector and may become invalid with the next message.
    const SentMessage* Last(uint32_t id) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->id == id) return &*it;
        }
        return nullptr;
    }
};

}  // namespace Orvane3::test
