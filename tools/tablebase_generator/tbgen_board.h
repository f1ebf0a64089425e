// The generator's own chess: a material's men, their placements, legality,
// moves and retracted moves. It shares nothing with the engine, so that the
// tables it makes can check the engine's tablebase code.
#pragma once
#include <cstdint>

namespace tbgen {

constexpr int max_men = 6;  // kings included
constexpr int men_white = 0, men_black = 1;
enum ManType { man_none = 0, man_pawn = 1, man_knight, man_bishop, man_rook, man_queen, man_king };

// Men in a fixed order: white king, black king, then White's men strongest
// first, then Black's. White is the table's first side.
struct Material {
  char name[8];
  int men;
  int type[max_men];
  int colour[max_men];
  bool pawns[2];  // per colour
};

// False for a text that is no table name: "k", the first side's men
// strongest first, "k", the other side's ("kqkr", "kpk"); at most four men
// besides the kings, and at least one ("kk" holds no table).
bool ParseMaterial(const char *name, Material *m);
// The name with White's and Black's men exchanged ("kqkr" -> "krkq").
void SwappedName(const char *name, char *out);
// The name of the men given (any order), White's men first.
void NameOfMen(int count, const int *type, const int *colour, char *out);

// A placement and side to move; `pushed` is the man that just advanced two
// squares (only when a pawn of the side to move stands beside it), else -1.
struct Placement {
  int stm;
  int sq[max_men];
  int pushed;
};

inline int FileOf(int s) { return s & 7; }
inline int RankOf(int s) { return s >> 3; }

// The placement itself: distinct squares, pawns off the first and last
// ranks, kings apart and the side not to move not in check.
bool PlacementLegal(const Material &m, const Placement &p);
bool InCheck(const Material &m, const int *sq, int colour);
// True when a pawn of the side to move stands beside man j (a pawn of the
// other side on its double-step rank) and the two squares it crossed are
// empty: the placement then has an e.p. node for j.
bool EpCandidate(const Material &m, const Placement &p, int j);

struct Move {
  int man;
  int to;
  int captured;   // man index, or -1
  int promotion;  // new type, or 0
  bool double_step;
};

// Every legal move of the side to move (e.p. captures too, when p.pushed is
// set); f(const Move &, const int *squares_after) with the captured man's
// square -1.
template <class F>
void ForEachMove(const Material &m, const Placement &p, F f);
// Every placement from which one legal non-capturing, non-promoting move
// leads to p; with pushed set on a predecessor that is an e.p. node.
template <class F>
void ForEachPredecessor(const Material &m, const Placement &p, F f);

}  // namespace tbgen

#include "tools/tablebase_generator/tbgen_board_impl.h"
