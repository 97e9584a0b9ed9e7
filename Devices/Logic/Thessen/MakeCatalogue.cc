// Build step: writes the module catalogue from its template, the marker line replaced by the
// logic analyzer entries of every analyzer model.
//   thessen_catalogue <template> <catalogue>
// The catalogue is rewritten only when its text changes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Devices/Logic/Thessen/CatalogueItems.h"
#include "platform/text.h"

namespace {

bool Read(const char* file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: thessen_catalogue <template> <catalogue>\n");
        return 2;
    }
    std::string text;
    if (!Read(argv[1], text)) {
        std::fprintf(stderr, "thessen_catalogue: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string marker = thessen::kAnalyzerItemsMarker;
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        std::fprintf(stderr, "thessen_catalogue: %s has no \"%s\" line\n", argv[1], marker.c_str());
        return 1;
    }
    // The entries are indented as the marker is.
    const size_t lineStart =
        text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const std::wstring indent = platform::Utf8ToWide(text.substr(lineStart, at - lineStart));
    std::wstring items = thessen::CatalogueItems(indent);
    items.erase(0, indent.size());
    text.replace(at, marker.size(), platform::WideToUtf8(items));

    std::string old;
    if (Read(argv[2], old) && old == text) return 0;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "thessen_catalogue: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
