// What the data manager's tests share: arrays made by the factory, and a fixture that gives
// every test its own application data folder (XDG_DATA_HOME) and program folder, so that
// temporary data files and "config.ini" of one test never meet another's.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Quorril/Holder.h"
#include "Quorril/MemoryBudget.h"
#include "Quorril/OVArray.h"
#include "platform/folders.h"
#include "testsupport/TempFolder.h"

inline std::unique_ptr<Orvane3::IOVArray> MakeArray(uint32_t width, uint32_t kind,
                                                    void* buffer = nullptr, uint64_t bytes = 0,
                                                    uint32_t gap = 0) {
    Orvane3::CArrayFactory factory;
    return std::unique_ptr<Orvane3::IOVArray>(factory.Create(width, kind, buffer, bytes, gap));
}

// A holder of a new memory array, as a data set's data array is held.
inline Orvane3::HolderPtr<Orvane3::IOVArray> NewDataHolder(uint32_t width) {
    return std::make_shared<Orvane3::Holder<Orvane3::IOVArray>>(
        std::shared_ptr<Orvane3::IOVArray>(MakeArray(width, Orvane3::kDequeArray)));
}

class TempFolders : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::MakeTempFolder("quorril_test");
        appData_ = root_ / "data";
        program_ = root_ / "program";
        std::filesystem::create_directories(appData_);
        std::filesystem::create_directories(program_);
        setenv("XDG_DATA_HOME", appData_.c_str(), 1);
        platform::SetProgramDir(program_);
    }
    void TearDown() override {
        platform::SetProgramDir({});
        Orvane3::MemoryBudget::ResetLimit();
        unsetenv("XDG_DATA_HOME");
        testsupport::RemoveFolder(root_);
    }

    std::filesystem::path DefaultFolder() const { return appData_ / "Halvorne" / "OvLogic"; }
    void WriteConfig(const std::string& text) const {
        std::ofstream(program_ / "config.ini") << text;
    }

    // The ".HQD" files of a folder.
    static std::vector<std::filesystem::path> DataFiles(const std::filesystem::path& dir) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().extension() == ".HQD") files.push_back(it->path());
        return files;
    }

    std::filesystem::path root_, appData_, program_;
};
