// What the data manager's benchmarks share: a folder of their own for the temporary data files
// and containers of a run, the data manager of the installed tree, the time since a point, and
// the runs of a capture.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "testsupport/TempFolder.h"

namespace quorril_bench {

// A new folder below /tmp, made the data folder (XDG_DATA_HOME) of the run; removed at the end.
struct Scratch {
    testsupport::TempFolder folder;
    std::filesystem::path dir = folder.path();
    explicit Scratch(std::string_view prefix = "quorril_bench") : folder(prefix) {
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
};

// The data manager of the installed tree in `binDir`, loaded once for the process; throws when
// it cannot be loaded.
inline Orvane3::IDataManagerFactory* InstalledFactory(const char* binDir) {
    static platform::Library library;
    static Orvane3::IDataManagerFactory* factory = [binDir] {
        platform::SetProgramDir(binDir);
        return Orvane3::LoadDataManagerFactory(library);
    }();
    if (!factory) throw std::runtime_error("no data manager");
    return factory;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The runs of a capture: positions that grow by 1 to 64 samples, values whose bits flip one at
// a time (channels that toggle).
struct RunSource {
    uint64_t state = 88172645463325252ull;
    int64_t position = 0;
    uint32_t value = 0x5A5A0000;
    void Next(int64_t& end, uint32_t& v) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        position += 1 + static_cast<int64_t>(state & 63);
        value ^= 1u << ((state >> 8) & 15);
        end = position;
        v = value;
    }
};

}  // namespace quorril_bench
