/*
 * Takes a decoder from library path to opened object in stages, load, export check, creation,
 * callback and open, the first failure giving its reason and ending the attempt.
 */
#include "Plug/Logic/Nimrel/DecoderLibrary.h"

namespace nimrel {

using namespace Orvane3;

namespace {

// Always false, so a failing stage can report and return in one statement; a null `error` drops
// the reason.
bool Fail(std::wstring* error, std::wstring why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

bool BindDecoder(DecoderPlugin& decoder, std::wstring_view path, const std::wstring& deviceInfo,
                 IPlugCallBack* callback, std::wstring* error) {
    // Emptied before loading, so a failed load cannot leave the previous decoder in place.
    decoder.Reset();
    platform::Library library = platform::LoadPluginLibrary(path, {kDecoderFolder});
    if (!library) return Fail(error, platform::LastLoadError());
    // The binder's own reasons name the library file; the user is told in the decoder's terms.
    if (!library.GetExport(kCreateNimrelExport))
        return Fail(error, L"the library has no CreateNimrel export");
    if (!decoder.Bind<CreateNimrelFunc>(std::move(library), kCreateNimrelExport,
                                        deviceInfo.empty() ? nullptr : deviceInfo.c_str()))
        return Fail(error, L"the decoder could not be made (no data manager)");
    if (!decoder->SetCallBack(callback) || !decoder->Open()) {
        // The decoder is already bound here, so it must be dropped explicitly to keep nothing on
        // failure.
        decoder.Reset();
        return Fail(error, L"the decoder could not open its output");
    }
    return true;
}

}  // namespace nimrel
