/*
 * Counts the bytes charged in this process in one atomic and grants a charge only while the sum
 * stays within the limit. The limit is worked out lazily: the first Limit call stores DefaultLimit
 * under a mutex, and later calls read the stored value without locking until ResetLimit clears the
 * flag. Callers match a successful TryCharge with a Release of the same byte count, or the sum
 * drifts.
 */
#include "Quorril/MemoryBudget.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

std::atomic<uint64_t> g_used{0};
std::atomic<uint64_t> g_limit{0};
std::atomic<bool> g_limit_set{false};
std::mutex g_limit_mutex;

uint64_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return uint64_t{4} << 30;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

}  // namespace

uint64_t MemoryBudget::DefaultLimit() {
    const std::wstring text = platform::ReadIniString(platform::ProgramDir() / "config.ini",
                                                      L"MEMORY", L"DATA_MEMORY_MB");
    uint64_t mib = 0;
    // Below 2^44 MiB the shift by 20 stays within 64 bits; 512 gives 536870912 bytes.
    if (!text.empty() && platform::ParseUInt64(text, mib) == text.size() && mib > 0 &&
        mib < (uint64_t{1} << 44))
        return mib << 20;
    return PhysicalMemory() / 2;
}

uint64_t MemoryBudget::Limit() {
    if (g_limit_set.load(std::memory_order_acquire)) return g_limit.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(g_limit_mutex);
    // Tested again under the lock: another thread may have set a limit while this one waited.
    if (!g_limit_set.load(std::memory_order_relaxed)) {
        g_limit.store(DefaultLimit(), std::memory_order_relaxed);
        g_limit_set.store(true, std::memory_order_release);
    }
    return g_limit.load(std::memory_order_relaxed);
}

void MemoryBudget::SetLimit(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(g_limit_mutex);
    g_limit.store(bytes, std::memory_order_relaxed);
    g_limit_set.store(true, std::memory_order_release);
}

void MemoryBudget::ResetLimit() {
    std::lock_guard<std::mutex> lock(g_limit_mutex);
    g_limit_set.store(false, std::memory_order_release);
}

uint64_t MemoryBudget::Used() {
    return g_used.load(std::memory_order_relaxed);
}

bool MemoryBudget::TryCharge(uint64_t bytes) {
    const uint64_t limit = Limit();
    uint64_t used = g_used.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids overflow: with limit 100, used 70 and bytes 40, 70 > 60 refuses. A
        // failed exchange reloads `used` for the next test.
        if (bytes > limit || used > limit - bytes) return false;
    } while (!g_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void MemoryBudget::Release(uint64_t bytes) {
    g_used.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace Orvane3
