// The search below the root: principal-variation alpha-beta over full-width
// nodes and the three quiescence searches that end every line.
#pragma once
#include <atomic>
#include "core/board.h"

// Stop requests: time, input or quit. Every level returns 0 once set.
extern std::atomic<int> stop_search_flag;
extern int time_stop_count;  // searches stopped by the time control
// Input and time are looked at every poll_interval nodes of the main thread.
extern int poll_countdown;
extern int poll_interval;

// Serves input that waits during a search; installed by the interface
// (HandleInputDuringSearch). Without it waiting lines stay queued.
extern void (*search_input_handler)(int ply);
// Answers 1 when a line waits to be read; installed by the interface
// (PollInputAvailable). The search polls only when both hooks are in place.
extern int (*search_input_poller)();
inline int InputWaitingForSearch() { return search_input_handler && search_input_poller && search_input_poller(); }

// Probe of the endgame tablebases inside the tree (ProbeEndgameTable),
// installed by the tablebase code: 1 with the score from the side to move's
// view in *score. Without it the tree never probes.
extern int (*endgame_table_prober)(SearchBlock *block, int ply, int side_wtm, int *score);

int ExploreInteriorNode(SearchBlock *block, int alpha, int beta, int side_wtm, int depth, int ply, int do_null);
int ResolveCapturesAndChecks(SearchBlock *block, int alpha, int beta, int side_wtm, int ply);
int ResolveCaptures(SearchBlock *block, int alpha, int beta, int side_wtm, int ply);
int ResolveCheckEvasions(SearchBlock *block, int alpha, int beta, int side_wtm, int ply);
// Extension or reduction of a move just made at ply; sets check_at_ply[ply+1].
int AdjustRootMoveDepth(SearchBlock *block, int side_wtm, int ply, int depth);

inline bool SearchStopped(const SearchBlock *block) {
  return stop_search_flag.load(std::memory_order_relaxed) || block->block_stop.load(std::memory_order_relaxed);
}
// The line of a node that returns inside its window, copied up one ply.
void ReportLine(SearchBlock *block, int ply);
