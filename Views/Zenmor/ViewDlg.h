// The dialog frame: shows one view modally under the command bar of its description.
//
// Each DoModal runs a dialog of its own, so a view inside a dialog may open another one
// (the innermost is the one Close, SetTitle and SetIcon act on).  While a dialog runs the
// view window is lent to it; when it ends the window goes back to the holder it came from,
// hidden.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <string>
#include <vector>

#include "Views/Zenmor/CommandBar.h"
#include "common/IZenmor.h"

namespace Orvane3 {

class CViewDlg;

// The dialog window of one DoModal.
class CViewDialog final : public QDialog {
public:
    // The size of the dialog template (316 by 180 dialog units of an 8-point dialog font).
    static constexpr int kTemplateWidth = 474;
    static constexpr int kTemplateHeight = 293;

    CViewDialog(CViewDlg* owner, IView* view, const CommandBarModel& model, const QImage* strip,
                QWidget* parent);

    // Ends the dialog with 1 (the OK command, Close) or 2 (cancel), handing the view window
    // back first.
    void done(int code) override;
    void reject() override { done(2); }

    IView* view() const { return view_; }
    int64_t okId() const { return okId_; }
    CCommandBar* commandBar() const { return bar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void GiveViewBack();

    IView* view_;
    int64_t okId_;
    CCommandBar* bar_ = nullptr;
    QWidget* holder_;
    QPointer<QWidget> window_;    // the view window, while lent
    QPointer<QWidget> previous_;  // its parent before
    bool returned_ = false;
};

class CViewDlg final : public IZenmor, public IViewDlgCallBack {
public:
    CViewDlg() = default;

    // IZenmor.
    int DoModal(int width, int height) override;
    void Close() override;
    void Destroy() override;
    void SetView(IView* view) override;
    void SetTitle(const wchar_t* title) override;
    LRESULT SetIcon(HBITMAP icon) override;

    // IViewDlgCallBack.
    int OnCommand(int code, WPARAM id, LPARAM lparam) override;
    COLORREF GetThemeColor(int index) override;

    const CommandBarModel& model() const { return model_; }

private:
    ~CViewDlg() = default;
    CViewDialog* Current() const;
    void ApplyIcon(QDialog* dialog) const;

    IView* view_ = nullptr;
    std::wstring title_;
    HBITMAP icon_ = nullptr;
    HBITMAP strip_ = nullptr;
    bool hasBar_ = false;
    bool destroyed_ = false;
    CommandBarModel model_;
    std::vector<QPointer<CViewDialog>> running_;  // innermost last
};

}  // namespace Orvane3
