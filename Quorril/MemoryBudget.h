// The memory that captured data may take in this process.  Arrays in memory charge the budget
// for every block they allocate and give it back when they are destroyed.  When the budget is
// spent, automatic arrays continue in temporary files and arrays that must stay in memory fail
// with std::bad_alloc.  On Linux an allocation beyond the machine's memory does not fail, it
// ends the process later; the budget is what keeps a large capture from getting there.
#pragma once

#include <cstdint>

namespace Orvane3 {

class MemoryBudget {
public:
    // The budget in bytes.  Until SetLimit is called it is DefaultLimit(), read once.
    static uint64_t Limit();
    // Replaces the budget (tests, a settings dialog).  Memory already charged stays charged.
    static void SetLimit(uint64_t bytes);
    // Returns to DefaultLimit(), read again.
    static void ResetLimit();
    // The budget "config.ini" in the program folder names (section MEMORY, key DATA_MEMORY_MB,
    // in MiB), otherwise half the physical memory.
    static uint64_t DefaultLimit();

    // Bytes charged now.
    static uint64_t Used();
    // Charges `bytes` when they fit into the budget; false (nothing charged) otherwise.
    static bool TryCharge(uint64_t bytes);
    static void Release(uint64_t bytes);
};

}  // namespace Orvane3
