// The exports of "Marrisk.so".
#include "DataProcess/Logic/Marrisk/SplitProcessor.h"
#include "common/procfw/ProcessorExports.h"

ORVANE_DATA_PROCESSOR_EXPORTS(Orvane3::marrisk::CDataProcessor);
