// The parallel search: helper threads wait idle until a thread that has
// searched one move of a node offers the rest of the node (a split); each
// participant then searches moves of that node in a split block of its own
// and its result is merged back. With one thread (thread_limit below 2) no
// helper is ever idle, so no node is ever split.
#pragma once
#include <atomic>
#include "core/board.h"
#include "platform/platform.h"

extern int thread_limit;                // "mt": threads to use; 0 or 1 = one thread
extern std::atomic<int> idle_helpers;   // threads waiting for work (a thread waiting on its own split too)
extern std::atomic<int> running_helpers;  // helpers started and not yet ended
extern std::atomic<int> ready_helpers;    // threads whose blocks are set up, the main thread included
extern std::atomic<int> helper_quit;      // every helper must end
// Per thread: null while idle, the block to search (or, for a thread waiting
// on its own split, that block), or helper_slot_end. Each waiting thread
// spins on its own slot, so each slot has a cache line of its own.
struct alignas(cache_line_bytes) HelperSlot : std::atomic<SearchBlock *> {};
extern HelperSlot helper_slots[max_search_threads];
// The slot value that tells a helper to end; never a real block.
extern SearchBlock *const helper_slot_end;
extern int smpmin;    // percent: split only when depth >= (depth + ply) x smpmin / 100
extern int smpgroup;  // most threads in one split, the splitting one included
extern int smproot;   // splits at the root allowed
extern int smpnice;   // end helpers after a search made without pondering
extern int split_count, abort_count, max_blocks_in_use, block_shortage_count;

// NUMA layout, found once.
constexpr int numa_node_limit = 256;
extern int numa_enabled, numa_highest_node, next_numa_node, numa_discovered;
extern ProcessorMask node_cpu_masks[numa_node_limit];

// Split blocks of all threads together (block 0 not counted).
constexpr int split_block_total = 64 * max_search_threads;
inline int SearchThreadCount() { return thread_limit > 1 ? thread_limit : 1; }

// 1 when the node's remaining moves were searched by a group of threads
// (result in split_value), 0 when no thread was free. The owner has stored
// the split fields.
int SplitSearchNode(SearchBlock *block);
// Searches moves of the child's parent node; the best value found, at least alpha.
int ExploreSplitMoves(SearchBlock *child, int alpha, int beta, int value, int side_wtm, int depth, int ply);
// Waiting loop of every thread; with an own block it returns once that
// block's split is finished.
void AwaitSplitWork(int thread, SearchBlock *own);
// A free block prepared for the thread, or null.
SearchBlock *ForkSplitBlock(SearchBlock *parent, int thread);
void MergeSplitBlock(SearchBlock *parent, SearchBlock *child, int value);
// Stops a block and every block below it.
void HaltSplitBlocks(SearchBlock *block);
int AllowRootSplit();

// Threads.
void RunHelperThread(int thread);
void LaunchHelperThread(int thread);
void AwaitHelperStartup();
void AllocateSplitBlocks(int thread);
SearchBlock *AllocateBlockOnNode(int thread);
void DiscoverNumaNodes();
// Before a search: the helpers that thread_limit asks for run and are set up.
void StartSearchThreads();
// Ends the helpers numbered first and above and waits until they have ended.
void EndHelperThreads(int first);
// After a search: "smpnice" ends idle helpers.
void EndIdleHelpers();
