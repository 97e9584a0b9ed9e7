/*
 * Checks how a node offers its input buses in the setup sheet and what it tells the module after a
 * change. Three source nodes feed both an ordinary input, which picks one connection by index, and
 * a group input, which switches each connection on or off by its data id. The tests change a
 * setting and then read the last bus list the module's script received.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/tests/node_fixture.h"

namespace {

// Nodes 101 to 103 each have one output; 104 has the ordinary input and 105 the group input. Links
// are made in node order, so connection index 0 is node 101 and index 2 is node 103.
class BusSetupTest : public NodeTest {
protected:
    void SetUp() override {
        for (uint32_t id : {101u, 102u, 103u})
            Make(id, Info(OutBus(L"O", L"LOGIC")), true, {{L"O", id - 90}});  // data ids 11..13
        ordinary = Make(104, Info(InBus(L"I", L"LOGIC")));
        group = Make(105, Info(InBus(L"G", L"LOGIC", L"", L"MATCHTYPE=\"GROUP\"")));
        for (uint32_t from : {101u, 102u, 103u}) {
            Link(from, 104);
            Link(from, 105);
        }
    }
    // The script's own mutex guards its list of inputs; an empty text means that the module has
    // been told nothing yet.
    std::wstring LastInput(Made& m) {
        std::lock_guard<std::mutex> g(m.script->m);
        return m.script->inputs.empty() ? L"" : m.script->inputs.back();
    }
    Made ordinary{}, group{};
};

TEST_F(BusSetupTest, OrdinaryInputChoosesOneConnection) {
    EXPECT_EQ(ordinary.node->BuildInBusSetupEntry(0),
              L"<SETUP NAME=\"I\" CAPTION=\"I in\" CTYPE=\"ENUM\" VALUE=\"0\" "
              L"OPTIONS=\"O out(N101);O out(N102);O out(N103)\" TIP=\"输入数据源设置\"/>");
    // Only indexes 0 to 2 exist, so 5 is answered with 1 and the selection stays at 0.
    EXPECT_EQ(ordinary.node->SetInBusSetting(0, L"", L"5"), 1);
    EXPECT_EQ(ordinary.node->WithInBuses([](auto& ins) { return ins[0]->selected; }), 0u);
    // Index 2 is the connection from node 103, so the module is told data id 13.
    EXPECT_EQ(ordinary.node->SetInBusSetting(0, L"", L"2"), 2);
    EXPECT_EQ(LastInput(ordinary),
              L"<BUSES NAME=\"I\">\r\n<BUS ID=\"13\" CAPTION=\"O out\" TYPE=\"Info\" "
              L"TIP=\"O tip\"/>\r\n</BUSES>");
    // A selection that names no connection tells the module no source at all.
    ordinary.node->WithInBuses([](auto& ins) { return ins[0]->selected = 5; });
    // SetInBusSetting would not store 5, so the selection is written directly before the input is
    // applied.
    ordinary.node->ApplyInBus(0);
    EXPECT_EQ(LastInput(ordinary), L"<BUSES NAME=\"I\">\r\n</BUSES>");
}

TEST_F(BusSetupTest, GroupInputUsesEveryEnabledConnection) {
    const std::wstring entry = group.node->BuildInBusSetupEntry(0);
    EXPECT_NE(entry.find(L"CTYPE=\"CATEGORY\""), std::wstring::npos);
    EXPECT_NE(entry.find(L"<SETUP NAME=\"12\" CAPTION=\"O out(N102)\" CTYPE=\"ENUM\" "
                         L"OPTIONS=\"FALSE;TRUE\" VALUE=\"1\" TIP=\"使用该数据源\"/>"),
              std::wstring::npos);
    // The inner SETUP is named by data id: switching off 12 leaves 11 and 13 in the module's list.
    EXPECT_EQ(group.node->SetInBusSetting(0, L"/SETUP[@NAME=\"G\"]/SETUP[@NAME=\"12\"]", L"0"), 2);
    EXPECT_EQ(LastInput(group),
              L"<BUSES NAME=\"G\">\r\n"
              L"<BUS ID=\"11\" CAPTION=\"O out(N101)\" TYPE=\"Info\" TIP=\"O tip\"/>\r\n"
              L"<BUS ID=\"13\" CAPTION=\"O out(N103)\" TYPE=\"Info\" TIP=\"O tip\"/>\r\n</BUSES>");
    EXPECT_NE(group.node->BuildInBusSetupEntry(0).find(L"NAME=\"12\" CAPTION=\"O out(N102)\" "
                                                       L"CTYPE=\"ENUM\" OPTIONS=\"FALSE;TRUE\" "
                                                       L"VALUE=\"0\""),
              std::wstring::npos);
    // No connection carries data id 99, so the setting is refused with 0.
    EXPECT_EQ(group.node->SetInBusSetting(0, L"/SETUP[@NAME=\"G\"]/SETUP[@NAME=\"99\"]", L"1"), 0);

    // Without connections a group input has no entry.
    project.links.UnlinkNode(105);
    EXPECT_EQ(group.node->BuildInBusSetupEntry(0), L"");
}

TEST_F(BusSetupTest, RenamedSourceShowsInTheOptions) {
    project.FindDevice(102)->Rename(L"Bus<2>");
    // The name goes into an XML attribute, so its angle brackets must come out escaped.
    EXPECT_NE(ordinary.node->BuildInBusSetupEntry(0).find(L"O out(Bus&lt;2&gt;)"),
              std::wstring::npos);
}

}  // namespace
