// The trigger chart window: hands mouse and key input to the chart's editing logic and paints
// through the canvas seam.  Steps are dropped on it from the toolbox.
#pragma once

#include <functional>

#include "Views/Braxel/core/ChartController.h"
#include "common/flowchart/ChartArea.h"

namespace flowchart {

// The drag payload of a toolbox item: the function id as decimal text.
inline constexpr const char* kFunctionMime = "application/x-orvane-trigger-function";

class FlowchartCtrl final : public ChartArea {
public:
    explicit FlowchartCtrl(QWidget* parent = nullptr);

    ChartController& Control() { return control_; }
    // Runs a chart command (import and export ask for a file name) and repaints.
    void RunCommand(int id);
    // Where import and export failures are told; a box by default.
    std::function<void(const std::wstring& error)> onError;

protected:
    void PaintContent(Orvane3::ICanvas& canvas) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Report(const std::wstring& error);

    ChartController control_;
};

}  // namespace flowchart
