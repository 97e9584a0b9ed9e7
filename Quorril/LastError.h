// The reason of the last failure of the data manager on the calling thread, handed out by
// IDataManagerFactoryExt::GetLastError.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

void SetLastError(std::wstring text);
const std::wstring& LastErrorText();

// Records `reason` as the calling thread's last error and answers FALSE: the one way an
// operation of the data manager fails with its reason.
BOOL Fail(std::wstring reason);

}  // namespace Orvane3
