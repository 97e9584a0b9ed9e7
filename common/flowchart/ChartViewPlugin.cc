/*
 * Connects a chart editor to its host: view events become command calls, state queries or the
 * hand-over of the editor's interface. The workspace is made on first use and may exist before the
 * window; Create then puts it inside a frame. Both widgets are held by QPointer, which turns null
 * when Qt deletes them.
 */
#include "common/flowchart/ChartViewPlugin.h"

#include <QApplication>
#include <QFrame>
#include <QVBoxLayout>

#include "platform/guid.h"

namespace flowchart {

void ChartViewPlugin::SetEventPublisher(Orvane3::IEventPublisher* publisher) {
    m_pEventPublisher = publisher;
}

int ChartViewPlugin::OnEvent(int code, WPARAM wparam, LPARAM lparam) {
    switch (code) {
        case Orvane3::VIEW_EVENT_UPDATE_UI: {
            auto* ui = reinterpret_cast<Orvane3::ViewCommandUI*>(lparam);
            if (ui == nullptr || Space() == nullptr) return 1;
            CommandState s = State(static_cast<int>(wparam));
            // An unknown command leaves the host's structure untouched.
            if (s.known) {
                ui->enabled = s.enabled ? TRUE : FALSE;
                ui->checked = s.checked ? TRUE : FALSE;
                ui->handled = TRUE;
            }
            return 1;
        }
        case Orvane3::VIEW_EVENT_COMMAND:
            if (Space() != nullptr) RunCommand(static_cast<int>(wparam));
            return 1;
        case Orvane3::VIEW_EVENT_QUERY_INTERFACE: {
            // wparam points to the name pointer, and lparam to the slot that receives the
            // interface.
            const wchar_t* name = wparam != 0 ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
            if (name == nullptr || lparam == 0 || Space() == nullptr ||
                std::wstring_view(name) != description_.interfaceName) {
                return 0;
            }
            *reinterpret_cast<void**>(lparam) = Interface();
            return 1;
        }
        default: return 0;
    }
}

void ChartViewPlugin::Release() {
    // The frame goes first: it deletes the workspace placed in it, which clears space_, so the
    // next line then deletes null. Without a frame that line frees the workspace itself.
    delete frame_.data();
    delete space_.data();
    delete this;
}

BOOL ChartViewPlugin::GetInfo(Orvane3::ViewInfo* info) {
    if (info == nullptr) return FALSE;
    *info = Orvane3::ViewInfo{};
    platform::ParseGuid(description_.guid, info->guid);
    info->name = description_.name;
    if (QApplication::instance() != nullptr) {
        if (icon_.isNull() || strip_.isNull()) Pictures(icon_, strip_);
        // The host gets pointers into this object, valid only as long as the plug-in lives.
        info->icon = &icon_;
        info->commandIcons = &strip_;
    }
    info->commandBarXml = description_.ribbon;
    return TRUE;
}

QWidget* ChartViewPlugin::Space() {
    if (!space_ && QApplication::instance() != nullptr) space_ = MakeSpace();
    return space_;
}

HWND ChartViewPlugin::Create(HWND parent) {
    if (frame_) return frame_;
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(description_.objectName));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    QWidget* space = Space();
    space->setParent(frame);
    layout->addWidget(space);
    // setParent hides a widget, so it has to be shown again.
    space->show();
    frame->show();
    frame_ = frame;
    return frame_;
}

}  // namespace flowchart
