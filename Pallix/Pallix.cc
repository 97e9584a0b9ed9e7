// The list-control library: every list window a host makes with CreateListCtrl is a tool
// bar band above an owner-drawn list of the host's rows (common/listctrl).
#include <new>

#include "common/listctrl/ListView.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IPallix* CreateListCtrl() {
    return new (std::nothrow) Orvane3::COVListView();
}
