// The two exports of a processor library, resolved by name by the data manager's chained
// reader: CreateDataProcessor makes a processor (null when none can be made) and
// ReleaseDataProcessor destroys one made by the same library (null is ignored).  Put
//     ORVANE_DATA_PROCESSOR_EXPORTS(MyProcessor)
// in one source file of the library, at namespace scope.
#pragma once

#include <new>

#include "common/DataManager.h"

#define ORVANE_DATA_PROCESSOR_EXPORTS(Type)                                      \
    extern "C" __attribute__((visibility("default"))) Orvane3::IDataProcessor*   \
    CreateDataProcessor() {                                                      \
        try {                                                                    \
            return new Type();                                                   \
        } catch (...) {                                                          \
            return nullptr; /* nothing crosses the library's boundary */         \
        }                                                                        \
    }                                                                            \
    extern "C" __attribute__((visibility("default"))) void ReleaseDataProcessor( \
        Orvane3::IDataProcessor* processor) {                                    \
        delete processor;                                                        \
    }                                                                            \
    static_assert(true, "")
