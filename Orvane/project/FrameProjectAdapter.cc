/*
 * Starts the project for the frame and logs the reason whenever that start fails.
 */
#include "Orvane/project/FrameProjectAdapter.h"

#include "platform/log.h"

bool COVFrameProject::Init(Orvane3::IMainFrameHost* host) {
    if (project_.Init(host)) return true;
    platform::Log(platform::LogLevel::Error, L"Orvane",
                  L"the project cannot be initialised: " + project_.InitError());
    return false;
}
