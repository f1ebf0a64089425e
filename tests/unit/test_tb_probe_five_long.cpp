// Five-man tables made by the generator, read through the program's probe:
// for a sample of positions, both sides to move, the value equals the best
// of its moves' values, captures into four-man tables and promotions into
// the pawnless five-man tables included (a long run that takes most of the
// machine's memory).
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include "core/evaluate.h"
#include "tests/unit/tb_probe_support.h"
#include "tests/unit/tbgen_support.h"

namespace {

using namespace tb_probe_test;

void AddWithExits(const std::string &name, std::set<std::string> *names) {
  if (!names->insert(name).second) return;
  tbgen::Material m;
  ASSERT_TRUE(tbgen::ParseMaterial(name.c_str(), &m)) << name;
  for (const std::string &sub : tbgen::ExitTables(m)) AddWithExits(sub, names);
}

// `sample` placements spread over the table, each with both sides to move
// where legal.
MovesSeen ExpectSampleIsBestMove(const std::string &name, int sample) {
  const Table *t = store.Find(name);
  MovesSeen seen;
  EXPECT_TRUE(t) << name;
  if (!t) return seen;
  uint64_t half = t->naive_size / 2, stride = half / uint64_t(2 * sample) | 1;
  for (uint64_t i = 0; i < half && seen.positions < 2 * sample && !testing::Test::HasFatalFailure(); i += stride) {
    for (int stm = 0; stm < 2 && !testing::Test::HasFatalFailure(); stm++) {
      Placement p;
      tbgen::DecodeNaive(t->mat, i, &p);
      p.stm = stm;
      if (tbgen::ValueOf(*t, p) != tbgen::unknown_byte) ExpectValueIsBestMove(t->mat, p, &seen);
    }
  }
  EXPECT_GE(seen.positions, sample) << name;
  return seen;
}

// The pawn table with the tables it leads into: the black pawn's
// promotions reach four pawnless five-man tables, one of which is checked
// as well. Two knights win against a pawn in up to 115 moves.
// QUORIN_FIVE_MAN_TABLES="krpkr kqrkr" checks another pair (a pawn table
// and one of the tables it leads into), which may take longer.
TEST(ProbeFiveManLong, PawnlessAndPawnTablesAgreeWithTheirMoves) {
  std::string pawn_table = "knnkp", pawnless_table = "knnkq";
  if (const char *chosen = getenv("QUORIN_FIVE_MAN_TABLES")) {
    char first[8] = {}, second[8] = {};
    ASSERT_EQ(sscanf(chosen, "%7s %7s", first, second), 2) << chosen;
    pawn_table = first, pawnless_table = second;
  }
  tbgen::solver_threads = tbgen::ProcessorsAvailable();
  EngineBlock();
  side_draw_value[0] = side_draw_value[1] = 0;
  const Table *t = store.Get(pawn_table);
  ASSERT_TRUE(t) << pawn_table;
  if (pawn_table == "knnkp") {
    EXPECT_EQ(t->longest_win[tbgen::men_white], 115);
  }
  std::set<std::string> names;
  AddWithExits(pawn_table, &names);
  ASSERT_TRUE(names.count(pawnless_table)) << pawnless_table << " is none of the tables " << pawn_table << " leads into";
  std::string dir = tbgen_test::FreshDirectory("probe_five");
  WriteTables(dir, {names.begin(), names.end()}, false);
  ASSERT_EQ(5, SetUpTables(dir));
  for (const std::string &name : {pawnless_table, pawn_table}) {
    MovesSeen seen = ExpectSampleIsBestMove(name, 2000);
    EXPECT_GT(seen.captures, 1000) << name;
    if (name == pawn_table) {
      EXPECT_GT(seen.promotions, 100) << name;
    }
  }
}

}  // namespace
