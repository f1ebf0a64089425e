// Thread globals of the parallel search. With one thread (thread_limit
// below 2) no helper is ever idle, so no node is ever split.
#pragma once
#include <atomic>
#include "core/board.h"

extern int thread_limit;                // "mt": threads to use; 0 or 1 = one thread
extern std::atomic<int> idle_helpers;   // threads waiting for work
extern std::atomic<int> running_helpers;
extern std::atomic<int> ready_helpers;
extern std::atomic<int> helper_quit;
extern std::atomic<SearchBlock *> helper_slots[max_search_threads];
extern int smpmin;    // percent: split only when depth >= (depth + ply) x smpmin / 100
extern int smpgroup;  // most threads in one split
extern int smproot;   // splits at the root allowed
extern int smpnice;   // end helpers after a search made without pondering
extern int split_count, abort_count, max_blocks_in_use;

// 1 when the node's remaining moves were searched by a group of threads
// (result in split_value), 0 when no thread was free.
int SplitSearchNode(SearchBlock *block);
int AllowRootSplit();
