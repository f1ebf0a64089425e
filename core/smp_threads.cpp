// Helper threads: start-up on a NUMA node, their 64 split blocks, the
// NUMA layout, and starting and ending helpers around searches.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "core/locks.h"
#include "core/output.h"
#include "core/search.h"
#include "core/smp.h"

int numa_enabled = 0, numa_highest_node = 0, next_numa_node = 0, numa_discovered = 0;
ProcessorMask node_cpu_masks[numa_node_limit];

namespace {

// The node a thread runs on and takes its blocks from (-1 without NUMA),
// and the node its present blocks came from.
int thread_node[max_search_threads];
int blocks_node[max_search_threads];

// Block size rounded up to a multiple of 128: 1000 bytes would become 1127 / 128 * 128 = 1024.
constexpr size_t block_bytes = (sizeof(SearchBlock) + 127) / 128 * 128;

void HelperEntry(int thread) { RunHelperThread(thread); }

// Zeroing also clears in_use, the mark by which ForkSplitBlock finds a free block, so no split may
// still be using the block.
void ClearBlock(SearchBlock *block) {
  memset(static_cast<void *>(block), 0, sizeof(SearchBlock));
  block->parent = nullptr;
}

// Threads beyond the processors: spinning threads must then yield now and then.
void NoteThreadCount() {
  spin_yield_needed.store(SearchThreadCount() > OnlineProcessorCount() ? 1 : 0);
}

}  // namespace

// Runs its body once. The flag is tested under numa_lock, so a second caller waits until the masks
// are complete. It also fills both node arrays with -1, so it must run before either is read.
void DiscoverNumaNodes() {
  AcquireLock(numa_lock);
  if (numa_discovered) {
    ReleaseLock(numa_lock);
    return;
  }
  numa_discovered = 1;
  for (int t = 0; t < max_search_threads; t++) thread_node[t] = blocks_node[t] = -1;
  printf("\nInitializing multiple threads.\n");
  int highest = ReadNumaNodes(node_cpu_masks, numa_node_limit);
  if (highest > 0) {
    numa_enabled = 1;
    numa_highest_node = highest;
    printf("System is NUMA. %d nodes reported by Windows\n", highest + 1);
    for (int node = 0; node <= highest; node++) {
      printf("Node %d CPUs: ", node);
      for (int cpu = 0; cpu < 64; cpu++)
        if (node_cpu_masks[node] & (1ull << cpu)) printf("%d ", cpu);
      printf("\n");
      // One node without processors turns node placement off altogether, as helpers are dealt out
      // over all the nodes in turn.
      if (!node_cpu_masks[node]) numa_enabled = 0;
    }
    int current = CurrentProcessor();
    printf("Current ideal CPU is %u\n", static_cast<unsigned>(current));
    // Makes the node of the current processor node 0, where the main thread is placed. With
    // processors 0-7 on node 0 and 8-15 on node 1, running on 10 swaps the two masks.
    if (numa_enabled && current >= 0 && current < 64 && !(node_cpu_masks[0] & (1ull << current))) {
      for (int node = 1; node <= highest; node++) {
        if (node_cpu_masks[node] & (1ull << current)) {
          ProcessorMask swap = node_cpu_masks[0];
          node_cpu_masks[0] = node_cpu_masks[node];
          node_cpu_masks[node] = swap;
          printf("Exchanging nodes 0 and %d\n", node);
          break;
        }
      }
    }
  } else {
    printf("System is SMP, not NUMA.\n");
  }
  fflush(stdout);
  ReleaseLock(numa_lock);
}

SearchBlock *AllocateBlockOnNode(int thread) {
  DiscoverNumaNodes();
  void *memory;
  int node = thread_node[thread];
  if (numa_enabled && node >= 0) {
    // The caller moves to the thread's node while the memory is allocated, then gets its former
    // mask back.
    ProcessorMask saved = ThreadProcessorMask();
    SetThreadProcessorMask(node_cpu_masks[node]);
    memory = AllocateCommittedMemory(block_bytes);
    SetThreadProcessorMask(saved);
  } else {
    memory = AllocateCommittedMemory(block_bytes);
  }
  if (!memory) exit(LastSystemError());
  return new (memory) SearchBlock;
}

// Thread t owns entries 64 * t + 1 to 64 * t + 64: thread 0 has 1-64, thread 1 has 65-128. Entry 0
// is the root block.
void AllocateSplitBlocks(int thread) {
  DiscoverNumaNodes();
  if (thread == 0 && numa_enabled) thread_node[0] = 0;
  // A helper that starts again keeps its blocks unless it now runs on
  // another node.
  int node = thread_node[thread];
  for (int i = 0; i < 64; i++) {
    SearchBlock *&slot = search_blocks[64 * thread + 1 + i];
    if (slot && blocks_node[thread] != node) {
      FreeCommittedMemory(slot, block_bytes);
      slot = nullptr;
    }
    if (!slot) {
      SearchBlock *block = AllocateBlockOnNode(thread);
      ClearBlock(block);
      slot = block;
    } else {
      ClearBlock(slot);
    }
  }
  // Set after the loop, which compares each old block with the previous node.
  blocks_node[thread] = node;
}

// Blocks come first, then the ready count, so a counted helper can take split work at once. The
// null block makes the wait last until the helper is told to end.
void RunHelperThread(int thread) {
  AllocateSplitBlocks(thread);
  AcquireLock(thread_pool_lock);
  ready_helpers++;
  ReleaseLock(thread_pool_lock);
  AwaitHelperStartup();
  AwaitSplitWork(thread, nullptr);
}

void LaunchHelperThread(int thread) {
  DiscoverNumaNodes();
  ProcessorMask mask = 0;
  if (numa_enabled) {
    // Nodes are taken in rotation. With two nodes the first helper gets node 1, the next node 0.
    next_numa_node = next_numa_node + 1 > numa_highest_node ? 0 : next_numa_node + 1;
    thread_node[thread] = next_numa_node;
    mask = node_cpu_masks[next_numa_node];
    printf("Starting thread on node %d CPU mask %lld\n", next_numa_node, static_cast<long long>(mask));
    fflush(stdout);
  }
  // The thread is bound before it runs, so its blocks come from its node.
  int error = StartBoundThread(HelperEntry, thread, mask);
  if (error) exit(error);
  if (numa_enabled) SetThreadProcessorMask(node_cpu_masks[0]);
}

void AwaitHelperStartup() {
  unsigned steps = 0;
  while (ready_helpers.load() < SearchThreadCount()) SpinWaitStep(&steps);
}

void StartSearchThreads() {
  NoteThreadCount();
  int limit = SearchThreadCount() < max_search_threads ? SearchThreadCount() : max_search_threads;
  if (limit < 2) return;
  if (!search_blocks[1]) AllocateSplitBlocks(0);
  // The caller is the missing one: with a limit of 4, three idle helpers are enough.
  if (idle_helpers.load() + 1 >= limit) return;
  // Helpers already running count as ready: only the missing ones start.
  int running = running_helpers.load();
  // With a limit of 4 and one helper running, the count starts at 2 and the two new helpers bring
  // it to 4.
  ready_helpers.store(1 + running);
  for (int t = running + 1; t < limit; t++) {
    EmitMessage(128, "starting thread %d\n", t);
    // An end marker left by EndHelperThreads would make the new helper quit at once.
    helper_slots[t].store(nullptr);
    AcquireLock(thread_pool_lock);
    running_helpers++;
    ReleaseLock(thread_pool_lock);
    LaunchHelperThread(t);
  }
  AwaitHelperStartup();
}

// Slot 0 belongs to the main thread, hence the lower bound of 1. With three helpers running and
// first = 2, one survives. Helpers must be idle here, because one finishing split work stores null
// in its slot and would wipe out the marker.
void EndHelperThreads(int first) {
  if (first < 1) first = 1;
  int survivors = running_helpers.load() < first - 1 ? running_helpers.load() : first - 1;
  for (int t = first; t < max_search_threads; t++) helper_slots[t].store(helper_slot_end);
  unsigned steps = 0;
  while (running_helpers.load() > survivors) SpinWaitStep(&steps);
}

void EndIdleHelpers() {
  if (!running_helpers.load()) return;
  EmitMessage(128, "terminating SMP processes.");
  helper_quit.store(1);
  unsigned steps = 0;
  while (running_helpers.load() > 0) SpinWaitStep(&steps);
  // Cleared after the last helper has gone: earlier, a spinning helper could miss it; left set,
  // new helpers would end at once.
  helper_quit.store(0);
}
