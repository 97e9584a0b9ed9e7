// The entry of a driver library: one source, built once per analyzer model with that model's
// name in ORVANE_DRIVER_MODEL.  Each library lies in a folder of its own three levels below
// the main program's ("Devices/Logic/<model>/"), beside its FPGA images; from there it keeps
// the main program's data manager library ("../../../Quorril.so") loaded from its own load to
// its unload, and finds the device server's client library in "Devices/Logic".
#include "DeviceAPI/DeviceLibraries.h"
#include "DeviceAPI/ThessenDevice.h"
#include "common/DataManager.h"
#include "platform/loader.h"
#include "platform/text.h"

#ifndef ORVANE_DRIVER_MODEL
#error "ORVANE_DRIVER_MODEL names the model this library is built for"
#endif

namespace {

void ThisLibrary() {}

std::filesystem::path Folder() {
    return platform::LibraryFolderOf(reinterpret_cast<const void*>(&ThisLibrary));
}

platform::Library LoadDataManager() {
    const std::filesystem::path folder = Folder();
    if (folder.empty()) return {};
    return platform::LoadLibrary(
        platform::PathToWide((folder / "../../../Quorril.so").lexically_normal()));
}

// The data manager library, held from the library's load to its unload (a static of this
// library: made when it is loaded, destroyed when it is unloaded).
const platform::Library g_data_manager = LoadDataManager();

Orvane3::IDataManagerFactory* Factory() {
    auto get = g_data_manager.GetExportAs<Orvane3::GetDataManagerFactoryFunc>(
        Orvane3::kGetDataManagerFactoryExport);
    return get ? get() : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Orvane3::IThessen* CreateThessen(
    const wchar_t* deviceInfo) {
    const Orvane3::ModelRecord* model = Orvane3::FindModel(ORVANE_DRIVER_MODEL);
    if (!model) return nullptr;
    return Orvane3::CreateDriver(*model, Folder(), &Factory, deviceInfo);
}
