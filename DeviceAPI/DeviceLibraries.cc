/*
 * Seeds both lists with their null objects, then hands the same lists to ReadServerConfig for the
 * configured libraries.
 */
#include "DeviceAPI/DeviceLibraries.h"

namespace Orvane3 {

bool BindLibraries(const std::filesystem::path& driverFolder,
                   std::vector<IOInterfacePtr>& interfaces,
                   std::vector<CommunicationPtr>& protocols, std::vector<std::wstring>* messages) {
    // Comes before the early return because EntryAt falls back to list.front(), which needs a
    // non-empty list.
    interfaces.push_back(std::make_shared<VirtualIOInterface>());
    protocols.push_back(std::make_shared<VirtualCommunication>());
    if (driverFolder.empty()) {
        if (messages) messages->push_back(L"the driver's folder is unknown");
        return true;
    }
    // The ".." is folded as text, without following symbolic links: A/B becomes A.
    const std::filesystem::path file = (driverFolder / ".." / kServerConfigFile).lexically_normal();
    return ReadServerConfig(file, {kDriverLibraryFolder}, interfaces, protocols, messages);
}

}  // namespace Orvane3
