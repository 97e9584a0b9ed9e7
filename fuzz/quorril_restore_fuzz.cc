// Restores a saved data set from the input through a proxy of the data manager, as opening a
// project does, and walks what came back.  The input is the container: a list of streams, each
// a 16-bit little-endian name length, the UTF-8 name ("a/b/Data": the stream "Data" in the child
// container "b" of "a"), a 32-bit little-endian length and the bytes.  The first input byte
// picks the request (a data set, or a chain in one of its three layouts).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "fuzz/stream_list.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;

using Files = StreamFiles;

class MemoryStream final : public IOVStream {
public:
    explicit MemoryStream(const std::string& bytes) : bytes_(bytes) {}
    BOOL Read(void* buffer, uint32_t length) override {
        if (length > bytes_.size() - at_) return FALSE;
        std::memcpy(buffer, bytes_.data() + at_, length);
        at_ += length;
        return TRUE;
    }
    BOOL Write(const void*, uint32_t) override { return FALSE; }
    uint32_t GetSize() override { return static_cast<uint32_t>(bytes_.size()); }
    BOOL Release() override {
        delete this;
        return TRUE;
    }
    uint64_t GetSize64() override { return bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// A container read from memory: the streams below its prefix.
class MemoryStorage final : public IOVStorage {
public:
    MemoryStorage(const Files& files, std::wstring prefix)
        : files_(files), prefix_(std::move(prefix)) {}
    BOOL CreateStream(const wchar_t*, IOVStream**) override { return FALSE; }
    BOOL OpenStream(const wchar_t* name, IOVStream** stream) override {
        auto found = files_.find(prefix_ + name);
        if (found == files_.end()) return FALSE;
        *stream = new MemoryStream(found->second);
        return TRUE;
    }
    BOOL CreateStorage(const wchar_t*, IOVStorage**) override { return FALSE; }
    BOOL OpenStorage(const wchar_t* name, IOVStorage** storage) override {
        const std::wstring child = prefix_ + name + L"/";
        auto found = files_.lower_bound(child);
        if (found == files_.end() || found->first.compare(0, child.size(), child) != 0)
            return FALSE;
        *storage = new MemoryStorage(files_, child);
        return TRUE;
    }
    BOOL Release() override {
        delete this;
        return TRUE;
    }

private:
    const Files& files_;
    std::wstring prefix_;
};

const wchar_t* const kRequests[] = {
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />",
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" BEGIN=\"0\" END=\"0\" />",
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"1\" />",
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"2\" BEGIN=\"5\" END=\"9\" />",
};

// Temporary data files of restored data sets go to a folder of this process.
struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        dir = std::filesystem::temp_directory_path() / ("quorril-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (size == 0) return 0;
    Files files;
    if (!ParseStreamList(data + 1, size - 1, files)) return 0;
    IDataManagerFactory* factory = GetDataManagerFactory();
    IReadDataManager* proxy = nullptr;
    if (!factory->CreateReadDataManager(nullptr, &proxy, 0)) return 0;
    IOVStorage* root = new MemoryStorage(files, L"");
    const BOOL restored = proxy->Serialize(root, kRequests[data[0] % 4]);
    root->Release();
    uint32_t id = 0;
    if (!restored || !proxy->GetId(&id)) return 0;
    // Walk a bounded number of runs of what came back, in cells as wide as values may be.
    static std::vector<uint8_t> mask(8u << 20, 0xFF), value(8u << 20);
    int64_t p = 0;
    proxy->GetValue(mask.data(), 0, value.data());
    for (int k = 0; k < 10000 && proxy->NextRun(mask.data(), &p, value.data()); ++k) {
    }
    factory->CloseDataManager(id);
    return 0;
}
