// The compile driver and the command line of the trigger compiler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tl_context.h"

namespace tl {

// Compiles `text` for `version`: 0 success, 1 parse errors, -1 no back end for the version,
// 2 check errors, 3 generation errors (a failed write of the image among them).  With
// `generate` the image is handed to `write_image`, which returns false when it failed.
int TLCompile(TLContext& ctx, std::string_view text, bool generate, uint32_t version,
              bool (*write_image)(const uint8_t* data, size_t size, void* user), void* user);

// The command-line conversions: leading white space, an optional sign, digits up to the first
// other character.
uint32_t ParseVersion(const char* text);
uint64_t ParseFrequency(const char* text);
// Only the option's characters after the first count; exactly "g" generates.
bool IsGenerateOption(const char* option);

// The whole program: arguments, standard input text, image and message streams.  Returns the
// exit code.
int RunTrigger(int argc, const char* const* argv, std::string_view input, std::FILE* out,
               std::FILE* err);

}  // namespace tl
