// The four move generators. Their emission order is fixed (the move ordering
// keeps it for equal keys), so every set is walked from the highest square
// down for White and from the lowest up for Black.
#include "core/movegen.h"
#include "core/bitboard.h"

namespace {

// Builds lists of packed moves straight from the bitboards: captures, quiet moves, replies to
// check and quiet checking moves. Each generator is a template on the side, and the List functions
// at the end pick the instance. A generator stores moves through the list pointer without a bounds
// test and returns the new end, so calls can be chained over one array that must be large enough.
// Queen promotions come with the captures and the lesser ones with the quiet moves, so those two
// lists together hold each move once. Apart from castling, neither list is tested for leaving the
// mover's own king attacked.
template <int side>
inline int PopSquare(u64 &set) {
  int square;
  if constexpr (side == white) {
    square = HighestSquare(set);
    set ^= set_mask[square];  // a load is cheaper than a 64-bit shift
  } else {
    square = LowestSquare(set);
    set &= set - 1;
  }
  return square;
}

// The side's direction of travel.
template <int side>
inline u64 Ahead(u64 set, int steps) {
  // Squares count up from a1 = 0 by eight per rank, so White's e2 (12) shifts left to e3 (20) and
  // Black's e7 (52) shifts right to e6 (44).
  if constexpr (side == white) return set << steps;
  else return set >> steps;
}
template <int side>
constexpr int forward = side == white ? 8 : -8;
// Pawn capture shifts toward the a-file and toward the h-file.
template <int side>
inline u64 CaptureTowardA(u64 pawns) {
  // The a-file is masked off before the shift because a capture from it would wrap round the
  // board: a White pawn on a4 (24) plus 7 is 31, which is h4.
  return Ahead<side>(pawns & not_a_file, side == white ? 7 : 9);
}
template <int side>
inline u64 CaptureTowardH(u64 pawns) {
  return Ahead<side>(pawns & not_h_file, side == white ? 9 : 7);
}
template <int side>
constexpr int toward_a_step = side == white ? 7 : -9;
template <int side>
constexpr int toward_h_step = side == white ? 9 : -7;

template <int side>
inline u64 LastRank() {
  return rank_masks[side == white ? 7 : 0];
}

// Kind of the enemy man on a square (0 when empty).
template <int side>
inline int EnemyKind(int code) {
  // Positive codes are White men and negative ones Black, so only an enemy or empty square may be
  // passed. An own man would give a negative kind and spoil the other bits of the packed move.
  return side == white ? -code : code;
}

template <int kind>
inline u64 AttacksFrom(int square, u64 occupied) {
  if constexpr (kind == knight) return knight_attacks[square];
  else if constexpr (kind == bishop) return BishopAttacks(square, occupied);
  else if constexpr (kind == rook) return RookAttacks(square, occupied);
  else if constexpr (kind == queen) return QueenAttacks(square, occupied);
  else return king_attacks[square];
}

// Bits 0-5 hold the from square, 6-11 the to square, 12-14 the man, 15-17 the captured man and 18
// up the promotion piece. The pawn move e2-e4 is 12 + 28 * 64 + 1 * 4096 = 5900.
inline PackedMove Encode(int from, int to, int kind, int captured, int promote) {
  return from | (to << 6) | (kind << 12) | (captured << 15) | (promote << 18);
}

// Every man of one kind to the targets in its attack set.
template <int side, int kind, bool captures>
inline PackedMove *EmitPieceMoves(const BoardState *pos, u64 targets, u64 occupied, PackedMove *list) {
  u64 pieces = pos->side_boards[side][kind];
  while (pieces) {
    const int from = PopSquare<side>(pieces);
    u64 to_set = AttacksFrom<kind>(from, occupied) & targets;
    const PackedMove base = from | (kind << 12);
    while (to_set) {
      const int to = PopSquare<side>(to_set);
      if constexpr (captures) *list++ = base | (to << 6) | (EnemyKind<side>(pos->board[to]) << 15);
      else *list++ = base | (to << 6);
    }
  }
  return list;
}

// Pawn moves onto a destination set, each from to - step.
template <int side>
inline PackedMove *EmitPawnQuiet(u64 to_set, int step, PackedMove *list) {
  while (to_set) {
    const int to = PopSquare<side>(to_set);
    *list++ = Encode(to - step, to, pawn, 0, 0);
  }
  return list;
}

// The en-passant target of the ply when the side may really capture there.
template <int side>
inline u64 EnPassantTarget(const SearchBlock *block, int ply) {
  const int ep = block->ply_state[ply].ep_square;
  if (!ep) return 0;
  const BoardState *pos = &block->position;
  // The pawn to be taken stands one step behind the target: for White capturing on d6 (43) it is
  // on d5 (35). The recorded square is ignored unless it is empty, on the right rank and has that
  // pawn behind it.
  const int victim = ep - forward<side>;
  if (Rank(ep) != (side == white ? 5 : 2) || pos->board[ep] || EnemyKind<side>(pos->board[victim]) != pawn) return 0;
  return set_mask[ep];
}

template <int side>
PackedMove *GenerateCaptures(const SearchBlock *block, int ply, PackedMove *list) {
  const BoardState *pos = &block->position;
  const u64 occupied = pos->side_boards[0][0] | pos->side_boards[1][0];
  const u64 enemy_men = pos->side_boards[side ^ 1][0];
  list = EmitPieceMoves<side, knight, true>(pos, enemy_men, occupied, list);
  list = EmitPieceMoves<side, bishop, true>(pos, enemy_men, occupied, list);
  list = EmitPieceMoves<side, rook, true>(pos, enemy_men, occupied, list);
  list = EmitPieceMoves<side, queen, true>(pos, enemy_men, occupied, list);
  list = EmitPieceMoves<side, king, true>(pos, enemy_men, occupied, list);

  const u64 pawns = pos->side_boards[side][pawn];
  u64 to_set = Ahead<side>(pawns, 8) & ~occupied & LastRank<side>();
  while (to_set) {
    const int to = PopSquare<side>(to_set);
    *list++ = Encode(to - forward<side>, to, pawn, 0, queen);
  }
  const u64 targets = enemy_men | EnPassantTarget<side>(block, ply);
  const u64 last_rank = LastRank<side>();
  for (int toward_h = 0; toward_h < 2; toward_h++) {
    to_set = (toward_h ? CaptureTowardH<side>(pawns) : CaptureTowardA<side>(pawns)) & targets;
    const int step = toward_h ? toward_h_step<side> : toward_a_step<side>;
    while (to_set) {
      const int to = PopSquare<side>(to_set);
      int captured = EnemyKind<side>(pos->board[to]);
      captured += !captured;  // the empty en-passant square holds no man
      *list++ = Encode(to - step, to, pawn, captured, (set_mask[to] & last_rank) ? queen : 0);
    }
  }
  return list;
}

template <int side>
PackedMove *GenerateQuiet(const SearchBlock *block, int ply, PackedMove *list) {
  const BoardState *pos = &block->position;
  const u64 occupied = pos->side_boards[0][0] | pos->side_boards[1][0];
  const u64 empty = ~occupied;
  const int rights = block->ply_state[ply].castle_rights[side];
  constexpr int home = side == white ? 4 : 60;
  // Bit 0 of the rights is the king's side and bit 1 the queen's side. King and rook are looked up
  // on the board as well, so rights alone produce no castling move.
  if (rights > 0 && pos->board[home] == (side == white ? king : -king)) {
    const int enemy = side ^ 1;
    const i8 own_rook = side == white ? rook : -rook;
    // The king may not castle out of, across or into attack, so its start, middle and end squares
    // are all tested. The occupancy test comes first and spares the attack tests when a man is in
    // the way.
    if ((rights & 1) && pos->board[home + 3] == own_rook && !(occupied & (set_mask[home + 1] | set_mask[home + 2])) &&
        !TestSquareAttacked(block, home, enemy) && !TestSquareAttacked(block, home + 1, enemy) &&
        !TestSquareAttacked(block, home + 2, enemy))
      *list++ = Encode(home, home + 2, king, 0, 0);
    // The square next to the rook, home - 3, must be empty but may be attacked, since the king
    // does not cross it.
    if ((rights & 2) && pos->board[home - 4] == own_rook &&
        !(occupied & (set_mask[home - 1] | set_mask[home - 2] | set_mask[home - 3])) &&
        !TestSquareAttacked(block, home, enemy) && !TestSquareAttacked(block, home - 1, enemy) &&
        !TestSquareAttacked(block, home - 2, enemy))
      *list++ = Encode(home, home - 2, king, 0, 0);
  }
  list = EmitPieceMoves<side, knight, false>(pos, empty, occupied, list);
  list = EmitPieceMoves<side, bishop, false>(pos, empty, occupied, list);
  list = EmitPieceMoves<side, rook, false>(pos, empty, occupied, list);
  list = EmitPieceMoves<side, queen, false>(pos, empty, occupied, list);
  list = EmitPieceMoves<side, king, false>(pos, empty, occupied, list);

  const u64 pawns = pos->side_boards[side][pawn];
  const u64 single = Ahead<side>(pawns, 8) & empty;
  // Double pushes are built from single pushes that landed on the side's third rank, so the square
  // passed over is known to be empty: e2 (12) to e3 (20) to e4 (28), and 28 - 16 gives back the
  // from square.
  list = EmitPawnQuiet<side>(Ahead<side>(single & (side == white ? third_rank : sixth_rank), 8) & empty,
                             2 * forward<side>, list);
  const u64 last_rank = LastRank<side>();
  u64 to_set = single;
  while (to_set) {
    const int to = PopSquare<side>(to_set);
    const int from = to - forward<side>;
    if (set_mask[to] & last_rank) {
      *list++ = Encode(from, to, pawn, 0, rook);
      *list++ = Encode(from, to, pawn, 0, bishop);
      *list++ = Encode(from, to, pawn, 0, knight);
    } else {
      *list++ = Encode(from, to, pawn, 0, 0);
    }
  }
  const u64 targets = pos->side_boards[side ^ 1][0] & last_rank;
  for (int toward_h = 0; toward_h < 2; toward_h++) {
    to_set = (toward_h ? CaptureTowardH<side>(pawns) : CaptureTowardA<side>(pawns)) & targets;
    const int step = toward_h ? toward_h_step<side> : toward_a_step<side>;
    while (to_set) {
      const int to = PopSquare<side>(to_set);
      const int captured = EnemyKind<side>(pos->board[to]);
      *list++ = Encode(to - step, to, pawn, captured, rook);
      *list++ = Encode(to - step, to, pawn, captured, bishop);
      *list++ = Encode(to - step, to, pawn, captured, knight);
    }
  }
  return list;
}

// Writes a pawn move, four times when it reaches the last rank.
template <int side>
inline PackedMove *EmitPawnEvasion(int from, int to, int captured, PackedMove *list) {
  if (set_mask[to] & LastRank<side>()) {
    *list++ = Encode(from, to, pawn, captured, queen);
    *list++ = Encode(from, to, pawn, captured, rook);
    *list++ = Encode(from, to, pawn, captured, bishop);
    *list++ = Encode(from, to, pawn, captured, knight);
  } else {
    *list++ = Encode(from, to, pawn, captured, 0);
  }
  return list;
}

// With a single checker a pinned piece can neither capture it nor block it, because the pin holds
// the piece to another line through the king. Such a piece is skipped before its attacks are
// looked up.
template <int side, int kind>
inline PackedMove *EmitUnpinnedMoves(const SearchBlock *block, u64 targets, u64 occupied, PackedMove *list) {
  const BoardState *pos = &block->position;
  u64 pieces = pos->side_boards[side][kind];
  while (pieces) {
    const int from = PopSquare<side>(pieces);
    if (TestPinToKing(block, side, from)) continue;
    u64 to_set = AttacksFrom<kind>(from, occupied) & targets;
    while (to_set) {
      const int to = PopSquare<side>(to_set);
      *list++ = Encode(from, to, kind, EnemyKind<side>(pos->board[to]), 0);
    }
  }
  return list;
}

// Writes the king's moves first, then captures of a single checker and blocks of its line. The
// side must be in check for the list to be complete: without a checker only king moves are
// written.
template <int side>
PackedMove *GenerateEvasions(const SearchBlock *block, int ply, PackedMove *list) {
  const BoardState *pos = &block->position;
  constexpr int enemy = side ^ 1;
  const u64 occupied = pos->side_boards[0][0] | pos->side_boards[1][0];
  const u64 own = pos->side_boards[side][0];
  const u64 enemy_men = pos->side_boards[enemy][0];
  const u64 king_set = pos->side_boards[side][king];
  if (!king_set) return list;
  const int king_square = FindLowestBit(king_set);

  const u64 checkers = (pawn_attacks[side][king_square] & pos->side_boards[enemy][pawn]) |
                       (knight_attacks[king_square] & pos->side_boards[enemy][knight]) |
                       (BishopAttacks(king_square, occupied) & pos->bishops_queens & enemy_men) |
                       (RookAttacks(king_square, occupied) & pos->rooks_queens & enemy_men) |
                       (king_attacks[king_square] & pos->side_boards[enemy][king]);
  // Lines of the first two checking pieces: the king may not step back along them.
  int line[2] = {0, 0};
  // Pawns are left out because they do not attack along a line, so the square beyond the king on
  // the same diagonal is not covered by them.
  u64 scan = checkers & ~pos->side_boards[enemy][pawn];
  for (int i = 0; i < 2 && scan; i++) {
    const int checker = LowestSquare(scan);
    scan &= scan - 1;
    line[i] = direction_table[checker][king_square];
  }

  u64 to_set = king_attacks[king_square] & ~own;
  while (to_set) {
    const int to = PopSquare<side>(to_set);
    const int direction = direction_table[king_square][to];
    // TestSquareAttacked sees the king still on its old square, shielding what lies behind it.
    // With a rook on e8 and the king on e4, e3 would look free, so that step is refused by its
    // direction.
    if (direction == line[0] || direction == line[1] || TestSquareAttacked(block, to, enemy)) continue;
    *list++ = Encode(king_square, to, king, EnemyKind<side>(pos->board[to]), 0);
  }
  // Clearing the lowest set bit leaves something only when there are two or more checkers, and
  // then only a king move can help.
  if (!checkers || (checkers & (checkers - 1))) return list;

  // One checker: capture it or block its line.
  const int checker = FindLowestBit(checkers);
  u64 targets = checkers | pos->side_boards[enemy][king];
  if (direction_table[checker][king_square]) targets |= between_mask[checker][king_square];
  list = EmitUnpinnedMoves<side, knight>(block, targets, occupied, list);
  list = EmitUnpinnedMoves<side, bishop>(block, targets, occupied, list);
  list = EmitUnpinnedMoves<side, rook>(block, targets, occupied, list);
  list = EmitUnpinnedMoves<side, queen>(block, targets, occupied, list);

  const u64 pawns = pos->side_boards[side][pawn];
  const u64 empty = ~occupied;
  const u64 single = Ahead<side>(pawns, 8) & empty;
  for (int steps = 2; steps >= 1; steps--) {
    // The targets are applied to the landing square only. Masking single with them beforehand
    // would lose a double push whose first square is empty but blocks nothing.
    to_set = steps == 2 ? Ahead<side>(single & (side == white ? third_rank : sixth_rank), 8) & empty & targets
                        : single & targets;
    while (to_set) {
      const int to = PopSquare<side>(to_set);
      const int from = to - steps * forward<side>;
      if (!TestPinToKing(block, side, from)) list = EmitPawnEvasion<side>(from, to, 0, list);
    }
  }
  u64 capture_targets = targets & enemy_men;
  const u64 ep = EnPassantTarget<side>(block, ply);
  // The pawn taken does not stand on the capture square, so targets lacks that square. One rank
  // back from ep is the pawn itself, d6 (43) giving d5 (35) for White, and ep is admitted only if
  // that pawn gives check.
  if (ep && (checkers & Ahead<side ^ 1>(ep, 8))) capture_targets |= ep;
  for (int toward_h = 0; toward_h < 2; toward_h++) {
    to_set = (toward_h ? CaptureTowardH<side>(pawns) : CaptureTowardA<side>(pawns)) & capture_targets;
    const int step = toward_h ? toward_h_step<side> : toward_a_step<side>;
    while (to_set) {
      const int to = PopSquare<side>(to_set);
      if (TestPinToKing(block, side, to - step)) continue;
      int captured = EnemyKind<side>(pos->board[to]);
      captured += !captured;
      list = EmitPawnEvasion<side>(to - step, to, captured, list);
    }
  }
  return list;
}

// Pushes a pawn one square when the square ahead is empty (to queen on the last rank).
template <int side>
inline PackedMove *EmitPawnPushes(u64 pawns, u64 empty, PackedMove *list) {
  u64 to_set = Ahead<side>(pawns, 8) & empty;
  while (to_set) {
    const int to = PopSquare<side>(to_set);
    *list++ = Encode(to - forward<side>, to, pawn, 0, (set_mask[to] & LastRank<side>()) ? queen : 0);
  }
  return list;
}

// The avoid set holds the squares from which this kind of piece checks directly. GenerateChecks
// has already written those moves, so leaving them out prevents duplicates.
template <int side, int kind>
inline PackedMove *EmitDiscoverers(u64 pieces, u64 avoid, u64 occupied, PackedMove *list) {
  while (pieces) {
    const int from = PopSquare<side>(pieces);
    u64 to_set = AttacksFrom<kind>(from, occupied) & ~occupied & ~avoid;
    while (to_set) *list++ = Encode(from, PopSquare<side>(to_set), kind, 0, 0);
  }
  return list;
}

// Covers moves to empty squares only, direct checks before discovered ones. King moves, castling
// and double pawn pushes are not written, even when they would give check.
template <int side>
PackedMove *GenerateChecks(const SearchBlock *block, PackedMove *list) {
  const BoardState *pos = &block->position;
  constexpr int enemy = side ^ 1;
  const u64 enemy_king = pos->side_boards[enemy][king];
  if (!enemy_king) return list;
  const int king_square = FindLowestBit(enemy_king);
  const u64 occupied = pos->side_boards[0][0] | pos->side_boards[1][0];
  const u64 empty = ~occupied;
  const u64 own = pos->side_boards[side][0];
  const u64 diagonal = BishopAttacks(king_square, occupied);
  const u64 straight = RookAttacks(king_square, occupied);

  list = EmitPieceMoves<side, knight, false>(pos, knight_attacks[king_square] & empty, occupied, list);
  list = EmitPieceMoves<side, bishop, false>(pos, diagonal & empty, occupied, list);
  list = EmitPieceMoves<side, rook, false>(pos, straight & empty, occupied, list);
  list = EmitPieceMoves<side, queen, false>(pos, (diagonal | straight) & empty, occupied, list);

  const u64 pawns = pos->side_boards[side][pawn];
  // A pawn gives check from the squares an enemy pawn on the king's square would attack. They lie
  // one rank short of the king, so they are never on the last rank and need no promotion.
  list = EmitPawnQuiet<side>(Ahead<side>(pawns, 8) & empty & pawn_attacks[enemy][king_square], forward<side>, list);

  // Discovered checks on the diagonals: only blockers with a bishop or queen behind them.
  u64 blockers = diagonal & (pawns | pos->side_boards[side][rook] | pos->side_boards[side][knight]);
  if (blockers) {
    // With the blockers lifted off, the lookup runs on to the men behind them. The squares between
    // the king and each own slider found then pick out the blockers that really uncover a check.
    u64 sliders = BishopAttacks(king_square, occupied & ~blockers) & pos->bishops_queens & own;
    u64 movers = 0;
    while (sliders) movers |= between_mask[king_square][PopSquare<side>(sliders)];
    movers &= blockers;
    if (movers) {
      list = EmitDiscoverers<side, knight>(movers & pos->side_boards[side][knight], knight_attacks[king_square],
                                           occupied, list);
      list = EmitDiscoverers<side, rook>(movers & pos->side_boards[side][rook], straight, occupied, list);
      list = EmitPawnPushes<side>(movers & pawns, empty, list);
    }
  }
  // Discovered checks on the rank and file, all four lines together.
  blockers = straight & (pos->side_boards[side][knight] | pos->side_boards[side][bishop] |
                         (pawns & rank_masks[Rank(king_square)]));
  // One own rook or queen in view lets all the blockers through, even those with nothing behind
  // them, so some moves written here may give no check. Pawns count only on the king's rank, since
  // a push along a file stays on the line.
  if (blockers && (RookAttacks(king_square, occupied & ~blockers) & pos->rooks_queens & own)) {
    list = EmitDiscoverers<side, knight>(blockers & pos->side_boards[side][knight], knight_attacks[king_square],
                                         occupied, list);
    list = EmitDiscoverers<side, bishop>(blockers & pos->side_boards[side][bishop], diagonal, occupied, list);
    list = EmitPawnPushes<side>(blockers & pawns, empty, list);
  }
  return list;
}

}  // namespace

// A nonzero side means White. The result equals list when there is no move to write.
PackedMove *ListCaptureMoves(SearchBlock *block, int ply, int side, PackedMove *list) {
  return side ? GenerateCaptures<white>(block, ply, list) : GenerateCaptures<black>(block, ply, list);
}

PackedMove *ListQuietMoves(SearchBlock *block, int ply, int side, PackedMove *list) {
  return side ? GenerateQuiet<white>(block, ply, list) : GenerateQuiet<black>(block, ply, list);
}

PackedMove *ListEvasionMoves(SearchBlock *block, int ply, int side, PackedMove *list) {
  return side ? GenerateEvasions<white>(block, ply, list) : GenerateEvasions<black>(block, ply, list);
}

PackedMove *ListCheckingMoves(SearchBlock *block, int ply, int side, PackedMove *list) {
  (void)ply;
  return side ? GenerateChecks<white>(block, list) : GenerateChecks<black>(block, list);
}
