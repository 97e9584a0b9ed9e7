#include "Plug/Logic/Nimrel/DecoderLibrary.h"

namespace nimrel {

using namespace Orvane3;

platform::Library LoadDecoderLibrary(std::wstring_view path, std::wstring* error) {
    platform::Library library = platform::LoadPluginLibrary(path, {kDecoderFolder});
    if (!library) {
        if (error) *error = platform::LastLoadError();
        return library;
    }
    if (!library.GetExport(kCreateNimrelExport)) {
        if (error) *error = L"the library has no CreateNimrel export";
        library.Free();
    }
    return library;
}

INimrel* CreateDecoder(const platform::Library& library, const std::wstring& deviceInfo,
                       IPlugCallBack* callback, std::wstring* error) {
    auto create = library.GetExportAs<CreateNimrelFunc>(kCreateNimrelExport);
    if (!create) {
        if (error) *error = L"the library has no CreateNimrel export";
        return nullptr;
    }
    INimrel* decoder = create(deviceInfo.empty() ? nullptr : deviceInfo.c_str());
    if (!decoder) {
        if (error) *error = L"the decoder could not be made (no data manager)";
        return nullptr;
    }
    if (!decoder->SetCallBack(callback) || !decoder->Open()) {
        if (error) *error = L"the decoder could not open its output";
        decoder->Release();
        return nullptr;
    }
    return decoder;
}

}  // namespace nimrel
