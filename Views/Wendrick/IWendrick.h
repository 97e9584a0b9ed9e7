// The waveform frame "Views/Wendrick.so": a signal tree of named rows on the left, the waveform
// control on the right with a mark bar and a time ruler above it, an optional navigator strip
// below and an optional tool bar across the top.  The view plug-in is its one caller: it adds
// rows, tells the frame the sample rate and how many samples exist, drives zoom and position,
// and answers through ILogicCallback.  The frame owns no captured data: each row draws itself
// through its painters.
//
// The export CreateWendrick (extern "C", found by name) builds the frame as a child of the
// caller's window; IWendrick::Destroy deletes it.  Every operation is called on the
// user-interface thread that owns the parent window.
#pragma once

#include <cstdint>

#include "Views/Wendrick/ILogicCallback.h"
#include "Views/Wendrick/IMarkManager.h"
#include "Views/Wendrick/IRowItem.h"
#include "common/MessageArg.h"
#include "platform/types.h"

namespace Orvane3 {

class IWendrick {
public:
    // Removes every row, then deletes the frame and its window.
    virtual void Destroy() = 0;
    virtual HWND GetHwnd() = 0;
    // Repaints the waveform control.
    virtual void Invalidate() = 0;
    // Re-reads marks and find results and repaints every strip of the frame.
    virtual void UpdateView() = 0;
    // A new row under the parent (null: the last top-level row); null when it cannot be made.
    virtual IRowItem* AddRow(IRowItem* parent) = 0;
    // Removes the row with its subtree and destroys them; a null row is ignored.
    virtual void RemoveRow(IRowItem* row) = 0;
    virtual void RemoveAllRows() = 0;
    // A row's place among its siblings (0 the first), as the user sees it: rows may be dragged
    // to new places.  -1 for a row that is not in the frame.
    virtual int GetRowIndex(IRowItem* row) = 0;
    // Moves a row to that place among its siblings (clamped); a row not in the frame is
    // ignored.
    virtual void MoveRow(IRowItem* row, int index) = 0;
    virtual void ShowToolBar(int show) = 0;
    virtual void ShowNavigator(int show) = 0;
    virtual void SetGridLines(int horizontal, int vertical) = 0;
    // 0 pointer, 1 browse, 2 magnifier.
    virtual void SetMode(int mode) = 0;
    virtual int GetMode() = 0;
    // Samples per second.
    virtual void SetFrequency(double rate) = 0;
    virtual double GetFrequency() = 0;
    // Number of samples; nothing is repainted (call UpdateView or Invalidate).
    virtual void SetDataLength(uint64_t length) = 0;
    virtual uint64_t GetDataLength() = 0;
    // The smallest and largest zoom level for the present data and width.
    virtual void GetZoomRange(int* minimum, int* maximum) = 0;
    // Stores the level clamped into the zoom range; nothing is recomputed or repainted.
    virtual void SetZoom(int level) = 0;
    virtual int GetZoom() = 0;
    // Posted: they take effect after the caller has returned.
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void ZoomFull() = 0;
    // 0 data start, 1 previous page, 2 trigger position, 3 next page, 4 data end.
    virtual void GoTo(int where) = 0;
    // Brings the sample into view, a third into the page when it was outside.
    virtual void ScrollTo(int64_t sample) = 0;
    virtual void SetCallBack(ILogicCallback* callback) = 0;
    // The property XML of the object whose sheet is shown (a row's or the view's).
    virtual std::wstring GetProperties() = 0;
    // Applies one edited property to that object.
    virtual int SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* out) = 0;
    // 182: show one find result (the first argument's id); 183: the first argument's value
    // becomes the show-all-finds flag.  Always 0.
    virtual int Invoke(uint32_t id, MessageArg first, MessageArg second) = 0;

protected:
    ~IWendrick() = default;
};

using CreateWendrickFn = IWendrick* (*)(HWND parent);
inline constexpr const char* kCreateWendrickExport = "CreateWendrick";
inline constexpr const wchar_t* kWendrickLibrary = L"Views\\Wendrick.dll";

}  // namespace Orvane3
