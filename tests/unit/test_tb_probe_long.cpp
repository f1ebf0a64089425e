// The probe over every position of the larger generated tables, kpkp with
// its e.p. positions among them (a long run).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/evaluate.h"
#include "tests/unit/tb_probe_support.h"
#include "tests/unit/tbgen_support.h"

namespace {

using namespace tb_probe_test;

void ExpectEveryPosition(const std::vector<std::string> &names, const char *leaf) {
  EngineBlock();
  side_draw_value[0] = side_draw_value[1] = 0;
  std::string dir = tbgen_test::FreshDirectory(leaf);
  WriteTables(dir, names, false);
  SetUpTables(dir);
  for (const std::string &name : names) ExpectProbeMatches(name, 1);
}

TEST(ProbeLong, EveryPositionOfPawnlessFourManTables) {
  ExpectEveryPosition({"kqkr", "krkb", "kbnk", "kbbk", "knnk"}, "probe_long_pieces");
}

// kpkp holds the e.p. positions.
TEST(ProbeLong, EveryPositionOfFourManTablesWithPawns) { ExpectEveryPosition({"kqkp", "kpkp"}, "probe_long_pawns"); }

}  // namespace
