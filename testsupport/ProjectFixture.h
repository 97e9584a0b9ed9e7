// A project (COVProject) with fake module libraries, a fake data manager and a folder of its own:
// the builders of the project's suites, for every suite that needs a real project.
#pragma once

#include "Orvane/project/tests/project_fixture.h"
