// Static exchange evaluation: both sides keep capturing on one square with
// their least valuable man, x-rays included. Changes nothing.
#include "core/exchange.h"
#include "core/bitboard.h"

namespace {

// Value of the man first standing on the square, by signed code + 6.
constexpr int target_value[13] = {10000, 900, 500, 300, 300, 100, 0, 100, 300, 300, 500, 900, 9900};
// Value of a capturing man by kind.
constexpr int capture_value[7] = {0, 100, 300, 300, 500, 900, 9900};

}  // namespace

int ComputeExchangeGain(const SearchBlock *block, int from, int to, int side) {
  const BoardState *pos = &block->position;
  u64 occupied = pos->side_boards[0][0] | pos->side_boards[1][0];
  const u64 bishops_queens = pos->bishops_queens;
  const u64 rooks_queens = pos->rooks_queens;
  u64 attackers = (king_attacks[to] & (pos->side_boards[0][king] | pos->side_boards[1][king])) |
                  (knight_attacks[to] & (pos->side_boards[0][knight] | pos->side_boards[1][knight])) |
                  (pawn_attacks[0][to] & pos->side_boards[1][pawn]) |
                  (pawn_attacks[1][to] & pos->side_boards[0][pawn]) |
                  (BishopAttacks(to, occupied) & bishops_queens) | (RookAttacks(to, occupied) & rooks_queens);

  int gain[40];
  gain[0] = target_value[pos->board[to] + 6];
  const int mover = pos->board[from] < 0 ? -pos->board[from] : pos->board[from];
  int value = capture_value[mover];
  occupied ^= set_mask[from];
  if (mover != king && mover != knight) {
    if (mover == pawn || mover == bishop || mover == queen) attackers |= BishopAttacks(to, occupied) & bishops_queens;
    if (mover == pawn || mover == rook || mover == queen) attackers |= RookAttacks(to, occupied) & rooks_queens;
  }
  attackers &= occupied;

  int n = 1;
  int capturing = side ^ 1;
  while (attackers) {
    int kind = pawn;
    u64 candidates = 0;
    for (; kind <= king; kind++) {
      candidates = attackers & pos->side_boards[capturing][kind];
      if (candidates) break;
    }
    if (!candidates) break;
    occupied ^= candidates & (~candidates + 1);
    if (kind != king && kind != knight) {
      if (kind & 1) attackers |= BishopAttacks(to, occupied) & bishops_queens;
      if (kind & 4) attackers |= RookAttacks(to, occupied) & rooks_queens;
    }
    gain[n] = value - gain[n - 1];
    n++;
    value = capture_value[kind];
    capturing ^= 1;
    attackers &= occupied;
  }
  for (int k = n - 1; k > 0; k--)
    if (gain[k] > -gain[k - 1]) gain[k - 1] = -gain[k];
  return gain[0];
}
