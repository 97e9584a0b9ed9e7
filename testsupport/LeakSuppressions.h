// The leak checker's options for a program a test starts (the installed main program under the
// address sanitizer): it skips what the test programs' own check skips, and the block of thread
// data Qt keeps for every thread that touches it (the module and pool threads post to the
// window's thread), freed when the thread ends, which threads still alive at exit make the
// checker miss.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Writes the suppressions into `folder` and gives LSAN_OPTIONS for the child: `current` (the
// value the test has, may be empty) with the suppressions file added.
std::string ChildLeakOptions(const std::string& current, const std::filesystem::path& folder);

}  // namespace testsupport
