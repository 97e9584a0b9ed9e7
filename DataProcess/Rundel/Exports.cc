// The library's one export: a processing module from a device item text.
#include "DataProcess/Rundel/ProcessingDevice.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IDevice* CreateDevice(
    const wchar_t* itemText) {
    try {
        return new rundel::CDevice(itemText);
    } catch (...) {
        return nullptr;
    }
}
