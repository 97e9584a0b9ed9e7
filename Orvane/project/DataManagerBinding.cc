#include "Orvane/project/DataManagerBinding.h"

#include <cstdio>

namespace {
using GetFactoryFunc = void* (*)();
}

bool CDataManagerLibrary::Load(std::wstring* error) {
    Unload();
    platform::Library lib = platform::LoadLibrary(path_);
    if (!lib) {
        if (error)
            *error = L"the data manager \"" + path_ + L"\" cannot be loaded: " +
                     platform::LastLoadError();
        return false;
    }
    auto get = lib.GetExportAs<GetFactoryFunc>(kDataManagerFactoryExport);
    void* factory = get ? get() : nullptr;
    if (!factory) {
        if (error) *error = L"the data manager \"" + path_ + L"\" gives no factory";
        return false;
    }
    library_ = std::move(lib);
    factory_ = factory;
    return true;
}

BOOL CDataManagerLibrary::SaveBusData(uint32_t dataId, Orvane3::IOVStorage*, const wchar_t*,
                                      std::wstring*) {
    // The readers' interface of the data manager is not bound here yet: a node's data export
    // fails rather than writing a file without its data.
    std::fprintf(stderr, "Orvane: data set %u cannot be saved: no reader interface bound\n",
                 dataId);
    return FALSE;
}

void CDataManagerLibrary::Unload() {
    factory_ = nullptr;
    library_.Free();
}
