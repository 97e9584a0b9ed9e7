#include "common/procfw/DataProcessor.h"

#include <mutex>

#include "common/SerializeInfo.h"
#include "common/xml/XmlStream.h"

namespace Orvane3::procfw {

CDataProcessor::CDataProcessor() : factory_(LoadDataManagerFactory(library_)) {}

CDataProcessor::CDataProcessor(IDataManagerFactory* factory) : factory_(factory) {}

CDataProcessor::~CDataProcessor() {
    const uint32_t bound = ExchangeSource(nullptr, 0);
    if (factory_ && bound) factory_->CloseDataManager(bound);
    // library_ is freed last, after the factory was used for the last time.
}

uint32_t CDataProcessor::ExchangeSource(IBasicDataManager* source, uint32_t id) {
    std::shared_mutex* lock = StateLock();
    std::unique_lock<std::shared_mutex> guard;
    if (lock) guard = std::unique_lock<std::shared_mutex>(*lock);
    source_.store(source, std::memory_order_release);
    return boundId_.exchange(id, std::memory_order_acq_rel);
}

BOOL CDataProcessor::SetSource(uint32_t, uint32_t source) {
    if (!factory_) return FALSE;
    IReadDataManager* opened = nullptr;
    const bool ok = factory_->OpenReadDataManager(source, &opened) && opened;
    const uint32_t previous = ok ? ExchangeSource(opened, source) : ExchangeSource(nullptr, 0);
    if (previous) factory_->CloseDataManager(previous);
    if (!ok) return FALSE;
    return OnSourceBound(previous);
}

BOOL CDataProcessor::OnSourceBound(uint32_t) {
    return TRUE;
}

BOOL CDataProcessor::GetId(uint32_t*) {
    return TRUE;
}

BOOL CDataProcessor::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (!storage || !request) return TRUE;
    const int64_t mode = GetSerializeMode(request);
    if (IsSaveMode(mode))
        SaveState(storage);
    else if (IsLoadMode(mode))
        LoadState(storage);
    return TRUE;
}

void CDataProcessor::SaveState(IOVStorage*) {}

void CDataProcessor::LoadState(IOVStorage*) {}

bool CDataProcessor::SaveTextStream(IOVStorage* storage, const wchar_t* name,
                                    std::wstring_view text) {
    return WriteTextStream(storage, name, text) != FALSE;
}

bool CDataProcessor::LoadTextStream(IOVStorage* storage, const wchar_t* name, std::wstring& text) {
    return ReadTextStream(storage, name, text) != FALSE;
}

}  // namespace Orvane3::procfw
