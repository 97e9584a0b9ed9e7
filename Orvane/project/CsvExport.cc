#include "Orvane/project/CsvExport.h"

#include <cstdio>
#include <functional>

#include "Skavren/ISkavren.h"
#include "Storage/OVStorage.h"
#include "common/xml/XmlDom.h"
#include "platform/file_replace.h"
#include "platform/plugin.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

// A stream over a file opened for writing.
class CsvFileStream final : public IOVStream {
public:
    explicit CsvFileStream(const std::filesystem::path& path)
        : file_(std::fopen(path.c_str(), "wb")) {}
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

// The data set whose runs a bus's file lists.  A decoder's output is read through its index,
// whose reads take type selectors for masks and answer with classified values: its file lists
// the decoded codes as the decoder wrote them, from the data set the index reads.
uint32_t ExportedDataSet(IDataManagerFactory* factory, IBasicDataManager* reader, uint32_t id) {
    std::wstring info;
    CXMLDOMDocumentHelpPtr doc;
    std::wstring type;
    if (!reader->GetInfo(&info) || !doc.LoadXmlTextToDocument(info) ||
        !GetAttributeText(doc.GetDocumentElement(), L"DATATYPE", type) || type != L"DECODE")
        return id;
    IDataManagerFactoryExt* ext = AsFactoryExt(factory);
    if (!ext) return id;
    const IdSet sources = ext->CollectSources(id);
    return sources.size() == 1 ? *sources.begin() : id;
}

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
    auto fail = [&](const std::wstring& reason) {
        if (error) *error = reason;
        return false;
    };
    if (factory == nullptr) return fail(L"没有数据管理器");
    if (buses.empty()) return fail(L"模块没有输出总线");
    // One exporter per bus, each gone before the library.
    platform::PluginFactory<CreateDataExportObjectFunc> exporters;
    if (!exporters.Bind(platform::LoadLibrary(kDataExporterLibrary), kCreateDataExportObjectExport))
        return fail(L"无法加载数据导出模块: " + exporters.error());
    const CreateDataExportObjectFunc create = exporters.get();
    const std::vector<std::filesystem::path> files = CsvFilesOf(chosen, buses);

    // Each bus into a new file beside its target; the targets take their new files only when
    // every bus was written, so a failed export leaves every file as it was.
    std::function<bool(size_t)> writeFrom = [&](size_t i) -> bool {
        if (i == buses.size()) return true;
        const CsvBus& bus = buses[i];
        std::wstring replaceError;
        const bool replaced = platform::ReplaceFile(
            files[i],
            [&](const std::filesystem::path& replacement) {
                DataSetRef reader(factory, bus.dataId);
                if (!reader) {
                    why = L"总线 " + bus.name + L" 没有数据";
                    return false;
                }
                const uint32_t exported = ExportedDataSet(factory, reader.get(), bus.dataId);
                DataSetRef source(factory, exported);
                std::unique_ptr<ISkavren> exporter(create());
                if (!exporter || !source) {
                    why = !exporter ? L"无法创建数据导出对象" : L"总线 " + bus.name + L" 没有数据";
                    return false;
                }
                CsvFileStream stream(replacement);
                if (!stream.ok()) {
                    why = L"无法写文件 " + platform::PathToWide(files[i]);
                    return false;
                }
                exporter->SetSource(source.get());
                if (!exporter->Export(&stream, L"<EXPORT EXPORTTYPE=\"CSV\" HASINDEX=\"1\"/>")) {
                    std::wstring reason;
                    exporter->GetLastError(&reason);
                    why = L"总线 " + bus.name + L": " + reason;
                    return false;
                }
                if (!stream.Close()) {
                    why = L"无法写文件 " + platform::PathToWide(files[i]);
                    return false;
                }
                return writeFrom(i + 1);
            },
            &replaceError);
        if (!replaced && why.empty())
            why = L"无法写文件 " + platform::PathToWide(files[i]) +
                  (replaceError.empty() ? L"" : L": " + replaceError);
        return replaced;
    };
    if (!writeFrom(0)) return fail(why);
    return true;
}

}  // namespace Orvane3
