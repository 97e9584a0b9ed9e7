// A raw data set of the real data manager ("Quorril.so" of the build), made as a driver makes
// its own, and the runs it holds read back through its reader.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/loader.h"

namespace rig {

// Makes one data set through the data manager's factory and reads it back as a list of runs a test
// can compare. The constructor fills one reader and one writer of the same set; the code under
// test stores through the writers, then Runs() and the description queries go through readers[0],
// so they need a constructor that succeeded.
struct Run {
    int64_t previous, position;
    uint32_t value;
    bool operator==(const Run&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Run& r) {
    return out << "{" << r.previous << ", " << r.position << ", " << r.value << "}";
}

class DataSet {
public:
    // The widths of 8 and 4 bytes match the int64_t positions and uint32_t values of Run, and the
    // same widths in kDescription.
    static constexpr const wchar_t* kCreate =
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH><TYPE>1"
        L"</TYPE><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>";
    static constexpr const wchar_t* kDescription =
        L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<DATA_INFO NAME=\"MyBus\" "
        L"DATATYPE=\"LOGIC\" CHILDTYPE=\"32\" TIME=\"64\" DATA=\"32\" INDEXWIDTHOFBYTE=\"8\" "
        L"DATAWIDTHOFBYTE=\"4\" FREQUENCY=\"500000000\" TRIGPOS=\"1\"/>";

    DataSet() {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        // Function statics: the first DataSet of the process loads the library, later ones share
        // the factory, and a failed load stays null for them too.
        static platform::Library library;
        static Orvane3::IDataManagerFactory* factory = Orvane3::LoadDataManagerFactory(library);
        factory_ = factory;
        if (!factory_) {
            ADD_FAILURE() << "no data manager";
            return;
        }
        Orvane3::IReadDataManager* r = nullptr;
        Orvane3::IWriteDataManager* w = nullptr;
        if (!factory_->CreateWriteDataManager(kCreate, &r, &w)) {
            ADD_FAILURE() << "no data set";
            return;
        }
        w->Initialize(nullptr);
        w->SetInfo(kDescription);
        auto* f = factory_;
        readers = {std::shared_ptr<Orvane3::IReadDataManager>(r, [f](Orvane3::IReadDataManager* x) {
            uint32_t id = 0;
            x->GetId(&id);
            f->CloseDataManager(id);
        })};
        // The deleter does nothing because the reader's deleter closes the whole set by its id.
        writers = {
            std::shared_ptr<Orvane3::IWriteDataManager>(w, [](Orvane3::IWriteDataManager*) {})};
    }

    std::vector<std::shared_ptr<Orvane3::IReadDataManager>> readers;
    std::vector<std::shared_ptr<Orvane3::IWriteDataManager>> writers;

    // The stored runs, from the reader.
    std::vector<Run> Runs() const {
        std::vector<Run> out;
        uint64_t count = 0;
        if (!readers[0]->GetRunCount(&count)) return out;
        int64_t at = 0;
        readers[0]->GetRunPosition(0, &at);
        // Run i lies between boundaries i and i + 1, so the last pass asks for boundary count.
        // Boundaries 0, 64, 128 give {0, 64} and {64, 128}.
        for (uint64_t i = 0; i < count; ++i) {
            int64_t next = 0;
            uint32_t value = 0, mask = 0xFFFFFFFFu;
            readers[0]->GetRunPosition(i + 1, &next);
            readers[0]->GetValue(&mask, at, &value);
            out.push_back({at, next, value});
            at = next;
        }
        return out;
    }
    std::wstring Info() const {
        std::wstring text;
        readers[0]->GetInfo(&text);
        return text;
    }
    // An attribute of the description, or "" when it has none.
    std::wstring InfoAttribute(const std::wstring& name) const {
        // The leading space and the =" pin the whole name: TYPE does not match inside DATATYPE,
        // and DATA finds DATA="32".
        const std::wstring info = Info(), key = L" " + name + L"=\"";
        const size_t at = info.find(key);
        if (at == std::wstring::npos) return L"";
        const size_t from = at + key.size();
        return info.substr(from, info.find(L'"', from) - from);
    }

private:
    Orvane3::IDataManagerFactory* factory_ = nullptr;
};

}  // namespace rig
