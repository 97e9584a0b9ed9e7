// Decoding a file of raw samples with a real decoder: the samples (one byte per sample, bit n
// = channel n) become one logic data set per bound channel in the data manager, the decoder
// library is loaded as the decoder host loads it, set up through its own settings, run on a
// thread of its own to the end of the data, and the runs of its output are read back.
//
// The program folder must be the installed tree (platform::SetProgramDir), so that the data
// manager and the decoder libraries are found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Quorril/DataManager.h"

namespace ovdecode {

struct DecodedRun {
    int64_t start = 0;
    int64_t end = 0;  // one past the last sample
    uint64_t code = 0;
    bool operator==(const DecodedRun&) const = default;
};

struct DecodeRequest {
    std::wstring decoder;  // SPI, CAN, UART or IIC
    double rate = 0;       // samples per second
    // Settings by their names, in the order given.
    std::vector<std::pair<std::wstring, std::wstring>> settings;
    // Inputs by their names, each bound to a channel 0 to 7; inputs not named take the
    // decoder's default channel (DefaultInputs).
    std::vector<std::pair<std::wstring, int>> inputs;
};

// The inputs of a decoder with their default channels; empty for an unknown decoder.
std::vector<std::pair<std::wstring, int>> DefaultInputs(const std::wstring& decoder);

// The runs of a decoder's output as written (the output id names the chained reader with the
// decoded-data index; the runs are read from the data set it reads).  False when there is no
// such output.
bool ReadOutputRuns(Orvane3::IDataManagerFactory* factory, uint32_t outputId,
                    std::vector<DecodedRun>& runs);

// Decodes the samples; false with the reason in `error` for a bad request (unknown decoder,
// setting, value or input) or when the data manager or the decoder fail.
bool DecodeSamples(const DecodeRequest& request, const uint8_t* samples, size_t count,
                   std::vector<DecodedRun>& runs, std::wstring& error);

}  // namespace ovdecode
