// Spin locks: taken by an atomic exchange loop, released by a store of 0.
#pragma once
#include <atomic>
#include "platform/platform.h"

typedef std::atomic<int> SpinLock;

extern SpinLock thread_pool_lock, console_lock, root_update_lock, numa_lock;

// Set while more search threads run than there are online processors: a
// spinning thread then also yields now and then, so that the thread it
// waits for gets a processor.
extern std::atomic<int> spin_yield_needed;

// One step of a busy wait: a pause, and a yield every 64 steps when
// threads outnumber processors. A wait that lasts a thousand steps yields
// too: the thread it waits for has most likely lost its processor to
// another program.
inline void SpinWaitStep(unsigned *steps) {
  CpuPause();
  if ((++*steps & 63) == 0 && (spin_yield_needed.load(std::memory_order_relaxed) || (*steps & 1023) == 0))
    YieldProcessor();
}

inline void AcquireLock(SpinLock &lock) {
  unsigned steps = 0;
  while (lock.exchange(1, std::memory_order_acquire))
    while (lock.load(std::memory_order_relaxed)) SpinWaitStep(&steps);
}
inline void ReleaseLock(SpinLock &lock) { lock.store(0, std::memory_order_release); }
void ClearSpinLocks();
