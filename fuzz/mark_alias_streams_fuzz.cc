// The mark node loading "MarkDeviceInfo.xml" and the alias node loading "AliasDeviceInfo.xml"
// (the first input byte chooses: even the marks, odd the aliases; the rest is the stream's
// bytes).  A text a node cannot read leaves what it keeps as it was; what it takes, saved and
// loaded again, then stays the same through a further round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "common/SerializeInfo.h"
#include "testsupport/MemStorage.h"

namespace {

template <class Node>
std::string Save(Node& node, const wchar_t* stream) {
    MemStorage s;
    if (!node.Serialize(&s, kSerializeSaveProject)) abort();
    return s.streams[stream];
}

template <class Node>
bool Load(Node& node, const wchar_t* stream, const std::string& bytes) {
    MemStorage s;
    s.streams[stream] = bytes;
    return node.Serialize(&s, kSerializeLoadProject) != FALSE;
}

template <class Node>
void Check(const wchar_t* stream, const std::string& bytes) {
    Node node;
    const std::string before = Save(node, stream);
    if (!Load(node, stream, bytes)) {
        if (Save(node, stream) != before) abort();
        return;
    }
    Node second, third;
    if (!Load(second, stream, Save(node, stream))) abort();
    const std::string again = Save(second, stream);
    if (!Load(third, stream, again)) abort();
    if (Save(third, stream) != again) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        Check<COVMarkDevice>(kMarkStreamName, bytes);
    else
        Check<COVAliasDevice>(kAliasStreamName, bytes);
    return 0;
}
