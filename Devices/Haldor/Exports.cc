// The library's one export: a stored-data source module from a device item text.
#include "Devices/Haldor/StoredDataDevice.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IDevice* CreateDevice(
    const wchar_t* itemText) {
    try {
        return new haldor::CStoredDataDevice(itemText);
    } catch (...) {
        return nullptr;
    }
}
