// The tablebase probe against tables made by the test-side generator: the
// probe's score for every position of the tables (both colour orientations,
// plain and compressed files), the best move's value through the probe, the
// search with and without tables, and the tablebase line.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/search_settings.h"
#include "core/timecontrol.h"
#include "tablebases/tb_probe.h"
#include "tests/unit/tb_probe_support.h"

namespace {

using namespace tb_probe_test;
using tbgen::Placement;
using tbgen::Table;

class Probe : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    EngineBlock();
    side_draw_value[0] = side_draw_value[1] = 0;
  }
};

const std::vector<std::string> three_men = {"kqk", "krk", "kbk", "knk", "kpk"};

TEST_F(Probe, EveryPositionOfThePlainTables) {
  std::string dir = tbgen_test::FreshDirectory("probe_plain");
  std::vector<std::string> names = three_men;
  names.push_back("kbnk");
  WriteTables(dir, names, false);
  EXPECT_EQ(4, SetUpTables(dir));
  for (const std::string &name : three_men) ExpectProbeMatches(name, 1);
  ExpectProbeMatches("kbnk", 211);
}

TEST_F(Probe, EveryPositionOfTheCompressedTables) {
  std::string dir = tbgen_test::FreshDirectory("probe_packed");
  WriteTables(dir, {"kqk", "krk", "kpk", "kqkr"}, true);
  EXPECT_EQ(4, SetUpTables(dir));
  for (const char *name : {"kqk", "krk", "kpk"}) ExpectProbeMatches(name, 1);
  ExpectProbeMatches("kqkr", 307);
}

TEST_F(Probe, DrawsTakeTheSideDrawValueAndMissingTablesAnswerNothing) {
  std::string dir = tbgen_test::FreshDirectory("probe_draw");
  WriteTables(dir, {"kqk"}, false);
  SetUpTables(dir);
  side_draw_value[1] = 7;
  side_draw_value[0] = -7;
  // The queen is taken at once: a draw, valued for the side to move.
  SearchBlock *block = SetFen("8/8/8/8/8/8/1q6/K6k w - - 0 1");
  int score = 0;
  EXPECT_EQ(1, ProbeEndgameTable(block, 1, 1, &score));
  EXPECT_EQ(7, score);
  side_draw_value[0] = side_draw_value[1] = 0;
  block = SetFen("8/8/8/8/8/2k5/1r6/K7 w - - 0 1");  // no krk table here
  EXPECT_EQ(0, ProbeEndgameTable(block, 1, 1, &score));
}

// The value of each position is the best over its moves, asked of the probe.
TEST_F(Probe, BestMoveAgreesThroughTheProbe) {
  std::string dir = tbgen_test::FreshDirectory("probe_bellman");
  WriteTables(dir, {"kbk", "knk", "kbnk"}, false);
  SetUpTables(dir);
  const Table *t = store.Get("kbnk");
  MovesSeen seen;
  for (uint64_t i = 0; i < t->naive_size && seen.positions < 3000 && !HasFatalFailure(); i += 9973) {
    Placement p;
    tbgen::DecodeNaive(t->mat, i, &p);
    if (tbgen::ValueOf(*t, p) != tbgen::unknown_byte) ExpectValueIsBestMove(t->mat, p, &seen);
  }
  EXPECT_GT(seen.positions, 100);
}

// The search's score for block 0's position as it stands.
int SearchHere(int depth) {
  PrepareSearchHere();
  depth_limit = depth;
  int saved_mask = display_mask;
  display_mask = 0;
  testing::internal::CaptureStdout();
  int score = RunIterativeDeepening(wtm, 1, 0);
  testing::internal::GetCapturedStdout();
  display_mask = saved_mask;
  depth_limit = 0;
  return score;
}

int SearchScore(const char *fen, int depth) {
  SetFen(fen);
  return SearchHere(depth);
}

// Short mates: the search finds the table's distance with tables off and on.
TEST_F(Probe, SearchFindsTheTableDistanceWithAndWithoutTables) {
  std::string dir = tbgen_test::FreshDirectory("probe_search");
  WriteTables(dir, {"kqk", "krk"}, false);
  SetUpTables(dir);
  const char *positions[] = {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", "k7/8/1K6/8/8/8/8/7R w - - 0 1",
                             "8/8/8/8/8/2k5/8/K1Q5 b - - 0 1", "8/8/8/3k4/8/8/8/KR6 w - - 0 1"};
  for (const char *fen : positions) {
    SearchBlock *block = SetFen(fen);
    block->ply_state[1] = block->ply_state[0];
    int table = 0;
    ASSERT_EQ(1, ProbeEndgameTable(block, 1, wtm, &table)) << fen;
    int plies = table > 0 ? mate_score - 1 - table : table + mate_score;
    if (plies > 7) continue;  // beyond a quick search
    endgame_table_prober = nullptr;
    tb_piece_limit = 0;
    int without = SearchScore(fen, plies + 2);
    endgame_table_prober = ProbeEndgameTable;
    tb_piece_limit = 3;
    int with = SearchScore(fen, plies + 2);
    endgame_table_prober = nullptr;
    tb_piece_limit = 0;
    EXPECT_EQ(table, without) << fen;
    EXPECT_EQ(without, with) << fen;
  }
}

// With tables on, the program mates in the table's number of moves against
// the table's best defence.
TEST_F(Probe, PlaysTheTableLineToMate) {
  std::string dir = tbgen_test::FreshDirectory("probe_kbnk");
  WriteTables(dir, {"kbk", "knk", "kbnk"}, false);
  SetUpTables(dir);
  endgame_table_prober = ProbeEndgameTable;
  tb_piece_limit = 4;
  SearchBlock *block = SetFen("8/8/8/4k3/8/8/8/KBN5 w - - 0 1");
  block->ply_state[1] = block->ply_state[0];
  int score = 0;
  ASSERT_EQ(1, ProbeEndgameTable(block, 1, 1, &score));
  int moves_to_mate = (mate_score - score) / 2;
  int white_moves = 0;
  for (int ply = 0; ply < 200; ply++) {
    block->ply_state[1] = block->ply_state[0];
    PackedMove legal[256];
    PackedMove *end = ListLegalMoves(block, 1, wtm, legal);
    if (end == legal) break;
    PackedMove move;
    if (wtm) {
      SearchHere(3);
      move = block->pv_paths[0].moves[1];
      white_moves++;
    } else {
      // Black's longest resistance, asked of the tables.
      int best = infinite_score;
      move = legal[0];
      for (PackedMove *m = legal; m < end; m++) {
        int value = 0;
        ApplyMove(block, 1, *m, 0);
        if (block->position.TotalAllPieces == 2 || !ProbeEndgameTable(block, 2, 1, &value)) value = 0;
        RetractMove(block, 1, *m, 0);
        if (value < best) best = value, move = *m;
      }
    }
    ApplyRootMove(block, move, wtm);
    wtm ^= 1;
  }
  EXPECT_TRUE(wtm == 0 && KingInCheck(block, 0)) << "no mate";
  EXPECT_EQ(moves_to_mate, white_moves);
  EXPECT_GE(moves_to_mate, 20);
  endgame_table_prober = nullptr;
  tb_piece_limit = 0;
}

}  // namespace
