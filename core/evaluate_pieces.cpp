// Piece terms (square tables, outposts, mobility, files, tropism) and the
// king's safety, turned into a penalty through king_safety_table.
#include "core/bitboard.h"
#include "core/eval_shared.h"
#include "core/eval_terms.h"
#include "core/evaluate.h"

// These terms turn piece placement, mobility and king exposure into midgame and endgame amounts
// added to the block's two accumulators. While scoring, the piece functions also build
// king_tropism, a running count per attacking side, and ScoreKingSafety uses it with the pawn
// shelter to look up a penalty. So the king term for one side must come after the other side's
// piece terms and after its own ScoreQueens, which lowers the attacker's count. attack_material,
// all_pawns and the pawn entry must be filled in beforehand, and this table must have been built
// by BuildKingSafetyTable.
int king_safety_table[16][16];

namespace {

// Mobility rings: 1 the edge, 2 and 3 inside it, 4 the centre.
constexpr u64 RingMask(int ring) {
  u64 mask = 0;
  for (int square = 0; square < 64; square++) {
    int f = square & 7, r = square >> 3;
    int edge = f < 7 - f ? f : 7 - f;
    int rank_edge = r < 7 - r ? r : 7 - r;
    // The nearer edge decides the ring: c3 has distances 2 and 2 and lands in ring 3, while b4 has
    // 1 and 3 and lands in ring 2.
    if ((edge < rank_edge ? edge : rank_edge) + 1 == ring) mask |= 1ull << square;
  }
  return mask;
}
// The four masks are disjoint and cover the board, so a reachable square earns exactly one weight;
// the index is the ring minus one.
constexpr u64 ring_masks[4] = {RingMask(1), RingMask(2), RingMask(3), RingMask(4)};

// Rook file groups: a+h, b+g, c+f, d+e.
constexpr u64 file_a = 0x0101010101010101ull;
constexpr u64 file_groups[4] = {file_a | file_a << 7, file_a << 1 | file_a << 6, file_a << 2 | file_a << 5,
                                file_a << 3 | file_a << 4};

// White's bishop outposts, a1 first; Black reads it mirrored.
const int bishop_outpost[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 1, 2, 2, 2, 2, 1, 0,  //
    0, 3, 5, 5, 5, 5, 3, 0,  //
    0, 1, 3, 3, 3, 3, 1, 0,  //
    0, 0, 1, 1, 1, 1, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0};

// By the queen's distance to its own king.
const int queen_defence[8] = {2, 2, 2, 1, 0, 0, -1, -1};

// Squares as White sees them, with a1 = 0. They go through relative_square before use, so a7
// becomes a2 for Black.
constexpr int square_b6 = 41, square_a7 = 48, square_c7 = 50, square_f7 = 53, square_g6 = 46, square_h7 = 55;
constexpr int square_b8 = 57, square_g8 = 62;

inline int RingMobility(u64 squares, const int *weights) {
#if defined(__POPCNT__)
  return weights[0] * CountSetBits(squares & ring_masks[0]) + weights[1] * CountSetBits(squares & ring_masks[1]) +
         weights[2] * CountSetBits(squares & ring_masks[2]) + weights[3] * CountSetBits(squares & ring_masks[3]);
#else
  return NestedRingMobility(squares, weights);
#endif
}

// No enemy pawn can ever attack the square; the value grows when an own pawn
// holds it and again when no enemy minor piece can contest its colour.
inline int OutpostValue(const BoardState &p, int side, int q, int v) {
  int other = side ^ 1;
  // A zero table value ends the work early, so squares that are not outposts never earn the extras
  // below.
  if (!v || (adjacent_file_span[other][q] & p.side_boards[other][pawn])) return 0;
  int total = v;
  // Looking from the square as an enemy pawn would capture gives the squares from which own pawns
  // defend it. With v = 5, a defended outpost is worth 5 + 2 = 7, and 12 if no enemy knight or
  // bishop stands on a square of its colour.
  if (pawn_attacks[other][q] & p.side_boards[side][pawn]) {
    total += v / 2;
    u64 colour = square_colour[q] ? dark_squares : ~dark_squares;
    if (!((p.side_boards[other][knight] | p.side_boards[other][bishop]) & colour)) total += v;
  }
  return total;
}

inline void AddSideTotals(SearchBlock *block, int side, int mg, int eg) {
  block->eval_mid += SideSign(side) * mg;
  block->eval_end += SideSign(side) * eg;
}

}  // namespace

void ScoreKnights(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  int enemy_king = p.king_square[side ^ 1];
  u64 own = p.side_boards[side][0];
  int mg = 0, eg = 0;
  for (u64 set = p.side_boards[side][knight]; set; set &= set - 1) {
    int q = FindLowestBit(set);
    int outpost = OutpostValue(p, side, q, knight_outpost[side][q]);
    // The knight's own square is added to its targets, so even a fully hemmed-in knight gets one
    // ring weight. Enemy-occupied squares count, own-occupied ones do not.
    int mobility = RingMobility((knight_attacks[q] & ~own) | set_mask[q], knight_mobility);
    // The flat 12 makes mobility a signed term: a weighted sum below 12 costs points in both
    // phases.
    mg += knight_square_table[0][side][q] + outpost - 12 + mobility;
    eg += knight_square_table[1][side][q] + outpost - 12 + mobility;
    // Gated by the same attack_material flag under which ScoreKingSafety later reads this counter.
    if (block->attack_material[side]) block->king_tropism[side] += knight_king_tropism[SquareDistance(q, enemy_king)];
  }
  AddSideTotals(block, side, mg, eg);
}

void ScoreBishops(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  int other = side ^ 1;
  int enemy_king = p.king_square[other];
  u64 own = p.side_boards[side][0], occupied = own | p.side_boards[other][0];
  u64 enemy_pawns = p.side_boards[other][pawn];
  const int *rs = relative_square[side];
  // With two or more bishops, each of them uses the pair's weights; no separate pair bonus is
  // added here.
  const int *weights = p.piece_census[side][bishop] >= 2 ? bishop_pair_mobility : bishop_mobility;
  // Pawns of either colour count, but both wings must have at least one.
  bool wing_pawns = (block->all_pawns & files_a_to_c) && (block->all_pawns & files_f_to_h);
  int mg = 0, eg = 0;
  for (u64 set = p.side_boards[side][bishop]; set; set &= set - 1) {
    int q = FindLowestBit(set);
    int v = bishop_square_table[0][side][q], e = bishop_square_table[1][side][q];
    int outpost = OutpostValue(p, side, q, bishop_outpost[rs[q]]);
    v += outpost;
    e += outpost;
    // A bishop that went to the edge behind an enemy pawn, such as White's on a7 with a black pawn
    // on b6. One bishop can match only one of the four cases.
    if ((q == rs[square_a7] && (enemy_pawns & set_mask[rs[square_b6]])) ||
        (q == rs[square_b8] && (enemy_pawns & set_mask[rs[square_c7]])) ||
        (q == rs[square_h7] && (enemy_pawns & set_mask[rs[square_g6]])) ||
        (q == rs[square_g8] && (enemy_pawns & set_mask[rs[square_f7]]))) {
      v -= bishop_trapped;
      e -= bishop_trapped;
    }
    int mobility = RingMobility((BishopAttacks(q, occupied) & ~own) | set_mask[q], weights) - 16;
    v += mobility;
    e += mobility;
    if (wing_pawns) {
      v += bishop_wing_pawns[0];
      e += bishop_wing_pawns[1];
    }
    mg += v;
    eg += e;
    if (block->attack_material[side]) {
      // Own queens are lifted off the board so that a bishop lined up behind its queen still
      // counts. Hitting any square next to the enemy king is rated as distance 1, however far away
      // the bishop stands.
      u64 xray = BishopAttacks(q, occupied & ~p.side_boards[side][queen]);
      int d = (xray & king_attacks[enemy_king]) ? 1 : SquareDistance(q, enemy_king);
      block->king_tropism[side] += bishop_king_tropism[d];
    }
  }
  AddSideTotals(block, side, mg, eg);
}

void ScoreRooks(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  const PawnEntry &entry = block->pawn_cache;
  int other = side ^ 1;
  int own_king = p.king_square[side], enemy_king = p.king_square[other];
  u64 own = p.side_boards[side][0], occupied = own | p.side_boards[other][0];
  u64 own_pawns = p.side_boards[side][pawn], enemy_pawns = p.side_boards[other][pawn];
  u64 white_pawns = p.side_boards[white][pawn], black_pawns = p.side_boards[black][pawn];
  const int *rs = relative_square[side];
  // Files without pawns of either colour, once ScorePawnStructure has cleared the bits for both
  // sides. The bonus for an open file depends on how many there are.
  int open = byte_bit_count[entry.open_files];
  int mg = 0, eg = 0, mobility = 0;
  for (u64 set = p.side_boards[side][rook]; set; set &= set - 1) {
    int q = FindLowestBit(set);
    int file = File(q);
    u64 file_mask = file_masks[file];
    if (!(own_pawns & file_mask)) {
      if (!(enemy_pawns & file_mask)) {
        mg += rook_open_file[0][open][file];
        eg += rook_open_file[1][open][file];
      } else {
        mg += rook_half_open_file[0];
        eg += rook_half_open_file[1];
      }
    }
    if (relative_rank[side][Rank(q)] == 6) {
      mg += rook_on_7th[0];
      eg += rook_on_7th[1];
    }
    // Behind a passed pawn of either colour.
    if ((entry.passed_files[white] & (1 << file)) &&
        FindLowestBit(ray_plus8[q] & occupied) == FindHighestBit(white_pawns & file_mask)) {
      // The first man above the rook must be White's most advanced pawn on the file: with a rook
      // on d1 and pawns on d3 and d5, the d3 pawn intervenes and nothing is added.
      mg += rook_behind_passed_pawn[0];
      eg += rook_behind_passed_pawn[1];
    }
    // Black's pawns move down the board, so the ray and both bit searches are reversed.
    if ((entry.passed_files[black] & (1 << file)) &&
        FindHighestBit(ray_minus8[q] & occupied) == FindLowestBit(black_pawns & file_mask)) {
      mg += rook_behind_passed_pawn[0];
      eg += rook_behind_passed_pawn[1];
    }
    // Shut in on the back rank by its own uncastled king.
    if (relative_rank[side][Rank(own_king)] == 0 && relative_rank[side][Rank(q)] == 0) {
      int king_file = File(own_king);
      // Both men are on the side's first rank, so comparing mapped squares compares files. A king
      // on g1 with a rook on h1 pays; a king on the d or e file never does.
      if ((king_file <= 2 && rs[q] < rs[own_king]) || (king_file >= 5 && rs[q] > rs[own_king])) {
        mg -= rook_trapped;
        eg -= rook_trapped;
      }
    }
    u64 reach = (RookAttacks(q, occupied) & ~own) | set_mask[q];
#if defined(__POPCNT__)
    for (int group = 0; group < 4; group++) mobility += rook_mobility[group] * CountSetBits(reach & file_groups[group]);
#else
    mobility += RookGroupMobility(reach, q);
#endif
    // Taken off per rook, so a rook with little reach pulls the shared total down.
    mobility -= 16;
    if (block->attack_material[side]) {
      // Own rooks and queens are transparent here, so doubled rooks both press on the king.
      u64 xray = RookAttacks(q, occupied & ~(p.side_boards[side][queen] | p.side_boards[side][rook]));
      int d = (xray & king_attacks[enemy_king]) ? 1 : SquareDistance(q, enemy_king);
      block->king_tropism[side] += rook_king_tropism[d];
    }
  }
  // Scaled once on the sum for all rooks, truncating toward zero: 20 becomes 12 and -20 becomes
  // -12.
  mobility = mobility * 154 / 256;
  AddSideTotals(block, side, mg + mobility, eg + mobility);
}

void ScoreQueens(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  int other = side ^ 1;
  int own_king = p.king_square[side], enemy_king = p.king_square[other];
  int mg = 0, eg = 0;
  for (u64 set = p.side_boards[side][queen]; set; set &= set - 1) {
    int q = FindLowestBit(set);
    mg += queen_square_table[0][side][q];
    eg += queen_square_table[1][side][q];
    if (block->attack_material[side]) block->king_tropism[side] += queen_king_tropism[SquareDistance(q, enemy_king)];
    // A queen near her own king reduces the opponent's attack count, and one six or more steps
    // away raises it. This can push the count below zero, which ScoreKingSafety clamps.
    block->king_tropism[other] -= queen_defence[SquareDistance(q, own_king)];
  }
  AddSideTotals(block, side, mg, eg);
}

void ScoreKingSafety(SearchBlock *block, int ply, int side) {
  const BoardState &p = block->position;
  const PawnEntry &entry = block->pawn_cache;
  int other = side ^ 1;
  int k = p.king_square[side];
  u64 pawns = block->all_pawns;
  int e = 0;
  // With no pawns left the endgame king term stays zero; otherwise the square table follows the
  // wing or wings where pawns remain.
  if (pawns) {
    bool queen_side = (pawns & files_a_to_d) != 0, king_side = (pawns & files_e_to_h) != 0;
    if (queen_side && king_side)
      e = king_square_normal[side][k];
    else if (king_side)
      e = king_square_kside[side][k];
    else
      e = king_square_qside[side][k];
  }
  int m = 0;
  // Without attacking material on the other side the midgame part stays zero and the counter is
  // left untouched.
  if (block->attack_material[other]) {
    int t = 0;
    if (trojan_check && side == root_side && File(k) >= 4 && !(pawns & file_masks[7]) &&
        p.piece_census[other][rook] && p.piece_census[other][queen])
      t = -king_safety_trojan_threat;
    int rights = block->ply_state[ply].castle_rights[side];
    const u8(*zones)[2] = entry.king_zone_shelter;
    int defect;
    if (rights <= 0) {
      int file = File(k);
      // Without castling rights the king's file picks the zone: a-c gives 3, d gives 2, e gives 1
      // and f-h gives 0.
      int zone = file <= 2 ? 3 : file == 3 ? 2 : file == 4 ? 1 : 0;
      defect = zones[zone][side];
    } else {
      // A king that may still castle is judged by the best shelter it could reach, the centre zone
      // d-f included. Value 3 weighs both wings, 1 only the f-h side, and the remaining case only
      // the a-c side.
      if (rights == 3) {
        defect = zones[0][side] < zones[1][side] ? zones[0][side] : zones[1][side];
        if (zones[3][side] < defect) defect = zones[3][side];
      } else if (rights == 1) {
        defect = zones[0][side] < zones[1][side] ? zones[0][side] : zones[1][side];
      } else {
        defect = zones[3][side] < zones[1][side] ? zones[3][side] : zones[1][side];
      }
      // The right to castle is not yet a castled king, so even a perfect wing counts as defect 3.
      if (defect < 3) defect = 3;
    }
    // Enemy pawns at the king's door add to the attack.
    if (relative_rank[side][Rank(k)] <= 1 &&
        ((king_attacks[k] | king_attacks[SquareAhead(side, k)]) & p.side_boards[other][pawn]))
      block->king_tropism[other] += 3;
    // This is a reference, so the pawn addition and the clamping stay in the block; a second call
    // for the same side could add the 3 again.
    int &tropism = block->king_tropism[other];
    if (tropism < 0) tropism = 0;
    if (tropism > 15) tropism = 15;
    // Shelter values can reach 255, but the table has only 16 rows.
    if (defect > 15) defect = 15;
    m = t - king_safety_table[defect][tropism];
  }
  block->eval_mid += SideSign(side) * m;
  block->eval_end += SideSign(side) * e;
}

// Shelter and tropism act as percentages that compound, so together they cost more than their sum.
// Inputs of 20 and 50 give 120 * 150 / 100 - 100 = 80, then 80 * 180 / 100 = 144, against 36 and
// 90 alone. Run it again after changing either input array, since evaluation reads only the
// finished table.
void BuildKingSafetyTable() {
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++)
      king_safety_table[i][j] =
          ((king_safety_pawn_shield[i] + 100) * (king_safety_tropism[j] + 100) / 100 - 100) * 180 / 100;
}
