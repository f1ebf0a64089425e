// Split points: handing a node's remaining moves to a group of threads,
// searching them in child blocks, merging the results and stopping the
// group on a cutoff. Lock order: thread_pool_lock, then a parent's
// block_lock, then its children's; root_update_lock, then block 0's
// block_lock, then console_lock.
#include "core/smp.h"
#include <cstdlib>
#include <cstring>
#include "core/eval_terms.h"
#include "core/iterate.h"
#include "core/locks.h"
#include "core/make_move.h"
#include "core/move_order.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/timecontrol.h"

alignas(cache_line_bytes) int thread_limit = 0;
// Read at every node that may split, written whenever a thread starts or
// ends waiting: a line of its own, apart from the counts beside it.
alignas(cache_line_bytes) std::atomic<int> idle_helpers{0};
alignas(cache_line_bytes) std::atomic<int> running_helpers{0};
std::atomic<int> ready_helpers{0};
std::atomic<int> helper_quit{0};
HelperSlot helper_slots[max_search_threads];
namespace {
// Only its address is used, as the end value of a slot.
alignas(SearchBlock) unsigned char slot_end_marker[1];
}  // namespace
SearchBlock *const helper_slot_end = reinterpret_cast<SearchBlock *>(slot_end_marker);
int smpmin = 40;
int smpgroup = 4;
int smproot = 1;
int smpnice = 1;
int split_count = 0, abort_count = 0, max_blocks_in_use = 0, block_shortage_count = 0;

namespace {

// Split blocks in use, changed under thread_pool_lock.
int blocks_in_use = 0;

inline int Limit() { return SearchThreadCount() < max_search_threads ? SearchThreadCount() : max_search_threads; }

inline SearchBlock *ThreadBlock(int thread, int i) { return search_blocks[64 * thread + 1 + i]; }

inline int MaterialFor(const SearchBlock *block, int side_wtm) {
  return side_wtm ? block->position.material_evaluation : -block->position.material_evaluation;
}

// The entry of root_list that holds the move; -1 when there is none. Entries
// move (a new best goes to the front), so helpers find them by move.
int FindRootEntry(PackedMove move) {
  for (int i = 0; i < root_list_count; i++)
    if (root_list[i].move == move) return i;
  return -1;
}

// The main thread waiting on its own split still serves input and the clock.
void PollWhileWaiting(SearchBlock *own) {
  if (InputWaitingForSearch()) search_input_handler(own->split_ply);
  if (TestTimeLimits(search_blocks[0], 0)) {
    time_stop_count++;
    stop_search_flag.store(1);
  }
}

}  // namespace

SearchBlock *ForkSplitBlock(SearchBlock *parent, int thread) {
  // 1. A block of the thread's own first, then any free one.
  SearchBlock *child = nullptr;
  for (int i = 0; i < 64 && !child; i++) {
    SearchBlock *b = ThreadBlock(thread, i);
    if (b && !b->in_use.load(std::memory_order_relaxed)) child = b;
  }
  if (!child) {
    block_shortage_count++;
    if (block_shortage_count <= 5)
      EmitMessage(128, "WARNING.  optimal SMP block cannot be allocated, thread %d\n", thread);
    int limit = Limit();
    for (int i = 1; i <= 64 * limit && !child; i++) {
      SearchBlock *b = search_blocks[i];
      if (b && !b->in_use.load(std::memory_order_relaxed)) child = b;
    }
    if (!child) {
      if (block_shortage_count < 6) EmitMessage(128, "ERROR.  no SMP block can be allocated\n");
      return nullptr;
    }
  }
  // 2.
  blocks_in_use++;
  if (blocks_in_use > max_blocks_in_use) max_blocks_in_use = blocks_in_use;
  // 3.
  child->in_use.store(1);
  child->block_stop.store(0);
  for (int t = 0; t < max_search_threads; t++) child->children[t] = nullptr;
  // 4. What the searches below the split ply read of the path above it.
  int p = parent->split_ply;
  child->position = parent->position;
  child->pv_paths[p - 1] = parent->pv_paths[p - 1];
  child->pv_paths[p] = parent->pv_paths[p];
  child->next_status[p] = parent->next_status[p];
  child->saved_hash_keys[p] = parent->saved_hash_keys[p];
  child->saved_pawn_keys[p] = parent->saved_pawn_keys[p];
  child->saved_sliders[p][0] = parent->saved_sliders[p][0];
  child->saved_sliders[p][1] = parent->saved_sliders[p][1];
  for (int side = 0; side < 2; side++) {
    int count = parent->history_count[side];
    child->history_count[side] = count;
    memcpy(child->history_keys[side], parent->history_keys[side], static_cast<size_t>(count) * sizeof(u64));
  }
  child->table_move[p] = parent->table_move[p];
  for (int ply = 0; ply <= p + 1; ply++) {
    child->ply_state[ply] = parent->ply_state[ply];
    child->current_move[ply] = parent->current_move[ply];
    child->check_at_ply[ply] = parent->check_at_ply[ply];
    child->picked_phase[ply] = parent->picked_phase[ply];
  }
  memcpy(child->killer_moves, parent->killer_moves, sizeof child->killer_moves);
  child->split_alpha = parent->split_alpha;
  child->split_beta = parent->split_beta;
  child->split_value_in = parent->split_value_in;
  child->split_side = parent->split_side;
  child->split_depth = parent->split_depth;
  child->split_ply = p;
  memcpy(child->root_move_text, parent->root_move_text, sizeof child->root_move_text);
  memcpy(child->root_move_progress, parent->root_move_progress, sizeof child->root_move_progress);
  child->move_ends[p] = child->move_buffer;
  child->helper_count.store(0);
  // 5.
  child->node_count = 0;
  child->split_value.store(0);
  child->fail_high_count = child->first_move_fail_high_count = 0;
  child->eval_count = child->lower_bound_miss_count = 0;
  child->tb_probe_count = child->tb_hit_count = 0;
  child->check_extension_count = child->quiesce_check_count = 0;
  child->reduction_tried_count = child->reduction_done_count = 0;
  return child;
}

int SplitSearchNode(SearchBlock *block) {
  // 1. Anyone free? A look without the lock first: most tries find no one.
  int limit = Limit();
  int own = block->thread_index;
  int any = 0;
  for (int k = 0; k < limit && !any; k++) any = k != own && helper_slots[k].load(std::memory_order_relaxed) == nullptr;
  if (!any) return 0;
  AcquireLock(thread_pool_lock);
  int free_threads = 0;
  for (int k = 0; k < limit; k++)
    if (k != own && helper_slots[k].load() == nullptr) free_threads++;
  if (!free_threads || block->block_stop.load()) {
    ReleaseLock(thread_pool_lock);
    return 0;
  }
  // 2. The splitting thread takes part like the others, and is placed first.
  split_count++;
  helper_slots[own].store(nullptr);
  block->helper_count.store(0);
  for (int k = 0; k < max_search_threads; k++) block->children[k] = nullptr;
  // 3.
  int chosen = 0;
  for (int n = 0; n < limit && chosen < smpgroup; n++) {
    int k = n == 0 ? own : (n <= own ? n - 1 : n);
    if (helper_slots[k].load() != nullptr) continue;
    SearchBlock *child = ForkSplitBlock(block, k);
    if (!child) continue;
    block->children[k] = child;
    child->thread_index = k;
    child->parent = block;
    chosen++;
  }
  block->helper_count.store(chosen);
  // 4.
  block->split_value.store(block->split_value_in);
  block->split_move = 0;
  // 5. A group of one is no split: the owner goes on alone.
  if (chosen < 2) {
    for (int k = 0; k < max_search_threads; k++) {
      if (block->children[k]) {
        block->children[k]->in_use.store(0);
        blocks_in_use--;
      }
      block->children[k] = nullptr;
    }
    block->helper_count.store(0);
    split_count--;
    helper_slots[own].store(block);
    ReleaseLock(thread_pool_lock);
    return 0;
  }
  // 6.
  for (int k = 0; k < max_search_threads; k++)
    if (block->children[k]) helper_slots[k].store(block->children[k]);
  ReleaseLock(thread_pool_lock);
  AwaitSplitWork(own, block);
  return 1;
}

int ExploreSplitMoves(SearchBlock *child, int alpha, int beta, int value, int side_wtm, int depth, int ply) {
  (void)value;
  SearchBlock *parent = child->parent;
  int stopped = 0;
  PackedMove working = 0;  // root move being searched when a stop came
  for (;;) {
    // 1. The next move of the shared node. The main thread looks at the
    // clock before it takes the node's lock.
    if (ply == 1 && child->thread_index == 0) time_stop_count += TestTimeLimits(child, 1);
    int phase;
    AcquireLock(parent->block_lock);
    if (ply == 1) {
      phase = child->thread_index == 0 && time_stop_count ? 0 : FetchNextRootMove(parent, child, side_wtm);
      child->root_move_index = parent->root_move_index;
    } else {
      phase = parent->check_at_ply[ply] ? FetchOrderedEvasion(parent, ply, side_wtm)
                                        : FetchOrderedMove(parent, ply, side_wtm);
    }
    child->current_move[ply] = parent->current_move[ply];
    child->picked_phase[ply] = static_cast<u8>(phase);
    ReleaseLock(parent->block_lock);
    if (!phase) break;
    PackedMove move = child->current_move[ply];
    // 2.
    ApplyMove(child, ply, move, side_wtm);
    int in_check = child->check_at_ply[ply];
    if (!in_check && KingInCheck(child, side_wtm)) {
      RetractMove(child, ply, move, side_wtm);
      continue;
    }
    u64 nodes_before = child->node_count;
    // 3. Extension or reduction, and futility near the horizon.
    int e = AdjustRootMoveDepth(child, side_wtm, ply, depth);
    int child_depth = depth + e - 1;
    int quiesce = 0;
    if (e <= 0 && !in_check && !child->check_at_ply[ply + 1] && abs(alpha) <= 32267) {
      int material = MaterialFor(child, side_wtm);
      if (depth == 2 && alpha >= material + futility_margin) quiesce = 1;
      if (depth == 3 && alpha >= material + extended_futility_margin) quiesce = 1;
      if (depth == 4 && alpha >= material + razoring_margin) child_depth--;
    }
    if (child_depth < 1) quiesce = 1;
    // 4. A null window first; a move that comes back inside the window is
    // searched again with the full one.
    int v;
    if (quiesce) {
      v = -ResolveCapturesAndChecks(child, -alpha - 1, -alpha, side_wtm ^ 1, ply + 1);
    } else {
      v = -ExploreInteriorNode(child, -alpha - 1, -alpha, side_wtm ^ 1, child_depth, ply + 1, 1);
      if (e < 0 && v > alpha && !SearchStopped(child))
        v = -ExploreInteriorNode(child, -alpha - 1, -alpha, side_wtm ^ 1, depth - 1, ply + 1, 1);
    }
    if (!SearchStopped(child) && v > alpha && v < beta) {
      int research_depth = e > 0 ? child_depth : depth - 1;
      v = research_depth < 1 ? -ResolveCapturesAndChecks(child, -beta, -alpha, side_wtm ^ 1, ply + 1)
                             : -ExploreInteriorNode(child, -beta, -alpha, side_wtm ^ 1, research_depth, ply + 1, 1);
    }
    if (SearchStopped(child)) {
      RetractMove(child, ply, move, side_wtm);
      working = move;
      stopped = 1;
      break;
    }
    // 5. The root entry gets the nodes spent on it.
    if (ply == 1) {
      AcquireLock(parent->block_lock);
      int index = FindRootEntry(move);
      if (index >= 0) root_list[index].subtree_nodes = child->node_count - nodes_before;
      ReleaseLock(parent->block_lock);
    }
    // 6. Better, or a cutoff that ends the whole group.
    if (v > alpha) {
      if (ply == 1) {
        AcquireLock(root_update_lock);
        AcquireLock(parent->block_lock);
        if (v > root_best_score) {
          AdoptRootBestMove(child, v, beta);
          root_best_score = v;
        }
        ReleaseLock(parent->block_lock);
        ReleaseLock(root_update_lock);
      }
      if (v >= beta) {
        RetractMove(child, ply, move, side_wtm);
        AcquireLock(thread_pool_lock);
        abort_count++;
        AcquireLock(parent->block_lock);
        if (!child->block_stop.load()) {
          for (int k = 0; k < max_search_threads; k++) {
            SearchBlock *other = parent->children[k];
            if (other && other != child) HaltSplitBlocks(other);
          }
        }
        ReleaseLock(parent->block_lock);
        ReleaseLock(thread_pool_lock);
        return v;
      }
      alpha = v;
    }
    // 7.
    RetractMove(child, ply, move, side_wtm);
    if (SearchStopped(child)) {
      stopped = 1;
      break;
    }
  }
  // A root move left unfinished is searched again in this pass.
  if (stopped && ply == 1 && working) {
    AcquireLock(parent->block_lock);
    int index = FindRootEntry(working);
    if (index >= 0) root_list[index].flags &= ~root_searched;
    ReleaseLock(parent->block_lock);
  }
  return alpha;
}

void MergeSplitBlock(SearchBlock *parent, SearchBlock *child, int value) {
  int p = parent->split_ply;
  if (child->node_count && !child->block_stop.load() && value > parent->split_value.load()) {
    parent->pv_paths[p] = child->pv_paths[p];
    parent->split_value.store(value);
    // The parent's current_move holds only the last move handed out.
    parent->split_move = value >= parent->split_beta ? child->current_move[p] : 0;
    memcpy(parent->killer_moves, child->killer_moves, sizeof parent->killer_moves);
  }
  parent->node_count += child->node_count;
  parent->fail_high_count += child->fail_high_count;
  parent->first_move_fail_high_count += child->first_move_fail_high_count;
  parent->eval_count += child->eval_count;
  parent->lower_bound_miss_count += child->lower_bound_miss_count;
  parent->tb_probe_count += child->tb_probe_count;
  parent->tb_hit_count += child->tb_hit_count;
  parent->check_extension_count += child->check_extension_count;
  parent->quiesce_check_count += child->quiesce_check_count;
  parent->reduction_tried_count += child->reduction_tried_count;
  parent->reduction_done_count += child->reduction_done_count;
  child->in_use.store(0);
  blocks_in_use--;
}

void HaltSplitBlocks(SearchBlock *block) {
  AcquireLock(block->block_lock);
  block->block_stop.store(1);
  for (int k = 0; k < max_search_threads; k++)
    if (block->children[k]) HaltSplitBlocks(block->children[k]);
  ReleaseLock(block->block_lock);
}

void AwaitSplitWork(int thread, SearchBlock *own) {
  for (;;) {
    // 1.
    AcquireLock(thread_pool_lock);
    idle_helpers++;
    ReleaseLock(thread_pool_lock);
    // 2. Spin on the slot; the main thread keeps serving input and the clock.
    unsigned steps = 0;
    u32 last_poll = search_clock_cs();
    while (helper_slots[thread].load() == nullptr && !helper_quit.load() &&
           (!own || own->helper_count.load() != 0)) {
      SpinWaitStep(&steps);
      if (thread == 0 && own && (steps & 255) == 0 && search_clock_cs() != last_poll) {
        last_poll = search_clock_cs();
        PollWhileWaiting(own);
      }
    }
    // 3. The end of all helpers (only at shutdown while splits run): a thread
    // waiting on its own split returns at once, as its children may never
    // finish (the main thread among them stops in the shutdown), and leaves
    // the ending to its outermost wait.
    if (helper_quit.load() && helper_slots[thread].load() == nullptr) {
      AcquireLock(thread_pool_lock);
      idle_helpers--;
      if (own)
        helper_slots[thread].store(own);
      else
        running_helpers--;
      ReleaseLock(thread_pool_lock);
      return;
    }
    // 4.
    AcquireLock(thread_pool_lock);
    SearchBlock *slot = helper_slots[thread].load();
    if (slot == nullptr && own) {
      slot = own;
      helper_slots[thread].store(own);
    }
    idle_helpers--;
    ReleaseLock(thread_pool_lock);
    // 5.
    if (own && slot == own) return;
    // 6.
    if (slot == helper_slot_end) {
      AcquireLock(thread_pool_lock);
      running_helpers--;
      ReleaseLock(thread_pool_lock);
      return;
    }
    // 7.
    int v = ExploreSplitMoves(slot, slot->split_alpha, slot->split_beta, slot->split_value_in, slot->split_side,
                              slot->split_depth, slot->split_ply);
    SearchBlock *parent = slot->parent;
    AcquireLock(thread_pool_lock);
    AcquireLock(parent->block_lock);
    MergeSplitBlock(parent, slot, v);
    parent->children[thread] = nullptr;
    parent->helper_count--;
    ReleaseLock(parent->block_lock);
    helper_slots[thread].store(nullptr);
    ReleaseLock(thread_pool_lock);
  }
}

int AllowRootSplit() {
  int first = -1, searched = 0;
  for (int i = 0; i < root_list_count; i++) {
    if (root_list[i].flags & root_searched)
      searched++;
    else if (first < 0)
      first = i;
  }
  if (first < 0 || (root_list[first].flags & root_large)) return 0;
  return root_best_score >= search_result - 33 || searched > root_list_count / 3;
}
