#include "core/timecontrol.h"
#include <cstdio>
#include "core/evaluate.h"
#include "core/iterate.h"
#include "core/locks.h"
#include "core/output.h"
#include "core/search_settings.h"
#include "platform/platform.h"

int tc_moves = 60;
int tc_time = 180000;
int tc_moves_remaining = 60;
int tc_secondary_moves = 30;
int tc_secondary_time = 90000;
int tc_increment = 0;
int tc_sudden_death = 0;
int tc_operator_time = 0;
int time_surplus = 0;
int time_remaining = 180000;
int opponent_time_remaining = 180000;
int time_usage = 0;
int fixed_search_time = 0;
int timebook_percentage = 0, timebook_move_span = 0;
int depth_limit = 0;
u64 node_limit = 0;
int flag_forfeits = 0;
int computer_opponent = 0;
int tournament_mode = 0;

int move_time_target = 0;
int move_time_ceiling = 0;
int quick_move_flag = 0;
int next_progress_report = 1500;

u32 (*search_clock_cs)() = clock_cs;

namespace {

// Behind on time: the first ratio that the opponent's clock exceeds gives the divisor.
const float behind_ratios[6] = {32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.5f};
const int behind_divisors[6] = {96, 48, 24, 12, 6, 3};

// Move counts of a control can be 0 ("settc 0", "time sd 30"): never divide by them.
inline int AtLeastOne(int n) { return n > 0 ? n : 1; }

inline i64 LimitToClock(i64 cs) { return cs < -clock_limit_cs ? -clock_limit_cs : cs > clock_limit_cs ? clock_limit_cs : cs; }

int CountSearchedRootMoves() {
  int n = 0;
  for (int i = 0; i < root_list_count; i++)
    if (root_list[i].flags & root_searched) n++;
  return n;
}

}  // namespace

void AllocateSearchTime(int search_kind) {
  // 64-bit arithmetic: moves times clock values can pass an int.
  i64 target, ceiling, surplus = 0, extra = 0;
  const i64 moves_remaining = tc_moves_remaining, operator_time = tc_operator_time, increment = tc_increment;
  const i64 reserve = moves_remaining * operator_time;
  // 1. Base target.
  if (tc_sudden_death == 1 && tc_increment) {
    target = increment + (time_remaining - reserve) / (ponder_enabled ? 23 : 28);
    if (time_remaining < increment + 500) target = increment;
    if (time_remaining < increment + 250) target = increment / 2;
  } else if (tc_sudden_death == 1) {
    target = time_remaining / (ponder_enabled ? 29 : 35);
  } else {
    i64 nominal = move_number > tc_moves ? (tc_secondary_time - reserve) / AtLeastOne(tc_secondary_moves)
                                         : (tc_time - reserve) / AtLeastOne(tc_moves);
    surplus = time_remaining - moves_remaining * (operator_time + nominal);
    if (surplus < 0) surplus = 0;
    i64 remaining = AtLeastOne(tc_moves_remaining);
    i64 base = (time_remaining + (increment - operator_time) * moves_remaining) / remaining;
    if (surplus < time_surplus)
      target = base < nominal ? base : nominal;
    else
      target = base >= 2 * nominal ? 2 * nominal : base;
  }
  // 2. A large increment out of book allows more.
  if (!(tc_sudden_death == 1 && !tc_increment) && tc_increment > 200 && moves_out_of_book < 2)
    target = static_cast<i64>(static_cast<double>(target) * 1.2);
  // 3.
  if (target <= 0) target = 5;
  // 4. Ceiling.
  ceiling = target + (time_remaining - reserve) / 4 + surplus / 2;
  if (ceiling > 7 * target) ceiling = 7 * target;
  if (ceiling > time_remaining / 2) ceiling = time_remaining / 2;
  // 5. Usage adjustment.
  if (time_usage) target = static_cast<i64>(static_cast<double>(target) * (1 + time_usage * 0.01));
  // 6. Without pondering the opponent's time is not ours to use.
  if (!ponder_enabled) target = target * 3 / 4;
  // 7. Extra time just out of book.
  if (timebook_percentage && moves_out_of_book < timebook_move_span) {
    extra = static_cast<i64>(timebook_percentage) * (timebook_move_span - moves_out_of_book + 1) * target /
            timebook_move_span / 100;
    target += extra;
  }
  // 8. Behind on time.
  if (!computer_opponent && tournament_mode != 1) {
    for (int i = 0; i < 6; i++) {
      if (time_remaining * behind_ratios[i] < opponent_time_remaining) {
        target /= behind_divisors[i];
        EmitMessage(128, "quorin is behind %4.1f on time, reducing by 1/%d.\n", behind_ratios[i], behind_divisors[i]);
        break;
      }
    }
    if (!tc_increment && opponent_time_remaining > time_remaining) {
      if (time_remaining < 3000) target /= 2;
      if (time_remaining < 2000) target /= 2;
      if (time_remaining < 1000) target = 1;
    }
  }
  // 9. Fixed time per move.
  if (fixed_search_time) target = ceiling = fixed_search_time;
  // 10. The move-picking search and the book's candidate search are short.
  if (search_kind == 2 || book_searching) {
    target /= 10;
    ceiling = 3 * target;
  }
  // 11. Never more than three times the nominal share.
  if (tc_sudden_death == 0 && !fixed_search_time) {
    i64 cap = 3 * static_cast<i64>(tc_time) / AtLeastOne(tc_moves);
    if (target > cap) target = cap;
  }
  // Within a clock's bounds, so that multiples of them stay ints.
  target = LimitToClock(target);
  ceiling = LimitToClock(ceiling);
  extra = LimitToClock(extra);
  surplus = LimitToClock(surplus);
  // 12. Report.
  if (search_kind != 2) {
    if (tc_sudden_death == 0)
      EmitMessage(128, "              time surplus %s  ", FormatElapsedTime(static_cast<u32>(surplus)));
    else
      EmitMessage(128, "              ");
    EmitMessage(128, "time limit %s", FormatShortTime(static_cast<u32>(target)));
    EmitMessage(128, " (+%s)", FormatShortTime(static_cast<u32>(extra)));
    EmitMessage(128, " (%s)", FormatShortTime(static_cast<u32>(ceiling)));
    if (time_usage) {
      EmitMessage(128, "/");
      EmitMessage(128, "(%d)", time_usage);
    }
    if (quick_move_flag) EmitMessage(128, " [easy move]");
    EmitMessage(128, "\n");
  }
  // 13.
  if (target <= 1) {
    target = 1;
    time_usage = 0;
  }
  move_time_target = static_cast<int>(target);
  move_time_ceiling = static_cast<int>(ceiling);
}

namespace {

int TimeLimitsReached(SearchBlock *block, int at_root_boundary) {
  int elapsed = static_cast<int>(search_clock_cs() - search_start_cs);
  int a = at_root_boundary;
  // 1. Node limit.
  if (node_limit && block->node_count >= node_limit) return 1;
  // 2. A single legal move needs no deep search.
  if (root_list_count == 1 && current_iteration >= 5 && !book_searching && !annotating && !pondering) return 1;
  // 3. Only one root move searched so far: stopping now loses nothing.
  int searched = CountSearchedRootMoves();
  if (searched == 1) a = 1;
  // 4.
  if (current_iteration <= 2) return 0;
  // 5. Progress line every 15 seconds.
  if (block->node_count > static_cast<u64>(output_node_threshold) && (display_mask & 32) &&
      elapsed > next_progress_report) {
    AcquireLock(console_lock);
    printf("               %2i   %s%7s%c  ", current_iteration, FormatElapsedTime(static_cast<u32>(elapsed)),
           block->root_move_progress, pondering ? '?' : '*');
    if (display_mask & 64) {
      printf("%d. ", move_number);
      if (!root_side) printf("... ");
    }
    printf("%s(%snps)             \r", block->root_move_text, FormatNodeCount(measured_nps));
    next_progress_report = (elapsed / 1500 + 1) * 1500;
    fflush(stdout);
    ReleaseLock(console_lock);
  }
  // 6. No time limit while pondering or analysing.
  if (pondering || analyze_mode) return 0;
  // 7. Ceiling: reaching it is the end, so that no search runs past it.
  if (elapsed >= move_time_ceiling) return 1;
  // 8. An obvious move gets a third of the time.
  if (quick_move_flag && !fixed_search_time && move_time_target > 100 && elapsed >= move_time_target / 3) return 1;
  // 9.
  if (elapsed < move_time_target) return 0;
  // 10.
  if (fixed_search_time) return 1;
  // 11. Past the target: go on while the score is falling.
  int g = root_best_score, h = search_result;
  int failed_low = root_list_count > 0 && (root_list[0].flags & root_fail_low_steps);
  if (g == root_window_low && !failed_low && searched == 1) return 1;
  if ((g >= h - 24 && !failed_low) || (g > 350 && g >= h - 50)) return elapsed > 2 * move_time_target ? 1 : a;
  if (elapsed < 2.5 * move_time_target && elapsed + 500 < time_remaining) return 0;
  if ((g >= h - 67 && !failed_low) || g > 550) return a;
  if (elapsed < 7 * move_time_target && elapsed + 500 < time_remaining) return 0;
  return 1;
}

}  // namespace

// Helpers at a root split change the root list and the best score under
// block 0's lock; the clock reads them under it too.
int TestTimeLimits(SearchBlock *block, int at_root_boundary) {
  SearchBlock *root = search_blocks[0];
  AcquireLock(root->block_lock);
  int answer = TimeLimitsReached(block, at_root_boundary);
  ReleaseLock(root->block_lock);
  return answer;
}

int AddClockTime(int clock, i64 amount) { return static_cast<int>(LimitToClock(clock + amount)); }

void ChargeClock(int time_used, int opponent) {
  if (opponent) {
    opponent_time_remaining -= time_used < opponent_time_remaining ? time_used : opponent_time_remaining;
    if (tc_increment) opponent_time_remaining = AddClockTime(opponent_time_remaining, tc_increment);
    return;
  }
  tc_moves_remaining--;
  time_remaining -= time_used < time_remaining ? time_used : time_remaining;
  if (tc_moves_remaining == 0) {
    if (tc_sudden_death == 2) tc_sudden_death = 1;
    tc_moves_remaining = tc_secondary_moves;
    opponent_time_remaining = AddClockTime(opponent_time_remaining, tc_secondary_time);
    time_remaining = AddClockTime(time_remaining, tc_secondary_time);
    EmitMessage(4095, "time control reached\n");
  }
  if (tc_increment) time_remaining = AddClockTime(time_remaining, tc_increment);
}
