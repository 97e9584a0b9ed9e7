// The stored-data source module's XML templates, found by their numbers (Templates.h).
#include "Devices/Haldor/Templates.h"

#include "common/Resource.h"
#include "common/xml/XmlDom.h"

namespace haldor {

// Binds four XML texts to the numbers of Templates.h: a message table, a settings sheet, a state
// text and a type description. The state text is a format text with seven %s places, so its
// arguments must keep their order and a literal percent sign added there would have to be doubled.
// Neighbouring string pieces are joined with nothing between them, so a piece that ends between
// two attributes needs its trailing blank. The texts depend on each other by name: RUN, PAUSE,
// STOP and INIT carry the same LOGO numbers, 1 to 4, in the state and type texts, and have to
// change together.
ORVANE_HTML_RESOURCE(
    kInfoTemplate, ORVANE_XML_DECLARATION
    "<INFO NAME=\"LOGIC\" CAPTION=\"LOGIC\" VERSION=\"\">"
    "<OUTBUSES NAME=\"OUT\" CAPTION=\"输出总线\" TIP=\"产生的数据总线\"></OUTBUSES>"
    "<COMMAND>"
    "<MODE NAME=\"PROJECT\" CAPTION=\"工程消息\">"
    "<MSG NAME=\"OV_MSG_PROJECT_RUN\" ID=\"100\" MSGTYPE=\"ASYN;NO_PARAM;NOT_OUT\" "
    "CAPTION=\"开始\" TIP=\"使设备开始\"/>"
    "<MSG NAME=\"OV_MSG_PROJECT_STOP\" ID=\"101\" MSGTYPE=\"NO_PARAM;NOT_OUT\" CAPTION=\"停止\" "
    "TIP=\"使设备停止\"/>"
    "<MSG NAME=\"OV_MSG_VIEW_RE_FLESH\" ID=\"102\" MSGTYPE=\"NACK;NO_PARAM;COVER;NOT_OUT\" "
    "WPARAM=\"V_VOID\" LPARAM=\"V_VOID\" CAPTION=\"刷新\" TIP=\"周期刷新\"/>"
    "</MODE>"
    "<MODE NAME=\"DATA\" CAPTION=\"数据消息\">"
    "<MSG NAME=\"OV_MSG_DATA_UPDATE\" ID=\"120\" MSGTYPE=\"NACK;ASYN;NOT_IN\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_INT64\" CAPTION=\"数据更新\" TIP=\"数据更新到某个采样点\"/>"
    "<MSG NAME=\"OV_MSG_DATA_END\" ID=\"121\" MSGTYPE=\"NACK;ASYN;NOT_IN\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_INT64\" CAPTION=\"数据结束\" TIP=\"数据采集，生成完毕\"/>"
    "<MSG NAME=\"OV_MSG_DATA_RESET\" ID=\"122\" MSGTYPE=\"NACK;ASYN;NOT_IN\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_VOID\" CAPTION=\"重置数据\" TIP=\"数据配置信息发生改变\"/>"
    "</MODE>"
    "<MODE NAME=\"TRIGGER\" CAPTION=\"触发消息\">"
    "<MSG NAME=\"OV_MSG_TRIGGER_MARK_LOGIN\" ID=\"130\" MSGTYPE=\"NACK;NOT_IN\" "
    "WPARAM=\"V_UINT32\" LPARAM=\"V_BOOL\" CAPTION=\"注册触发标签\" "
    "TIP=\"向触发视图注册或者注销触发标签\"/>"
    "<MSG NAME=\"OV_MSG_TRIGGER_SET_POINT\" ID=\"131\" MSGTYPE=\"NACK;NOT_IN\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_DOUBLE\" CAPTION=\"设置触发点\" TIP=\"视图从某个位置显示\"/>"
    "</MODE>"
    "</COMMAND></INFO>");

// FileType and the PlayBack group start with HIDE="1"; the sheet shows them once the file name or
// the opening mode calls for them, as drop_test.cc checks with a ".bin" name and with playback. An
// ENUM's VALUE is the position in its OPTIONS counted from 0, so "1" in OpenType means 回放, and
// reordering the options changes what a stored value means. FILTER alternates caption and pattern,
// parted by bars, and ends with two bars.
ORVANE_HTML_RESOURCE(
    kSettingsTemplate, ORVANE_XML_DECLARATION
    "<OVDEVICE NAME=\"OVDevice\" CAPTION=\"数据参数设置\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" "
    "VALUE=\"1\">"
    "<SETUP NAME=\"FileName\" CAPTION=\"文件位置\" CTYPE=\"FILE\" "
    "FILTER=\"OV数据文件(*.ovd)|*.ovd|逻辑分析仪文件 (*.qmr)|*.qmr|CAN报文文件 "
    "(*.frame)|*.frame||\" VALUE=\"\" TIP=\"请输入您需要打开的数据文件\"/>"
    "<SETUP NAME=\"FileType\" CAPTION=\"文件类型\" CTYPE=\"ENUM\" VALUE=\"0\" "
    "OPTIONS=\"Logic;Decode;CAN;USB\" HIDE=\"1\" TIP=\"请选择您需要打开数据的模式\"/>"
    "<SETUP NAME=\"OpenType\" CAPTION=\"打开方式\" CTYPE=\"ENUM\" VALUE=\"0\" "
    "OPTIONS=\"打开;回放\" TIP=\"请选择您需要打开数据的模式\"/>"
    "<SETUPS NAME=\"PlayBack\" CAPTION=\"回放模式设置\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" "
    "VALUE=\"1\" HIDE=\"1\" TIP=\"对回放数据进行设置\">"
    "<SETUP NAME=\"Speed\" CAPTION=\"回放速度\" CTYPE=\"SPIN\" MIN=\"0.001\" MAX=\"1000.0\" "
    "VALUE=\"1\" STEP=\"0.001\" UNIT=\"倍\" "
    "TIP=\"请调整您需要的回访倍频，1表示原始速度，小于1减速，大于1加速\"/>"
    "</SETUPS>"
    "</OVDEVICE>");

// The placeholders are filled by the module: status, progress element, tool list and the
// ENABLE texts of RUN, PAUSE, STOP and INIT.
ORVANE_HTML_RESOURCE(
    kStateTemplate, ORVANE_XML_DECLARATION
    "<INFO NAME=\"DataDev\" CAPTION=\"DataDev\">"
    "<STATUSES VALUE=\"%s\">%s</STATUSES>"
    "<MEDALS VALUE=\"\"/>"
    "<MODLES VALUE=\"%s\"/>"
    "<MENU NAME=\"MENU\" CAPTION=\"设置\">"
    "<ITEM NAME=\"RUN\" LOGO=\"1\" CAPTION=\"采集\" TIP=\"采集\" ENABLE=\"%s\" MSG=\"RUN\"/>"
    "<ITEM NAME=\"PAUSE\" LOGO=\"2\" CAPTION=\"暂停采集\" TIP=\"暂停采集\" ENABLE=\"%s\" "
    "MSG=\"PAUSE\"/>"
    "<ITEM NAME=\"STOP\" LOGO=\"3\" CAPTION=\"结束运行\" TIP=\"结束运行\" ENABLE=\"%s \" "
    "MSG=\"STOP\"/>"
    "<ITEM NAME=\"INIT\" LOGO=\"4\" CAPTION=\"加载数据\" TIP=\"加载数据\" ENABLE=\"%s \" "
    "MSG=\"INIT\"/>"
    "</MENU>"
    "</INFO>");

// The STATUS names are the vocabulary for the STATUSES VALUE of the state text, which reads
// "READY" once a file is loaded, so a renamed status has to be renamed where the state is written
// too. ACTION refers to a tool by its NAME: INIT, RUN and PAUSE point to the LOAD progress element
// declared under TOOLS, while IDLE, READY and STOP leave it empty.
ORVANE_HTML_RESOURCE(
    kTypeTemplate, ORVANE_XML_DECLARATION
    "<INFO NAME=\"DATA_SOURCE\" CAPTION=\"DATA_SOURCE\">"
    "<TOOLS><PROGRESS NAME=\"LOAD\" CAPTION=\"启动\" TIP=\"\"/></TOOLS>"
    "<STATUSES>"
    "<STATUS NAME=\"IDLE\" CAPTION=\"未设置\" COLOR1=\"127;127;127\" COLOR2=\"127;127;127\" "
    "ACTION=\"\"/>"
    "<STATUS NAME=\"INIT\" CAPTION=\"加载\" COLOR1=\"127;127;127\" COLOR2=\"0;177;44\" "
    "ACTION=\"LOAD\"/>"
    "<STATUS NAME=\"READY\" CAPTION=\"准备\" COLOR1=\"0;177;44\" COLOR2=\"0;177;44\" ACTION=\"\"/>"
    "<STATUS NAME=\"RUN\" CAPTION=\"工作\" COLOR1=\"255;255;255\" COLOR2=\"0;177;44\" "
    "ACTION=\"LOAD\"/>"
    "<STATUS NAME=\"PAUSE\" CAPTION=\"暂停\" COLOR1=\"255;255;255\" COLOR2=\"0;44;177\" "
    "ACTION=\"LOAD\"/>"
    "<STATUS NAME=\"STOP\" CAPTION=\"停止\" COLOR1=\"0;44;177\" COLOR2=\"0;44;177\" ACTION=\"\"/>"
    "</STATUSES>"
    "<MEDALS><MEDAL NAME=\"ERROR\" CAPTION=\"有错误\" LOGO=\"3\" TIP=\"数据文件有错误\"/></MEDALS>"
    "<MODLES>"
    "<MODLE NAME=\"RUN\" LOGO=\"1\" MSG=\"RUN\" ENABLE=\"0\" TIP=\"启动\"/>"
    "<MODLE NAME=\"PAUSE\" LOGO=\"2\" MSG=\"PAUSE\" ENABLE=\"0\" TIP=\"暂停\"/>"
    "<MODLE NAME=\"STOP\" LOGO=\"3\" MSG=\"STOP\" ENABLE=\"0\" TIP=\"结束\"/>"
    "<MODLE NAME=\"INIT\" LOGO=\"4\" MSG=\"INIT\" ENABLE=\"0\" TIP=\"初始化\"/>"
    "</MODLES>"
    "<MENUE NAME=\"MENU\" CAPTION=\"设置\">"
    "<ITEM NAME=\"RUN\" LOGO=\"1\" CAPTION=\"启动\" TIP=\"启动\" ENABLE=\"1\" MSG=\"RUN\"/>"
    "<ITEM NAME=\"PAUSE\" LOGO=\"2\" CAPTION=\"暂停采集\" TIP=\"暂停采集\" ENABLE=\"1\" "
    "MSG=\"PAUSE\"/>"
    "<ITEM NAME=\"STOP\" LOGO=\"3\" CAPTION=\"结束运行\" TIP=\"结束运行\" ENABLE=\"1\" "
    "MSG=\"STOP\"/>"
    "</MENUE>"
    "</INFO>");

}  // namespace haldor
