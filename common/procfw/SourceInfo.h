// What processors read of their source's data description (a DATA_INFO, DATAINFO or BUSINFO
// text whose root carries FREQUENCY and DATA) and of the data set itself.
#pragma once

#include <cstdint>
#include <string>

#include "common/DataManager.h"

namespace Orvane3::procfw {

// The source's description; false when it gives none (or an empty one).
bool GetSourceDescription(IBasicDataManager* source, std::wstring& text);

// The width of the source's values in bytes: the description root's DATA (bits), else its
// DATAWIDTHOFBYTE, else the DATA_WIDTH the data set was made with; 0 when none of them says.
uint32_t GetSourceValueBytes(IBasicDataManager* source, IDataManagerFactory* factory,
                             uint32_t source_id);
// The DATA_WIDTH the data set was made with (its WRITE_DATAMANAGER_INFO text); 0 for a data set
// made otherwise (a chained reader).
uint32_t GetMadeValueBytes(IDataManagerFactory* factory, uint32_t source_id);

}  // namespace Orvane3::procfw
