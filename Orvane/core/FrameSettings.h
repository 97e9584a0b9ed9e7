// The user's settings of the main frame, kept in "setting.xml" in the settings folder:
//   <SETTING NAME="Orvane"><FACE SKIN="0" FONT="0"/><UPDATE TYPE="0" TIME="0"/></SETTING>
// Read once at start, written once at close.  Skins, fonts and the update check that change
// the values belong to the settings commands; the frame only keeps and writes them.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Orvane3 {

constexpr const char* kSettingsFileName = "setting.xml";

struct FrameSettings {
    uint32_t skin = 0;        // 0 Blue, 1 Black, 2 Aqua, 3 Silver
    int32_t fontHeight = 0;   // ribbon font height in pixels; 0 the default
    uint32_t updateType = 0;  // 0 every start, 1 daily, 2 weekly, 3 monthly, else never
    int64_t lastCheck = 0;    // seconds since 1970 of the last update check

    // Reads the first FACE and UPDATE elements; a missing or unreadable file, or an absent or
    // malformed attribute, leaves that value unchanged.
    void Read(const std::filesystem::path& file);
    // Writes the file: the XML declaration, then the SETTING element with one FACE and one
    // UPDATE; false when it cannot be written.
    bool Write(const std::filesystem::path& file) const;
};

}  // namespace Orvane3
