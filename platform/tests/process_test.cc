/*
 * Runs real child processes through RunProcess and StartDetached and checks what comes back: exit
 * state, captured output, errors and time-outs. Most tests go through RunChild, which starts a
 * helper program whose first argument selects its behaviour, such as exiting, echoing or flooding
 * its pipes. The sizes are chosen to overfill pipe buffers, so a runner that wrote and read in
 * turn would hang until its time-out. The program folder is state shared by the whole process, so
 * the test that sets it also clears it.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The empty wide literal joins with the macro's narrow one, which makes the whole path a wide
// literal.
const std::wstring kChild = L"" CHILD_PROGRAM;

// The default bound of 60 seconds turns a hanging child into a failed test instead of a stuck run.
ProcessResult RunChild(std::vector<std::wstring> args, std::optional<std::string> input = {},
                       DWORD timeout_ms = 60000) {
    ProcessRequest request;
    request.program = kChild;
    request.args = std::move(args);
    request.input = std::move(input);
    request.timeout_ms = timeout_ms;
    return RunProcess(request);
}

TEST(Process, ReportsHowTheChildEnded) {
    // Exactly one of the two endings is reported: a normal exit leaves signal at 0, a death by
    // signal leaves exit_code at -1.
    struct Case {
        std::vector<std::wstring> args;
        bool exited;
        int exit_code;
        int signal;
    };
    const Case cases[] = {
        {{L"exit", L"0"}, true, 0, 0},
        {{L"exit", L"3"}, true, 3, 0},
        {{L"signal", L"15"}, false, -1, SIGTERM},
        {{L"signal", L"13"}, false, -1, SIGPIPE},  // not inherited as ignored or blocked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.args[0] + L" " + c.args[1]));
        ProcessResult r = RunChild(c.args);
        EXPECT_TRUE(r.started) << WideToUtf8(r.error);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exited, c.exited);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.Succeeded(), c.exited && c.exit_code == 0);
    }
}

TEST(Process, ArgumentsReachTheChildVerbatimWithoutAShell) {
    const std::vector<std::wstring> args = {L"a b",  L"$(echo x)", L"; rm -rf /", L"*", L"\"'",
                                            L"中文", L""};
    std::vector<std::wstring> all = {L"args"};
    all.insert(all.end(), args.begin(), args.end());
    ProcessResult r = RunChild(all);
    ASSERT_TRUE(r.Succeeded()) << WideToUtf8(r.error);
    std::string expected;
    for (const auto& a : args) expected += WideToUtf8(a) + "\n";
    EXPECT_EQ(r.output, expected);

    // The explicit length 3 keeps the embedded NUL. An argument ends at its first NUL when passed
    // to a program, so the start must be refused rather than the argument cut to "a".
    ProcessResult nul = RunChild({L"args", std::wstring(L"a\0b", 3)});
    EXPECT_FALSE(nul.started);
    EXPECT_FALSE(nul.error.empty());
}

TEST(Process, InputIsWrittenWhileBothOutputsAreRead) {
    // Binary input with NUL bytes comes back unchanged.
    std::string bytes;
    // As 7 is odd, the low byte of i * 7 runs through all 256 values, NUL included, before it
    // repeats.
    for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7));
    ProcessResult echo = RunChild({L"echo"}, bytes);
    ASSERT_TRUE(echo.Succeeded());
    EXPECT_EQ(echo.output, bytes);
    EXPECT_TRUE(echo.errors.empty());

    // The child fills both output pipes many times over before it reads any input, while we
    // still have megabytes to write: neither side may block the other.
    const std::size_t n = 4 << 20;
    ProcessResult flood = RunChild({L"flood", std::to_wstring(n)}, std::string(n, 'i'));
    ASSERT_TRUE(flood.Succeeded()) << WideToUtf8(flood.error);
    // The child's 4194304 filler bytes are followed by its 12-character report of how much input
    // it read, 4194316 in all.
    EXPECT_EQ(flood.output.size(), n + std::string("read=4194304").size());
    EXPECT_EQ(flood.output.substr(n), "read=4194304");
    EXPECT_EQ(flood.errors, std::string(n, 'e'));
    EXPECT_FALSE(flood.output_truncated);
}

TEST(Process, OutputBeyondTheLimitIsReadAndDropped) {
    ProcessRequest request;
    request.program = kChild;
    request.args = {L"flood", L"100000"};
    request.max_output = 1000;
    ProcessResult r = RunProcess(request);
    ASSERT_TRUE(r.Succeeded());
    // The limit holds for each stream by itself: of the 100000 bytes asked for, 1000 are kept from
    // each. The child still succeeds because the rest is drained.
    EXPECT_EQ(r.output, std::string(1000, 'o'));
    EXPECT_EQ(r.errors, std::string(1000, 'e'));
    EXPECT_TRUE(r.output_truncated);
}

TEST(Process, AChildThatClosesItsInputEarlyDoesNotHurtTheCaller) {
    // Eight megabytes cannot fit in the pipe, so the write is still going on when the reading end
    // closes. An unhandled SIGPIPE would end the test program here.
    ProcessResult r = RunChild({L"close-input"}, std::string(8 << 20, 'x'));
    EXPECT_TRUE(r.Succeeded());
    EXPECT_EQ(r.output, "closed");
}

TEST(Process, TimeOutKillsTheChildAndWhatItStarted) {
    // The grandchild holds the output pipes open: only killing the whole group ends the wait.
    ProcessResult r = RunChild({L"sleep-tree"}, std::nullopt, 200);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timed_out);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.Succeeded());
}

TEST(Process, ProgramPathsResolveAgainstTheProgramFolder) {
    const fs::path child = CHILD_PROGRAM;
    // Two levels up from the child, so that the relative path below, with its Windows separator
    // and suffix, leads back to it through the "platform" folder.
    SetProgramDir(child.parent_path().parent_path());
    ProcessRequest request;
    request.program = L"platform\\" + PathToWide(child.filename()) + L".EXE";
    request.args = {L"exit", L"5"};
    ProcessResult r = RunProcess(request);
    // Cleared before the checks, so later tests do not inherit this folder.
    SetProgramDir({});
    EXPECT_TRUE(r.started) << WideToUtf8(r.error);
    EXPECT_EQ(r.exit_code, 5);

    request.program = L"no-such-program";
    ProcessResult missing = RunProcess(request);
    EXPECT_FALSE(missing.started);
    EXPECT_NE(missing.error.find(L"no-such-program"), std::wstring::npos);
}

TEST(Process, StartDetachedLeavesNoChildBehind) {
    const testsupport::TempFolder folder("ov_detached");
    const fs::path marker = folder / "marker";
    std::wstring error;
    ASSERT_TRUE(StartDetached(kChild, {L"touch", PathToWide(marker)}, &error)) << WideToUtf8(error);
    // The program is not our child: nothing is left to reap, not even a zombie.
    int status = 0;
    // A child still running would give 0 and a zombie its pid; -1 with ECHILD means that this
    // process has no children at all.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // StartDetached does not wait for the program, so the marker is polled for up to 2000 * 5 ms,
    // ten seconds.
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);

    EXPECT_FALSE(StartDetached(L"/no/such/program", {}, &error));
    EXPECT_NE(error.find(L"/no/such/program"), std::wstring::npos);
}

}  // namespace
