// Opening a project file: the input is a "Relation.XML" text, then a NUL byte, then the
// "Connect.XML" text that every container of the file holds.  The project loads it with
// modules made in this program (every type but 999 is known).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Orvane/project/OVProject.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlStream.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

// Every child container exists and holds the same streams.
class AnyStorage final : public IOVStorage {
public:
    explicit AnyStorage(std::map<std::wstring, std::string> streams)
        : streams_(std::move(streams)) {}
    // Holds its own copy of the bytes, so a stream stays readable after the container that opened
    // it has been released.
    struct Stream final : IOVStream {
        std::string bytes;
        size_t pos = 0;
        BOOL Read(void* buffer, uint32_t length) override {
            // A read is all or nothing: with 10 bytes and pos at 8, a request for 4 fails, copies
            // nothing and leaves pos at 8.
            if (pos + length > bytes.size()) return FALSE;
            std::copy_n(bytes.data() + pos, length, static_cast<char*>(buffer));
            pos += length;
            return TRUE;
        }
        BOOL Write(const void*, uint32_t) override { return TRUE; }
        uint32_t GetSize() override { return static_cast<uint32_t>(bytes.size()); }
        uint64_t GetSize64() override { return bytes.size(); }
        BOOL Release() override {
            delete this;
            return TRUE;
        }
    };
    BOOL CreateStream(const wchar_t*, IOVStream**) override { return FALSE; }
    // Each call makes a new stream positioned at 0, which the caller frees through Release. For an
    // unknown name the out pointer is left untouched.
    BOOL OpenStream(const wchar_t* name, IOVStream** stream) override {
        auto it = streams_.find(name);
        if (it == streams_.end()) return FALSE;
        auto s = new Stream;
        s->bytes = it->second;
        *stream = s;
        return TRUE;
    }
    BOOL CreateStorage(const wchar_t*, IOVStorage**) override { return FALSE; }
    // Any name succeeds with a further container over a copy of the same map, so nesting has no
    // bottom and a loader must take its depth from the relation text. Parent and child share
    // nothing and may be released in either order.
    BOOL OpenStorage(const wchar_t*, IOVStorage** storage) override {
        *storage = new AnyStorage(streams_);
        return TRUE;
    }
    BOOL Release() override {
        delete this;
        return TRUE;
    }

private:
    std::map<std::wstring, std::string> streams_;
};

class Module final : public IDevice {
public:
    BOOL Serialize(IOVStorage*, const wchar_t*) override { return TRUE; }
    BOOL Open(ICallBack*) override { return TRUE; }
    void Release() override { delete this; }
    // The names here bound what a connection text can match: one input, "In", two outputs, "Out"
    // and "B", and one message with ID 200.
    std::wstring GetInfo() override {
        return L"<INFO><INBUS NAME=\"In\" CAPTION=\"In\" TIP=\"t\" DATATYPE=\"LOGIC\"/>"
               L"<OUTBUS NAME=\"Out\" CAPTION=\"Out\" TIP=\"t\" DATATYPE=\"LOGIC\"/>"
               L"<OUTBUS NAME=\"B\" CAPTION=\"B\" TIP=\"t\" DATATYPE=\"LOGIC\"/>"
               L"<COMMAND><MODE><MSG NAME=\"OV_MSG_X\" ID=\"200\"/></MODE></COMMAND></INFO>";
    }
    BOOL GetTypeInfo(DeviceTypeInfo*) override { return TRUE; }
    BOOL Command(const wchar_t*) override { return TRUE; }
    BOOL UpdateInput(const wchar_t*) override { return TRUE; }
    // Only the first letter counts: "B" gives 2, while "Out", an empty name and null give 1, so
    // the two declared outputs carry different ids.
    BOOL GetOutBusDataId(const wchar_t* name, uint32_t* id) override {
        *id = name && name[0] == L'B' ? 2 : 1;
        return TRUE;
    }
    std::wstring GetState() override { return L""; }
    BOOL OnMessage(uint32_t, int32_t, const MessageArg&, const MessageArg&) override {
        return TRUE;
    }
};

class Catalogue final : public IOVDeviceManager {
public:
    BOOL GetDeviceList(std::wstring&) override { return FALSE; }
    BOOL Refresh(uint32_t, std::wstring&) override { return FALSE; }
    // Type 999 is the one failing case, which lets an input reach the path where a module cannot
    // be made. The view is null even on success, and the name is set on failure too.
    BOOL CreateDevice(uint32_t type, uint32_t, std::wstring& name, IDevice** device,
                      IView** view) override {
        *view = nullptr;
        *device = type == 999 ? nullptr : new Module;
        name = L"M";
        return *device ? TRUE : FALSE;
    }
};

class NoData final : public IDataManagerBinding {
public:
    bool Load(std::wstring*) override { return true; }
    // Returns the object's own address merely as a non-null pointer; there is no factory behind
    // it, so nothing may call through it.
    void* Factory() override { return this; }
    BOOL SaveBusData(uint32_t, IOVStorage*, const wchar_t*, std::wstring*) override {
        return FALSE;
    }
    void Unload() override {}
};

// Built and initialised on the first call, then reused for every input. The project is never
// deleted, so its destructor cannot run at exit after the static catalogue it points to is gone.
COVProject& Project() {
    static Catalogue catalogue;
    static COVProject* project = [] {
        ProjectOptions options;
        options.deviceManager = &catalogue;
        options.dataManager = std::make_unique<NoData>();
        options.requireProjectView = false;
        auto* p = new COVProject(std::move(options));
        p->Init(nullptr);
        return p;
    }();
    return *project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    // Without a NUL, split is npos and the whole input is the relation text. With several, only
    // the first divides: "a", NUL, "b", NUL, "c" gives the relation "a" and a connect text that
    // keeps the second NUL.
    const std::wstring relation = platform::Utf8ToWide(input.substr(0, split));
    const std::wstring connect =
        split == std::string::npos ? std::wstring() : platform::Utf8ToWide(input.substr(split + 1));
    std::map<std::wstring, std::string> streams = {
        {L"Relation.XML", platform::WideToUtf16le(relation)},
        {L"Connect.XML", platform::WideToUtf16le(connect)}};
    COVProject& project = Project();
    // Must come from new, because Release deletes the object.
    auto* root = new AnyStorage(streams);
    // The result is not checked: a refused text goes through the same release, XML output and
    // reset as an accepted one.
    project.Serialize(root, kSerializeLoadProject);
    root->Release();
    std::wstring xml;
    project.GetProjectXml(&xml);
    // The next input gets this same project, so what this one loaded has to be dropped here or
    // results would depend on the order of inputs.
    project.Reset();
    return 0;
}
