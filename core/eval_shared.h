// State and tables shared by the evaluation driver and the pawn and piece
// scorers, so that the scorers need nothing of the driver.
#pragma once
#include "core/board.h"

extern int trojan_check;  // trojan-horse pattern seen at the root
extern int root_side;     // side the current search runs for (set by the search)

extern const i8 square_colour[64];        // 1 dark (a1), 0 light
extern const int relative_square[2][64];  // Black: mirrored by rank
extern const int relative_rank[2][8];

// Helpers shared by the evaluation modules.
inline int SideSign(int side) { return side ? 1 : -1; }
inline int SquareDistance(int a, int b) {
  int files = (a & 7) - (b & 7), ranks = (a >> 3) - (b >> 3);
  if (files < 0) files = -files;
  if (ranks < 0) ranks = -ranks;
  int d = files > ranks ? files : ranks;
  return d > 7 ? 7 : d;  // a missing king (square 64) stays inside the tables
}
// One square toward the side's promotion rank.
inline int SquareAhead(int side, int square) { return side ? square + 8 : square - 8; }
