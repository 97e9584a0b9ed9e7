// The virtual list view plug-in: the find results and any other list too long to hold.
#include <new>

#include "Views/Dremlin/VirtualList.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IView* CreateView() {
    return new (std::nothrow) Orvane3::virlist::COVListView();
}
