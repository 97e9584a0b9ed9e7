// "ServerConfig.xml": the I/O-interface and protocol libraries through which the device
// server and every hardware driver reach the analyzers.  Both read the file with this one
// reader, so that the positions of their lists agree (a DEVICE_INFO text of the server names
// them for the drivers).
//
//   <DEVICE_SERVER>
//     <INTERFACE_INFO><INTERFACE><PATH>Torvik.dll</PATH><GUID>36-character GUID</GUID>
//     </INTERFACE></INTERFACE_INFO>
//     <PROTOCOL_INFO><PROTOCOL><PATH>Grendal.dll</PATH></PROTOCOL></PROTOCOL_INFO>
//   </DEVICE_SERVER>
//
// A PATH is taken relative to the folder of the file ("\" as a separator, ".dll" meaning the
// platform's library suffix).  Document order gives each entry its position; an entry whose
// library does not load, lies outside the allowed folders or lacks an export is skipped and
// takes no position.  The libraries stay loaded until the process ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ICommunication.h"
#include "common/IIOInterface.h"

namespace Orvane3 {

inline constexpr const wchar_t* kServerConfigFile = L"ServerConfig.xml";

// An interface is closed, a protocol object handed back to its library, when its last holder
// lets go.
using IOInterfacePtr = std::shared_ptr<IIOInterface>;
using CommunicationPtr = std::shared_ptr<ICommunication>;

// Appends one object per usable entry of the file to the lists (each interface opened with its
// GUID; a GUID that does not parse opens it with the null GUID, so that it keeps its position
// but finds no devices).  `libraryFolders` name the folders (relative to the program folder,
// or absolute) a library must lie in.  A missing or malformed file appends nothing.  False
// when an entry lacks its PATH (or an interface its GUID): the reading stops there, what was
// appended stays.  `messages` (when given) receives one line per skipped entry.
bool ReadServerConfig(const std::filesystem::path& file,
                      const std::vector<std::wstring>& libraryFolders,
                      std::vector<IOInterfacePtr>& interfaces,
                      std::vector<CommunicationPtr>& protocols,
                      std::vector<std::wstring>* messages = nullptr);

}  // namespace Orvane3
