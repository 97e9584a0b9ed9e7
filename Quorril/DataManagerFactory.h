// The one data manager factory of the process: the registry of every data set by id, with its
// reference count, its reader, its write manager, the text it was made from and the links
// between data sets that read from each other.
//
// Ids are 1, 2, 3 ... in the order data sets are made, never used twice.  One re-entrant lock
// guards the registry; it is never held while a data set is destroyed (the destruction of a
// chained reader releases its processor, which closes its sources through the factory) nor
// while a processor works.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quorril/WriteDataManagerFactory.h"
#include "common/DataManager.h"

namespace Orvane3 {

class CReadManagerProxy;

class CDataManagerFactory final : public IDataManagerFactoryExt {
public:
    CDataManagerFactory();
    ~CDataManagerFactory() override;

    BOOL CreateWriteDataManager(const wchar_t* info, IReadDataManager** reader,
                                IWriteDataManager** writer) override;
    BOOL CreateReadDataManager(const wchar_t* creatInfo, IReadDataManager** reader,
                               int reserved) override;
    BOOL OpenReadDataManager(uint32_t id, IReadDataManager** reader) override;
    BOOL CloseDataManager(uint32_t id) override;
    DependentLinks GetDependentLinks() override;

    BOOL OpenWriteDataManager(uint32_t id, IWriteDataManager** writer) override;
    IdSet CollectRootSources(IdSet ids) override;
    IdSet CollectSources(uint32_t id) override;
    IdSet CollectDependents(uint32_t id) override;
    BOOL AddSourceLink(uint32_t source, uint32_t reader) override;
    BOOL RemoveSourceLink(uint32_t source, uint32_t reader) override;
    BOOL AddDependentLink(uint32_t source, uint32_t reader) override;
    BOOL RemoveDependentLink(uint32_t source, uint32_t reader) override;
    BOOL GetName(uint32_t id, std::wstring* text) override;
    BOOL CreateBufferedDataManager(uint32_t indexWidth, uint32_t dataWidth,
                                   IReadDataManager** reader) override;
    BOOL NewReadDataManager(IReadDataManager** reader) override;
    BOOL CreatePlainDataManager(uint32_t indexWidth, uint32_t dataWidth,
                                IReadDataManager** reader) override;
    BOOL GetLastError(std::wstring* text) override;

    // Forgets and deletes a proxy that its maker gives up (a restore that made nothing).
    void DiscardProxy(CReadManagerProxy* proxy);

private:
    // Objects of destroyed data sets, deleted once the lock is let go.
    struct Doomed {
        std::vector<IReadDataManager*> readers;
        std::vector<IWriteDataManager*> writers;
        ~Doomed();
    };
    void Destroy(uint32_t id, Doomed& doomed);
    // Makes and registers a data set with stored runs; `initialize`: its arrays too.
    BOOL MakeStoredDataSet(CWriteDataManagerFactory& builder, uint32_t index_width,
                           uint32_t data_width, int32_t type, int32_t store_mode,
                           const std::wstring& name, bool initialize, IReadDataManager** reader,
                           IWriteDataManager** writer);
    // A data set of stored runs made from widths alone, with its arrays.
    BOOL MakeInitialized(uint32_t index_width, uint32_t data_width, int32_t type,
                         int32_t store_mode, IReadDataManager** reader);

    std::recursive_mutex lock_;
    std::map<uint32_t, int> counts_;
    std::map<uint32_t, IReadDataManager*> readers_;
    std::map<uint32_t, IWriteDataManager*> writers_;
    DependentLinks dependents_;
    DependentLinks sources_;
    std::list<CReadManagerProxy*> proxies_;
    std::map<uint32_t, std::wstring> names_;
    CWriteDataManagerFactory builder_;
    uint32_t counter_ = 0;
};

// The factory of the process (GetDataManagerFactory), made at the first call, never freed.
CDataManagerFactory& TheFactory();

}  // namespace Orvane3
