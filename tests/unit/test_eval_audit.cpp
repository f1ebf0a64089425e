// The "score" breakdown of small positions, term by term, against values
// worked out by hand from the term tables. Every share is given as it is
// added into the accumulators: White's with its sign, Black's negated, so a
// term given to the wrong side or with the wrong sign shows at once.
#include <gtest/gtest.h>
#include <string>
#include "interface/settings_eval.h"
#include "tests/unit/test_support.h"

namespace {

struct Shares {
  int white_mg, white_eg, black_mg, black_eg;
};

struct AuditCase {
  const char *fen;
  int material_mg, material_eg;
  Shares groups[score_group_count];  // pawns, passed, knights, bishops, rooks, queens, kings, development
  int pawn_races;
  int total;  // ScorePosition, White's view
};

// How each figure comes about is written beside the case.
const AuditCase audit_cases[] = {
    // Black knight d5 alone. Material: -325 - 5 (wtm) | -8; one knight with no pawns -16 for Black;
    // minor pieces differ, units 0 against 3: -90. Knight: square 20, outpost 4, -12, mobility
    // (b4 b6 c7 e7 ring 2, c3 e3 f4 f6 ring 3, d5 ring 4) 8 + 12 + 4 = 24: 36. Neither side can win
    // (units below 4, no pawns): the total is the draw score from White's view, -1.
    {"4k3/8/8/3n4/8/8/8/4K3 b - -",
     -404, -407,
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, -36, -36}, {0, 0, 0, 0},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     0, -1},
    // White rook a7. Material 500 + 5 | 8, rook with no pawns +32, units 5 against 0: +90. Rook:
    // open file (8 open) 12, 7th rank 20 | 40, mobility 8 (file a) + 1 + 4 + 6 + 8 = 27, (27 - 16)
    // x 154 / 256 = 6. The bare-king path adds the mating drive 140 - (7 - 3) x 10 = 100 to 630.
    {"4k3/R7/8/8/8/8/8/4K3 w - -",
     627, 630,
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {38, 58, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     0, 730},
    // White pawns a2 and c3, kings only. Both isolated on files without an enemy pawn: a2 -18 | -27,
    // c3 1 - 18 | 1 - 27. Both passed below the 4th rank (weight 0); split span 1 adds nothing;
    // outside passer (no enemy pawn) 20 | 60. Black's king is inside both squares: no race. King
    // tables (pawns on files a-d only) e1 -20, f7 -20. Black cannot win; phase 0: 208 - 53 + 60.
    {"8/5k2/8/8/8/2P5/P7/4K3 w - -",
     205, 208,
     {{-35, -53, 0, 0}, {20, 60, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, -20, 0, 20}, {0, 0, 0, 0}},
     0, 215},
    // Black pawns e6 f6 f7 against kings on g1 g8. e6 10 + duo 4 | 8; f6 1 + duo - doubled 5 | 6;
    // f7 doubled; none weak (f5 and e5 are held by e6 and f6). Passed, all below weight; outside
    // passer 20 | 60. King tables (files e-h) -20 each. White cannot win: the score stays below D.
    {"6k1/5p2/4pp2/8/8/8/8/6K1 w - -",
     -295, -292,
     {{0, 0, -9, -15}, {0, 0, -20, -60}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, -20, 0, 20}, {0, 0, 0, 0}},
     0, -367},
    // Queen and rook against a castled king with its three pawns, Black to move. Material 1170 - 5 |
    // 8, queen +3 (pawns), rook 2 x 13, units 14 against 0: +90. Black pawns f7 g7 h7: duos 4 | 8
    // each; passed, outside 20 | 60. Rook a1: open file (5 open) 12, mobility 8 + 2 + 3 = 13 ->
    // (13 - 16) x 154 / 256 = -1. King g8: shelter of files f-h (half-open halves 1 + 2 + 2) 5,
    // White's tropism queen 2 + rook 1 = 3: table[5][3] = 70; king tables -20 each.
    {"6k1/5ppp/8/8/8/8/8/R2QK3 b - -",
     1284, 1281,
     {{0, 0, -12, -24}, {0, 0, -20, -60}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {11, 11, 0, 0}, {0, 0, 0, 0}, {0, -20, 70, 20}, {0, 0, 0, 0}},
     0, 1236},
    // Black bishop a2 shut in by the pawn on b3. Bishop: square 0, trapped -174, -16, mobility (b1 a2
    // ring 1, b3 ring 2) 4: -186. Pawn b3: 1 - 18 | 1 - 27, passed, outside 20 | 60. Material -225
    // + 5 | 8, units 0 against 3: -90. Black cannot win without pawns: the total is the draw score.
    {"4k3/8/8/8/8/1P6/b7/4K3 w - -",
     -310, -307,
     {{-17, -26, 0, 0}, {20, 60, 0, 0}, {0, 0, 0, 0}, {0, 0, 186, 186},
      {0, 0, 0, 0}, {0, 0, 0, 0}, {0, -20, 0, 20}, {0, 0, 0, 0}},
     0, 1},
    // Development with castling rights: White's thematic set-up (d4, c2, a minor on c3, no e4)
    // -12 and not castled -20; Black not castled -20 (middle game only). Pawns: d4 13 (not weak:
    // c3 is on c2's path). Passed d4: 20, king distances to d5 (3 - 4) x 2; outside 20 | 60.
    // Bishop c3: 12 + outpost 2 - 16 + mobility 11. Rooks: h1 open 12 + (13 - 16) -> -1; a8 open
    // 12 + (17 - 16) -> 0. Material 525 + 5 | 8, rooks 28 each, minor pieces differ, units 8 - 5: +90.
    {"r3k3/8/8/8/3P4/2B5/2P5/4K2R w Kq -",
     620, 623,
     {{13, 13, 0, 0}, {40, 78, 0, 0}, {0, 0, 0, 0}, {9, 9, 0, 0},
      {11, 11, -12, -12}, {0, 0, 0, 0}, {0, -20, 0, 20}, {-32, 0, 20, 0}},
     0, 710},
    // Black rook h8 shut in by its king on f8. Rook: open file (7 open) 12, trapped -60, mobility
    // 8 (file h) + 2 (g8) -> (10 - 16) x 154 / 256 = -3. Pawns g2 and g7 isolated with an enemy pawn
    // on the file: -12 | -18 each. Material -500 + 5 | 8, rook -28, units 0 against 5: -90.
    {"5k1r/6p1/8/8/8/8/6P1/6K1 w - -",
     -613, -610,
     {{-12, -18, 12, 18}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
      {0, 0, 51, 51}, {0, 0, 0, 0}, {0, -20, 0, 20}, {0, 0, 0, 0}},
     0, -559},
};

void PrintTo(const AuditCase &c, std::ostream *out) { *out << c.fen; }

class EvalAudit : public ::testing::TestWithParam<AuditCase> {
 protected:
  void SetUp() override { ResetEvaluation(); }
  void TearDown() override { ResetEvaluation(); }
};

const char *const group_names[score_group_count] = {"pawns",  "passed pawns", "knights", "bishops",
                                                    "rooks",  "queens",       "kings",   "development"};

TEST_P(EvalAudit, BreakdownMatchesTheHandComputation) {
  const AuditCase &c = GetParam();
  SearchBlock *block = SetFen(c.fen);
  ScoreBreakdown b;
  CaptureStdout([&] { ComputeScoreBreakdown(block, &b); });
  EXPECT_EQ(b.material[0], c.material_mg) << "material mg";
  EXPECT_EQ(b.material[1], c.material_eg) << "material eg";
  for (int g = 0; g < score_group_count; g++) {
    const Shares &s = c.groups[g];
    EXPECT_EQ(b.groups[g][white][0], s.white_mg) << group_names[g] << " White mg";
    EXPECT_EQ(b.groups[g][white][1], s.white_eg) << group_names[g] << " White eg";
    EXPECT_EQ(b.groups[g][black][0], s.black_mg) << group_names[g] << " Black mg";
    EXPECT_EQ(b.groups[g][black][1], s.black_eg) << group_names[g] << " Black eg";
  }
  EXPECT_EQ(b.pawn_races, c.pawn_races);
  EXPECT_EQ(b.total, c.total);
}

INSTANTIATE_TEST_SUITE_P(HandComputed, EvalAudit, ::testing::ValuesIn(audit_cases));

}  // namespace
