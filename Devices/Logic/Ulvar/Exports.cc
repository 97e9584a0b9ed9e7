// The library's one export: a bus-split processing module from a device item text.
#include "Devices/Logic/Ulvar/UlvarImp.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IDevice* CreateDevice(
    const wchar_t* itemText) {
    try {
        return new Orvane3::UlvarImp(itemText);
    } catch (...) {
        return nullptr;
    }
}
