// The library's one export: a decoder host module from a device item text.
#include "Plug/Logic/Nimrel/DecoderHost.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IDevice* CreateDevice(
    const wchar_t* itemText) {
    try {
        return new nimrel::CDevice(itemText);
    } catch (...) {
        return nullptr;
    }
}
