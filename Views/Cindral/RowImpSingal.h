// The row painter of a logic data set of one channel: a two-level trace with "1" or "0" in
// runs wide enough, the run under the mouse, edges, a selection menu and two colours.
#pragma once

#include "Views/Cindral/RowImp.h"

namespace Orvane3::cindral {

class CRowImpSingal final : public CRowImpBase {
public:
    CRowImpSingal(IBasicDataManager* source, ImpCallBack* callback);

    BOOL Init(IDataManagerFactory* factory) override;
    BOOL Reload() override;
    BOOL OnDataUpdate(int64_t position) override;
    void Destroy() override { delete this; }
    BOOL GetText(std::wstring& text, int kind) override;
    void OnMenuCommand(const wchar_t* itemText) override;
    BOOL GetProperty(double time, double divisor, std::wstring& text) override;
    BOOL SetProperty(const wchar_t* name, const wchar_t* value) override;
    BOOL GetToolTip(double time, double divisor, std::wstring& text) override;
    BOOL GetNextEdge(double divisor, double& time) override { return NextEdge(divisor, time); }
    BOOL GetPrevEdge(double divisor, double& time) override { return PrevEdge(divisor, time); }
    void Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin, double end,
              double divisor) override;

    COLORREF waveColor = 0xFFFFFF;
    COLORREF textColor = 0xFFFFFF;

private:
    ~CRowImpSingal() override = default;
    bool ReadInfo();
    uint32_t width_ = 0;  // bytes
};

}  // namespace Orvane3::cindral
