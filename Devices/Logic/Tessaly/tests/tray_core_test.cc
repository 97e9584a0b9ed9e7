/*
 * Checks the tray's texts, the path it derives for the main program, and the result of a stop
 * request.
 */
#include <gtest/gtest.h>

#include "Devices/Logic/Tessaly/TrayCore.h"

using namespace tessaly;

TEST(TrayCore, TextsFollowWhetherTheMainProgramRuns) {
    EXPECT_EQ(NoticeText(Notice::Started, false), L"设备服务已经启动。\n点击这里打开应用程序...");
    EXPECT_EQ(NoticeText(Notice::Arrival, true), L"发现设备连接！\n点击这里激活应用程序...");
    EXPECT_EQ(NoticeText(Notice::Removal, true), L"设备连接断开！");
    EXPECT_EQ(MenuItemText(true), L"激活主程序");
    EXPECT_EQ(MenuItemText(false), L"启动主程序");
    // Two directories up from the given one, then the program's name.
    EXPECT_EQ(MainProgramPath("/opt/ov/Devices/Logic"), std::filesystem::path("/opt/ov/Orvane"));
}

TEST(TrayCore, StopRequestGivesUpWhenTheServerNeverStops) {
    platform::Event never(true, false);
    // This event is never set; the one below is set from the start.
    EXPECT_FALSE(RequestStop(1, never, 3, 10));
    platform::Event done(true, true);
    EXPECT_TRUE(RequestStop(1, done, 3, 10));
}
