// How the decoder host finds and makes a decoder: the library a device item names (its
// DEVICEPATH, "Plug\Logic\Plug\UART.dll"), loaded only from the decoder folder, and the
// decoder its CreateNimrel export makes.  The command-line harness binds through the same.
#pragma once

#include <string>
#include <string_view>

#include "common/plug/INimrel.h"
#include "platform/plugin.h"

namespace nimrel {

// The program folder's subfolder that decoder libraries are loaded from.
inline constexpr const wchar_t* kDecoderFolder = L"Plug/Logic/Plug";

// A decoder and its library: the decoder is released before the library goes.
using DecoderPlugin = platform::Plugin<Orvane3::INimrel>;

// Binds the decoder of the library named by a device item's DEVICEPATH (DEVICEINFO passed on,
// null when empty), given the callback and opened.  False, nothing kept and the reason in
// *error, when the path leaves the decoder folder, the file is missing or has no CreateNimrel
// export, or the decoder cannot be made or opened.
bool BindDecoder(DecoderPlugin& decoder, std::wstring_view path, const std::wstring& deviceInfo,
                 Orvane3::IPlugCallBack* callback, std::wstring* error);

}  // namespace nimrel
