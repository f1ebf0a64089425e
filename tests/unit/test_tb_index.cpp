// Tablebase numbering: the enumeration tables against a slow recount, the
// descriptor table against its order rule and flag lists, every index
// function against the reference formulas on random legal positions, the
// symmetries an index must not see, and the worked numbers.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_enumeration.h"
#include "tests/unit/tb_reference.h"

namespace {

using tbref::Material;
using tbref::Position;

void Ready() { tbref::ReadyNumbering(); }

u64 Production(int table, int slot, const Position &p) {
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  return tbref::TableIndex(d, tbref::ParseMaterial(d.name), slot, p);
}

// Squares by name for the hand-made cases.
Position Place(const char *wk, const char *bk, std::vector<const char *> w, std::vector<const char *> b,
               const char *ep = nullptr, int invert = 0) {
  Position p;
  p.wk = Sq(wk), p.bk = Sq(bk);
  for (const char *s : w) p.w.push_back(Sq(s));
  for (const char *s : b) p.b.push_back(Sq(s));
  p.ep = ep ? Sq(ep) : 127;
  p.invert = invert;
  return p;
}

int TableNumber(const char *name) {
  for (int t = 1; t <= tablebase_count; t++)
    if (strcmp(tablebase_descriptors[t].name, name) == 0) return t;
  return 0;
}

TEST(TbEnumeration, KingPairTablesAndContactRanksMatchARecount) {
  Ready();
  for (int cell = 0; cell < 4096; cell++) {
    int r462 = tbref::PairNumber(true, cell / 64, cell % 64), r1806 = tbref::PairNumber(false, cell / 64, cell % 64);
    ASSERT_EQ(KingPairTable462[cell], r462 < 0 ? 4000 : r462) << cell;
    ASSERT_EQ(KingPairTable1806[cell], r1806 < 0 ? 4000 : r1806) << cell;
  }
  struct Case {
    const char *a, *b;
    int pawnless, expected;
  } cases[] = {
      {"a1", "c1", 1, 0},    {"a1", "d1", 1, 1},     {"d4", "h8", 1, 461}, {"a1", "a2", 1, 4000},
      {"b2", "a4", 1, 4000}, {"a1", "c1", 0, 0},     {"d8", "h8", 0, 1805}, {"e1", "a8", 0, 4000},
      {"h4", "a1", 0, 4000}, {"e1", "c1", 1, 4000},
  };
  for (const Case &c : cases) {
    const auto &t = c.pawnless ? KingPairTable462 : KingPairTable1806;
    EXPECT_EQ(t[Sq(c.a) * 64 + Sq(c.b)], c.expected) << c.a << c.b;
  }
  EXPECT_NE(KingPairTable462[Sq("b2") * 64 + Sq("d1")], 4000);
  for (int t = 0; t < enum_type_count; t++) {
    for (int k = 0; k < 64; k++) {
      ASSERT_EQ(AllowedCountTable[t][k], tbref::AllowedCount(t, k));
      for (int s = 0; s < 64; s++) {
        int expected = tbref::Allowed(t, k, s) ? tbref::RankAmongAllowed(t, k, s) : 255;
        ASSERT_EQ(ContactRankTable[t][k * 64 + s], expected) << t << " " << k << " " << s;
      }
    }
  }
}

TEST(TbEnumeration, GroupOffsetsMatchARecount) {
  Ready();
  EXPECT_EQ(GroupTotal[pair_kind_1806][GroupCode(1)], 81664u);
  EXPECT_EQ(GroupTotal[pair_kind_1806][GroupCode(0)], 84012u);
  EXPECT_EQ(GroupTotal[pair_kind_462][GroupCode(2)], 26282u);
  EXPECT_EQ(GroupTotal[pair_kind_462][GroupCode(3)], 27243u);
  EXPECT_EQ(GroupTotal[pair_kind_1806][GroupCode(2, 1)], 4648581u);  // knpk, White to move
  int groups = 0;
  for (int kind = 0; kind < 2; kind++) {
    for (int x = 0; x <= 5; x++) {
      for (int y = -1; y <= x; y++) {
        for (int z = -1; z <= (y < 0 ? -1 : y); z++) {
          u32 *offsets = BaseOffsetArray[kind][GroupCode(x, y, z)];
          int low = kind == pair_kind_462 ? 2 : 1;
          bool exists = (x == 0 && y <= 0 && z <= 0 && kind == pair_kind_1806) ||
                        (x >= low && (y < 0 || y >= low) && (z < 0 || z >= low));
          ASSERT_EQ(offsets != nullptr, exists) << kind << x << y << z;
          if (!exists) continue;
          groups++;
          std::vector<std::pair<int, int>> men;
          for (int t : {x, y, z})
            if (t >= 0) men.push_back({t, 0});
          const std::vector<u64> &ref = tbref::GroupOffsets(tbref::Classes(men), kind == pair_kind_462);
          for (int kp = 0; kp < king_pair_count[kind]; kp++) ASSERT_EQ(offsets[kp], ref[size_t(kp)]);
          ASSERT_EQ(GroupTotal[kind][GroupCode(x, y, z)], ref.back());
        }
      }
    }
  }
  EXPECT_EQ(groups, 3 + (5 + 15 + 35) + (4 + 10 + 20));
}

// Table names by the order rule: pairs and triples of p < n < b < r < q.
std::vector<std::string> NamesByOrderRule() {
  const std::string men = "pnbrq";
  std::vector<std::string> pairs, triples, names = {"kk"};
  for (int x = 0; x < 5; x++)
    for (int y = 0; y <= x; y++) pairs.push_back({men[x], men[y]});
  for (int x = 0; x < 5; x++)
    for (int y = 0; y <= x; y++)
      for (int z = 0; z <= y; z++) triples.push_back({men[x], men[y], men[z]});
  auto pawnless = [](const std::string &s) { return s.find('p') == std::string::npos; };
  auto like = [](const std::string &s) { return s.find_first_not_of(s[0]) == std::string::npos; };
  auto add = [&](const std::string &a, const std::string &b) { names.push_back("k" + a + "k" + b); };
  for (char x : men) add({x}, "");
  for (int x = 0; x < 5; x++)
    for (int y = 0; y <= x; y++) add({men[x]}, {men[y]});
  for (auto &p : pairs) add(p, "");
  for (auto &p : pairs)
    for (char y : men) add(p, {y});
  for (auto &t : triples) add(t, "");
  std::vector<std::string> plain;
  for (auto &p : pairs)
    if (pawnless(p)) plain.push_back(p);
  for (size_t w = 0; w < plain.size(); w++)
    for (size_t b = 0; b <= w; b++)
      if (like(plain[w]) || like(plain[b])) add(plain[w], plain[b]);
  for (const char *p : {"bn", "rn", "rb", "qn", "qb", "qr"}) add(p, p);
  std::vector<std::string> unlike = {"bn", "rn", "rb", "qn", "qb", "qr"};
  for (size_t w = 1; w < unlike.size(); w++)
    for (size_t b = 0; b < w; b++) add(unlike[w], unlike[b]);
  for (size_t w = 0; w < pairs.size(); w++)
    for (size_t b = 0; b <= w; b++)
      if (!pawnless(pairs[w]) || !pawnless(pairs[b])) add(pairs[w], pairs[b]);
  for (char y : std::string("nbrq"))
    for (auto &t : triples)
      if (pawnless(t) && (t[0] == t[1] || t[1] == t[2])) add(t, {y});
  for (char y : std::string("nbrq"))
    for (const char *t : {"rbn", "qbn", "qrn", "qrb"}) add(t, {y});
  for (auto &t : triples) add(t, "p");
  for (char y : std::string("nbrq"))
    for (auto &t : triples)
      if (!pawnless(t)) add(t, {y});
  return names;
}

TEST(TbDescriptors, NamesFollowTheOrderRuleAndFlagsTheLists) {
  Ready();
  std::vector<std::string> names = NamesByOrderRule();
  ASSERT_EQ(names.size(), 441u);
  int symmetric = 0, wide = 0, split = 0;
  for (int t = 0; t <= tablebase_count; t++) {
    const TablebaseDescriptor &d = tablebase_descriptors[t];
    EXPECT_EQ(d.number, t);
    EXPECT_EQ(names[size_t(t)], d.name) << t;
    if (t == 0) continue;
    symmetric += d.flags & table_flag_symmetric ? 1 : 0;
    wide += d.flags & table_flag_16bit ? 1 : 0;
    split += d.flags & table_flag_split ? 1 : 0;
    EXPECT_TRUE(d.fn[0] && d.fn[1]) << d.name;
    if (t <= 145) {
      EXPECT_FALSE(d.flags & table_flag_split) << d.name;
    }
    // The same men on both sides make a table symmetric, except kpkp.
    Material m = tbref::ParseMaterial(d.name);
    EXPECT_EQ((d.flags & table_flag_symmetric) != 0, m.w == m.b && strcmp(d.name, "kpkp") != 0) << d.name;
  }
  EXPECT_EQ(symmetric, 19);
  EXPECT_EQ(wide, 64);
  EXPECT_EQ(split, 153);
  EXPECT_EQ(tablebase_descriptors[0].flags, 1);
  EXPECT_FALSE(tablebase_descriptors[TableNumber("kbnkbn")].flags & table_flag_split);
  EXPECT_FALSE(tablebase_descriptors[TableNumber("kpkp")].flags & table_flag_symmetric);
  EXPECT_TRUE(tablebase_descriptors[TableNumber("kqbnkq")].flags & table_flag_split);
}

// Sides whose stored size ends before the full index space, with the amount.
struct Shortfall {
  const char *name;
  int slot;
  u64 amount;
};
const Shortfall listed_shortfalls[] = {
    {"krk", 0, 6}, {"kqk", 0, 6}, {"krrk", 0, 339}, {"krrrk", 0, 9416}, {"krkp", 0, 96}, {"kqkp", 0, 96},
    {"kbnkn", 0, 60}, {"kbnkb", 0, 60}, {"kbnkr", 0, 60}, {"kbnkq", 0, 60}, {"kqrkn", 0, 60}, {"kqrkb", 0, 60},
    {"kqrkr", 0, 60}, {"kqrkq", 0, 60}, {"kbnkp", 0, 48}, {"krrkp", 0, 5616}, {"kqrkp", 0, 5904},
    {"kqqkp", 0, 5520}, {"kppkp", 0, 1}, {"krpkp", 0, 28}, {"kqpkp", 0, 28}, {"kppkr", 1, 2256},
    {"kppkq", 1, 2256}, {"kbnknn", 0, 1770}, {"kqrknn", 0, 1770}, {"kqrkbb", 0, 1770}, {"kqrkrr", 0, 1770},
    {"kbbkbn", 1, 1770}, {"krrkbn", 1, 1770}, {"kqqkbn", 1, 1770}, {"kqqkqr", 1, 1770}, {"kbnkbn", 0, 3540},
    {"kbnkbn", 1, 3540}, {"kqrkqr", 0, 3540}, {"kqrkqr", 1, 3540}, {"krnkbn", 1, 3540}, {"krbkbn", 1, 3540},
    {"kqnkbn", 1, 3540}, {"kqbkbn", 1, 3540}, {"kqrkbn", 1, 3540}, {"kqrkbn", 0, 3540}, {"kqrkrn", 0, 3540},
    {"kqrkrb", 0, 3540}, {"kqrkqn", 0, 3540}, {"kqrkqb", 0, 3540},
    // examples of the two-against-two tables with pawns
    {"kqrkpp", 0, 138744}, {"krrkpp", 0, 131976}, {"kbnknp", 0, 2832}, {"krnkrp", 1, 54}, {"kppkpp", 0, 1},
};

TEST(TbDescriptors, SizesEndWithinTheIndexSpace) {
  Ready();
  int short_pairs = 0, short_trios = 0;
  for (int t = 1; t <= tablebase_count; t++) {
    const TablebaseDescriptor &d = tablebase_descriptors[t];
    Material m = tbref::ParseMaterial(d.name);
    for (int slot = 0; slot < 2; slot++) {
      u64 space = tbref::ReferenceSpace(m, slot);
      ASSERT_GE(space, u64(d.size[slot])) << d.name << " slot " << slot;
      u64 listed = 0;
      for (const Shortfall &s : listed_shortfalls)
        if (strcmp(s.name, d.name) == 0 && s.slot == slot) listed = s.amount;
      u64 shortfall = space - u64(d.size[slot]);
      // Every shortfall of one against one, two against one and two against
      // two without pawns is listed; elsewhere only examples are.
      bool complete_list = (t >= 6 && t <= 20) || (t >= 36 && t <= 110) || (t >= 146 && t <= 200);
      if (listed || complete_list) {
        EXPECT_EQ(shortfall, listed) << d.name << " slot " << slot;
      }
      if (t >= 201 && t <= 265 && shortfall) short_pairs++;
      if (t >= 266 && t <= 345 && shortfall) {
        EXPECT_EQ(slot, 0) << d.name;
        u64 placements = shortfall / 59;
        EXPECT_EQ(shortfall % 59, 0u) << d.name;
        EXPECT_TRUE(placements == 1 || placements == 2 || placements == 60 || placements == 61) << d.name;
        short_trios++;
      }
    }
  }
  EXPECT_EQ(short_pairs, 27);
  EXPECT_EQ(short_trios, 48);
}

// Every function against the reference formulas, over random legal positions
// with and without e.p., on the board as given and through its symmetries.
TEST(TbIndex, EveryFunctionMatchesTheReferenceOnRandomPositions) {
  Ready();
  u64 rng = 0x9e3779b97f4a7c15ULL;
  for (int t = 1; t <= tablebase_count; t++) {
    const TablebaseDescriptor &d = tablebase_descriptors[t];
    Material m = tbref::ParseMaterial(d.name);
    bool pawns = std::count(m.w.begin(), m.w.end(), 1) + std::count(m.b.begin(), m.b.end(), 1) > 0;
    for (int slot = 0; slot < 2; slot++) {
      for (int n = 0; n < 40; n++) {
        Position p;
        bool want_ep = n % 3 == 0 && tbref::HasEp(m, slot);
        ASSERT_TRUE(tbref::RandomPosition(m, slot, &rng, want_ep, &p)) << d.name;
        u64 expected = tbref::ReferenceIndex(m, slot, p);
        ASSERT_EQ(Production(t, slot, p), expected) << d.name << " slot " << slot << " n " << n;
        ASSERT_LT(expected, u64(d.size[slot])) << d.name << " slot " << slot;
        if (p.ep != 127) {
          Position plain = p;
          plain.ep = 127;
          EXPECT_GE(expected, tbref::Evaluator(m, slot, plain).Index().range) << d.name;
        }
        // Mirror and invert for tables with pawns; the board's symmetries for
        // pawnless ones (a transpose only when the kings do not share the
        // diagonal that the orientation leaves alone).
        for (int v = 1; v < 4; v++) {
          Position image = tbref::Transformed(p, v & 1, v & 2);
          if (pawns) {
            ASSERT_EQ(Production(t, slot, image), expected) << d.name << " image " << v;
          } else {
            image.invert = n & 1;
            ASSERT_EQ(Production(t, slot, image), expected) << d.name << " quadrant " << v;
          }
        }
        if (!pawns) {
          auto transpose = [](int s) { return (s & 7) * 8 + (s >> 3); };
          auto normal = [](int s) { return ((s & 7) > 3 ? s ^ 7 : s) ^ ((s >> 3) > 3 ? 56 : 0); };
          int a = normal(slot == 0 ? p.wk : p.bk), o = slot == 0 ? p.bk : p.wk;
          o ^= QuadrantXorTable[slot == 0 ? p.wk : p.bk];
          bool both_on_diagonal = (a & 7) == (a >> 3) && (o & 7) == (o >> 3);
          if (!both_on_diagonal) {
            Position image = p;
            image.wk = transpose(p.wk), image.bk = transpose(p.bk);
            for (int &s : image.w) s = transpose(s);
            for (int &s : image.b) s = transpose(s);
            ASSERT_EQ(Production(t, slot, image), expected) << d.name << " transposed";
          }
        }
        // Like men in the other order.
        Position swapped = p;
        std::reverse(swapped.w.begin(), swapped.w.end());
        std::reverse(swapped.b.begin(), swapped.b.end());
        Material rm = m;
        std::reverse(rm.w.begin(), rm.w.end());
        std::reverse(rm.b.begin(), rm.b.end());
        int first[16], second[16];
        tbref::FillLists(rm, swapped, first, second);
        ASSERT_EQ(d.fn[slot](first, second, p.ep, p.invert), expected) << d.name << " like men reversed";
      }
    }
  }
}

// Slot 1 of a table with the same men on both sides is slot 0 of the
// position with the colours exchanged.
TEST(TbIndex, SymmetricTablesNumberBlackToMoveAsWhiteToMove) {
  Ready();
  u64 rng = 12345;
  for (int t = 1; t <= tablebase_count; t++) {
    const TablebaseDescriptor &d = tablebase_descriptors[t];
    if (!(d.flags & table_flag_symmetric)) continue;
    Material m = tbref::ParseMaterial(d.name);
    for (int n = 0; n < 50; n++) {
      Position p;
      ASSERT_TRUE(tbref::RandomPosition(m, 1, &rng, n % 2 && tbref::HasEp(m, 1), &p));
      int first[16], second[16];
      tbref::FillLists(m, p, first, second);
      u64 black = d.fn[1](first, second, p.ep, p.invert);
      EXPECT_EQ(black, d.fn[0](second, first, p.ep, 1 - p.invert)) << d.name;
      if (p.ep == 127) {
        Position colours = p;  // the same men with the colours exchanged, board reflected
        colours.wk = p.bk ^ 56, colours.bk = p.wk ^ 56;
        colours.w = p.b, colours.b = p.w;
        for (int &s : colours.w) s ^= 56;
        for (int &s : colours.b) s ^= 56;
        EXPECT_EQ(black, Production(t, 0, colours)) << d.name;
      }
    }
  }
}

// The worked numbers.
TEST(TbIndex, WorkedNumbers) {
  Ready();
  struct Case {
    const char *table;
    int slot;
    Position p;
    u64 expected;
  } cases[] = {
      // bare king a1, white king c1, knight h8: pair 0, knight 63 - 2
      {"knk", 1, Place("c1", "a1", {"h8"}, {}), 61},
      // kpkp e.p.: code 4 - 1 = 3 (black pawn to d5), 4 + 7 = 11 (to f5)
      {"kpkp", 0, Place("a1", "h8", {"e5"}, {"d5"}, "d6"),
       3838208 + u64(KingPairTable1806[Sq("a1") * 64 + Sq("h8")]) * 14 + 3},
      {"kpkp", 0, Place("a1", "h8", {"e5"}, {"f5"}, "f6"),
       3838208 + u64(KingPairTable1806[Sq("a1") * 64 + Sq("h8")]) * 14 + 11},
      // the white king on files e-h: files counted after the mirror (e5 -> d5)
      {"kpkp", 0, Place("h1", "a8", {"e5"}, {"f5"}, "f6"),
       3838208 + u64(KingPairTable1806[Sq("a1") * 64 + Sq("h8")]) * 14 + 2},
      // the last e.p. index of kpkp
      {"kpkp", 0, Place("d8", "h8", {"g5"}, {"h5"}, "h6"), 3863491},
  };
  for (const Case &c : cases) {
    int t = TableNumber(c.table);
    EXPECT_EQ(Production(t, c.slot, c.p), c.expected) << c.table;
  }
  // kpkp: e.p. indices span the last 1806 x 14 entries.
  EXPECT_EQ(GroupTotal[0][GroupCode(1)] * 47ULL, 3838208ULL);
  EXPECT_EQ(tablebase_descriptors[TableNumber("kpkp")].size[0], 3863492);
  // knpkp: the e.p. region starts at GroupTotal(N, P) x 47.
  EXPECT_EQ(GroupTotal[0][GroupCode(2, 1)] * 47ULL, 218483307ULL);
  // Two white pawns beside the advanced one: the one on e - 9 captures.
  int kppkp = TableNumber("kppkp");
  u64 both = Production(kppkp, 0, Place("a1", "h8", {"c5", "e5"}, {"d5"}, "d6"));
  EXPECT_EQ((both - GroupTotal[0][GroupCode(1, 1)] * 46ULL) % 14, u64(2 + 7));
  // kbbnk, Black to move: the knight's digit (the fastest) never changes with the bishops.
  int kbbnk = TableNumber("kbbnk");
  u64 knight_digit = Production(kbbnk, 1, Place("c1", "a1", {"b5", "f5", "d4"}, {})) % 62;
  for (const char *b1 : {"a8", "c2", "h1", "g7"})
    EXPECT_EQ(Production(kbbnk, 1, Place("c1", "a1", {b1, "f5", "d4"}, {})) % 62, knight_digit) << b1;
  // krpknp, White to move: the appended black pawn is the slower digit.
  int krpknp = TableNumber("krpknp");
  u64 a = Production(krpknp, 0, Place("a1", "h8", {"d1", "b2"}, {"f6", "g5"}));
  u64 b = Production(krpknp, 0, Place("a1", "h8", {"d1", "b2"}, {"e6", "g5"}));
  EXPECT_EQ(a / 59, b / 59);
  EXPECT_EQ(a - b, 1u);
  // Indices beyond 32 bits stay whole.
  int krbkrb = TableNumber("krbkrb");
  EXPECT_GT(Production(krbkrb, 0, Place("d4", "h8", {"h1", "g1"}, {"a8", "b8"})), 0xffffffffULL);
}

}  // namespace
