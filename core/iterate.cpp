// The iteration driver (RunIterativeDeepening), the root move list, the root
// search and the variation and statistics lines.
#include "core/iterate.h"
#include <cstdio>
#include <cstring>
#include "core/bitboard.h"
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/locks.h"
#include "core/make_move.h"
#include "core/move_order.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/search_settings.h"
#include "core/smp.h"
#include "core/timecontrol.h"

// Entry 0 is the best move found so far. Its flags also carry the widening steps of the aspiration
// window, so code that reorders the list moves those bits along with the entry.
RootMoveEntry root_list[256];
int root_list_count = 0;
int current_iteration = 0;
int root_window_low = -infinite_score, root_window_high = infinite_score;
// Equals root_window_low until a root move raises alpha. FetchNextRootMove relies on that equality
// to notice that the first move failed low, so whoever moves the window must reset this score too.
int root_best_score = 0;
int search_result = 0;
int last_root_score = 0;
// Nonzero once the main search has passed output_node_threshold nodes. Until then variation lines
// and window changes stay unprinted, which keeps very short searches quiet.
int output_started = 0;
int best_move_iteration = 0;
// Running average over searches, 9 parts old to 1 part new. It starts at 150000 nodes per second
// for each thread and is updated just from searches that made no tablebase probe.
u64 average_nps = 0;
std::atomic<u64> measured_nps{0};
u32 search_start_cs = 0, search_end_cs = 0;
char search_note[256];
int book_move_played = 0;
PackedMove last_opponent_move = 0;
// When nonzero, FetchNextRootMove passes over every other root move. RunIterativeDeepening clears
// it on both of its ways out, so it holds for one search.
PackedMove only_root_move = 0;
int tb_piece_limit = 0;
// Follows tb_piece_limit, but drops to 0 when a drawn root is played for a swindle. The tablebase
// stop rule of the driver is then off as well.
int egtb_search_limit = 0;
int root_tb_draw = 0, root_tb_win = 0;
PackedMove solution_moves[10];
int solution_count = 0;
int solution_avoid = 0;
// Number of consecutive iterations with a correct answer after which the search ends. The run is
// counted by UpdateSolutionCount.
int solution_iterations = 99;
int annotating = 0;
int book_searching = 0;
int last_search_side = 0;
int swindle_mode = 1;
int iteration_banner = 0;
// Optional. A return value of 1 means that a book move was chosen and that its line is in
// pv_paths[1] of the block.
int (*book_move_chooser)(SearchBlock *, int, int) = nullptr;
void (*kibitz_reporter)(int, int, int, u32, int, u64, int, const char *) = nullptr;

namespace {

// Lies below the -3000000 cut in PrepareRootMoves, so moves that keep this score sort to the end
// of the list and are trimmed off.
constexpr int illegal_root_score = -4000000;
// Large enough to sort the kept variation's move to the front. It is taken off again after the
// sort, because the test for a clearly best move needs plain scores.
constexpr int kept_move_bonus = 2000000;
constexpr int max_iterations = max_search_depth;

inline u32 ElapsedCs() { return search_clock_cs() - search_start_cs; }

void ReportKibitz(int kind, int side, int iteration, u32 elapsed, int score, u64 nodes, int tb_hits, const char *note) {
  if (kibitz_reporter) kibitz_reporter(kind, side, iteration, elapsed, score, nodes, tb_hits, note);
}

int CountFlagged(int flags) {
  int n = 0;
  for (int i = 0; i < root_list_count; i++)
    if (root_list[i].flags & flags) n++;
  return n;
}

// The search's view of the root: every child searched at ply 2.
int SearchRootChild(SearchBlock *block, int alpha, int beta, int side_wtm, int depth) {
  // The child is seen from the other side, so the window is negated and its ends change places:
  // alpha 20 and beta 60 become -60 and -20, and the result is negated back. Without a full ply of
  // depth left, the capture and check search answers instead.
  if (depth < 1) return -ResolveCapturesAndChecks(block, -beta, -alpha, side_wtm ^ 1, 2);
  return -ExploreInteriorNode(block, -beta, -alpha, side_wtm ^ 1, depth, 2, 1);
}

// A relaxed load is enough, since the flag is used here as a plain stop signal and no other data
// is read on the strength of it. time_stop_count covers limits that the main thread found itself.
inline int IsStopped() { return stop_search_flag.load(std::memory_order_relaxed) || time_stop_count; }

// Step texts of the aspiration window, from White's point of view.
const char *StepText(int fail_high, int step, int side_wtm) {
  static const char *const up[3] = {"+1", "+3", "+M"};
  static const char *const down[3] = {"-1", "-3", "-M"};
  // A fail high is good for the side to move and a fail low is bad for it. With Black to move, a
  // first fail low therefore helps White and gives "+1".
  int white_gains = fail_high ? side_wtm : !side_wtm;
  return white_gains ? up[step] : down[step];
}

// Sets the next step bit of a group (three bits from first_bit) in entry 0;
// returns the step number 0-2.
int TakeNextStep(int first_bit) {
  // The steps live in the entry that is at the front now. UpdateRootList clears them at the end of
  // the iteration.
  int &flags = root_list[0].flags;
  for (int step = 0; step < 3; step++) {
    int bit = first_bit << step;
    if (!(flags & bit)) {
      flags |= bit;
      return step;
    }
  }
  // Reached when the three steps are used up. The driver tests for the third step before it calls,
  // and ends the iteration then.
  return 2;
}

void PrintWindowChange(SearchBlock *block, int fail_high, int step, int side_wtm, int message_class, PackedMove move) {
  EmitMessage(message_class, "               %2i   %s     %2s   ", current_iteration, FormatElapsedTime(ElapsedCs()),
              StepText(fail_high, step, side_wtm));
  if (display_mask & 64) {
    EmitMessage(message_class, "%d. ", move_number);
    if (!side_wtm) EmitMessage(message_class, "... ");
  }
  EmitMessage(message_class, fail_high ? "%s!!\n" : "%s\n", FormatMoveSan(block, move, 1, side_wtm));
}

// Installs the kept variation into the table so the next iteration follows it.
void InstallPrincipalVariation(SearchBlock *block, int side_wtm) {
  int side = side_wtm;
  int installed = 0;
  int length = block->pv_paths[0].pathl;
  for (int ply = 1; ply <= length; ply++) {
    // The record is copied down ply by ply because both the move lookup below and the take-back
    // loop read moves[ply] from the record of their own ply.
    block->pv_paths[ply] = block->pv_paths[ply - 1];
    PackedMove move = block->pv_paths[ply].moves[ply];
    // The line may have come from an earlier search, so a move is checked before it is made. On
    // failure the loop ends with installed at the last move really made, and just those are taken
    // back.
    if (!ConfirmMoveLegal(block, ply, side, move)) {
      EmitMessage(4095, "ERROR, not installing bogus pv info at ply=%d\n", ply);
      EmitMessage(4095, "not installing from=%d  to=%d  piece=%d\n", MoveFrom(move), MoveTo(move), MovePiece(move));
      EmitMessage(4095, "pathlen=%d\n", length);
      break;
    }
    // Must come before ApplyMove: the table key is taken from the position on the board, and the
    // entry belongs to the position in which the move is played.
    SeedHashWithPV(block, ply, side);
    ApplyMove(block, ply, move, side);
    installed = ply;
    side ^= 1;
  }
  for (int ply = installed; ply >= 1; ply--) {
    // After the first loop side is the player to move next, so it is flipped before each take-back
    // to name the player who made that move.
    side ^= 1;
    RetractMove(block, ply, block->pv_paths[ply].moves[ply], side);
  }
}

void RetunePollInterval(SearchBlock *block) {
  // Nodes between two looks at the clock. With 2000000 nodes per second, 4 threads and a target of
  // 50 centiseconds: 2000000 / 4 = 500000, then / 100 = 5000, which is under the later cap of
  // 2000000 / 100 = 20000 and stays.
  u64 interval = measured_nps / static_cast<u64>(thread_limit > 1 ? thread_limit : 1);
  if (analyze_mode) {
    if (interval > 50000) interval = 50000;
  } else {
    // This floor does not have the last word. At 1000000 nodes per second the cap below still
    // brings the interval down to 10000.
    if (interval < 50000) interval = 50000;
    if (move_time_target <= 50)
      interval /= 100;
    else if (move_time_target <= 100)
      interval /= 20;
    else if (move_time_target <= 300)
      interval /= 10;
  }
  // At least one look at the clock per centisecond, so that no search
  // passes its ceiling by more than that.
  if (interval > measured_nps / 100) interval = measured_nps / 100;
  // A node limit overrides the clock reasoning. The next poll is due when the remaining nodes are
  // used up: limit 10000 with 4000 searched gives 6000, and a limit already reached gives 1.
  if (node_limit) interval = node_limit > block->node_count ? node_limit - block->node_count : 1;
  if (interval > 3000000) interval = 3000000;
  if (interval < 1) interval = 1;
  poll_interval = static_cast<int>(interval);
}

// Entries after the best move by subtree size; marks for the next iteration.
void UpdateRootList(SearchBlock *block) {
  // Insertion sort from index 2 over entries 1 and up, so the best move in entry 0 keeps its place
  // whatever its node count. The strict comparison leaves entries with equal counts in their old
  // order.
  for (int i = 2; i < root_list_count; i++) {
    RootMoveEntry entry = root_list[i];
    int j = i - 1;
    while (j >= 1 && root_list[j].subtree_nodes < entry.subtree_nodes) {
      root_list[j + 1] = root_list[j];
      j--;
    }
    root_list[j + 1] = entry;
  }
  if (display_mask & 256) {
    u64 total = 0;
    EmitMessage(128, "       move       nodes      hi/low   reduce\n");
    for (int i = 0; i < root_list_count; i++) {
      const RootMoveEntry &entry = root_list[i];
      EmitMessage(128, " %10s  %10llu       %d   %d     %d\n", FormatMoveSan(block, entry.move, 1, root_side),
                  static_cast<unsigned long long>(entry.subtree_nodes), (entry.flags & root_fail_high_steps) != 0,
                  (entry.flags & root_fail_low_steps) != 0, (entry.flags & root_reducible) != 0);
      total += entry.subtree_nodes;
    }
    EmitMessage(256, "      total  %10llu\n", static_cast<unsigned long long>(total));
  }
  // Drops the searched marks, the window steps and the large marks, so the next iteration starts
  // with the whole list open. The reducible mark is carried over.
  for (int i = 0; i < root_list_count; i++) root_list[i].flags &= root_reducible;
  u64 best_nodes = root_list[0].subtree_nodes;
  // Smaller trees say too little about the moves, so the marks then stay as they are. With 30
  // moves and 90000 nodes for the best, entries among the first 16 with more than 30000 nodes
  // become large, and entries from index 8 on (30 / 4 = 7) become reducible.
  if (best_nodes > 1000) {
    int limit = root_list_count < 16 ? root_list_count : 16;
    for (int i = 0; i < limit; i++)
      if (root_list[i].subtree_nodes > best_nodes / 3) root_list[i].flags |= root_large;
    for (int i = 0; i < root_list_count; i++)
      if (i > root_list_count / 4) root_list[i].flags |= root_reducible;
  }
  // Has to come last, since the sort, the table and the marks above read these counts. The next
  // iteration records new ones.
  for (int i = 0; i < root_list_count; i++) root_list[i].subtree_nodes = 0;
}

// Consecutive iterations whose best move answers the test position.
int UpdateSolutionCount(int n, PackedMove best) {
  int counts;
  if (solution_count > 0) {
    int found = 0;
    for (int i = 0; i < solution_count; i++)
      if (solution_moves[i] == best) found = 1;
    // In avoid mode the listed moves are the wrong answers, so a best move outside the list counts
    // as solved.
    counts = solution_avoid ? !found : found;
  } else {
    counts = solution_avoid;
  }
  // The run must be unbroken: one iteration with a wrong best move sends the count back to 0.
  return counts ? n + 1 : 0;
}

void PrintStatistics(SearchBlock *block, u32 elapsed) {
  // One is added to both counters so that a search without a cutoff does not divide by zero. 99
  // cutoffs, 89 of them on the first move, print as 90 * 100 / 100 = 90%.
  u32 cutoffs = block->fail_high_count + 1;
  u32 first_cutoffs = block->first_move_fail_high_count + 1;
  int pawn = pawn_value ? pawn_value : 100;
  EmitMessage(8, "              time=%s  mat=%d", FormatElapsedTime(elapsed), block->position.material_evaluation / pawn);
  EmitMessage(8, "  n=%llu", static_cast<unsigned long long>(block->node_count));
  // Widened to 64 bits before the multiplication, as 100 times a count above about 42 million no
  // longer fits in 32 bits.
  EmitMessage(8, "  fh=%u%%", static_cast<u32>(static_cast<u64>(first_cutoffs) * 100 / cutoffs));
  EmitMessage(8, "  nps=%s\n", FormatNodeCount(measured_nps));
  EmitMessage(16, "              ext-> check=%s ", FormatNodeCount(static_cast<u64>(block->check_extension_count)));
  EmitMessage(16, "qcheck=%s ", FormatNodeCount(static_cast<u64>(block->quiesce_check_count)));
  EmitMessage(16, "reduce=%s", FormatNodeCount(static_cast<u64>(block->reduction_tried_count)));
  EmitMessage(16, "/%s\n", FormatNodeCount(static_cast<u64>(block->reduction_done_count)));
  EmitMessage(16, "              predicted=%d  evals=%s  50move=%d", predicted,
              FormatNodeCount(static_cast<u64>(block->eval_count)), block->ply_state[1].fifty_moves);
  EmitMessage(16, "  EGTBprobes=%s", FormatNodeCount(static_cast<u64>(block->tb_probe_count)));
  EmitMessage(16, "  hits=%s\n", FormatNodeCount(static_cast<u64>(block->tb_hit_count)));
  EmitMessage(16, "              SMP->  splits=%d  aborts=%d  data=%d/%d  ", split_count, abort_count, max_blocks_in_use,
              64 * max_search_threads);
  EmitMessage(16, "elap=%s\n", FormatElapsedTime(elapsed));
}

}  // namespace

// Lower bound of the window after the given steps. The largest step is tested first because
// earlier step bits stay set. The driver stores the result back in root_window_low, so steps add
// up: a bound of 60 goes to -40, then to -240, then to no bound.
int WidenRootAlpha(int steps) {
  if (steps & root_fail_low_3) return -infinite_score;
  if (steps & root_fail_low_2) return root_window_low - 200;
  if (steps & root_fail_low_1) return root_window_low - 100;
  return root_window_low;
}

// Counterpart for the upper bound: 140 goes to 240, then to 440, then to no bound. With no
// fail-high bit set the bound comes back unchanged, so the driver can call both functions after
// either kind of failure.
int WidenRootBeta(int steps) {
  if (steps & root_fail_high_3) return infinite_score;
  if (steps & root_fail_high_2) return root_window_high + 200;
  if (steps & root_fail_high_1) return root_window_high + 100;
  return root_window_high;
}

namespace {

bool TablebaseStopAllowed(const SearchBlock *block) {
  const BoardState &pos = block->position;
  u64 white_pawns = pos.side_boards[white][pawn], black_pawns = pos.side_boards[black][pawn];
  if (block->ply_state[1].ep_square) return false;
  // En passant needs a pawn on both sides, so without one the tablebase stop stands.
  if (!white_pawns || !black_pawns) return true;
  int w = FindHighestBit(white_pawns), b = FindHighestBit(black_pawns);
  int files_apart = File(w) - File(b);
  if (files_apart != 1 && files_apart != -1) return true;
  if (Rank(w) == 1 && Rank(b) <= 3) return false;
  if (Rank(w) < 5 && Rank(b) == 6) return false;
  return true;
}

}  // namespace

// Fills root_list with the moves to search, best first, and sets quick_move_flag, root_tb_draw and
// root_tb_win. The root position must be on the board of block 0, and it is there again on return.
// A count of 0 means mate or stalemate, which the driver tells apart.
void PrepareRootMoves(int side_wtm) {
  SearchBlock *block = search_blocks[0];
  // 1. The root's tablebase result.
  root_tb_draw = 0;
  quick_move_flag = 0;
  int root_won = 0;
  const PlyState &root_state = block->ply_state[1];
  // The tables are asked just when neither side has castling rights left and the piece count is
  // within the limit.
  if (endgame_table_prober && tb_piece_limit && block->position.TotalAllPieces <= tb_piece_limit &&
      root_state.castle_rights[0] <= 0 && root_state.castle_rights[1] <= 0) {
    int s;
    if (endgame_table_prober(block, 1, side_wtm, &s)) {
      int material = block->position.material_evaluation;
      // material_evaluation is counted from White's side, so Black is ahead when it is negative.
      // The flag is for the player to move who holds more material in a drawn position, and only
      // in swindle mode.
      if (s == side_draw_value[side_wtm] && swindle_mode && (side_wtm ? material > 0 : material < 0))
        root_tb_draw = 1;
      if (s > mate_threshold) root_won = 1;
    }
  }
  // 2. Every legal move, scored by a capture search.
  PackedMove moves[256];
  int scores[256];
  block->move_ends[0] = block->move_buffer;
  block->move_ends[1] = block->move_buffer;
  PackedMove *end = ListCaptureMoves(block, 1, side_wtm, moves);
  end = ListQuietMoves(block, 1, side_wtm, end);
  int count = static_cast<int>(end - moves);
  for (int i = 0; i < count; i++) {
    PackedMove move = moves[i];
    ApplyMove(block, 1, move, side_wtm);
    // The generators may return moves that leave the own king in check, so the test comes after
    // the move is made.
    if (KingInCheck(block, side_wtm)) {
      scores[i] = illegal_root_score;
    } else {
      block->current_move[1] = move;
      int s;
      // A drawn root with material ahead keeps only the moves that hold the draw.
      if (root_tb_draw && endgame_table_prober && endgame_table_prober(block, 2, side_wtm ^ 1, &s) &&
          s != side_draw_value[side_wtm ^ 1])
        scores[i] = illegal_root_score;
      else
        scores[i] = -ResolveCaptures(block, -mate_score, mate_score, side_wtm ^ 1, 2);
      if (move == kept_pv.moves[1]) scores[i] += kept_move_bonus;
      // Underpromotions start a little lower, so that a queen promotion with an equal capture
      // score is tried before them.
      if (MovePromote(move) && MovePromote(move) != queen) scores[i] -= 50;
    }
    RetractMove(block, 1, move, side_wtm);
  }
  // 3. Best first; equal scores keep generation order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      if (scores[i] < scores[i + 1]) {
        int s = scores[i];
        scores[i] = scores[i + 1];
        scores[i + 1] = s;
        PackedMove m = moves[i];
        moves[i] = moves[i + 1];
        moves[i + 1] = m;
        swapped = true;
      }
    }
  }
  while (count > 0 && scores[count - 1] <= -3000000) count--;
  root_list_count = count;
  // Restores the plain score of the kept move. It stays in front but may now score less than the
  // second move, in which case the test below does not call it clearly best.
  if (count > 0 && scores[0] > 1000000) scores[0] -= kept_move_bonus;
  // 4. A clearly best move: a recapture, or one that does not win much.
  if (count >= 2 && scores[0] > scores[1] + 200) {
    PackedMove last = last_opponent_move;
    // A recapture lands on the square of the opponent's last move and takes the very piece that
    // arrived there. After a promotion that is the new piece, not the pawn.
    int recapture = last && MoveTo(moves[0]) == MoveTo(last) &&
                    MoveCaptured(moves[0]) == (MovePromote(last) ? MovePromote(last) : MovePiece(last));
    if (recapture || scores[0] < 100) quick_move_flag = 1;
  }
  // 5.
  if (display_mask & 512) {
    EmitMessage(512, "%d moves at root\n", count);
    EmitMessage(512, "        move   score\n");
    for (int i = 0; i < count; i++) {
      EmitMessage(512, "%12s", FormatMoveSan(block, moves[i], 1, side_wtm));
      EmitMessage(512, "%8d\n", scores[i]);
    }
  }
  // 6.
  root_tb_win = root_won;
  // 7.
  for (int i = 0; i < count; i++) {
    root_list[i].subtree_nodes = 0;
    root_list[i].move = moves[i];
    // The list starts with all moves but the first reducible. FetchNextRootMove turns this mark
    // into the phase it returns.
    root_list[i].flags = root_reducible;
  }
  if (count > 0) root_list[0].flags = 0;
}

// Picks the next root move for block, puts it in current_move[1] and root_move_index, and marks it
// searched. The return value is its ordering phase, or 0 when there is nothing to search or the
// pass should end. Progress text goes to output, which is block itself in the unsplit search.
int FetchNextRootMove(SearchBlock *block, SearchBlock *output, int side_wtm) {
  // 1. Time. At a root split the caller holds block 0's lock and the main
  // thread has looked at the clock before taking it.
  if (output == block) {
    time_stop_count += TestTimeLimits(block, 1);
    if (time_stop_count) return 0;
  }
  // 2. A single legal move.
  if (root_list_count == 1 && current_iteration >= 5 && !annotating && !pondering && !book_searching) {
    // Further depth cannot change the choice when there is one legal move. The first iterations
    // still run, so there is a score and a variation to show.
    stop_search_flag.store(1);
    return 0;
  }
  // 3. The first move failed low: widen the window at once.
  if (CountFlagged(root_searched) == 1 && (root_list[0].flags & root_searched) && root_best_score == root_window_low &&
      !(root_list[0].flags & root_fail_high_steps))
    return 0;
  // 4. The first entry not searched yet.
  int index = -1;
  for (int i = 0; i < root_list_count; i++) {
    if (root_list[i].flags & root_searched) continue;
    if (only_root_move && root_list[i].move != only_root_move) {
      // Excluded moves are marked as searched too, so later calls and the scan for the first open
      // move pass them by.
      root_list[i].flags |= root_searched;
      continue;
    }
    index = i;
    break;
  }
  if (index < 0) return 0;
  // ExploreRootMoves uses this index to credit the subtree's nodes to the right entry.
  block->root_move_index = index;
  root_list[index].flags |= root_searched;
  PackedMove move = root_list[index].move;
  block->current_move[1] = move;
  // 5. Progress line.
  char progress[32];
  snprintf(progress, sizeof progress, "%d/%d", index + 1, root_list_count);
  snprintf(output->root_move_progress, sizeof output->root_move_progress, "%.19s", progress);
  snprintf(output->root_move_text, sizeof output->root_move_text, "%-8s", FormatMoveSan(block, move, 1, side_wtm));
  if (block->node_count > static_cast<u64>(output_node_threshold) && (display_mask & 32)) {
    u32 elapsed = ElapsedCs();
    // Held from the first printf to the flush so that lines from other threads do not mix with
    // this one.
    AcquireLock(console_lock);
    printf("               %2i   %s%7s%c  ", current_iteration, FormatElapsedTime(elapsed), output->root_move_progress,
           pondering ? '?' : '*');
    if (display_mask & 64) {
      printf("%d. ", move_number);
      if (!side_wtm) printf("... ");
    }
    printf("%s", output->root_move_text);
    u64 nodes = search_blocks[0]->node_count;
    // Adds the nodes of the helper blocks in use at this moment to those of block 0, so the rate
    // shown covers the work of several threads.
    for (int i = 1; i < search_block_total; i++)
      if (search_blocks[i] && search_blocks[i]->in_use.load()) nodes += search_blocks[i]->node_count;
    measured_nps = nodes * 100 / (elapsed > 1 ? elapsed : 1);
    printf("(%snps)             \r", FormatNodeCount(measured_nps.load()));
    fflush(stdout);
    ReleaseLock(console_lock);
  }
  // 6.
  return (root_list[index].flags & root_reducible) ? order_remaining : order_table_move;
}

// Called with the new best move made on the board and a score above alpha. It reorders root_list
// and publishes the variation, and the move is still on the board when it returns.
void AdoptRootBestMove(SearchBlock *block, int score, int beta) {
  // 1.
  output_started = output_started || block->node_count > static_cast<u64>(output_node_threshold);
  // A stopped search returns values that mean nothing, so the list and the variation must stay as
  // they are.
  if (SearchStopped(block)) return;
  // 2. The new best move goes to the front of the list.
  best_move_iteration = current_iteration;
  PackedMove move = block->current_move[1];
  int index = 0;
  while (index < root_list_count && root_list[index].move != move) index++;
  if (index < root_list_count && index > 0) {
    RootMoveEntry entry = root_list[index];
    // The entries in between move down one place instead of swapping with the new best move, which
    // keeps their order by subtree size.
    for (int i = index; i > 0; i--) root_list[i] = root_list[i - 1];
    root_list[0] = entry;
    // The best move has changed, so the choice is no longer clear enough for a quick move.
    quick_move_flag = 0;
  }
  // 3. Show it, or make the variation that single move after a fail high.
  PvRecord *line = &block->pv_paths[1];
  // ShowPrincipalVariation plays the line from the root, so the move is taken back for the call
  // and made again afterwards.
  if (score < beta) {
    RetractMove(block, 1, move, root_side);
    ShowPrincipalVariation(block, 6, root_side, ElapsedCs(), score, line);
    ApplyMove(block, 1, move, root_side);
  } else if (move != line->moves[1]) {
    // After a fail high the stored line may belong to another move. A line of this one move
    // replaces it, so that the window message and the next pass see the right move.
    line->moves[1] = move;
    line->pathl = 1;
    line->end_kind = 0;
    line->iteration_mark = static_cast<u8>(current_iteration);
  }
  // 4.
  block->pv_paths[0] = *line;
  // The driver reads the result from block 0. The copy matters when the caller is another block,
  // as can happen at a root split.
  search_blocks[0]->pv_paths[0] = *line;
}

// One pass over the root moves still open in root_list. Returns a value of at least beta on a fail
// high, otherwise the best value found, or the unchanged alpha if no move beat it. After a stop it
// returns 0, which is not a score: the caller must test for the stop first.
int ExploreRootMoves(SearchBlock *block, int alpha, int beta, int side_wtm) {
  int depth = current_iteration;
  // 1.
  block->check_at_ply[1] = static_cast<u8>(KingInCheck(block, side_wtm));
  int first = 1;
  for (;;) {
    // 2. Next root move.
    int phase = FetchNextRootMove(block, block, side_wtm);
    block->picked_phase[1] = static_cast<u8>(phase);
    if (!phase) break;
    PackedMove move = block->current_move[1];
    ApplyMove(block, 1, move, side_wtm);
    // May be positive for an extension or negative for a reduction. In iteration 10 a value of -2
    // gives depth 7 for the first try, and a value of 1 gives depth 10.
    int e = AdjustRootMoveDepth(block, side_wtm, 1, depth);
    int d = depth - 1 + e;
    u64 nodes_before = block->node_count;
    // 3. The first move with the full window, the others with a null window first.
    int v;
    if (first) {
      v = SearchRootChild(block, alpha, beta, side_wtm, d);
      first = 0;
    } else {
      // The null window just asks whether the move beats alpha, which is cheaper than finding its
      // exact score.
      v = SearchRootChild(block, alpha, alpha + 1, side_wtm, d);
      // A reduced move that beats alpha has to prove it at the normal depth, still with the null
      // window, before the full window is spent on it.
      if (v > alpha && e < 0 && !SearchStopped(block)) v = SearchRootChild(block, alpha, alpha + 1, side_wtm, depth - 1);
      if (v > alpha && v < beta && !SearchStopped(block))
        v = SearchRootChild(block, alpha, beta, side_wtm, e < 0 ? depth - 1 : d);
    }
    // 4. Bookkeeping, and a new best move.
    if (!SearchStopped(block)) {
      // Size of the subtree including re-searches. UpdateRootList sorts by it and uses it to set
      // the marks for the next iteration.
      root_list[block->root_move_index].subtree_nodes = block->node_count - nodes_before;
      if (v > alpha) {
        AdoptRootBestMove(block, v, beta);
        // Still the old alpha here, so after a cutoff root_best_score does not pass for an exact
        // score. It takes the new value further down, when v is inside the window.
        root_best_score = alpha;
        if (v >= beta) {
          RecordKillerMove(block, 1, move);
          RetractMove(block, 1, move, side_wtm);
          return v;
        }
        alpha = v;
        root_best_score = alpha;
      }
    }
    // 5.
    RetractMove(block, 1, move, side_wtm);
    // The move is taken back before this test, so the root position is on the board again even
    // when the search stops.
    if (SearchStopped(block)) return 0;
    // 6. Share the remaining root moves with idle helpers.
    if (smproot && idle_helpers.load(std::memory_order_relaxed) && AllowRootSplit()) {
      block->split_alpha = alpha;
      block->split_beta = beta;
      block->split_side = side_wtm;
      block->split_depth = depth;
      block->split_ply = 1;
      block->split_value_in = alpha;
      // A nonzero return means the remaining moves were dealt with in the split, so the loop ends
      // below. On 0 this thread goes on with the next move by itself.
      if (SplitSearchNode(block)) {
        if (SearchStopped(block)) return 0;
        int u = block->split_value.load();
        // The split's value counts only if it beats alpha. Otherwise the best value from before
        // the split stands.
        if (u > alpha) {
          if (u >= beta) {
            RecordKillerMove(block, 1, block->split_move);
            block->fail_high_count++;
            return u;
          }
          alpha = u;
        }
        break;
      }
    }
  }
  // 7. The value of the iteration.
  if (SearchStopped(block) || time_stop_count) return 0;
  if (first) {
    // Nothing was searched: no move is on the board to adopt.
    return block->check_at_ply[1] ? -(mate_score - 1) : side_draw_value[side_wtm];
  }
  RecordKillerMove(block, 1, block->pv_paths[1].moves[1]);
  return alpha;
}

// Prints a variation from the root and leaves the board as it was. Kind 6 is a new best move and
// kind 5 the end of an iteration. The variation is not read-only: moves found in the table are
// added to it.
void ShowPrincipalVariation(SearchBlock *block, int kind, int side, u32 elapsed, int score, PvRecord *variation) {
  // 1.
  output_started = output_started || block->node_count > static_cast<u64>(output_node_threshold);
  int large_left = 0;
  for (int i = 0; i < root_list_count; i++)
    if ((root_list[i].flags & root_large) && !(root_list[i].flags & root_searched)) large_left++;
  // 2. The moves in SAN, with move numbers when asked for.
  char text[2048];
  size_t length = 0;
  auto append = [&](const char *piece) {
    size_t n = strlen(piece);
    // A piece that does not fit is left out whole, and the text stays terminated because the copy
    // includes the closing zero.
    if (length + n < sizeof text) {
      memcpy(text + length, piece, n + 1);
      length += n;
    }
  };
  char number[24];
  int numbers = display_mask & 64;
  int number_now = move_number;
  if (numbers) {
    snprintf(number, sizeof number, " %d.", number_now);
    append(number);
    if (!side) append(" ...");
  }
  int to_move = side;
  int made = 0;
  char san[32];
  for (int ply = 1; ply <= variation->pathl; ply++) {
    PackedMove move = variation->moves[ply];
    // The text stops at the first move that is not legal. made then holds the number of moves to
    // take back, and the table extension is skipped because the line was not played out.
    if (!ConfirmMoveLegal(block, ply, to_move, move)) break;
    if (numbers && to_move && ply > 1) {
      snprintf(number, sizeof number, " %d.", number_now);
      append(number);
    }
    snprintf(san, sizeof san, " %s", FormatMoveSan(block, move, ply, to_move));
    append(san);
    ApplyMove(block, ply, move, to_move);
    made = ply;
    if (!to_move) number_now++;
    to_move ^= 1;
  }
  // 3. A line that ends in the table goes on as far as the table knows it.
  if (made == variation->pathl && variation->end_kind == 1) {
    for (int ply = made + 1; ply < 64; ply++) {
      int alpha = -infinite_score;
      // Called for its side effect: the move it leaves in table_move. The score and the return
      // value are ignored, so depth 0 and an open window ask nothing special of the entry.
      ProbeTranspositionTable(block, ply, 0, to_move, &alpha, infinite_score);
      PackedMove move = block->table_move[ply];
      if (!move || !ConfirmMoveLegal(block, ply, to_move, move)) break;
      // Table moves can lead round in a circle. The line ends as soon as a move would appear in it
      // a second time.
      int repeated = 0;
      for (int p = 1; p < ply; p++)
        if (variation->moves[p] == move) repeated = 1;
      if (repeated) break;
      // Stored in the record because the take-back loop at the end reads it there. When the caller
      // passes pv_paths[0], the longer line is also what the next iteration installs.
      variation->moves[ply] = move;
      variation->pathl = static_cast<u8>(ply);
      if (numbers && to_move) {
        snprintf(number, sizeof number, " %d.", number_now);
        append(number);
      }
      snprintf(san, sizeof san, " %s", FormatMoveSan(block, move, ply, to_move));
      append(san);
      ApplyMove(block, ply, move, to_move);
      made = ply;
      if (!to_move) number_now++;
      to_move ^= 1;
    }
    append(" <HT>");
  } else if (variation->end_kind == 2) {
    append(" <EGTB>");
  }
  // 4.
  snprintf(search_note, sizeof search_note, "%.255s", text);
  // Added after search_note was copied, so the count of large moves still to search is printed but
  // does not reach the kibitz note.
  if (large_left > 1 && thread_limit > 1) {
    snprintf(number, sizeof number, " (s=%d)", large_left);
    append(number);
  }
  // 5. Print, wrapped at the line length.
  if (output_started) {
    int message_class = kind == 5 ? 4 : 2;
    AcquireLock(console_lock);
    EmitMessage(message_class, "               ");
    EmitMessage(message_class, kind == 6 ? "%2i   %s%s   " : "%2i-> %s%s   ", current_iteration,
                FormatElapsedTime(elapsed), FormatScoreText(score, side));
    const char *rest = text[0] == ' ' ? text + 1 : text;
    // Room for moves beside the score columns: a line length of 80 gives 34. The line breaks at
    // the first space at or after that width, so a move is never cut in two, and a rest without
    // such a space is printed whole.
    size_t width = line_length > 47 ? static_cast<size_t>(line_length - 46) : 1;
    while (strlen(rest) > width) {
      const char *cut = strchr(rest + width, ' ');
      if (!cut) break;
      EmitMessage(message_class, "%.*s\n", static_cast<int>(cut - rest), rest);
      EmitMessage(message_class, "                                    ");
      rest = cut + 1;
    }
    EmitMessage(message_class, "%s\n", rest);
    ReleaseLock(console_lock);
    ReportKibitz(kind, side, current_iteration, elapsed, score, block->node_count, block->tb_hit_count, search_note);
  }
  // 6.
  for (int ply = made; ply >= 1; ply--) {
    // Flipped before use, because to_move names the side after the last move and the take-back
    // needs the side that made it.
    to_move ^= 1;
    RetractMove(block, ply, variation->moves[ply], to_move);
  }
}

// Runs a complete search of the position in block 0 and returns search_result, with the line to
// play in pv_paths[0]. A nonzero root_list_ready means root_list is filled already. The order
// matters: the root list comes before the time allocation, and the helper threads start after
// both.
int RunIterativeDeepening(int side_wtm, int search_kind, int root_list_ready) {
  SearchBlock *block = search_blocks[0];
  // 1. Start of the search.
  block->current_move[0] = 0;
  if (!average_nps) average_nps = static_cast<u64>(thread_limit > 1 ? thread_limit : 1) * 150000;
  // A draw is worth opposite amounts to the two sides, so that scores stay symmetric when they are
  // negated from ply to ply.
  side_draw_value[side_wtm] = draw_score;
  side_draw_value[side_wtm ^ 1] = -draw_score;
  time_stop_count = 0;
  stop_search_flag.store(0);
  book_move_played = 0;
  search_start_cs = search_clock_cs();
  root_side = side_wtm;
  next_progress_report = 1500;
  block->move_ends[0] = block->move_buffer;
  block->move_ends[1] = block->move_buffer;
  // 2.
  PrepareRootEvaluation(block);
  best_move_iteration = 0;
  block->node_count = 0;
  block->fail_high_count = 0;
  block->first_move_fail_high_count = 0;
  block->lower_bound_miss_count = 0;
  split_count = abort_count = max_blocks_in_use = 0;
  int n = 0;
  int v = 0;
  // 3. A root found in the tables may end the search early, unless a pawn
  // could still be taken en passant on the way.
  const bool tablebase_stop_allowed = TablebaseStopAllowed(block);
  // 4. The opening book.
  if (!book_searching && book_move_chooser && book_move_chooser(block, side_wtm, root_list_ready) == 1) {
    search_result = root_best_score = 0;
    book_move_played = 1;
    block->pv_paths[0] = block->pv_paths[1];
    if (analyze_mode) ReportKibitz(4, side_wtm, 0, 0, 0, 0, 0, search_note);
    goto search_done;
  }
  // 5.
  if (stop_search_flag.load()) goto search_done;
  if (!root_list_ready) PrepareRootMoves(side_wtm);
  // 6.
  egtb_search_limit = tb_piece_limit;
  if (root_tb_draw && search_kind != 2 && swindle_mode) {
    // With tablebase scores the moves of a drawn root would look equal. Without them the search
    // can prefer lines where the opponent may still go wrong.
    egtb_search_limit = 0;
    if (tb_piece_limit) EmitMessage(128, "Drawn at root, trying for swindle.\n");
  }
  // 7.
  table_generation = (table_generation + 1) % 8;
  block->eval_count = 0;
  block->tb_probe_count = block->tb_hit_count = 0;
  block->check_extension_count = block->quiesce_check_count = 0;
  block->reduction_tried_count = block->reduction_done_count = 0;
  poll_countdown = poll_interval;
  // 8. No legal move.
  if (root_list_count == 0) {
    block->pv_paths[0].pathl = 0;
    // Without a legal move the side is either mated, the worst score at this distance, or
    // stalemated, which is a draw.
    root_best_score = KingInCheck(block, side_wtm) ? -(mate_score - 1) : side_draw_value[side_wtm];
    EmitMessage(6, "              depth   time  score   variation\n");
    EmitMessage(6, "                                    (no moves)\n");
    block->node_count = 1;
    if (search_kind != 2) search_result = root_best_score;
    only_root_move = 0;
    search_end_cs = search_clock_cs();
    return root_best_score;
  }
  // 9.
  AllocateSearchTime(search_kind);
  current_iteration = 1;
  // A kept variation lets the search resume: a mark of 7 starts it at iteration 8. Marks of 0 and
  // 1 start from iteration 1.
  if (kept_pv.iteration_mark > 1) current_iteration = kept_pv.iteration_mark + 1;
  if (current_iteration > max_iterations) current_iteration = max_iterations;
  EmitMessage(6, "              depth   time  score   variation (%d)\n", current_iteration);
  time_stop_count = 0;
  stop_search_flag.store(0);
  block->pv_paths[0] = kept_pv;
  // 10. First window.
  if (current_iteration == 1) {
    root_window_low = -infinite_score;
    root_window_high = infinite_score;
  } else {
    // A resumed search expects a score close to the last one. A last score of 25 gives a window
    // from -15 to 65.
    root_window_low = last_root_score - 40;
    root_window_high = last_root_score + 40;
  }
  root_best_score = root_window_low;
  // 11. Helper threads.
  StartSearchThreads();
  output_started = 0;
  if (node_limit) poll_interval = static_cast<int>(node_limit < 0x7FFFFFFF ? node_limit : 0x7FFFFFFF);
  // 12. Iterations.
  for (int first_iteration = current_iteration; current_iteration <= max_iterations; current_iteration++) {
    // 12.1
    InstallPrincipalVariation(block, side_wtm);
    // 12.2
    if (iteration_banner) {
      printf("==================================\n");
      printf("=      search iteration %2d       =\n", current_iteration);
      printf("==================================\n");
    }
    // 12.3
    if (current_iteration > first_iteration && block->node_count) RetunePollInterval(block);
    // 12.4 Aspiration loop.
    for (;;) {
      helper_slots[0].store(block);
      for (int i = 0; i < root_list_count; i++) {
        if (!(root_list[i].flags & root_searched)) {
          // The move that opens a pass is the one to be searched with the full window, so it loses
          // its reducible mark. Entries already searched in this iteration are skipped to find it.
          root_list[i].flags &= ~root_reducible;
          break;
        }
      }
      v = ExploreRootMoves(block, root_window_low, root_window_high, side_wtm);
      output_started = block->node_count > static_cast<u64>(output_node_threshold);
      if (IsStopped()) {
        // After a stop the score counts only if it lies strictly inside the window. On an edge it
        // would be a bound, and search_result keeps its earlier value.
        if (root_best_score > root_window_low && root_best_score < root_window_high) search_result = root_best_score;
        break;
      }
      if (move_time_target > move_time_ceiling) move_time_target = move_time_ceiling;
      if (v >= root_window_high) {
        // Past the last step the window cannot widen: whatever value came back
        // ends the iteration, so that no score can search the same depth for ever.
        if ((root_list[0].flags & root_fail_high_3) || root_window_high >= infinite_score) {
          search_result = v;
          break;
        }
        // Fail high: take the next step, widen, and search again at the same depth.
        int step = TakeNextStep(root_fail_high_1);
        root_window_low = WidenRootAlpha(root_list[0].flags);
        root_best_score = root_window_low;
        root_window_high = WidenRootBeta(root_list[0].flags);
        // Just the front move is opened again. Moves searched before it stay marked, so the new
        // pass starts with this move and goes on with those not tried yet.
        root_list[0].flags &= ~root_searched;
        root_list[0].subtree_nodes = 0;
        if (output_started) {
          // AdoptRootBestMove has put the move that failed high at the head of this line.
          PackedMove move = block->pv_paths[1].moves[1];
          PrintWindowChange(block, 1, step, side_wtm, 2, move);
          char note[64];
          snprintf(note, sizeof note, " %d.", move_number);
          snprintf(search_note, sizeof search_note, "%s%s %s!!", note, side_wtm ? "" : " ...",
                   FormatMoveSan(block, move, 1, side_wtm));
          ReportKibitz(6, side_wtm, current_iteration, ElapsedCs(), v, block->node_count, block->tb_hit_count, search_note);
        }
        continue;
      }
      // A fail low after a fail high is a contradiction between two passes,
      // not a score: the re-search found only a bound below the value the
      // first pass saw above it. Widen the window and search again; the
      // fail-low steps end at an unbounded alpha, so this ends too.
      if (v <= root_window_low) {
        if ((root_list[0].flags & root_fail_low_3) || root_window_low <= -infinite_score) break;
        int step = TakeNextStep(root_fail_low_1);
        root_window_low = WidenRootAlpha(root_list[0].flags);
        root_best_score = root_window_low;
        root_window_high = WidenRootBeta(root_list[0].flags);
        root_list[0].flags &= ~root_searched;
        root_list[0].subtree_nodes = 0;
        // The expected best move turned out worse than thought, so a quick answer is no longer
        // justified.
        quick_move_flag = 0;
        if (output_started && !IsStopped()) PrintWindowChange(block, 0, step, side_wtm, 4, root_list[0].move);
        continue;
      }
      if (root_best_score > root_window_low && root_best_score < root_window_high) search_result = root_best_score;
      break;
    }
    // 12.5
    n = UpdateSolutionCount(n, block->pv_paths[0].moves[1]);
    // 12.6
    UpdateRootList(block);
    // 12.7
    u32 elapsed = ElapsedCs();
    // Ten centiseconds or less are too short to measure, so a round figure stands in for the rate.
    measured_nps = elapsed > 10 ? block->node_count * 100 / elapsed : 1000000;
    // 12.8
    if (!IsStopped() &&
        (output_started || n >= solution_iterations || v > mate_threshold || block->pv_paths[0].end_kind == 2) &&
        v != -(mate_score - 1))
      ShowPrincipalVariation(block, 5, side_wtm, elapsed, v, &block->pv_paths[0]);
    // 12.9
    root_window_low = v - 40;
    root_window_high = v + 40;
    // The same as the new lower bound, which restores the rule that the best score starts at
    // root_window_low.
    root_best_score = v - 40;
    // 12.10 Stop rules.
    if (v > mate_threshold && current_iteration > 3 && v >= mate_score - 1 - current_iteration && v > last_mate_score)
      break;
    // A limit of 0 means no depth limit, and likewise for node_limit below.
    if (depth_limit && current_iteration >= depth_limit) break;
    if (IsStopped()) break;
    if (ElapsedCs() >= static_cast<u32>(move_time_target) && thinking) break;
    if (n >= solution_iterations) break;
    int tablebase_score;
    if (current_iteration > 3 && block->position.TotalAllPieces <= tb_piece_limit && tablebase_stop_allowed &&
        egtb_search_limit && !root_tb_win && endgame_table_prober &&
        endgame_table_prober(block, 1, side_wtm, &tablebase_score))
      break;
    if (node_limit && block->node_count >= node_limit) break;
  }
  {
    // 13.
    u32 elapsed = ElapsedCs();
    if (elapsed > 10) measured_nps = block->node_count * 100 / elapsed;
    // With an old average of 2000000 and a measured rate of 3000000 the new average is (3000000 +
    // 18000000) / 10 = 2100000.
    if (block->tb_probe_count == 0) average_nps = average_nps ? (measured_nps.load() + 9 * average_nps) / 10 : measured_nps.load();
    if (block->eval_count < 1) block->eval_count = 1;
    // 14. Statistics.
    if ((!stop_search_flag.load() || time_stop_count) && search_kind != 2) PrintStatistics(block, elapsed);
  }
  {
    // A search stopped before any root move was adopted (a node limit below
    // the root list's own nodes, or an early stop) still answers with a
    // legal move: the best of the root list.
    PvRecord &line = block->pv_paths[0];
    // The stored line is accepted if its first move is in the root list. An empty line, or one
    // left from another position, usually fails this test.
    int known = 0;
    for (int i = 0; i < root_list_count && line.pathl >= 1; i++)
      if (root_list[i].move == line.moves[1]) known = 1;
    if (!known && root_list_count > 0) {
      line.moves[1] = root_list[0].move;
      line.pathl = 1;
      line.end_kind = 0;
      // Mark 0 says that no iteration stands behind this move. If the line is kept for a later
      // search, that search starts at iteration 1.
      line.iteration_mark = 0;
    }
  }
search_done:
  // 15.
  if (smpnice && !pondering) EndIdleHelpers();
  // 16.
  only_root_move = 0;
  search_end_cs = search_clock_cs();
  // 17.
  return search_result;
}
