// Move text in (SAN, coordinates, castling spellings) and out (SAN).
#pragma once
#include "core/board.h"

extern int long_output;  // "output long": FormatMoveSan writes the long form
extern PackedMove ponder_root_moves[256];
extern int ponder_root_move_count;

PackedMove ParseMoveText(SearchBlock *block, char *text, int ply, int side, int silent, int use_ponder_list);
PackedMove ParseCoordinateMove(SearchBlock *block, char *text, int ply, int side, int silent, int use_ponder_list);
const char *FormatMoveSan(SearchBlock *block, PackedMove move, int ply, int side);
int TrialParsePiece(SearchBlock *block, const char *text, int ply, int side);
