// Time allocation, the stop rules over a replaceable clock, and the clocks.
#include <gtest/gtest.h>
#include <string>
#include "core/iterate.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "interface/time_commands.h"
#include "tests/unit/test_support.h"

namespace {

// The stop rules read time through search_clock_cs, which a test can point at FakeClock. Setting
// fake_now then fixes the elapsed time exactly, with no waiting.
u32 fake_now = 0;
u32 FakeClock() { return fake_now; }

// Puts the shared time globals into one known state: 60 moves in 180000 hundredths of a second (30
// minutes), both clocks full, no increment. Each test calls it before changing anything and again
// at the end, so no setting leaks into the next test. It doesn't touch pondering, analyze_mode,
// node_limit or display_mask; a test that changes those must restore them itself.
void DefaultControl() {
  tc_moves = tc_moves_remaining = 60;
  tc_time = tc_secondary_time = 180000;
  tc_secondary_moves = 30;
  tc_increment = tc_sudden_death = tc_operator_time = 0;
  time_surplus = 0;
  time_remaining = opponent_time_remaining = 180000;
  time_usage = fixed_search_time = 0;
  timebook_percentage = timebook_move_span = 0;
  ponder_enabled = 1;
  computer_opponent = tournament_mode = 0;
  book_searching = 0;
  quick_move_flag = 0;
  move_number = 1;
  // The cases about leaving the book set this to 0; at 5 the default control gets its plain 3000.
  moves_out_of_book = 5;
}

// One row for AllocateSearchTime: setup changes the default control, then kind is passed on and
// the two resulting times are compared. Times are in hundredths of a second.
struct AllocationCase {
  const char *what;
  void (*setup)();
  int kind;
  int target, ceiling;
  // An empty string is not the same as nullptr: it demands that nothing is printed, as in the row
  // for kind 2.
  const char *printed;  // nullptr: not checked
};

// The base case shows the arithmetic: 180000 / 60 moves gives the target 3000, and the ceiling
// 21000 is seven times that. Several rows change the target alone and keep this ceiling, for
// instance 2250 (three quarters of 3000) with pondering disabled and 3300 with 10 percent added.
const AllocationCase allocation_cases[] = {
    {"default control at move 1", [] {}, 1, 3000, 21000,
     "              time surplus   0.00  time limit 30.00 (+0.00) (3:30)\n"},
    {"pondering disabled", [] { ponder_enabled = 0; }, 1, 2250, 21000, nullptr},
    {"opponent has more than 32 times our time", [] { opponent_time_remaining = 180000 * 33; }, 1, 3000 / 96, 21000,
     "quorin is behind 32.0 on time, reducing by 1/96.\n"
     "              time surplus   0.00  time limit 0.31 (+0.00) (3:30)\n"},
    {"a computer opponent is not rushed",
     [] {
       // The same clocks as in the row before, where the target fell to 3000 / 96 = 31 in integer
       // division. With computer_opponent set it stays at 3000.
       opponent_time_remaining = 180000 * 33;
       computer_opponent = 1;
     },
     1, 3000, 21000, nullptr},
    {"behind and short of time without increment",
     [] {
       // 2500 / 60 gives 41 in whole hundredths. The ceiling is 7 * 41 = 287, so it keeps the
       // unreduced share, while the target drops to 41 / 6 = 6.
       time_remaining = 2500;
       opponent_time_remaining = 5000;
     },
     1, 6, 287, nullptr},
    {"sudden death with increment",
     [] {
       tc_sudden_death = 1;
       tc_moves = tc_moves_remaining = 1000;
       tc_increment = 100;
       time_remaining = opponent_time_remaining = 6000;
     },
     1, 360, 1860, "              time limit 3.60 (+0.00) (18.60)\n"},
    {"sudden death without increment",
     [] {
       // The expected target equals 30000 / 29 = 1034, not 30000 / 1000, so the move count of 1000
       // does not act as the divisor here. The ceiling is 7 * 1034 = 7238.
       tc_sudden_death = 1;
       tc_moves = tc_moves_remaining = 1000;
       time_remaining = opponent_time_remaining = 30000;
     },
     1, 1034, 7238, nullptr},
    {"sudden death, clock below increment + 2.5 s", [] {
       // The clock of 500 is under 300 + 250 = 550. The expected values are then half the
       // increment, 150, as target and half the clock, 250, as ceiling.
       tc_sudden_death = 1;
       tc_increment = 300;
       time_remaining = opponent_time_remaining = 500;
     },
     1, 150, 250, nullptr},
    {"large increment just out of book", [] {
       // 3000 plus the increment of 300 is 3300, and a further fifth makes 3960. Here the ceiling
       // follows the raised target: 7 * 3960 = 27720.
       tc_increment = 300;
       moves_out_of_book = 0;
     },
     1, 3960, 27720, nullptr},
    {"time usage plus 10 percent", [] { time_usage = 10; }, 1, 3300, 21000,
     "              time surplus   0.00  time limit 33.00 (+0.00) (3:30)/(10)\n"},
    {"extra time after the book", [] {
       // The target is the usual 3000 plus 3300 of book time, which the printed line shows as
       // (+33.00). The ceiling stays at 21000.
       timebook_percentage = 100;
       timebook_move_span = 10;
       moves_out_of_book = 0;
     },
     1, 6300, 21000, "              time surplus   0.00  time limit 1:03 (+33.00) (3:30)\n"},
    {"fixed time per move", [] { fixed_search_time = 500; }, 1, 500, 500, nullptr},
    {"the move-picking search", [] {}, 2, 300, 900, ""},
    {"an easy move is marked", [] { quick_move_flag = 1; }, 1, 3000, 21000,
     "              time surplus   0.00  time limit 30.00 (+0.00) (3:30) [easy move]\n"},
    {"no moves left to the control (settc 0)", [] { tc_moves_remaining = 0; }, 1, 6000, 42000, nullptr},
    {"sudden death with no moves (time sd 30)", [] {
       // A count of 0 must not reach a division. The result matches the other sudden death row
       // without increment: 180000 / 29 = 6206, and seven times that is 43442.
       tc_sudden_death = 1;
       tc_moves = tc_moves_remaining = tc_secondary_moves = 0;
     },
     1, 6206, 43442, nullptr},
    {"a control of 0 moves", [] { tc_moves = tc_secondary_moves = 0; }, 1, 3000, 21000, nullptr},
    {"secondary control of 0 moves after the first", [] {
       // Move 61 lies past the first control of 60 moves, so the secondary count of 0 is in force.
       // The target still comes from the moves remaining: 20000 / 10 = 2000.
       move_number = 61;
       tc_secondary_moves = 0;
       tc_moves_remaining = 10;
       time_remaining = opponent_time_remaining = 20000;
     },
     1, 2000, 7000, nullptr},
};

TEST(AllocateSearchTime, EdgeCases) {
  EngineBlock();
  for (const AllocationCase &c : allocation_cases) {
    // The reset has to come before setup, because a setup writes only the globals its case is
    // about and would otherwise build on the previous row.
    DefaultControl();
    c.setup();
    testing::internal::CaptureStdout();
    AllocateSearchTime(c.kind);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(move_time_target, c.target) << c.what;
    EXPECT_EQ(move_time_ceiling, c.ceiling) << c.what;
    if (c.printed) {
      EXPECT_EQ(out, c.printed) << c.what;
    }
  }
  DefaultControl();
}

// One row for TestTimeLimits, run against a target of 1000 and a ceiling of 20000. The difference
// between last and best selects the rule: 50 to 40 counts as steady, 50 to 20 as falling and 50 to
// -60 as falling fast, each allowing more time than the one before.
struct StopCase {
  const char *what;
  int iteration;
  u32 elapsed;
  int best, last;         // root_best_score, search_result
  int entry0_flags;       // flags of the best move
  int searched;           // root entries already searched in this iteration
  // Nonzero when the check is made between root moves. At 1500 a steady score stops there but not
  // inside the tree, where it runs on until twice the target, unless only one move has been
  // searched.
  int at_root;
  int expected;
  void (*setup)();
};

// Elapsed times sit close to the limits they test: 334 is just over a third of 1000, 2001 just
// over twice and 7001 just over seven times. The fixed time row stops at exactly 1000, so that
// limit includes equality.
const StopCase stop_cases[] = {
    {"before the target", 6, 500, 40, 50, 0, 2, 1, 0, nullptr},
    {"past the ceiling", 6, 20001, 40, 50, 0, 2, 0, 1, nullptr},
    {"iterations 1 and 2 never stop", 2, 20001, 40, 50, 0, 2, 1, 0, nullptr},
    {"no limit while pondering", 6, 20001, 40, 50, 0, 2, 1, 0, [] { pondering = 1; }},
    {"no limit in analyze mode", 6, 20001, 40, 50, 0, 2, 1, 0, [] { analyze_mode = 1; }},
    {"an easy move at a third of the target", 6, 334, 40, 50, 0, 2, 0, 1, [] { quick_move_flag = 1; }},
    {"a fixed time", 6, 1000, 40, 50, 0, 2, 0, 1, [] { fixed_search_time = 1000; }},
    {"steady score past the target: at the root", 6, 1500, 40, 50, 0, 2, 1, 1, nullptr},
    {"steady score past the target: inside the tree", 6, 1500, 40, 50, 0, 2, 0, 0, nullptr},
    {"steady score, one move searched, inside the tree", 6, 1500, 40, 50, 0, 1, 0, 1, nullptr},
    {"steady score past twice the target", 6, 2001, 40, 50, 0, 2, 0, 1, nullptr},
    {"falling score runs to 2.5 times the target", 6, 2400, 20, 50, 0, 2, 1, 0, nullptr},
    {"falling score at 3 times: at the root", 6, 3000, 20, 50, 0, 2, 1, 1, nullptr},
    {"falling score at 3 times: inside the tree", 6, 3000, 20, 50, 0, 2, 0, 0, nullptr},
    {"falling fast runs to 7 times the target", 6, 6900, -60, 50, 0, 2, 1, 0, nullptr},
    {"falling fast past 7 times", 6, 7001, -60, 50, 0, 2, 1, 1, nullptr},
    {"falling fast with the clock nearly out", 6, 1500, -60, 50, 0, 2, 1, 1, [] { time_remaining = 1900; }},
    {"falling but above 550 stops at the root", 6, 3000, 600, 700, 0, 2, 1, 1, nullptr},
    {"a failed-low best move is a falling score", 6, 1500, 45, 50, root_fail_low_1, 2, 1, 0, nullptr},
    {"first move failed low", 6, 1500, -1000, 50, 0, 1, 0, 1, [] { root_window_low = -1000; }},
    {"node limit, even at iteration 1", 1, 0, 40, 50, 0, 0, 0, 1, [] { node_limit = 100; }},
    {"one legal move from iteration 5", 5, 0, 40, 50, 0, 0, 0, 1, [] { root_list_count = 1; }},
    {"one legal move, but pondering", 5, 0, 40, 50, 0, 0, 0, 0, [] {
       root_list_count = 1;
       pondering = 1;
     }},
};

TEST(TestTimeLimits, StopRules) {
  SearchBlock *block = EngineBlock();
  // The real clock is put back at the end. The loop uses EXPECT, not ASSERT, so a failing row
  // can't skip that restoration.
  u32 (*saved_clock)() = search_clock_cs;
  search_clock_cs = FakeClock;
  int saved_display = display_mask;
  display_mask = 0;
  for (const StopCase &c : stop_cases) {
    DefaultControl();
    pondering = analyze_mode = 0;
    node_limit = 0;
    // Above the limit of 100 that the node limit row sets; the other rows leave node_limit at 0,
    // which means no limit.
    block->node_count = 1000;
    root_list_count = 3;
    // Three different pawn moves, the first c.searched of them marked as searched in this
    // iteration. The best move's extra flags are then added with OR so that this mark survives.
    for (int i = 0; i < 3; i++) root_list[i] = {0, PackMove(8 + i, 16 + i, pawn, 0, 0), i < c.searched ? root_searched : 0};
    root_list[0].flags |= c.entry0_flags;
    // Far below every score in the table, so no best score looks like a fail low unless a setup
    // raises the bound to meet it.
    root_window_low = -100000;
    current_iteration = c.iteration;
    move_time_target = 1000;
    move_time_ceiling = 20000;
    time_remaining = 100000;
    root_best_score = c.best;
    search_result = c.last;
    // Runs after the defaults above so that a row can override them, such as root_list_count or
    // time_remaining.
    if (c.setup) c.setup();
    // A start other than 0 makes the rules subtract it: a row with 1500 elapsed reads 6500 on the
    // clock.
    search_start_cs = 5000;
    fake_now = 5000 + c.elapsed;
    EXPECT_EQ(TestTimeLimits(block, c.at_root), c.expected) << c.what;
  }
  pondering = analyze_mode = 0;
  node_limit = 0;
  display_mask = saved_display;
  search_clock_cs = saved_clock;
  DefaultControl();
}

TEST(ChargeClock, NeverBelowZeroAndTheControl) {
  DefaultControl();
  struct Case {
    // The time used is taken off first and stops at 0, and only then is the increment added: 300 -
    // 500 becomes 0, plus 100 gives 100. Adding the increment first would give 0 instead.
    int increment, clock, used, after;
  } cases[] = {{0, 300, 500, 0}, {100, 300, 500, 100}, {0, 1000, 250, 750}, {200, 1000, 250, 950}};
  for (const Case &c : cases) {
    tc_increment = c.increment;
    time_remaining = opponent_time_remaining = c.clock;
    tc_moves_remaining = 10;
    ChargeClock(c.used, 0);
    EXPECT_EQ(time_remaining, c.after);
    EXPECT_EQ(tc_moves_remaining, 9);
    // The second argument selects the opponent's clock. Only the program's own moves count towards
    // the control, so the count stays at 9.
    ChargeClock(c.used, 1);
    EXPECT_EQ(opponent_time_remaining, c.after);
    EXPECT_EQ(tc_moves_remaining, 9);
  }
  // Reaching the control: both clocks get the secondary time, and moves
  // then sudden death becomes sudden death.
  DefaultControl();
  tc_sudden_death = 2;
  tc_moves_remaining = 1;
  tc_secondary_moves = 1000;
  tc_secondary_time = 30000;
  // The program's clock becomes 4000 - 1000 + 30000 = 33000. The opponent's, though not charged,
  // also gains 30000 and reaches 35000.
  time_remaining = 4000;
  opponent_time_remaining = 5000;
  testing::internal::CaptureStdout();
  ChargeClock(1000, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "time control reached\n");
  EXPECT_EQ(tc_sudden_death, 1);
  EXPECT_EQ(tc_moves_remaining, 1000);
  EXPECT_EQ(time_remaining, 33000);
  EXPECT_EQ(opponent_time_remaining, 35000);
  DefaultControl();
}

// A plain number is minutes and may have a fraction: 2.5 * 6000 = 15000. With a colon, the second
// part is seconds and must stay below 60, so 0:30.5 gives 3050 and 1:60 is refused. The largest
// accepted base is 6000 minutes; signs, exponents and trailing letters give -1.
TEST(TimeCommands, LevelBaseIsMinutesOrMinutesAndSeconds) {
  struct Case {
    const char *text;
    int cs;
  } cases[] = {{"5", 30000},        {"0:30", 3000}, {"1:05", 6500}, {"0", 0},      {"2.5", 15000},
               {"40", 240000},     {"0:30.5", 3050}, {"6000", 36000000},
               // Refused: -1.
               {"6001", -1},       {"99999999999", -1}, {"20x", -1}, {"1e9", -1},  {"1:60", -1},
               {"-5", -1},         {"1:-5", -1},      {":", -1},     {"99999:99", -1}};
  for (const Case &c : cases) EXPECT_EQ(ParseLevelBase(c.text), c.cs) << c.text;
}

// The largest settings the commands accept: the allocation works in 64 bits
// and hands back times within a clock's bounds (UBSan checks the arithmetic).
TEST(AllocateSearchTime, LargestAcceptedSettingsStayWithinTheClock) {
  EngineBlock();
  void (*setups[])() = {
      [] {
        tc_moves = tc_moves_remaining = tc_secondary_moves = control_moves_limit - 1;
        tc_time = tc_secondary_time = time_remaining = opponent_time_remaining = clock_limit_cs;
        tc_operator_time = per_move_limit_cs;
        tc_increment = per_move_limit_cs;
      },
      [] {
        tc_moves_remaining = control_moves_limit;
        tc_time = time_remaining = clock_limit_cs;
        tc_increment = per_move_limit_cs;
        time_surplus = clock_limit_cs;
        timebook_percentage = 500;
        timebook_move_span = 30;
        moves_out_of_book = 0;
        time_usage = 50;
      },
      [] {
        tc_sudden_death = 1;
        tc_increment = per_move_limit_cs;
        time_remaining = clock_limit_cs;
        tc_moves_remaining = control_moves_limit;
        tc_operator_time = per_move_limit_cs;
      },
      [] {
        // An overdrawn clock: the target must still be at least 1, while the ceiling may be
        // negative, which is why its lower bound below is -clock_limit_cs.
        time_remaining = -clock_limit_cs;
        opponent_time_remaining = clock_limit_cs;
        tc_moves_remaining = control_moves_limit;
        tc_operator_time = per_move_limit_cs;
      },
      [] { fixed_search_time = clock_limit_cs; },
  };
  int saved_display = display_mask;
  display_mask = 0;
  for (size_t i = 0; i < sizeof setups / sizeof setups[0]; i++) {
    DefaultControl();
    setups[i]();
    AllocateSearchTime(1);
    EXPECT_GE(move_time_target, 1) << i;
    EXPECT_LE(move_time_target, clock_limit_cs) << i;
    EXPECT_LE(move_time_ceiling, clock_limit_cs) << i;
    EXPECT_GE(move_time_ceiling, -clock_limit_cs) << i;
  }
  // A clock never passes its bound, however often time is added.
  DefaultControl();
  // Both clocks start at the bound, so any unclamped addition would show at once.
  tc_increment = per_move_limit_cs;
  tc_secondary_time = clock_limit_cs;
  tc_secondary_moves = 1;
  time_remaining = opponent_time_remaining = clock_limit_cs;
  testing::internal::CaptureStdout();
  for (int move = 0; move < 10; move++) {
    // Set back to 1 on each pass so that every charge to the program reaches the control and adds
    // the secondary time again.
    tc_moves_remaining = 1;
    ChargeClock(0, 0);
    ChargeClock(0, 1);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(time_remaining, clock_limit_cs);
  EXPECT_EQ(opponent_time_remaining, clock_limit_cs);
  display_mask = saved_display;
  DefaultControl();
}

}  // namespace
