// The captured-data manager as the project binds it: the library loaded by name at start-up,
// its one factory handed to the modules as "DATA_FACTORY", and the saving of one data set
// when a node exports its output buses.
#pragma once

#include <cstdint>
#include <string>

#include "Storage/OVStorage.h"
#include "common/DataManager.h"
#include "platform/plugin.h"
#include "platform/types.h"

class IDataManagerBinding {
public:
    virtual ~IDataManagerBinding() = default;
    // Loads the library and obtains the factory; false with the reason in *error.
    virtual bool Load(std::wstring* error) = 0;
    // The process's data manager factory (an IDataManagerFactory*), null before Load.
    virtual void* Factory() = 0;
    // Opens the data set for reading, saves it into the container with the request, gives
    // its description text and closes it again.  FALSE when the data set is unknown or its
    // reader refused the save.
    virtual BOOL SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage, const wchar_t* request,
                             std::wstring* description) = 0;
    // Forgets the factory and unloads the library.
    virtual void Unload() = 0;
};

// The data manager library beside the program.
class CDataManagerLibrary final : public IDataManagerBinding {
public:
    explicit CDataManagerLibrary(std::wstring path = Orvane3::kDataManagerLibrary)
        : path_(std::move(path)) {}
    bool Load(std::wstring* error) override;
    void* Factory() override { return binding_.get(); }
    BOOL SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage, const wchar_t* request,
                     std::wstring* description) override;
    void Unload() override;

private:
    std::wstring path_;
    platform::Plugin<Orvane3::IDataManagerFactory> binding_;
};
