// Move generators and attack, pin, legality and draw tests.
#pragma once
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

// 1 when the side's king is attacked.
inline int KingInCheck(const SearchBlock *block, int side) {
  return TestSquareAttacked(block, block->position.king_square[side], side ^ 1);
}
