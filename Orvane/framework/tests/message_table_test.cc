/*
 * Checks how the text of a MSG element becomes a MessageDef and how two definitions decide who may
 * send to whom. The first test ties flag tokens to bits, the second covers attributes that are
 * read only when certain bits are set, and the third feeds flags and parameter texts to
 * MessageDirections. No node, module or project is involved.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/MessageTable.h"
#include "common/MessageArg.h"

using namespace Orvane3;

namespace {

// Tokens are found as substrings, so separators do not matter: NOT_OUTNOT_IN gives 2 + 1 = 3, and
// NACK;ASYN;NOT_IN gives 4 + 8 + 1 = 13.
TEST(MessageFlags, TokensAnywhereInTheUpperCasedText) {
    const struct {
        const wchar_t* text;
        uint32_t flags;
    } cases[] = {
        {L"NACK;ASYN;NOT_IN", 13},
        {L"asyn", 8},
        {L"", 0},
        {L"NO_IN", 0},  // not a token
        {L"NOT_OUTNOT_IN", 3},
        {L"TIME_OUT,COVER ONLY_SUBSCRIBER|NOT_NET;NO_PARAM", 16 | 32 | 64 | 128 | 512},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseMessageFlags(c.text), c.flags) << c.text;
}

TEST(MessageDef, ParsesDeclarations) {
    MessageDef d;
    ASSERT_TRUE(
        d.Parse(L"<MSG NAME=\"OV_MSG_DATA_UPDATE\" ID=\"120\" MSGTYPE=\"NACK;ASYN;NOT_IN\" "
                L"WPARAM=\"V_UINT32\" LPARAM=\"V_INT64\" CAPTION=\"数据更新\" TIP=\"t\"/>"));
    EXPECT_EQ(d.name, L"OV_MSG_DATA_UPDATE");
    EXPECT_EQ(d.id, 120u);
    EXPECT_EQ(d.flags, 13u);
    // The default, as the text has no PRIORITY.
    EXPECT_EQ(d.priority, 12);
    EXPECT_EQ(d.wparam, L"");  // read only with NO_PARAM
    EXPECT_EQ(d.caption, L"数据更新");

    MessageDef p;
    ASSERT_TRUE(
        p.Parse(L"<MSG NAME=\"A\" ID=\"7\" MSGTYPE=\"NO_PARAM;TIME_OUT\" WPARAM=\"V_UINT32\" "
                L"PRIORITY=\"3\" OUTTIME=\"250\"/>"));
    EXPECT_EQ(p.wparam, L"V_UINT32");
    EXPECT_EQ(p.lparam, L"");
    EXPECT_EQ(p.priority, 3);
    EXPECT_EQ(p.timeout, 250u);

    MessageDef q;
    ASSERT_TRUE(q.Parse(L"<MSG NAME=\"A\" ID=\"7\" OUTTIME=\"250\"/>"));
    EXPECT_EQ(q.timeout, 0u);  // OUTTIME only with TIME_OUT
    EXPECT_EQ(q.flags, 0u);

    // Empty text, no NAME, no ID, an ID that is not a number, and an element that is not closed.
    for (const wchar_t* bad : {L"", L"<MSG ID=\"1\"/>", L"<MSG NAME=\"A\"/>",
                               L"<MSG NAME=\"A\" ID=\"x1\"/>", L"<MSG NAME=\"A\" ID=\"1\""}) {
        MessageDef b;
        EXPECT_FALSE(b.Parse(bad)) << bad;
    }
}

MessageDef Def(uint32_t flags, const wchar_t* w = L"", const wchar_t* l = L"") {
    MessageDef d;
    d.flags = flags;
    d.wparam = w;
    d.lparam = l;
    return d;
}

TEST(MessageDirections, DecidesWhoMaySendToWhom) {
    const struct {
        MessageDef a, b;
        // Bit 1 lets a send to b, bit 2 lets b send to a. NOT_IN on a with NOT_OUT on b blocks
        // only b to a, leaving 1. A NACK, COVER or NOT_NET on one side alone gives 0, while ASYN,
        // TIME_OUT and ONLY_SUBSCRIBER may differ.
        uint32_t dirs;
    } cases[] = {
        {Def(0), Def(0), 3},
        {Def(MSG_NOT_IN), Def(MSG_NOT_OUT), 1},
        {Def(MSG_NOT_OUT), Def(MSG_NOT_OUT), 0},
        {Def(MSG_NOT_OUT), Def(MSG_NOT_IN), 2},
        {Def(MSG_ASYN | MSG_TIME_OUT | MSG_ONLY_SUBSCRIBER), Def(0), 3},
        {Def(MSG_NACK), Def(0), 0},
        {Def(MSG_COVER), Def(0), 0},
        {Def(MSG_NOT_NET), Def(0), 0},
        {Def(MSG_NO_PARAM, L"V_UINT32"), Def(MSG_NO_PARAM, L"V_INT64"), 0},
        {Def(MSG_NO_PARAM, L"V_UINT32", L"V_VOID"), Def(MSG_NO_PARAM, L"V_UINT32", L"V_VOID"), 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MessageDirections(cases[i].a, cases[i].b), cases[i].dirs) << "case " << i;
    // Without NO_PARAM the parameter texts are never read, so differing texts still pass.
    MessageDef x, y;
    ASSERT_TRUE(x.Parse(L"<MSG NAME=\"A\" ID=\"1\" WPARAM=\"V_UINT32\"/>"));
    ASSERT_TRUE(y.Parse(L"<MSG NAME=\"A\" ID=\"2\" WPARAM=\"V_INT64\"/>"));
    EXPECT_EQ(MessageDirections(x, y), 3u);
}

}  // namespace
