// The slots every module library writes alike, so that a module writes only what differs: the
// type record, the data manager factory its host shares, and the search for an out bus by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DataManager.h"
#include "common/IDevice.h"
#include "platform/types.h"

namespace Orvane3 {

// The name under which a host shares the data manager factory.
inline constexpr const wchar_t* kDataFactoryName = L"DATA_FACTORY";

// Clears `info` and gives it the type word and the setup template, read from this library's
// resource `resource` the first time and kept in `cachedTemplate` after; the pictures are the
// module's own to fill.  FALSE when `info` is null.
BOOL FillTypeInfo(DeviceTypeInfo* info, const wchar_t* type, std::wstring& cachedTemplate,
                  uint16_t resource);

// The data manager factory `host` shares (a module's ICallBack, or the program's project for
// its nodes: anything with GetSharedObject); null when there is no host or it shares none.
template <class Host>
IDataManagerFactory* DataFactoryOf(Host* host) {
    void* object = nullptr;
    if (!host || !host->GetSharedObject(kDataFactoryName, &object)) return nullptr;
    return static_cast<IDataManagerFactory*>(object);
}

// The data id of the first of `buses` called `name`, into `id`; FALSE (id untouched) when
// `name` or `id` is null or no bus has that name.  `nameAndId` tells a bus's name and data id
// as a pair, so that every module keeps its own bus record.
template <class Buses, class NameAndId>
BOOL FindOutBusId(const Buses& buses, const wchar_t* name, uint32_t* id, NameAndId nameAndId) {
    if (!name || !id) return FALSE;
    for (const auto& bus : buses) {
        const auto [busName, busId] = nameAndId(bus);
        if (std::wstring_view(busName) == name) {
            *id = busId;
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace Orvane3
