// What the analysis nodes and their plug-ins read of a data set's description (the BUSINFO
// text of IBasicDataManager::GetInfo): its sample rate.
#pragma once

#include <cstdint>

#include "common/DataManager.h"
#include "platform/types.h"

namespace Orvane3 {

// Opens the data set, takes its description, closes it again and reads the root element's
// FREQUENCY (samples per second).  FALSE, `frequency` untouched, when the data set cannot be
// opened, the description does not parse or holds no number there.
BOOL ReadSourceFrequency(IDataManagerFactory* factory, uint32_t id, double& frequency);
// The same from a reader already held.
BOOL ReadReaderFrequency(IBasicDataManager* reader, double& frequency);
// The data set's end position through a reader opened and closed again; FALSE (end
// untouched) when it cannot be opened.
BOOL ReadSourceEnd(IDataManagerFactory* factory, uint32_t id, int64_t& end);

}  // namespace Orvane3
