// The exports of "Bexlan.so".
#include "DataProcess/Bexlan/TimeAdjustProcessor.h"
#include "common/procfw/ProcessorExports.h"

ORVANE_DATA_PROCESSOR_EXPORTS(Orvane3::bexlan::CDataProcessor);
