// The catalogue of module types ("DevList.xml" beside the program) as the project and the
// modules use it: it makes the module (or the view that is a module) of a catalogue entry and
// lists the analyzers of one device type.  Modules reach it as "DEVICE_MANAGER".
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
    // cannot be reached).
    virtual BOOL Refresh(uint32_t deviceType, std::wstring& text) = 0;
    // The module of the catalogue entry NAME = typeId (its CAPTION in `name`); a non-zero
    // hardware id hands the module that analyzer's DEVICE_INFO inside its item.
    virtual BOOL CreateDevice(uint32_t typeId, uint32_t hardwareId, std::wstring& name,
                              IDevice** device, IView** view) = 0;

protected:
    ~IOVDeviceManager() = default;
};

}  // namespace Orvane3
