// Pawn evaluation: the structure (cached per pawn configuration), passed
// pawns (every evaluation: they depend on kings and pieces) and races.
#include <cstdlib>
#include "core/bitboard.h"
#include "core/eval_shared.h"
#include "core/eval_terms.h"
#include "core/evaluate.h"

namespace {

// By the pawn's rank relative to its side (index 1 = 2nd rank).
const int candidate_passer_mg[8] = {0, 4, 4, 8, 16, 36, 0, 0};
const int candidate_passer_eg[8] = {0, 9, 9, 16, 32, 48, 0, 0};
// By the enemy pawn's rank relative to the defending side.
const int pawn_storm_value[8] = {0, 0, 3, 2, 1, 0, 0, 0};

// King zones: files f-h, d-f, c-e, a-c.
const int zone_first_file[4] = {5, 3, 2, 0};

inline u64 FileAhead(int side, int square) { return side ? ray_plus8[square] : ray_minus8[square]; }
// The most advanced of a side's pawns in a (non-empty) set.
inline int LeadingSquare(int side, u64 set) { return (side ? FindHighestBit(set) : FindLowestBit(set)) & 63; }

int ZoneShelter(int side, int zone, u64 own, u64 enemy) {
  int v = 0;
  u64 second_rank = rank_masks[relative_rank[side][1]], third_rank_mask = rank_masks[relative_rank[side][2]];
  for (int file = zone_first_file[zone]; file < zone_first_file[zone] + 3; file++) {
    u64 mask = file_masks[file];
    if (!((own | enemy) & mask)) {
      v += king_safe_open_file[file];
      continue;
    }
    if (!(enemy & mask))
      v += king_safe_half_open_file[file] / 2;
    else  // the storming pawn nearest the defender's back rank
      v += pawn_storm_value[relative_rank[side][Rank(side ? FindLowestBit(enemy & mask) : FindHighestBit(enemy & mask))]];
    u64 shield = own & mask;
    if (!shield)
      v += king_safe_half_open_file[file];
    else if (shield & second_rank)
      v += 0;
    else if (shield & third_rank_mask)
      v += 1;
    else
      v += 2;
  }
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

}  // namespace

void ScorePawnStructure(SearchBlock *block, int side) {
  PawnEntry &entry = block->pawn_cache;
  const BoardState &p = block->position;
  int other = side ^ 1;
  u64 own = p.side_boards[side][pawn], enemy = p.side_boards[other][pawn], all = own | enemy;
  entry.pawn_files[side] = 0;
  entry.passed_files[side] = 0;
  entry.candidate_files[side] = 0;
  int mg = 0, eg = 0;

  // Squares each pawn can reach without being outnumbered by enemy pawns.
  u64 reach = 0;
  for (u64 set = own; set; set &= set - 1) {
    int square = FindLowestBit(set);
    entry.pawn_files[side] |= 1 << File(square);
    for (int current = square;;) {
      if (relative_rank[side][Rank(current)] == 6) break;
      reach |= set_mask[current];
      int next = SquareAhead(side, current);
      if (all & set_mask[next]) break;
      if (CountSetBits(pawn_attacks[side][next] & enemy) > CountSetBits(pawn_attacks[other][next] & own)) break;
      current = next;
    }
  }

  for (u64 set = own; set; set &= set - 1) {
    int q = FindLowestBit(set);
    int file = File(q);
    int relative = relative_rank[side][Rank(q)];
    entry.open_files &= ~(1 << file);
    mg += pawn_square_table[0][side][q];
    eg += pawn_square_table[1][side][q];
    bool isolated = !(adjacent_files[q] & own);
    bool enemy_on_file = (enemy & file_masks[file]) != 0;
    if (isolated) {
      mg -= pawn_isolated[0];
      eg -= pawn_isolated[1];
      if (!enemy_on_file) {
        mg -= pawn_isolated[0] / 2;
        eg -= pawn_isolated[1] / 2;
      }
    } else {
      // Weak: it can neither advance to a square its neighbours hold nor be
      // reached from behind by one of them.
      bool supported = false;
      for (u64 front = FileAhead(side, q) & reach; front; front &= front - 1) {
        int square = FindLowestBit(front);
        int defenders = CountSetBits(pawn_attacks[other][square] & own);
        if (defenders >= 1 && defenders >= CountSetBits(pawn_attacks[side][square] & enemy)) {
          supported = true;
          break;
        }
      }
      if (!supported && !(pawn_attacks[other][q] & reach)) {
        mg -= pawn_weak[0];
        eg -= pawn_weak[1];
        if (!enemy_on_file) mg -= pawn_weak[0] / 2;
      }
      if (CountSetBits(own & file_masks[file]) > 1) {
        mg -= doubled_pawn[0];
        eg -= doubled_pawn[1];
      }
      if (rank_neighbours[q] & own) {
        mg += pawn_duo[0];
        eg += pawn_duo[1];
      }
    }
    if (!(passed_mask[side][q] & enemy)) {
      entry.passed_files[side] |= 1 << file;
    } else if (!enemy_on_file && !isolated && !(pawn_attacks[side][q] & enemy)) {
      // Candidate: walk forward while the pawn's supporters can cover it.
      int current = q, cover = 0, attackers = 1;
      for (;;) {
        if (relative_rank[side][Rank(current)] == 6) break;
        int next = SquareAhead(side, current);
        if (all & set_mask[next]) break;
        cover = CountSetBits(pawn_attacks[other][current] & reach);
        attackers = CountSetBits(pawn_attacks[side][current] & enemy);
        if (attackers > 0) break;
        current = next;
      }
      if (attackers <= cover && !(passed_mask[side][SquareAhead(side, current)] & enemy)) {
        entry.candidate_files[side] |= 1 << file;
        mg += candidate_passer_mg[relative];
        eg += candidate_passer_eg[relative];
      }
    }
    // Hidden passer: a neighbour's advance would break through.
    if (relative == 5 && (enemy & set_mask[SquareAhead(side, q)])) {
      bool right = file < 7 && (own & set_mask[relative_square[side][32 + file + 1]]) &&
                   !(enemy & flank_right[side][file]);
      bool left = file > 0 && (own & set_mask[relative_square[side][32 + file - 1]]) &&
                  !(enemy & flank_left[side][file]);
      if (right || left) {
        mg += hidden_passed_pawn[0];
        eg += hidden_passed_pawn[1];
      }
    }
  }

  for (int zone = 0; zone < 4; zone++) entry.king_zone_shelter[zone][side] = (u8)ZoneShelter(side, zone, own, enemy);
  entry.mg_score += SideSign(side) * mg;
  entry.eg_score += SideSign(side) * eg;
}

void ScorePassedPawns(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  const PawnEntry &entry = block->pawn_cache;
  int other = side ^ 1;
  u64 own = p.side_boards[side][pawn];
  int own_king = p.king_square[side], enemy_king = p.king_square[other];
  int files = entry.passed_files[side];
  int mg = 0, eg = 0;
  for (int left = files; left; left &= left - 1) {
    int file = LowestSquare(static_cast<u64>(left));
    int q = LeadingSquare(side, own & file_masks[file]);
    int rank = Rank(q);
    int r = relative_rank[side][rank];
    int w = (r - 2) * (r - 1);
    if (w < 0) w = 0;
    mg += passed_pawn_value[0][side][rank];
    eg += passed_pawn_value[1][side][rank];
    if (side_neighbours[q] & own) {
      mg += connected_passed_pawn[0] * w;
      eg += connected_passed_pawn[1] * w;
    }
    int ahead = SquareAhead(side, q);
    if (p.side_boards[other][0] & set_mask[ahead]) {
      mg -= blockading_passed_pawn[0][side][rank];
      eg -= blockading_passed_pawn[1][side][rank];
    }
    eg += (SquareDistance(enemy_king, ahead) - SquareDistance(own_king, ahead)) * w;
  }
  if (!p.piece_census[other][0] && byte_span[files] > 0) {
    mg += (byte_span[files] - 1) * split_passed_pawn[0];
    eg += (byte_span[files] - 1) * split_passed_pawn[1];
  }
  if (outside_passer_table[files][entry.pawn_files[other]]) {
    mg += outside_passed_pawn[0];
    eg += outside_passed_pawn[1];
  }
  block->eval_mid += SideSign(side) * mg;
  block->eval_end += SideSign(side) * eg;
}

// Kings on neighbouring ranks count as holding it; otherwise the side not
// to move holds the opposition when both distances are even, and the side
// to move can take it with one king step when either distance is odd.
int TestKingOpposition(int flag, int king, int other_king) {
  int df = abs(File(king) - File(other_king)), dr = abs(Rank(king) - Rank(other_king));
  if (dr < 2) return 1;
  if (!flag) return !(df & 1) && !(dr & 1);
  return (df & 1) || (dr & 1);
}

void ScorePawnRaces(SearchBlock *block, int side_wtm) {
  const BoardState &p = block->position;
  const PawnEntry &entry = block->pawn_cache;
  int best[2] = {8, 8}, race_flag[2] = {0, 0};
  for (int side = black; side <= white; side++) {
    int other = side ^ 1;
    u64 own = p.side_boards[side][pawn];
    int own_king = p.king_square[side], enemy_king = p.king_square[other];
    // King and pawns against a bare king.
    if (own && !p.side_boards[other][pawn] && !p.piece_census[side][0] && !p.piece_census[other][0]) {
      for (u64 set = own; set; set &= set - 1) {
        int q = FindLowestBit(set);
        int ranks_ahead = side ? Rank(own_king) - Rank(q) : Rank(q) - Rank(own_king);
        if (ranks_ahead <= 0) continue;
        int file = File(q);
        if (file == 0 || file == 7) {
          int promotion = relative_square[side][56 + file];
          if (File(own_king) == (file == 0 ? 1 : 6) &&
              SquareDistance(own_king, promotion) < SquareDistance(enemy_king, promotion)) {
            block->eval_end += SideSign(side) * pawn_can_promote;
            return;
          }
          continue;
        }
        if (SquareDistance(own_king, q) < SquareDistance(enemy_king, q) &&
            (ranks_ahead >= 2 || relative_rank[side][Rank(own_king)] == 5)) {
          block->eval_end += SideSign(side) * pawn_can_promote;
          return;
        }
        if (ranks_ahead == 1 && TestKingOpposition(side_wtm == side, own_king, enemy_king)) {
          block->eval_end += SideSign(side) * pawn_can_promote;
          return;
        }
      }
    }
    // Passed pawns the enemy king cannot catch. race_flag: whether the
    // enemy king's catching of a passer depends on the side to move, taken
    // over all of them so that the order of the files does not matter.
    int files = entry.passed_files[side];
    if (!p.piece_census[other][0] && files) {
      race_flag[other] = 0;
      for (int file = 0; file < 8; file++) {
        if (!(files & (1 << file))) continue;
        int q = LeadingSquare(side, own & file_masks[file]);
        if ((pawn_square_masks[side][0][q] ^ pawn_square_masks[side][1][q]) & set_mask[enemy_king]) race_flag[other] = 1;
        if (pawn_square_masks[side][side_wtm][q] & set_mask[enemy_king]) continue;
        int n = side ? 7 - Rank(q) : Rank(q);
        if (FileAhead(side, q) & set_mask[own_king]) n = (file == 0 || file == 7) ? 100 : n + 1;
        if (relative_rank[side][Rank(q)] == 1) n--;
        if (n < best[side]) best[side] = n;
      }
    }
  }
  int b = best[white], a = best[black];
  if (b == 8 && a == 8) return;
  if (race_flag[black] && race_flag[white]) return;
  if (b < 8 && a == 8)
    block->eval_end += pawn_can_promote + 10 * (5 - b);
  else if (a < 8 && b == 8)
    block->eval_end -= pawn_can_promote + 10 * (5 - a);
  else if (b < a && race_flag[white] && !race_flag[black])
    block->eval_end += pawn_can_promote + 10 * (5 - b);
  else if (a < b && race_flag[black] && !race_flag[white])
    block->eval_end -= pawn_can_promote + 10 * (5 - a);
}
