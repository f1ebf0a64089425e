#include "core/locks.h"

// Each lock on a line of its own: a lock taken by one thread must not
// invalidate the tables the others read at every node.
alignas(cache_line_bytes) SpinLock thread_pool_lock{0};
alignas(cache_line_bytes) SpinLock console_lock{0};
alignas(cache_line_bytes) SpinLock root_update_lock{0};
alignas(cache_line_bytes) SpinLock numa_lock{0};
alignas(cache_line_bytes) std::atomic<int> spin_yield_needed{0};

void ClearSpinLocks() {
  ReleaseLock(thread_pool_lock);
  ReleaseLock(console_lock);
  ReleaseLock(root_update_lock);
  ReleaseLock(numa_lock);
}
