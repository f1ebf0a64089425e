// The parallel search: mates found alike with every thread count, splits
// made only with helpers, the stop of a whole split tree, the root split
// rule, and the thread commands.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/smp.h"
#include "core/timecontrol.h"
#include "interface/bench.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "tests/unit/test_support.h"

namespace {

// Runs the search with real helper threads and checks its results, its split counters and the
// helpers left afterwards; other tests build a block tree, a root list or a command line by hand
// and call one function on it. SearchWith loads a position through Prepare, sets thread count and
// depth, and runs one search. It leaves the thread count set, and helpers may outlive the search
// when smpnice is 0, so the fixture's TearDown resets the count and ends them. Tests that change
// smpnice, smpgroup or smpmin set those globals again before they finish.
SearchBlock *Prepare(const char *fen) {
  SearchBlock *block = PrepareSearch(fen);
  ClearKillersAndHistory();
  display_mask = 0;
  return block;
}

struct Result {
  int score;
  PackedMove move;
  u64 nodes;
};

// The move and node count come from the block that Prepare returned, read once the search has
// ended.
Result SearchWith(int threads, const char *fen, int depth) {
  SearchBlock *block = Prepare(fen);
  thread_limit = threads;
  depth_limit = depth;
  // Marks a search as running for just this call; commands behave differently while it is set, as
  // ThreadCommands shows.
  thinking = 1;
  int score = RunIterativeDeepening(wtm, 1, 0);
  thinking = 0;
  depth_limit = 0;
  return {score, block->pv_paths[0].moves[1], block->node_count};
}

struct MateCase {
  int moves;
  const char *fen;
};
// Mates well inside the depth searched, in open and in crowded positions.
const MateCase mate_cases[] = {
    {1, "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4"},
    {2, "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"},
    {2, "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1"},
    {3, "8/8/8/8/7k/8/R7/1R4K1 w - - 0 1"},
    {4, "7k/8/8/4K3/8/8/8/6R1 w - - 0 1"},
};

class Parallel : public testing::Test {
 protected:
  void TearDown() override {
    thread_limit = 0;
    // Helpers kept from one test would otherwise still be running in the next and upset its helper
    // counts.
    EndHelperThreads(1);
  }
};

TEST_F(Parallel, MatesAreFoundAlikeWithEveryThreadCount) {
  for (const MateCase &c : mate_cases) {
    // Doubles from one thread, so 1, 2, 4 and so on up to the maximum.
    for (int threads = 1; threads <= max_search_threads; threads *= 2) {
      Result r = SearchWith(threads, c.fen, 12);
      EXPECT_EQ(r.score, mate_score - 2 * c.moves) << c.fen << " threads " << threads;
      // The position is loaded afresh so that the found move is judged from the root.
      SearchBlock *block = Prepare(c.fen);
      block->ply_state[2] = block->ply_state[1];
      // Threads may settle on different moves that mate equally fast, so the move is tested for
      // forcing the mate rather than compared with a fixed one. The mate in 4 is checked by its
      // score only.
      if (c.moves <= 3) {
        EXPECT_TRUE(MoveMatesWithin(block, 1, wtm, r.move, c.moves)) << c.fen << " threads " << threads;
      }
    }
  }
}

TEST_F(Parallel, SplitsOnlyWithHelpers) {
  const BenchPosition &bench = bench_positions[1];
  std::string fen = std::string(bench.placement) + " " + bench.side + " " + bench.castling;
  Result one = SearchWith(1, fen.c_str(), 9);
  // With one thread no split may happen and no helper may exist, which is also what makes the
  // repeated node count below dependable.
  EXPECT_EQ(split_count, 0);
  EXPECT_EQ(idle_helpers.load(), 0);
  EXPECT_EQ(running_helpers.load(), 0);
  // The same search again gives the same tree.
  EXPECT_EQ(SearchWith(1, fen.c_str(), 9).nodes, one.nodes);
  for (int threads : {2, 4}) {
    SearchWith(threads, fen.c_str(), 9);
    EXPECT_GT(split_count, 0) << threads;
    // A split takes further blocks besides the first, so the peak must be above one.
    EXPECT_GT(max_blocks_in_use, 1) << threads;
  }
  // The statistics line reports the splits.
  Prepare(fen.c_str());
  thread_limit = 4;
  depth_limit = 9;
  display_mask = 16;
  std::string out = CaptureStdout([] { RunIterativeDeepening(wtm, 1, 0); });
  display_mask = 0;
  depth_limit = 0;
  size_t at = out.find("SMP->  splits=");
  ASSERT_NE(at, std::string::npos) << out;
  // The label is 14 characters long, so the number starts right after it.
  EXPECT_GT(atoi(out.c_str() + at + 14), 0) << out;
  EXPECT_NE(out.find("data=" + std::to_string(max_blocks_in_use) + "/" + std::to_string(split_block_total)),
            std::string::npos)
      << out;
}

TEST_F(Parallel, SmpniceEndsHelpersAfterTheSearch) {
  const char *fen = "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1";
  // 0 keeps the helpers alive after a search. Four threads are the main one plus three helpers,
  // hence the 3 below.
  smpnice = 0;
  SearchWith(4, fen, 6);
  EXPECT_EQ(running_helpers.load(), 3);
  // Kept helpers serve the next search without starting again.
  std::string out;
  Prepare(fen);
  thread_limit = 4;
  depth_limit = 6;
  // Class 128 carries the thread messages, so a helper started again would show up in the text.
  display_mask = 128;
  out = CaptureStdout([] { RunIterativeDeepening(wtm, 1, 0); });
  EXPECT_EQ(out.find("starting thread"), std::string::npos) << out;
  // The same limits are still set, so this second run uses the kept helpers and must then end
  // them.
  smpnice = 1;
  out = CaptureStdout([] { RunIterativeDeepening(wtm, 1, 0); });
  display_mask = 0;
  depth_limit = 0;
  EXPECT_NE(out.find("terminating SMP processes."), std::string::npos) << out;
  EXPECT_EQ(running_helpers.load(), 0);
  EXPECT_EQ(idle_helpers.load(), 0);
}

// Blocks of thread 0 arranged as a split tree by hand.
TEST_F(Parallel, HaltStopsTheWholeTreeBelow) {
  EngineBlock();
  AllocateSplitBlocks(0);
  // The tree is top over a and b, with deep under b, two levels down; `beside` is linked nowhere
  // and shows that the stop stays inside the tree.
  SearchBlock *top = search_blocks[1], *a = search_blocks[2], *b = search_blocks[3], *deep = search_blocks[4];
  SearchBlock *beside = search_blocks[5];
  for (SearchBlock *x : {top, a, b, deep, beside}) {
    x->block_stop = 0;
    for (auto &c : x->children) c = nullptr;
  }
  // Slot 0 stays empty and the links sit in slots 1 to 3, so the halt must step over empty slots
  // and not end at the first one.
  top->children[1] = a;
  top->children[2] = b;
  b->children[3] = deep;
  HaltSplitBlocks(top);
  for (SearchBlock *x : {top, a, b, deep}) EXPECT_EQ(x->block_stop.load(), 1);
  EXPECT_EQ(beside->block_stop.load(), 0);
  // These blocks belong to the engine and serve later searches, so no stop flag or hand-made link
  // may remain in them.
  for (SearchBlock *x : {top, a, b, deep}) {
    x->block_stop = 0;
    for (auto &c : x->children) c = nullptr;
  }
}

TEST_F(Parallel, RootSplitRule) {
  struct Case {
    // A split is allowed while the score has fallen by at most 33 (20 to -13 passes, 20 to -14
    // does not), or once more than a third of the moves are searched (4 of 9 passes, 3 of 9 does
    // not). A large next subtree or an empty rest forbids it.
    int first_flags;  // flags of the first entry not yet searched
    int searched;     // entries searched before it, of 9
    int best, last;   // root_best_score, search_result
    int allowed;
    const char *what;
  } cases[] = {
      {0, 1, 20, 20, 1, "score holding"},
      {0, 1, -13, 20, 1, "fallen by 33"},
      {0, 1, -14, 20, 0, "fallen by more than 33"},
      {0, 4, -100, 20, 1, "fallen, but more than a third searched"},
      {0, 3, -100, 20, 0, "fallen, a third searched"},
      {root_large, 1, 20, 20, 0, "next move has a large subtree"},
      {0, 9, 20, 20, 0, "nothing left"},
  };
  for (const Case &c : cases) {
    root_list_count = 9;
    for (int i = 0; i < 9; i++) root_list[i].flags = i < c.searched ? root_searched : 0;
    // With all nine searched there is no next entry, and index 9 lies past the nine set up here.
    if (c.searched < 9) root_list[c.searched].flags = c.first_flags;
    root_best_score = c.best;
    search_result = c.last;
    EXPECT_EQ(AllowRootSplit(), c.allowed) << c.what;
  }
  root_list_count = 0;
}

TEST_F(Parallel, ThreadCommands) {
  SearchBlock *block = EngineBlock();
  // The argument words must exist before a command line can be run.
  AllocateArgWords();
  display_mask = 128;
  std::string over = std::to_string(max_search_threads + 4);
  std::string cap = std::to_string(max_search_threads);
  struct Case {
    std::string line, expected;
    // The thread limit expected after the line has run. The rows depend on their order: "mt 0"
    // comes before the refused counts, so an unchanged limit reads 0.
    int threads;
  } cases[] = {
      {"mt 0", "parallel threads disabled.\n", 0},
      {"mt 3", "max threads set to 3\n", 3},
      {"smpmt 2", "max threads set to 2\n", 2},
      {"mt " + over,
       "ERROR - Quorin was compiled with CPUS=" + cap + ".  mt can not exceed this value.\nmax threads set to " + cap +
           "\n",
       max_search_threads},
      {"mt 0", "parallel threads disabled.\n", 0},
      // Counts that are no whole number from 0 up are refused; the count stays.
      {"mt -2", "ERROR.  \"-2\" is not a whole number from 0 to 2147483647.\n", 0},
      {"mt abc", "ERROR.  \"abc\" is not a whole number from 0 to 2147483647.\n", 0},
      {"mt 0x4", "ERROR.  \"0x4\" is not a whole number from 0 to 2147483647.\n", 0},
      {"mt 99999999999", "ERROR.  \"99999999999\" is not a whole number from 0 to 2147483647.\n", 0},
      {"smpmt", "usage:  smpmt=<threads>\n", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CommandLineOutput(block, c.line.c_str()), c.expected) << c.line;
    EXPECT_EQ(thread_limit, c.threads) << c.line;
  }
  struct Setting {
    std::string line, expected;
    // The global that the command sets and the value it must hold afterwards. A refused or bare
    // command must leave the value of the last accepted row, such as 25 for smpmin until the row
    // that sets 100.
    int *variable, value;
  } settings[] = {
      {"smpgroup 3", "maximum thread group size set to 3\n", &smpgroup, 3},
      {"smpgroup", "usage:  smpgroup <threads>\n", &smpgroup, 3},
      {"smpmin 25", "minimum thread depth set to 25%\n", &smpmin, 25},
      {"smpmin", "usage:  smpmin <percent>\n", &smpmin, 25},
      {"smpnice 0", "SMP keep extra processes when idle\n", &smpnice, 0},
      {"smpnice 1", "SMP terminate extra processes when idle\n", &smpnice, 1},
      {"smpnice", "usage:  smpnice 0|1\n", &smpnice, 1},
      {"smproot 0", "SMP search split at ply > 1\n", &smproot, 0},
      {"smproot 1", "SMP search split at ply >= 1\n", &smproot, 1},
      {"smproot", "usage:  smproot 0|1\n", &smproot, 1},
      // Values that mean nothing are refused with the range; the setting stays.
      {"smpmin 99999999999", "ERROR.  \"99999999999\" is not a whole number from 0 to 100.\n", &smpmin, 25},
      {"smpmin 101", "ERROR.  \"101\" is not a whole number from 0 to 100.\n", &smpmin, 25},
      {"smpmin -1", "ERROR.  \"-1\" is not a whole number from 0 to 100.\n", &smpmin, 25},
      {"smpmin 100", "minimum thread depth set to 100%\n", &smpmin, 100},
      {"smpmin 0", "minimum thread depth set to 0%\n", &smpmin, 0},
      {"smpgroup 0", "ERROR.  \"0\" is not a whole number from 1 to " + cap + ".\n", &smpgroup, 3},
      {"smpgroup -3", "ERROR.  \"-3\" is not a whole number from 1 to " + cap + ".\n", &smpgroup, 3},
      {"smpgroup " + over, "ERROR.  \"" + over + "\" is not a whole number from 1 to " + cap + ".\n", &smpgroup, 3},
      {"smpgroup " + cap, "maximum thread group size set to " + cap + "\n", &smpgroup, max_search_threads},
      {"smpgroup 1", "maximum thread group size set to 1\n", &smpgroup, 1},
      {"smproot x", "ERROR.  \"x\" is not a whole number from 0 to 1.\n", &smproot, 1},
      {"smproot 2", "ERROR.  \"2\" is not a whole number from 0 to 1.\n", &smproot, 1},
      {"smpnice -1", "ERROR.  \"-1\" is not a whole number from 0 to 1.\n", &smpnice, 1},
      {"smpnice 1x", "ERROR.  \"1x\" is not a whole number from 0 to 1.\n", &smpnice, 1},
  };
  for (const Setting &s : settings) {
    EXPECT_EQ(CommandLineOutput(block, s.line.c_str()), s.expected) << s.line;
    EXPECT_EQ(*s.variable, s.value) << s.line;
  }
  // The table leaves smpgroup at 1 and smpmin at 0, which would shape the splits of later tests.
  smpgroup = 4;
  smpmin = 40;
  // While a search runs the count changes only after the search has stopped.
  thinking = 1;
  int result = 0;
  CommandLineOutput(block, "mt 4", &result);
  // While a search runs, "mt 4" does not act at once but answers 3, so the limit is still 0 at the
  // end; the refused "mt abc" answers 1.
  EXPECT_EQ(result, 3);
  // A count that means nothing is refused without stopping the search.
  CommandLineOutput(block, "mt abc", &result);
  thinking = 0;
  display_mask = 0;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(thread_limit, 0);
}

// Lowering and raising the count between searches, with kept helpers: the
// helpers above the new count end, and raising it starts only the missing ones.
TEST_F(Parallel, CountChangesWithHelpersAlive) {
  SearchBlock *block = EngineBlock();
  AllocateArgWords();
  const char *fen = "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq - 0 1";
  // With smpnice at 1 the helpers would end after each search and there would be none for the next
  // count to deal with.
  smpnice = 0;
  // Goes down, up to the maximum, down to a single thread and up again, so helpers are both ended
  // and added.
  int counts[] = {4, 2, max_search_threads, 3, 1, 4};
  for (int threads : counts) {
    CommandLineOutput(block, ("mt " + std::to_string(threads)).c_str());
    // Only an upper bound: a lower count ends the surplus helpers at once, while a higher one may
    // wait for the next search to start the missing ones. Going from 4 to 2 leaves at most one.
    EXPECT_LE(running_helpers.load(), threads > 1 ? threads - 1 : 0) << threads;
    Result r = SearchWith(threads, fen, 7);
    EXPECT_NE(r.move, 0);
    // After the search the number is exact: one helper fewer than threads, and none for a single
    // thread.
    EXPECT_EQ(running_helpers.load(), threads - 1) << threads;
  }
  smpnice = 1;
}

// Many short searches on every thread count, some ended by the clock in the
// middle of an iteration: each answers a legal move and leaves every helper
// idle (run under ThreadSanitizer too).
TEST_F(Parallel, ManyShortSearches) {
  smpnice = 0;
  for (int i = 0; i < 240; i++) {
    const BenchPosition &bench = bench_positions[i % 6];
    // A bench position may have a null castling field, which must not reach the string; "-" stands
    // in for it.
    std::string fen = std::string(bench.placement) + " " + bench.side + " " + (bench.castling ? bench.castling : "-");
    // Cycles through every count from 2 to the maximum, so each search has at least one helper.
    int threads = 2 + i % (max_search_threads - 1);
    SearchBlock *block = Prepare(fen.c_str());
    // Collected before the search, while the root position is certain to be on the board.
    std::vector<PackedMove> legal = LegalMoves(block, 1, wtm);
    thread_limit = threads;
    if (i % 3 == 2) {
      fixed_search_time = 2;  // stopped by the clock
    } else {
      // Only remainders 0 and 1 come here, giving depth 4 or 5.
      depth_limit = 4 + i % 3;
    }
    thinking = 1;
    RunIterativeDeepening(wtm, 1, 0);
    thinking = 0;
    depth_limit = 0;
    PackedMove move = block->pv_paths[0].moves[1];
    EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << fen << " threads " << threads;
    int in_use = 0;
    // Block 0 is left out, as it belongs to the main search; slots without a block are skipped. A
    // block still in use would mean that a split was never wound up.
    for (int b = 1; b <= split_block_total; b++) in_use += search_blocks[b] && search_blocks[b]->in_use.load();
    EXPECT_EQ(in_use, 0) << fen << " threads " << threads;
    // Flips after every 40 searches, so runs with kept helpers alternate with runs where they are
    // ended and started anew.
    if (i % 40 == 39) smpnice = !smpnice;
  }
  smpnice = 1;
}

}  // namespace
