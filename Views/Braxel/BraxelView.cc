// The flow-chart trigger view plug-in: Views/Braxel.so, exporting CreateView.  The view holds
// the workspace (toolbox, splitter, chart), brings the editor's ribbon tab, and hands the host
// its IBraxel.
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "Views/Braxel/ui/WorkSpace.h"
#include "common/IView.h"
#include "common/propgrid/QtFileDialog.h"
#include "platform/guid.h"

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

// The command pictures, one 32-pixel square each, in the order of the ribbon's Icon indexes.
QImage CommandStrip() {
    const wchar_t* glyphs[] = {L"↖", L"⤳", L"✋", L"+", L"−", L"1:1", L"✕", L"↶", L"↷", L"⇩", L"⇧", L"⊞"};
    constexpr int kCount = 12;
    QImage strip(32 * kCount, 32, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(18);
    p.setFont(font);
    for (int i = 0; i < kCount; ++i) {
        QRect cell(i * 32 + 2, 2, 28, 28);
        p.setPen(QColor(80, 110, 160));
        p.setBrush(QColor(230, 238, 250));
        p.drawRoundedRect(cell, 5, 5);
        p.setPen(QColor(30, 50, 90));
        p.drawText(cell, Qt::AlignCenter, QString::fromWCharArray(glyphs[i]));
    }
    return strip;
}

QImage ViewIcon() {
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 200, 0));
    p.drawEllipse(1, 1, 6, 6);
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(8, 8, 7, 6, 2, 2);
    p.setPen(QColor(255, 0, 0));
    p.drawLine(4, 7, 9, 10);
    return icon;
}

class CBraxelView final : public Orvane3::IView, public Orvane3::SerializeEnableObject {
public:
    CBraxelView() {
        // Import and export ask through the file-dialog seam of this library.
        static bool dialogs = false;
        if (!dialogs && QApplication::instance() != nullptr) {
            Orvane3::InstallQtFileDialogs();
            dialogs = true;
        }
    }
    ~CBraxelView() override = default;

    void SetEventPublisher(Orvane3::IEventPublisher* publisher) override {
        m_pEventPublisher = publisher;
    }

    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        switch (code) {
            case Orvane3::VIEW_EVENT_UPDATE_UI: {
                auto* ui = reinterpret_cast<Orvane3::ViewCommandUI*>(lparam);
                if (ui == nullptr || Space() == nullptr) return 1;
                CommandState s = Space()->Chart()->Control().State(static_cast<int>(wparam));
                if (s.known) {
                    ui->enabled = s.enabled ? TRUE : FALSE;
                    ui->checked = s.checked ? TRUE : FALSE;
                    ui->handled = TRUE;
                }
                return 1;
            }
            case Orvane3::VIEW_EVENT_COMMAND:
                if (Space() != nullptr) Space()->Chart()->RunCommand(static_cast<int>(wparam));
                return 1;
            case Orvane3::VIEW_EVENT_QUERY_INTERFACE: {
                const wchar_t* name =
                    wparam != 0 ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
                if (name == nullptr || std::wstring_view(name) != Orvane3::kBraxelInterface ||
                    lparam == 0 || Space() == nullptr) {
                    return 0;
                }
                *reinterpret_cast<void**>(lparam) = static_cast<Orvane3::IBraxel*>(Space());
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
        platform::ParseGuid(Orvane3::kBraxelViewGuid, info->guid);
        info->name = kViewName;
        if (QApplication::instance() != nullptr) {
            if (icon_.isNull()) icon_ = ViewIcon();
            if (strip_.isNull()) strip_ = CommandStrip();
            info->icon = &icon_;
            info->commandIcons = &strip_;
        }
        info->commandBarXml = kRibbon;
        return TRUE;
    }

    HWND Create(HWND parent) override {
        if (frame_) return frame_;
        frame_ = new QFrame(parent);
        frame_->setObjectName(QStringLiteral("BraxelView"));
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

    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override {
        return Space() != nullptr ? Space()->Serialize(storage, request) : TRUE;
    }

private:
    // The workspace, made at the first need: a host may ask for IBraxel before the window.
    WorkSpace* Space() {
        if (!space_ && QApplication::instance() != nullptr) space_ = new WorkSpace(nullptr);
        return space_;
    }

    QPointer<QFrame> frame_;
    QPointer<WorkSpace> space_;
    QImage icon_;
    QImage strip_;
};

}  // namespace

}  // namespace flowchart

BRAXEL_EXPORT Orvane3::IView* CreateView() {
    try {
        return new flowchart::CBraxelView();
    } catch (...) {
        return nullptr;
    }
}
