/*
 * Binds the data manager library and its factory, and saves single data sets through that factory.
 * Load must succeed before SaveBusData can do anything, since both work on binding_, and Unload
 * drops what Load bound. A failed load is reported as text to the caller, a failed save goes to
 * the log.
 */
#include "Orvane/project/DataManagerBinding.h"

#include <cstdio>

#include "platform/log.h"
#include "platform/number.h"
#include "platform/text.h"

bool CDataManagerLibrary::Load(std::wstring* error) {
    // Dropping the earlier binding first means that a library which then fails to load leaves no
    // old factory in use.
    Unload();
    platform::Library lib = platform::LoadLibrary(path_);
    if (!lib) {
        if (error)
            *error = L"the data manager \"" + path_ + L"\" cannot be loaded: " +
                     platform::LastLoadError();
        return false;
    }
    // The factory is the library's own, for the whole process: nothing to release.
    if (!binding_.BindReleasedWith<Orvane3::GetDataManagerFactoryFunc>(
            std::move(lib), Orvane3::kGetDataManagerFactoryExport, nullptr)) {
        if (error)
            *error = L"the data manager \"" + path_ + L"\" gives no factory: " + binding_.error();
        return false;
    }
    return true;
}

BOOL CDataManagerLibrary::SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage,
                                      const wchar_t* request, std::wstring* description) {
    Orvane3::IDataManagerFactory* factory = binding_.get();
    if (!factory || !storage || !request) return FALSE;
    Orvane3::DataSetRef reader(factory, dataId);
    if (!reader) {
        platform::Log(platform::LogLevel::Error, L"Orvane",
                      L"data set " + platform::FormatUInt(dataId) +
                          L" does not exist and cannot be exported");
        return FALSE;
    }
    BOOL saved = reader->Serialize(storage, request);
    if (!saved) {
        std::wstring reason;
        Orvane3::AsFactoryExt(factory)->GetLastError(&reason);
        platform::Log(platform::LogLevel::Error, L"Orvane",
                      L"data set " + platform::FormatUInt(dataId) + L" cannot be saved: " + reason);
    }
    std::wstring info;
    // The description is written even after a refused save, and it becomes empty when the reader
    // gives no info.
    if (description) *description = reader->GetInfo(&info) ? info : std::wstring();
    return saved;
}

void CDataManagerLibrary::Unload() {
    binding_.Reset();
}
