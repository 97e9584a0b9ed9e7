#include "Orvane/project/FrameProjectAdapter.h"

#include <cstdio>

bool COVFrameProject::Init(Orvane3::IMainFrameHost* host) {
    if (project_.Init(host)) return true;
    std::fprintf(stderr, "Orvane: the project cannot be initialised: %ls\n",
                 project_.InitError().c_str());
    return false;
}
