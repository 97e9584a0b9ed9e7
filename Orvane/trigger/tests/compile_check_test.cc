// The compile check against stand-in compilers and against the real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "Orvane/trigger/CompileCheck.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace Orvane3 {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class TextBuilder : public CTriggerBuilder {
public:
    explicit TextBuilder(std::wstring tmpl) : tmpl_(std::move(tmpl)) {}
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
        WriteFileBytes(file, "#!/bin/sh\necho \"$@\" > '" + (dir_ / "args").string() +
                                 "'\ncat > '" + (dir_ / "input").string() + "'\n" + body + "\n");
        fs::permissions(file, fs::perms::owner_all);
        return platform::PathToWide(file);
    }
    TempFolder dir_;
};

TEST_F(CompileCheckTest, StandInCompilers) {
    struct Case {
        const char* name;
        const char* body;
        bool ok;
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
        EXPECT_EQ(ReadFileBytes(dir_ / "args").rfind(c.args, 0), 0u)
            << ReadFileBytes(dir_ / "args");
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
            const CompileCheckResult r = CompileCheck(b, CompileTargetOf(model));
            EXPECT_EQ(r.ok, c.ok) << platform::WideToUtf8(c.tmpl) << " "
                                  << platform::WideToUtf8(r.error);
        }
}

}  // namespace
}  // namespace Orvane3
