// The flow-chart trigger view plug-in: Views/Braxel.so, exporting CreateView.  The view holds
// the workspace (toolbox, splitter, chart), brings the editor's ribbon tab, and hands the host
// its IBraxel.
#include <QApplication>
#include <QImage>

#include "Views/Braxel/ui/WorkSpace.h"
#include "common/IView.h"
#include "common/flowchart/ChartViewPlugin.h"
#include "common/pictures/Pictures.h"
#include "platform/guid.h"

// C linkage keeps the exported name unmangled so that a loader can find it as plain text, and
// default visibility exports it even if the library is built with hidden symbols.
#define BRAXEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace flowchart {

namespace {

constexpr const wchar_t* kViewName = L"流程图触发视图";

// The ribbon tab: groups of buttons whose ids come back as commands.
constexpr const wchar_t* kRibbon =
    L"<Settings CompactMode=\"1\"><CommandBars><CommandBars>"
    L"<CommandBar Class=\"CXTPRibbonBar\"><Tabs><Tab Caption=\"流程图触发\" Id=\"0\"><Groups>"
    L"<Group Id=\"100\" Caption=\"模式\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"101\" Icon=\"0\" Caption=\"选择\" "
    L"TooltipText=\"选择一个区域，一个设备\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"102\" Icon=\"1\" Caption=\"连线\" "
    L"TooltipText=\"在设备之间建立连接\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"103\" Icon=\"2\" Caption=\"拖动\" "
    L"TooltipText=\"拖动视图到需要的地方\" Style=\"4\" ToolBar=\"1\"/>"
    L"</Controls></Group>"
    L"<Group Id=\"200\" Caption=\"编辑\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"201\" Icon=\"3\" Caption=\"放大\" "
    L"TooltipText=\"放大\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"202\" Icon=\"4\" Caption=\"缩小\" "
    L"TooltipText=\"缩小\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"203\" Icon=\"5\" Caption=\"默认\" "
    L"TooltipText=\"默认\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"204\" Icon=\"6\" Caption=\"删除\" "
    L"TooltipText=\"删除一个触发\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"205\" Icon=\"11\" Caption=\"布局\" "
    L"TooltipText=\"重新布局所有对象\" Style=\"4\" ToolBar=\"1\"/>"
    L"</Controls></Group>"
    L"<Group Id=\"300\" Caption=\"历史\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"301\" Icon=\"7\" Caption=\"后退\" "
    L"TooltipText=\"撤销\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"302\" Icon=\"8\" Caption=\"重做\" "
    L"TooltipText=\"重做\" Style=\"4\" ToolBar=\"1\"/>"
    L"</Controls></Group>"
    L"<Group Id=\"400\" Caption=\"文件\"><Controls>"
    L"<Control Class=\"CXTPControlButton\" Id=\"401\" Icon=\"10\" Caption=\"导入\" "
    L"TooltipText=\"打开流程图\" Style=\"4\" ToolBar=\"1\"/>"
    L"<Control Class=\"CXTPControlButton\" Id=\"402\" Icon=\"9\" Caption=\"导出\" "
    L"TooltipText=\"保存流程图\" Style=\"4\" ToolBar=\"1\"/>"
    L"</Controls></Group>"
    L"</Groups></Tab></Tabs></CommandBar></CommandBars></CommandBars></Settings>";

// Joins the general chart view plug-in to the Braxel workspace: the base is given the view's
// identity and ribbon, and calls back through the overrides below for the workspace, the
// interface, the commands and the pictures. Saving and loading pass straight to the workspace.
class CBraxelView final : public ChartViewPlugin, public Orvane3::SerializeEnableObject {
public:
    CBraxelView()
        : ChartViewPlugin({Orvane3::kBraxelViewGuid, kViewName, kRibbon,
                           Orvane3::kBraxelInterface, "BraxelView"}) {}

    // Without a workspace there is nothing to store or restore, and the answer is TRUE, so the
    // caller does not take it for a failure.
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override {
        return Work() != nullptr ? Work()->Serialize(storage, request) : TRUE;
    }

protected:
    QWidget* MakeSpace() override { return new WorkSpace(nullptr); }
    // The cast to IBraxel must come before the pointer turns into void*: a base may lie at another
    // address than the WorkSpace itself, and whoever receives the void* can only cast it back to
    // IBraxel. A null workspace stays null.
    void* Interface() override { return static_cast<Orvane3::IBraxel*>(Work()); }
    // Ids arrive as the ribbon gives them, such as 201 for zooming in, and go to the chart
    // unchanged. Unlike Serialize, this and State need the workspace to exist.
    void RunCommand(int id) override { Work()->Chart()->RunCommand(id); }
    CommandState State(int id) override { return Work()->Chart()->Control().State(id); }
    void Pictures(QImage& icon, QImage& strip) override {
        // A picture that cannot be loaded leaves the caller's image as it was.
        if (HBITMAP picture = Orvane3::LoadPicture("Braxel", 13000)) icon = *picture;
        if (HBITMAP picture = Orvane3::LoadPicture("Braxel", 13001)) strip = *picture;
    }

private:
    // The unchecked cast holds because MakeSpace creates nothing but a WorkSpace; a change there
    // must be matched here. May return null, as Serialize allows for.
    WorkSpace* Work() { return static_cast<WorkSpace*>(Space()); }
};

}  // namespace

}  // namespace flowchart

BRAXEL_EXPORT Orvane3::IView* CreateView() {
    // No exception may leave through the C entry point, so a failed construction is reported as
    // null, which the caller has to check. Otherwise the caller owns the new view.
    try {
        return new flowchart::CBraxelView();
    } catch (...) {
        return nullptr;
    }
}
