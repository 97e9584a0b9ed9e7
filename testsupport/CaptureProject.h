// Captures of the test's own: the installed device server over simulated analyzers the test
// describes, on a port of its own and ended by its own STOP command; and a project (COVProject)
// on the framework's fake frame, whose logic analyzer nodes capture from that server.  A
// fixture derives from CaptureProject, makes its SimulatedServer before opening the project,
// and runs the project down in TearDown before the server goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

#include "Orvane/core/FrameRules.h"
#include "platform/text.h"
#include "testsupport/ProjectFixture.h"
#include "testsupport/SimulatedServer.h"

namespace testsupport {

// A project on the fake frame, with the project view the frame opens for it.
class CaptureProject {
protected:
    // Makes the project and initialises it on the frame; false, with the reason as a failure,
    // when it cannot be.
    bool OpenProject(ProjectOptions options) {
        frame.nextView = &view;
        frame.namedInterfaces[{&view, Orvane3::kProjectViewInterfaceName}] =
            static_cast<Orvane3::IOVProjectManagerView*>(&view);
        project = std::make_unique<COVProject>(std::move(options));
        const bool opened = project->Init(&frame);
        EXPECT_TRUE(opened) << platform::WideToUtf8(project->InitError());
        frame.nextView = nullptr;
        return opened;
    }
    // Serves the frame's queued calls until the condition holds or the limit has passed; the
    // condition is looked at every 20 ms, since what it watches does not always wake the frame.
    template <class Condition>
    bool Serve(Condition condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (frame.ServeUntil(condition, std::chrono::milliseconds(20))) return true;
        return condition();
    }
    // As the program ends a project: a run stopped, the frame served until the project is
    // ready again, the project closed.
    void RunDownProject() {
        if (project) {
            project->Stop();
            Serve([&] { return project->GetRunState() <= Orvane3::RUN_READY; },
                  std::chrono::seconds(20));
            project->Close();
        }
        project.reset();
    }

    FakeFrame frame;
    FakeProjectView view;
    std::unique_ptr<COVProject> project;
};

}  // namespace testsupport
