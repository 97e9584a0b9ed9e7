// Runs the built Trigger program as a child process with a given standard input.
#pragma once

#include <string>
#include <vector>

namespace tltest {

enum class StdoutMode { kPipe, kClosed, kFull };

struct RunResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs build/bin/Trigger with `args` in `cwd` (empty: a fresh temporary folder, removed
// afterwards), bounded to a few seconds.
RunResult RunTrigger(const std::vector<std::string>& args, const std::string& input,
                     const std::string& cwd = "", StdoutMode mode = StdoutMode::kPipe);

std::vector<std::string> Lines(const std::string& text);
std::string ReadFile(const std::string& path);
std::string MakeTempDir();
void RemoveTree(const std::string& path);

}  // namespace tltest
