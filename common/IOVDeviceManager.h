// The project's catalogue of module types and its door to the device server, as modules and
// views see it ("DEVICE_MANAGER"): the main program's device manager implements it.
#pragma once

#include <cstdint>
#include <string>

#include "common/IDevice.h"
#include "common/IView.h"
#include "platform/types.h"

namespace Orvane3 {

class IOVDeviceManager {
public:
    // The catalogue's text, freshly read from "DevList.xml"; FALSE when it cannot be read.
    virtual BOOL GetDeviceList(std::wstring& text) = 0;
    // A DEVICE_INFOS document of the analyzers of that type (left untouched when the server
    // cannot be reached).  Always FALSE: callers use the text.
    virtual BOOL Refresh(uint32_t deviceType, std::wstring& text) = 0;
    // The module of the catalogue entry NAME = typeId; a non-zero hardware id hands the module
    // that analyzer's DEVICE_INFO inside its item.
    virtual BOOL CreateDevice(uint32_t typeId, uint32_t hardwareId, std::wstring& name,
                              IDevice** device, IView** view) = 0;

protected:
    ~IOVDeviceManager() = default;
};

}  // namespace Orvane3
