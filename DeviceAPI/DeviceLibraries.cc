#include "DeviceAPI/DeviceLibraries.h"

#include <dlfcn.h>

namespace Orvane3 {

std::filesystem::path DriverFolderOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

bool BindLibraries(const std::filesystem::path& driverFolder,
                   std::vector<IOInterfacePtr>& interfaces,
                   std::vector<CommunicationPtr>& protocols, std::vector<std::wstring>* messages) {
    interfaces.push_back(std::make_shared<VirtualIOInterface>());
    protocols.push_back(std::make_shared<VirtualCommunication>());
    if (driverFolder.empty()) {
        if (messages) messages->push_back(L"the driver's folder is unknown");
        return true;
    }
    const std::filesystem::path file = (driverFolder / ".." / kServerConfigFile).lexically_normal();
    return ReadServerConfig(file, {kDriverLibraryFolder}, interfaces, protocols, messages);
}

}  // namespace Orvane3
