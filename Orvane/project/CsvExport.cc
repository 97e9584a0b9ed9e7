#include "Orvane/project/CsvExport.h"

#include <cstdio>
#include <system_error>

#include "Skavren/ISkavren.h"
#include "Storage/OVStorage.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

// A stream over a file opened for writing.
class CsvFileStream final : public IOVStream {
public:
    explicit CsvFileStream(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {}
    ~CsvFileStream() { Close(); }
    bool ok() const { return file_ != nullptr; }
    bool Close() {
        if (file_ == nullptr) return true;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed;
    }
    BOOL Read(void*, uint32_t) override { return FALSE; }
    BOOL Write(const void* buffer, uint32_t length) override {
        return file_ != nullptr && std::fwrite(buffer, 1, length, file_) == length ? TRUE : FALSE;
    }
    uint32_t GetSize() override { return 0; }
    uint64_t GetSize64() override { return 0; }
    BOOL Release() override { return TRUE; }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace

std::vector<std::filesystem::path> CsvFilesOf(const std::filesystem::path& chosen,
                                              const std::vector<CsvBus>& buses) {
    std::vector<std::filesystem::path> files;
    if (buses.size() == 1) return {chosen};
    for (const CsvBus& bus : buses) {
        std::filesystem::path file = chosen;
        file.replace_filename(chosen.stem().native() + "_" + platform::WideToUtf8(bus.name) +
                              chosen.extension().native());
        files.push_back(file);
    }
    return files;
}

bool ExportBusesAsCsv(IDataManagerFactory* factory, const std::filesystem::path& chosen,
                      const std::vector<CsvBus>& buses, std::wstring* error) {
    std::wstring why;
    const std::vector<std::filesystem::path> files = CsvFilesOf(chosen, buses);
    auto fail = [&](const std::wstring& reason, size_t written) {
        std::error_code ec;
        for (size_t i = 0; i < written && i < files.size(); ++i) std::filesystem::remove(files[i], ec);
        if (error) *error = reason;
        return false;
    };
    if (factory == nullptr) return fail(L"没有数据管理器", 0);
    if (buses.empty()) return fail(L"模块没有输出总线", 0);
    platform::Library library = platform::LoadLibrary(kDataExporterLibrary);
    if (!library) return fail(L"无法加载数据导出模块: " + platform::LastLoadError(), 0);
    auto create = library.GetExportAs<CreateDataExportObjectFunc>(kCreateDataExportObjectExport);
    if (create == nullptr)
        return fail(L"无法加载数据导出模块: " + platform::LastLoadError(), 0);
    for (size_t i = 0; i < buses.size(); ++i) {
        DataSetRef reader(factory, buses[i].dataId);
        if (!reader) return fail(L"总线 " + buses[i].name + L" 没有数据", i);
        std::unique_ptr<ISkavren> exporter(create());
        if (!exporter) return fail(L"无法创建数据导出对象", i);
        CsvFileStream stream(files[i]);
        if (!stream.ok()) return fail(L"无法写文件 " + platform::PathToWide(files[i]), i);
        exporter->SetSource(reader.get());
        const bool exported =
            exporter->Export(&stream, L"<EXPORT EXPORTTYPE=\"CSV\" HASINDEX=\"1\"/>") != FALSE;
        if (!exported) exporter->GetLastError(&why);
        if (!stream.Close() && exported) why = L"无法写文件 " + platform::PathToWide(files[i]);
        if (!exported || !why.empty()) return fail(L"总线 " + buses[i].name + L": " + why, i + 1);
    }
    return true;
}

}  // namespace Orvane3
