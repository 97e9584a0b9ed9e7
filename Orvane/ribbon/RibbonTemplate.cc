// The ribbon of the main frame: the "开始" tab with its file, capture and show/hide groups,
// the ribbon-level popups, the system button with its menu, the quick-access commands and the
// popup bars.  Views add their own tabs and popups to it when the frame is created.
#include "Orvane/ribbon/RibbonTemplate.h"

#include "common/Resource.h"

namespace Orvane3 {

namespace {

// Rules for editing: a control's CommandBarId must equal the BarID of some bar, or its button gets
// no menu. Controls with the same Id are one command, as 57601 is on the tab, in bar 2 and in
// quick access, so a new command needs a free number, below 65536 to stay clear of the views'
// range. A tab needs an Id to be shown, hidden or selected from code. The XML declaration has to
// follow the opening parenthesis directly, since nothing may stand before it, and the text must
// not contain a closing parenthesis followed by a quote, which would end the raw string.
ORVANE_HTML_RESOURCE(kRibbonTemplateResource, R"(<?xml version="1.0"  encoding="GB2312" ?>
<Settings CompactMode="1">
 <CommandBars>
  <CommandBars>
   <CommandBar Class="CXTPRibbonBar" Title="Ribbon">
    <Controls>
     <Control Class="CXTPControlPopup" Id="190" Caption="设置" CommandBarId="10"/>
     <Control Class="CXTPControlPopup" Id="146" Caption="界面" CommandBarId="6"/>
     <Control Class="CXTPControlButton" Id="57664" Caption="关于" TooltipText="关于" DescriptionText="显示程序信息、版本号和版权"/>
     <Control Class="CXTPControlButton" Id="57670" Caption="帮助" TooltipText="帮助" DescriptionText="打开帮助文件"/>
    </Controls>
    <SystemButton Class="CXTPRibbonControlSystemButton" IconId="300" CommandBarId="2"/>
    <Tabs>
     <Tab Caption="开始" Id="1" Selected="1">
      <Groups>
       <Group Id="131" Caption="文件" IconId="131">
        <Controls>
         <Control Class="CXTPControlButton" Id="57600" Caption="新建" TooltipText="新建" DescriptionText="新建工程"/>
         <Control Class="CXTPControlButton" Id="57601" Caption="打开" TooltipText="打开" DescriptionText="打开工程文件"/>
         <Control Class="CXTPControlButton" Id="57602" Caption="重置" TooltipText="重置" DescriptionText="清空当前工程"/>
         <Control Class="CXTPControlButton" Id="200" Caption="导出" TooltipText="导出" DescriptionText="导出选中模块的数据"/>
         <Control Class="CXTPControlPopup" Type="SplitButtonPopup" Id="57603" Caption="保存" TooltipText="保存" DescriptionText="保存工程" CommandBarId="3"/>
        </Controls>
       </Group>
       <Group Id="132" Caption="采集" IconId="132">
        <Controls>
         <Control Class="CXTPControlButton" Id="151" Caption="开始" TooltipText="开始" DescriptionText="开始采集"/>
         <Control Class="CXTPControlButton" Id="152" Caption="停止" TooltipText="停止" DescriptionText="停止采集"/>
        </Controls>
       </Group>
       <Group Id="135" Caption="显示/隐藏" IconId="135">
        <Controls>
         <Control Class="CXTPControlButton" Id="59393" Caption="状态栏"/>
         <Control Class="CXTPControlButton" Id="32778" Caption="属性栏"/>
         <Control Class="CXTPControlButton" Id="153" Caption="工程管理"/>
         <Control Class="CXTPControlButton" Id="154" Caption="标签管理"/>
         <Control Class="CXTPControlButton" Id="155" Caption="别名管理"/>
         <Control Class="CXTPControlButton" Id="156" Caption="触发管理"/>
         <Control Class="CXTPControlButton" Id="157" Caption="查找管理"/>
         <Control Class="CXTPControlButton" Id="158" Caption="测量管理"/>
         <Control Class="CXTPControlButton" Id="159" Caption="统计管理"/>
         <Control Class="CXTPControlButton" Id="160" Caption="网格管理"/>
        </Controls>
       </Group>
      </Groups>
     </Tab>
    </Tabs>
    <QuickAccessControls>
     <Control Class="CXTPControlButton" Id="57601" Caption="打开"/>
     <Control Class="CXTPControlButton" Id="57603" Caption="保存"/>
     <Control Class="CXTPControlButton" Id="151" Caption="开启"/>
     <Control Class="CXTPControlButton" Id="152" Caption="停止"/>
    </QuickAccessControls>
   </CommandBar>
   <CommandBar Class="CXTPRibbonSystemPopupBar" BarID="2">
    <Controls>
     <Control Class="CXTPControlButton" Id="57600" Caption="新建"/>
     <Control Class="CXTPControlButton" Id="57601" Caption="打开..."/>
     <Control Class="CXTPControlButton" Id="57602" Caption="重置"/>
     <Control Class="CXTPControlButton" Id="57603" Caption="保存"/>
     <Control Class="CXTPControlButton" Id="57604" Caption="另存为..."/>
     <Control Class="CXTPControlButton" Id="57665" Caption="退出" BeginGroup="1"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="3">
    <Controls>
     <Control Class="CXTPControlButton" Id="57603" Caption="保存"/>
     <Control Class="CXTPControlButton" Id="57604" Caption="另存为"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="5">
    <Controls>
     <Control Class="CXTPControlWindowList" Id="35000" Caption="窗口列表"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="6">
    <Controls>
     <Control Class="CXTPControlPopup" Id="146" Caption="皮肤颜色" CommandBarId="8"/>
     <Control Class="CXTPControlPopup" Id="146" Caption="字体大小" CommandBarId="9"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="7">
    <Controls/>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="8">
    <Controls>
     <Control Class="CXTPControlButton" Id="147" Caption="Blue"/>
     <Control Class="CXTPControlButton" Id="148" Caption="Black"/>
     <Control Class="CXTPControlButton" Id="149" Caption="Aqua"/>
     <Control Class="CXTPControlButton" Id="150" Caption="Silver"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="9">
    <Controls>
     <Control Class="CXTPControlButton" Id="180" Caption="默认"/>
     <Control Class="CXTPControlButton" Id="181" Caption="正常"/>
     <Control Class="CXTPControlButton" Id="182" Caption="较大"/>
     <Control Class="CXTPControlButton" Id="183" Caption="特大"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="10">
    <Controls>
     <Control Class="CXTPControlButton" Id="191" Caption="版本控制"/>
     <Control Class="CXTPControlButton" Id="193" Caption="系统设置"/>
     <Control Class="CXTPControlButton" Id="194" Caption="设备管理"/>
     <Control Class="CXTPControlPopup" Type="SplitButtonPopup" Id="195" Caption="软件升级" CommandBarId="11"/>
    </Controls>
   </CommandBar>
   <CommandBar Class="CXTPPopupBar" BarID="11">
    <Controls>
     <Control Class="CXTPControlButton" Id="210" Caption="启动时"/>
     <Control Class="CXTPControlButton" Id="211" Caption="每天一次"/>
     <Control Class="CXTPControlButton" Id="212" Caption="每周一次"/>
     <Control Class="CXTPControlButton" Id="213" Caption="每月一次"/>
     <Control Class="CXTPControlButton" Id="214" Caption="禁用"/>
    </Controls>
   </CommandBar>
  </CommandBars>
 </CommandBars>
</Settings>
)");

}  // namespace

// Returns the template as wide text, the form that both CommandBarRegistry::LoadMain and
// ParseRibbonLayout take. Nothing is checked here; a text that does not parse shows up as a false
// result from those two. Read by ParseRibbonLayout as it stands, it yields one tab with id 1 and
// three groups of 5, 2 and 10 controls, so the first two groups get large buttons and the third
// small ones. Besides these there are four controls of the ribbon itself, four quick-access
// controls and nine popup bars, with bar 2 opened by the system button.
std::wstring LoadMainRibbonTemplate() {
    return LoadHtmlResource(kRibbonTemplateResource);
}

}  // namespace Orvane3
