/*
 * Builds the text a decoder hands out: XML templates for its status, description and bus
 * information, and strings made from values at run time. The template builders only join their
 * arguments into fixed markup and parse nothing. Arguments go in unescaped, so they must already
 * be valid XML where they land, and no pointer may be null. Placeholders left in a template can be
 * filled later by the positional substitution at the top.
 */
#include "common/plug/PlugText.h"

// Values are used strictly in order; which key matched does not affect the choice or the
// formatting. With the single value "3", "%d of %s" becomes "3 of %s": placeholders beyond the
// last value stay as they are, and surplus values are dropped.
std::wstring FillPlaceholders(const std::wstring& text,
                              std::initializer_list<std::wstring> values) {
    static const wchar_t* const kKeys[] = {L"%lf", L"%s", L"%d", L"%u"};
    std::wstring out;
    out.reserve(text.size() + 64);
    auto next = values.begin();
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == L'%' && next != values.end()) {
            for (const wchar_t* key : kKeys) {
                const size_t n = std::char_traits<wchar_t>::length(key);
                if (text.compare(i, n, key) == 0) {
                    // The scan resumes after the placeholder in the source text, so a "%d" inside
                    // an inserted value is not replaced in turn.
                    out += *next++;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        // A percent sign that starts no key is copied alone, so "%%d" yields "%" followed by the
        // next value.
        if (!replaced) out += text[i++];
    }
    return out;
}

// A value of 32 characters is quoted whole; one of 33 is cut to its first 32 plus an ellipsis.
std::wstring QuotedValue(const std::wstring& value) {
    constexpr size_t kShown = 32;
    return L"“" + (value.size() > kShown ? value.substr(0, kShown) + L"…" : value) + L"”";
}

namespace plugtext {

namespace {
constexpr const char* kDeclaration = "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";
}

// The tag becomes an element name, so it must be a valid XML name.
std::string StatusTemplate(const char* stateTag) {
    return std::string(kDeclaration) + "<INFO NAME=\"DECODE\" CAPTION=\"DECODE\"><" + stateTag +
           " NAME=\"STATUS\" VALUE=\"10\"/><PROCESS NAME=\"PROCESS\" VALUE=\"0\"/>"
           "<ERROR NAME=\"ERROR\" VALUE=\"0\"/></INFO>";
}

std::string InBus(const char* name, const char* caption, const char* tip) {
    return std::string("<INBUS NAME=\"") + name + "\" CAPTION=\"" + caption +
           "\" DATATYPE=\"LOGIC\" CHILDTYPE=\"1\" MATCHTYPE=\"TYPE_MATCH;CHILD_MATCH\" "
           "MATCHDATA=\"LOGIC_1\" TIP=\"" +
           tip + "\"/>";
}

// The name is written three times, as the plug's name, the output bus's name and its CHILDTYPE,
// which keeps them equal.
std::string DescriptionTemplate(const char* name, const char* caption, const char* tip,
                                const std::string& inBuses, const char* outCaption,
                                const char* outTip, const std::string& frames,
                                const std::string& packets, const char* pluginType) {
    return std::string(kDeclaration) + "<PLUG NAME=\"" + name + "\" CAPTION=\"" + caption +
           "\" VERSION=\"1.0\" TIP=\"" + tip +
           "\">"
           "<INBUSES NAME=\"IN\" CAPTION=\"输入总线\">" +
           inBuses +
           "</INBUSES>"
           "<OUTBUSES NAME=\"OUT\" CAPTION=\"输出总线\" TIP=\"产生的数据总线\">"
           "<OUTBUS NAME=\"" +
           name + "\" CAPTION=\"" + outCaption + "\" DATATYPE=\"DECODE\" CHILDTYPE=\"" + name +
           "\" TIP=\"" + outTip +
           "\">"
           "<CATEGORY NAME=\"FrameSetup\" CAPTION=\"帧设置\">" +
           frames +
           "</CATEGORY>"
           "<CATEGORY NAME=\"PacketSetup\" CAPTION=\"包设置\">" +
           packets +
           "</CATEGORY>"
           "</OUTBUS></OUTBUSES>"
           "<PLUGINFO NAME=\"PLUGINFO\" TYPE=\"" +
           pluginType + "\"/></PLUG>";
}

// The frequency placeholder precedes the rows and sources, so in a positional fill the frequency
// must be the first value, followed by those for the rows and then the sources.
std::string BusInfoTemplate(const char* childType, const std::string& rows,
                            const std::string& sources) {
    return std::string(kDeclaration) + "<BUSINFO DATATYPE=\"DECODE\" CHILDTYPE=\"" + childType +
           "\" TIME=\"64\" DATA=\"64\" FREQUENCY=\"%lf\">"
           "<OTHERINFO NAME=\"OTHER\"><CODE NAME=\"" +
           childType + "\">" + rows + "</CODE></OTHERINFO>" + sources +
           "<OPERATIONINFO NAME=\"OPERATION_INFO\" TYPE=\"DECODE\"/>"
           "<SUPPORT NAME=\"OPERATION_SUPPORT\">"
           "<FIND NAME=\"FIND_RANGER\" VALUE=\"1\"/><FIND NAME=\"FIND_POINT\" VALUE=\"1\"/>"
           "<FIND NAME=\"FIND_SUPER\" VALUE=\"1\"/>"
           "<TRIGGER NAME=\"TRIGGER_RANGER\" VALUE=\"1\"/>"
           "<TRIGGER NAME=\"TRIGGER_POINT\" VALUE=\"1\"/>"
           "<SERIALIZE NAME=\"SERIALIZE_SOURCE\" VALUE=\"1\"/></SUPPORT>"
           "<GETRANGER NAME=\"GET_RANGER\"/><GETOTHERINFO NAME=\"GET_OTHER_INFO\"/></BUSINFO>";
}

}  // namespace plugtext
