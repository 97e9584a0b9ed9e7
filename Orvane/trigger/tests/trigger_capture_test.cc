// The trigger node's choice decides where a capture triggers: a project with a logic analyzer
// node on a simulated analyzer (through the real device server), a trigger chosen in the
// project's trigger node (the rising edge, the UART builder's byte), sent to the analyzer
// node with DEVICE_SET_INFO, compiled by the driver at the start and run by the analyzer's
// trigger sequencer.
#include "Orvane/trigger/tests/capture_fixture.h"

namespace {

using namespace capture;
using namespace Orvane3;
using namespace std::chrono_literals;

TEST_F(TriggerCapture, TheChosenRisingEdgeTriggersTheCaptureWhereTheSignalRises) {
    CTriggerBuilder* rising = nullptr;
    for (uint32_t id : trigger->ItemIds(L"BaseTrigger", L"LOGIC"))
        if (trigger->Builder(id)->caption == L"上升沿触发") rising = trigger->Builder(id);
    ASSERT_NE(rising, nullptr);
    CXMLDocument& sheet = rising->Properties();
    const XmlNodeId bus = sheet.FindByPath(L"//BUS[@NAME=\"P_BUS\"]");
    ASSERT_TRUE(sheet.SetAttribute(bus, L"BUSMASK", std::to_wstring(1u << kEdgeChannel)));
    ASSERT_TRUE(sheet.SetAttribute(bus, L"VALUE", L""));
    trigger->OnItemEvent(rising->itemId, L"ItemClick");
    ASSERT_EQ(trigger->FindEntry(logic)->builder, rising)
        << platform::WideToUtf8(trigger->LastCheckError());

    const sim::RegisterAnalyzer::CaptureState state = Capture();
    EXPECT_EQ(state.programTrigger, kFirstRise) << "the sequencer fired at the edge";
    // The captured data: channel 5 low up to the trigger position, high at it.
    int64_t position = -1;
    const drig::Runs runs = Data(state, position);
    ASSERT_GT(position, 0) << "samples before the trigger were kept";
    EXPECT_TRUE(LevelAt(runs, position, kEdgeChannel));
    for (size_t i = 0; i < runs.starts.size() && runs.starts[i] < position; ++i)
        EXPECT_FALSE((runs.values[i] >> kEdgeChannel) & 1u) << "the quiet stretch, at " << runs.starts[i];
    ASSERT_TRUE(project->Stop());
}

// "设置触发" on the analyzer's box: the analyzer asks the trigger node for its pane, which
// comes forward when it is hidden and stays as it is when it is shown.  A renamed analyzer is
// offered under its new name.
TEST_F(TriggerCapture, TheAnalyzersTriggerButtonShowsThePaneAndARenameIsFollowed) {
    auto shows = [&] {
        return std::count_if(frame.requests.begin(), frame.requests.end(),
                             [](const auto& r) { return r.second == VIEW_REQ_SHOW; });
    };
    const auto before = shows();
    ASSERT_TRUE(la->Command(L"TRIGGER"));
    EXPECT_TRUE(Serve([&] { return shows() == before + 1; }, 5s));
    const auto request = std::find_if(frame.requests.rbegin(), frame.requests.rend(),
                                      [](const auto& r) { return r.second == VIEW_REQ_SHOW; });
    ASSERT_NE(request, frame.requests.rend());
    // Shown already: nothing more.
    frame.visibleViews.insert(request->first);
    ASSERT_TRUE(la->Command(L"TRIGGER"));
    Serve([] { return false; }, 200ms);
    EXPECT_EQ(shows(), before + 1);
    EXPECT_EQ(trigger->CurrentEntry(), trigger->FindEntry(logic));

    CBaseDevice* node = project->FindDevice(logic);
    ASSERT_NE(node, nullptr);
    node->Rename(L"主分析仪");
    EXPECT_EQ(trigger->FindEntry(logic)->displayName, L"主分析仪");
}

class UartTriggerCapture : public TriggerCapture {
protected:
    UartTriggerCapture() {
        signalScript = UartSignals();
        memory = L"512K";
    }
};

// The UART builder's trigger for 0x55 at 115200 baud fires in the stop bit of the first 0x55
// the line sends, once the stop bit has lasted 1.4 bits; the 0x4F before it does not fire.
TEST_F(UartTriggerCapture, TheUartTriggerFiresAtTheFirst0x55) {
    const uint32_t uart = trigger->ItemIds(L"DllTrigger", L"LOGIC").at(0);
    ASSERT_EQ(trigger->Builder(uart)->caption, L"UART触发");
    trigger->OnItemEvent(uart, L"ItemClick");
    std::wstring error;
    for (const auto& [name, value] : {std::pair<const wchar_t*, const wchar_t*>{L"DataLength", L"8"},
                                      {L"BaudRate", L"115200"},
                                      {L"ParityMode", L"4"},
                                      {L"TriggerData", L"85"}})
        EXPECT_TRUE(trigger->Sheet().SetProperty(
            (L"//PARAM[@NAME=\"" + std::wstring(name) + L"\"]").c_str(), value, &error))
            << platform::WideToUtf8(name) << " " << platform::WideToUtf8(error);
    ASSERT_EQ(trigger->FindEntry(logic)->builder, trigger->Builder(uart))
        << platform::WideToUtf8(trigger->LastCheckError());
    const std::wstring text = CheckText(*trigger->Builder(uart));
    ASSERT_NE(text.find(L"bus[" + std::to_wstring(1u << kUartChannel) + L"] goes low"),
              std::wstring::npos)
        << platform::WideToUtf8(text);

    const sim::RegisterAnalyzer::CaptureState state = Capture();
    // The stop bit starts nine bits after the start bit; 12152 ns at the sequencer's 4 ns
    // lasts clock is 3038 clocks, outlasted after 6078 samples.
    const int64_t stop = kFirst0x55 + 9 * kUartBit;
    EXPECT_EQ(state.programTrigger, stop + 6077) << "armed at " << state.memory[0] << "\n"
                                                 << platform::WideToUtf8(drig::ReadRuns(RawId()).info);

    // The data before the trigger position holds the 0x55 frame, read at the middle of its
    // bits, and the line is high from its stop bit to the trigger.
    int64_t position = -1;
    const drig::Runs runs = Data(state, position);
    const int64_t start = position - 6077 - 9 * kUartBit;
    ASSERT_GT(start, 0) << "the frame is in the data";
    EXPECT_TRUE(LevelAt(runs, start - 1, kUartChannel));
    EXPECT_FALSE(LevelAt(runs, start, kUartChannel)) << "the start bit";
    uint32_t byte = 0;
    for (int b = 0; b < 8; ++b)
        byte |= uint32_t(LevelAt(runs, start + kUartBit * (b + 1) + kUartBit / 2, kUartChannel)) << b;
    EXPECT_EQ(byte, 0x55u);
    for (int64_t at = start + 9 * kUartBit; at <= position; at += 500)
        EXPECT_TRUE(LevelAt(runs, at, kUartChannel)) << "the stop bit at " << at;
    ASSERT_TRUE(project->Stop());
}

}  // namespace
