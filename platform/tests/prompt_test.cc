/*
 * Checks how a message box is answered without a screen: which buttons a type offers, which one is
 * the default, and who picks the answer. MessageBox asks the installed handler, or else falls back
 * to the configured answer and writes the text to stderr. Handler and configured answer are global
 * state, which the fixture resets after each test.
 */
#include "platform/prompt.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

namespace {

// TearDown also runs after a failed assertion, so no handler or answer leaks into the next test. 0
// is no button's id and so stands for "use the box's default button".
class PromptTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetPromptHandler({});
        SetDefaultPromptAnswer(0);
    }
};

TEST_F(PromptTest, ButtonSetsAndTheirDefaultButton) {
    struct Case {
        UINT type;
        std::vector<int> buttons;
        int default_answer;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES},  // past the last button
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
        {0x0000000Eu, {IDOK}, IDOK},  // unknown set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PromptButtons(c.type), c.buttons);
        EXPECT_EQ(DefaultPromptButton(c.type), c.default_answer);
    }
}

// The configured answer counts only when the box has that button; IDYES on an MB_OK box therefore
// gives IDOK.
TEST_F(PromptTest, WithoutAHandlerAnswersTheConfiguredDefaultAndWritesToStderr) {
    struct Case {
        int configured;
        UINT type;
        int answer;
    };
    const Case cases[] = {
        {0, MB_YESNO | MB_DEFBUTTON2, IDNO},
        {IDCANCEL, MB_YESNOCANCEL, IDCANCEL},
        {IDYES, MB_OK, IDOK},  // not one of the box's buttons: its default button
        {IDNO, MB_YESNO, IDNO},
    };
    for (const auto& c : cases) {
        SetDefaultPromptAnswer(c.configured);
        ::testing::internal::CaptureStderr();
        int answer = MessageBox(nullptr, L"保存工程失败！", L"错误", c.type);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer);
        EXPECT_NE(err.find("错误"), std::string::npos) << err;
        EXPECT_NE(err.find("保存工程失败！"), std::string::npos) << err;
    }
}

TEST_F(PromptTest, InstalledHandlerAnswersAndIsRestored) {
    std::vector<PromptRequest> seen;
    {
        ScopedPromptHandler scoped([&](const PromptRequest& r) {
            seen.push_back(r);
            return IDNO;
        });
        EXPECT_EQ(MessageBox(nullptr, L"text", L"caption", MB_YESNO | MB_ICONQUESTION), IDNO);
        {
            // Handlers nest: the inner one hides the outer one until its scope ends, so this
            // prompt never reaches `seen`.
            ScopedPromptHandler inner([](const PromptRequest&) { return IDCANCEL; });
            EXPECT_EQ(MessageBox(nullptr, L"", L"", MB_YESNOCANCEL), IDCANCEL);
        }
        // Answered by the outer handler again, which makes it the second recorded request.
        EXPECT_EQ(MessageBox(nullptr, L"again", L"", MB_YESNO), IDNO);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, L"text");
    EXPECT_EQ(seen[0].caption, L"caption");
    // The type was passed as one combined value; buttons() and icon() each return only their own
    // part of it.
    EXPECT_EQ(seen[0].buttons(), MB_YESNO);
    EXPECT_EQ(seen[0].icon(), MB_ICONQUESTION);
    EXPECT_EQ(seen[1].text, L"again");

    // The default handler is back.
    ::testing::internal::CaptureStderr();
    // No answer is configured in this test, so the first button of the box is returned.
    EXPECT_EQ(MessageBox(nullptr, L"x", L"y", MB_OKCANCEL), IDOK);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

}  // namespace
