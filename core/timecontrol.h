// Time control: how long a search may run, when it must stop, and the
// clocks. All times are centiseconds.
#pragma once
#include "core/board.h"

// What the time commands accept. The bounds keep every sum of clock values
// inside an int; the allocation works in 64 bits, where products can grow.
constexpr int clock_limit_cs = 36000000;    // 100 hours on a clock or in a control
constexpr int per_move_limit_cs = 360000;   // an hour of increment or operator reserve
constexpr int control_moves_limit = 1000;   // moves in a control; 1000 also marks sudden death

// The control and the clocks (set by the time-control commands).
extern int tc_moves;               // moves in the primary control (1000 = sudden death)
extern int tc_time;                // primary time
extern int tc_moves_remaining;     // moves to the next control
extern int tc_secondary_moves;
extern int tc_secondary_time;
extern int tc_increment;
extern int tc_sudden_death;        // 0 moves in a time, 1 sudden death, 2 moves then sudden death
extern int tc_operator_time;       // reserve per remaining move
extern int time_surplus;
extern int time_remaining;         // the program's clock
extern int opponent_time_remaining;
extern int time_usage;             // percent, -50..50
extern int fixed_search_time;      // "st", 0 none
extern int timebook_percentage, timebook_move_span;
extern int depth_limit;            // "sd", 0 none
extern u64 node_limit;             // "sn", 0 none
extern int flag_forfeits;

// Results of AllocateSearchTime and the state TestTimeLimits keeps.
extern int move_time_target;       // time the search aims to use for this move
extern int move_time_ceiling;      // time after which the search stops in any case
extern int quick_move_flag;        // one root move is clearly best
extern int next_progress_report;   // elapsed time of the next progress line

// Settings read here; the settings commands write them.
extern int computer_opponent;
extern int tournament_mode;

// The clock of the search, replaceable so that tests can drive time.
extern u32 (*search_clock_cs)();

// Search kinds: 1 a normal search, 2 the short search that picks a move to ponder.
void AllocateSearchTime(int search_kind);
int TestTimeLimits(SearchBlock *block, int at_root_boundary);
void ChargeClock(int time_used, int opponent);
// A clock value plus time, held within the clock bounds.
int AddClockTime(int clock, i64 amount);
