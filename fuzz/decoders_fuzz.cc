// The protocol decoders over random captures and settings, through the path the harness takes
// (the decoder library loaded as its host loads it, the real data manager, the run on a thread
// of its own).  Byte 0 picks the decoder (modulo 4: SPI, CAN, UART, IIC), bytes 1 to 6 its
// settings, and every further byte one stretch of the capture: its low four bits the levels of
// channels 0 to 3, its high four bits the stretch's length (1 to 16 times 3 samples).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/loader.h"
#include "tools/DecodeRun.h"

namespace {

constexpr double kRate = 1e6;
const wchar_t* const kDecoders[] = {L"SPI", L"CAN", L"UART", L"IIC"};

std::wstring Pick(uint8_t b, std::initializer_list<const wchar_t*> values) {
    return *(values.begin() + b % values.size());
}

std::wstring Number(uint64_t v) {
    return std::to_wstring(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The libraries stay loaded from the first input on: each decode loads and frees them, and
    // the fuzzer keeps reading the coverage counters of every library it saw.
    static const std::vector<platform::Library> kept = [] {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        std::vector<platform::Library> libraries;
        for (const wchar_t* name : {L"Quorril.dll", L"DataProcess\\Logic\\Fennick.dll",
                                    L"Plug\\Logic\\Plug\\SPI.dll", L"Plug\\Logic\\Plug\\CAN.dll",
                                    L"Plug\\Logic\\Plug\\UART.dll", L"Plug\\Logic\\Plug\\IIC.dll"})
            libraries.push_back(platform::LoadLibrary(name));
        return libraries;
    }();
    (void)kept;
    if (size < 7) return 0;
    ovdecode::DecodeRequest request;
    request.decoder = kDecoders[data[0] % 4];
    request.rate = kRate;
    const uint8_t* s = data + 1;
    auto& set = request.settings;
    switch (data[0] % 4) {
        case 0:
            set = {{L"Type", Number(s[0] % 6)},
                   {L"SlaveSelect", Number(s[1] % 3)},
                   {L"DataLength", Number(s[2] % 40)},
                   {L"TransType", Number(s[3] % 3)},
                   {L"ClearData", Pick(s[4], {L"TRUE", L"FALSE", L"1", L"x"})}};
            break;
        case 1:
            // Bit periods of 2 to 65 samples, and rates the decoder must refuse.
            set = {{L"BaudRate", s[0] < 8 ? Pick(s[0], {L"0", L"1", L"10001", L"4294967", L"-5",
                                                        L"abc", L"", L"1000"})
                                          : Number(1000 / (2 + s[0] % 64))},
                   {L"Reverse", Pick(s[1], {L"FALSE", L"TRUE"})}};
            break;
        case 2:
            set = {{L"BaudRate", s[0] < 8 ? Pick(s[0], {L"0", L"1", L"100000001", L"-1", L"x", L"",
                                                        L"300", L"4000000000"})
                                          : Number(static_cast<uint64_t>(kRate) / (2 + s[0] % 64))},
                   {L"DataLength", Number(s[1] % 40)},
                   {L"StopBit", Number(s[2] % 4)},
                   {L"ParityMode", Number(s[3] % 6)},
                   {L"Reverse", Pick(s[4], {L"FALSE", L"TRUE"})}};
            break;
        default:
            break;
    }
    std::vector<uint8_t> samples;
    for (size_t i = 7; i < size; ++i)
        samples.insert(samples.end(), static_cast<size_t>((data[i] >> 4) + 1) * 3, data[i] & 0x0F);
    std::vector<ovdecode::DecodedRun> runs;
    std::wstring error;
    if (!ovdecode::DecodeSamples(request, samples.data(), samples.size(), runs, &error)) return 0;
    // The output is ordered, without holes, inside the capture.
    int64_t end = 0;
    for (const auto& r : runs) {
        if (r.start != end || r.end <= r.start || r.end > static_cast<int64_t>(samples.size()))
            __builtin_trap();
        end = r.end;
    }
    return 0;
}
