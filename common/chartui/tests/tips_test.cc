// The HTML tooltip's width search and the stacking of popup notices, offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "common/chartui/HtmlTips.h"
#include "testsupport/OffscreenApp.h"

namespace Orvane3 {
namespace {

TEST(HtmlToolTipTest, OneWordIsAsWideAsTheWordLongTextsWrap) {
    App();
    COVHTMLToolTip tip;
    tip.SetMaxTipWidth(300);
    QSize word = tip.TipSize(QStringLiteral("Hello"));
    ASSERT_FALSE(word.isEmpty());
    EXPECT_LT(word.width(), 120);  // not the maximum width
    QString longText;
    for (int i = 0; i < 80; ++i) longText += QStringLiteral("word ");
    QSize wrapped = tip.TipSize(longText);
    EXPECT_LE(wrapped.width(), 2 * 300 + 4 + 6);
    EXPECT_GT(wrapped.height(), word.height());  // it took several lines
    EXPECT_TRUE(tip.TipSize(QString()).isEmpty());
    // A table is laid out with the tooltip's font.
    QSize table = tip.TipSize(QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>"));
    EXPECT_FALSE(table.isEmpty());
}

TEST(PopupTipTest, TwoNoticesStackWithoutOverlapping) {
    App();
    QWidget window;
    window.setGeometry(100, 100, 600, 400);
    window.show();
    QWidget* first = ShowPopupTip(&window, QStringLiteral("工程运行时不能修改"));
    QWidget* second = ShowPopupTip(&window, QStringLiteral("工程运行时不能修改"));
    EXPECT_EQ(OpenPopupTips(), 2);
    EXPECT_EQ(first->geometry().right(), window.geometry().right());
    EXPECT_EQ(first->geometry().top(), window.geometry().top());
    EXPECT_EQ(second->geometry().top(), first->geometry().bottom() + 1);
    EXPECT_FALSE(first->geometry().intersects(second->geometry()));
    delete first;
    delete second;
    EXPECT_EQ(OpenPopupTips(), 0);
}

}  // namespace
}  // namespace Orvane3
