// The modal dialog frame that shows one view under its own command bar: exported by the
// dialog frame library ("Views\Zenmor.dll") as `CreateViewDlg`.  The main frame makes one at
// construction, keeps it for its whole life and destroys it with IZenmor::Destroy.
#pragma once

#include "common/IView.h"
#include "platform/types.h"

namespace Orvane3 {

class IZenmor {
public:
    // Runs the dialog modally around the view set by SetView: the view window is moved into
    // the dialog while it runs; the dialog gets the given size (0 keeps its own size for that
    // dimension).  Returns 1 when the dialog ended by the OK command or Close, 2 when it was
    // cancelled (Escape, the close box); -1 at once without a view.
    virtual int DoModal(int width, int height) = 0;
    // Ends the running dialog as the OK command does; nothing when none runs.
    virtual void Close() = 0;
    // Deletes the object.
    virtual void Destroy() = 0;
    // The view to frame: its ViewInfo name becomes the title and its icon the dialog icon
    // (until SetTitle and SetIcon replace them); its command icons and command-bar XML make
    // the dialog's command bar.
    virtual void SetView(IView* view) = 0;
    // The dialog caption (copied), applied at once when the dialog window exists.
    virtual void SetTitle(const wchar_t* title) = 0;
    // The dialog icon (borrowed), applied at once when the dialog window exists: then 1, else
    // 0 (the icon is shown when the dialog opens).
    virtual LRESULT SetIcon(HBITMAP icon) = 0;
    // Reserved: answers 1.
    virtual int Reserved(WPARAM, LPARAM, LPARAM) { return 1; }

protected:
    ~IZenmor() = default;
};

// The export of the dialog frame library; returns a new dialog frame or null.
using CreateViewDlgFunc = IZenmor* (*)();
constexpr const char* kCreateViewDlgExport = "CreateViewDlg";
constexpr const wchar_t* kDialogFrameLibrary = L"Views\\Zenmor.dll";

}  // namespace Orvane3
