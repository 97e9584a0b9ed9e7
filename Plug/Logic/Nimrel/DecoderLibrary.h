// How the decoder host finds and makes a decoder: the library a device item names (its
// DEVICEPATH, "Plug\Logic\Plug\UART.dll"), loaded only from the decoder folder, and the
// decoder its CreateNimrel export makes.  The command-line harness uses the same path.
#pragma once

#include <string>
#include <string_view>

#include "common/plug/INimrel.h"
#include "platform/loader.h"

namespace nimrel {

// The program folder's subfolder that decoder libraries are loaded from.
inline constexpr const wchar_t* kDecoderFolder = L"Plug/Logic/Plug";

// The library named by a device item's DEVICEPATH; not loaded (with the reason in *error) when
// the path leaves the decoder folder, the file is missing or has no CreateNimrel export.
platform::Library LoadDecoderLibrary(std::wstring_view path, std::wstring* error);

// A decoder from a loaded library (DEVICEINFO passed on, null when empty), given the callback
// and opened; null (with the reason) when any of these fails, the decoder released again.
Orvane3::INimrel* CreateDecoder(const platform::Library& library, const std::wstring& deviceInfo,
                                Orvane3::IPlugCallBack* callback, std::wstring* error);

}  // namespace nimrel
