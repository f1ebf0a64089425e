// The root of the search: the root move list, the root search and the
// iterative-deepening driver through which every search of the program runs.
#pragma once
#include <atomic>
#include "core/board.h"

struct RootMoveEntry {
  u64 subtree_nodes;  // nodes spent on the move in this iteration
  i32 move;
  i32 flags;
};
// Flags of a root entry; the step bits live in entry 0.
constexpr int root_fail_low_1 = 0x01, root_fail_low_2 = 0x02, root_fail_low_3 = 0x04;
constexpr int root_fail_high_1 = 0x08, root_fail_high_2 = 0x10, root_fail_high_3 = 0x20;
constexpr int root_fail_low_steps = 0x07, root_fail_high_steps = 0x38;
constexpr int root_large = 0x40;      // large subtree
constexpr int root_reducible = 0x80;  // may be reduced
constexpr int root_searched = 0x100;  // searched in this iteration

extern RootMoveEntry root_list[256];  // [0] is the current best move
extern int root_list_count;

extern int current_iteration;
extern int root_window_low, root_window_high;
extern int root_best_score;
extern int search_result;
extern int last_root_score;  // centre of the next search's first window (set by the caller)
extern int output_started;   // the search has passed output_node_threshold nodes
extern int best_move_iteration;
extern u64 average_nps;
// Read by the progress lines of every thread.
extern std::atomic<u64> measured_nps;
extern u32 search_start_cs, search_end_cs;
extern char search_note[256];  // the last variation text, for the kibitz report
extern int book_move_played;   // the search returned a book move
extern PackedMove last_opponent_move;
extern PackedMove only_root_move;  // "search": the root considers this move alone

// Tablebase limits and results at the root.
extern int tb_piece_limit;
extern int egtb_search_limit;
extern int root_tb_draw, root_tb_win;

// Test-suite stop rule.
extern PackedMove solution_moves[10];
extern int solution_count;
extern int solution_avoid;
extern int solution_iterations;

// Search modes of the annotation and the book's candidate search.
extern int annotating;
extern int book_searching;
extern int last_search_side;  // side for which the program last searched its own move

// Settings that the search reads; the settings commands write them.
extern int swindle_mode;           // "swindle"
extern int iteration_banner;       // "trace"

// Services of later parts of the program, called when installed: the book
// choice (1 with the book move in pv_paths[1] of block 0) and the kibitz
// and whisper report.
extern int (*book_move_chooser)(SearchBlock *block, int side_wtm, int root_list_ready);
extern void (*kibitz_reporter)(int kind, int side, int iteration, u32 elapsed, int score, u64 nodes, int tb_hits,
                               const char *note);

// Search kinds: 1 a normal search, 2 the short search that picks a move to ponder.
int RunIterativeDeepening(int side_wtm, int search_kind, int root_list_ready);
void PrepareRootMoves(int side_wtm);
int ExploreRootMoves(SearchBlock *block, int alpha, int beta, int side_wtm);
void AdoptRootBestMove(SearchBlock *block, int score, int beta);
int FetchNextRootMove(SearchBlock *block, SearchBlock *output, int side_wtm);
int WidenRootAlpha(int steps);
int WidenRootBeta(int steps);
// kind 5 the variation of a completed iteration, 6 a new best move.
void ShowPrincipalVariation(SearchBlock *block, int kind, int side, u32 elapsed, int score, PvRecord *variation);
