// An in-memory storage container (IOVStorage) that records what was written: the storage library's
// own test double, for every suite that saves into a container.
#pragma once

#include "Storage/tests/MemStorage.h"
