// Attack and pin tests, the check of stored moves, full legality, mate and
// stalemate, and the repetition and fifty-move tests.
#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/movegen.h"

namespace {

// Room for every pseudo-legal move of a position, with margin.
constexpr int local_list_size = 320;

// Castling is playable: right held, king and rook at home, the squares between
// empty and the king's three squares unattacked.
int CastlingPlayable(const SearchBlock *block, int ply, int side, int to) {
  const BoardState *pos = &block->position;
  const int home = side ? 4 : 60;
  const int rights = block->ply_state[ply].castle_rights[side];
  if (rights <= 0) return 0;
  const int own_rook = side ? rook : -rook;
  const int enemy = side ^ 1;
  const u64 occupied = Occupied(block);
  int step, rook_origin;
  u64 between;
  if (to == home + 2) {
    if (!(rights & 1)) return 0;
    step = 1;
    rook_origin = home + 3;
    between = set_mask[home + 1] | set_mask[home + 2];
  } else if (to == home - 2) {
    if (!(rights & 2)) return 0;
    step = -1;
    rook_origin = home - 4;
    between = set_mask[home - 1] | set_mask[home - 2] | set_mask[home - 3];
  } else {
    return 0;
  }
  if (pos->board[rook_origin] != own_rook || (occupied & between)) return 0;
  for (int i = 0; i < 3; i++)
    if (TestSquareAttacked(block, home + i * step, enemy)) return 0;
  return 1;
}

}  // namespace

int TestSquareAttacked(const SearchBlock *block, int square, int side) {
  return SquareAttackedBy(block, square, side);
}

int TestPinToKing(const SearchBlock *block, int side, int square) {
  const BoardState *pos = &block->position;
  const int king_square = pos->king_square[side];
  if (static_cast<unsigned>(king_square) > 63) return 0;
  const int direction = direction_table[king_square][square];
  if (!direction) return 0;
  const u64 occupied = Occupied(block);
  const u64 enemy_men = pos->side_boards[side ^ 1][0];
  u64 along, sliders;
  switch (direction < 0 ? -direction : direction) {
    case 1:
      along = RookAttacks(square, occupied) & (ray_plus1[square] | ray_minus1[square]);
      sliders = pos->rooks_queens;
      break;
    case 8:
      along = RookAttacks(square, occupied) & (ray_plus8[square] | ray_minus8[square]);
      sliders = pos->rooks_queens;
      break;
    case 7:
      along = BishopAttacks(square, occupied) & (ray_plus7[square] | ray_minus7[square]);
      sliders = pos->bishops_queens;
      break;
    default:
      along = BishopAttacks(square, occupied) & (ray_plus9[square] | ray_minus9[square]);
      sliders = pos->bishops_queens;
      break;
  }
  return (along & set_mask[king_square]) && (along & sliders & enemy_men);
}

// A stored move comes from a table entry, a killer slot or the ponder move and
// may belong to another position: everything it claims is checked.
int VerifyStoredMove(const SearchBlock *block, int ply, int side, PackedMove move) {
  if (move <= 0 || move >= (1 << 21)) return 0;
  const BoardState *pos = &block->position;
  const int from = MoveFrom(move), to = MoveTo(move), piece = MovePiece(move);
  const int captured = MoveCaptured(move), promote = MovePromote(move);
  if (piece == none || piece > king || captured >= king) return 0;
  if (pos->board[from] != (side ? piece : -piece)) return 0;
  const int target = pos->board[to];
  // Kind of the enemy man on the destination; negative for an own man.
  const int target_kind = side ? -target : target;
  const u64 occupied = Occupied(block);

  if (piece == pawn) {
    const int step = side ? to - from : from - to;
    const int last_rank = side ? 7 : 0;
    if (Rank(to) == last_rank ? (promote < knight || promote > queen) : promote != 0) return 0;
    if (step == 8) return !target && !captured;
    if (step == 16)
      return Rank(from) == (side ? 1 : 6) && !target && !pos->board[(from + to) / 2] && !captured;
    if ((step != 7 && step != 9) || (File(to) - File(from) != 1 && File(from) - File(to) != 1)) return 0;
    if (!captured) return 0;
    if (!target) {
      const int ep = block->ply_state[ply].ep_square;
      const int victim = to + (side ? -8 : 8);
      return captured == pawn && ep && to == ep && pos->board[victim] == (side ? -pawn : pawn);
    }
    return target_kind == captured;
  }
  if (promote) return 0;
  const int direction = direction_table[from][to];
  const int line = direction < 0 ? -direction : direction;
  switch (piece) {
    case knight:
      if (!(knight_attacks[from] & set_mask[to])) return 0;
      break;
    case bishop:
      if ((line != 7 && line != 9) || (between_mask[from][to] & occupied)) return 0;
      break;
    case rook:
      if ((line != 1 && line != 8) || (between_mask[from][to] & occupied)) return 0;
      break;
    case queen:
      if (!line || (between_mask[from][to] & occupied)) return 0;
      break;
    default:
      if (king_attacks[from] & set_mask[to]) break;
      if (captured || from != (side ? 4 : 60)) return 0;
      return CastlingPlayable(block, ply, side, to);
  }
  return target_kind == captured;
}

PackedMove *ListLegalMoves(SearchBlock *block, int ply, int side, PackedMove *list, int first_only) {
  PackedMove moves[local_list_size];
  PackedMove *end = ListCaptureMoves(block, ply, side, moves);
  end = ListQuietMoves(block, ply, side, end);
  for (PackedMove *m = moves; m < end; m++) {
    ApplyMove(block, ply, *m, side);
    const int legal = !KingInCheck(block, side);
    RetractMove(block, ply, *m, side);
    if (!legal) continue;
    *list++ = *m;
    if (first_only) break;
  }
  return list;
}

// The move is checked against the position first, so only it is made (at
// the scratch ply, which leaves the ply's own state alone).
int ConfirmMoveLegal(SearchBlock *block, int ply, int side, PackedMove move) {
  if (!VerifyStoredMove(block, ply, side, move)) return 0;
  block->ply_state[scratch_ply] = block->ply_state[ply];
  ApplyMove(block, scratch_ply, move, side);
  const int legal = !KingInCheck(block, side);
  RetractMove(block, scratch_ply, move, side);
  return legal;
}

int ClassifyMateState() {
  SearchBlock *block = search_blocks[0];
  PackedMove first;
  if (ListLegalMoves(block, 1, wtm, &first, 1) != &first) return 0;
  return KingInCheck(block, wtm) ? 2 : 1;
}

// side is the side to move. A position seen twice before is a third
// repetition; so is one seen more often (a claim that was not acted on).
int TestDrawClaim(const SearchBlock *block, int ply, int side) {
  if (block->ply_state[ply].fifty_moves > 99) return 2;
  const u64 key = block->position.hash_key;
  const u64 *keys = block->history_keys[side];
  int seen = 0;
  for (int i = 0; i < block->history_count[side]; i++) seen += keys[i] == key;
  return seen >= 2;
}

// side made the move that led to ply; the position now has the other side to
// move and is compared with the earlier positions of that side.
int DetectRepeatedPosition(const SearchBlock *block, int ply, int side) {
  if (block->ply_state[ply].fifty_moves > 99) return 1;
  const u64 key = block->position.hash_key;
  const int to_move = side ^ 1;
  const u64 *keys = block->history_keys[to_move];
  for (int i = 0; i < block->history_count[to_move]; i++)
    if (keys[i] == key) return 1;
  return 0;
}
