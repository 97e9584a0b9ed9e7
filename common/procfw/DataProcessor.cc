/*
 * Keeps a processor's single source reference and publishes its pointer and id to readers through
 * atomics. Binding and destruction both go through ExchangeSource, which hands the old reference
 * back for the caller to close once the state lock is released. The derived processor joins in
 * through OnSourceBound, SaveState and LoadState.
 */
#include "common/procfw/DataProcessor.h"

#include <mutex>
#include <utility>

#include "common/SerializeInfo.h"
#include "common/xml/XmlStream.h"

namespace Orvane3::procfw {

// library_ is declared before factory_, so it is already constructed when the loader fills it.
CDataProcessor::CDataProcessor() : factory_(LoadDataManagerFactory(library_)) {}

CDataProcessor::CDataProcessor(IDataManagerFactory* factory) : factory_(factory) {}

CDataProcessor::~CDataProcessor() {
    // The derived part is gone by now, so StateLock resolves to this class's null and the swap
    // takes no lock.
    ExchangeSource(DataSetRef()).Close();
    // library_ is freed last, after the factory was used for the last time.
}

DataSetRef CDataProcessor::ExchangeSource(DataSetRef source) {
    std::shared_mutex* lock = StateLock();
    std::unique_lock<std::shared_mutex> guard;
    if (lock) guard = std::unique_lock<std::shared_mutex>(*lock);
    source_.store(source.get(), std::memory_order_release);
    boundId_.store(source ? source.id() : 0, std::memory_order_release);
    // After the swap the parameter holds the former reference.
    std::swap(bound_, source);
    return source;
}

BOOL CDataProcessor::SetSource(uint32_t, uint32_t source) {
    if (!factory_) return FALSE;
    DataSetRef opened(factory_, source);
    // Taken before the move below empties `opened`. A failed open is swapped in as well, which is
    // what leaves the processor unbound.
    const bool ok = static_cast<bool>(opened);
    DataSetRef previous = ExchangeSource(std::move(opened));
    // The id has to be read before Close gives the reference up.
    const uint32_t previousId = previous ? previous.id() : 0;
    previous.Close();
    if (!ok) return FALSE;
    return OnSourceBound(previousId);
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
