// The entry of a driver library: one source, built once per analyzer model with that model's
// name in ORVANE_DRIVER_MODEL.  Each library lies in a folder of its own three levels below
// the main program's ("Devices/Logic/<model>/"), beside its FPGA images; from there it keeps
// the main program's data manager library ("../../../Quorril.so") loaded from its own load to
// its unload, and finds the device server's client library in "Devices/Logic".
#include <dlfcn.h>

#include "DeviceAPI/DeviceLibraries.h"
#include "DeviceAPI/ThessenDevice.h"
#include "common/DataManager.h"
#include "platform/loader.h"

#ifndef ORVANE_DRIVER_MODEL
#error "ORVANE_DRIVER_MODEL names the model this library is built for"
#endif

namespace {

void ThisLibrary() {}

// The data manager library, held from the library's load to its unload.
void* g_data_manager = nullptr;

std::filesystem::path Folder() {
    return platform::LibraryFolderOf(reinterpret_cast<const void*>(&ThisLibrary));
}

__attribute__((constructor)) void AttachLibrary() {
    const std::filesystem::path folder = Folder();
    if (folder.empty()) return;
    const std::filesystem::path file = (folder / "../../../Quorril.so").lexically_normal();
    g_data_manager = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

__attribute__((destructor)) void DetachLibrary() {
    if (g_data_manager) dlclose(g_data_manager);
    g_data_manager = nullptr;
}

Orvane3::IDataManagerFactory* Factory() {
    if (!g_data_manager) return nullptr;
    auto get = reinterpret_cast<Orvane3::GetDataManagerFactoryFunc>(
        dlsym(g_data_manager, Orvane3::kGetDataManagerFactoryExport));
    return get ? get() : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Orvane3::IThessen* CreateThessen(
    const wchar_t* deviceInfo) {
    const Orvane3::ModelRecord* model = Orvane3::FindModel(ORVANE_DRIVER_MODEL);
    if (!model) return nullptr;
    return Orvane3::CreateDriver(*model, Folder(), &Factory, deviceInfo);
}
