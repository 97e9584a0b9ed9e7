// ".mrk" and ".als" files as the mark and alias managers import them (the first input byte
// chooses: even a mark file, odd an alias file; the rest is the file's one stream, in a zip
// container on disk).  A file that is refused leaves the node as it was and says why; what is
// read is exported, and a second node reads that file to the same marks or aliases.
#include <cstdlib>
#include <string>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "Storage/tests/MemStorage.h"
#include "common/SerializeInfo.h"
#include "fuzz/file_input.h"

namespace {

template <class Node>
std::string Saved(Node& node, const wchar_t* stream) {
    MemStorage s;
    if (!node.Serialize(&s, kSerializeSaveProject)) std::abort();
    return s.streams[stream];
}

template <class Node, class Import, class Export>
void Check(const wchar_t* stream, const uint8_t* data, size_t size, Import import,
           Export exportTo) {
    const auto file = fuzzfile::ZipWithStream("in.table", stream, data, size);
    Node node;
    const std::string before = Saved(node, stream);
    std::wstring error;
    if (!(node.*import)(platform::PathToWide(file), &error)) {
        if (error.empty() || Saved(node, stream) != before) std::abort();
        return;
    }
    const std::wstring out = platform::PathToWide(fuzzfile::Scratch() / "out.table");
    if (!(node.*exportTo)(out, &error)) std::abort();
    Node second, third;
    if (!(second.*import)(out, &error)) std::abort();
    const std::wstring again = platform::PathToWide(fuzzfile::Scratch() / "again.table");
    if (!(second.*exportTo)(again, &error) || !(third.*import)(again, &error)) std::abort();
    if (Saved(third, stream) != Saved(second, stream)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        Check<COVMarkDevice>(kMarkStreamName, data + 1, size - 1, &COVMarkDevice::ImportMarksFrom,
                             &COVMarkDevice::ExportMarksTo);
    else
        Check<COVAliasDevice>(kAliasStreamName, data + 1, size - 1,
                              &COVAliasDevice::ImportChartFrom, &COVAliasDevice::ExportChartTo);
    return 0;
}
