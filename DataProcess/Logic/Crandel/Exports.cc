// The exports of "Crandel.so".
#include "DataProcess/Logic/Crandel/AnalogProcessor.h"
#include "common/procfw/ProcessorExports.h"

ORVANE_DATA_PROCESSOR_EXPORTS(Orvane3::crandel::CAnalogDataProcessor);
