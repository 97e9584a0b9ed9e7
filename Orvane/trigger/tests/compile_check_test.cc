// The compile check against stand-in compilers and against the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "Orvane/trigger/CompileCheck.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace Orvane3 {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// Feeds trigger texts to CompileCheck and looks at the ok, ran, error and reason it hands back. A
// builder holding a fixed template supplies the text, and CompileTargetOf supplies the request for
// a model. Most tests then replace the request's program with a shell script written to a
// temporary folder; the rest leave it alone and so run the real compiler. The script leaves its
// arguments and input in files there, which a test reads once CompileCheck has returned.
class TextBuilder : public CTriggerBuilder {
public:
    explicit TextBuilder(std::wstring tmpl) : tmpl_(std::move(tmpl)) {}
    // Filling turns the template's placeholders into real text: STEPT_NAME:if(true){TRUE_ACTION}
    // reaches the compiler as Step0:if(true){goto trigger;}.
    void GetText(std::wstring& text) override { FillTriggerText(text, tmpl_); }

private:
    std::wstring tmpl_;
};

class CompileCheckTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetProgramDir(ORVANE_BIN_DIR); }
    // A stand-in compiler: a script that records its arguments and input, then runs `body`.
    std::wstring StandIn(const std::string& name, const std::string& body) {
        const fs::path file = dir_ / name;
        // Both files are written before the body runs, and cat reads the input to its end, so even
        // a body that fails or hangs leaves them complete. The script's exit status is the body's.
        WriteFileBytes(file, "#!/bin/sh\necho \"$@\" > '" + (dir_ / "args").string() +
                                 "'\ncat > '" + (dir_ / "input").string() + "'\n" + body + "\n");
        // Without the execute permission the script could not be started as a program.
        fs::permissions(file, fs::perms::owner_all);
        return platform::PathToWide(file);
    }
    // GoogleTest builds a new fixture for each test, so files don't carry over between tests;
    // cases looped inside one test share the folder and overwrite args and input.
    TempFolder dir_;
};

TEST_F(CompileCheckTest, StandInCompilers) {
    struct Case {
        const char* name;
        // Exit status 0 is not enough to pass: 40 bytes are refused and 8192 accepted. The hanging
        // body uses exec so that the script's own process sleeps, with no child left behind
        // holding the output open.
        const char* body;
        bool ok;
        // A fragment looked for anywhere in the error, not the whole message.
        const wchar_t* reason;
    } cases[] = {
        {"silent", "exit 0", false, L"image of 0 bytes"},
        {"fails", "head -c 32 /dev/zero; echo 'line 1: syntax error' >&2; exit 1", false,
         L"line 1: syntax error"},
        {"large", "head -c 70000 /dev/zero; exit 0", false, L"more than"},
        {"ragged", "head -c 40 /dev/zero; exit 0", false, L"40 bytes"},
        {"good", "head -c 8192 /dev/zero; exit 0", true, L""},
        {"hangs", "exec sleep 30", false, L"did not finish"},
    };
    for (const Case& c : cases) {
        TextBuilder b(L"STEPT_NAME:if(true){TRUE_ACTION}");
        TriggerCompileRequest target = CompileTargetOf(L"Brenna");
        target.program = StandIn(c.name, c.body);
        // Far below the 30 seconds the hanging script sleeps, yet ample for the others.
        target.timeout_ms = 1000;
        const CompileCheckResult r = CompileCheck(b, target);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << platform::WideToUtf8(r.error);
        EXPECT_NE(r.error.find(c.reason), std::wstring::npos)
            << c.name << ": " << platform::WideToUtf8(r.error);
    }
}

TEST_F(CompileCheckTest, GivesTheModelsTargetAndUtf8Text) {
    struct Case {
        const wchar_t* model;
        const char* args;
    } cases[] = {
        {L"Brenna", "/g 6052 "}, {L"Nustek", "/g 1016 100000000"}, {L"?", "/g 6052 250000000"}};
    for (const Case& c : cases) {
        TextBuilder b(L"STEPT_NAME:if(true){TRUE_ACTION} // 触发");
        TriggerCompileRequest target = CompileTargetOf(c.model);
        target.program = StandIn("good", "head -c 512 /dev/zero");
        EXPECT_TRUE(CompileCheck(b, target).ok);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test and further arguments may follow.
        EXPECT_EQ(ReadFileBytes(dir_ / "args").rfind(c.args, 0), 0u)
            << ReadFileBytes(dir_ / "args");
        // The whole input is compared, so a byte order mark or an added line end would fail too.
        // The last six bytes are the two Chinese characters, three bytes apiece in UTF-8.
        EXPECT_EQ(ReadFileBytes(dir_ / "input"),
                  "Step0:if(true){goto trigger;} // \xe8\xa7\xa6\xe5\x8f\x91");
    }
}

TEST_F(CompileCheckTest, EmptyTextFailsWithoutTheCompiler) {
    TextBuilder b(L"");
    TriggerCompileRequest target = CompileTargetOf(L"Brenna");
    target.program = StandIn("good", "head -c 32 /dev/zero");
    const CompileCheckResult r = CompileCheck(b, target);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.ran);
    // The script writes args first, so its absence shows the script never started, whatever ran
    // says.
    EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(CompileCheckTest, RealCompiler) {
    struct Case {
        const wchar_t* tmpl;
        bool ok;
    } cases[] = {{L"STEPT_NAME:if(true){TRUE_ACTION}", true},
                 {L"STEPT_NAME:if(bus[1]==1){TRUE_ACTION}else{FALSE_ACTION}", true},
                 {L"STEPT_NAME:if(", false}};
    for (const Case& c : cases)
        for (const wchar_t* model : {L"Brenna", L"Nustek"}) {
            TextBuilder b(c.tmpl);
            // The request goes in unchanged, so both models judge the three templates with the
            // real compiler.
            const CompileCheckResult r = CompileCheck(b, CompileTargetOf(model));
            EXPECT_EQ(r.ok, c.ok) << platform::WideToUtf8(c.tmpl) << " "
                                  << platform::WideToUtf8(r.error);
        }
}

// A refusal reaches the user in the program's words, with the row and column of each error,
// and without the compiler's own text or its path; that goes to the log.
TEST_F(CompileCheckTest, RefusalsAreToldInTheProgramsWords) {
    std::vector<std::wstring> logged;
    // The sink holds a reference to logged, so it has to be removed before that vector goes.
    platform::SetLogSink([&](const std::wstring& line) { logged.push_back(line); });
    struct Case {
        const wchar_t* tmpl;
        const wchar_t* model;
        const wchar_t* reason;
    } cases[] = {
        {L"STEPT_NAME:if(", L"Brenna", L"第 1 行第 8 列：语法错误"},
        {L"STEPT_NAME:if(MyBus0==1){TRUE_ACTION}", L"Brenna", L"第 1 行第 14 列：“MyBus0”不是总线"},
        {L"STEPT_NAME:if(bus[256] goes rising occurs 3 times){TRUE_ACTION}else{FALSE_ACTION}",
         L"Brenna", L"第 1 行第 41 列：步骤 Step0 的条件限定 (occurs) 无法在该分析仪上实现"},
        {L"STEPT_NAME:if(bus[3] changed){TRUE_ACTION}else{FALSE_ACTION}", L"Nustek",
         L"第 1 行第 20 列：步骤 Step0 的条件限定 (changed) 无法在该分析仪上实现"},
        {L"STEPT_NAME:if(timer[0]<99 s){TRUE_ACTION}", L"Brenna",
         L"第 1 行第 19 列：时间超出触发计数器的范围"},
        {L"STEPT_NAME:if(true){TRUE_ACTION}\nStep0:if(true){goto x;}", L"Brenna",
         L"第 2 行：步骤名“Step0”重复定义"},
    };
    for (const Case& c : cases) {
        // Emptied per case, so the count of one below belongs to this check.
        logged.clear();
        TextBuilder b(c.tmpl);
        const CompileCheckResult r = CompileCheck(b, CompileTargetOf(c.model));
        EXPECT_FALSE(r.ok);
        // The reason must match exactly, while the raw error need only appear somewhere in the log
        // line.
        EXPECT_EQ(r.reason, c.reason) << platform::WideToUtf8(r.error);
        EXPECT_EQ(r.reason.find(L"Trigger"), std::wstring::npos);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(r.error), std::wstring::npos);
    }
    platform::SetLogSink(nullptr);

    // What keeps the compiler from judging the text.
    struct StandIn {
        const char* name;
        const char* body;
        const wchar_t* reason;
    } standIns[] = {
        {"ragged", "head -c 40 /dev/zero; exit 0", L"触发编译程序没有给出有效的触发映像"},
        {"hangs", "exec sleep 30", L"触发编译程序未能在 1 秒内完成"},
        {"mute", "exit 3", L"触发编译程序拒绝了触发语句"},
    };
    for (const StandIn& c : standIns) {
        TextBuilder b(L"STEPT_NAME:if(true){TRUE_ACTION}");
        TriggerCompileRequest target = CompileTargetOf(L"Brenna");
        target.program = this->StandIn(c.name, c.body);
        // The reason gives the limit in seconds: 1000 ms is told as 1.
        target.timeout_ms = 1000;
        EXPECT_EQ(CompileCheck(b, target).reason, c.reason) << c.name;
    }
    TextBuilder b(L"STEPT_NAME:if(true){TRUE_ACTION}");
    TriggerCompileRequest target = CompileTargetOf(L"Brenna");
    // Nothing creates this file, so the start itself fails, which has a different reason from a
    // refusal.
    target.program = platform::PathToWide(dir_ / "missing");
    EXPECT_EQ(CompileCheck(b, target).reason, L"无法启动触发编译程序");
}

}  // namespace
}  // namespace Orvane3
