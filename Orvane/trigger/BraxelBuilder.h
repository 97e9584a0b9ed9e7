// The flow-chart trigger builder: a trigger drawn in the flow-chart view ("Views/Braxel.so",
// opened hidden through the main frame and driven through its IBraxel).  The view writes the
// whole trigger-language text itself, so the text is passed on unchanged; the bus list goes to
// the view.  A chart is kept in a ".trig" file (a zip container holding the stream
// "Braxel.xml") that the user exports and imports.
#pragma once

#include <string>

#include "Orvane/trigger/TriggerBuilder.h"
#include "common/IBraxel.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"

namespace Orvane3 {

class ICallBack;

inline constexpr const wchar_t* kBraxelViewXml =
    L"<VIEW NAME=\"BraxelView\" GUID=\"{365DC731-6745-43ca-A975-D7BD073F566C}\" "
    L"CAPTION=\"流程图触发\" FRAMETYPE=\"CHILD_FRAME\" SHOW=\"0\"/>";
inline constexpr const wchar_t* kBraxelFileFilter = L"流程图触发文件(*.trig)|*.trig";
inline constexpr const wchar_t* kBraxelFileExtension = L"trig";

// The base the view receives as owner data; it declares nothing.
class IBraxelCallBack {
public:
    virtual ~IBraxelCallBack() = default;
};

class CBraxel final : public CTriggerBuilder, public IBraxelCallBack {
public:
    // `functions`: the step-function catalogue handed to the view (empty: the view's own);
    // `frame`: opens and closes the view; `host`: the trigger node's callback for the steps'
    // property sheets.
    CBraxel(std::wstring functions, IMainFrameHost* frame, ICallBack* host);
    ~CBraxel() override;

    // Opens the view hidden; FALSE without a view or without its IBraxel.
    BOOL Init() override;
    // The view's text as it stands; empty when there is no view or the chart cannot be
    // generated (the view shows why below the chart).
    void GetText(std::wstring& text) override;
    void SetBusList(const std::wstring& busList) override;

    // Shows the view with the current caption.
    void ShowBraxelView();
    // A new caption, also on the view.
    void SetCaption(const std::wstring& text);
    // Writes the chart to a ".trig" file; an existing file is replaced only by a whole one.
    bool ExportTo(const std::wstring& path, std::wstring* error);
    // Reads a ".trig" file into the view.  A file that cannot be opened or holds no whole chart
    // is refused with the reason, and the chart stays as it was.
    bool OpenTrigFile(const std::wstring& path, std::wstring* error);

    bool HasView() const { return braxel_ != nullptr; }
    IBraxel* Braxel() { return braxel_; }

private:
    void Request(uint32_t code, uintptr_t value = 0);

    std::wstring functions_;
    IMainFrameHost* frame_ = nullptr;
    ICallBack* host_ = nullptr;
    IView* view_ = nullptr;
    IBraxel* braxel_ = nullptr;
};

}  // namespace Orvane3
