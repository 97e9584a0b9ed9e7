// Set-up that must run once in the whole process, whichever library asks first.  A static
// `std::once_flag` is not enough for code of a static library linked into several shared
// libraries: each library gets a copy of the flag, and two of them can run the set-up at the
// same time on different threads.  The key names the set-up; the first caller runs `setup`
// while later callers (from any library, on any thread) wait for it to finish.
#pragma once

namespace platform {

void RunOncePerProcess(const char* key, void (*setup)());

}  // namespace platform
