// The Trigger program's outputs beyond the case table: the version-0 listing file, image
// limits of each family, and failures to write the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/TempFolder.h"
#include "tl_run.h"

namespace tltest {
namespace {

const std::vector<std::string> kFailedWrite{"error : the trigger image could not be written.",
                                            "Compiler : 1 error(s), 0 warning(s).",
                                            "Compilation failed."};

class TempDir : public testsupport::TempFolder {
public:
    TempDir() : TempFolder("trigger-test"), text_(path().string()) {}
    const std::string& Path() const { return text_; }

private:
    std::string text_;
};

TEST(TriggerListing, WritesCodeFileBesideTheImage) {
    struct Listing {
        const char* input;
        std::vector<std::string> lines;
    };
    const Listing listings[] = {
        {"bus d = 0x0F;\ns0: if (d == 5) {goto trigger;} else {goto s0;}",
         {"0:NEXT", "1:LOAD,10,f", "2:LOAD,40,5", "3:JE,10,40,5", "4:JMP,0", "5:OUT"}},
        // A minimum check of 100 clocks and no maximum check; numbers turn hexadecimal.
        {"bus d = 0x0F;\ns0: if (d == 3 lasts time > 1 us) {goto trigger;}",
         {"0:NEXT", "1:LOAD,10,f", "2:LOAD,40,3", "3:JE,10,40,5", "4:JMP,b", "5:LOAD,2f,0",
          "6:START,2f", "7:NCHG,10", "8:LOAD,40,64", "9:JB,2f,40,b", "a:JMP,c", "b:JMP,0",
          "c:OUT"}},
        // Three events split into three steps; only the first starts with NEXT.
        {"bus d = 0xF;\ns0: if (d == 1 && d == 2 && d == 3) {goto trigger;}",
         {"0:NEXT", "1:LOAD,10,f", "2:LOAD,40,1", "3:JE,10,40,5", "4:JMP,0", "5:JMP,6",
          "6:LOAD,10,f", "7:LOAD,40,2", "8:JE,10,40,a", "9:JMP,0", "a:JMP,b", "b:LOAD,10,f",
          "c:LOAD,40,3", "d:JE,10,40,f", "e:JMP,0", "f:OUT"}},
    };
    for (const Listing& l : listings) {
        SCOPED_TRACE(l.input);
        TempDir dir;
        RunResult r = RunTrigger({"/g", "0", "100000000"}, l.input, dir.Path());
        EXPECT_EQ(r.exit_code, 0);
        std::string listing = ReadFile(dir.Path() + "/code.txt");
        EXPECT_EQ(Lines(listing), l.lines);
        // Each instruction is its opcode word and operand words, 8 bytes each.
        size_t words = 0;
        for (const std::string& line : l.lines)
            words += 1 + static_cast<size_t>(std::count(line.begin(), line.end(), ','));
        EXPECT_EQ(r.out.size(), words * 8);
    }
}

TEST(TriggerListing, UnwritableListingStillSucceeds) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path() + "/code.txt");
    RunResult r = RunTrigger({"/g", "0", "100"}, "s0: if (true) {goto trigger;}", dir.Path());
    EXPECT_EQ(r.exit_code, 0);
    // NEXT, the two loads of the true event, the false block's jump and OUT.
    EXPECT_EQ(r.out.size(), 10u * 8);
}

// A program of n plain steps, each jumping to the next.
std::string Steps(int n, const std::string& condition = "d == 1") {
    std::string text = "bus d = 1;\n";
    for (int i = 0; i < n; ++i)
        text += "s" + std::to_string(i) + ": if (" + condition + ") {goto next;}\n";
    return text;
}

TEST(TriggerLimits, EachFamilyRefusesMoreStepsThanItsImageHolds) {
    struct Limit {
        const char* version;
        int steps;        // the most the image holds
        size_t fullSize;  // the image of that many steps
    };
    const Limit limits[] = {
        {"6052", 256, 8192}, {"1500", 255, 7168}, {"1032", 255, 7168}, {"1016", 15, 512}};
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.version);
        RunResult full = RunTrigger({"/g", l.version, "100000000"}, Steps(l.steps));
        EXPECT_EQ(full.exit_code, 0);
        EXPECT_EQ(full.out.size(), l.fullSize);

        RunResult over = RunTrigger({"/g", l.version, "100000000"}, Steps(l.steps + 1));
        EXPECT_EQ(over.exit_code, 1);
        EXPECT_EQ(over.out, "");
        int row = l.steps + 3;  // the row after the last step
        std::vector<std::string> expected{
            "error : at row(" + std::to_string(row) + "), col(1),the program needs " +
                std::to_string(l.steps + 1) + " steps; the trigger image holds " +
                std::to_string(l.steps) + ".",
            "Compiler : 1 error(s), 0 warning(s).", "Compilation failed."};
        EXPECT_EQ(Lines(over.err), expected);
    }
}

TEST(TriggerLimits, StepsMadeByRewritingCount) {
    // Four steps with lasts become sixteen steps for the 16-channel family.
    RunResult r = RunTrigger({"/g", "1016", "100000000"}, Steps(4, "d == 1 lasts time > 1 us"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(Lines(r.err).empty());
    EXPECT_NE(Lines(r.err)[0].find("the program needs 16 steps; the trigger image holds 15."),
              std::string::npos);
    // Three fit: twelve steps and the closing record.
    RunResult fits = RunTrigger({"/g", "1016", "100000000"}, Steps(3, "d == 1 lasts time > 1 us"));
    EXPECT_EQ(fits.exit_code, 0);
    EXPECT_EQ(fits.out.size(), 13u * 32);
}

TEST(TriggerLimits, SixteenChannelCompareCodes) {
    const std::pair<const char*, char> codes[] = {{"d == 1", 3}, {"d != 1", 6}, {"d < 1", 2},
                                                  {"d > 1", 1},  {"d <= 1", 5}, {"d >= 1", 4},
                                                  {"true", 0},   {"false", 0}};
    for (const auto& [condition, code] : codes) {
        SCOPED_TRACE(condition);
        RunResult r = RunTrigger({"/g", "1016", "100000000"}, std::string("bus d = 3;\na: if (") +
                                                                  condition + ") {goto trigger;}");
        ASSERT_EQ(r.out.size(), 64u);
        EXPECT_EQ(r.out[0x0c], code);
    }
}

TEST(TriggerOutput, FailedImageWriteIsAFailure) {
    for (StdoutMode mode : {StdoutMode::kClosed, StdoutMode::kFull}) {
        RunResult r =
            RunTrigger({"/g", "6052", "250000000"}, "s0: if (true) {goto trigger;}", "", mode);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(Lines(r.err), kFailedWrite);
    }
}

TEST(TriggerOutput, CheckOnlyWritesNothingSoAClosedOutputIsFine) {
    RunResult r = RunTrigger({"-s", "6052", "250000000"}, "s0: if (true) {goto trigger;}", "",
                             StdoutMode::kClosed);
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
}  // namespace tltest
