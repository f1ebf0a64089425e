#include "core/smp.h"

int thread_limit = 0;
std::atomic<int> idle_helpers{0};
std::atomic<int> running_helpers{0};
std::atomic<int> ready_helpers{0};
std::atomic<int> helper_quit{0};
std::atomic<SearchBlock *> helper_slots[max_search_threads];
int smpmin = 40;
int smpgroup = 4;
int smproot = 1;
int smpnice = 1;
int split_count = 0, abort_count = 0, max_blocks_in_use = 0;

// The program searches on one thread: no helper ever waits for work, so
// there is never a group to split a node among.
int SplitSearchNode(SearchBlock *) { return 0; }
int AllowRootSplit() { return 0; }
