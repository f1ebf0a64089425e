#include "core/locks.h"

SpinLock thread_pool_lock{0}, console_lock{0}, root_update_lock{0}, numa_lock{0};
std::atomic<int> spin_yield_needed{0};

void ClearSpinLocks() {
  ReleaseLock(thread_pool_lock);
  ReleaseLock(console_lock);
  ReleaseLock(root_update_lock);
  ReleaseLock(numa_lock);
}
