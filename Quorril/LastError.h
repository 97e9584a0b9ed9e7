// The reason of the last failure of the data manager on the calling thread, handed out by
// IDataManagerFactoryExt::GetLastError.
#pragma once

#include <string>

namespace Orvane3 {

void SetLastError(std::wstring text);
const std::wstring& LastErrorText();

}  // namespace Orvane3
