// Move ordering at interior nodes: staged, lazily generated, per ply.
#pragma once
#include "core/board.h"

// Phases of next_status[ply].phase.
enum {
  order_table_move = 1,
  order_generate_captures = 2,
  order_good_captures = 3,
  order_first_killer = 4,
  order_second_killer = 5,
  order_generate_quiet = 6,
  order_evasion_table_tried = 7,
  order_remaining = 8,
};

// Ordering values of the piece kinds 0-6.
extern const int order_piece_values[7];

// Next move of a normal node into current_move[ply]: the phase that gave
// it (1 table move, 3 good capture, 4/5 killers, 8 any other), 0 at the end.
int FetchOrderedMove(SearchBlock *block, int ply, int side_wtm);
// Next legal evasion of a node in check: 1 table move, 8 other, 0 at the end.
int FetchOrderedEvasion(SearchBlock *block, int ply, int side_wtm);
void RecordKillerMove(SearchBlock *block, int ply, PackedMove move);

// A move that captures or promotes is never a killer.
inline int IsQuietMove(PackedMove move) { return (move & 0x1F8000) == 0; }
