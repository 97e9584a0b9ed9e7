// The second program of the data manager's tests: a process with a fresh data manager.  It
// loads "Quorril.dll" by name from the program folder it is given (as every library of the
// system does), then runs one command and prints what it found:
//   first-id <program folder>
//       the id of the first data set the process makes
//   restore <program folder> <zip file> [<child container>]
//       restores a data set from the container through a proxy and prints its id, then one
//       line "<begin> <end> <value>" per run (values as unsigned decimal numbers)
// Errors go to standard error, with exit code 1.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

int Error(const std::wstring& what, IDataManagerFactory* factory = nullptr) {
    std::wstring why;
    if (factory) AsFactoryExt(factory)->GetLastError(&why);
    std::fprintf(stderr, "%s%s%s\n", platform::WideToUtf8(what).c_str(), why.empty() ? "" : ": ",
                 platform::WideToUtf8(why).c_str());
    return 1;
}

int Restore(IDataManagerFactory* factory, const char* file, const char* child_name) {
    StoragePtr root(OpenZipStorage(platform::Utf8ToWide(file).c_str()));
    if (!root) return Error(L"cannot open the container");
    IOVStorage* storage = root.get();
    StoragePtr child;
    if (child_name) {
        IOVStorage* c = nullptr;
        if (!root->OpenStorage(platform::Utf8ToWide(child_name).c_str(), &c))
            return Error(L"no such child container");
        child.reset(c);
        storage = c;
    }
    IReadDataManager* reader = nullptr;
    if (!factory->CreateReadDataManager(L"<CREATINFO/>", &reader, 0))
        return Error(L"no proxy", factory);
    if (!reader->Serialize(storage,
                           L"<SERIALIZEINFO MODE=\"133\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />"))
        return Error(L"restore failed", factory);
    uint32_t id = 0;
    reader->GetId(&id);
    std::printf("id %u\n", id);
    std::vector<unsigned char> mask(64, 0xFF), value(64, 0), next(64, 0);
    int64_t p = 0, end = 0;
    reader->GetEnd(&end);
    if (end > 0 && reader->GetValue(mask.data(), 0, value.data())) {
        while (p < end) {
            int64_t q = p;
            next = value;
            if (!reader->NextRun(mask.data(), &q, next.data())) break;
            uint64_t v = 0;
            std::memcpy(&v, value.data(), 8);
            std::printf("%lld %lld %llu\n", static_cast<long long>(p), static_cast<long long>(q),
                        static_cast<unsigned long long>(v));
            p = q;
            value = next;
        }
    }
    factory->CloseDataManager(id);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Error(L"usage: first-id|restore <program folder> ...");
    platform::SetProgramDir(argv[2]);
    platform::Library library;
    IDataManagerFactory* factory = LoadDataManagerFactory(library);
    if (!factory) return Error(L"cannot load the data manager");
    const std::string command = argv[1];
    if (command == "first-id") {
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        // A description that is refused must not use up an id.
        factory->CreateWriteDataManager(L"<WRITE_DATAMANAGER_INFO/>", &reader, &writer);
        if (!factory->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
                L"</WRITE_DATAMANAGER_INFO>",
                &reader, &writer))
            return Error(L"no data set", factory);
        uint32_t id = 0;
        reader->GetId(&id);
        std::printf("%u\n", id);
        factory->CloseDataManager(id);
        return 0;
    }
    if (command == "restore" && argc >= 4)
        return Restore(factory, argv[3], argc >= 5 ? argv[4] : nullptr);
    return Error(L"unknown command");
}
