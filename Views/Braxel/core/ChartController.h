// The editing logic of the flow-chart trigger control, free of any window system: on top of
// the editors' shared base it turns commands, mouse and key input (in window pixels) into
// edits of the trigger chart, holds the step catalogue and the bus list, and reads and writes
// the chart.  The widget feeds it events and paints what it describes; tests drive it
// directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "Views/Braxel/core/Catalogue.h"
#include "Views/Braxel/core/Generator.h"
#include "common/flowchart/EditorBase.h"

namespace flowchart {

class ChartController final : public EditorBase, public IShapeCallBack {
public:
    ChartController();
    ChartController(const ChartController&) = delete;
    ChartController& operator=(const ChartController&) = delete;

    // --- commands ---------------------------------------------------------------------------
    // Runs a chart command; import and export are the widget's (they need a file name).
    // "后退" and "重做" step through the edits since the chart was made or read.
    void Command(int id);
    CommandState State(int id) const;

    // --- input, in window pixels (the mouse and keys through the editors' base) -------------
    // Adds a link (id 0) or a step of that catalogue function centred at the window point.
    // False when the catalogue has no such function.
    bool AddShapeAt(uint32_t functionId, Point window);

    // --- content ----------------------------------------------------------------------------
    FunctionCatalogue& Catalogue() { return catalogue_; }
    const FunctionCatalogue& Catalogue() const { return catalogue_; }
    // The host's bus list; refreshes the options of every step.  False when it does not parse.
    bool SetBusList(std::wstring_view info);
    const std::vector<BusItem>& BusList() const { return buses_; }
    Generation GenerateText() const { return Generate(*chart_); }

    // The properties of the step last shown (its id, -1 none) and the edit of one of them.
    int32_t PropertyShapeId() const { return propertyShapeId_; }
    std::function<void(const std::wstring& functionXml)> onShowProperties;
    bool SetStepProperty(std::wstring_view name, std::wstring_view value);

    // Writes or reads the chart as the request says; a read replaces the chart only when it
    // came in whole.  `error` says why a read failed.
    bool Serialize(Orvane3::IOVStorage* storage, std::wstring_view request, std::wstring* error);
    // A ".trig" file.  Export replaces the file only once the new one is complete.
    bool ImportFile(const std::wstring& path, std::wstring* error);
    bool ExportFile(const std::wstring& path, std::wstring* error);

    // Replaces the chart (after a read): the selection, every remembered shape and the edits
    // that can be undone go.
    void ReplaceChart(Chart& chart);

    // IShapeCallBack.  The layout ends with the whole chart in sight: when it does not fit the
    // window it is zoomed out (down to the smallest level) and scrolled to its top-left corner.
    void Relayout() override;
    void Reserved() override {}

    // The edits that can be undone and redone.
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }

private:
    // The chart as it stands becomes the state the next undo returns from, when an edit changed
    // it.  Every editing entry point ends with it.
    void Record();
    void Undo();
    void Redo();
    // Puts a recorded state back: a chart text written by this editor.
    void Restore(const std::wstring& text);
    void ClearHistory();
    void ShowWholeChart();
    // Takes the chart's shapes in place of the editor's; the selection and every remembered
    // shape go.
    void SwapIn(Chart& chart);

    // The editor's gestures: a pressed shape shows its properties, a drawn link is a new
    // link of the chart whose ends are drawn at the connection points, a dropped step is put
    // into the link it lands on, a double-clicked link swaps its branch, and every gesture is
    // an edit that can be undone.
    void ShapePressed(CShape& shape) override { ShowProperties(&shape); }
    CLine* StartLink() override;
    bool SnapsLinkEnds() const override { return true; }
    void SpliceSelection() override { InsertIntoLink(); }
    void DoubleClicked(CShape& shape) override;
    void DeleteSelection() override;
    void Edited() override { Record(); }

    void InsertIntoLink();
    void ShowProperties(CShape* shape);

    int32_t propertyShapeId_ = -1;
    FunctionCatalogue catalogue_;
    std::vector<BusItem> buses_;
    // The chart text of the state last recorded, and the states before and after it.
    std::wstring recorded_;
    std::vector<std::wstring> undo_;
    std::vector<std::wstring> redo_;
};

}  // namespace flowchart
