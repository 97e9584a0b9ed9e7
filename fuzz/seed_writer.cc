// Writes the seed corpora of the file loaders' fuzz targets with the system's own writers:
//   orvane_seed_writer <fuzz/corpus>
// settings_file: "setting.xml" as the main frame writes it, and the user's trigger catalogue
// and a custom trigger definition as the XML layer saves them; bus_file (and
// vestrel_document), table_files and trig_file: the one stream of ".bus", ".mrk"/".als" and
// ".trig" files as the bus assignment view, the mark and alias managers and the flow-chart
// editor export them; mark_alias_streams: the nodes' streams as a project saves them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/core/FrameSettings.h"
#include "Storage/tests/MemStorage.h"
#include "Views/Braxel/core/ChartController.h"
#include "Views/Vestrel/BusAssignment.h"
#include "common/SerializeInfo.h"
#include "common/flowchart/ChartDocument.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlStream.h"
#include "fuzz/file_input.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

// Creates the folder on demand, so a corpus can start from nothing. An existing seed of the same
// name is replaced, and binary mode keeps zero bytes and line ends as they are.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the whole file by stream iterators. A file that cannot be opened gives an empty string,
// since the iterator of a failed stream is at its end at once.
std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const fs::path kBin = ORVANE_BIN_DIR;

// An installed XML file as LoadFile reads it and SaveFile writes it again.
std::string Resaved(const fs::path& installed, const fs::path& scratch,
                    const std::wstring& addItem = {}, const std::wstring& under = {}) {
    // The result is empty when loading or saving fails. Without addItem nothing is appended and
    // the text is just loaded and written again; under matters only together with addItem.
    CXMLDocument doc(L"X");
    if (!doc.LoadFile(platform::PathToWide(installed))) return {};
    if (!addItem.empty()) doc.AppendXml(addItem, doc.FindByPath(under));
    // The copy keeps the installed file's name but lies in the scratch folder, so the installed
    // file itself is never written.
    const fs::path out = scratch / installed.filename();
    if (!doc.SaveFile(XML_FOLDER_NONE, platform::PathToWide(out))) return {};
    return FileBytes(out);
}

void SettingsFiles(const fs::path& corpus, const fs::path& scratch) {
    const fs::path dir = corpus / "settings_file";
    FrameSettings settings;
    // Both setting seeds go through the same scratch file, so its bytes have to be copied into the
    // corpus before the second Write replaces them.
    settings.Write(scratch / "setting.xml");
    Put(dir, "setting_defaults.xml", FileBytes(scratch / "setting.xml"));
    settings = FrameSettings{2, 14, 1, 1767225600};
    settings.Write(scratch / "setting.xml");
    Put(dir, "setting_chosen.xml", FileBytes(scratch / "setting.xml"));
    // The catalogue gets one extra item under its CustomTrigger node, with a caption outside ASCII
    // and a path that ends in Custom_0.xml, the name the next seed carries.
    Put(dir, "SystemTriggerList.xml",
        Resaved(kBin / "Trigger/SystemTriggerList.xml", scratch,
                L"<ITEM CAPTION=\"值九\" PATH=\"/home/u/.local/share/Halvorne/OV3/Triggers/"
                L"Custom_0.xml\"/>",
                L"/LIST/TREECTRL/ITEMS[@NAME=\"CustomTrigger\"]"));
    Put(dir, "Custom_0.xml", Resaved(kBin / "Trigger/Base/BusValue.xml", scratch));
    Put(dir, "RisingEdge.xml", Resaved(kBin / "Trigger/Base/RisingEdge.xml", scratch));
}

void BusFiles(const fs::path& corpus, const fs::path& scratch) {
    const fs::path dir = corpus / "bus_file";
    const fs::path file = scratch / "x.bus";
    // Parses the document text, writes it as a bus file and takes the one stream out again. The
    // same bytes become a seed of two targets, bus_file and vestrel_document. A document that
    // fails to parse or write is reported with its reason, and the seeds after it are still made.
    // Every call reuses the one scratch file, so the stream is read before the next call.
    auto put = [&](const char* name, const std::wstring& document) {
        std::wstring error;
        auto assignment = vestrel::BusAssignment::Parse(document, &error);
        if (!assignment || !vestrel::WriteBusFile(platform::PathToWide(file), *assignment, &error))
            std::fprintf(stderr, "%s: %ls\n", name, error.c_str());
        else
            for (const char* target : {"bus_file", "vestrel_document"})
                Put(corpus / target, name, fuzzfile::StreamOf(file, vestrel::kBusStream));
    };
    put("default", L"");
    // Pods of 12 and 20 bits give 32 together. The three masks are 2, 4 and 1 bytes long, and two
    // buses share the name "c", so the seed covers mixed mask lengths and a duplicate name.
    put("two_pods",
        L"<VESTREL><PODES><POD NAME=\"总线A\" WIDTH=\"12\" COLOR=\"1;2;3\"/><POD NAME=\"B\" "
        L"WIDTH=\"20\" COLOR=\"150;102;51\"/></PODES><BUSES><BUS NAME=\"数据\" VALUE=\"F0 00\"/>"
        L"<BUS NAME=\"c\" VALUE=\"00 08 00 01\"/><BUS NAME=\"c\" VALUE=\"FF\"/></BUSES></VESTREL>");
    // One pod of 64 bits, with a mask of eight FF bytes that sets 8 * 8 = 64 bits.
    put("wide",
        L"<VESTREL><PODES><POD NAME=\"PODA\" WIDTH=\"64\" COLOR=\"0;0;0\"/></PODES>"
        L"<BUSES><BUS NAME=\"all\" VALUE=\"FF FF FF FF FF FF FF FF\"/></BUSES></VESTREL>");
}

// Serves marks and aliases alike, as the export is passed as a pointer to member. The selector
// goes in front of the stream because the table target picks its reader from the first byte: even
// for marks, odd for aliases. It is built as a string of length 1, since '\0' in a C string would
// end the text and be lost.
template <class Node, class Export>
void PutTable(const fs::path& dir, const char* name, char selector, Node& node, Export exportTo,
              const wchar_t* stream, const fs::path& scratch) {
    const fs::path file = scratch / "table";
    std::wstring error;
    if (!(node.*exportTo)(platform::PathToWide(file), &error)) {
        std::fprintf(stderr, "%s: %ls\n", name, error.c_str());
        return;
    }
    Put(dir, name, std::string(1, selector) + fuzzfile::StreamOf(file, stream));
}

// The node's project stream as the project saves it, behind the selector byte.
template <class Node>
void PutProjectStream(const fs::path& corpus, const char* name, char selector, Node& node,
                      const wchar_t* stream) {
    // The node saves into memory, so no container file is needed and the stream is taken directly
    // by its name.
    MemStorage s;
    node.Serialize(&s, kSerializeSaveProject);
    Put(corpus / "mark_alias_streams", name, std::string(1, selector) + s.streams[stream]);
}

// Fills a node by its own project-load path: the text is written as a stream into a memory
// storage, which the node then loads.
template <class Node>
void LoadStream(Node& node, const wchar_t* stream, const std::wstring& text) {
    MemStorage s;
    WriteTextStream(&s, stream, text);
    node.Serialize(&s, kSerializeLoadProject);
}

void TableFiles(const fs::path& corpus, const fs::path& scratch) {
    const fs::path dir = corpus / "table_files";
    COVMarkDevice marks;
    // Exported before anything is loaded, so this seed holds what a newly constructed node
    // contains.
    PutTable(dir, "marks_base", '\0', marks, &COVMarkDevice::ExportMarksTo, kMarkStreamName,
             scratch);
    // The first mark sets every property used here and the second only BEGIN. The group's TIP
    // carries escaped markup characters, and the times use the units us, ms and ns.
    LoadStream(marks, kMarkStreamName,
               L"<GROUPS NAME=\"MARK\"><GROUP NAME=\"Edges\" TYPE=\"0\" TIP=\"t &lt;&amp;&gt;\">"
               L"<MARK><I NAME=\"NAME\" VALUE=\"Edge\"/><I NAME=\"BEGIN\" VALUE=\"1.5us\"/>"
               L"<I NAME=\"END\" VALUE=\"3ms\"/><I NAME=\"BACKCOLOR\" VALUE=\"1;2;3\"/>"
               L"<I NAME=\"TIP\" VALUE=\"第一\"/></MARK><MARK><I NAME=\"BEGIN\" VALUE=\"1ns\"/>"
               L"</MARK></GROUP></GROUPS>");
    PutTable(dir, "marks_edges", '\0', marks, &COVMarkDevice::ExportMarksTo, kMarkStreamName,
             scratch);
    // Same node state as marks_edges, but taken through the project save instead of the file
    // export.
    PutProjectStream(corpus, "marks_saved_edges", '\0', marks, kMarkStreamName);
    COVAliasDevice aliases;
    PutTable(dir, "aliases_base", '\1', aliases, &COVAliasDevice::ExportChartTo, kAliasStreamName,
             scratch);
    CAliasChart* chart = aliases.Chart(0);
    // AddEntryXml returns the id by which the properties of the new entry are then set.
    const uint32_t id = chart->AddEntryXml(L"");
    chart->SetEntryProperty(id, L"DATA", L"0x4?");
    chart->SetEntryProperty(id, L"NAME", L"forty");
    chart->SetEntryProperty(id, L"BACKCOLOR", L"10;20;30");
    // The second entry has a quoted character as DATA and a name outside ASCII, beside the
    // hexadecimal pattern of the first.
    const uint32_t letter = chart->AddEntryXml(L"");
    chart->SetEntryProperty(letter, L"DATA", L"'a'");
    chart->SetEntryProperty(letter, L"NAME", L"字母");
    PutTable(dir, "aliases_masked", '\1', aliases, &COVAliasDevice::ExportChartTo, kAliasStreamName,
             scratch);
    PutProjectStream(corpus, "aliases_saved_masked", '\1', aliases, kAliasStreamName);
}

void TrigFiles(const fs::path& corpus, const fs::path& scratch) {
    const fs::path dir = corpus / "trig_file";
    const fs::path file = scratch / "x.trig";
    // Exports the chart and stores the stream of that file; a failed export is reported and leaves
    // the seed unwritten.
    auto put = [&](const char* name, flowchart::ChartController& chart) {
        std::wstring error;
        if (!chart.ExportFile(platform::PathToWide(file), &error))
            std::fprintf(stderr, "%s: %ls\n", name, error.c_str());
        else
            Put(dir, name, fuzzfile::StreamOf(file, flowchart::kChartStreamName));
    };
    flowchart::ChartController empty;
    put("new_chart", empty);
    flowchart::ChartController steps;
    steps.Catalogue().Load(L"");
    steps.SetClientSize(1000, 1000);
    // Steps dropped on the links one after another, as the user builds a sequence.
    const std::pair<uint32_t, flowchart::Point> drops[] = {
        {1, {1500, 1500}}, {2, {1500, 1447}}, {3, {1500, 1555}}};
    // The drops run in array order, since the second and third points lie close to the first: 1447
    // is 53 below 1500 and 1555 is 55 above it. A refused drop is only reported, and the chart is
    // exported with the steps it has.
    for (const auto& [function, at] : drops)
        if (!steps.AddShapeAt(function, at)) std::fprintf(stderr, "no step %u\n", function);
    put("three_steps", steps);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane_seed_writer <corpus folder>\n");
        return 2;
    }
    // Set before the first seed is made, so code that asks for the program folder gets the one the
    // installed files are read from.
    platform::SetProgramDir(kBin);
    const fs::path corpus = argv[1];
    const fs::path scratch = fuzzfile::Scratch();
    SettingsFiles(corpus, scratch);
    BusFiles(corpus, scratch);
    TableFiles(corpus, scratch);
    TrigFiles(corpus, scratch);
    return 0;
}
