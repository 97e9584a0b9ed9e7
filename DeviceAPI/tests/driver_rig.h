// What the tests of whole drivers share: a simulator file of their own named for the I/O
// library of the build (which every driver of the process binds through the installed
// "ServerConfig.xml"), the analyzers of that library's simulator, the driver libraries of the
// build, the runs of a data set read back through the data manager, and the image the
// trigger compiler of the build gives for a text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Logic/Simulator/register_model.h"
#include "Devices/Logic/Simulator/simulator.h"
#include "Devices/Logic/Simulator/sixteen_model.h"
#include "common/DataManager.h"
#include "common/IIOInterface.h"
#include "common/IServerClient.h"
#include "common/IThessen.h"
#include "common/hardware/ModelRecord.h"
#include "common/xml/XmlDom.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace drig {

namespace fs = std::filesystem;

inline fs::path Bin() {
    return fs::path(ORVANE_BIN_DIR);
}

// The folder of a model's driver library and the library itself.
inline fs::path DriverFolder(const Orvane3::ModelRecord& m) {
    return Bin() / "Devices/Logic" / platform::WideToPath(m.name);
}
inline fs::path DriverLibrary(const Orvane3::ModelRecord& m) {
    return DriverFolder(m) /
           (m.sixteenChannel ? std::string("Mervok.so") : platform::WideToUtf8(m.name) + ".so");
}

// The ANALYZER element of one analyzer with a signal script whose truth is kept.
inline std::string Analyzer(uint32_t id, uint32_t type, const std::string& extra = "",
                            const std::string& signals = "") {
    const std::string script =
        signals.empty() ? "<SIGNALS SEED=\"" + std::to_string(id) +
                              "\" POLLS=\"2\" KEEP_TRUTH=\"1\"><CLOCK CHANNEL=\"0\" "
                              "PERIOD=\"16\"/><COUNTER FIRST=\"1\" LAST=\"4\" PERIOD=\"64\"/>"
                              "<NOISE CHANNEL=\"9\" EVERY=\"300\"/><UART CHANNEL=\"20\" "
                              "BIT=\"20\" GAP=\"50\"/></SIGNALS>"
                        : signals;
    return "<ANALYZER ID=\"" + std::to_string(id) + "\" DEVICE_TYPE=\"" + std::to_string(type) +
           "\" DEVICE_SERIAL=\"" + std::to_string(id * 7) +
           "\" BOOTVERSION=\"0x0102\" FIRM_VERSION=\"0x0210\" FPGA_VERSION=\"0x20230315\" "
           "USB_VERSION=\"0x0200\" " +
           extra + ">" + script + "</ANALYZER>";
}

inline std::string UniqueName(const std::string& stem) {
    return stem + "-" + std::to_string(getpid());
}

inline void WriteFile(const fs::path& file, const std::string& text) {
    platform::ReplaceFileContents(file, text, nullptr);
}

// The simulator of the build's I/O library, as the drivers of this process reach it.
inline sim::Simulator* Simulator() {
    static platform::Library torvik =
        platform::LoadLibrary(platform::PathToWide(Bin() / "Devices/Logic/Torvik.so"));
    auto get = torvik.GetExportAs<sim::Simulator* (*)()>("OrvaneSimulator");
    return get ? get() : nullptr;
}

inline std::shared_ptr<sim::Analyzer> FindAnalyzer(uint32_t id) {
    platform::Guid cls;
    platform::ParseGuid(Orvane3::kAnalyzerInterfaceGuid, cls);
    return Simulator() ? Simulator()->Find(cls, id) : nullptr;
}

// A simulator file for this process: the I/O library reads it at its first use, so it is set
// before any driver binds its libraries.  Rewriting it changes the analyzers.
class SimulatorFile {
public:
    explicit SimulatorFile(const std::vector<std::string>& analyzers) : dir_(folder_.path()) {
        Write(analyzers);
        setenv(sim::kSimulatorFileVariable, file().c_str(), 1);
        platform::SetProgramDir(Bin());
    }
    fs::path file() const { return dir_ / "Simulator.xml"; }
    const fs::path& dir() const { return dir_; }
    // The new analyzers are in place when it returns.
    void Write(const std::vector<std::string>& analyzers) {
        std::string text = "<SIMULATOR>";
        for (const auto& a : analyzers) text += a;
        WriteFile(file(), text + "</SIMULATOR>");
        platform::Guid cls;
        platform::ParseGuid(Orvane3::kAnalyzerInterfaceGuid, cls);
        if (seen_ && Simulator()) Simulator()->PresentIds(cls);
        seen_ = true;
    }

private:
    testsupport::TempFolder folder_{"drivers"};
    fs::path dir_;
    bool seen_ = false;
};

// The data manager of the build (the drivers keep the same library loaded).
inline Orvane3::IDataManagerFactory* Factory() {
    static platform::Library library;
    static Orvane3::IDataManagerFactory* factory = Orvane3::LoadDataManagerFactory(library);
    return factory;
}

struct Runs {
    std::vector<int64_t> starts;
    std::vector<uint32_t> values;
    int64_t end = 0;
    std::wstring info;
};

// The runs of a data set, read back through a reader opened by id.
inline Runs ReadRuns(uint32_t id) {
    Runs out;
    Orvane3::IReadDataManager* r = nullptr;
    if (!Factory() || !Factory()->OpenReadDataManager(id, &r)) {
        ADD_FAILURE() << "data set " << id << " cannot be opened";
        return out;
    }
    uint64_t count = 0;
    r->GetRunCount(&count);
    r->GetInfo(&out.info);
    for (uint64_t i = 0; i < count; ++i) {
        int64_t at = 0;
        uint64_t value = 0, mask = ~uint64_t(0);
        r->GetRunPosition(i, &at);
        r->GetValue(&mask, at, &value);
        out.starts.push_back(at);
        out.values.push_back(static_cast<uint32_t>(value));
    }
    r->GetEnd(&out.end);
    Factory()->CloseDataManager(id);
    return out;
}

// An attribute of an XML text, "" when it has none.
inline std::wstring Attribute(const std::wstring& xml, const std::wstring& path) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return L"";
    const xmlNode* n = doc.SelectSingleNode(path);
    return n ? GetNodeTextValue(n) : L"";
}

inline uint32_t StatusWord(const std::wstring& dynamic) {
    uint64_t v = 0;
    platform::ParseUInt64Exact(Attribute(dynamic, L"/DEVICE_DYNAMIC_INFO/@STATUS"), v);
    return static_cast<uint32_t>(v);
}

// Polls the dynamic information until the predicate holds, at most `tries` times.
template <class Pred>
uint32_t PollUntil(Orvane3::IThessen* d, Pred pred, int tries = 300) {
    uint32_t status = 0;
    for (int i = 0; i < tries; ++i) {
        std::wstring text;
        if (d->GetDynamicInfo(&text)) {
            status = StatusWord(text);
            if (pred(status)) return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

inline uint32_t Presence(uint32_t status) {
    return status & Orvane3::THESSEN_STATUS_PRESENCE_MASK;
}
inline uint32_t RunPhase(uint32_t status) {
    return (status & Orvane3::THESSEN_STATUS_RUN_MASK) >> Orvane3::THESSEN_STATUS_RUN_SHIFT;
}

// What "Trigger /g <version> <rate>" of the build writes for the text.
inline std::string CompiledImage(const std::string& text, int version, double rate) {
    platform::ProcessRequest r;
    r.program = platform::PathToWide(Bin() / "Trigger" / "Trigger");
    r.args = {L"/g", std::to_wstring(version), platform::FormatDoubleFixed(rate, 0)};
    r.input = text;
    r.timeout_ms = 20000;
    const auto result = platform::RunProcess(r);
    EXPECT_TRUE(result.Succeeded()) << result.errors;
    return result.output;
}

// The payloads of the logged writes to one address, in order.
inline std::vector<std::string> Writes(const sim::Analyzer& a, uint32_t bus, uint32_t address) {
    std::vector<std::string> out;
    for (const auto& e : a.Log())
        if (e.op == sim::LogEntry::kWrite && e.bus == bus && e.address == address && e.ok)
            out.push_back(e.data);
    return out;
}

// A typed text argument and the text of a typed text answer (freed).
inline Orvane3::MessageArg TextArg(const wchar_t* text) {
    return Orvane3::MessageArg::Text(text);
}
inline std::wstring TakeText(Orvane3::MessageArg& out) {
    if (out.type != Orvane3::V_BSTR || !out.value.text) return L"<no text>";
    std::wstring t = out.value.text;
    Orvane3::FreeThessenText(out.value.text);
    out = Orvane3::MessageArg::Void();
    return t;
}

// A loaded driver library and the object it made.
class Driver {
public:
    Driver(const Orvane3::ModelRecord& model, const wchar_t* deviceInfo)
        : library_(platform::LoadLibrary(platform::PathToWide(DriverLibrary(model)))) {
        auto create = library_.GetExportAs<Orvane3::CreateThessenFn>(Orvane3::kCreateThessenExport);
        EXPECT_TRUE(create) << platform::WideToUtf8(platform::LastLoadError());
        if (create) device_ = create(deviceInfo);
    }
    ~Driver() { Destroy(); }
    void Destroy() {
        if (device_) device_->Destroy();
        device_ = nullptr;
    }
    Orvane3::IThessen* operator->() const { return device_; }
    Orvane3::IThessen* get() const { return device_; }

private:
    platform::Library library_;
    Orvane3::IThessen* device_ = nullptr;
};

// A DEVICE_INFO that names the analyzer at the first configured positions, without a lock.
inline std::wstring UnlockedInfo(uint32_t analyzer) {
    return L"<DEVICE_INFO><ID>0</ID><INTERFACE_INDEX>1</INTERFACE_INDEX><COMMUNICATION_INDEX>1"
           L"</COMMUNICATION_INDEX><DEVICE_ID>" +
           std::to_wstring(analyzer) + L"</DEVICE_ID></DEVICE_INFO>";
}

// One whole capture: wait for the analyzer, start, wait for the end, halt, read out.  The
// first step that fails is named.
inline std::string RunCapture(Orvane3::IThessen* d) {
    if (Presence(PollUntil(d, [](uint32_t s) { return Presence(s) == 3; })) != 3)
        return "the analyzer is not ready";
    if (d->Start(0) != 1) return "Start";
    if (RunPhase(PollUntil(d, [](uint32_t s) { return RunPhase(s) == 0; })) != 0)
        return "the capture does not end";
    if (d->Halt(0) != 1) return "Halt";
    if (d->ReadOut(0) != 1) return "ReadOut";
    return "";
}

// What the server knows: which ids are locked, and every lock and unlock asked for.
struct ServerState {
    std::map<uint32_t, bool> locked;  // id -> held
    std::vector<uint32_t> locks, unlocks;
};

class FakeClient final : public Orvane3::IServerClient {
public:
    explicit FakeClient(std::shared_ptr<ServerState> s) : s_(std::move(s)) {}
    BOOL GetDeviceList(std::wstring&) override { return FALSE; }
    BOOL GetDeviceInfo(uint32_t, std::wstring&) override { return FALSE; }
    BOOL LockDevice(uint32_t id, std::wstring& text) override {
        s_->locks.push_back(id);
        if (s_->locked[id]) {
            text = L"<DEVICE_LOCK/>";
            return FALSE;
        }
        s_->locked[id] = true;
        text = L"<DEVICE_LOCK><ID>" + std::to_wstring(id) + L"</ID></DEVICE_LOCK>";
        return TRUE;
    }
    BOOL UnlockDevice(uint32_t id, std::wstring& text) override {
        s_->unlocks.push_back(id);
        s_->locked[id] = false;
        text = L"<DEVICE_UNLOCK/>";
        return TRUE;
    }
    BOOL Update() override { return TRUE; }
    BOOL StartServer() override { return TRUE; }
    BOOL StopServer() override { return TRUE; }
    BOOL IsServerRunning() override { return TRUE; }

private:
    std::shared_ptr<ServerState> s_;
};

// The last error of a driver.
inline std::wstring LastError(Orvane3::IThessen* d) {
    Orvane3::MessageArg out;
    d->Execute(Orvane3::THESSEN_EXEC_LAST_ERROR, nullptr, &out);
    return TakeText(out);
}

}  // namespace drig
