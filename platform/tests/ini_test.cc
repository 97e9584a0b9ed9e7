/*
 * Feeds INI text to IniFile from memory and from disk and checks what comes back for a section and
 * key. Parsing comes first, then lookups by Find, which tells a missing key from an empty one, or
 * by GetString, which puts a default in its place. The same rules are reached in one call through
 * ReadIniString.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/text.h"
#include "testsupport/TempFolder.h"

using namespace platform;

TEST(Ini, LooksUpLikeTheProfileReader) {
    // Each line tests one rule. The first Temp_Path wins over the later TEMP_PATH, and its outer
    // spaces and paired quotes go. HALF keeps its quote because it has no partner, and a semicolon
    // starts a comment only at the start of a line. OTHER stays missing because a repeated [PATH]
    // section is not searched.
    const char* text =
        "TEMP_PATH=/before/any/section\r\n"
        "; a comment\r\n"
        "[PATH]\r\n"
        "  Temp_Path =  \"/data/ov temp\"  \r\n"
        ";TEMP_PATH=/commented\r\n"
        "TEMP_PATH=/second/ignored\r\n"
        "NOTE=a;b ; c\r\n"
        "QUOTE='x'\r\n"
        "HALF=\"x\r\n"
        "EMPTY=\r\n"
        "no equals sign here\r\n"
        "[ memory ]\n"
        "DATA_MEMORY_MB=512\n"
        "[PATH]\n"
        "OTHER=from the second PATH section\n";
    IniFile ini;
    ini.Parse(text);
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;  // nullptr: missing
    } cases[] = {
        {L"PATH", L"TEMP_PATH", L"/data/ov temp"},
        {L"path", L"temp_path", L"/data/ov temp"},
        {L"PATH", L"NOTE", L"a;b ; c"},
        {L"PATH", L"QUOTE", L"x"},
        {L"PATH", L"HALF", L"\"x"},
        {L"PATH", L"EMPTY", L""},
        {L"MEMORY", L"data_memory_mb", L"512"},
        {L"PATH", L"OTHER", nullptr},
        {L"PATH", L"MISSING", nullptr},
        {L"NOSECTION", L"TEMP_PATH", nullptr},
    };
    for (const Case& c : cases) {
        auto v = ini.Find(c.section, c.key);
        if (c.expected) {
            // A fatal check, because the next line dereferences the optional.
            ASSERT_TRUE(v.has_value()) << c.section << L"/" << c.key;
            EXPECT_EQ(*v, c.expected) << c.section << L"/" << c.key;
        } else {
            EXPECT_FALSE(v.has_value()) << c.section << L"/" << c.key;
        }
    }
    EXPECT_EQ(ini.GetString(L"PATH", L"MISSING", L"dflt"), L"dflt");
}

TEST(Ini, DecodesUtf16Utf8AndTheSystemCodePage) {
    const std::wstring expected = L"/数据/临时";
    struct Case {
        const char* name;
        // The cp936 bytes carry no mark, and CA FD is not valid UTF-8, so that case passes only if
        // the reader turns to the code page.
        std::string bytes;
    } cases[] = {
        {"utf-8", "[PATH]\nTEMP_PATH=/\xE6\x95\xB0\xE6\x8D\xAE/\xE4\xB8\xB4\xE6\x97\xB6\n"},
        {"utf-8 with mark",
         "\xEF\xBB\xBF[PATH]\nTEMP_PATH=/\xE6\x95\xB0\xE6\x8D\xAE/\xE4\xB8\xB4\xE6\x97\xB6\n"},
        {"cp936", "[PATH]\nTEMP_PATH=/\xCA\xFD\xBE\xDD/\xC1\xD9\xCA\xB1\n"},
        {"utf-16le", "\xFF\xFE" + WideToUtf16le(L"[PATH]\r\nTEMP_PATH=/数据/临时\r\n")},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.Parse(c.bytes);
        EXPECT_EQ(ini.GetString(L"PATH", L"TEMP_PATH"), expected) << c.name;
    }
}

TEST(Ini, ReadsFilesAndFallsBackWhenMissing) {
    const testsupport::TempFolder scratch("ini_test");
    const std::filesystem::path dir = scratch.path();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before it is read.
    std::ofstream(dir / "config.ini") << "[PATH]\nTEMP_PATH=/x\n";
    EXPECT_EQ(ReadIniString(dir / "config.ini", L"PATH", L"TEMP_PATH"), L"/x");
    EXPECT_EQ(ReadIniString(dir / "missing.ini", L"PATH", L"TEMP_PATH", L"none"), L"none");
    IniFile ini;
    EXPECT_FALSE(ini.Load(dir / "missing.ini"));
}
