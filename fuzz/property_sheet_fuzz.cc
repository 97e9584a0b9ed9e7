// Builds a property sheet from arbitrary text and asks every item what it shows and what it
// would report for its own value and for the input text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/propgrid/PropertySheet.h"
#include "platform/text.h"

namespace {

void Visit(const Orvane3::PropertyItem& item, const std::wstring& text) {
    Orvane3::DisplayText(item);
    Orvane3::ReportedValue(item, item.value);
    Orvane3::ReportedValue(item, text);
    for (const auto& child : item.children) Visit(*child, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    Orvane3::PropertySheet sheet;
    if (!Orvane3::BuildPropertySheet(text, sheet)) return 0;
    for (const auto& root : sheet.roots) Visit(*root, text.substr(0, 64));
    return 0;
}
