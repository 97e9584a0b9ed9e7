#include "platform/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_pool.h"

namespace {

TEST(Log, WholeUtf8LinesToStandardErrorUnlessASinkTakesThem) {
    ::testing::internal::CaptureStderr();
    platform::Log(L"Orvane: 模块 7 cannot be saved");
    platform::LogUtf8("Tessaly: \xE4\xB8\xAD");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) platform::Log(std::wstring(200, wchar_t(L'a' + t)));
        });
    for (std::thread& t : threads) t.join();
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.rfind(
                  "Orvane: \xE6\xA8\xA1\xE5\x9D\x97 7 cannot be saved\nTessaly: \xE4\xB8\xAD\n", 0),
              0u);
    size_t lines = 0;
    for (size_t at = text.find('\n') + 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        if (lines++ >= 1) {
            const std::string line = text.substr(at, end - at);
            EXPECT_EQ(line, std::string(200, line[0])) << "lines of threads were mixed";
        }
        at = end + 1;
    }
    EXPECT_EQ(lines, 1u + 200u);

    std::vector<std::wstring> taken;
    platform::SetLogSink([&](const std::wstring& line) { taken.push_back(line); });
    platform::Log(L"one");
    platform::LogUtf8("two");
    EXPECT_TRUE(platform::SetLogSink({}));
    EXPECT_EQ(taken, (std::vector<std::wstring>{L"one", L"two"}));
}

TEST(Log, TheLayerLogsThroughIt) {
    std::promise<std::wstring> line;
    platform::SetLogSink([&](const std::wstring& text) { line.set_value(text); });
    platform::ThreadPool pool(1);
    ASSERT_TRUE(pool.Queue([] { throw std::runtime_error("boom"); }));
    std::future<std::wstring> logged = line.get_future();
    ASSERT_EQ(logged.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(logged.get(), L"work item ended with an exception: boom");
    pool.Shutdown();
    platform::SetLogSink({});
}

}  // namespace
