// The exports of "Fennick.so".
#include "DataProcess/Logic/Fennick/IndexProcessor.h"
#include "common/procfw/ProcessorExports.h"

ORVANE_DATA_PROCESSOR_EXPORTS(Orvane3::fennick::CDataProcessor);
