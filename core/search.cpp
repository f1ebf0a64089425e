// Interior nodes (ExploreInteriorNode) and the quiescence searches. The
// numbered comments follow the order of the steps of each node.
#include "core/search.h"
#include <cstdlib>
#include "core/bitboard.h"
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/exchange.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_order.h"
#include "core/movegen.h"
#include "core/smp.h"
#include "core/timecontrol.h"
#include "core/zobrist.h"

// Every thread reads the stop flag at each node and the main thread counts
// poll_countdown down at each of its nodes: on one cache line the other
// threads would miss on every read.
alignas(cache_line_bytes) std::atomic<int> stop_search_flag{0};
alignas(cache_line_bytes) int poll_countdown = 0;
alignas(cache_line_bytes) int time_stop_count = 0;
int poll_interval = 50000;
void (*search_input_handler)(int ply) = nullptr;
int (*search_input_poller)() = nullptr;
int (*endgame_table_prober)(SearchBlock *block, int ply, int side_wtm, int *score) = nullptr;

namespace {

// Values and units by piece kind for the quiescence capture filter.
constexpr int quiesce_values[7] = {0, 100, 300, 300, 500, 900, 9900};

// A leaf (draw, mate, table hit) reports the move that led to it alone.
inline void WriteLeafLine(SearchBlock *block, int ply, int end_kind) {
  PvRecord *line = &block->pv_paths[ply - 1];
  line->moves[ply - 1] = block->current_move[ply - 1];
  line->pathl = static_cast<u8>(ply - 1);
  line->end_kind = static_cast<u8>(end_kind);
  line->iteration_mark = static_cast<u8>(current_iteration);
}

inline void MarkLineEmpty(SearchBlock *block, int ply) {
  PvRecord *line = &block->pv_paths[ply];
  line->pathl = static_cast<u8>(ply - 1);
  line->end_kind = 0;
  line->iteration_mark = static_cast<u8>(current_iteration);
}

// Fifty moves, or the position already seen with the same side to move
// since the last irreversible move.
inline int IsDrawByRule(const SearchBlock *block, int ply, int side_wtm) {
  int fifty = block->ply_state[ply].fifty_moves;
  if (fifty > 99) return 1;
  int count = block->history_count[side_wtm];
  int limit = (fifty + 1) / 2;
  if (limit > count) limit = count;
  const u64 *newest = block->history_keys[side_wtm] + count - 1;
  u64 key = block->position.hash_key;
  for (int i = 0; i < limit; i++)
    if (newest[-i] == key) return 1;
  return 0;
}

// A pawn that reaches a square with no enemy pawn ahead of it or beside it.
inline int IsPassedPawnPush(const SearchBlock *block, PackedMove move, int side_wtm) {
  if (MovePiece(move) != pawn) return 0;
  return (passed_mask[side_wtm][MoveTo(move)] & Pieces(block, side_wtm ^ 1, pawn)) == 0;
}

// A move of a pawn or onto one changes the pawn key: the child's evaluation
// will read another pawn entry, so start loading it now.
inline void PrefetchPawnsAfter(const SearchBlock *block, PackedMove move) {
  if (MovePiece(move) == pawn || MoveCaptured(move) == pawn) PrefetchPawnEntry(block);
}

inline int MaterialFor(const SearchBlock *block, int side_wtm) {
  return side_wtm ? block->position.material_evaluation : -block->position.material_evaluation;
}

// Generates the captures of the ply, keeps the ones worth searching and
// sorts them by key. Returns -1 when a king can be taken (the previous move
// was illegal), else the number generated; *kept gets the number kept.
int FilterCaptures(SearchBlock *block, int ply, int side_wtm, int *kept) {
  PackedMove *start = block->move_ends[ply - 1];
  PackedMove *end = ListCaptureMoves(block, ply, side_wtm, start);
  int generated = static_cast<int>(end - start);
  int *keys = block->order_keys;
  int enemy_units = block->position.piece_census[side_wtm ^ 1][0];
  int count = 0;
  for (int i = 0; i < generated; i++) {
    PackedMove move = start[i];
    int captured = MoveCaptured(move);
    if (captured == king) return -1;
    int key;
    if (quiesce_values[MovePiece(move)] < quiesce_values[captured] || enemy_units == piece_units[captured]) {
      key = quiesce_values[captured];
    } else {
      key = ComputeExchangeGain(block, MoveFrom(move), MoveTo(move), side_wtm);
      if (key < 0) continue;
    }
    start[count] = move;
    keys[count] = key;
    count++;
  }
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      if (keys[i] < keys[i + 1]) {
        int k = keys[i];
        keys[i] = keys[i + 1];
        keys[i + 1] = k;
        PackedMove m = start[i];
        start[i] = start[i + 1];
        start[i + 1] = m;
        swapped = true;
      }
    }
  }
  block->move_ends[ply] = start + count;
  *kept = count;
  return generated;
}

// The reply to a quiescence move of side_wtm just made at ply: the evasion search
// when it gives check, else the capture search.
inline int QuiesceReply(SearchBlock *block, int alpha, int beta, int side_wtm, int ply) {
  if (KingInCheck(block, side_wtm ^ 1)) {
    block->quiesce_check_count++;
    block->check_at_ply[ply + 1] = 1;
    return -ResolveCheckEvasions(block, -beta, -alpha, side_wtm ^ 1, ply + 1);
  }
  block->check_at_ply[ply + 1] = 0;
  return -ResolveCaptures(block, -beta, -alpha, side_wtm ^ 1, ply + 1);
}

}  // namespace

void ReportLine(SearchBlock *block, int ply) {
  const PvRecord *from = &block->pv_paths[ply];
  PvRecord *to = &block->pv_paths[ply - 1];
  for (int p = ply; p <= from->pathl; p++) to->moves[p] = from->moves[p];
  to->moves[ply - 1] = block->current_move[ply - 1];
  to->end_kind = from->end_kind;
  to->pathl = from->pathl;
  to->iteration_mark = from->iteration_mark;
}

int ExploreInteriorNode(SearchBlock *block, int alpha, int beta, int side_wtm, int depth, int ply, int do_null) {
  // 1. Count the node; the main thread looks at input and time now and then.
  block->node_count++;
  if (block->thread_index == 0 && --poll_countdown <= 0) {
    poll_countdown = poll_interval;
    if (InputWaitingForSearch()) search_input_handler(ply);
    if (TestTimeLimits(block, 0)) {
      time_stop_count++;
      stop_search_flag.store(1);
      return 0;
    }
  }
  // 2. Out of plies. Extensions never take a node past the deepest
  // iteration: internal deepening recurses on the node's own ply, so only
  // the depth bounds that recursion.
  if (ply >= 64) return beta;
  if (depth > max_search_depth) depth = max_search_depth;
  // 3. Draw by the fifty-move rule or a repetition.
  if (IsDrawByRule(block, ply, side_wtm)) {
    int v = side_draw_value[side_wtm];
    if (v >= beta) return v;
    WriteLeafLine(block, ply, 0);
    return v;
  }
  // 4. Transposition table.
  int table_score = alpha;
  switch (ProbeTranspositionTable(block, ply, depth, side_wtm, &table_score, beta)) {
    case probe_fail_high:
      return beta;
    case probe_fail_low:
      return alpha;
    case probe_exact:
      if (table_score < beta) WriteLeafLine(block, ply, 1);
      return table_score;
    case probe_tablebase:
      if (table_score < beta) WriteLeafLine(block, ply, 2);
      return table_score;
    case probe_avoid_null:
      do_null = 0;
      break;
    default:
      break;
  }
  // 5. Endgame tablebases, near the root or after a capture or promotion.
  if (endgame_table_prober) {
    const PlyState &state = block->ply_state[ply];
    if (ply <= current_iteration && block->position.TotalAllPieces <= egtb_search_limit &&
        state.castle_rights[0] + state.castle_rights[1] == 0 &&
        ((block->current_move[ply - 1] & 0x1F8000) || ply < 3)) {
      block->tb_probe_count++;
      int s;
      if (endgame_table_prober(block, ply, side_wtm, &s)) {
        block->tb_hit_count++;
        if (s > mate_threshold || s < -mate_threshold) {
          s = s > 0 ? s + 1 - ply : s + ply;
        } else if (s == 0) {
          int material = MaterialFor(block, side_wtm);
          s = side_draw_value[side_wtm] + (material > 0) - (material < 0);
        }
        if (s < beta) WriteLeafLine(block, ply, 2);
        block->pv_paths[ply].pathl = 0;
        StoreTranspositionEntry(block, ply, tablebase_draft, side_wtm, bound_exact, s);
        return s;
      }
    }
  }
  // 6. Fresh state for the children.
  block->check_at_ply[ply + 1] = 0;
  block->move_ends[ply] = block->move_ends[ply - 1];
  int in_check = block->check_at_ply[ply];
  // 7. Null move: pass, and see whether the opponent still cannot reach beta.
  if (do_null && beta == alpha + 1 && !in_check) {
    int units = block->position.piece_census[side_wtm][0];
    if (units && (units >= 10 || depth <= 6)) {
      block->current_move[ply] = 0;
      block->picked_phase[ply] = 0;
      PlyState &next = block->ply_state[ply + 1];
      next = block->ply_state[ply];
      next.fifty_moves = 0;
      u64 saved_key = block->position.hash_key;
      if (next.ep_square) {
        block->position.hash_key ^= ep_keys[next.ep_square];
        next.ep_square = 0;
      }
      int null_depth = depth - null_move_reduction - 1;
      int v = null_depth >= 1 ? -ExploreInteriorNode(block, -beta, -beta + 1, side_wtm ^ 1, null_depth, ply + 1, 0)
                              : -ResolveCapturesAndChecks(block, -beta, -beta + 1, side_wtm ^ 1, ply + 1);
      block->position.hash_key = saved_key;
      if (SearchStopped(block)) return 0;
      if (v >= beta) {
        StoreTranspositionEntry(block, ply, depth, side_wtm, bound_lower, v);
        return v;
      }
    }
  }
  // 8. Internal deepening finds a first move for a principal-variation node.
  block->next_status[ply].phase = order_table_move;
  if (!block->table_move[ply] && do_null && depth >= 3) {
    int on_root_window = (ply & 1) ? (alpha == root_window_low && beta == root_window_high)
                                   : (alpha == -root_window_high && beta == -root_window_low);
    if (on_root_window) {
      block->current_move[ply] = 0;
      int v = ExploreInteriorNode(block, alpha, beta, side_wtm, depth - 2, ply, 1);
      if (!SearchStopped(block) && v <= alpha) v = ExploreInteriorNode(block, -mate_score, beta, side_wtm, depth - 2, ply, 1);
      if (SearchStopped(block)) return 0;
      if (v >= beta)
        block->table_move[ply] = block->current_move[ply];
      else if (block->pv_paths[ply - 1].pathl >= ply)
        block->table_move[ply] = block->pv_paths[ply - 1].moves[ply];
      block->move_ends[ply] = block->move_ends[ply - 1];
      block->next_status[ply].phase = order_table_move;
    }
  }
  // 9. The moves.
  int original_alpha = alpha;
  int upper = beta;  // the window handed to the next child is (alpha, upper)
  int searched = 0;
  for (;;) {
    // 9.1 Next move.
    int phase = in_check ? FetchOrderedEvasion(block, ply, side_wtm) : FetchOrderedMove(block, ply, side_wtm);
    block->picked_phase[ply] = static_cast<u8>(phase);
    if (!phase) break;
    PackedMove move = block->current_move[ply];
    ApplyMove(block, ply, move, side_wtm);
    PrefetchTransBucket(block, side_wtm ^ 1);
    PrefetchPawnsAfter(block, move);
    // 9.2 Out of check the moves are pseudo-legal; evasions are legal.
    if (!in_check && KingInCheck(block, side_wtm)) {
      block->node_count++;
      RetractMove(block, ply, move, side_wtm);
      continue;
    }
    // 9.3 Extension or reduction.
    int q = 0;
    int gives_check = KingInCheck(block, side_wtm ^ 1);
    if (gives_check) {
      q = check_extension;
      block->check_at_ply[ply + 1] = 1;
      block->check_extension_count++;
    } else {
      block->check_at_ply[ply + 1] = 0;
      if (phase == order_remaining) {
        block->reduction_tried_count++;
        if (depth - lmr_reduction - 1 >= lmr_min_distance && !in_check && IsQuietMove(move) &&
            !IsPassedPawnPush(block, move, side_wtm)) {
          block->reduction_done_count++;
          q = -lmr_reduction;
        }
      }
    }
    int child_depth = depth + q - 1;
    int quiesce = 0;
    // 9.4 Futility near the horizon, when material alone cannot reach alpha.
    if (searched > 0 && q <= 0 && !in_check && !gives_check && abs(alpha) <= 32267 && depth <= 4) {
      int material = MaterialFor(block, side_wtm);
      if (depth == 2) {
        if (alpha >= material + futility_margin) quiesce = 1;
      } else if (depth == 3) {
        if (alpha >= material + extended_futility_margin) quiesce = 1;
      } else if (depth == 4) {
        if (alpha >= material + razoring_margin) child_depth--;
      }
    }
    if (child_depth < 1) quiesce = 1;
    // 9.5 Search the child; a reduced move that beats alpha is searched again unreduced.
    int v;
    if (quiesce) {
      v = -ResolveCapturesAndChecks(block, -upper, -alpha, side_wtm ^ 1, ply + 1);
    } else {
      v = -ExploreInteriorNode(block, -upper, -alpha, side_wtm ^ 1, child_depth, ply + 1, 1);
      if (q < 0 && v > alpha && !SearchStopped(block))
        v = -ExploreInteriorNode(block, -upper, -alpha, side_wtm ^ 1, depth - 1, ply + 1, 1);
    }
    // 9.6 Stopped.
    if (SearchStopped(block)) {
      RetractMove(block, ply, move, side_wtm);
      return 0;
    }
    // 9.7 Inside the window after a null-window search: search it again with the full window.
    if (v > alpha && v < beta && searched > 0) {
      int research_depth = child_depth < depth - 1 ? depth - 1 : child_depth;
      v = research_depth < 1 ? -ResolveCapturesAndChecks(block, -beta, -alpha, side_wtm ^ 1, ply + 1)
                             : -ExploreInteriorNode(block, -beta, -alpha, side_wtm ^ 1, research_depth, ply + 1, 1);
      if (SearchStopped(block)) {
        RetractMove(block, ply, move, side_wtm);
        return 0;
      }
    }
    // 9.8 Cutoff.
    if (v >= beta) {
      RecordKillerMove(block, ply, move);
      RetractMove(block, ply, move, side_wtm);
      StoreTranspositionEntry(block, ply, depth, side_wtm, bound_lower, v);
      block->fail_high_count++;
      if (searched == 0) block->first_move_fail_high_count++;
      return v;
    }
    if (v > alpha) alpha = v;
    // 9.9 Next.
    searched++;
    upper = alpha + 1;
    RetractMove(block, ply, move, side_wtm);
    if (SearchStopped(block)) return 0;
    // 9.10 Share the rest of the node with idle helper threads.
    if (depth >= static_cast<i64>(depth + ply) * smpmin / 100 && idle_helpers.load(std::memory_order_relaxed)) {
      block->split_alpha = alpha;
      block->split_beta = beta;
      block->split_side = side_wtm;
      block->split_depth = depth;
      block->split_ply = ply;
      block->split_value_in = alpha;
      if (SplitSearchNode(block)) {
        if (SearchStopped(block)) return 0;
        if (block->thread_index == 0 && InputWaitingForSearch()) search_input_handler(ply);
        int u = block->split_value.load();
        if (u <= alpha) continue;
        if (u < beta) {
          alpha = u;
          break;
        }
        // The helpers left the last move they took here, not the cutoff move.
        block->current_move[ply] = block->split_move;
        RecordKillerMove(block, ply, block->current_move[ply]);
        StoreTranspositionEntry(block, ply, depth, side_wtm, bound_lower, u);
        block->fail_high_count++;
        return u;
      }
    }
  }
  // 10. The node's value: an upper bound, or an exact score with its line.
  if (searched > 0) {
    if (alpha == original_alpha) {
      StoreTranspositionEntry(block, ply, depth, side_wtm, bound_upper, alpha);
      return alpha;
    }
    ReportLine(block, ply);
    if (block->pv_paths[ply].pathl >= ply) RecordKillerMove(block, ply, block->pv_paths[ply].moves[ply]);
    StoreTranspositionEntry(block, ply, depth, side_wtm, bound_exact, alpha);
    return alpha;
  }
  // 11. No legal move: mate or stalemate.
  int score = in_check ? ply - mate_score : side_draw_value[side_wtm];
  if (alpha <= score && score < beta) WriteLeafLine(block, ply, 0);
  return score;
}

int ResolveCaptures(SearchBlock *block, int alpha, int beta, int side_wtm, int ply) {
  // 1. Count the node.
  if (ply >= 64) return beta;
  block->node_count++;
  if (block->thread_index == 0) poll_countdown--;
  // 2. Stand pat.
  block->move_ends[ply] = block->move_ends[ply - 1];
  int stand_pat = ScorePosition(block, ply, side_wtm, alpha, beta);
  if (stand_pat >= beta) return stand_pat;
  int raised = 0;
  if (stand_pat > alpha) {
    alpha = stand_pat;
    MarkLineEmpty(block, ply);
    raised = 1;
  }
  // 3. Captures worth searching.
  int kept;
  int generated = FilterCaptures(block, ply, side_wtm, &kept);
  if (generated < 0) return beta;
  if (kept == 0) {
    if (raised) ReportLine(block, ply);
    return stand_pat;
  }
  // 4. Search them; an illegal one is answered by a king capture below.
  PackedMove *moves = block->move_ends[ply - 1];
  for (int i = 0; i < kept; i++) {
    PackedMove move = moves[i];
    block->current_move[ply] = move;
    ApplyMove(block, ply, move, side_wtm);
    PrefetchPawnsAfter(block, move);
    int v = -ResolveCaptures(block, -beta, -alpha, side_wtm ^ 1, ply + 1);
    RetractMove(block, ply, move, side_wtm);
    if (block->block_stop.load(std::memory_order_relaxed)) return 0;
    if (v >= beta) return v;
    if (v > alpha) {
      alpha = v;
      raised = 1;
    }
  }
  // 5. Result.
  if (raised) ReportLine(block, ply);
  return alpha;
}

// Plays one move of the first quiescence ply when it is legal; answers 1
// with the node's result when the node is done (a stop or a cutoff).
static int TryQuiesceMove(SearchBlock *block, int ply, int side_wtm, PackedMove move, int *alpha, int beta,
                          int *raised, int *result) {
  block->current_move[ply] = move;
  ApplyMove(block, ply, move, side_wtm);
  PrefetchPawnsAfter(block, move);
  if (KingInCheck(block, side_wtm)) {
    RetractMove(block, ply, move, side_wtm);
    return 0;
  }
  int v = QuiesceReply(block, *alpha, beta, side_wtm, ply);
  RetractMove(block, ply, move, side_wtm);
  if (block->block_stop.load(std::memory_order_relaxed)) {
    *result = 0;
    return 1;
  }
  if (v >= beta) {
    *result = v;
    return 1;
  }
  if (v > *alpha) {
    *alpha = v;
    *raised = 1;
  }
  return 0;
}

int ResolveCapturesAndChecks(SearchBlock *block, int alpha, int beta, int side_wtm, int ply) {
  // 1. Count the node; draws by rule.
  if (ply >= 64) return beta;
  block->node_count++;
  if (IsDrawByRule(block, ply, side_wtm)) {
    int v = side_draw_value[side_wtm];
    if (v >= beta) return v;
    WriteLeafLine(block, ply, 0);
    return v;
  }
  // 2. Stand pat.
  if (block->thread_index == 0) poll_countdown--;
  block->move_ends[ply] = block->move_ends[ply - 1];
  int stand_pat = ScorePosition(block, ply, side_wtm, alpha, beta);
  if (stand_pat >= beta) return stand_pat;
  int raised = 0;
  if (stand_pat > alpha) {
    alpha = stand_pat;
    MarkLineEmpty(block, ply);
    raised = 1;
  }
  // 3. Captures, legal ones only.
  int kept;
  if (FilterCaptures(block, ply, side_wtm, &kept) < 0) return beta;
  PackedMove *moves = block->move_ends[ply - 1];
  for (int i = 0; i < kept; i++) {
    PackedMove move = moves[i];
    int result;
    if (TryQuiesceMove(block, ply, side_wtm, move, &alpha, beta, &raised, &result)) return result;
  }
  // 4. Quiet checks that do not lose material.
  PackedMove *checks = block->move_ends[ply];
  PackedMove *checks_end = ListCheckingMoves(block, ply, side_wtm, checks);
  block->move_ends[ply] = checks_end;
  for (PackedMove *p = checks; p < checks_end; p++) {
    PackedMove move = *p;
    if (ComputeExchangeGain(block, MoveFrom(move), MoveTo(move), side_wtm) < 0) continue;
    int result;
    if (TryQuiesceMove(block, ply, side_wtm, move, &alpha, beta, &raised, &result)) return result;
  }
  // 5. Result.
  if (raised) ReportLine(block, ply);
  return alpha;
}

int ResolveCheckEvasions(SearchBlock *block, int alpha, int beta, int side_wtm, int ply) {
  // 1. Count the node; draws by rule.
  if (ply >= 64) return beta;
  block->node_count++;
  if (IsDrawByRule(block, ply, side_wtm)) {
    int v = side_draw_value[side_wtm];
    if (v >= beta) return v;
    WriteLeafLine(block, ply, 0);
    return v;
  }
  // 2. Every evasion, answered by the capture search.
  block->move_ends[ply] = block->move_ends[ply - 1];
  block->next_status[ply].phase = order_table_move;
  block->table_move[ply] = 0;
  int any = 0, raised = 0;
  for (;;) {
    int phase = FetchOrderedEvasion(block, ply, side_wtm);
    block->picked_phase[ply] = static_cast<u8>(phase);
    if (!phase) break;
    PackedMove move = block->current_move[ply];
    ApplyMove(block, ply, move, side_wtm);
    PrefetchPawnsAfter(block, move);
    int v = -ResolveCaptures(block, -beta, -alpha, side_wtm ^ 1, ply + 1);
    RetractMove(block, ply, move, side_wtm);
    any = 1;
    if (block->block_stop.load(std::memory_order_relaxed)) return 0;
    if (v >= beta) return v;
    if (v > alpha) {
      alpha = v;
      raised = 1;
    }
  }
  // 3. Result; no evasion is mate.
  if (any) {
    if (raised) ReportLine(block, ply);
    return alpha;
  }
  int score = KingInCheck(block, side_wtm) ? ply - mate_score : side_draw_value[side_wtm];
  if (alpha <= score && score < beta) WriteLeafLine(block, ply, 0);
  return score;
}

int AdjustRootMoveDepth(SearchBlock *block, int side_wtm, int ply, int depth) {
  if (KingInCheck(block, side_wtm ^ 1)) {
    block->check_at_ply[ply + 1] = 1;
    block->check_extension_count++;
    return check_extension;
  }
  block->check_at_ply[ply + 1] = 0;
  if (block->picked_phase[ply] != order_remaining) return 0;
  block->reduction_tried_count++;
  PackedMove move = block->current_move[ply];
  if (depth - lmr_reduction - 1 < lmr_min_distance || block->check_at_ply[ply] || !IsQuietMove(move) ||
      IsPassedPawnPush(block, move, side_wtm))
    return 0;
  block->reduction_done_count++;
  return -lmr_reduction;
}
