// ovdecode: decodes a file of raw samples with one of the protocol decoders and prints the
// runs of its output.
//
//   ovdecode --decoder NAME --rate HZ [--set FIELD=VALUE]... [--input INPUT=CHANNEL]... FILE
//
// FILE holds one byte per sample, bit n = channel n.  Every run of the decoded output, gap runs
// included, is printed on a line of its own: "START END 0xCODE" (END one past the last sample,
// CODE in hex).  Exit 0; a bad argument, setting or file gives exit 2 and a message.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(L"cannot read " + platform::Utf8ToWide(file));
    std::vector<uint8_t> samples((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (in.bad()) return Fail(L"cannot read " + platform::Utf8ToWide(file));

    std::vector<ovdecode::DecodedRun> runs;
    std::wstring error;
    if (!ovdecode::DecodeSamples(request, samples.data(), samples.size(), runs, error))
        return Fail(error);

    std::string out;
    out.reserve(runs.size() * 32);
    char line[80];
    for (const auto& run : runs) {
        const int n = std::snprintf(
            line, sizeof line, "%lld %lld 0x%llX\n", static_cast<long long>(run.start),
            static_cast<long long>(run.end), static_cast<unsigned long long>(run.code));
        out.append(line, static_cast<size_t>(n));
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
