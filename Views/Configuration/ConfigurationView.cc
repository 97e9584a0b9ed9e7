// The project configuration view plug-in: Views/Configuration.so, exporting CreateView.  The
// project node opens it, asks it for IOVProjectManagerView and drives it from then on.

#include "Views/Configuration/ui/WorkSpace.h"
#include "common/IView.h"
#include "common/flowchart/ChartViewPlugin.h"
#include "common/pictures/Pictures.h"

// The extern "C" linkage keeps the name unmangled, so CreateView can be looked up by its plain
// name; default visibility exports it even when the library is built with hidden symbols.
#define CONFIGURATION_EXPORT extern "C" __attribute__((visibility("default")))

namespace flowchart {

namespace {

constexpr const wchar_t* kViewGuid = L"{71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66}";
constexpr const wchar_t* kViewName = L"工程管理";

// Adjacent literals join into one XML text, so a tag may open on one line and close on another.
// Group 300 sits inside an XML comment, so a parser yields no buttons 301 and 302.
constexpr const wchar_t* kRibbon =
    L"<Settings CompactMode=\"1\"><CommandBars><CommandBars>"
    L"<CommandBar Class=\"CXTPRibbonBar\"><Tabs><Tab Caption=\"工程管理\" Id=\"0\"><Groups>"
    L"<Group Id=\"100\" Caption=\"模式\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"101\" Icon=\"0\" Caption=\"选择\" "
    L"TooltipText=\"选择一个区域或设备\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"102\" Icon=\"1\" Caption=\"连线\" "
    L"TooltipText=\"在设备之间建立连接\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"103\" Icon=\"2\" Caption=\"拖动\" "
    L"TooltipText=\"拖动视图到需要的地方\" Style=\"4\" ToolBar=\"1\"/>"
    L"</Controls></Group>"
    L"<Group Id=\"200\" Caption=\"编辑\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"201\" Icon=\"3\" Caption=\"放大\" "
    L"TooltipText=\"放大视图\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"202\" Icon=\"4\" Caption=\"缩小\" "
    L"TooltipText=\"缩小视图\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"203\" Icon=\"5\" Caption=\"默认\" "
    L"TooltipText=\"缩放到默认大小\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"204\" Icon=\"6\" Caption=\"删除\" "
    L"TooltipText=\"删除选择的设备\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"205\" Icon=\"11\" Caption=\"布局\" "
    L"TooltipText=\"自动布局排列所有对象\" Style=\"4\" ToolBar=\"1\"/>"
    L"</Controls></Group>"
    L"<!-- <Group Id=\"300\" Caption=\"历史\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"301\" Caption=\"后退\" TooltipText=\"撤销\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"302\" Caption=\"重做\"/></Controls></Group> -->"
    L"</Groups></Tab></Tabs></CommandBar></CommandBars></CommandBars></Settings>";

class CConfigurationView final : public ChartViewPlugin, public Orvane3::SerializeEnableObject {
public:
    CConfigurationView()
        : ChartViewPlugin({kViewGuid, kViewName, kRibbon, Orvane3::kProjectViewInterfaceName,
                           "ConfigurationView"}) {}

    // The view itself keeps nothing: the workspace saves the canvas for the project node.
    BOOL Serialize(Orvane3::IOVStorage*, const wchar_t*) override { return FALSE; }

protected:
    // The widget starts without a Qt parent, so no parent deletes it until something adopts it.
    QWidget* MakeSpace() override { return new WorkSpace(nullptr); }
    // The cast to the interface comes before the pointer turns into void*: a receiver can only
    // cast back to the very type that went in, and with several bases the WorkSpace address may
    // differ from that of its interface part.
    void* Interface() override { return static_cast<Orvane3::IOVProjectManagerView*>(Work()); }
    void RunCommand(int id) override { Work()->Canvas()->RunCommand(id); }
    CommandState State(int id) override { return Work()->Canvas()->Canvas().State(id); }
    // A picture that fails to load leaves the caller's image as it was, without affecting the
    // other one.
    void Pictures(QImage& icon, QImage& strip) override {
        if (HBITMAP picture = Orvane3::LoadPicture("Configuration", 2005)) icon = *picture;
        if (HBITMAP picture = Orvane3::LoadPicture("Configuration", 2004)) strip = *picture;
    }

private:
    // The downcast is unchecked: it holds only while MakeSpace creates a WorkSpace and Space()
    // hands that object back.
    WorkSpace* Work() { return static_cast<WorkSpace*>(Space()); }
};

}  // namespace

}  // namespace flowchart

// An exception must not leave through the C entry point, so a failure while building the view
// reaches the caller as null.
CONFIGURATION_EXPORT Orvane3::IView* CreateView() {
    try {
        return new flowchart::CConfigurationView();
    } catch (...) {
        return nullptr;
    }
}
