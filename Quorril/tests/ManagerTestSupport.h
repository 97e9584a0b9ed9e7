// What the tests of the data manager library share: the factory, data sets that close
// themselves, walks of runs, a program folder with the test processor, and running the child
// program and python.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace quorril_test {

using namespace Orvane3;

inline IDataManagerFactoryExt* Factory() {
    return AsFactoryExt(GetDataManagerFactory());
}

inline std::wstring LastError() {
    std::wstring text;
    Factory()->GetLastError(&text);
    return text;
}

inline std::wstring Description(uint32_t data_width, int type = 0, int store_mode = 1) {
    return L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" +
           std::to_wstring(data_width) + L"</DATA_WIDTH><TYPE>" + std::to_wstring(type) +
           L"</TYPE><STOREMODE>" + std::to_wstring(store_mode) +
           L"</STOREMODE></WRITE_DATAMANAGER_INFO>";
}

// A data set made by the test and closed at its end.
struct DataSet {
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;

    DataSet() = default;
    explicit DataSet(uint32_t data_width, int type = 0, int store_mode = 1,
                     bool initialize = true) {
        EXPECT_TRUE(Factory()->CreateWriteDataManager(
            Description(data_width, type, store_mode).c_str(), &reader, &writer));
        if (reader) reader->GetId(&id);
        if (initialize && writer) {
            EXPECT_TRUE(writer->Initialize(nullptr));
        }
    }
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    ~DataSet() {
        if (id) Factory()->CloseDataManager(id);
    }
    // Appends runs that follow each other: (end, value) pairs.
    template <class T>
    void Runs(std::initializer_list<std::pair<int64_t, T>> runs) {
        int64_t begin = 0;
        reader->GetEnd(&begin);
        for (const auto& [end, value] : runs) {
            ASSERT_TRUE(writer->Append(begin, end, &value)) << platform::WideToUtf8(LastError());
            begin = end;
        }
    }
};

struct StoredRun {
    int64_t begin;
    int64_t end;
    uint64_t value;
    bool operator==(const StoredRun& o) const {
        return begin == o.begin && end == o.end && value == o.value;
    }
};

inline std::ostream& operator<<(std::ostream& os, const StoredRun& r) {
    return os << "[" << r.begin << "," << r.end << ")=" << r.value;
}

// Every run of the reader from position 0, by GetValue and NextRun with the mask (all ones
// when null); values read into 8-byte cells.
inline std::vector<StoredRun> Walk(IBasicDataManager* reader, const void* mask = nullptr) {
    static const uint64_t kAll[2] = {~uint64_t{0}, ~uint64_t{0}};
    if (!mask) mask = kAll;
    std::vector<StoredRun> runs;
    int64_t end = 0, p = 0;
    uint64_t value = 0;
    if (!reader->GetEnd(&end) || end <= 0 || !reader->GetValue(mask, 0, &value)) return runs;
    for (;;) {
        int64_t q = p;
        uint64_t next = value;
        const BOOL moved = reader->NextRun(mask, &q, &next);
        if (!moved && q <= p) break;
        runs.push_back({p, q, value});
        if (!moved || q >= end) break;
        p = q;
        value = next;
    }
    return runs;
}

// The output of a command line, and its exit status.
inline int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a python script (the text) with the arguments; its output, or the failure.
inline int RunPython(const std::string& script, const std::vector<std::string>& args,
                     std::string& output) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("quorril_check_" + std::to_string(getpid()) + ".py");
    std::ofstream(file) << script;
    std::string command = std::string(ORVANE_PYTHON) + " " + file.string();
    for (const auto& a : args) command += " '" + a + "'";
    const int status = RunCommand(command + " 2>&1", output);
    std::filesystem::remove(file);
    return status;
}

// The program folder of the tests (processor libraries below it), and a data folder of its own
// for temporary data files.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(QUORRIL_PROGRAM);
        scratch_ = testsupport::MakeTempFolder("quorril_manager");
        setenv("XDG_DATA_HOME", scratch_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        testsupport::RemoveFolder(scratch_);
    }
    std::filesystem::path Scratch(const std::string& name) const { return scratch_ / name; }

    std::filesystem::path scratch_;
};

}  // namespace quorril_test
