/*
 * Registers one HTML template at namespace scope and checks that its text decodes the same under
 * different C locales and that an id keeps its first template.
 */
#include "common/Resource.h"

#include <gtest/gtest.h>

#include <clocale>

ORVANE_HTML_RESOURCE(180,
                     "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<MENU CAPTION=\"设置\"/>");

TEST(Resource, TemplatesReadTheSameUnderEveryLocale) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // setlocale returns null for a locale the system lacks, so de_DE.UTF-8 must be installed.
        ASSERT_TRUE(std::setlocale(LC_ALL, locale));
        EXPECT_EQ(LoadHtmlResource(180),
                  L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<MENU CAPTION=\"设置\"/>");
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(LoadHtmlResource(181), L"");
    EXPECT_FALSE(RegisterHtmlResource(180, "<OTHER/>"));  // the first template of an id stays
    EXPECT_NE(LoadHtmlResource(180).find(L"MENU"), std::wstring::npos);
}
