// Move generators and attack, pin, legality and draw tests.
#pragma once
#include "core/bitboard.h"
#include "core/board.h"

PackedMove *ListCaptureMoves(SearchBlock *block, int ply, int side, PackedMove *list);
PackedMove *ListQuietMoves(SearchBlock *block, int ply, int side, PackedMove *list);
PackedMove *ListEvasionMoves(SearchBlock *block, int ply, int side, PackedMove *list);
PackedMove *ListCheckingMoves(SearchBlock *block, int ply, int side, PackedMove *list);
int TestSquareAttacked(const SearchBlock *block, int square, int side);
int TestPinToKing(const SearchBlock *block, int side, int square);
int VerifyStoredMove(const SearchBlock *block, int ply, int side, PackedMove move);
// The legal moves of the side at ply in generation order, appended from list
// on; returns the new end. first_only stops after the first legal move.
PackedMove *ListLegalMoves(SearchBlock *block, int ply, int side, PackedMove *list, int first_only = 0);
int ConfirmMoveLegal(SearchBlock *block, int ply, int side, PackedMove move);
int ClassifyMateState();
// side is the side to move at ply: 2 fifty-move rule, 1 third repetition, 0 none.
int TestDrawClaim(const SearchBlock *block, int ply, int side);
// side made the move that led to ply; the position is compared with the
// earlier positions of the side now to move.
int DetectRepeatedPosition(const SearchBlock *block, int ply, int side);

// TestSquareAttacked in line, for the test after every move.
inline int SquareAttackedBy(const SearchBlock *block, int square, int side) {
  if (static_cast<unsigned>(square) > 63) return 0;
  const BoardState *pos = &block->position;
  const u64 men = pos->side_boards[side][0];
  if (pawn_attacks[side ^ 1][square] & pos->side_boards[side][pawn]) return 1;
  if (knight_attacks[square] & pos->side_boards[side][knight]) return 1;
  // Most sliders stand off the square's lines: no lookup for those.
  const u64 diagonal = pos->bishops_queens & men & diagonal_lines[square];
  const u64 straight = pos->rooks_queens & men & straight_lines[square];
  if (diagonal | straight) {
    const u64 occupied = pos->side_boards[0][0] | pos->side_boards[1][0];
    if (diagonal && (BishopAttacks(square, occupied) & diagonal)) return 1;
    if (straight && (RookAttacks(square, occupied) & straight)) return 1;
  }
  return (king_attacks[square] & pos->side_boards[side][king]) != 0;
}

// 1 when the side's king is attacked.
inline int KingInCheck(const SearchBlock *block, int side) {
  return SquareAttackedBy(block, block->position.king_square[side], side ^ 1);
}
