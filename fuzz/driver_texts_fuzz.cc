// Texts a driver takes from outside: trigger block texts (SPI and queue) and the settings
// sheet's edits.  No text crashes either; a block never describes more words than its mask
// holds; an edit that is refused leaves every field as it was.
//
// Input: the first byte chooses the reader, the rest is the text (for a sheet edit, the path up
// to the first line feed, then the value).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "DeviceAPI/SettingManager.h"
#include "DeviceAPI/TriggerManager.h"
#include "platform/text.h"

using namespace Orvane3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int mode = data[0] % 4;
    if (mode < 2) {
        TriggerBlock block;
        std::wstring error;
        const bool ok =
            mode == 0 ? BuildSpiBlock(text, block, &error) : BuildQueueBlock(text, block, &error);
        if (ok && block.words.size() > static_cast<size_t>(kMaxBlockWords)) std::abort();
        if (!ok && error.empty()) std::abort();
        return 0;
    }
    for (const wchar_t* name : {L"Kestov", L"Nustek"}) {
        const ModelRecord& model = *FindModel(name);
        auto p = std::make_shared<CThessenParam>(model);
        SettingManager sheet(model);
        sheet.SetParameters(p);
        const CThessenParam before(*p);
        int result;
        if (mode == 2) {
            result = sheet.ApplyParameters(platform::Utf8ToWide(text));
        } else {
            const size_t cut = std::min(text.find('\n'), text.size());
            const std::string_view value = cut < text.size() ? text.substr(cut + 1) : "";
            result = sheet.ApplySettings(platform::Utf8ToWide(text.substr(0, cut)),
                                         platform::Utf8ToWide(value));
        }
        if (result < 0 || result > 2) std::abort();
        if (result == 0 && !(*p == before)) std::abort();
        std::wstring out;
        if (!sheet.GetSettings(&out)) std::abort();
    }
    return 0;
}
