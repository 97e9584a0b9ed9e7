// What the processor tests share: the real data manager (loaded from the build's program
// folder, as the processors load it), sources made from lists of runs, chained readers that
// carry a processor, and an in-memory storage container.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/number.h"
#include "testsupport/TempFolder.h"

namespace proctest {

using namespace Orvane3;

// One run of a source (a stretch of positions): the value holds over [begin, end).
struct Stretch {
    int64_t begin;
    int64_t end;
    uint64_t value;
};

inline std::wstring Dec(uint64_t v) {
    return platform::FormatUInt(v);
}

// The program folder is the build's installed tree, so that "Quorril.dll" and the processor
// folders are found as in the installed program; temporary data files go to a folder of
// their own.
class ProcessorEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        data_ = testsupport::MakeTempFolder("processor_test");
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        platform::SetProgramDir(ORVANE_BIN_DIR);
    }
    void TearDown() override { testsupport::RemoveFolder(data_); }

private:
    std::filesystem::path data_;
};

inline IDataManagerFactory* Factory() {
    static platform::Library library;
    static IDataManagerFactory* factory = [] {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        return LoadDataManagerFactory(library);
    }();
    return factory;
}

inline IDataManagerFactoryExt* FactoryExt() {
    return AsFactoryExt(Factory());
}

// A data set of the factory, closed when the object goes.
struct DataSet {
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;

    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    DataSet(DataSet&& o) noexcept : id(o.id), reader(o.reader), writer(o.writer) { o.id = 0; }
    ~DataSet() {
        if (id) Factory()->CloseDataManager(id);
    }

    // Appends runs (each begins where the data ends, or later: a gap run of 0 first).
    void Append(const std::vector<Stretch>& runs) const {
        for (const Stretch& r : runs) ASSERT_TRUE(writer->Append(r.begin, r.end, &r.value));
    }
};

// A source of `width` bytes per value (TYPE 0 plain, 1 buffered) holding the runs, with a
// description (none when empty).
inline DataSet MakeSource(uint32_t width, int type, const std::vector<Stretch>& runs,
                          const std::wstring& info = L"") {
    DataSet set;
    const std::wstring text = L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" +
                              Dec(width) + L"</DATA_WIDTH><TYPE>" + Dec(type) +
                              L"</TYPE><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>";
    EXPECT_TRUE(Factory()->CreateWriteDataManager(text.c_str(), &set.reader, &set.writer));
    if (!set.reader) return set;
    set.reader->GetId(&set.id);
    EXPECT_TRUE(set.writer->Initialize(nullptr));
    if (!info.empty()) set.writer->SetInfo(info.c_str());
    set.Append(runs);
    return set;
}

// A logic description as a driver writes it.
inline std::wstring LogicInfo(uint32_t bits, const std::wstring& frequency = L"500000000") {
    return L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<DATA_INFO NAME=\"MyBus\" "
           L"DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
           Dec(bits) + L"\" TIME=\"64\" DATA=\"" + Dec(bits) + L"\" INDEXWIDTHOFBYTE=\"8\" " +
           L"DATAWIDTHOFBYTE=\"" + Dec(bits / 8) + L"\" FREQUENCY=\"" + frequency +
           L"\" TRIGPOS=\"1\"/>";
}

// The PROCESSORINFO text of a processor library with its INFO markup.
inline std::wstring ProcessorInfo(const std::wstring& path, const std::wstring& info) {
    return L"<PROCESSORINFO><PATH>" + path + L"</PATH><INFO>" + info + L"</INFO></PROCESSORINFO>";
}

inline constexpr const wchar_t* kMarrisk = L"DataProcess\\Logic\\Marrisk.dll";
inline constexpr const wchar_t* kFennick = L"DataProcess\\Logic\\Fennick.dll";
inline constexpr const wchar_t* kCrandel = L".\\DataProcess\\Logic\\Crandel.dll";
inline constexpr const wchar_t* kBexlan = L"DataProcess\\Bexlan.dll";

// A chained reader over the source carrying the processor; `configured` tells whether its
// Configure succeeded.
struct Chain {
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    bool configured = false;

    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    Chain(Chain&& o) noexcept : id(o.id), reader(o.reader), configured(o.configured) { o.id = 0; }
    ~Chain() {
        if (id) Factory()->CloseDataManager(id);
    }
    IReadDataManager* operator->() const { return reader; }
};

inline Chain MakeChain(uint32_t source, const std::wstring& path, const std::wstring& info) {
    Chain chain;
    const std::wstring creat =
        L"<CREATINFO><SOURCE><ID>" + Dec(source) + L"</ID></SOURCE></CREATINFO>";
    EXPECT_TRUE(Factory()->CreateReadDataManager(creat.c_str(), &chain.reader, 0));
    if (!chain.reader) return chain;
    chain.reader->GetId(&chain.id);
    chain.configured = chain.reader->Configure(ProcessorInfo(path, info).c_str()) != FALSE;
    return chain;
}

// True when the data set of the id still exists.
inline bool Exists(uint32_t id) {
    IReadDataManager* reader = nullptr;
    if (!Factory()->OpenReadDataManager(id, &reader)) return false;
    Factory()->CloseDataManager(id);
    return true;
}

// The id the factory gives the next data set (made and closed at once to find out).
inline uint32_t NextId() {
    DataSet probe = MakeSource(1, 0, {});
    return probe.id + 1;
}

// The value of the runs at a position (0 outside).
inline uint64_t ValueAt(const std::vector<Stretch>& runs, int64_t p) {
    for (const Stretch& r : runs)
        if (p >= r.begin && p < r.end) return r.value;
    return 0;
}

// Random contiguous runs from 0: lengths 1 to max_length, each value different from the one
// before (under `mask`), within `bits` bits.
inline std::vector<Stretch> RandomRuns(std::mt19937_64& rng, size_t count, uint32_t bits,
                                       int64_t max_length = 5) {
    std::vector<Stretch> runs;
    const uint64_t limit = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    int64_t p = 0;
    uint64_t last = ~uint64_t{0};
    for (size_t i = 0; i < count; ++i) {
        uint64_t v;
        do v = rng() & limit;
        while (v == last);
        const int64_t length = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(max_length));
        runs.push_back({p, p + length, v});
        p += length;
        last = v;
    }
    return runs;
}

// A factory that answers nothing; fakes override what they need.
class StubFactory : public IDataManagerFactoryExt {
public:
    BOOL CreateWriteDataManager(const wchar_t*, IReadDataManager**, IWriteDataManager**) override {
        return FALSE;
    }
    BOOL OpenReadDataManager(uint32_t, IReadDataManager**) override { return FALSE; }
    BOOL CloseDataManager(uint32_t) override { return FALSE; }
    BOOL GetName(uint32_t, std::wstring*) override { return FALSE; }
    BOOL CreateReadDataManager(const wchar_t*, IReadDataManager**, int) override { return FALSE; }
    DependentLinks GetDependentLinks() override { return {}; }
    BOOL OpenWriteDataManager(uint32_t, IWriteDataManager**) override { return FALSE; }
    IdSet CollectRootSources(IdSet) override { return {}; }
    IdSet CollectSources(uint32_t) override { return {}; }
    IdSet CollectDependents(uint32_t) override { return {}; }
    BOOL AddSourceLink(uint32_t, uint32_t) override { return FALSE; }
    BOOL RemoveSourceLink(uint32_t, uint32_t) override { return FALSE; }
    BOOL AddDependentLink(uint32_t, uint32_t) override { return FALSE; }
    BOOL RemoveDependentLink(uint32_t, uint32_t) override { return FALSE; }
    BOOL CreateBufferedDataManager(uint32_t, uint32_t, IReadDataManager**) override {
        return FALSE;
    }
    BOOL NewReadDataManager(IReadDataManager**) override { return FALSE; }
    BOOL CreatePlainDataManager(uint32_t, uint32_t, IReadDataManager**) override { return FALSE; }
    BOOL GetLastError(std::wstring*) override { return FALSE; }
};

// An in-memory storage container that counts what is done to it.
class MemoryStorage : public IOVStorage {
public:
    std::map<std::wstring, std::string> streams;
    int created = 0, opened = 0;

    BOOL CreateStream(const wchar_t* name, IOVStream** stream) override {
        ++created;
        streams[name].clear();
        *stream = new Stream(&streams[name], false);
        return TRUE;
    }
    BOOL OpenStream(const wchar_t* name, IOVStream** stream) override {
        ++opened;
        auto found = streams.find(name);
        if (found == streams.end()) return FALSE;
        *stream = new Stream(&found->second, true);
        return TRUE;
    }
    BOOL CreateStorage(const wchar_t*, IOVStorage**) override { return FALSE; }
    BOOL OpenStorage(const wchar_t*, IOVStorage**) override { return FALSE; }
    BOOL Release() override { return TRUE; }  // owned by the test

private:
    class Stream : public IOVStream {
    public:
        Stream(std::string* bytes, bool reading) : bytes_(bytes), reading_(reading) {}
        BOOL Read(void* buffer, uint32_t length) override {
            if (!reading_ || at_ + length > bytes_->size()) return FALSE;
            std::memcpy(buffer, bytes_->data() + at_, length);
            at_ += length;
            return TRUE;
        }
        BOOL Write(const void* buffer, uint32_t length) override {
            if (reading_) return FALSE;
            bytes_->append(static_cast<const char*>(buffer), length);
            return TRUE;
        }
        uint32_t GetSize() override { return static_cast<uint32_t>(bytes_->size()); }
        uint64_t GetSize64() override { return bytes_->size(); }
        BOOL Release() override {
            delete this;
            return TRUE;
        }

    private:
        std::string* bytes_;
        bool reading_;
        size_t at_ = 0;
    };
};

}  // namespace proctest
