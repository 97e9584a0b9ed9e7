// The project configuration view plug-in: Views/Configuration.so, exporting CreateView.  The
// project node opens it, asks it for IOVProjectManagerView and drives it from then on.
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "Views/Configuration/ui/WorkSpace.h"
#include "common/IView.h"
#include "platform/guid.h"

#define CONFIGURATION_EXPORT extern "C" __attribute__((visibility("default")))

namespace flowchart {

namespace {

constexpr const wchar_t* kViewGuid = L"{71ED63C0-0E6A-4FDE-8AE6-DB5B2368CF66}";
constexpr const wchar_t* kViewName = L"工程管理";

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

// Twelve 32-pixel pictures of the commands, in the order of the ribbon's Icon indexes.
QImage CommandStrip(int side) {
    const wchar_t* glyphs[] = {L"↖", L"⤳", L"✋", L"+", L"−", L"1:1", L"✕", L"↶", L"↷", L"⇩", L"⇧", L"⊞"};
    QImage strip(side * 12, side, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(side * 9 / 16);
    p.setFont(font);
    for (int i = 0; i < 12; ++i) {
        QRect cell(i * side + 2, 2, side - 4, side - 4);
        p.setPen(QColor(60, 120, 80));
        p.setBrush(QColor(232, 246, 236));
        p.drawRoundedRect(cell, 5, 5);
        p.setPen(QColor(20, 70, 40));
        p.drawText(cell, Qt::AlignCenter, QString::fromWCharArray(glyphs[i]));
    }
    return strip;
}

class CConfigurationView final : public Orvane3::IView, public Orvane3::SerializeEnableObject {
public:
    void SetEventPublisher(Orvane3::IEventPublisher* publisher) override {
        m_pEventPublisher = publisher;
    }

    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        switch (code) {
            case Orvane3::VIEW_EVENT_COMMAND:
                if (Space()) Space()->Canvas()->RunCommand(static_cast<int>(wparam));
                return 1;
            case Orvane3::VIEW_EVENT_UPDATE_UI: {
                auto* ui = reinterpret_cast<Orvane3::ViewCommandUI*>(lparam);
                if (ui == nullptr || Space() == nullptr) return 1;
                CommandState s = Space()->Canvas()->Canvas().State(static_cast<int>(wparam));
                if (s.known) {
                    ui->enabled = s.enabled ? TRUE : FALSE;
                    ui->checked = s.checked ? TRUE : FALSE;
                    ui->handled = TRUE;
                }
                return 1;
            }
            case Orvane3::VIEW_EVENT_QUERY_INTERFACE: {
                const wchar_t* name =
                    wparam != 0 ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
                if (name == nullptr || lparam == 0 || Space() == nullptr ||
                    std::wstring_view(name) != Orvane3::kProjectViewInterfaceName) {
                    return 0;
                }
                *reinterpret_cast<void**>(lparam) =
                    static_cast<Orvane3::IOVProjectManagerView*>(Space());
                return 1;
            }
            default: return 0;
        }
    }

    void Release() override {
        delete frame_.data();
        delete space_.data();
        delete this;
    }

    BOOL GetInfo(Orvane3::ViewInfo* info) override {
        if (info == nullptr) return FALSE;
        *info = Orvane3::ViewInfo{};
        platform::ParseGuid(kViewGuid, info->guid);
        info->name = kViewName;
        if (QApplication::instance() != nullptr) {
            if (small_.isNull()) small_ = CommandStrip(32).copy(0, 0, 64, 32).scaled(64, 64);
            if (large_.isNull()) large_ = CommandStrip(32);
            info->icon = &small_;
            info->commandIcons = &large_;
        }
        info->commandBarXml = kRibbon;
        return TRUE;
    }

    HWND Create(HWND parent) override {
        if (frame_) return frame_;
        frame_ = new QFrame(parent);
        frame_->setObjectName(QStringLiteral("ConfigurationView"));
        frame_->setFrameShape(QFrame::StyledPanel);
        frame_->setFrameShadow(QFrame::Sunken);
        auto* layout = new QVBoxLayout(frame_);
        layout->setContentsMargins(1, 1, 1, 1);
        WorkSpace* space = Space();
        space->setParent(frame_);
        layout->addWidget(space);
        space->show();
        frame_->show();
        return frame_;
    }

    HWND GetHwnd() override { return frame_; }

    // The view itself keeps nothing: the workspace saves the canvas for the project node.
    BOOL Serialize(Orvane3::IOVStorage*, const wchar_t*) override { return FALSE; }

private:
    WorkSpace* Space() {
        if (!space_ && QApplication::instance() != nullptr) space_ = new WorkSpace(nullptr);
        return space_;
    }

    QPointer<QFrame> frame_;
    QPointer<WorkSpace> space_;
    QImage small_;
    QImage large_;
};

}  // namespace

}  // namespace flowchart

CONFIGURATION_EXPORT Orvane3::IView* CreateView() {
    try {
        return new flowchart::CConfigurationView();
    } catch (...) {
        return nullptr;
    }
}
