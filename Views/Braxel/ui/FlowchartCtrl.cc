/*
 * Routes commands, drops and painting of the chart window to the ChartController it owns. Import
 * and export first ask for a path and report a failure, while other command ids go straight to the
 * controller. A drop carries a function id as text and becomes a shape at the drop point. Commands
 * and drops that reach the controller end in Refresh, so the window shows the changed chart.
 */
#include "Views/Braxel/ui/FlowchartCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "Views/Braxel/ui/ChartPainter.h"
#include "common/propgrid/FileDialog.h"
#include "platform/prompt.h"

namespace flowchart {

namespace {

constexpr const wchar_t* kTrigFilter = L"流程图触发文件(*.trig)|*.trig||";

}  // namespace

// The base receives a reference to control_ before that member is constructed, so the base
// constructor may keep the reference but must not call through it.
FlowchartCtrl::FlowchartCtrl(QWidget* parent) : ChartArea(control_, parent) {
    setObjectName(QStringLiteral("FlowchartCtrl"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

void FlowchartCtrl::Report(const std::wstring& error) {
    if (onError) {
        onError(error);
    } else {
        platform::MessageBox(this, error, L"错误", MB_OK | MB_ICONERROR);
    }
}

void FlowchartCtrl::RunCommand(int id) {
    if (id == CMD_IMPORT || id == CMD_EXPORT) {
        Orvane3::FileDialogRequest request;
        request.kind = id == CMD_IMPORT ? Orvane3::FileDialogRequest::Open
                                        : Orvane3::FileDialogRequest::Save;
        request.parent = this;
        request.defaultExt = L"trig";
        request.filter = kTrigFilter;
        request.flags = Orvane3::OFN_HIDEREADONLY | Orvane3::OFN_OVERWRITEPROMPT |
                        Orvane3::OFN_FILEMUSTEXIST;
        std::optional<std::wstring> path = Orvane3::ShowFileDialog(request);
        // A cancelled dialog leaves here, before the error report and the repaint, since nothing
        // has changed.
        if (!path || path->empty()) return;
        std::wstring error;
        bool ok = id == CMD_IMPORT ? control_.ImportFile(*path, &error)
                                   : control_.ExportFile(*path, &error);
        if (!ok) Report(error);
    } else {
        control_.Command(id);
    }
    Refresh();
}

void FlowchartCtrl::PaintContent(Orvane3::ICanvas& canvas) {
    PaintChart(canvas, control_);
}

void FlowchartCtrl::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kFunctionMime)) event->acceptProposedAction();
}

void FlowchartCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kFunctionMime)) event->acceptProposedAction();
}

void FlowchartCtrl::dropEvent(QDropEvent* event) {
    bool ok = false;
    // A drop without the payload yields an empty byte array, which fails to parse like any other
    // non-number, so no separate format test is needed here.
    uint id = QString::fromLatin1(event->mimeData()->data(kFunctionMime)).toUInt(&ok);
    if (!ok) return;
    // Positions of the scroll area's events are those of its viewport.
    QPoint at = event->position().toPoint();
    if (viewport()->rect().contains(at)) control_.AddShapeAt(id, At(at));
    event->acceptProposedAction();
    Refresh();
}

}  // namespace flowchart
