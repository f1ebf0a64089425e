// State and tables that the evaluation driver and the pawn and piece
// scorers share.
#include "core/eval_shared.h"

int trojan_check;
// A constant expression, so the 65 by 65 table is filled at compile time and static initialisers
// elsewhere can already read it; the header's extern declaration gives it external linkage.
constexpr SquareDistances square_distances;
int root_side = 1;

#define COLOUR_RANK_EVEN 1, 0, 1, 0, 1, 0, 1, 0
#define COLOUR_RANK_ODD 0, 1, 0, 1, 0, 1, 0, 1
const i8 square_colour[64] = {COLOUR_RANK_EVEN, COLOUR_RANK_ODD, COLOUR_RANK_EVEN, COLOUR_RANK_ODD,
                              COLOUR_RANK_EVEN, COLOUR_RANK_ODD, COLOUR_RANK_EVEN, COLOUR_RANK_ODD};
#undef COLOUR_RANK_EVEN
#undef COLOUR_RANK_ODD

#define SQUARE_ROW(r) r * 8, r * 8 + 1, r * 8 + 2, r * 8 + 3, r * 8 + 4, r * 8 + 5, r * 8 + 6, r * 8 + 7
// Black's half starts with row 7, so Black's e4 (28) maps to row 4, file 4, which is 36 (e5).
const int relative_square[2][64] = {
    {SQUARE_ROW(7), SQUARE_ROW(6), SQUARE_ROW(5), SQUARE_ROW(4), SQUARE_ROW(3), SQUARE_ROW(2), SQUARE_ROW(1),
     SQUARE_ROW(0)},
    {SQUARE_ROW(0), SQUARE_ROW(1), SQUARE_ROW(2), SQUARE_ROW(3), SQUARE_ROW(4), SQUARE_ROW(5), SQUARE_ROW(6),
     SQUARE_ROW(7)}};
#undef SQUARE_ROW
const int relative_rank[2][8] = {{7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}};
