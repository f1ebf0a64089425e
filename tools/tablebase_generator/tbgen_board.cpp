/*
 * Builds the attack and line tables once, turns table names into man lists and back, and decides
 * whether a placement is legal or has an e.p. node. The legality tests read the tables through the
 * header's inline helpers, and the retraction loop in that header calls back into the tests here.
 * The king tests rely on men 0 and 1 being the white and black king, so a colour doubles as the
 * index of its king.
 */
#include "tools/tablebase_generator/tbgen_board.h"
#include <utility>
#include <cstdlib>
#include <cstring>

namespace tbgen {

Geometry::Geometry() {
  memset(this, 0, sizeof *this);
  for (int a = 0; a < 64; a++) {
    int x = To88(a);
    for (int st : knight_steps)
      if (!Off88(x + st)) knight[a] |= Bit(From88(x + st));
    for (int st : king_steps)
      if (!Off88(x + st)) king[a] |= Bit(From88(x + st));
    for (int df = -1; df <= 1; df += 2) {
      if (!Off88(x + 16 + df)) pawn_attacks[men_white][a] |= Bit(From88(x + 16 + df));
      if (!Off88(x - 16 + df)) pawn_attacks[men_black][a] |= Bit(From88(x - 16 + df));
    }
    for (int kind = 1; kind <= 2; kind++) {
      const int *steps = kind == 1 ? diagonal_steps : straight_steps;
      for (int i = 0; i < 4; i++) {
        uint64_t passed = 0;
        for (int y = x + steps[i]; !Off88(y); y += steps[i]) {
          line[a][From88(y)] = uint8_t(kind);
          // The set is stored before the square itself is added, so both ends stay out of it: from
          // a1 to d1 it holds b1 and c1 only.
          between[a][From88(y)] = passed;
          passed |= Bit(From88(y));
        }
      }
    }
  }
}
const Geometry geometry;

namespace {
int LetterType(char c) {
  const char *letters = "pnbrq";
  // strchr also matches the terminating zero, so a zero character has to be ruled out first. The
  // position in the string plus one equals the ManType value.
  const char *at = c ? strchr(letters, c) : nullptr;
  return at ? int(at - letters) + 1 : 0;
}
char TypeLetter(int t) { return "?pnbrq"[t]; }
}  // namespace

bool ParseMaterial(const char *name, Material *m) {
  memset(m, 0, sizeof *m);
  size_t n = strlen(name);
  if (n < 3 || n > 7 || name[0] != 'k') return false;
  const char *second = strchr(name + 1, 'k');
  if (!second) return false;
  m->type[0] = m->type[1] = man_king;
  m->colour[0] = men_white, m->colour[1] = men_black;
  m->men = 2;
  for (int side = 0; side < 2; side++) {
    const char *from = side == 0 ? name + 1 : second + 1;
    const char *to = side == 0 ? second : name + n;
    int last = man_queen;
    for (const char *c = from; c < to; c++) {
      int t = LetterType(*c);
      // A third "k" fails here too, because LetterType knows no king. On failure *m stays partly
      // filled and its name empty.
      if (!t || t > last || m->men == max_men) return false;  // strongest first
      last = t;
      m->type[m->men] = t;
      m->colour[m->men] = side;
      m->men++;
      if (t == man_pawn) m->pawns[side] = true;
    }
  }
  if (m->men == 2) return false;
  strcpy(m->name, name);
  return true;
}

void SwappedName(const char *name, char *out) {
  // The name must contain a second "k", and out needs room for the whole name and its terminator.
  const char *second = strchr(name + 1, 'k');
  size_t first_len = size_t(second - name);
  strcpy(out, second);
  strncat(out, name, first_len);
}

void NameOfMen(int count, const int *type, const int *colour, char *out) {
  int n = 0;
  for (int side = 0; side < 2; side++) {
    int t[max_men], k = 0;
    for (int i = 0; i < count; i++)
      if (colour[i] == side && type[i] != man_king) t[k++] = type[i];
    for (int i = 1; i < k; i++)  // strongest first
      for (int j = i; j > 0 && t[j] > t[j - 1]; j--) std::swap(t[j], t[j - 1]);
    out[n++] = 'k';
    for (int i = 0; i < k; i++) out[n++] = TypeLetter(t[i]);
  }
  out[n] = 0;
}

bool InCheck(const Material &m, const int *sq, int colour) {
  return SquareAttacked(m, sq, Occupancy(m, sq), sq[colour], 1 - colour);
}

bool PlacementLegal(const Material &m, const Placement &p) {
  uint64_t occ = 0;
  for (int i = 0; i < m.men; i++) {
    if (occ & Bit(p.sq[i])) return false;
    occ |= Bit(p.sq[i]);
    if (m.type[i] == man_pawn && (RankOf(p.sq[i]) == 0 || RankOf(p.sq[i]) == 7)) return false;
  }
  if (geometry.king[p.sq[0]] >> p.sq[1] & 1) return false;
  // The side to move may be in check; only the king of the side that has just moved must not be
  // attacked. Every man must be on the board, since Bit() cannot take -1.
  return !SquareAttacked(m, p.sq, occ, p.sq[1 - p.stm], p.stm);
}

bool EpCandidate(const Material &m, const Placement &p, int j) {
  int s = p.stm, x = 1 - s;
  if (m.type[j] != man_pawn || m.colour[j] != x) return false;
  int at = p.sq[j];
  if (RankOf(at) != (x == men_white ? 3 : 4)) return false;
  int back = x == men_white ? -8 : 8;
  uint64_t occ = Occupancy(m, p.sq);
  // For a white pawn on e4 (28) these are e3 (20) and e2 (12). Whether the e.p. capture would be
  // legal is not tested.
  if ((occ & Bit(at + back)) || (occ & Bit(at + 2 * back))) return false;
  for (int i = 0; i < m.men; i++)
    if (m.type[i] == man_pawn && m.colour[i] == s && RankOf(p.sq[i]) == RankOf(at) &&
        std::abs(FileOf(p.sq[i]) - FileOf(at)) == 1)
      return true;
  return false;
}

}  // namespace tbgen
