// The menu and property templates of the row painters.
#include "Views/Cindral/RowImp.h"
#include "common/Resource.h"

namespace Orvane3::cindral {
namespace {

// GetText picks a menu by its kind: 1 gives POINT, which holds the two find items here, and 2
// gives SELECT.
ORVANE_HTML_RESOURCE(kBusMenu, R"(<?xml version="1.0"  encoding="GB2312" ?>
<MENUS NAME="MENU" CAPTION="菜单" CTYPE="category" VALUE="1">
  <MENU NAME="TREE" CAPTION="设置"/>
  <MENU NAME="POINT" CAPTION="设置">
    <ITEM NAME="FIND_NEXT" CAPTION="查找下一个" ENABLE="1"/>
    <ITEM NAME="FIND_PRO" CAPTION="查找上一个" ENABLE="1"/>
  </MENU>
  <MENU NAME="SELECT" CAPTION="设置">
    <ITEM NAME="SET_FOR_TRIGGER" CAPTION="设置为触发" ENABLE="1"/>
  </MENU>
</MENUS>)");

// The empty menus still have to be present: the decoder row answers kind 1 successfully with a
// menu that has no items.
ORVANE_HTML_RESOURCE(kDecodeMenu, R"(<?xml version="1.0"  encoding="GB2312" ?>
<MENUS NAME="MENU" CAPTION="菜单" CTYPE="category" VALUE="1">
  <MENU NAME="TREE" CAPTION="设置"/>
  <MENU NAME="POINT" CAPTION="设置"/>
  <MENU NAME="SELECT" CAPTION="设置"/>
</MENUS>)");

// CRowImpSingal::GetText answers only kind 2, so of these three only SELECT is handed out.
ORVANE_HTML_RESOURCE(kSingleMenu, R"(<?xml version="1.0"  encoding="GB2312" ?>
<MENUS NAME="MENU" CAPTION="菜单" CTYPE="category" VALUE="1">
  <MENU NAME="TREE" CAPTION="设置"/>
  <MENU NAME="POINT" CAPTION="设置"/>
  <MENU NAME="SELECT" CAPTION="设置">
    <ITEM NAME="SET_FOR_TRIGGER" CAPTION="设置为触发"/>
  </MENU>
</MENUS>)");

// An ENUM's VALUE is the zero-based position in OPTIONS and is used directly as a code, so
// reordering options changes their meaning: DISPLAY_TYPE 2 is the alias table, and TEXT_ITEMID 3
// shows 0x34 as 52. Entries with HIDE="1" can still be set by name, as CAPTION is.
ORVANE_HTML_RESOURCE(kBusProperty, R"(<?xml version="1.0"  encoding="GB2312" ?>
<PROPERTYS NAME="SETUP" CAPTION="显示设置" CTYPE="category" VALUE="1">
  <SETUP NAME="CAPTION" CTYPE="EDIT" VALUE="" CAPTION="名称" HIDE="1" TIP="请设置波形名称"/>
  <SETUP NAME="WAVE_COLOR" CTYPE="COLOR" VALUE="255;255;255" CAPTION="波形颜色" TIP="请设置波形颜色"/>
  <SETUP NAME="TEXT_COLOR" CTYPE="COLOR" VALUE="255;255;0" CAPTION="文本颜色" TIP="请设置文本颜色"/>
  <SETUP NAME="DISPLAY_TYPE" CTYPE="ENUM" VALUE="0" OPTIONS="默认;图表;别名表" CAPTION="显示模式" TIP="请选择显示模式"/>
  <SETUP NAME="ALIASCHART" CTYPE="COMBOX" VALUE="" OPTIONS="" CAPTION="别名表分组" HIDE="1" TIP="请选择使用的别名表"/>
  <SETUP NAME="UALIAS_SHOW" CTYPE="ENUM" VALUE="1" OPTIONS="隐藏;显示" CAPTION="无别名数据" HIDE="1" TIP="请选择是否显示无别名数据"/>
  <SETUP NAME="ANALOG_TYPE" CTYPE="ENUM" VALUE="0" OPTIONS="无符号;原码;补码" CAPTION="类型" HIDE="1" TIP="请选择模拟波形的数据类型"/>
  <SETUP NAME="TEXT_ITEMID" CTYPE="ENUM" VALUE="0" OPTIONS="十六进制;二进制;八进制;十进制;字符" CAPTION="文本设置" TIP="请选择文本设置"/>
</PROPERTYS>)");

// The colour is named WAVE_COLOR_0 here, so a lookup of WAVE_COLOR does not find it. Category
// colours go by names with the category ID in front, such as 3_WAVECLR.
ORVANE_HTML_RESOURCE(kDecodeProperty, R"(<?xml version="1.0"  encoding="GB2312" ?>
<PROPERTYS NAME="SETUP" CAPTION="显示设置" CTYPE="category" VALUE="1">
  <SETUP NAME="WAVE_COLOR_0" CTYPE="COLOR" VALUE="255;255;255" CAPTION="波形颜色" TIP="请设置波形颜色"/>
  <SETUP NAME="TEXT_COLOR" CTYPE="COLOR" VALUE="255;255;255" CAPTION="文本颜色" TIP="请设置文本颜色"/>
</PROPERTYS>)");

// CRowImpSingal::Init finds both entries by these names to bind its colours, so a renamed entry
// loses its binding and SetProperty refuses the old name.
ORVANE_HTML_RESOURCE(kSingleProperty, R"(<?xml version="1.0"  encoding="GB2312" ?>
<PROPERTYS NAME="SETUP" CAPTION="显示设置" CTYPE="category" VALUE="1">
  <SETUP NAME="WAVE_COLOR" CTYPE="COLOR" VALUE="255;255;255" CAPTION="波形颜色" TIP="请设置波形颜色"/>
  <SETUP NAME="TEXT_COLOR" CTYPE="COLOR" VALUE="255;255;255" CAPTION="文本颜色" TIP="请设置文本颜色"/>
</PROPERTYS>)");

}  // namespace
}  // namespace Orvane3::cindral
