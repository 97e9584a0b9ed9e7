/*
 * Turns a run-time value width into a template instance; searches read only a data array whose
 * ElementSize equals the chosen cell, so width 3 needs an array of 4-byte cells.
 */
#include "Quorril/DataBufferManager.h"

namespace Orvane3 {

std::unique_ptr<IDataBufferManager> CreateDataBufferManager(uint32_t width,
                                                            HolderPtr<IOVArray> data) {
    if (width <= 1) return std::make_unique<CDataBufferManager<uint8_t>>(std::move(data));
    if (width == 2) return std::make_unique<CDataBufferManager<uint16_t>>(std::move(data));
    if (width <= 4) return std::make_unique<CDataBufferManager<uint32_t>>(std::move(data));
    if (width <= 8) return std::make_unique<CDataBufferManager<int64_t>>(std::move(data));
    return nullptr;
}

}  // namespace Orvane3
