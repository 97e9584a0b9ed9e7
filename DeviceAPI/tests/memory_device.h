// A register-level device whose sample memory is a list of words in the test's memory: it
// reports a capture record and a status word, and serves the words of one read-out from the
// read command (or the high-speed length) on, zeros past their end.  Failures can be asked
// for step by step.  Tests, benchmarks and fuzz targets of the parser share it.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "DeviceAPI/ThessenBase.h"
#include "common/DataManager.h"
#include "testsupport/StubReader.h"

namespace rig {

struct MemoryDevice : Orvane3::CThessenBase {
    MemoryDevice() : CThessenBase(*Orvane3::FindModel(L"Jarnel"), {}) {}

    Orvane3::MemoryBlock record{};
    uint32_t status = 0;
    std::vector<uint32_t> words;  // from the start of the read-out on
    bool failRecord = false, failStatus = false, failCommand = false;
    int failChunk = -1;                     // the stream read that fails
    std::function<void(int)> afterChunk;    // after each stream read, with its number
    std::vector<uint32_t> chunks, command;  // lengths read; the last read command
    bool highSpeedLength = false;
    size_t cursor = 0;

    // Not wrapped and not triggered, the words filling a ring of `size` from address 0.
    void Hold(std::vector<uint32_t> w, bool compress = false, uint32_t size = 1024) {
        words = std::move(w);
        record = {};
        record[1] = size - 1;
        record[4] = static_cast<uint32_t>(words.size()) - 4;
        record[5] = 0x80000000u;
        record[6] = compress;
        status = 0;
    }

    BOOL ReadMemoryBlock(uint32_t b[7]) override {
        if (failRecord) return FALSE;
        std::copy(record.begin(), record.end(), b);
        return TRUE;
    }
    BOOL ReadControl(uint32_t* w) override {
        *w = status;
        return !failStatus;
    }
    BOOL SendReadCommand(uint32_t start, uint32_t length, uint32_t w1, uint32_t source) override {
        command = {start, length, w1, source};
        cursor = 0;
        return !failCommand;
    }
    BOOL SetHighSpeedLength(uint32_t) override {
        highSpeedLength = true;
        cursor = 0;
        return TRUE;
    }
    BOOL ReadStream(uint32_t, uint32_t, uint32_t length, void* buffer) override {
        const int index = static_cast<int>(chunks.size());
        chunks.push_back(length);
        if (index == failChunk) return FALSE;
        Serve(length, buffer);
        if (afterChunk) afterChunk(index);
        return TRUE;
    }
    BOOL ReadSampleMemory(uint32_t, uint32_t length, void* buffer) override {
        chunks.push_back(length);
        Serve(length, buffer);
        return TRUE;
    }

private:
    void Serve(uint32_t length, void* buffer) {
        const size_t n = length / 4;
        const size_t have = cursor < words.size() ? std::min(n, words.size() - cursor) : 0;
        if (have) std::memcpy(buffer, words.data() + cursor, have * 4);
        std::memset(static_cast<uint32_t*>(buffer) + have, 0, (n - have) * 4);
        cursor += n;
    }
};

// A reader that only describes its data set: the parser asks it for nothing else.
struct DescriptionReader : Orvane3::CDescriptionReader {
    DescriptionReader() { info = L"<DATA_INFO FREQUENCY=\"500000000\" TRIGPOS=\"1\"/>"; }
};

// A write manager that keeps nothing but passes each run to `Run` of the derived class.
template <class Derived>
struct RunWriter : Orvane3::IWriteDataManager {
    BOOL SetInfo(const wchar_t*) override { return TRUE; }
    BOOL Initialize(const wchar_t*) override { return TRUE; }
    BOOL Append(int64_t begin, int64_t end, const void* value) override {
        static_cast<Derived*>(this)->Run(begin, end, *static_cast<const uint32_t*>(value));
        return TRUE;
    }
    BOOL CopyFrom(uint32_t, int64_t, int64_t) override { return FALSE; }
    BOOL Finish(void*, int64_t) override { return FALSE; }
    BOOL Clear() override {
        static_cast<Derived*>(this)->Run(-1, -1, 0);
        return TRUE;
    }
    BOOL UpdateDependents(int64_t) override { return TRUE; }
    BOOL ResetDependents() override { return TRUE; }
};

}  // namespace rig
