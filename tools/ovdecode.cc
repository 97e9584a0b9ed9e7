// ovdecode: decodes a file of raw samples with one of the protocol decoders and prints the
// runs of its output.
//
//   ovdecode --decoder NAME --rate HZ [--set FIELD=VALUE]... [--input INPUT=CHANNEL]... FILE
//
// FILE holds one byte per sample, bit n = channel n.  Every run of the decoded output, gap runs
// included, is printed on a line of its own: "START END 0xCODE" (END one past the last sample,
// CODE in hex).  Exit 0; a bad argument, setting or file gives exit 2 and a message.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <cstring>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/number.h"
#include "platform/text.h"
#include "tools/DecodeRun.h"

namespace {

int Fail(const std::wstring& message) {
    std::cerr << "ovdecode: " << platform::WideToUtf8(message) << "\n"
              << "usage: ovdecode --decoder SPI|CAN|UART|IIC --rate HZ [--set FIELD=VALUE]... "
                 "[--input INPUT=CHANNEL]... FILE\n";
    return 2;
}

// Writes the number at `out` and returns the end: decimal, or upper-case hexadecimal without
// leading zeros.  The digits are written in place from the last, two at a time.
char* PutDecimal(char* out, uint64_t v) {
    static const char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    static const uint64_t kPowers[20] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000,
                                         1000000000000000000,
                                         10000000000000000000u};
    // The digits: log10 from the bit width (1233 / 4096 is just above log10(2)), one less below
    // the power of ten it names.
    const int t = (std::bit_width(v) * 1233) >> 12;
    const int n = v == 0 ? 1 : t + (v >= kPowers[t] ? 1 : 0);
    char* p = out + n;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + (v % 100) * 2, 2);
        v /= 100;
    }
    if (v >= 10) {
        std::memcpy(p - 2, kPairs + v * 2, 2);
    } else {
        p[-1] = static_cast<char>('0' + v);
    }
    return out + n;
}

char* PutHex(char* out, uint64_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    const int n = v ? (std::bit_width(v) + 3) / 4 : 1;
    for (int i = n - 1; i >= 0; --i) {
        out[i] = kDigits[v & 0xF];
        v >>= 4;
    }
    return out + n;
}

bool SplitPair(const std::string& text, std::wstring& key, std::wstring& value) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    key = platform::Utf8ToWide(text.substr(0, eq));
    value = platform::Utf8ToWide(text.substr(eq + 1));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The tool stands beside the installed tree: its libraries are those of build/bin.
    const std::filesystem::path installed = platform::ProgramDir().parent_path() / "bin";
    if (std::filesystem::exists(installed / "Quorril.so")) platform::SetProgramDir(installed);

    ovdecode::DecodeRequest request;
    std::string file;
    bool haveRate = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--decoder") {
            if (!next(value)) return Fail(L"--decoder needs a name");
            request.decoder = platform::Utf8ToWide(value);
        } else if (arg == "--rate") {
            if (!next(value) ||
                !platform::ParseDoubleExact(platform::Utf8ToWide(value), request.rate))
                return Fail(L"--rate needs a number of samples per second");
            haveRate = true;
        } else if (arg == "--set") {
            std::wstring k, v;
            if (!next(value) || !SplitPair(value, k, v)) return Fail(L"--set needs FIELD=VALUE");
            request.settings.emplace_back(k, v);
        } else if (arg == "--input") {
            std::wstring k, v;
            int64_t channel = -1;
            if (!next(value) || !SplitPair(value, k, v) || !platform::ParseInt64Exact(v, channel))
                return Fail(L"--input needs INPUT=CHANNEL");
            request.inputs.emplace_back(k, static_cast<int>(std::clamp<int64_t>(channel, -1, 8)));
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail(L"unknown option " + platform::Utf8ToWide(arg));
        } else if (file.empty()) {
            file = arg;
        } else {
            return Fail(L"more than one file given");
        }
    }
    if (request.decoder.empty()) return Fail(L"no --decoder given");
    if (!haveRate) return Fail(L"no --rate given");
    if (file.empty()) return Fail(L"no sample file given");

    // The samples are mapped, not copied: captures are large.
    // Opened without waiting: a FIFO would hold the open until a writer came.  Only a regular
    // file is mapped.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return Fail(L"cannot read " + platform::Utf8ToWide(file));
    }
    const size_t size = static_cast<size_t>(st.st_size);
    const uint8_t* samples = nullptr;
    void* mapped = MAP_FAILED;
    if (size > 0) {
        mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped == MAP_FAILED) {
            ::close(fd);
            return Fail(L"cannot read " + platform::Utf8ToWide(file));
        }
        samples = static_cast<const uint8_t*>(mapped);
    }
    ::close(fd);

    // The lines are formatted into a buffer of its own size and written each time it fills.
    constexpr size_t kLine = 20 + 1 + 20 + 3 + 16 + 1;  // the longest line
    constexpr size_t kBuffer = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    char* at = buffer.get();
    bool written = true;
    auto flush = [&] {
        const size_t n = static_cast<size_t>(at - buffer.get());
        written = written && std::fwrite(buffer.get(), 1, n, stdout) == n;
        at = buffer.get();
    };
    const auto print = [&](std::span<const ovdecode::DecodedRun> batch) {
        for (const auto& run : batch) {
            if (at + kLine > buffer.get() + kBuffer) flush();
            at = PutDecimal(at, static_cast<uint64_t>(run.start));
            *at++ = ' ';
            at = PutDecimal(at, static_cast<uint64_t>(run.end));
            *at++ = ' ';
            *at++ = '0';
            *at++ = 'x';
            at = PutHex(at, run.code);
            *at++ = '\n';
        }
    };
    // Once everything is printed the program ends at once: releasing the decoder, its
    // libraries and the data sets would change nothing this program leaves behind.
    const auto finished = [&] {
        flush();
        std::_Exit(written && std::fflush(stdout) == 0 ? 0 : 2);
    };
    // The samples are let go as soon as the decoder has them (releasing a large mapping takes a
    // while, better spent while the decoder runs than at the end).
    const auto filled = [&] {
        if (mapped != MAP_FAILED) ::munmap(mapped, size);
        mapped = MAP_FAILED;
    };
    std::wstring error;
    const bool decoded =
        ovdecode::DecodeSamples(request, samples, size, print, error, finished, filled);
    if (mapped != MAP_FAILED) ::munmap(mapped, size);
    if (!decoded) return Fail(error);
    flush();
    return written && std::fflush(stdout) == 0 ? 0 : 2;
}
