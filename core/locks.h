// Spin locks: taken by an atomic exchange loop, released by a store of 0.
#pragma once
#include <atomic>

typedef std::atomic<int> SpinLock;

extern SpinLock thread_pool_lock, console_lock, root_update_lock, numa_lock;

inline void AcquireLock(SpinLock &lock) {
  while (lock.exchange(1, std::memory_order_acquire))
    while (lock.load(std::memory_order_relaxed)) {
    }
}
inline void ReleaseLock(SpinLock &lock) { lock.store(0, std::memory_order_release); }
void ClearSpinLocks();
