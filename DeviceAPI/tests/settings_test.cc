// The settings sheet: the fresh sheets of a register model and of the 16-channel model, and a
// table of edits with the record they leave.
#include <gtest/gtest.h>

#include <functional>

#include "DeviceAPI/SettingManager.h"
#include "testsupport/DriverRig.h"

namespace {

using namespace Orvane3;

// A fresh Jarnel (500 MHz, 32M, one channel mode).
constexpr const char* kJarnelSheet =
    R"x(<ROOT CTYPE="category" CAPTION="设备设置" TIP="设置设备的运行参数" VALUE="1">)x"
    R"x(<GROUP CTYPE="category" CAPTION="采样" TIP="设置采样的频率和模式" VALUE="1">)x"
    R"x(<SETUP CTYPE="enum" NAME="SAMPLETYPE" OPTIONS="异步采样;同步采样" VTYPE="ENUM" VALUE="0" ENABLE="-1" CAPTION="采样模式" TIP="机器的采样模式"/>)x"
    R"x(<SETUP CTYPE="combox" NAME="SAMPLEFREQVAL" OPTIONS="500;200;100;50;20;10;5;2;1;" VTYPE="FLOAT" VALUE="500" ENABLE="-1" CAPTION="频率值" TIP="采样用的频率数值部分"/>)x"
    R"x(<SETUP CTYPE="enum" NAME="SAMPLEFREQUNIT" OPTIONS="Hz;KHz;MHz;" VTYPE="ENUM" VALUE="2" ENABLE="-1" CAPTION="频率单位" TIP="采样频率的单位"/>)x"
    R"x(<SETUP CTYPE="enum" NAME="POSITIVEEDGE" OPTIONS="上升沿;下降沿;双边沿" VTYPE="ENUM" VALUE="0" ENABLE="0" CAPTION="时钟类型" TIP="异步采样的输入时钟信号类型"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="门限电压" TIP="设置信号的高电平阈值" VALUE="1">)x"
    R"x(<SETUP CTYPE="combox" NAME="PODAVOLTAGE" OPTIONS="1.5;1.8;2.5;3.3;5" VTYPE="FLOAT" VALUE="1.5" EDITABLE="1" CAPTION="POD A(上)电压(V)" TIP="POD A(上)的门限电压值(-10~10V)"/>)x"
    R"x(<SETUP CTYPE="combox" NAME="PODBVOLTAGE" OPTIONS="1.5;1.8;2.5;3.3;5" VTYPE="FLOAT" VALUE="1.5" EDITABLE="1" ENABLE="-1" CAPTION="POD B(下)电压(V)" TIP="POD B(下)门限电压值(-10~10V)"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="采集控制" ENABLE="1" TIP="设置采集数据的方法和存储容量" VALUE="1">)x"
    R"x(<SETUP CTYPE="combox" NAME="MEMORYSIZE" OPTIONS="512B;1K;2K;4K;8K;16K;32K;64K;128K;256K;512K;1M;2M;4M;8M;16M;32M;" VALUE="32M" ENABLE="-1" CAPTION="存储深度" TIP="采集时使用的存储深度"/>)x"
    R"x(<SETUP CTYPE="slider" NAME="TRIGPOS" VTYPE="ULONG" MIN="1" MAX="99" VALUE="10" ENABLE="-1" CAPTION="触发位置" TIP="触发点相对存储区域的位置(1~99)"/>)x"
    R"x(<SETUP CTYPE="enum" NAME="COMPRESS" OPTIONS="False;True" VTYPE="ENUM" VALUE="0" ENABLE="-1" CAPTION="压缩" TIP="是否使用压缩模式，压缩模式时必须预留一个通道"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="滤波" TIP="设置滤波方式" VALUE="1">)x"
    R"x(<SETUP CTYPE="enum" NAME="FILTERBUS" OPTIONS="False;True" VTYPE="ENUM" VALUE="0" EDITABLE="1" CAPTION="总线滤波" TIP="是否使用硬件总线滤波"/>)x"
    R"x(<SETUP CTYPE="enum" NAME="FILTERCHANNEL" OPTIONS="False;True" VTYPE="ENUM" VALUE="0" EDITABLE="1" CAPTION="通道滤波" TIP="是否使用硬件通道滤波"/>)x"
    R"x(<SETUP CTYPE="combox" NAME="SOFTWAREFILTER" OPTIONS="0;1;2;3" VTYPE="ULONG" VALUE="0" EDITABLE="1" CAPTION="软件滤波" TIP="软件滤波级别，在显示时将忽略指定采样点个数以下的电平"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="其他" TIP="其他设置项" VALUE="1">)x"
    R"x(<SETUP CTYPE="enum" NAME="TRIGTYPE" OPTIONS="状态优先;位置优先" VTYPE="ENUM" VALUE="0" ENABLE="-1" CAPTION="触发模式" TIP="设置触发点的优先放置位置"/>)x"
    R"x(<SETUP CTYPE="enum" NAME="CHANNELTYPE" OPTIONS="全通道;" VTYPE="ENUM" VALUE="0" EDITABLE="1" CAPTION="通道模式" TIP="通道的使用范围和模式"/>)x"
    R"x(</GROUP>)x"
    R"x(</ROOT>)x";

// A fresh 16-channel analyzer.
constexpr const char* kNustekSheet =
    R"x(<ROOT CTYPE="category" CAPTION="设备设置" TIP="设置设备的运行参数" VALUE="1">)x"
    R"x(<GROUP CTYPE="category" CAPTION="采样频率" TIP="设置采样的频率和模式" VALUE="1">)x"
    R"x(<SETUP CTYPE="combox" NAME="SAMPLEFREQVAL" OPTIONS="100;50;20;10;5;2;1;" VTYPE="FLOAT" VALUE="100" ENABLE="-1" CAPTION="频率值" TIP="采样用的频率数值部分"/>)x"
    R"x(<SETUP CTYPE="enum" NAME="SAMPLEFREQUNIT" OPTIONS="KHz;MHz;" VTYPE="ENUM" VALUE="1" ENABLE="-1" CAPTION="频率单位" TIP="采样频率的单位"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="门限电压" TIP="设置信号的高电平阈值" VALUE="1">)x"
    R"x(<SETUP CTYPE="combox" NAME="PODAVOLTAGE" OPTIONS="1.77;1.8;2.5;3.3;5" VTYPE="FLOAT" VALUE="1.77" EDITABLE="0" ENABLE="0" CAPTION="POD电压(V)" TIP="POD A(上)的门限电压值(-10~10V)"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="采集控制" ENABLE="1" TIP="设置采集数据的方法和存储容量" VALUE="1">)x"
    R"x(<SETUP CTYPE="combox" NAME="MEMORYSIZE" OPTIONS="512B;1K;2K;4K;8K;16K;32K;" VALUE="32K" ENABLE="0" CAPTION="存储深度" TIP="采集时使用的存储深度"/>)x"
    R"x(<SETUP CTYPE="slider" NAME="TRIGPOS" VTYPE="ULONG" MIN="1" MAX="99" VALUE="10" ENABLE="-1" CAPTION="触发位置" TIP="触发点相对存储区域的位置(1~99)"/>)x"
    R"x(</GROUP>)x"
    R"x(<GROUP CTYPE="category" CAPTION="滤波" TIP="设置滤波方式" VALUE="1">)x"
    R"x(<SETUP CTYPE="enum" NAME="FILTERBUS" OPTIONS="0;1;2" VTYPE="ENUM" VALUE="0" EDITABLE="1" CAPTION="总线滤波" TIP="是否使用硬件总线滤波"/>)x"
    R"x(<SETUP CTYPE="combox" NAME="SOFTWAREFILTER" OPTIONS="0;1;2;3" VTYPE="ULONG" VALUE="0" EDITABLE="1" CAPTION="软件滤波" TIP="软件滤波级别，在显示时将忽略指定采样点个数以下的电平"/>)x"
    R"x(</GROUP>)x"
    R"x(</ROOT>)x";

std::wstring Path(const wchar_t* name) {
    // Builds the path by which the sheet names an item: the SETUP element is found by its NAME
    // attribute, whatever group it is in.
    return std::wstring(L"/ROOT/GROUP/SETUP[@NAME=\"") + name + L"\"]";
}

// One model with its record and manager. The record is shared with the manager, so a test sees an
// edit in p at once and can also change p behind the manager's back. The model must stay the first
// member, since the other two are built from it.
struct Sheet {
    const ModelRecord& model;
    std::shared_ptr<CThessenParam> p;
    SettingManager manager;
    explicit Sheet(const wchar_t* name)
        : model(*FindModel(name)), p(std::make_shared<CThessenParam>(model)), manager(model) {
        manager.SetParameters(p);
    }
    // Returns 0 when the value is refused, 1 when it is taken and the sheet can stay, and 2 when
    // other items may have changed and the sheet has to be fetched again.
    int Edit(const wchar_t* name, const wchar_t* value) {
        return manager.ApplySettings(Path(name), value);
    }
    // Asks the manager for the sheet on each call, so the text reflects the record as it is now,
    // not as it was before an edit.
    std::wstring Text() {
        std::wstring t;
        EXPECT_TRUE(manager.GetSettings(&t));
        return t;
    }
    // Reads one attribute of one item from a newly fetched sheet. VALUE is the shown text, which
    // can differ from the stored field, as with the doubled memory depth.
    std::wstring Item(const wchar_t* name, const wchar_t* attribute) {
        return drig::Attribute(Text(),
                               std::wstring(L"//SETUP[@NAME=\"") + name + L"\"]/@" + attribute);
    }
};

}  // namespace

// Compares the whole text, so the order of groups and attributes, the option lists and the
// captions are all fixed by the two constants above.
TEST(Settings, FreshSheets) {
    EXPECT_EQ(platform::WideToUtf8(Sheet(L"Jarnel").Text()), kJarnelSheet);
    EXPECT_EQ(platform::WideToUtf8(Sheet(L"Nustek").Text()), kNustekSheet);
}

// Steps run in order on one sheet, then the row's check looks at the record and at the sheet made
// from it. A check may make further edits, as the rows that leave a channel mode do.
TEST(Settings, EditsAndTheRecordTheyLeave) {
    struct Step {
        const wchar_t* name;
        const wchar_t* value;
        // The expected return of Edit(). Refused values include zero and negative rates, a unit
        // index past the list, and sizes out of range: 8192M is 8589934592, more than 32 bits can
        // hold.
        int result;
    };
    struct Case {
        const char* what;
        const wchar_t* model;
        std::vector<Step> steps;
        std::function<void(Sheet&)> check;
    } cases[] = {
        {"30 MHz in all-channel mode becomes a rate the 200 MHz clock divides",
         L"Jarnel",
         {{L"SAMPLEFREQVAL", L"30", 2}},
         [](Sheet& s) {
             // 200 MHz / 30 MHz is 6.67, cut to a divisor of 6, so the stored rate is 33.33 MHz
             // and not the one typed.
             EXPECT_DOUBLE_EQ(s.p->SAMPLEFREQ, 200000000.0 / 6);
             // The sheet shows the adjusted rate with 15 significant digits, so the user sees what
             // will really be used.
             EXPECT_EQ(s.Item(L"SAMPLEFREQVAL", L"VALUE"), L"33.3333333333333");
         }},
        {"any rate above 200 MHz becomes 500 MHz",
         L"Brenna",
         {{L"SAMPLEFREQVAL", L"300", 2}},
         [](Sheet& s) { EXPECT_EQ(s.p->SAMPLEFREQ, 500000000.0); }},
        {"a unit: the value part kept, 200 MHz cap",
         L"Jarnel",
         {{L"SAMPLEFREQUNIT", L"1", 2}},
         [](Sheet& s) {
             // The value part stays 500 and index 1 selects KHz, which gives 500 * 1000 Hz. That
             // divides 200 MHz by exactly 400, so no adjustment follows.
             EXPECT_EQ(s.p->SAMPLEFREQ, 500000.0);
             EXPECT_EQ(s.Item(L"SAMPLEFREQUNIT", L"VALUE"), L"1");
         }},
        {"high-speed mode and back restores six fields exactly",
         L"Kestov",
         {{L"TRIGPOS", L"25", 1},
          {L"COMPRESS", L"1", 1},
          {L"MEMORYSIZE", L"4M", 2},
          {L"CHANNELTYPE", L"2", 2}},
         [](Sheet& s) {
             // High-speed mode fixes the rate at 5 GHz, shown as value 5 with unit index 3. GHz
             // has to be added to the list for that index to exist.
             EXPECT_EQ(s.Item(L"SAMPLEFREQVAL", L"VALUE"), L"5");
             EXPECT_EQ(s.Item(L"SAMPLEFREQUNIT", L"VALUE"), L"3");
             EXPECT_EQ(s.Item(L"SAMPLEFREQUNIT", L"OPTIONS"), L"Hz;KHz;MHz;GHz;");
             // These items are locked while the mode sets their values; an edit here would be lost
             // or would break the fixed setup.
             for (const wchar_t* item : {L"SAMPLEFREQVAL", L"SAMPLEFREQUNIT", L"MEMORYSIZE",
                                         L"TRIGPOS", L"COMPRESS", L"TRIGTYPE"})
                 EXPECT_EQ(s.Item(item, L"ENABLE"), L"0") << platform::WideToUtf8(item);
             // The mode's own depth has replaced the 4M chosen before it, so the 4M checked below
             // can only come from values saved on entry.
             EXPECT_EQ(s.p->MEMORYSIZE, 5120u);
             // Going back to mode 0 must bring back the values from before the switch, including
             // the edits made in the steps, and not the model's defaults.
             EXPECT_EQ(s.Edit(L"CHANNELTYPE", L"0"), 2);
             EXPECT_EQ(s.p->SAMPLEFREQ, 500000000.0);
             EXPECT_EQ(s.p->MEMORYSIZE, 4194304u);
             EXPECT_EQ(s.p->TRIGPOS, 25u);
             EXPECT_EQ(s.p->COMPRESS, 1);
             EXPECT_EQ(s.p->TRIGTYPE, 0u);
             EXPECT_EQ(s.p->SAMPLETYPE, 0u);
         }},
        {"half-channel mode shows twice the depth and halves what is chosen",
         L"Jarnel",
         {{L"CHANNELTYPE", L"1", 2}, {L"MEMORYSIZE", L"64M", 2}},
         [](Sheet& s) {
             // The record holds the depth in all-channel terms: 64M chosen on the sheet is stored
             // as 32M, which is 33554432, and is doubled again for display.
             EXPECT_EQ(s.p->MEMORYSIZE, 33554432u);
             EXPECT_EQ(s.p->SAMPLEFREQ, 1000000000.0);
             const std::wstring memory = s.Item(L"MEMORYSIZE", L"OPTIONS");
             // The list is doubled at both ends: 512B becomes 1K, and 32M becomes 64M.
             EXPECT_EQ(memory.substr(0, 3), L"1K;");
             EXPECT_EQ(memory.substr(memory.size() - 4), L"64M;");
             EXPECT_EQ(s.Item(L"MEMORYSIZE", L"VALUE"), L"64M");
             // The second threshold is locked in this mode, where only half the channels are in
             // use.
             EXPECT_EQ(s.Item(L"PODBVOLTAGE", L"ENABLE"), L"0");
             EXPECT_EQ(s.Item(L"SAMPLEFREQVAL", L"VALUE"), L"1");
         }},
        {"a mode never entered through the sheet is left for the model's defaults",
         L"Lovrane",
         {},
         [](Sheet& s) {
             // Writing to the record directly bypasses the manager, so nothing has been saved that
             // it could restore on the way back.
             s.p->CHANNELTYPE = 2;  // as a stored project gives it
             s.p->SAMPLEFREQ = 5000000000.0;
             s.p->MEMORYSIZE = 5120;
             EXPECT_EQ(s.Edit(L"CHANNELTYPE", L"0"), 2);
             // Compares the whole record, so a high-speed rate or depth left behind in any
             // compared field would fail.
             EXPECT_EQ(*s.p, CThessenParam(s.model));
         }},
        {"external clock enables the edge and disables the rate",
         L"Jarnel",
         {{L"SAMPLETYPE", L"1", 2}},
         [](Sheet& s) {
             // The edge matters only with an external clock and the rate only with the internal
             // one, so switching the sample type swaps which of the two can be edited.
             EXPECT_EQ(s.Item(L"POSITIVEEDGE", L"ENABLE"), L"1");
             EXPECT_EQ(s.Item(L"SAMPLEFREQVAL", L"ENABLE"), L"0");
         }},
        {"plain keys need no new sheet; an integer takes a rounded fraction",
         L"Jarnel",
         {{L"FILTERBUS", L"1", 1}, {L"TRIGPOS", L"12.6", 1}, {L"PODAVOLTAGE", L"3.3", 1}},
         [](Sheet& s) {
             EXPECT_EQ(s.p->FILTERBUS, 1);
             // 12.6 is rounded to the nearest integer; cutting it off would give 12.
             EXPECT_EQ(s.p->TRIGPOS, 13u);
             EXPECT_EQ(s.p->PODAVOLTAGE, 3.3);
         }},
        {"values that do not convert change nothing",
         L"Jarnel",
         {{L"TRIGPOS", L"abc", 0},
          {L"TRIGTYPE", L"-1", 0},
          {L"SAMPLEFREQVAL", L"0", 0},
          {L"SAMPLEFREQVAL", L"-5", 0},
          {L"SAMPLEFREQUNIT", L"4", 0},
          {L"MEMORYSIZE", L"0K", 0},
          {L"MEMORYSIZE", L"8192M", 0},
          {L"MEMORYSIZE", L"lots", 0}},
         [](Sheet& s) { EXPECT_EQ(*s.p, CThessenParam(s.model)); }},
        {"16 channels: 500 kHz divides the 100 MHz base exactly",
         L"Nustek",
         {{L"SAMPLEFREQUNIT", L"0", 2}, {L"SAMPLEFREQVAL", L"500", 2}},
         [](Sheet& s) {
             // This model's unit list starts at KHz, so index 0 means KHz here and Hz on the other
             // models' lists. 100 MHz / 500 kHz is 200 with no remainder, so the rate is kept as
             // typed.
             EXPECT_EQ(s.p->SAMPLEFREQ, 500000.0);
             // With 500 as the value part, MHz is no longer offered: 500 MHz would be above this
             // model's 100 MHz limit.
             EXPECT_EQ(s.Item(L"SAMPLEFREQUNIT", L"OPTIONS"), L"KHz;");
         }},
        {"16 channels: the slowest rate is 1 kHz, 3 kHz becomes 3000.03 Hz",
         L"Nustek",
         {{L"SAMPLEFREQUNIT", L"0", 2}, {L"SAMPLEFREQVAL", L"0.5", 2}},
         [](Sheet& s) {
             // 0.5 with the unit KHz is 500 Hz, which is raised to the lower limit.
             EXPECT_EQ(s.p->SAMPLEFREQ, 1000.0);
             EXPECT_EQ(s.Edit(L"SAMPLEFREQVAL", L"3"), 2);
             // 100 MHz / 3 kHz is 33333.33, cut to 33333, and dividing by that gives a rate
             // slightly above the one typed.
             EXPECT_DOUBLE_EQ(s.p->SAMPLEFREQ, 100000000.0 / 33333);
         }},
        {"16 channels: a typed 200 MHz stays at 100 MHz; the bus filter has three levels",
         L"Nustek",
         {{L"SAMPLEFREQVAL", L"200", 2}, {L"FILTERBUS", L"2", 1}},
         [](Sheet& s) {
             // Rates above the limit are brought down to it and not refused, so the edit still
             // returns 2 and the sheet shows the corrected value.
             EXPECT_EQ(s.p->SAMPLEFREQ, 100000000.0);
             EXPECT_EQ(s.p->FILTERBUS, 2);
         }},
    };
    for (auto& c : cases) {
        // Names the row in the message of a failure, including failures inside the check, whose
        // own lines do not tell which case is running.
        SCOPED_TRACE(c.what);
        // A new record and manager for each row, so saved mode values from one case cannot reach
        // the next.
        Sheet s(c.model);
        for (const auto& step : c.steps)
            EXPECT_EQ(s.Edit(step.name, step.value), step.result)
                << platform::WideToUtf8(step.name);
        c.check(s);
    }
}

TEST(Settings, PathsAndParameterTexts) {
    Sheet s(L"Jarnel");
    const CThessenParam fresh(s.model);
    // A path outside the settings root is passed over with 1, not refused with 0. The value 50
    // must not reach the record even though the item name matches.
    EXPECT_EQ(s.manager.ApplySettings(L"/OTHER/SETUP[@NAME=\"TRIGPOS\"]", L"50"), 1);
    EXPECT_EQ(s.manager.ApplySettings(L"/ROOT/GROUP/SETUP", L"50"), 0) << "no item named";
    // The item name contains a space and starts with a digit, and it is refused although the path
    // has the right shape.
    EXPECT_EQ(s.manager.ApplySettings(L"/ROOT/SETUP[@NAME=\"1 bad\"]", L"50"), 0);
    // Text with another root element, or text that is not XML, also counts as nothing to do: the
    // result is 1 and the record stays as it was.
    EXPECT_EQ(s.manager.ApplyParameters(L"<OTHER><TRIGPOS>50</TRIGPOS></OTHER>"), 1);
    EXPECT_EQ(s.manager.ApplyParameters(L"not xml"), 1);
    EXPECT_EQ(*s.p, fresh);
    // One failing value restores the fields applied before it in the same text.
    EXPECT_EQ(
        s.manager.ApplyParameters(L"<PARAMETERS><COMPRESS>1</COMPRESS><CHANNELTYPE>1</CHANNELTYPE>"
                                  L"<MEMORYSIZE>x</MEMORYSIZE></PARAMETERS>"),
        0);
    // COMPRESS and CHANNELTYPE come before the bad MEMORYSIZE and are valid by themselves, so
    // equality with the fresh record shows that they were taken back.
    EXPECT_EQ(*s.p, fresh);
    EXPECT_EQ(s.manager.ApplyParameters(
                  L"<PARAMETERS><VERSION>7</VERSION><SAMPLEFREQ>1e8</SAMPLEFREQ></PARAMETERS>"),
              1);
    // VERSION has no item on the sheet, yet a parameter text can set it.
    EXPECT_EQ(s.p->VERSION, 7u);
    // Rates in a parameter text are plain Hz and may use an exponent, unlike the sheet's separate
    // value and unit.
    EXPECT_EQ(s.p->SAMPLEFREQ, 100000000.0);
}
