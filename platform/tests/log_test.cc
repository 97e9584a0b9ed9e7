/*
 * Checks where log lines go, which levels are written and that lines from several threads stay
 * whole. A line goes to standard error unless a sink is set, and the sink then receives it as wide
 * text without the line end. Sink and environment variable belong to the whole process, so each
 * test that changes them puts them back before it ends.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_pool.h"

namespace {

using platform::LogLevel;

TEST(Log, WholeUtf8LinesToStandardErrorUnlessASinkTakesThem) {
    ::testing::internal::CaptureStderr();
    platform::Log(LogLevel::Error, L"Orvane", L"模块 7 cannot be saved");
    platform::LogUtf8(LogLevel::Info, "Tessaly", "\xE4\xB8\xAD");
    std::vector<std::thread> threads;
    // Four threads write 50 lines each, and every line is built from its thread's one letter, so a
    // line mixed from two threads shows up as unequal letters.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                platform::Log(LogLevel::Warning, std::wstring(1, wchar_t(L'a' + t)),
                              std::wstring(198, wchar_t(L'a' + t)));
        });
    for (std::thread& t : threads) t.join();
    const std::string text = ::testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so the result is 0 or
    // npos.
    EXPECT_EQ(text.rfind(
                  "Orvane: \xE6\xA8\xA1\xE5\x9D\x97 7 cannot be saved\nTessaly: \xE4\xB8\xAD\n", 0),
              0u);
    size_t lines = 0;
    // Starts after the first line, so the first pass sees the Tessaly line. It is counted but not
    // compared, which gives the 1 + 200 below.
    for (size_t at = text.find('\n') + 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        if (lines++ >= 1) {
            const std::string line = text.substr(at, end - at);
            EXPECT_EQ(line, line.substr(0, 1) + ": " + std::string(198, line[0]))
                << "lines of threads were mixed";
        }
        at = end + 1;
    }
    EXPECT_EQ(lines, 1u + 200u);

    std::vector<std::wstring> taken;
    platform::SetLogSink([&](const std::wstring& line) { taken.push_back(line); });
    platform::Log(LogLevel::Info, L"Orvane", L"one");
    platform::LogUtf8(LogLevel::Error, "Torvik", "two");
    // The sink refers to the local taken, so it must be removed before the test returns.
    EXPECT_TRUE(platform::SetLogSink({}));
    EXPECT_EQ(taken, (std::vector<std::wstring>{L"Orvane: one", L"Torvik: two"}));
}

// ORVANE_LOG picks the levels written, for every library and for single ones; without it (or
// with an entry it cannot read) everything up to "info" is written.
TEST(Log, TheVariableChoosesTheLevelsPerLibrary) {
    struct Case {
        const char* filter;  // null: unset
        const wchar_t* library;
        std::vector<bool> written;  // error, warning, info, debug
    };
    // An entry for one library beats the general level wherever it stands: with "Torvik=none,info"
    // Torvik writes nothing. Library and level names ignore case. An unreadable entry is passed
    // over, so "warning,Torvik=loud" leaves Torvik at warning.
    const std::vector<Case> cases = {
        {nullptr, L"Torvik", {true, true, true, false}},
        {"", L"Torvik", {true, true, true, false}},
        {"debug", L"Torvik", {true, true, true, true}},
        {"WARNING", L"Torvik", {true, true, false, false}},
        {"error", L"Torvik", {true, false, false, false}},
        {"none", L"Torvik", {false, false, false, false}},
        {"error,Torvik=debug", L"Torvik", {true, true, true, true}},
        {"error,torvik=debug", L"Orvane", {true, false, false, false}},
        {"Torvik=none,info", L"TORVIK", {false, false, false, false}},
        {"loud", L"Torvik", {true, true, true, false}},
        {"warning,Torvik=loud", L"Torvik", {true, true, false, false}},
    };
    const char* before = std::getenv(platform::kLogVariable);
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned.
    const std::string kept = before ? before : "";
    std::vector<std::wstring> taken;
    platform::SetLogSink([&](const std::wstring& line) { taken.push_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter ? c.filter : "(unset)");
        // The variable changes between cases in one process, so a filter read once and kept would
        // fail here.
        if (c.filter)
            setenv(platform::kLogVariable, c.filter, 1);
        else
            unsetenv(platform::kLogVariable);
        taken.clear();
        const LogLevel levels[] = {LogLevel::Error, LogLevel::Warning, LogLevel::Info,
                                   LogLevel::Debug};
        std::vector<std::wstring> expected;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(platform::LogEnabled(levels[i], c.library), c.written[i]) << i;
            platform::Log(levels[i], c.library, std::to_wstring(i));
            if (c.written[i])
                expected.push_back(std::wstring(c.library) + L": " + std::to_wstring(i));
        }
        EXPECT_EQ(taken, expected);
    }
    platform::SetLogSink({});
    if (before)
        setenv(platform::kLogVariable, kept.c_str(), 1);
    else
        unsetenv(platform::kLogVariable);
}

TEST(Log, TheLayerLogsThroughIt) {
    // A promise takes one value and throws on a second, so this sink suits a test that logs a
    // single line.
    std::promise<std::wstring> line;
    platform::SetLogSink([&](const std::wstring& text) { line.set_value(text); });
    platform::ThreadPool pool(1);
    ASSERT_TRUE(pool.Queue([] { throw std::runtime_error("boom"); }));
    std::future<std::wstring> logged = line.get_future();
    // Waits with a limit, so a line that does not arrive fails the test instead of hanging it.
    ASSERT_EQ(logged.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(logged.get(), L"platform: work item ended with an exception: boom");
    // Stops the pool while the sink is still in place, so no worker can log during the change.
    pool.Shutdown();
    platform::SetLogSink({});
}

}  // namespace
