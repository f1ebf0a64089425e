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
  // Only sliders on the square's lines can ever join, directly or by x-ray.
  const u64 bishops_queens = pos->bishops_queens & diagonal_lines[to];
  const u64 rooks_queens = pos->rooks_queens & straight_lines[to];
  u64 attackers = (king_attacks[to] & (pos->side_boards[0][king] | pos->side_boards[1][king])) |
                  (knight_attacks[to] & (pos->side_boards[0][knight] | pos->side_boards[1][knight])) |
                  (pawn_attacks[0][to] & pos->side_boards[1][pawn]) |
                  (pawn_attacks[1][to] & pos->side_boards[0][pawn]);
  if (bishops_queens) attackers |= BishopAttacks(to, occupied) & bishops_queens;
  if (rooks_queens) attackers |= RookAttacks(to, occupied) & rooks_queens;

  const int first_gain = target_value[pos->board[to] + 6];
  const int mover = pos->board[from] < 0 ? -pos->board[from] : pos->board[from];
  occupied ^= set_mask[from];
  // A slider behind a man that leaves the square's line now sees the square;
  // the lookup is needed only while some slider on the lines is still unseen.
  if (mover != king && mover != knight) {
    if ((mover & 1) && (bishops_queens & occupied & ~attackers)) attackers |= BishopAttacks(to, occupied) & bishops_queens;
    if (mover != bishop && (rooks_queens & occupied & ~attackers)) attackers |= RookAttacks(to, occupied) & rooks_queens;
  }
  attackers &= occupied;
  // Nothing answers: the first capture stands.
  if (!(attackers & pos->side_boards[side ^ 1][0])) return first_gain;

  int gain[40];
  gain[0] = first_gain;
  int value = capture_value[mover];
  int n = 1;
  int capturing = side ^ 1;
  for (;;) {
    const u64 *men = pos->side_boards[capturing];
    if (!(attackers & men[0])) break;
    int kind = pawn;
    u64 candidates;
    while (!(candidates = attackers & men[kind])) kind++;
    occupied ^= candidates & (~candidates + 1);
    if (kind != king && kind != knight) {
      if ((kind & 1) && (bishops_queens & occupied & ~attackers)) attackers |= BishopAttacks(to, occupied) & bishops_queens;
      if ((kind & 4) && (rooks_queens & occupied & ~attackers)) attackers |= RookAttacks(to, occupied) & rooks_queens;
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
