// The evaluation driver: material, winning chances, the pawn-table path,
// development, the lazy exit, the blend and the draw scalings.
#include "core/evaluate.h"
#include <cstring>
#include "core/bitboard.h"
#include "core/eval_terms.h"
#include "core/hash_table.h"
#include "core/output.h"
#include "core/smp.h"
#include "core/zobrist.h"

int trojan_check_previous;
int side_draw_value[2];

// Indexed by the losing king's square, a1 first (the table is symmetric).
const int mate_drive_table[64] = {
    200, 180, 160, 140, 140, 160, 180, 200,  //
    180, 160, 140, 120, 120, 140, 160, 180,  //
    160, 140, 120, 100, 100, 120, 140, 160,  //
    140, 120, 100, 100, 100, 100, 120, 140,  //
    140, 120, 100, 100, 100, 100, 120, 140,  //
    160, 140, 120, 100, 100, 120, 140, 160,  //
    180, 160, 140, 120, 120, 140, 160, 180,  //
    200, 180, 160, 140, 140, 160, 180, 200};

// King, bishop and knight against king: drive the king to a corner of the
// bishop's colour. a1 first.
const i8 bishop_knight_tables[2][64] = {
    {
        // light corners a8, h1
        30, 40, 50, 60, 70, 80, 90, 99,  //
        40, 30, 40, 50, 60, 70, 80, 90,  //
        50, 40, 30, 40, 50, 60, 70, 80,  //
        60, 50, 40, 30, 40, 50, 60, 70,  //
        70, 60, 50, 40, 30, 40, 50, 60,  //
        80, 70, 60, 50, 40, 30, 40, 50,  //
        90, 80, 70, 60, 50, 40, 30, 40,  //
        99, 90, 80, 70, 60, 50, 40, 30,
    },
    {
        // dark corners a1, h8
        99, 90, 80, 70, 60, 50, 40, 30,  //
        90, 80, 70, 60, 50, 40, 30, 40,  //
        80, 70, 60, 50, 40, 30, 40, 50,  //
        70, 60, 50, 40, 30, 40, 50, 60,  //
        60, 50, 40, 30, 40, 50, 60, 70,  //
        50, 40, 30, 40, 50, 60, 70, 80,  //
        40, 30, 40, 50, 60, 70, 80, 90,  //
        30, 40, 50, 60, 70, 80, 90, 99,
    }};

namespace {

constexpr int square_a1 = 0, square_b1 = 1, square_g1 = 6, square_h1 = 7;
constexpr int square_c2 = 10, square_c3 = 18, square_d4 = 27, square_e4 = 28;

int Units(const SearchBlock *block, int side) { return block->position.piece_census[side][0]; }
int Census(const SearchBlock *block, int side, int kind) { return block->position.piece_census[side][kind]; }

// Pawn-table entries are shared by the threads without a lock. The key
// stored in the table is the pawn key XOR the data words, so an entry whose
// words come from two different stores never passes as valid.
static_assert(sizeof(PawnEntry) == 32, "a pawn entry is the key and three data words");
u64 PawnEntryCheck(const PawnEntry *entry) {
  u64 words[3];
  memcpy(words, reinterpret_cast<const char *>(entry) + sizeof(u64), sizeof words);
  return words[0] ^ words[1] ^ words[2];
}

}  // namespace

namespace {

// The census as plain integers: read once, so that the stores into the
// accumulators (which may alias bytes) do not force the counts to be read again.
struct CensusCounts {
  int count[2][7];  // [side][0] piece units, [side][1..6] men by kind
};
inline CensusCounts ReadCensus(const SearchBlock *block) {
  CensusCounts c;
  for (int side = 0; side < 2; side++)
    for (int kind = 0; kind < 7; kind++) c.count[side][kind] = block->position.piece_census[side][kind];
  return c;
}

// One side's share of the material term: knights lose and rooks gain value
// as pawns leave the board; the bishop pair and the queen's partners count.
inline int PawnCountAdjustment(const CensusCounts &c, int side) {
  const int *own = c.count[side];
  int pawns = c.count[white][pawn] + c.count[black][pawn];
  int a = 0;
  if (own[knight] == 1)
    a = 2 * pawns - 16;
  else if (own[knight] >= 2)
    a = 2 * pawns - 27;
  if (own[bishop] >= 2) a += 13;
  if (own[queen] >= 1)
    a += pawns + c.count[white][knight] + c.count[white][bishop] + c.count[black][knight] + c.count[black][bishop];
  a += 2 * own[rook] * (16 - pawns);
  return SideSign(side) * a;
}

// Enough material to attack a king: a queen and 14 units, or two rooks and 16.
inline int HasAttackMaterial(const CensusCounts &c, int side) {
  const int *own = c.count[side];
  return (own[queen] && own[0] >= 14) || (own[rook] >= 2 && own[0] >= 16);
}

void ScoreMaterialFrom(SearchBlock *block, const CensusCounts &c, int side_wtm) {
  int material = block->position.material_evaluation;
  int mg = side_wtm ? material + wtm_bonus[0] : material - wtm_bonus[0];
  int eg = side_wtm ? material + wtm_bonus[1] : material - wtm_bonus[1];
  int adjustment = PawnCountAdjustment(c, white) + PawnCountAdjustment(c, black);
  // Pieces traded for pieces of another kind: the side left with more
  // units gains, unless the gap is exactly 2 (the exchange).
  int heavy = 2 * (c.count[white][queen] - c.count[black][queen]) + (c.count[white][rook] - c.count[black][rook]);
  int minor = (c.count[white][knight] + c.count[white][bishop]) - (c.count[black][knight] + c.count[black][bishop]);
  int unit_gap = c.count[white][0] - c.count[black][0];
  if ((heavy || minor) && unit_gap != 2 && unit_gap != -2 && unit_gap != 0) {
    int bonus = unit_gap > 0 ? bad_trade_bonus : -bad_trade_bonus;
    mg += bonus;
    eg += bonus;
  }
  block->eval_mid += mg + adjustment;
  block->eval_end += eg + adjustment;
}

}  // namespace

void AdjustMaterialByPawns(SearchBlock *block, int side) {
  int a = PawnCountAdjustment(ReadCensus(block), side);
  block->eval_mid += a;
  block->eval_end += a;
}

void ScoreMaterial(SearchBlock *block, int side_wtm) { ScoreMaterialFrom(block, ReadCensus(block), side_wtm); }

int AssessWinningChances(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  int other = side ^ 1;
  int units = Units(block, side), other_units = Units(block, other);
  u64 pawns = p.side_boards[side][pawn];
  int other_king = p.king_square[other];
  if (!pawns) {
    if (units < 4) return 0;
    if (units - other_units < 4 && (set_mask[other_king] & inner_squares)) return 0;
    if (units == 6 && other_units == 3 && (Census(block, side, knight) || !Census(block, other, knight))) return 0;
    if (units == 6 && !Census(block, side, bishop) && !Census(block, other, pawn) && !other_units) return 0;
    return 1;
  }
  if ((pawns & inner_files) || units > 3 || (units == 3 && Census(block, side, knight)) ||
      (units == 0 && (pawns & file_masks[0]) && (pawns & file_masks[7])))
    return 1;
  if (units == 3 && Census(block, side, bishop)) {
    if (other_units) return 1;
    int bishop_square = FindLowestBit(p.side_boards[side][bishop]);
    // The bishop controls the rook pawn's promotion square.
    u64 good_file = square_colour[bishop_square] ? file_masks[side ? 7 : 0] : file_masks[side ? 0 : 7];
    if (pawns & good_file) return 1;
  }
  if ((pawns & file_masks[0]) && (pawns & file_masks[7])) return 1;
  int file = (pawns & file_masks[0]) ? 0 : 7;
  int corner = relative_square[side][56 + file];
  int k = SquareDistance(other_king, corner) - (wtm != side ? 1 : 0);
  if (k <= 1) return 0;
  int tempo = wtm == side ? 1 : 0;
  u64 file_pawns = pawns & file_masks[file];
  int leader = side ? FindHighestBit(file_pawns) : FindLowestBit(file_pawns);
  int pawn_ranks = side ? 7 - Rank(leader) : Rank(leader);
  if (SquareDistance(p.king_square[side], corner) - tempo < k - 1 || pawn_ranks - tempo < k - 1) return 1;
  return 0;
}

int ComputeWinningChances(SearchBlock *block) {
  int can_win = white_can_win | black_can_win;
  int white_units = Units(block, white), black_units = Units(block, black);
  if (white_units >= 13 || black_units >= 13) return can_win;
  const BoardState &p = block->position;
  if (!white_units && !black_units && (p.side_boards[white][pawn] & inner_files) &&
      (p.side_boards[black][pawn] & inner_files))
    return can_win;
  int heavy = 2 * (Census(block, white, queen) - Census(block, black, queen)) +
              (Census(block, white, rook) - Census(block, black, rook));
  int minor = (Census(block, black, knight) + Census(block, black, bishop)) -
              (Census(block, white, knight) + Census(block, white, bishop));
  if ((heavy == 1 || heavy == -1) && heavy == minor) {
    // Exchange up against a minor piece: no win without pawns.
    if (!Census(block, black, pawn)) can_win &= ~black_can_win;
    if (!Census(block, white, pawn)) can_win &= ~white_can_win;
    if (!can_win) return can_win;
  }
  if (!AssessWinningChances(block, white)) can_win &= ~white_can_win;
  if (!AssessWinningChances(block, black)) can_win &= ~black_can_win;
  return can_win;
}

void LoadPawnEntry(SearchBlock *block) {
  u64 key = block->position.pawn_hash_key;
  if (key == block->pawn_cache.key) return;
  PawnEntry *slot = pawn_table ? pawn_table + (key & (u64)(u32)pawn_mask) : nullptr;
  if (slot) {
    PawnEntry copy;
    memcpy(&copy, slot, sizeof copy);
    if ((copy.key ^ PawnEntryCheck(&copy)) == key) {
      copy.key = key;
      memcpy(&block->pawn_cache, &copy, sizeof copy);
      return;
    }
  }
  PawnEntry &cache = block->pawn_cache;
  memset(&cache, 0, sizeof cache);
  cache.key = key;
  cache.open_files = 0xff;
  ScorePawnStructure(block, black);
  ScorePawnStructure(block, white);
  if (slot) {
    PawnEntry stored;
    memcpy(&stored, &cache, sizeof stored);
    stored.key = key ^ PawnEntryCheck(&stored);
    memcpy(slot, &stored, sizeof stored);
  }
}

void ForgetPawnScores() {
  if (pawn_table) memset(static_cast<void *>(pawn_table), 0, (size_t)pawn_entry_count * sizeof(PawnEntry));
  for (SearchBlock *block : search_blocks)
    if (block) block->pawn_cache.key = 0;
}

void ScoreMatingDrive(SearchBlock *block, int side) {
  const BoardState &p = block->position;
  int loser = side ^ 1;
  int loser_king = p.king_square[loser];
  int v;
  if (!Units(block, loser) && Units(block, side) == 6 && Census(block, side, bishop) == 1) {
    int bishop_square = FindLowestBit(p.side_boards[side][bishop]);
    v = bishop_knight_tables[square_colour[bishop_square]][loser_king & 63];
  } else {
    int d = SquareDistance(p.king_square[side], loser_king);
    v = mate_drive_table[loser_king & 63] - (d - 3) * king_king_tropism;
  }
  block->eval_mid += SideSign(side) * v;
  block->eval_end += SideSign(side) * v;
}

void ScoreDevelopment(SearchBlock *block, int ply, int side) {
  const BoardState &p = block->position;
  const int *rs = relative_square[side];
  u64 pawns = p.side_boards[side][pawn];
  int d = 0;
  if (!(pawns & set_mask[rs[square_e4]]) && (pawns & set_mask[rs[square_d4]]) && (pawns & set_mask[rs[square_c2]]) &&
      ((p.side_boards[side][knight] | p.side_boards[side][bishop]) & set_mask[rs[square_c3]]))
    d -= development_thematic;
  int root_rights = block->ply_state[1].castle_rights[side];
  if (root_rights > 0) {
    int rights = block->ply_state[ply].castle_rights[side];
    if (rights == root_rights) {
      d -= development_not_castled;
    } else {
      int m = Census(block, side ^ 1, queen) ? 3 : 1;
      if (rights == 0)
        d -= development_losing_castle * m;
      else if (rights > 0)
        d -= development_losing_castle * m / 2;
    }
  }
  u64 knights = p.side_boards[side][knight], rooks = p.side_boards[side][rook];
  if ((knights & set_mask[rs[square_b1]]) && (rooks & set_mask[rs[square_a1]])) d -= 12;
  if ((knights & set_mask[rs[square_g1]]) && (rooks & set_mask[rs[square_h1]])) d -= 12;
  block->eval_mid += SideSign(side) * d;
}

int ScaleDrawishScore(SearchBlock *block, int ply, int can_win, int score, int fifty_only) {
  const BoardState &p = block->position;
  int draw = side_draw_value[white];
  if (!fifty_only) {
    int white_units = Units(block, white), black_units = Units(block, black);
    if (white_units < 9 && black_units < 9 && Census(block, white, bishop) == 1 && Census(block, black, bishop) == 1 &&
        square_colour[FindLowestBit(p.side_boards[white][bishop])] !=
            square_colour[FindLowestBit(p.side_boards[black][bishop])]) {
      int white_pawns = Census(block, white, pawn), black_pawns = Census(block, black, pawn);
      int pawn_gap = white_pawns - black_pawns;
      if (white_units == 3 && black_units == 3 && ((white_pawns < 4 && black_pawns < 4) || (pawn_gap < 2 && pawn_gap > -2)))
        score = score / 2;
      else if (white_units == black_units)
        score = 3 * score / 4;
    }
    if (can_win == white_can_win)
      score = score > draw ? score : draw;
    else if (can_win == black_can_win)
      score = score < draw ? score : draw;
    else if (can_win == 0)
      score = draw;
  }
  int fifty = block->ply_state[ply].fifty_moves;
  if (fifty > 80) score = (101 - fifty) * score / 20 + draw;
  return score;
}

void ComputeAttackMaterial(SearchBlock *block) {
  const CensusCounts c = ReadCensus(block);
  for (int side = 0; side < 2; side++) block->attack_material[side] = HasAttackMaterial(c, side);
}

namespace {

// Terms set far beyond their defaults can add up past any real score; a
// static score must stay below the mate scores and the infinite bound.
inline int BoundStaticScore(int score) {
  return score > static_score_limit ? static_score_limit : score < -static_score_limit ? -static_score_limit : score;
}

}  // namespace

int ScorePosition(SearchBlock *block, int ply, int side_wtm, int alpha, int beta) {
  const BoardState &p = block->position;
  const CensusCounts c = ReadCensus(block);
  for (int side = 0; side < 2; side++)
    block->attack_material[side] = HasAttackMaterial(c, side);
  // 2, 3. Phase and accumulators.
  const int white_units = c.count[white][0], black_units = c.count[black][0];
  int phase = white_units + black_units;
  if (phase > 62) phase = 62;
  block->eval_count++;
  block->eval_mid = 0;
  block->eval_end = 0;
  // 4, 5. Material and winning chances.
  ScoreMaterialFrom(block, c, side_wtm);
  int can_win = ComputeWinningChances(block);
  // 6. Pawns.
  block->all_pawns = p.side_boards[white][pawn] | p.side_boards[black][pawn];
  if (block->all_pawns) {
    LoadPawnEntry(block);
    const PawnEntry &cache = block->pawn_cache;
    block->eval_mid += cache.mg_score;
    block->eval_end += cache.eg_score;
    if (cache.passed_files[black] | cache.passed_files[white]) {
      if (cache.passed_files[black]) ScorePassedPawns(block, black);
      if (cache.passed_files[white]) ScorePassedPawns(block, white);
      if ((!white_units && cache.passed_files[black]) || (!black_units && cache.passed_files[white]))
        ScorePawnRaces(block, side_wtm);
    }
  } else if (white_units >= 4 || black_units >= 4) {
    // Pieces against a bare king or pawnless endings: drive the king.
    if (p.material_evaluation > 0)
      ScoreMatingDrive(block, white);
    else if (p.material_evaluation < 0)
      ScoreMatingDrive(block, black);
    int draw = side_draw_value[white];
    int e = block->eval_end;
    if (e > draw && !(can_win & white_can_win)) e = e / 4;
    if (e < draw && !(can_win & black_can_win)) e = e / 4;
    e = BoundStaticScore(e);
    return side_wtm ? e : -e;
  }
  // 7. Development, while the side could still castle at the root.
  if (block->ply_state[1].castle_rights[black]) ScoreDevelopment(block, ply, black);
  if (block->ply_state[1].castle_rights[white]) ScoreDevelopment(block, ply, white);
  // 8. Lazy exit: the piece and king terms only when they can matter.
  block->king_tropism[black] = 0;
  block->king_tropism[white] = 0;
  int lazy = (block->eval_mid * phase + block->eval_end * (62 - phase)) / 62;
  if (!side_wtm) lazy = -lazy;
  int men = 0;
  for (int side = 0; side < 2; side++)
    men += c.count[side][knight] + c.count[side][bishop] + c.count[side][rook] + 2 * c.count[side][queen];
  int margin = 4 * men + 125;
  if (lazy - margin < beta && lazy + margin > alpha) {
    for (int side = black; side <= white; side++) {
      if (p.side_boards[side][knight]) ScoreKnights(block, side);
      if (p.side_boards[side][bishop]) ScoreBishops(block, side);
      if (p.side_boards[side][rook]) ScoreRooks(block, side);
      if (p.side_boards[side][queen]) ScoreQueens(block, side);
    }
    ScoreKingSafety(block, ply, black);
    ScoreKingSafety(block, ply, white);
  }
  // 9-12. Blend, then the drawish scalings.
  int score = (block->eval_mid * phase + block->eval_end * (62 - phase)) / 62;
  score = ScaleDrawishScore(block, ply, can_win, score, 0);
  // 13. Skill: the shared stream is stepped on every evaluation of the main
  // thread. Helpers draw only when the noise counts: drawing under the
  // stream's lock on every evaluation would serialise the threads. When no
  // helper draws, nothing else does during a search and the lock (a locked
  // exchange on every evaluation) can be left out.
  u32 r = 0;
  if (block->thread_index == 0 || skill_level < 100)
    r = running_helpers.load(std::memory_order_relaxed) && skill_level < 100 ? DrawRandom32() : DrawRandom32Unshared();
  // At full strength the noise is 0 and the score stays as it is.
  if (skill_level != 100) {
    i64 noise = ((i64)(100 - skill_level) * 100 * (i64)r) >> 32;
    score = (int)(noise / 100) + skill_level * score / 100;
  }
  score = BoundStaticScore(score);
  return side_wtm ? score : -score;
}

void PrepareRootEvaluation(SearchBlock *block) {
  const BoardState &p = block->position;
  auto has = [&](int side, int kind, int square) { return (p.side_boards[side][kind] & set_mask[square]) != 0; };
  auto minor_on = [&](int side, int square) { return has(side, knight, square) || has(side, bishop, square); };
  int t = 0;
  // A minor piece offered on g4/b4 (g5/b5) against the h3/a3 pawn, with a
  // queen and rook ready to open the file after the capture.
  if (Census(block, black, queen) && Census(block, black, rook)) {
    int k = p.king_square[white];
    if ((k == 6 || k == 7) && minor_on(black, 30) && has(white, pawn, 23) && has(black, pawn, 39)) t = 1;
    if ((k == 0 || k == 1) && minor_on(black, 25) && has(white, pawn, 16) && has(black, pawn, 32)) t = 1;
  }
  if (Census(block, white, queen) && Census(block, white, rook)) {
    int k = p.king_square[black];
    if ((k == 62 || k == 63) && minor_on(white, 38) && has(black, pawn, 47) && has(white, pawn, 31)) t = 1;
    if ((k == 56 || k == 57) && minor_on(white, 33) && has(black, pawn, 40) && has(white, pawn, 24)) t = 1;
  }
  if (t != trojan_check_previous) {
    if (t == 1) EmitMessage(128, "              trojan check enabled\n");
    EmitMessage(128, "              clearing hash tables\n");
    InvalidateHashScores();
  }
  if (block->ply_state[0].fifty_moves > 80) {
    InvalidateHashScores();
    EmitMessage(128, "              clearing hash tables (50 moves fix)\n");
  }
  trojan_check = t;
  trojan_check_previous = t;
}
