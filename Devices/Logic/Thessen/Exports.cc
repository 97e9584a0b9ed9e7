// The library's one export: a logic analyzer module from a device item text.
#include "Devices/Logic/Thessen/LogicDevice.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IDevice* CreateDevice(
    const wchar_t* itemText) {
    try {
        return new thessen::CLogicDevice(itemText);
    } catch (...) {
        return nullptr;
    }
}
