// The alias node's templates: its info with the message table, and the alias manager list.
#include "Orvane/analysis/AliasDevice.h"
#include "common/Resource.h"

namespace {

// The message ids must stay equal to the AliasMessage values in the header: 110 for the view
// update and 120 to 123 for the table messages. The XML declaration follows the opening
// parenthesis directly, because XML allows nothing, not even a line break, before it.
constexpr const char* kAliasInfo = R"(<?xml version="1.0" encoding="GB2312" ?>
<INFO NAME="OV_ALIAS" CAPTION="Alias Device" CTYPE="category" VALUE="1">
  <COMMAND>
    <MODE NAME="VIEW" CAPTION="视图消息">
      <MSG NAME="OV_MSG_VIEW_UPDATE" ID="110" MSGTYPE="NACK;NO_PARAM;COVER;NOT_IN" WPARAM="V_VOID" LPARAM="V_VOID" CAPTION="刷新" TIP="视图刷新"/>
    </MODE>
    <MODE NAME="ALIAS" CAPTION="别名表消息">
      <MSG NAME="OV_MSG_ALIAS_GET_LIST" ID="120" MSGTYPE="NOT_NET;NOT_OUT" WPARAM="VP_BSTR" LPARAM="VP_VOID" CAPTION="获得别名表列表" TIP="获得别名表列表"/>
      <MSG NAME="OV_MSG_ALIAS_SUBSCRIBE" ID="121" MSGTYPE="NOT_NET;NOT_OUT" WPARAM="V_UINT32" LPARAM="VP_VOID" CAPTION="订阅别名表资源" TIP="订阅别名表资源"/>
      <MSG NAME="OV_MSG_ALIAS_RALEASE" ID="122" MSGTYPE="NOT_NET;NOT_OUT" WPARAM="V_UINT32" LPARAM="VP_VOID" CAPTION="释放某个别名表资源" TIP="释放某个别名表资源"/>
      <MSG NAME="OV_MSG_ALIAS_SHOW_MANAGER" ID="123" MSGTYPE="NOT_OUT" WPARAM="V_UINT32" LPARAM="V_VOID" CAPTION="打开管理器窗口" TIP="打开别名表管理器窗口"/>
    </MODE>
  </COMMAND>
</INFO>)";

// Each MSG text comes back as the message of a list event: the tool bar ones are compared in
// OnToolBarCommand, the column ones in OnCellChanged, so both sides must change together. Columns
// with ENABLE="1" are the name and the background colour, the two that OnCellChanged can store;
// enabling another one also needs a property for it there. The column names are those a list row
// gives its fields: NUM, DATA, NAME, COLOR and SHOW.
constexpr const char* kAliasListConfig = R"(<?xml version="1.0" encoding="GB2312" ?>
<LCINFO NAME="AliasListView">
  <STYLE SHOWTOOLBAR="1" LINESTYLE="LINE_HORZ" SELECTTYPE="SELTYPE_MULTI" ITEMHEIGHT="20" LOGOWIDTH="16" LOGOHIGH="16"/>
  <TOOLBAR>
    <SUBTOOLBAR>
      <TOOLBARCTRL NAME="tbBtAddGroup" TYPE="BUTTON" LOGO="-1" WIDTH="55" CAPTION="增加表" ENABLE="1" MSG="TB_BT_ADD_G" TIP=""/>
      <TOOLBARCTRL NAME="tbBtDelGroup" TYPE="BUTTON" LOGO="-1" WIDTH="55" CAPTION="删除表" ENABLE="1" MSG="TB_BT_DEL_G" TIP=""/>
      <TOOLBARCTRL NAME="tbBtInput" TYPE="BUTTON" LOGO="-1" WIDTH="40" CAPTION="导入" ENABLE="1" MSG="TB_BT_INPUT" TIP=""/>
      <TOOLBARCTRL NAME="tbBtOutput" TYPE="BUTTON" LOGO="-1" WIDTH="40" CAPTION="导出" ENABLE="1" MSG="TB_BT_OUTPUT" TIP=""/>
    </SUBTOOLBAR>
    <SUBTOOLBAR>
      <TOOLBARCTRL NAME="tbCbChart" TYPE="COMBOBOX" LOGO="-1" WIDTH="160" CAPTION="别名表" ENABLE="1" MSG="TB_CB_CHART" TIP="" EDITABLE="0" OPTION=""/>
      <TOOLBARCTRL NAME="tbBtAdd" TYPE="BUTTON" LOGO="-1" WIDTH="40" CAPTION="增加" ENABLE="1" MSG="TB_BT_ADD" TIP="在该别名表中增加一个别名"/>
      <TOOLBARCTRL NAME="tbBtDelete" TYPE="BUTTON" LOGO="-1" WIDTH="40" CAPTION="删除" ENABLE="1" MSG="TB_BT_DEL" TIP="在该别名表中删除一个别名"/>
    </SUBTOOLBAR>
  </TOOLBAR>
  <COLUMNS>
    <COLUMNNODE NAME="NUM" TYPE="TEXT" TITLE="编号" WIDTH="40" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_NUM" TIP="别名编号"/>
    <COLUMNNODE NAME="DATA" TYPE="TEXT" TITLE="数据" WIDTH="50" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_DATA" TIP="数值"/>
    <COLUMNNODE NAME="NAME" TYPE="TEXT" TITLE="名称" WIDTH="60" ALIGNMENT="CENTER" ENABLE="1" MSG="COL_NAME" TIP="别名名称"/>
    <COLUMNNODE NAME="COLOR" TYPE="COLOR" TITLE="背景色" WIDTH="50" ALIGNMENT="CENTER" ENABLE="1" MSG="COL_COLOR" TIP="该别名字段显示颜色"/>
    <COLUMNNODE NAME="SHOW" TYPE="COMBOBOX" TITLE="显示别名" WIDTH="60" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_SHOW" TIP="是否显示该字段"/>
  </COLUMNS>
</LCINFO>)";

}  // namespace

// The node registers these when it is made: a file of registrations alone, which nothing
// refers to, would be left out of the program by the linker.
void RegisterAliasTemplates() {
    // A static local is initialised once, at the first call, even when several threads arrive
    // together, so further nodes cost no second registration. The && registers the list template
    // only after the info has been registered. The variable exists just to hold that one run, and
    // the cast to void keeps the compiler from reporting it as unused.
    static const bool done = RegisterHtmlResource(kAliasInfoResource, kAliasInfo) &&
                             RegisterHtmlResource(kAliasListConfigResource, kAliasListConfig);
    (void)done;
}
