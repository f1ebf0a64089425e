// The engine core linked without the command interface: tables, set-up,
// move generation and a whole search run on the core's objects alone, with
// no hook installed, and the hooks a later layer installs are honoured.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "core/fen.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/output.h"
#include "core/search.h"
#include "core/search_settings.h"
#include "core/startup.h"
#include "core/timecontrol.h"
#include "tests/unit/perft_support.h"

namespace {

SearchBlock *Position(const char *fen) {
  BuildStartupTables();
  SearchBlock *block = AllocateRootBlock();
  static bool tables = false;
  if (!tables) {
    tables = true;
    AllocateHashTablesAtStartup();
  }
  SetUpFromFenText(block, fen);
  EmptyHashTables();
  kept_pv = PvRecord{};
  return block;
}

// A fixed-depth search of the side to move, quietly.
int SearchToDepth(int depth) {
  int saved_mask = display_mask;
  display_mask = 0;
  depth_limit = depth;
  fixed_search_time = 90000;
  time_remaining = opponent_time_remaining = 180000;
  thinking = pondering = analyze_mode = 0;
  testing::internal::CaptureStdout();
  int score = RunIterativeDeepening(wtm, 1, 0);
  testing::internal::GetCapturedStdout();
  depth_limit = 0;
  display_mask = saved_mask;
  return score;
}

TEST(CoreAlone, PerftCountsMatchThePublishedOnes) {
  const struct {
    const char *fen;
    int depth;
    u64 paths;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238},
  };
  for (const auto &c : cases) {
    SearchBlock *block = Position(c.fen);
    EXPECT_EQ(PerftFromRoot(block, c.depth, wtm), c.paths) << c.fen;
  }
}

TEST(CoreAlone, SearchFindsAMateWithoutAnyHook) {
  ASSERT_EQ(search_input_handler, nullptr);
  ASSERT_EQ(search_input_poller, nullptr);
  ASSERT_EQ(endgame_table_prober, nullptr);
  Position("7k/8/8/8/8/8/R7/1R4K1 w - - 0 1");
  EXPECT_EQ(SearchToDepth(6), mate_score - 4);
}

// Any position the tree probes is a draw: the queen up no longer shows.
int EverythingDrawn(SearchBlock *, int, int, int *score) {
  *score = 0;
  return 1;
}

TEST(CoreAlone, InstalledTablebaseProberAnswersInsideTheTree) {
  const char *fen = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";
  tb_piece_limit = 5;
  SearchBlock *block = Position(fen);
  int plain = SearchToDepth(5);
  EXPECT_EQ(block->tb_hit_count, 0);
  EXPECT_GT(plain, 500);

  endgame_table_prober = EverythingDrawn;
  block = Position(fen);
  int drawn = SearchToDepth(5);
  endgame_table_prober = nullptr;
  tb_piece_limit = 0;
  EXPECT_GT(block->tb_hit_count, 0);
  EXPECT_GE(block->tb_probe_count, block->tb_hit_count);
  EXPECT_LT(drawn, 50);
  EXPECT_GT(drawn, -50);
}

// Input waiting during a search reaches the handler only through the poller.
int handled_polls = 0;
void CountHandled(int) { handled_polls++; }
int InputAlwaysWaiting() { return 1; }

// With a node limit the main thread polls once the limit is reached.
TEST(CoreAlone, InputHandlerRunsOnlyWithThePoller) {
  const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  search_input_handler = CountHandled;
  node_limit = 5000;
  Position(fen);
  SearchToDepth(30);
  EXPECT_EQ(handled_polls, 0);
  search_input_poller = InputAlwaysWaiting;
  Position(fen);
  SearchToDepth(30);
  search_input_poller = nullptr;
  search_input_handler = nullptr;
  node_limit = 0;
  EXPECT_GT(handled_polls, 0);
}

TEST(CoreAloneDeathTest, FatalExitUsesTheInstalledHandler) {
  EXPECT_EXIT(ExitAfterFatalError(3), testing::ExitedWithCode(3), "");
  fatal_exit_handler = [](int code) { _exit(code + 40); };
  EXPECT_EXIT(ExitAfterFatalError(3), testing::ExitedWithCode(43), "");
  fatal_exit_handler = nullptr;
}

}  // namespace
