// The root of every object that saves itself into a storage container or loads itself from
// one.  The request text is a SERIALIZEINFO element: MODE 1 to 5 save, 129 to 133 load (3 asks
// a project node for its captured data), TYPE 3 a whole file or 2 one data set.
#pragma once

#include "Storage/OVStorage.h"
#include "platform/types.h"

namespace Orvane3 {

class SerializeEnableObject {
public:
    virtual ~SerializeEnableObject() = default;
    virtual BOOL Serialize(IOVStorage* storage, const wchar_t* request) = 0;
};

}  // namespace Orvane3
