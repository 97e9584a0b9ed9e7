// What the readers of a data set take from its description (the INFO, BUSINFO or DATA_INFO text
// of IBasicDataManager::GetInfo, whose root carries FREQUENCY and DATA) and from the data set
// itself: its sample rate, its end and the width of its values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/DataManager.h"
#include "platform/types.h"

namespace Orvane3 {

// The description's sample rate: the root element's FREQUENCY, in samples per second.  FALSE,
// `frequency` untouched, when the text does not parse or FREQUENCY is missing, no number, not
// finite or not above 0: such a data set keeps the rate its reader had, which is 1.0 (a sample
// a second, positions read as seconds) before any was read.
BOOL ReadFrequency(std::wstring_view description, double& frequency);
// The same from a reader already held.
BOOL ReadReaderFrequency(IBasicDataManager* reader, double& frequency);
// Opens the data set, takes its description, closes it again and reads its rate as above;
// FALSE, `frequency` untouched, also when the data set cannot be opened.
BOOL ReadSourceFrequency(IDataManagerFactory* factory, uint32_t id, double& frequency);
// The data set's end position through a reader opened and closed again; FALSE (end
// untouched) when it cannot be opened.
BOOL ReadSourceEnd(IDataManagerFactory* factory, uint32_t id, int64_t& end);

}  // namespace Orvane3

// What processors read of their source.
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
