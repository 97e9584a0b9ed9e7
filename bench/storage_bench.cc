// Writing and reading streams of the storage containers, against plain zlib and memcpy over
// the same bytes.  Records of 16 bytes are how captured runs are saved; 1 MiB writes show
// the cost of the container itself.  A project of many small streams (the nodes' settings, a
// short capture) is written and read apart: its cost is the container's per stream.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace {

// Both piece sizes registered for the large streams, 16 bytes and 1 MiB, divide this total
// exactly. The loops that step by piece rely on that: they pass a full piece each time, so a size
// that left a remainder would make the last write read past the end of the data.
constexpr size_t kTotal = 16u << 20;

// Run records as a capture would save them: positions that grow, values that repeat.
const std::vector<unsigned char>& Data() {
    // Built once, on the first call, and shared by reference. The fixed starting state gives the
    // same bytes in every run, so the compression work stays comparable between runs.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(kTotal);
        uint64_t pos = 0, state = 12345;
        for (size_t i = 0; i + 16 <= d.size(); i += 16) {
            // The multiplication wraps modulo 2^64 by design. The steps and values are taken from
            // the upper bits because the low bits of such a generator repeat after short periods.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The top six bits give 0 to 63, so each position is 1 to 64 above the last and none
            // repeats.
            pos += 1 + (state >> 58);
            const uint64_t value = (state >> 40) & 0xFF;
            std::memcpy(&d[i], &pos, 8);
            std::memcpy(&d[i + 8], &value, 8);
        }
        return d;
    }();
    return data;
}

std::wstring Scratch(const char* ext) {
    // The folder is shared by all calls and the file name depends only on the extension, so
    // benchmarks with the same extension use the same path. This works because they run one after
    // another and each unlinks its file at the end.
    static const testsupport::TempFolder folder("ovstorage-bench");
    return platform::PathToWide(folder / (std::string("container") + ext));
}

void WriteContainer(benchmark::State& state, Orvane3::IOVStorage* (*make)(const wchar_t*),
                    const char* ext) {
    const auto& data = Data();
    const auto piece = static_cast<size_t>(state.range(0));
    const std::wstring path = Scratch(ext);
    // Creating the container and releasing it are inside the timed loop, so work done on closing
    // counts too. The stream is released before its root.
    for (auto _ : state) {
        Orvane3::IOVStorage* root = make(path.c_str());
        Orvane3::IOVStream* s = nullptr;
        root->CreateStream(L"Data", &s);
        // With 16-byte pieces this makes 1,048,576 calls per iteration, with 1 MiB pieces only 16,
        // for the same bytes.
        for (size_t at = 0; at < data.size(); at += piece)
            s->Write(&data[at], static_cast<uint32_t>(piece));
        s->Release();
        root->Release();
    }
    unlink(platform::WideToUtf8(path).c_str());
    // Counts the bytes handed to the stream, not the size of the file, so compressed and
    // uncompressed containers can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ZipWrite(benchmark::State& state) {
    WriteContainer(state, Orvane3::CreateZipStorage, ".zip");
}
void BM_CompoundWrite(benchmark::State& state) {
    WriteContainer(state, Orvane3::CreateNormalStorage, ".cfb");
}

// Baseline of the zip writer: raw deflate at the default level in 64 KiB pieces, no file.
void BM_DeflateBaseline(benchmark::State& state) {
    const auto& data = Data();
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits select deflate data without the zlib header and checksum. The
        // zeroed z_stream makes zlib use its default allocator.
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = const_cast<unsigned char*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            // All input is supplied up front, so every call passes Z_FINISH. Z_OK means the output
            // buffer filled before the end, and the next round overwrites it; Z_STREAM_END ends
            // the loop.
            rc = deflate(&z, Z_FINISH);
        } while (rc == Z_OK);
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Baseline of the compound writer: copying the bytes once.
void BM_MemcpyBaseline(benchmark::State& state) {
    const auto& data = Data();
    // Allocated outside the loop, so only the copy is timed.
    std::vector<unsigned char> out(data.size());
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void ReadContainer(benchmark::State& state, Orvane3::IOVStorage* (*make)(const wchar_t*),
                   Orvane3::IOVStorage* (*open)(const wchar_t*), const char* ext) {
    const auto& data = Data();
    // The container is filled once, untimed and in a single write, so the piece size affects only
    // the reads. Here make and open must belong to the same format.
    const std::wstring path = Scratch(ext);
    {
        Orvane3::IOVStorage* root = make(path.c_str());
        Orvane3::IOVStream* s = nullptr;
        root->CreateStream(L"Data", &s);
        s->Write(data.data(), static_cast<uint32_t>(data.size()));
        s->Release();
        root->Release();
    }
    const auto piece = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buffer(piece);
    // Opening the container is timed along with the reads, and every piece lands in the same
    // buffer.
    for (auto _ : state) {
        Orvane3::IOVStorage* root = open(path.c_str());
        Orvane3::IOVStream* s = nullptr;
        root->OpenStream(L"Data", &s);
        for (size_t at = 0; at < data.size(); at += piece)
            s->Read(buffer.data(), static_cast<uint32_t>(piece));
        s->Release();
        root->Release();
    }
    unlink(platform::WideToUtf8(path).c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_ZipRead(benchmark::State& state) {
    ReadContainer(state, Orvane3::CreateZipStorage, Orvane3::OpenZipStorage, ".zip");
}
void BM_CompoundRead(benchmark::State& state) {
    ReadContainer(state, Orvane3::CreateNormalStorage, Orvane3::OpenNormalStorage, ".cfb");
}

// A project's worth of small streams: 256 streams of `range(0)` bytes each, written into one
// zip container in one piece each, or read back from it.
constexpr int kSmallStreams = 256;

std::wstring SmallName(int k) {
    return L"Node" + std::to_wstring(k);
}

void WriteSmall(const std::wstring& path, size_t bytes) {
    const auto& data = Data();
    Orvane3::IOVStorage* root = Orvane3::CreateZipStorage(path.c_str());
    for (int k = 0; k < kSmallStreams; ++k) {
        Orvane3::IOVStream* s = nullptr;
        root->CreateStream(SmallName(k).c_str(), &s);
        // The modulus keeps the offset below size minus bytes, so the slice stays inside the data;
        // bytes must be smaller than the data. With 64 KiB streams the modulus is 255 * 65536, so
        // stream 255 wraps to offset 0 and repeats stream 0.
        s->Write(&data[static_cast<size_t>(k) * bytes % (data.size() - bytes)],
                 static_cast<uint32_t>(bytes));
        s->Release();
    }
    root->Release();
}

void BM_ZipWriteSmall(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    const std::wstring path = Scratch(".zip");
    for (auto _ : state) WriteSmall(path, bytes);
    unlink(platform::WideToUtf8(path).c_str());
    // With 64 KiB streams this is 16 MiB per iteration, as much as the single-stream benchmarks
    // move; with 512 bytes it is 128 KiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSmallStreams * bytes));
}

void BM_ZipReadSmall(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0));
    const std::wstring path = Scratch(".zip");
    // Written before the timed loop with the same names and size that the loop reads back.
    WriteSmall(path, bytes);
    std::vector<unsigned char> buffer(bytes);
    for (auto _ : state) {
        Orvane3::IOVStorage* root = Orvane3::OpenZipStorage(path.c_str());
        for (int k = 0; k < kSmallStreams; ++k) {
            Orvane3::IOVStream* s = nullptr;
            root->OpenStream(SmallName(k).c_str(), &s);
            s->Read(buffer.data(), static_cast<uint32_t>(bytes));
            s->Release();
        }
        root->Release();
    }
    unlink(platform::WideToUtf8(path).c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSmallStreams * bytes));
}

}  // namespace

BENCHMARK(BM_ZipWriteSmall)->Arg(512)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipReadSmall)->Arg(512)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWrite)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipRead)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundWrite)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundRead)->Arg(16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
