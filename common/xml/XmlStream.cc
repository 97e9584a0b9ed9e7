/*
 * Moves wide texts into and out of named container streams as UTF-16 little-endian bytes, in
 * pieces of at most 1 MiB. The checked read opens the stream once just to learn its size, releases
 * it, and leaves the reading to the plain read, which opens it again by name; its result then
 * tells a missing stream from a refused one.
 */
#include "common/xml/XmlStream.h"

#include <algorithm>
#include <cstdint>

#include "platform/number.h"
#include "platform/text.h"

namespace {

// Streams take at most 4 GiB per call; texts go in pieces well below that.
constexpr uint64_t kPiece = uint64_t{1} << 20;

}  // namespace

BOOL WriteTextStream(Orvane3::IOVStorage* storage, const wchar_t* name, std::wstring_view text) {
    if (!storage || !name) return FALSE;
    Orvane3::IOVStream* raw = nullptr;
    if (!storage->CreateStream(name, &raw) || !raw) return FALSE;
    Orvane3::StreamPtr stream(raw);
    const std::string bytes = platform::WideToUtf16le(text);
    // An empty text skips the loop: the stream is created, gets no bytes, and the call succeeds.
    // 2.5 MiB of bytes go out as pieces of 1, 1 and 0.5 MiB.
    for (std::size_t at = 0; at < bytes.size();) {
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(bytes.size() - at, kPiece));
        if (!stream->Write(bytes.data() + at, length)) return FALSE;
        at += length;
    }
    return TRUE;
}

BOOL ReadTextStream(Orvane3::IOVStorage* storage, const wchar_t* name, std::wstring& text) {
    if (!storage || !name) return FALSE;
    Orvane3::IOVStream* raw = nullptr;
    if (!storage->OpenStream(name, &raw) || !raw) return FALSE;
    Orvane3::StreamPtr stream(raw);
    const uint64_t size = stream->GetSize64();
    if (size > Orvane3::kMaxTextStreamBytes) return FALSE;
    // Read piece by piece: memory grows with what the stream really holds, not with the size
    // it claims.
    std::string bytes;
    while (bytes.size() < size) {
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(size - bytes.size(), kPiece));
        const std::size_t at = bytes.size();
        bytes.resize(at + length);
        // The caller's text is assigned only after the last piece has been read, so a failure at
        // any piece leaves it as it was.
        if (!stream->Read(bytes.data() + at, length)) return FALSE;
    }
    text = platform::Utf16leToWide(bytes);
    return TRUE;
}

namespace Orvane3 {

StreamRead ReadTextStreamChecked(IOVStorage* storage, const wchar_t* name, std::wstring& text,
                                 std::wstring& error) {
    IOVStream* raw = nullptr;
    if (!storage || !name || !storage->OpenStream(name, &raw) || !raw) return StreamRead::kMissing;
    const uint64_t size = raw->GetSize64();
    raw->Release();
    if (size > kMaxTextStreamBytes) {
        error = L"the stream \"" + std::wstring(name) + L"\" is too large for a description (" +
                platform::FormatUInt(size) + L" bytes)";
        return StreamRead::kRefused;
    }
    // A failed second open ends here just as a failed read does, and both give the same message.
    if (!ReadTextStream(storage, name, text)) {
        error = L"the stream \"" + std::wstring(name) + L"\" cannot be read to its end";
        return StreamRead::kRefused;
    }
    return StreamRead::kRead;
}

}  // namespace Orvane3
