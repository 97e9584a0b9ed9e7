// The logic analyzer module's texts (masks, bus list, processor descriptions) and the module
// library loaded by name, without an analyzer.
#include <gtest/gtest.h>

#include "Devices/Logic/Thessen/BusText.h"
#include "Devices/Logic/Thessen/LogicDevice.h"
#include "Devices/Logic/Thessen/Templates.h"
#include "common/IDevice.h"
#include "common/Resource.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/MessageTemplate.h"

namespace {

using namespace Orvane3;

struct MaskCase {
    const wchar_t* text;
    uint32_t value;
};

// Walks one RunStateMachine through a run. The phase and the marks are checked separately, because
// a phase change must not clear a mark and clearing one mark must not touch another.
TEST(RunStateMachine, TheTransitionsOfARun) {
    using thessen::RunStateMachine;
    RunStateMachine run;
    EXPECT_EQ(run.Phase(), thessen::MODULE_IDLE);
    EXPECT_FALSE(run.ResumeFromWaiting()) << "a RUN command starts nothing while idle";
    run.EnterPhase(thessen::MODULE_CAPTURING);
    run.SetMark(RunStateMachine::kFilling, true);
    run.SetMark(RunStateMachine::kHaltAsked, true);
    EXPECT_TRUE(run.Is(RunStateMachine::kFilling));
    EXPECT_TRUE(run.Is(RunStateMachine::kHaltAsked));
    EXPECT_FALSE(run.Is(RunStateMachine::kStopAsked));
    run.SetMark(RunStateMachine::kFilling, false);
    EXPECT_FALSE(run.Is(RunStateMachine::kFilling));
    EXPECT_TRUE(run.Is(RunStateMachine::kHaltAsked)) << "marks are independent";
    run.EnterPhase(thessen::MODULE_WAITING);
    // Resuming works only from MODULE_WAITING: the first call moves the phase to MODULE_CAPTURING
    // and returns true, and the second finds nothing waiting and returns false.
    EXPECT_TRUE(run.ResumeFromWaiting());
    EXPECT_EQ(run.Phase(), thessen::MODULE_CAPTURING);
    EXPECT_FALSE(run.ResumeFromWaiting());

    // The project's stop holds the phase until the run is over, and is remembered after it.
    run.AskStop();
    EXPECT_EQ(run.Phase(), thessen::MODULE_STOPPING);
    EXPECT_TRUE(run.Is(RunStateMachine::kStopAsked));
    // MODULE_IDLE is in the list on purpose: even a request to go idle through EnterPhase is
    // ignored while stopping. Only EndRun, called below, leaves that phase.
    for (const int phase : {thessen::MODULE_CAPTURING, thessen::MODULE_READING,
                            thessen::MODULE_WAITING, thessen::MODULE_IDLE}) {
        run.EnterPhase(phase);
        EXPECT_EQ(run.Phase(), thessen::MODULE_STOPPING) << phase;
    }
    run.EndRun();
    EXPECT_EQ(run.Phase(), thessen::MODULE_IDLE);
    // The stop mark outlives EndRun, so code that looks after the run can still tell that a stop
    // was asked for; it goes away when SetMark clears it.
    EXPECT_TRUE(run.Is(RunStateMachine::kStopAsked));
    run.SetMark(RunStateMachine::kStopAsked, false);
    EXPECT_FALSE(run.Is(RunStateMachine::kStopAsked));
}

// Ties the constants in the code to the ids in the info template, so that a number changed on one
// side alone fails here.
TEST(Messages, TheNamedIdsAreThoseOfTheInfoTemplate) {
    using namespace thessen;
    const std::map<std::wstring, uint32_t> ids =
        testsupport::TemplateMessageIds(::LoadHtmlResource(kInfoTemplate));
    const std::pair<const wchar_t*, uint32_t> named[] = {
        {L"OV_MSG_PROJECT_RUN", THESSEN_MSG_PROJECT_RUN},
        {L"OV_MSG_PROJECT_PAUSE", THESSEN_MSG_PROJECT_PAUSE},
        {L"OV_MSG_PROJECT_STOP", THESSEN_MSG_PROJECT_STOP},
        {L"OV_MSG_DATA_UPDATE", THESSEN_MSG_DATA_UPDATE},
        {L"OV_MSG_DATA_END", THESSEN_MSG_DATA_END},
        {L"OV_MSG_DATA_RESET", THESSEN_MSG_DATA_RESET},
        {L"OV_MSG_DATA_GET_LIST", THESSEN_MSG_DATA_GET_LIST},
        {L"OV_MSG_TRIGGER_DEVICE_LOGIN", THESSEN_MSG_TRIGGER_DEVICE_LOGIN},
        {L"OV_MSG_TRIGGER_DEVICE_GET_INFO", THESSEN_MSG_TRIGGER_DEVICE_GET_INFO},
        {L"OV_MSG_TRIGGER_DEVICE_SET_INFO", THESSEN_MSG_TRIGGER_DEVICE_SET_INFO},
        {L"OV_MSG_TRIGGER_DEVICE_ACTIVE_MANAGER", THESSEN_MSG_TRIGGER_DEVICE_ACTIVE_MANAGER},
        {L"OV_MSG_TRIGGER_DEVICE_INFO_CHANGE", THESSEN_MSG_TRIGGER_DEVICE_INFO_CHANGE},
        {L"OV_MSG_TRIGGER_MARK_LOGIN", THESSEN_MSG_TRIGGER_MARK_LOGIN},
        {L"OV_MSG_TRIGGER_SET_POINT", THESSEN_MSG_TRIGGER_SET_POINT},
        {L"OV_MSG_FREQUENCY_GET_LIST", THESSEN_MSG_FREQUENCY_GET_LIST},
        {L"OV_MSG_FREQUENCY_GET_INFO", THESSEN_MSG_FREQUENCY_GET_INFO},
        {L"OV_MSG_LOGIC_PEN_GET_LIST", THESSEN_MSG_LOGIC_PEN_GET_LIST},
        {L"OV_MSG_LOGIC_PEN_GET_INFO", THESSEN_MSG_LOGIC_PEN_GET_INFO},
    };
    // The size check finds a template message that has no entry in the table, and the loop below
    // finds an entry that the template lacks or numbers differently. A new message therefore needs
    // a line in both places.
    EXPECT_EQ(ids.size(), std::size(named)) << "every message of the template has its name";
    for (const auto& [name, id] : named) {
        const auto it = ids.find(name);
        // The assertion has to be fatal, because the next line dereferences the iterator.
        ASSERT_NE(it, ids.end()) << platform::WideToUtf8(name);
        EXPECT_EQ(it->second, id) << platform::WideToUtf8(name);
    }
}

// Byte i of the text supplies bits 8*i to 8*i+7. "FF FF 00 00" gives 0xFF + 0xFF00 = 65535, and in
// "00 00 00 80 FF" the fourth byte gives 0x80 << 24 = 1u << 31 while the fifth is ignored. Spaces
// are optional and fewer than four bytes are enough, but half a byte, a digit that is not
// hexadecimal or a comma makes the whole value 0.
TEST(BusText, MaskValueReadsTheFirstFourBytesLowestFirst) {
    const MaskCase cases[] = {
        {L"FF FF 00 00", 65535},
        {L"01 00 00 00", 1},
        {L"ff00ff00", 0x00FF00FF},
        {L"00 00 00 80 FF", 1u << 31},
        {L"12", 0x12},
        {L"", 0},
        {L"F", 0},
        {L"GG 00", 0},
        {L"FF,FF", 0},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(thessen::BusMaskValue(c.text), c.value) << platform::WideToUtf8(c.text);
}

// The width counts bytes, not channels: width 2 keeps two of four bytes, and width 4 fills "01" up
// with three zero bytes. Accepted masks come out in upper case with single spaces.
TEST(BusText, MaskForWidthPadsOrCutsToTheSourceWidth) {
    EXPECT_EQ(thessen::MaskForWidth(L"FF FF 00 00", 2), L"FF FF");
    EXPECT_EQ(thessen::MaskForWidth(L"01", 4), L"01 00 00 00");
    EXPECT_EQ(thessen::MaskForWidth(L"ff ff 00 00", 4), L"FF FF 00 00");
    // A text that is no mask is handed on unchanged, for the processor to refuse.
    EXPECT_EQ(thessen::MaskForWidth(L"XY", 4), L"XY");
}

// Each line holds a name, a mask, a data id and a channel count. The cases cover a bus of several
// channels, a bus of one, a bus with an empty mask and a name that needs XML escaping.
TEST(BusText, BusListOfTheDefaultBuses) {
    const std::vector<thessen::BusLine> buses{{L"MyBus0", L"FF FF 00 00", 7, 16},
                                              {L"MyBus1", L"01 00 00 00", 8, 1},
                                              {L"Empty", L"00 00 00 00", 9, 0},
                                              {L"A<B", L"02 00 00 00", 10, 1}};
    // Here 5 is the data id of the root bus and 16 the number of channels, so the root's VALUE is
    // 2^16 - 1 = 65535.
    const std::wstring text = thessen::BuildBusList(5, 16, buses);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix, including its exact spacing and line ends.
    EXPECT_EQ(
        text.rfind(L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<DATALIST NAME=\"LOGIC\" "
                   L"CAPTION=\"LOGIC\">\r\n",
                   0),
        0u);
    EXPECT_NE(
        text.find(L"<DATA ID=\"5\" NAME=\"ROOTBUS\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[16];[X]\" "
                  L"VALUE=\"65535\" TYPE=\"ROOT;\"/>\r\n"),
        std::wstring::npos);
    EXPECT_NE(text.find(L"<DATA ID=\"7\" NAME=\"MyBus0\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[16];[X]\" "
                        L"VALUE=\"65535\" TYPE=\"\"/>\r\n"),
              std::wstring::npos);
    EXPECT_NE(text.find(L"<DATA ID=\"8\" NAME=\"MyBus1\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[1]\" "
                        L"VALUE=\"1\" TYPE=\"\"/>\r\n"),
              std::wstring::npos);
    EXPECT_EQ(text.find(L"Empty"), std::wstring::npos) << "a bus of mask 0 is left out";
    EXPECT_NE(text.find(L"NAME=\"A&lt;B\""), std::wstring::npos);
    // After the named buses comes one entry per channel with id 0 and a single bit as its value:
    // channel 15 gives 1 << 15 = 32768. The closing tag in the searched text shows that this entry
    // is the last.
    EXPECT_NE(text.find(L"<DATA ID=\"0\" NAME=\"ROOTBUS[15]\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[1]\" "
                        L"VALUE=\"32768\" TYPE=\"\"/>\r\n</DATALIST>"),
              std::wstring::npos);
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(text));
    // One root, three named buses (the one with mask 0 is missing) and sixteen channels make
    // twenty entries. Parsing the text first also proves that the escaped name leaves it
    // well-formed.
    EXPECT_EQ(doc.SelectNodes(L"/DATALIST/DATA").size(), 1u + 3u + 16u);

    // Thirty-two channels are the edge of a 32-bit value: the full mask must print as 2^32 - 1 and
    // the last channel as 2^31, both unsigned. With no buses given, the root and channel entries
    // are still written.
    const std::wstring wide = thessen::BuildBusList(5, 32, {});
    EXPECT_NE(wide.find(L"CHILDTYPE=\"[32];[X]\" VALUE=\"4294967295\""), std::wstring::npos);
    EXPECT_NE(wide.find(L"NAME=\"ROOTBUS[31]\" DATATYPE=\"LOGIC\" CHILDTYPE=\"[1]\" "
                        L"VALUE=\"2147483648\""),
              std::wstring::npos);
}

// Compares whole strings, because these texts are handed to other components as they stand; a
// change in attribute order or path fails here as well.
TEST(BusText, ProcessorDescriptionsNameTheSplitLibraryAndTheMask) {
    EXPECT_EQ(thessen::ChainedReaderText(42),
              L"<CREATINFO><SOURCE><ID>42</ID></SOURCE></CREATINFO>");
    EXPECT_EQ(thessen::NewBusProcessorText(L"FF FF 00 00"),
              L"<PROCESSORINFO><PATH>.\\DataProcess\\Logic\\Marrisk.dll</PATH><INFO>"
              L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" "
              L"MASK=\"FF FF 00 00\"/></OPERATIONINFO></INFO></PROCESSORINFO>");
    // A mask text from a project file cannot break out of its attribute.
    EXPECT_NE(thessen::NewMaskProcessorText(L"\"/><X").find(L"MASK=\"&quot;/&gt;&lt;X\""),
              std::wstring::npos);
}

// The module library of the build, loaded as the device manager loads it.
class ModuleLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the load, since the library is named by a relative path.
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library = platform::LoadPluginLibrary(L"Devices\\Logic\\Thessen.dll", {L"Devices"});
        // A fatal failure in SetUp keeps the test body from running, so the tests can call create
        // without checking it again.
        ASSERT_TRUE(library) << platform::WideToUtf8(platform::LastLoadError());
        create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        ASSERT_TRUE(create);
    }
    // Held by the fixture so that the handle lasts as long as the test body that calls into the
    // library through create.
    platform::Library library;
    CreateDeviceFunc create = nullptr;
};

// Creation succeeds for every item text, even an unreadable one, and the failure shows in Open.
// The calls that follow are made on a device that did not open, and each must still give a defined
// answer.
TEST_F(ModuleLibrary, ModulesWithoutADriverExistButDoNotOpen) {
    const wchar_t* items[] = {
        L"<ITEM NAME=\"100001\" DEVICEPATH=\"Devices\\Logic\\Missing\\Missing.dll\"/>",
        L"<ITEM NAME=\"100001\" DEVICEPATH=\"..\\..\\Quorril.dll\"/>",  // outside the drivers
        L"<ITEM NAME=\"100001\" DEVICEPATH=\"Devices\\Logic\\Quillan.dll\"/>",  // no driver
        L"<ITEM NAME=\"100001\"/>",
        L"not an item <<",
        L"",
    };
    // Every item goes through the same checks; the trace names the item in a failure message, as
    // the assertions alone would not tell which one failed.
    for (const wchar_t* item : items) {
        SCOPED_TRACE(platform::WideToUtf8(item));
        IDevice* device = create(item);
        ASSERT_TRUE(device);
        EXPECT_FALSE(device->Open(nullptr));
        const std::wstring info = device->GetInfo();
        CXMLDOMDocumentHelpPtr doc;
        ASSERT_TRUE(doc.LoadXmlTextToDocument(info));
        EXPECT_TRUE(doc.SelectSingleNode(L"/INFO/OUTBUSES[@NAME='OUT']"));
        // The OUTBUSES element is present but has no children: with no analyzer there are no buses
        // to offer, yet the document keeps its shape for its readers.
        EXPECT_TRUE(doc.SelectNodes(L"/INFO/OUTBUSES/OUTBUS").empty());
        EXPECT_TRUE(doc.SelectSingleNode(
            L"/INFO/COMMAND/MODE/MSG[@NAME='OV_MSG_PROJECT_RUN' and @ID='100' and "
            L"@MSGTYPE='ASYN;NO_PARAM;NOT_OUT']"));
        // Asked twice to show that the set-up template stays the same from call to call.
        DeviceTypeInfo first, second;
        ASSERT_TRUE(device->GetTypeInfo(&first));
        ASSERT_TRUE(device->GetTypeInfo(&second));
        EXPECT_EQ(first.type, L"LOGIC");
        EXPECT_FALSE(first.setupTemplate.empty());
        EXPECT_EQ(first.setupTemplate, second.setupTemplate);
        EXPECT_FALSE(device->UpdateInput(L"<BUSES/>"));
        // Unknown messages are not handled; a trigger text without TL is taken and ignored,
        // a program cannot be set without an analyzer, an unreadable text is refused; the run
        // without a driver ends at once.
        EXPECT_FALSE(device->OnMessage(101, 0, MessageArg::Void(), MessageArg::Void()));
        EXPECT_FALSE(device->OnMessage(999, 0, MessageArg::Void(), MessageArg::Void()));
        EXPECT_TRUE(device->OnMessage(132, 0, MessageArg::Text(L"<INFO/>"), MessageArg::Void()));
        EXPECT_FALSE(device->OnMessage(132, 0, MessageArg::Text(L"<INFO><TL VALUE=\"x\"/></INFO>"),
                                       MessageArg::Void()));
        EXPECT_FALSE(device->OnMessage(132, 0, MessageArg::Text(L"<INFO"), MessageArg::Void()));
        EXPECT_FALSE(device->OnMessage(100, 0, MessageArg::Void(), MessageArg::Void()));
        uint32_t id = 0;
        EXPECT_FALSE(device->GetOutBusDataId(L"MyBus0", &id));
        // STOP is accepted although no run is in progress.
        EXPECT_TRUE(device->Command(L"STOP"));
        device->Release();
    }
}

}  // namespace
