#include <gtest/gtest.h>

#include "Devices/Logic/Tessaly/CommandBatch.h"
#include "Devices/Logic/Tessaly/CommandFramer.h"
#include "Devices/Logic/Tessaly/tests/fakes.h"
#include "Devices/Logic/Tessaly/tests/xml_reading.h"

using namespace tessaly_test;
using tessaly::CommandFramer;
using tessaly::RunBatch;

namespace {

// Two present devices, 7 and 9, both free.
struct Batch : ::testing::Test {
    FakeWorld w{1, 1};
    void SetUp() override {
        w.Plug(0, 7, 0, Block(4622));
        w.Plug(0, 9, 0, Block(32));
        w.registry->Update();
    }
};

}  // namespace

TEST_F(Batch, RepliesFollowTheLastReplySettingCommand) {
    struct Case {
        const char* batch;
        const wchar_t* root;  // empty: nothing is sent
        const wchar_t* id;    // the ID child of a lock reply, "<none>" when refused
    } cases[] = {
        {R"(<COMMAND VALUE="LIST"/>)", L"DEVICE_LIST", nullptr},
        {R"(<COMMAND VALUE="UPDATE"/>)", L"", nullptr},
        {R"(<COMMAND VALUE="LIST"/><COMMAND VALUE="LOCK" ID="7"/>)", L"DEVICE_LOCK", L"7"},
        {R"(<COMMAND VALUE="LIST"/><COMMAND VALUE="list"/>)", L"", nullptr},
        {R"(<COMMAND VALUE="LOCK" ID="12345"/>)", L"DEVICE_LOCK", L"<none>"},
        {R"(<COMMAND VALUE="UNLOCK" ID="9"/>)", L"DEVICE_UNLOCK", L"<none>"},
        {R"(<COMMAND VALUE="INFO" ID="9"/><COMMAND VALUE="UPDATE"/>)", L"DEVICE_INFO", nullptr},
        {R"(<COMMAND VALUE="LIST"/><COMMAND VALUE="INFO" ID="3"/>)", L"", nullptr},
        // INFO without ID empties the reply but the batch goes on.
        {R"(<COMMAND VALUE="INFO"/><COMMAND VALUE="LIST"/>)", L"DEVICE_LIST", nullptr},
        // LOCK without ID, or with an ID that is no key, ends the batch with nothing.
        {R"(<COMMAND VALUE="LOCK"/><COMMAND VALUE="LIST"/>)", L"", nullptr},
        {R"(<COMMAND VALUE="LOCK" ID="-1"/><COMMAND VALUE="LIST"/>)", L"", nullptr},
        {R"(<COMMAND VALUE="LOCK" ID="4294967296"/>)", L"", nullptr},
        {R"(<COMMAND VALUE="LOCK" ID=" 7"/>)", L"", nullptr},
        {R"(<COMMAND ID="7"/><COMMAND VALUE="LIST"/>)", L"", nullptr},
        // Text that does not parse once wrapped runs nothing.
        {R"(<?xml version="1.0"?><COMMAND VALUE="LIST"/>)", L"", nullptr},
        {R"(<COMMAND VALUE="LIST">)", L"", nullptr},
        {R"(<!DOCTYPE x [<!ENTITY e "LIST">]><COMMAND VALUE="&e;"/>)", L"", nullptr},
        {"", L"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        auto r = RunBatch(*w.registry, c.batch);
        EXPECT_EQ(RootName(r.reply), c.root);
        if (c.id) {
            EXPECT_EQ(Field(r.reply, std::wstring(L"/*/ID")), c.id);
        }
        EXPECT_FALSE(r.close);
    }
    // The LOCK 7 of the table took effect once; the state after all of it:
    EXPECT_FALSE(w.registry->Lock(7));
    EXPECT_TRUE(w.registry->Lock(9));
}

TEST_F(Batch, CloseAndStopRunTheRestOfTheBatch) {
    auto r = RunBatch(*w.registry, R"(<COMMAND VALUE="CLOSE"/><COMMAND VALUE="LOCK" ID="7"/>)");
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(r.stop);
    EXPECT_FALSE(w.registry->Lock(7)) << "the lock after CLOSE still happened";
    r = RunBatch(*w.registry, R"(<COMMAND VALUE="STOP"/><COMMAND VALUE="UNLOCK" ID="7"/>)");
    EXPECT_TRUE(r.close && r.stop);
    EXPECT_TRUE(w.registry->Lock(7));
}

TEST(CommandFramer, HandsOutWholeItemsAndKeepsTheRest) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> batches;  // one per read
    } cases[] = {
        {{R"(<COMMAND VALUE="LIST"/>)"}, {R"(<COMMAND VALUE="LIST"/>)"}},
        {{R"(<COMMAND VAL)", R"(UE="LIST"/>)"}, {"", R"(<COMMAND VALUE="LIST"/>)"}},
        {{R"(<A/><B X=">"/><C)", R"(/>)"}, {R"(<A/><B X=">"/>)", "<C/>"}},
        {{"<A><B/></A", "><C>x</C>"}, {"", "<A><B/></A><C>x</C>"}},
        {{"<!-- a > b --><A/><?pi ?>"}, {"<!-- a > b --><A/><?pi ?>"}},
        {{"<A><![CDATA[</A>]]></A>"}, {"<A><![CDATA[</A>]]></A>"}},
        {{"<A><![CDA", "TA[x]]></A>"}, {"", "<A><![CDATA[x]]></A>"}},
        {{"</A><B/>"}, {"</A><B/>"}},                // a stray end tag closes what it can
        {{"x<<<>>><A", "/>"}, {"x<<<", ">>><A/>"}},  // so does a '<' that starts nothing
        {{"text<A/>tail", "<B/>"}, {"text<A/>", "tail<B/>"}},
    };
    for (const auto& c : cases) {
        CommandFramer f;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(f.Take(c.reads[i]), c.batches[i]) << c.reads[i];
        }
    }
}

TEST(CommandFramer, DropsAnOversizedRestAndRecovers) {
    CommandFramer f;
    std::string huge = "<COMMAND VALUE=\"" + std::string(CommandFramer::kMaxPending, 'x');
    EXPECT_EQ(f.Take(huge), "");
    EXPECT_TRUE(f.pending().empty());
    EXPECT_GT(f.dropped(), 0u);
    // The rest of the oversized element arrives as text, then a good command.
    EXPECT_EQ(f.Take(R"(xx"/><COMMAND VALUE="LIST"/>)"), R"(xx"/><COMMAND VALUE="LIST"/>)");
}
