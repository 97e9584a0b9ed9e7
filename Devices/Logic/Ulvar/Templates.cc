// The bus-split module's XML templates, found by their numbers (Templates.h).
#include "Devices/Logic/Ulvar/Templates.h"

#include "common/Resource.h"
#include "common/xml/XmlDom.h"

namespace ulvar {

// The OUTBUSES element is a placeholder: GetInfo replaces it with the current list once output
// buses have changed. The message ids 120 to 122 must agree with the constants in UlvarImp.cc,
// which route data messages by them.
ORVANE_HTML_RESOURCE(
    kInfoTemplate, ORVANE_XML_DECLARATION
    "<INFO NAME=\"LOGIC\" CAPTION=\"LOGIC\" VERSION=\"\">"
    "<INBUS NAME=\"INBUSES\" CAPTION=\"输入的总线\" TIP=\"用于处理的数据总线\" DATATYPE=\"\" "
    "CHILDTYPE=\"\" MATCHTYPE=\"TYPE_MATCH;\" MATCHDATA=\"LOGIC\"/>"
    "<OUTBUSES NAME=\"OUT\" CAPTION=\"输出总线\" TIP=\"产生的数据总线\"></OUTBUSES>"
    "<COMMAND TYPE=\"1\">"
    "<MODE NAME=\"DATA\" CAPTION=\"数据消息\">"
    "<MSG NAME=\"OV_MSG_DATA_UPDATE\" ID=\"120\" MSGTYPE=\"NACK;\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_INT64\" CAPTION=\"数据更新\" TIP=\"数据更新到某个采样点\"/>"
    "<MSG NAME=\"OV_MSG_DATA_END\" ID=\"121\" MSGTYPE=\"NACK;\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_INT64\" CAPTION=\"数据结束\" TIP=\"数据采集，生成完毕\"/>"
    "<MSG NAME=\"OV_MSG_DATA_RESET\" ID=\"122\" MSGTYPE=\"NACK;\" WPARAM=\"V_UINT32\" "
    "LPARAM=\"V_VOID\" CAPTION=\"重置数据\" TIP=\"数据配置信息发生改变\"/>"
    "</MODE>"
    "</COMMAND></INFO>");

// Handed out by GetTypeInfo. The names IDLE, INIT and BUS_MANAGER are the words that GetState
// fills into the state text, and the MSG value BUS_MANAGER is the text that Command compares with,
// so a rename has to cover these places together.
ORVANE_HTML_RESOURCE(
    kTypeTemplate, ORVANE_XML_DECLARATION
    "<INFO NAME=\"LOGIC\" CAPTION=\"LOGIC\">"
    "<TOOLS></TOOLS>"
    "<STATUSES>"
    "<STATUS NAME=\"IDLE\" CAPTION=\"空闲\" COLOR1=\"127;127;127\" COLOR2=\"127;127;127\" "
    "ACTION=\"\"/>"
    "<STATUS NAME=\"INIT\" CAPTION=\"初始化\" COLOR1=\"0;177;44\" COLOR2=\"0;177;44\" "
    "ACTION=\"\"/>"
    "</STATUSES>"
    "<MEDALS></MEDALS>"
    "<MODLES><MODLE NAME=\"BUS_MANAGER\" LOGO=\"1\" MSG=\"BUS_MANAGER\" ENABLE=\"0\" "
    "TIP=\"配置总线\"/></MODLES>"
    "<MENUE NAME=\"MENU\" CAPTION=\"设置\"><ITEM NAME=\"BUS_MANAGER\" LOGO=\"1\" "
    "CAPTION=\"配置总线\" TIP=\"配置总线\" ENABLE=\"\" MSG=\"BUS_MANAGER\"/></MENUE>"
    "</INFO>");

// Has the form of the description that UpdateInput reads from a data manager: the width of a bus
// stands in CHILDTYPE, here 1.
ORVANE_HTML_RESOURCE(kBusInfoTemplate, ORVANE_XML_DECLARATION
                     "<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"1\" TIME=\"64\" DATA=\"16\" "
                     "FREQUENCY=\"500000000\"/>");

// The places, in order: the status, the enabled tool buttons, ENABLE of BUS_MANAGER.
ORVANE_HTML_RESOURCE(
    kStateTemplate, ORVANE_XML_DECLARATION
    "<INFO NAME=\"LOGIC\" CAPTION=\"LOGIC\">"
    "<STATUSES VALUE=\"%s\"/>"
    "<MEDALS VALUE=\"\"/>"
    "<MODLES VALUE=\"%s\"/>"
    "<MENU NAME=\"MENU\" CAPTION=\"设置\"><ITEM NAME=\"BUS_MANAGER\" LOGO=\"1\" "
    "CAPTION=\"配置总线\" TIP=\"配置总线\" ENABLE=\"%s\" MSG=\"BUS_MANAGER\"/></MENU>"
    "<OTHER VALUE=\"RELOAD\"/>"
    "</INFO>");

}  // namespace ulvar
