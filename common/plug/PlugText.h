// Template texts of the decoders and their host: positional placeholders.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Fills the placeholders "%lf", "%s", "%d" and "%u" of a template, in the order they stand, with
// the given texts (inserted as given); placeholders beyond the texts are left as they are.
std::wstring FillPlaceholders(const std::wstring& text, std::initializer_list<std::wstring> values);

// A value the user typed, as a message quotes it: in quotes, cut to its first 32 characters.
std::wstring QuotedValue(const std::wstring& value);

// The templates every decoder library carries (UTF-8, registered as its resources).
namespace plugtext {

// The status template: INFO NAME="DECODE" with the state element (`stateTag`), PROCESS and
// ERROR, each with a VALUE.
std::string StatusTemplate(const char* stateTag);
// One INBUS of a description: a one-line logic input.
std::string InBus(const char* name, const char* caption, const char* tip);
// The description: PLUG with INBUSES (the INBUS texts), OUTBUSES with one OUTBUS holding the
// FrameSetup and PacketSetup categories, then PLUGINFO with its TYPE.
std::string DescriptionTemplate(const char* name, const char* caption, const char* tip,
                                const std::string& inBuses, const char* outCaption,
                                const char* outTip, const std::string& frames,
                                const std::string& packets, const char* pluginType);
// The output description: BUSINFO with FREQUENCY "%lf", OTHERINFO/CODE holding the FRAME rows,
// the optional SOURCES element, and the operation and support elements.
std::string BusInfoTemplate(const char* childType, const std::string& rows,
                            const std::string& sources = {});

}  // namespace plugtext
