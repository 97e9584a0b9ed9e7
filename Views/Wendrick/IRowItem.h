// A row of the waveform frame and the painters drawn in it.
//
// The frame makes the rows (IWendrick::AddRow) and owns them; the view plug-in attaches one or
// more painters to each (IRowItem::AddImp).  A painter is made by the row painter library
// ("Views/Cindral.so", export CreatItemTmp) for one data set and reaches the view only through
// ImpCallBack.  Rows never destroy their painters.
//
// Times cross these interfaces as a pair (value, divisor): value ÷ divisor is seconds.  The
// frame passes its own sample positions as value and its sample rate as divisor.
//
// Threads: everything is called on the user-interface thread, except
// IRowItemImp::OnDataUpdate, which comes from the thread that delivers the data messages.
#pragma once

#include <cstdint>
#include <string>

#include "common/MessageArg.h"
#include "platform/types.h"

namespace Orvane3 {

class ICanvas;
class IBasicDataManager;
class IDataManagerFactory;
class IRowItemImp;

// A row: a node of the signal tree and the list of its painters.
class IRowItem {
public:
    // Empties the painter list and deletes the row object (not its children; removing a row
    // from the frame is IWendrick::RemoveRow).
    virtual void Destroy() = 0;
    // Appends the painter unless it is in the list already: 1 when added, 0 when present.
    virtual int AddImp(IRowItemImp* imp) = 0;
    // Removes the first occurrence: 1 when found, 0 otherwise.
    virtual int RemoveImp(IRowItemImp* imp) = 0;
    virtual void RemoveAllImps() = 0;
    virtual int GetImpCount() = 0;
    // The painter at the index; null at or past the count.
    virtual IRowItemImp* GetImp(unsigned index) = 0;
    // Sets the caption; when the name is empty or equal to the old caption, the name follows.
    virtual std::wstring& SetCaption(const std::wstring& caption) = 0;
    // The displayed text (the name, filled from the caption when empty), also into `out`.
    virtual std::wstring& GetCaption(std::wstring& out) = 0;
    // Sets the item data word to 0 (the argument is not stored).
    virtual void ClearItemData(uint32_t ignored) = 0;
    virtual uint32_t GetItemData() = 0;
    // The owner's flags word; a value below 255 is the id of a mark drawn on the row.
    virtual void SetItemFlags(uint32_t flags) = 0;
    virtual uint32_t GetItemFlags() = 0;

protected:
    ~IRowItem() = default;
};

// A row painter.
class IRowItemImp {
public:
    // Reads the data set's info, loads the templates, binds the sheet; FALSE when the data set
    // does not suit the kind (the view then drops the row).
    virtual BOOL Init(IDataManagerFactory* factory) = 0;
    // Re-reads the info; FALSE when the data set no longer suits the kind.
    virtual BOOL Reload() = 0;
    // A new data end; position 0 announces a new capture and returns once no drawing uses the
    // old data.  Always TRUE.
    virtual BOOL OnDataUpdate(int64_t position) = 0;
    // Deletes the painter.
    virtual void Destroy() = 0;
    virtual void SetTag(uint32_t tag) = 0;
    // The data set's id; 0 without a source.
    virtual uint32_t GetSourceId() = 0;
    // The menu XML of a kind (0 tree, 1 point, 2 range); `text` is emptied first; FALSE for a
    // kind the painter has no menu for.
    virtual BOOL GetText(std::wstring& text, int kind) = 0;
    // Runs a menu command: an <ITEM TYPE="Tree|View|Range" NAME=... /> text.
    virtual void OnMenuCommand(const wchar_t* itemText) = 0;
    // The painter's property sheet XML for a time (time and divisor 0: the row's own sheet).
    virtual BOOL GetProperty(double time, double divisor, std::wstring& text) = 0;
    // Applies one edited item; FALSE asks the caller to rebuild the sheet.
    virtual BOOL SetProperty(const wchar_t* name, const wchar_t* value) = 0;
    // The tooltip HTML of the run under the time; `text` comes in holding the row's caption.
    virtual BOOL GetToolTip(double time, double divisor, std::wstring& text) = 0;
    // Moves the time to the next (previous) value change.
    virtual BOOL GetNextEdge(double divisor, double& time) = 0;
    virtual BOOL GetPrevEdge(double divisor, double& time) = 0;
    // Decorates the row's item in the tree (left, top, right, bottom of the item).
    virtual void Notify(ICanvas* canvas, int left, int top, int right, int bottom) = 0;
    // Draws the row band.  Left and right are the waveform control's client edges, top and
    // bottom the band; begin and end the visible range as (value, divisor) times.  A painter
    // maps v to x = left + (v − begin) × (right − left) ÷ (end − begin).  Cost must follow the
    // columns, not the samples: step from change to change, one stroke per column.
    virtual void Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin,
                      double end, double divisor) = 0;

protected:
    ~IRowItemImp() = default;
};

// What a painter asks of the waveform view.
class ImpCallBack {
public:
    // A "Range" menu command of a painter (own samples).
    virtual BOOL AddRange(uint32_t sourceId, const wchar_t* name, int64_t begin, int64_t end) = 0;
    virtual BOOL Reserved1(uint32_t id, const wchar_t* text, int64_t value) = 0;
    virtual BOOL Reserved2(uint32_t id, const wchar_t* text, const wchar_t* text2) = 0;
    // The painter's child rows (the channels of a bus, the sources of a decoded stream).
    virtual BOOL SetChildRows(uint32_t id, const wchar_t* buses) = 0;
    // Brings a sample of the frame into view.
    virtual BOOL GoTo(int64_t sample) = 0;
    // Asks for a repaint.
    virtual int Redraw() = 0;
    virtual BOOL Query(uint32_t id, uint32_t* value) = 0;
    // A message of the view's table on behalf of the painter's data set.
    virtual int SendMessage(uint32_t dataId, uint32_t messageId, MessageArg first,
                            MessageArg second) = 0;

protected:
    ~ImpCallBack() = default;
};

// The export of the row painter library: a painter for the data set, or null when no kind
// fits (null source or callback, no info, an unknown DATATYPE).
using CreatItemTmpFn = IRowItemImp* (*)(IBasicDataManager* source, ImpCallBack* callback);
inline constexpr const char* kCreatItemTmpExport = "CreatItemTmp";

}  // namespace Orvane3
