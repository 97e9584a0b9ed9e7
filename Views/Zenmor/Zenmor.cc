// The dialog frame library: the main frame shows a view as a modal dialog through it.
#include <new>

#include "Views/Zenmor/ViewDlg.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IZenmor* CreateViewDlg() {
    return new (std::nothrow) Orvane3::CViewDlg();
}
