// The trigger manager: SPI and queue blocks and their limits, the compile by the trigger
// compiler (the real one, and stand-ins that fail in each way a compile can fail), and the
// writes that reach the analyzer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "DeviceAPI/TriggerManager.h"
#include "sim_rig.h"
#include "testsupport/DriverRig.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

// Copying the bytes avoids reading words at an unaligned address. One to three bytes left over at
// the end are dropped.
std::vector<uint32_t> Words(const std::string& bytes) {
    std::vector<uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// The length of 4 is given explicitly because most small values contain zero bytes, which would
// end a C string early. Bytes are in the host's order: on a little-endian host Word(1) is 01 00 00
// 00.
std::string Word(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// The register writes of the analyzer's log, as (address, bytes), from the given entry on.
std::vector<std::pair<uint32_t, std::string>> AllWrites(sim::Analyzer& a) {
    // Reads and other log entries are skipped and the order of the writes is kept. The tests clear
    // the log before a download, so that the list holds that download alone.
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const auto& e : a.Log())
        if (e.op == sim::LogEntry::kWrite) out.emplace_back(e.address, e.data);
    return out;
}

// The block of an SPI or a queue text.
bool BuildBlock(const std::string& text, TriggerBlock& b, std::wstring& error) {
    // Whatever is not an SPI text goes to the queue builder, so a program text must not be passed
    // here.
    return ClassifyTriggerText(text) == TriggerForm::kSpi ? BuildSpiBlock(text, b, &error)
                                                          : BuildQueueBlock(text, b, &error);
}

// A program folder whose "Trigger" is a shell script.
class FakeCompiler {
public:
    explicit FakeCompiler(const std::string& script)
        : dir_(testsupport::MakeTempFolder("compiler")) {
        const fs::path program = dir_ / "Trigger";
        // The stream is a temporary and closes at the end of this statement. The script is thus
        // complete, and no longer open for writing, before it is made executable and started.
        std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
        chmod(program.c_str(), 0755);
        platform::SetProgramDir(dir_);
    }
    ~FakeCompiler() {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        fs::remove_all(dir_);
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

}  // namespace

TEST(TriggerBlocks, SpiAndQueueImages) {
    struct Case {
        const char* text;
        // For SPI the header holds DATA, CLK, CS, the low 32 mask bits, and a last word with the
        // upper mask bits below and the length above. LEN(8) gives the mask 2^8 - 1 = 255 and 8 *
        // 65536, and TFRAME(1) adds 256 * 65536. For a queue, word 0 is the A value, and the mask
        // and count come from the number of B values.
        std::array<uint32_t, 5> header;
        // An SPI block has one word for each data bit, highest bit first, equal to the DATA value
        // where the bit is 1. 165 is 10100101, so DATA(8) gives 8, 0, 8, 0, 0, 8, 0, 8. A queue
        // block holds the B values themselves, with -1 stored as 0xFFFFFFFF, and nothing from a
        // second line.
        std::vector<uint32_t> words;
    } cases[] = {
        {"//PLUG/SPI/CLK(3);DATA(8);CS(4);LEN(8);MOD(0);TDATA(165);TFRAME(1)",
         {8, 3, 4, 255, (8 + 256) * 65536},
         {8, 0, 8, 0, 0, 8, 0, 8}},
        // 40 bits: the frame mask spills into the second mask word.
        {"//PLUG/SPI/CLK(1);DATA(2);CS(3);LEN(40);MOD(0);TDATA(549755813889);TFRAME(0)",
         {2, 1, 3, 0xFFFFFFFFu, 255 + 40 * 65536},
         [] {
             std::vector<uint32_t> w(40, 0);
             // 549755813889 is 2^39 + 1. With 40 bits sent highest first, bit 39 lands in word 0
             // and bit 0 in word 39.
             w[0] = w[39] = 2;  // bits 39 and 0
             return w;
         }()},
        // Only the first ten characters decide; a text that leaves the pattern counts 0 after.
        {"//PLUG/SPIX", {0, 0, 0, 0, 0}, {}},
        {"//PLUG/SPI/CLK(5);DATA(6);oops", {6, 5, 0, 0, 0}, {}},
        {"//QUEUE/A(7);B(1,2,3)", {7, 0, 0, 7, 3 * 65536}, {1, 2, 3}},
        {"//QUEUE/A(9)", {9, 0, 0, 0, 0}, {}},
        {"//QUEUE/A(7);B(4,-1)\r\nsecond line(5,6)", {7, 0, 0, 3, 2 * 65536}, {4, 0xFFFFFFFFu}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TriggerBlock b;
        std::wstring error;
        ASSERT_TRUE(BuildBlock(c.text, b, error)) << platform::WideToUtf8(error);
        EXPECT_EQ(b.header, c.header);
        EXPECT_EQ(b.words, c.words);
    }
    // The bare prefix is enough to make a queue text, while an SPI prefix one character short
    // falls through to a program, which goes to the compiler.
    EXPECT_EQ(ClassifyTriggerText("//QUEUE"), TriggerForm::kQueue);
    EXPECT_EQ(ClassifyTriggerText("//PLUG/SP"), TriggerForm::kProgram);
}

TEST(TriggerBlocks, TextsTheBlocksCannotCarryAreRefused) {
    std::string many = "//QUEUE/A(1);B(";
    // The values 0 to 48 make 49, one more than a block carries.
    for (int i = 0; i < 49; ++i) many += std::to_string(i) + (i < 48 ? "," : ")");
    struct Case {
        std::string text;
        const char* says;
    } cases[] = {
        {"//PLUG/SPI/CLK(1);DATA(1);CS(1);LEN(49);MOD(0);TDATA(1);TFRAME(0)", "48"},
        {"//PLUG/SPI/CLK(1);DATA(1);CS(1);LEN(-1);MOD(0);TDATA(1);TFRAME(0)", "48"},
        {"//PLUG/SPI/CLK(1);DATA(1);CS(1);LEN(2147483647);MOD(0);TDATA(1);TFRAME(0)", "48"},
        {"//PLUG/SPI/CLK(99999999999);DATA(1)", "does not fit"},
        {many, "at most 48"},
        {"//QUEUE/A", "fewer than three"},
        {"//QUEUE/A(seven);B(1)", "not a 32-bit decimal"},
        {"//QUEUE/A(7);B(1,x2)", "not a 32-bit decimal"},
        {"//QUEUE/A(7);B(4294967296)", "not a 32-bit decimal"},
    };
    // The rows try both sides of the limits: lengths of 49, -1 and the largest 32-bit integer, and
    // 4294967296, which is 2^32 and so one past the largest 32-bit value. The error must name the
    // reason, because that text is what a user sees of a refused trigger.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TriggerBlock b;
        std::wstring error;
        EXPECT_FALSE(BuildBlock(c.text, b, error));
        EXPECT_NE(platform::WideToUtf8(error).find(c.says), std::string::npos)
            << platform::WideToUtf8(error);
    }
    // 48 values still fit.
    many = "//QUEUE/A(1);B(";
    for (int i = 0; i < 48; ++i) many += std::to_string(i) + (i < 47 ? "," : ")");
    TriggerBlock b;
    std::wstring error;
    EXPECT_TRUE(BuildQueueBlock(many, b, &error));
    // 48 values use up the mask: 32 bits here and the 16 low bits of the next word, whose upper
    // half holds the count. A 49th value would run into the count.
    EXPECT_EQ(b.header[3], 0xFFFFFFFFu);
    EXPECT_EQ(b.header[4], 0xFFFFu + 48 * 65536);
}

TEST(TriggerManager, WritesOfEachForm) {
    // The program part of this test needs the real compiler, so the folder is set here and does
    // not depend on which tests ran before.
    platform::SetProgramDir(ORVANE_BIN_DIR);
    rig::SimRig sim;
    const CThessenParam p(*FindModel(L"Jarnel"));
    CTriggerManager manager(false);
    EXPECT_EQ(manager.Text(), kDefaultTriggerText);

    const char* spi = "//PLUG/SPI/CLK(3);DATA(8);CS(4);LEN(2);MOD(0);TDATA(2);TFRAME(0)";
    manager.SetText(spi);
    sim.analyzer().ClearLog();
    ASSERT_TRUE(manager.Download(sim.protocol(), p));
    const std::string header = Word(8) + Word(3) + Word(4) + Word(3) + Word(2 * 65536);
    using W = std::vector<std::pair<uint32_t, std::string>>;
    // The order matters as well as the content: header, control 1, data words, control 2. TDATA(2)
    // in two bits is binary 10, hence the words 8 and 0.
    EXPECT_EQ(AllWrites(sim.analyzer()), (W{{0x82001448, header},
                                            {0x82001440, Word(1)},
                                            {0x82001444, Word(8) + Word(0)},
                                            {0x82001440, Word(2)}}));

    manager.SetText("//QUEUE/A(7);B(1,2,3)");
    sim.analyzer().ClearLog();
    ASSERT_TRUE(manager.Download(sim.protocol(), p));
    const auto queue = AllWrites(sim.analyzer());
    ASSERT_EQ(queue.size(), 4u);
    // A queue goes through the same four steps as SPI but with control values 5 and 6 in place of
    // 1 and 2.
    EXPECT_EQ(queue[1].second, Word(5));
    EXPECT_EQ(Words(queue[2].second), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(queue[3].second, Word(6));

    // A program: compiled by the build's compiler, its image between control 1 and 2.
    const char* program = "bus d=0xF;\nstep0:if(d==5){goto trigger;}";
    manager.SetText(program);
    sim.analyzer().ClearLog();
    ASSERT_TRUE(manager.Download(sim.protocol(), p)) << platform::WideToUtf8(manager.LastError());
    // A program has no header write and uses its own control address, 0x82001400, with the image
    // going to the address 4 above it.
    EXPECT_EQ(AllWrites(sim.analyzer()),
              (W{{0x82001400, Word(1)},
                 {0x82001404, drig::CompiledImage(program, 6052, 500000000)},
                 {0x82001400, Word(2)}}));

    // No text: the default program; a block that cannot be built writes nothing.
    manager.SetText(nullptr);
    EXPECT_EQ(manager.Text(), kDefaultTriggerText);
    manager.SetText("//QUEUE/A(7);B(1,x)");
    sim.analyzer().ClearLog();
    EXPECT_FALSE(manager.Download(sim.protocol(), p));
    // The block is built completely before the first write, so a bad text leaves the analyzer's
    // trigger untouched instead of half replaced.
    EXPECT_TRUE(AllWrites(sim.analyzer()).empty());

    // The 16-channel model starts with its own default and writes programs in one piece.
    CTriggerManager sixteen(true);
    EXPECT_EQ(sixteen.Text(), kDefaultSixteenTriggerText);
    // A null text leads to the general default here too, not back to the text this manager was
    // constructed with.
    sixteen.SetText(nullptr);
    EXPECT_EQ(sixteen.Text(), kDefaultTriggerText);
}

TEST(TriggerManager, TheCompilerIsStartedWithItsArgumentsAndTheTextOnItsInput) {
    rig::SimRig sim;
    // A stand-in that records its arguments and input, and answers one 32-byte record.
    FakeCompiler fake(
        "printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n"
        "cat > \"$(dirname \"$0\")/input\"\n"
        "printf '0123456789abcdef0123456789abcdef'");
    CThessenParam p(*FindModel(L"Jarnel"));
    p.SAMPLEFREQ = 100000000;
    CTriggerManager manager(false);
    // Quotes, a variable and a star would be changed if a shell handled the text on its way.
    // Finding them unaltered in the input file shows that the text goes straight to the compiler.
    const std::string text = "step0:if(true){goto trigger;} \"quoted\" $HOME *";
    manager.SetText(text.c_str());
    ASSERT_TRUE(manager.Download(sim.protocol(), p)) << platform::WideToUtf8(manager.LastError());
    auto read = [&](const char* name) {
        std::ifstream in(fake.dir() / name);
        // Stream-buffer iterators keep spaces and line ends, which formatted reading would skip.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read("args"), "/g|6052|100000000|");
    EXPECT_EQ(read("input"), text);
    // The external clock compiles for 250 MHz; the 16-channel model for version 1016.
    p.SAMPLETYPE = 1;
    ASSERT_TRUE(manager.Download(sim.protocol(), p));
    // SAMPLEFREQ is still 100000000 at this point, so the 250 MHz come from the sample type alone.
    // The new contents also show that the second download ran the compiler again.
    EXPECT_EQ(read("args"), "/g|6052|250000000|");
    CTriggerManager sixteen(true);
    p.SAMPLETYPE = 0;
    // Prepare takes no protocol object, so a text can be compiled without touching an analyzer.
    ASSERT_TRUE(sixteen.Prepare(p));
    EXPECT_EQ(read("args"), "/g|1016|100000000|");
}

TEST(TriggerManager, AFailedCompileWritesNothing) {
    struct Case {
        const char* what;
        // The scripts isolate one failure each. The first prints a well-formed 32-byte record, so
        // its exit code alone condemns it. 8224 bytes are 257 whole records, so just the size
        // limit can refuse them. In the sleeping one, exec makes the started process itself the
        // sleeper, not a child of the shell.
        const char* script;  // null: no compiler at all
        const char* says;
    } cases[] = {
        {"output with a failing exit code", "printf '%032d' 0; echo 'error : row(1)' >&2; exit 1",
         "exit code 1): error : row(1)"},
        {"no output", "exit 0", "image of 0 bytes"},
        {"an image of broken records", "printf '%033d' 0", "image of 33 bytes"},
        {"an image longer than the trigger memory", "head -c 8224 /dev/zero",
         "image of more than 8196"},
        {"a compiler that never finishes", "exec sleep 30", "did not finish"},
        {"no compiler", nullptr, "could not be started"},
    };
    rig::SimRig sim;
    const CThessenParam p(*FindModel(L"Jarnel"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeCompiler> fake;
        if (c.script) {
            fake = std::make_unique<FakeCompiler>(c.script);
        } else {
            fake = std::make_unique<FakeCompiler>("exit 0");
            fs::remove(fake->dir() / "Trigger");
        }
        CTriggerManager manager(false);
        manager.SetCompileTimeout(300);
        sim.analyzer().ClearLog();
        EXPECT_FALSE(manager.Download(sim.protocol(), p));
        EXPECT_NE(platform::WideToUtf8(manager.LastError()).find(c.says), std::string::npos)
            << platform::WideToUtf8(manager.LastError());
        EXPECT_TRUE(AllWrites(sim.analyzer()).empty());
    }
    // The real compiler's messages for a text it rejects.
    CTriggerManager manager(false);
    manager.SetText("step0:if(tru");
    EXPECT_FALSE(manager.Download(sim.protocol(), p));
    EXPECT_NE(platform::WideToUtf8(manager.LastError()).find("Compilation failed."),
              std::string::npos);
    // The log was last cleared in the final pass of the loop, and that pass wrote nothing, so a
    // write found here could come just from the rejected text.
    EXPECT_TRUE(AllWrites(sim.analyzer()).empty());
}
