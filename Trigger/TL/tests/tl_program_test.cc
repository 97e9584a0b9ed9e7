// Runs the built Trigger program over a table of cases: trigger text on standard input,
// then standard output byte for byte, the error stream line for line and the exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tl_records.h"
#include "tl_run.h"

namespace tltest {
namespace {

using Lines_t = std::vector<std::string>;

// One row of the kCases table, filled by position. Both input and out are strings and would still
// compile if swapped, so the order of the fields matters. A row drives a single run of the
// program: args and input go in, and out, err and exit_code are what must come back.
struct Case {
    // Becomes the last part of the test's name in the instantiation below, so it has to be unique
    // in the table and, by GoogleTest's rule, made of letters, digits and underscores. PrintTo
    // also shows it for a failing case in place of the whole struct.
    const char* name;
    // Holds the arguments after the program path, which RunTrigger puts in front itself. The cases
    // expect an image for the options /g and xg, but only a check for /G, g, /gx and the empty
    // string, so what selects generation in them is a two-character option with a lower-case g
    // second.
    std::vector<std::string> args;
    // Kept as a std::string so that the text can contain a zero byte. NulByteIsNotTheEnd passes
    // the length 31 for that reason: 29 characters of step text, the zero byte and an x. Built
    // from the bare literal, the string would stop at 29 and lose the bytes under test.
    std::string input;
    // Put together with the builders in tl_records.h, and empty in the rows that must write
    // nothing: usage errors, checks without generation and failed compilations. The length follows
    // from the record layout: TwoSteps1016 expects two step records and a closing one of 32 bytes
    // each, 96 in all, while Listing expects 14 code words of 8 bytes, 112 in all.
    std::string out;  // the expected image
    Lines_t err;      // the expected messages
    // Goes with the helper that fills err: 0 with Ok, 1 with Failed and 2 with kUsage. Nothing
    // derives it from err, so a row whose outcome changes needs both edited.
    int exit_code;
};

// Builds the totals line that stands just before the verdict: Totals(2, 0) gives "Compiler : 2
// error(s), 0 warning(s).". Both counts appear even when they are zero, and the wording is the
// same for a count of 1.
std::string Totals(int errors, int warnings) {
    return "Compiler : " + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
           " warning(s).";
}
// Expected messages of a run that succeeds: the given lines, the totals with zero errors, then the
// verdict. The warnings are not counted from the list, so a row that lists one has to pass the
// number too, as WarningsOnly does. With no arguments the result is just the two closing lines.
Lines_t Ok(Lines_t before = {}, int warnings = 0) {
    before.push_back(Totals(0, warnings));
    before.push_back("Compilation suceeded.");
    return before;
}
// Counterpart of Ok for a run that ends with exit code 1. The number of errors is a separate
// parameter because a message need not count as one: a refused version prints its line, yet the
// totals say 0 errors, as in Version1023. SemanticErrorsGoOn lists two messages and passes 2.
Lines_t Failed(Lines_t before, int errors) {
    before.push_back(Totals(errors, 0));
    before.push_back("Compilation failed.");
    return before;
}
// Arguments for generating code, at 250 MHz unless a row depends on another rate. The version is
// text so that a row can pass a number beyond 32 bits: 4294973348 is 4294967296 + 6052, and
// VersionWraps expects the same image as for 6052. The frequency is text as well, which lets
// FrequencyFraction pass 250000000.7.
std::vector<std::string> G(const char* version, const char* frequency = "250000000") {
    // The rate decides the clock counts expected in the image. At 250 MHz the 2 us in
    // FrequencyFraction become 250 * 2 = 500. Timer6000At100MHz expects 400 for the same time,
    // which is 200 counts per microsecond; at that pace the 30 S in TimerOverflow6000 come to
    // 6000000000, over the 32-bit limit of 4294967295.
    return {"/g", version, frequency};
}
// The whole error stream when fewer than three arguments are given; no totals or verdict follow.
// This constant and kMissingJumpWarning have to stay above kCases: they are constructed at
// start-up, which runs from top to bottom within one source file, and the table copies them.
const Lines_t kUsage{"usage:", "trigger -option version frequency", "-g generating code",
                     "-s check syntax"};
// A valid program of one step, used where the arguments are what is tested. The bus mask 0xF0
// starts at bit 4, so the 5 in the condition has to appear in the image as 5 << 4 = 0x50, next to
// the mask. SingleStep1500 expects the same pair in the 28-byte record.
const char* kPlain = "bus d = 0xF0;\na: if (d == 5) {goto trigger;}\n";
// The true list has an action but no goto, which draws a warning and not an error, so the image is
// still written and the exit code is 0. FalseListWithoutJump covers the same gap in an else list.
const char* kMissingJump = "bus d = 1;\nA: if (d == 1) { counter[0].inc; }\n";
// Repeats the label of kMissingJump, capital A included, so the two have to change together.
const std::string kMissingJumpWarning =
    "warning : Step [A] miss true jump action,assume jump to self.";

// Expected message for a qualifier that the analyzer's record cannot hold. The label [a] is fixed,
// so the failing step of the row has to be called a. The column is not a plain character position:
// colons and brackets are left out of the count, and the value is one past the end of the whole
// qualifier, its number and unit included.
std::string Dropped(int row, int col, const char* qualifier) {
    // Take "a: if (c goes rising delay 1 us)" on row 2. With the blanks counted, a ends at 1, if
    // at 4, c at 6, goes at 11, rising at 18, delay at 24, the 1 at 26 and us at 29. The next
    // column is 30, hence Dropped(2, 30, "delay").
    return "error : at row(" + std::to_string(row) + "), col(" + std::to_string(col) +
           "),Step [a] the qualifier (" + qualifier +
           ") of this event cannot be encoded for this analyzer.";
}

// Control words of the 32-channel records that many cases share.
constexpr uint32_t kLevelEqual = 0x08224400;  // compare 2, level test, counter/timer unused

// clang-format off
const Case kCases[] = {
    // The command line.
    {"NoArguments", {}, kPlain, "", kUsage, 2},
    {"TwoArguments", {"/g", "6052"}, kPlain, "", kUsage, 2},
    {"CheckOnly", {"-s", "6052", "250000000"}, kPlain, "", Ok(), 0},
    {"UpperCaseG", {"/G", "6052", "250000000"}, kPlain, "", Ok(), 0},
    {"LoneG", {"g", "6052", "250000000"}, kPlain, "", Ok(), 0},
    {"MoreAfterG", {"/gx", "6052", "250000000"}, kPlain, "", Ok(), 0},
    {"EmptyOption", {"", "6052", "250000000"}, kPlain, "", Ok(), 0},
    {"AnyCharacterThenG", {"xg", "6052", "250000000", "ignored"}, kPlain,
     R6000(0xF0, 0x50, 0, 0, 0, 0, 0x1000, 0, kLevelEqual), Ok(), 0},
    {"VersionWraps", G("4294973348"), kPlain,
     R6000(0xF0, 0x50, 0, 0, 0, 0, 0x1000, 0, kLevelEqual), Ok(), 0},
    {"Version1023", G("1023"), kPlain, "",
     Failed({"Version : 1023 is NOT supported currently."}, 0), 1},
    {"Version1025", G("1025"), kPlain, "",
     Failed({"Version : 1025 is NOT supported currently."}, 0), 1},
    {"Version3000", G("3000"), kPlain, "",
     Failed({"Version : 3000 is NOT supported currently."}, 0), 1},
    {"Version5999", G("5999"), kPlain, "",
     Failed({"Version : 5999 is NOT supported currently."}, 0), 1},
    {"SyntaxErrorBeforeVersion", G("5999"), "a: if (true) {}", "",
     Failed({"error : at row(1), col(11),syntax error"}, 1), 1},
    {"WarningsOnly", G("6052"), kMissingJump,
     R6000(1, 1, 0, 0, 0, 0, 0x0400, 0, kLevelEqual), Ok({kMissingJumpWarning}, 1), 0},
    {"FalseListWithoutJump", G("6052"),
     "bus d = 1;\nA: if (d == 1) { goto B; } else { timer[0].start; }\nB: if (true) {goto A;}",
     R6000(1, 1, 0, 0, 0, 0, 0x0001, 0x0100, kLevelEqual) +
         R6000(0, 0, 0, 0, 0, 0, 0, 0x0001, 0x08224200),
     Ok({"warning : Step [A] miss false jump action,assume jump to self."}, 1), 0},
    // The frequency: a fraction is cut off; rates above 2^32 - 1 Hz keep their value.
    {"FrequencyFraction", G("6052", "250000000.7"), "a: if (timer[0] < 2 us) {goto trigger;}",
     R6000(0, 0, 0, 0, 0, 500, 0x1000, 0, 0x0D800000), Ok(), 0},
    {"FrequencyAbove32Bits", G("6052", "5000000000"), "a: if (timer[0] < 1000 DOT) {goto trigger;}",
     R6000(0, 0, 0, 0, 0, 40, 0x1000, 0, 0x0D800000), Ok(), 0},

    // Scanner and parser messages carry the row and column.
    {"EmptyInput", G("6052"), "", "", Failed({"error : at row(1), col(1),syntax error"}, 1), 1},
    {"EndsAfterDeclaration", G("6052"), "bus d = 1;", "",
     Failed({"error : at row(1), col(10),syntax error"}, 1), 1},
    {"ErrorAfterBlanksTabsComment", G("6052"), "bus d = 1;\n  \t// c", "",
     Failed({"error : at row(2), col(8),syntax error"}, 1), 1},
    {"SingleCharactersDoNotCount", G("6052"), "step0:if(true){goto trigger;}}", "",
     Failed({"error : at row(1), col(24),syntax error"}, 1), 1},
    {"CapitalisedKeywordIsIdentifier", G("6052"), "step0:If(true){goto trigger;}", "",
     Failed({"error : at row(1), col(8),syntax error"}, 1), 1},
    {"RowsWithLineFeeds", G("6052"), "bus d = 1;\n\nx: if (y == 1) {goto trigger;}", "",
     Failed({"error : at row(3), col(7),symbol [y] is not a bus."}, 1), 1},
    {"RowsWithCarriageReturns", G("6052"), "bus d = 1;\r\n\r\nx: if (y == 1) {goto trigger;}", "",
     Failed({"error : at row(3), col(7),symbol [y] is not a bus."}, 1), 1},
    {"LoneCarriageReturn", G("6052"), "step0:if(true)\r{goto trigger;}", "",
     Failed({"error : at row(1), col(12),syntax error"}, 1), 1},
    {"NulByteIsNotTheEnd", G("6052"), std::string("step0:if(true){goto trigger;}\0x", 31), "",
     Failed({"error : at row(1), col(24),syntax error"}, 1), 1},
    {"HighByte", G("6052"), "step0:if(true){goto trigger;}\xC4", "",
     Failed({"error : at row(1), col(24),syntax error"}, 1), 1},
    {"LongCommentAndNumberList", G("0"),
     "// " + std::string(200, 'c') + "\nbus d = 0xF;\na: if (d present \"1 2 3" +
     std::string(150, ' ') + " 0x4\") {goto trigger;}",
     Words({12, 1, 16, 0xF, 1, 64, 0, 3, 0, 14}), Ok(), 0},
    {"SemanticErrorsGoOn", G("6052"),
     "bus d = 0xFF;\na: if (d[8] == 1 && timer[0] < 10 sec) {goto trigger;}", "",
     Failed({"error : at row(2), col(8),bus index over flow.",
             "error : at row(2), col(32),symbol [sec] is not a time unit."}, 2), 1},
    // A number that does not fit in 32 bits is refused where it stands, not wrapped.
    {"DecimalPast32Bits", G("6052"), "bus d = 0xFFFFFFFF;\na: if (d == 4294967312) {goto trigger;}",
     "", Failed({"error : at row(2), col(21),integer [4294967312] does not fit in 32 bits."}, 1),
     1},
    {"HexadecimalPast32Bits", G("6052"), "bus d = 0x100000000;\na: if (d == 1) {goto trigger;}",
     "", Failed({"error : at row(1), col(20),integer [0x100000000] does not fit in 32 bits."}, 1),
     1},
    {"LongZeroPaddedNumberFits", G("6052"),
     "bus d = 0x00000000F0;\na: if (d == 0000000000005) {goto trigger;}",
     R6000(0xF0, 0x50, 0, 0, 0, 0, 0x1000, 0, kLevelEqual), Ok(), 0},
    {"LargestNumberFits", G("6052"), "bus d = 4294967295;\na: if (d == 0xFFFFFFFF) {goto trigger;}",
     R6000(0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0x1000, 0, kLevelEqual), Ok(), 0},
    {"SequenceNumberPast32Bits", G("6052"),
     "bus d = 0xF;\na: if (d present \"1 99999999999 3\") {goto trigger;}", "",
     Failed({"error : at row(2), col(33),integer [99999999999] does not fit in 32 bits."}, 1), 1},
    {"RedefinedLabel", G("6052"), "a: if(true){goto trigger;}\na: if(true){goto trigger;}", "",
     Failed({"error :  at row(2), a is redefined."}, 1), 1},
    {"SpiBlockIsNotTriggerText", G("6052"),
     "//PLUG/SPI/CLK(3);DATA(8);CS(4);LEN(100000);MOD(0);TDATA(165);TFRAME(1)", "",
     Failed({"error : at row(1), col(72),syntax error"}, 1), 1},

    // Step checks: every problem of every step in one run, each with its row.
    {"CheckerErrorsTogether", G("6052"),
     "bus d = 1;\na: if (timer[1] == 5 ms) {goto trigger;}\n"
     "b: if (true) {counter[2].inc; goto Next;}\n",
     "", Failed({"error :  at row(2), timer over flow with index=1.",
                 "error :  at row(3), counter over flow with index=2.",
                 "error :  at row(3), [Next] is not a valid label."}, 3), 1},
    {"GotoBusName", G("6052"), "bus bus1 = 1;\na: if (true) {goto bus1;}", "",
     Failed({"error :  at row(2), [bus1] is not a valid label."}, 1), 1},
    {"BusOverflow", G("6052"), "bus d = 7;\na: if (d == 8) {goto trigger;}", "",
     Failed({"error :  at row(2), bus over flow with value=8."}, 1), 1},
    {"SingleChannelEither", G("6052"), "bus c = 4;\na: if (c == 2) {goto trigger;}",
     R6000(4, 2, 0, 0, 0, 0, 0x1000, 0, kLevelEqual), Ok(), 0},
    {"SingleChannelThree", G("6052"), "bus c = 4;\na: if (c == 3) {goto trigger;}", "",
     Failed({"error :  at row(2), bus over flow with value=3."}, 1), 1},
    {"RelativeLabels", G("6052"),
     "bus d = 0xF;\na: if (d == 1) {goto next;} else {goto pre;}\n"
     "b: if (d == 2) {goto pre;} else {goto self;}\n"
     "c: if (d == 3) {goto next;} else {goto external;}\n",
     R6000(0xF, 1, 0, 0, 0, 0, 1, 0, kLevelEqual) +
         R6000(0xF, 2, 0, 0, 0, 0, 0, 1, kLevelEqual) +
         R6000(0, 0, 0, 0, 0, 0, 0, 0, 0x20), Ok(), 0},

    // Version 0: the intermediate code (the listing is checked separately).
    {"Listing", G("0", "100"), "bus d = 0x0F;\ns0: if (d == 5) {goto trigger;} else {goto s0;}",
     Words({12, 1, 16, 0xF, 1, 64, 5, 4, 16, 64, 5, 3, 0, 14}), Ok(), 0},

    // Versions 6000 to 7999.
    {"TwoSteps6000", G("6052"),
     "bus d = 0xF0;\na: if (d == 5) {goto b;}\nb: if (d != 5) {goto trigger;}",
     R6000(0xF0, 0x50, 0, 0, 0, 0, 0x0001, 0x0000, kLevelEqual) +
         R6000(0xF0, 0x50, 0, 0, 0, 0, 0x1000, 0x0001, 0x08224E00), Ok(), 0},
    {"Rising6000", G("6052"), "bus clk = 0x100;\na: if (clk goes rising) {goto trigger;}",
     R6000(0x100, 0x100, 0, 0, 0, 0, 0x1000, 0, 0x00227480), Ok(), 0},
    {"Either6000", G("6052"), "bus clk = 0x100;\na: if (clk goes either) {goto trigger;}",
     R6000(0x100, 0, 0, 0, 0, 0, 0x1000, 0, 0x00227240), Ok(), 0},
    {"LevelAndFalling6000", G("6052"),
     "bus d = 0xF;\nbus clk = 0x100;\na: if (d == 1 && clk goes falling) {goto trigger;}",
     R6000(0xF, 1, 0, 0x100, 0, 0, 0x1000, 0, 0x00224410), Ok(), 0},
    {"LevelAndEdgeExclusive6000", G("6052"),
     "bus d = 0xF;\nbus clk = 0x1;\na: if (d == 1 && clk goes falling) {goto trigger;}", "",
     Failed({"error :  at row(3), Step [a] has mutually exclusive events."}, 1), 1},
    {"MergeDisjoint6000", G("6052"),
     "bus d = 0xF;\nbus e = 0xF0;\na: if (d == 1 && e == 2) {goto trigger;}",
     R6000(0xFF, 0x21, 0, 0, 0, 0, 0x1000, 0, kLevelEqual), Ok(), 0},
    {"SameBusPair6000", G("6052"), "bus d = 0xF;\na: if (d == 1 && d == 2) {goto trigger;}",
     R6000(0xF, 1, 2, 0, 0, 0, 0x1000, 0, 0x00026480), Ok(), 0},
    {"OrSplit6000", G("6052"),
     "bus d = 0xF;\nbus e = 0xF0;\na: if (d == 1 || e == 2) {goto trigger;}",
     R6000(0xF, 1, 0, 0, 0, 0, 0x1000, 0x0001, kLevelEqual) +
         R6000(0xF0, 0x20, 0, 0, 0, 0, 0x1000, 0x0000, kLevelEqual), Ok(), 0},
    {"LastsAt500MHz", G("6052", "500000000"),
     "bus d = 0xF;\na: if (d == 3 lasts time > 1 us) {goto trigger;}",
     R6000(0xF, 3, 0, 250, 0xFFFFFFFF, 0, 0x1000, 0, 0x02378400), Ok(), 0},
    {"LastsAt100MHz", G("6052", "100000000"),
     "bus d = 0xF;\na: if (d == 3 lasts time > 1 us) {goto trigger;}",
     R6000(0xF, 3, 0, 100, 0xFFFFFFFF, 0, 0x1000, 0, 0x02378400), Ok(), 0},
    {"LastsBoundsAbove4Seconds", G("6052"),
     "bus d = 0xF;\na: if (d == 3 lasts 5 S < time < 10 S) {goto trigger;}",
     R6000(0xF, 3, 0, 1250000000, 2500000000u, 0, 0x1000, 0, 0x02378400), Ok(), 0},
    {"Timer6000At100MHz", G("6052", "100000000"), "a: if (timer[0] < 2 us) {goto trigger;}",
     R6000(0, 0, 0, 0, 0, 400, 0x1000, 0, 0x0D800000), Ok(), 0},
    {"Occurs6000", G("6052"), "bus d = 0xF;\na: if (d == 1 occurs 10 times) {goto trigger;}",
     R6000(0xF, 1, 0, 0, 0, 9, 0x1400, 0, 0x04424400), Ok(), 0},
    {"OccursWithCounterClear6000", G("6052"),
     "bus d = 0xF;\na: if (d == 1 occurs 10 times) {counter[0].clear; goto trigger;}",
     R6000(0xF, 1, 0, 0, 0, 9, 0x1C00, 0, 0x04424400), Ok(), 0},
    {"External6000", G("6052"),
     "bus d = 0xF;\na: if (d == 1) {goto external;} else {timer[0].start; goto a;}",
     R6000(0, 0, 0, 0, 0, 0, 0, 0x0100, 0x20), Ok(), 0},
    {"PresentRefused6000", G("6052"), "bus d = 0xF;\na: if (d present \"1 2\") {goto trigger;}",
     "", Failed({"error : at row(2), col(21),Step [a] a data sequence (present) cannot be "
                 "encoded for this analyzer."}, 1), 1},
    // A qualifier the record cannot hold is refused where it stands, never left out: the
    // trigger would fire at the first edge or the first match.
    {"OccursOnAnEdgeRefused6000", G("6052"),
     "bus c = 0x100;\na: if (c goes rising occurs 3 times) {goto trigger;}", "",
     Failed({Dropped(2, 34, "occurs")}, 1), 1},
    {"DelayOnAnEdgeRefused6000", G("6052"),
     "bus c = 0x100;\na: if (c goes rising delay 1 us) {goto trigger;}", "",
     Failed({Dropped(2, 30, "delay")}, 1), 1},
    {"ChangedInATwoTestRecordRefused6000", G("6052"),
     "bus d = 0xF;\na: if (d == 1 changed && d == 2) {goto trigger;}", "",
     Failed({Dropped(2, 20, "changed")}, 1), 1},
    {"ChangedBesideAnEdgeRefused6000", G("6052"),
     "bus d = 0xF;\nbus c = 0x100;\na: if (d == 1 changed && c goes rising) {goto trigger;}", "",
     Failed({Dropped(3, 20, "changed")}, 1), 1},
    {"ChangedMerged6000", G("6052"),
     "bus d = 0xF;\nbus e = 0xF0;\na: if (d == 1 changed && e == 2) {goto trigger;}",
     R6000(0xFF, 0x21, 0, 0, 0, 0, 0x1000, 0, kLevelEqual & ~(1u << 27)), Ok(), 0},
    {"TimerOverflow6000", G("6052", "100000000"), "a: if (timer[0] < 30 S) {goto trigger;}", "",
     Failed({"error : at row(1), col(19),the time does not fit the trigger's 32-bit counter."}, 1), 1},
    {"OccursZero6000", G("6052"), "bus d = 0xF;\na: if (d == 1 occurs 0 times) {goto trigger;}",
     "", Failed({"error : at row(2), col(27),an event cannot occur 0 times."}, 1), 1},

    // Versions 1032 and 1232 to 2999.
    {"TwoTests1500", G("1500"), "bus d = 0xF0;\na: if (d == 5 && d != 7) {goto trigger;}",
     R1232(0xF0, 0x50, 0x70, 0, 0x172, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"TwoTests1032", G("1032"), "bus d = 0xF0;\na: if (d == 5 && d != 7) {goto trigger;}",
     R1232(0xF0, 0x50, 0x70, 0, 0x7A, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"SingleStep1500", G("1500"), kPlain,
     R1232(0xF0, 0x50, 0, 0, 2, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"SyncForm1500", G("2999"),
     "bus d = 0xF;\nbus clk = 0x100;\na: if (d == 1 && clk goes rising) {goto trigger;}",
     R1232(0x10F, 0x101, 1, 0, 0x41A2, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"Either1232", G("1232"), "bus clk = 0x100;\na: if (clk goes either) {goto trigger;}",
     R1232(0x100, 0, 0, 0, 0x4001, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"Falling1232", G("1232"), "bus clk = 0x100;\na: if (clk goes falling) {goto trigger;}",
     R1232(0x100, 0, 0, 0, 0x4002, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"EventAndTimer1500", G("1500"),
     "bus d = 0xF;\na: if (d == 3 && timer[0] < 5 us) {goto trigger;}",
     R1232(0xF, 3, 0, 500, 0x3802, 0x1001, 0) + Closing1232(1), Ok(), 0},
    {"Occurs1500", G("1500"), "bus d = 0xF;\na: if (d == 3 occurs 4 times) {goto trigger;}",
     R1232(0, 0, 0, 0, 0x1, 0xC01, 0) + R1232(0xF, 3, 0, 0, 0x2, 0x403, 1) +
         R1232(0xF, 3, 0, 0, 0x4002, 0x403, 2) + R1232(0, 0, 0, 4, 0xA00, 0x1C04, 2) +
         Closing1232(4), Ok(), 0},
    {"LastsMinimum1500", G("1500"),
     "bus d = 0xF;\na: if (d == 1 lasts time > 1 us) {goto trigger;}",
     R1232(0, 0, 0, 0, 0x1, 0x101, 0) + R1232(0xF, 1, 0, 0, 0x2, 0x302, 0x300) +
         R1232(0xF, 1, 0, 100, 0x3802, 0x2, 0x3) + R1232(0xF, 1, 0, 0, 0x2, 0x1004, 0) +
         Closing1232(4), Ok(), 0},
    {"CounterWithTimerSplit1500", G("1500"),
     "a: if (counter[0] == 3 && timer[0] > 1 us) {goto trigger;}",
     R1232(0, 0, 0, 3, 0x400, 0x1, 0) + R1232(0, 0, 0, 100, 0x1600, 0x1002, 0) +
         Closing1232(2), Ok(), 0},
    {"DelayRefused1500", G("1500"), "bus d = 0xF;\na: if (d == 1 delay 1 us) {goto trigger;}", "",
     Failed({Dropped(2, 23, "delay")}, 1), 1},
    {"ChangedInAMergedTestRefused1500", G("1500"),
     "bus d = 0xF;\nbus e = 0xF0;\na: if (d == 1 changed && e == 2) {goto trigger;}", "",
     Failed({Dropped(3, 20, "changed")}, 1), 1},
    {"TimerOverflow1500", G("1500"), "a: if (timer[0] < 50 S) {goto trigger;}", "",
     Failed({"error : at row(1), col(19),the time does not fit the trigger's 32-bit counter."}, 1), 1},

    // Versions 1016 and 1024.
    {"TwoSteps1016", G("1016"), "bus d = 0xF;\na: if (d == 3) {goto b;}\nb: if (d != 3) {goto trigger;}",
     R1016(1, 0, 0, 0, 0xF, 3, 3, 0, 0x18) + R1016(2, 1, 0x10, 0, 0xF, 3, 6, 0, 0x18) +
         Closing1016(2), Ok(), 0},
    {"Flags1024", G("1024"),
     "a: if (true) {counter[0].inc; timer[0].start; goto trigger;} else {counter[0].clear; goto a;}",
     R1016(1, 0, 0x1A, 0x01, 0, 0, 0, 0, 0x18) + Closing1016(1), Ok(), 0},
    {"Rising1016", G("1016"), "bus clk = 0x1;\na: if (clk goes rising) {goto trigger;}",
     R1016(1, 0, 0, 0, 1, 0, 3, 0, 0x18) + R1016(2, 1, 0x10, 0, 1, 1, 3, 0, 0x18) +
         Closing1016(2), Ok(), 0},
    {"LevelAndRising1016", G("1016"),
     "bus d = 0x6;\nbus clk = 0x1;\na: if (d == 2 && clk goes rising) {goto trigger;}",
     R1016(1, 0, 0, 0, 7, 4, 3, 0, 0x18) + R1016(2, 1, 0x10, 0, 7, 5, 3, 0, 0x18) +
         Closing1016(2), Ok(), 0},
    {"OccursAndPlainStep1016", G("1016"),
     "bus d = 0xF;\na: if (d == 5 occurs 3 times) {goto b;}\nb: if (d == 1) {goto trigger;}",
     R1016(1, 0, 0x01, 0, 0, 0, 0, 0, 0x18) + R1016(2, 1, 0, 0, 0xF, 5, 3, 0, 0x18) +
         R1016(2, 3, 0, 0x02, 0xF, 5, 3, 0, 0x18) + R1016(4, 1, 0x01, 0, 0, 0, 0, 3, 0x0C) +
         R1016(5, 4, 0x10, 0, 0xF, 1, 3, 0, 0x18) + Closing1016(5), Ok(), 0},
    {"Timer1016", G("1016", "100000000"), "a: if (timer[0] < 2 us) {goto trigger;}",
     R1016(1, 0, 0x10, 0, 0, 0, 0, 200, 0x02) + Closing1016(1), Ok(), 0},
    {"LastsBothBounds1016", G("1016", "100000000"),
     "bus d = 1;\na: if (d == 1 lasts 1 us < time < 3 us) {goto trigger;}",
     R1016(1, 1, 0x04, 0x04, 0, 0, 0, 0, 0x18) + R1016(2, 1, 0x08, 0x04, 1, 1, 3, 0, 0x18) +
         R1016(2, 3, 0, 0x0C, 1, 1, 3, 300, 0x02) + R1016(1, 4, 0x04, 0, 0, 0, 0, 300, 0x04) +
         R1016(5, 1, 0x10, 0x04, 0, 0, 0, 100, 0x04) + Closing1016(5), Ok(), 0},
    {"SameBusPairSplit1016", G("1016"), "bus d = 0xF;\na: if (d == 1 && d != 2) {goto trigger;}",
     R1016(1, 0, 0, 0, 0xF, 1, 3, 0, 0x18) + R1016(2, 0, 0x10, 0, 0xF, 2, 6, 0, 0x18) +
         Closing1016(2), Ok(), 0},
    {"EitherRefused1016", G("1016"), "bus clk = 0x1;\na: if (clk goes either) {goto trigger;}",
     "", Failed({"error : at row(2), col(21),Step [a] this edge (goes) cannot be encoded for "
                 "this analyzer."}, 1), 1},
    {"ChangedRefused1016", G("1016"), "bus d = 0xF;\na: if (d changed) {goto trigger;}", "",
     Failed({Dropped(2, 15, "changed")}, 1), 1},
    {"DelayOnAnEdgeRefused1016", G("1016"),
     "bus c = 0x1;\na: if (c goes rising delay 1 us) {goto trigger;}", "",
     Failed({Dropped(2, 30, "delay")}, 1), 1},
    {"TimerOverflow1016", G("1016", "100000000"), "a: if (timer[0] < 50 S) {goto trigger;}", "",
     Failed({"error : at row(1), col(19),the time does not fit the trigger's 32-bit counter."}, 1), 1},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Gives each table row a test of its own, so a failing row does not hide the others and can be run
// alone with a filter. The fixture holds no state.
class TriggerProgram : public ::testing::TestWithParam<Case> {};

// The checks are EXPECT and not ASSERT, so a wrong run reports all its differences at once. The
// image is compared for failing rows too: a refused program that still wrote bytes does not pass,
// since its row expects an empty image.
TEST_P(TriggerProgram, MatchesOutputsAndExitCode) {
    const Case& c = GetParam();
    RunResult r = RunTrigger(c.args, c.input);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Lines drops the last line feed, so the rows list plain lines, but an extra blank line in the
    // stream shows up as an empty element. Order counts: CheckerErrorsTogether expects the message
    // for row 2 before those for row 3.
    EXPECT_EQ(Lines(r.err), c.err);
    // The length is checked apart from the bytes because it narrows down the mistake: a difference
    // of 32 in the 6000 family points to one record too many or too few, whereas equal lengths
    // point to a wrong field.
    EXPECT_EQ(r.out.size(), c.out.size());
    // Compared inside EXPECT_TRUE so that a failure prints the short note and not two binary
    // strings. The comparison uses the stored lengths, so zero bytes inside an image do not end it
    // early.
    EXPECT_TRUE(r.out == c.out) << "the image differs";
}

// Makes one test per row, such as Cases/TriggerProgram.MatchesOutputsAndExitCode/TwoSteps6000.
// Without the name function GoogleTest would number the tests, and a row inserted in the middle
// would rename those after it.
INSTANTIATE_TEST_SUITE_P(Cases, TriggerProgram, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tltest
