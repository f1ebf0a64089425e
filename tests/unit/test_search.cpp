// The search: mates, draws, the fifty-move rule, the root rules, the
// variation and statistics lines, and determinism of the node counts.
// g++ 12 reports a false "maybe uninitialized" inside std::regex when built
// with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/search.h"
#include "core/timecontrol.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "tests/unit/test_support.h"

namespace {

// Tests the search on small positions in two ways: whole runs compared by score, last iteration,
// node count and printed text, and direct calls to the interior node search, the root window steps
// and the root move list. A whole run goes through Prepare, which loads the position, and then
// RunShown, which captures what one iterative deepening call prints. Search wraps both with a
// depth limit and gathers the results. The limits, the display mask and the search terms are
// globals, so limits are set after Prepare and zeroed after the run, or the next test would
// inherit them.
SearchBlock *Prepare(const char *fen) { return PrepareSearch(fen); }

struct Searched {
  int score;
  int iteration;  // the iteration the search ended in
  u64 nodes;
  std::string output;
};

// Runs the search for the side to move with the given display classes;
// answers its score and, when asked, what it printed.
int RunShown(int mask, std::string *printed = nullptr) {
  // The mask is put back right after the run, so the caller's display classes survive. Output is
  // captured even when the caller passes no string, which keeps the search's text out of the test
  // log.
  int saved_mask = display_mask;
  display_mask = mask;
  testing::internal::CaptureStdout();
  int score = RunIterativeDeepening(wtm, 1, 0);
  std::string out = testing::internal::GetCapturedStdout();
  display_mask = saved_mask;
  if (printed) *printed = out;
  return score;
}

// Runs one search to the given depth. A depth of 0 sets no limit, so another stop rule has to end
// the search.
Searched Search(const char *fen, int depth, int mask = 0) {
  SearchBlock *block = Prepare(fen);
  depth_limit = depth;
  std::string out;
  int score = RunShown(mask, &out);
  depth_limit = 0;
  // Counter values above 60 are reported as 60, so a counter that has run past the last iteration
  // still names that iteration.
  int iteration = current_iteration > 60 ? 60 : current_iteration;
  return {score, iteration, block->node_count, out};
}

// White is to move and mates in exactly `moves` of its own moves.
struct MateCase {
  int moves;
  const char *fen;
};
const MateCase mate_cases[] = {
    {1, "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"},
    {2, "7k/8/8/8/8/8/R7/1R4K1 w - - 0 1"},
    {3, "8/8/8/8/7k/8/R7/1R4K1 w - - 0 1"},
    {4, "7k/8/8/4K3/8/8/8/6R1 w - - 0 1"},
};

TEST(Mates, ScoreIsExactlyMateInNAndTheSearchStops) {
  for (const MateCase &c : mate_cases) {
    SearchBlock *block = Prepare(c.fen);
    // The mate checker is started by hand at ply 1, so the state of ply 2 is first filled from ply
    // 1.
    block->ply_state[2] = block->ply_state[1];
    // Checked without the search: a forced mate in N, none in N - 1.
    ASSERT_TRUE(ForcesMate(block, 1, wtm, c.moves)) << c.fen;
    if (c.moves > 1) {
      // Together with the check above this proves N is the shortest mate, so a score for any other
      // length is an error and not a better find.
      ASSERT_FALSE(ForcesMate(block, 1, wtm, c.moves - 1)) << c.fen;
    }
    // Depth 30 is far beyond the latest stop expected here, iteration 7, so the mate rule and not
    // the limit ends the search.
    Searched s = Search(c.fen, 30);
    // The root is ply 1, so the mated side stands without moves at ply 2N: mate in 1 scores
    // mate_score - 2, mate in 3 scores mate_score - 6.
    EXPECT_EQ(s.score, mate_score - 2 * c.moves) << c.fen;
    // A mate ends the search once iteration > 3 and v >= 32767 - iteration.
    int first_stop = 2 * c.moves - 1 > 4 ? 2 * c.moves - 1 : 4;
    // Mates in 1 and 2 both stop at 4, because the iteration must first pass 3; mate in 3 stops at
    // 5 and mate in 4 at 7.
    EXPECT_EQ(s.iteration, first_stop) << c.fen;
  }
}

TEST(Mates, NoLegalMoveIsAnsweredWithoutASearch) {
  struct Case {
    const char *fen;
    // 0 for the stalemate, where the queen on b6 takes every flight square without giving check; 1
    // for the mate by the protected queen on b7.
    int mated;
  } cases[] = {{"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 0}, {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 1}};
  for (const Case &c : cases) {
    // Mask 6 lets through the heading and the "(no moves)" line that are compared below.
    Searched s = Search(c.fen, 5, 6);
    EXPECT_EQ(s.score, c.mated ? -32767 : draw_score) << c.fen;
    EXPECT_EQ(s.nodes, 1u);
    EXPECT_EQ(s.output,
              "              depth   time  score   variation\n"
              "                                    (no moves)\n");
  }
}

// Draws inside the tree: stalemate, repetition, fifty moves.
struct NodeTest : ::testing::Test {
  SearchBlock *block = nullptr;
  // Sets up by hand the state that ply 2 expects from its parent, so that ExploreInteriorNode can
  // be called without a root search.
  void Load(const char *fen) {
    block = Prepare(fen);
    // The two sides get different draw values so that a result shows whose value was used: -7
    // means a draw seen by side 0, Black. Both lie inside the -100 to 100 window of the calls.
    side_draw_value[1] = 7;
    side_draw_value[0] = -7;
    block->move_ends[0] = block->move_ends[1] = block->move_buffer;
    block->ply_state[2] = block->ply_state[0];
    block->current_move[1] = PackMove(0, 1, king, 0, 0);
    // The check flag must agree with the position, because with no legal moves it is what
    // separates mate from stalemate.
    block->check_at_ply[2] = static_cast<u8>(KingInCheck(block, wtm));
    current_iteration = 3;
    poll_countdown = 1 << 30;  // no look at the clock in these direct calls
  }
};

TEST_F(NodeTest, StalemateAndMateAtAnInteriorNode) {
  Load("k7/8/1Q6/8/8/8/8/7K b - - 0 1");
  EXPECT_EQ(ExploreInteriorNode(block, -100, 100, 0, 3, 2, 1), -7);
  // A node without moves ends the variation, so the path at ply 1 holds just the move that led
  // here.
  EXPECT_EQ(block->pv_paths[1].pathl, 1);
  EXPECT_EQ(block->pv_paths[1].moves[1], block->current_move[1]);
  Load("k7/1Q6/1K6/8/8/8/8/8 b - - 0 1");
  // Mated at ply 2 is 2 - mate_score, the negative of the mate in 1 score that the parent sees.
  EXPECT_EQ(ExploreInteriorNode(block, -infinite_score, infinite_score, 0, 3, 2, 1), 2 - mate_score);
  // Nothing is stored for a position without moves.
  int alpha = 0;
  EXPECT_EQ(ProbeTranspositionTable(block, 2, 0, 0, &alpha, 100), probe_nothing);
}

TEST_F(NodeTest, RepetitionWithinTheReversibleMovesIsADraw) {
  struct Case {
    // Each history entry is one position of the same side, two half-moves apart, so the counter
    // limits how far back a match counts. A counter of 20 reaches 10 entries back but not 11, and
    // 3 reaches two entries back where 2 does not.
    int fifty, back;  // fifty-move counter; the same position this many entries back
    int draw;
  } cases[] = {{2, 1, 1}, {4, 2, 1}, {3, 2, 1}, {2, 2, 0}, {0, 1, 0}, {20, 10, 1}, {20, 11, 0}};
  for (const Case &c : cases) {
    Load("4k3/8/8/8/8/8/4P3/4K2R b K - 0 1");
    block->ply_state[2].fifty_moves = static_cast<u8>(c.fifty);
    int side = 0;
    block->history_count[side] = 12;
    // Filler keys that differ from each other, so the one entry planted below is the intended
    // match. With 12 entries, back 1 lands at index 11 and back 11 at index 1.
    for (int i = 0; i < 12; i++) block->history_keys[side][i] = 0x1000 + i;
    block->history_keys[side][12 - c.back] = block->position.hash_key;
    int v = ExploreInteriorNode(block, -100, 100, side, 2, 2, 1);
    if (c.draw)
      EXPECT_EQ(v, -7) << c.fifty << " " << c.back;
    else
      EXPECT_NE(v, -7) << c.fifty << " " << c.back;
  }
}

TEST(Draws, FiftyMoveCounter) {
  // Ra8 mates, unless it is the hundredth reversible half-move.
  struct Case {
    // The counter before the root move. From 98, Ra8 makes it 99 and the mate counts; from 99 it
    // reaches 100 and the draw comes first.
    int fifty;
    int expected;
  } cases[] = {{0, mate_score - 2}, {98, mate_score - 2}, {99, 0}};
  for (const Case &c : cases) {
    SearchBlock *block = Prepare("6k1/8/6K1/8/8/8/8/R7 w - - 0 1");
    block->ply_state[0].fifty_moves = block->ply_state[1].fifty_moves = static_cast<u8>(c.fifty);
    depth_limit = 6;
    int score = RunShown(0);
    depth_limit = 0;
    // For 99 the test compares with draw_score as it stands, because that is a variable, and not
    // with the 0 in the table.
    EXPECT_EQ(score, c.fifty == 99 ? draw_score : c.expected) << c.fifty;
  }
}

TEST(Root, WindowWideningSteps) {
  // Each further failure moves the bound on the failing side by 100, and the third opens it fully.
  // From 100 to 180, alpha goes to 0, -100 and then -infinite_score; beta goes to 280, 380 and
  // then infinite_score. Fail-low flags alone leave beta at 180.
  root_window_low = 100;
  root_window_high = 180;
  EXPECT_EQ(WidenRootAlpha(root_fail_low_1), 0);
  EXPECT_EQ(WidenRootAlpha(root_fail_low_1 | root_fail_low_2), -100);
  EXPECT_EQ(WidenRootAlpha(root_fail_low_1 | root_fail_low_2 | root_fail_low_3), -infinite_score);
  EXPECT_EQ(WidenRootBeta(root_fail_low_1 | root_fail_low_2), 180);
  EXPECT_EQ(WidenRootBeta(root_fail_high_1), 280);
  EXPECT_EQ(WidenRootBeta(root_fail_high_1 | root_fail_high_2), 380);
  EXPECT_EQ(WidenRootBeta(root_fail_high_1 | root_fail_high_2 | root_fail_high_3), infinite_score);
  // A fail high after a fail low widens alpha once more.
  EXPECT_EQ(WidenRootAlpha(root_fail_low_1 | root_fail_high_1), 0);
}

TEST(Root, OneLegalMoveStopsAtIterationFive) {
  // The only legal move is g3: the rook and the black king cover every square around a1, and the
  // pawn on g4 blocks the double step. No depth is set, so the single reply must cause the stop.
  Searched s = Search("8/8/8/8/6p1/2k5/1r4P1/K7 w - - 0 1", 0);
  EXPECT_EQ(root_list_count, 1);
  EXPECT_EQ(s.iteration, 5);
}

TEST(Root, KeptVariationStartsAfterItsIteration) {
  SearchBlock *block = Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  char e4[] = "e4", e5[] = "e5";
  kept_pv.moves[1] = ParseMoveText(block, e4, 1, 1, 1, 0);
  // e5 can only be read with e4 on the board, so the first move is made for the parsing and then
  // taken back to restore the root.
  ApplyMove(block, 1, kept_pv.moves[1], 1);
  kept_pv.moves[2] = ParseMoveText(block, e5, 2, 0, 1, 0);
  RetractMove(block, 1, kept_pv.moves[1], 1);
  kept_pv.pathl = 2;
  // With seven iterations marked as done, the search has to open at iteration 8, and the first
  // heading printed shows it.
  kept_pv.iteration_mark = 7;
  depth_limit = 8;
  std::string out;
  RunShown(6, &out);
  depth_limit = 0;
  EXPECT_EQ(current_iteration, 8);
  EXPECT_EQ(out.rfind("              depth   time  score   variation (8)\n", 0), 0u) << out;
  // A mark at or past the last iteration still gives one iteration.
  block = Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  kept_pv.iteration_mark = 200;
  // Iteration 60 of the starting position would not finish, so the node limit ends the run.
  node_limit = 20000;
  RunShown(0);
  node_limit = 0;
  EXPECT_EQ(current_iteration, 60);
  EXPECT_GE(block->node_count, 20000u);
}

TEST(Root, ATinyNodeLimitStillGivesALegalMove) {
  SearchBlock *block = Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // Ten nodes are fewer than the 20 legal moves of the starting position, so the search is cut off
  // before it can look at each of them.
  node_limit = 10;
  RunShown(0);
  node_limit = 0;
  std::vector<PackedMove> legal = LegalMoves(block, 1, 1);
  ASSERT_GE(block->pv_paths[0].pathl, 1);
  EXPECT_NE(std::find(legal.begin(), legal.end(), block->pv_paths[0].moves[1]), legal.end());
}

// Plays the part of an opening book: it leaves e2-e4 (squares 12 and 28) as a one-move variation
// at ply 1 and returns 1 for a move found.
int FakeBook(SearchBlock *block, int, int) {
  block->pv_paths[1].moves[1] = PackMove(12, 28, pawn, 0, 0);
  block->pv_paths[1].pathl = 1;
  return 1;
}

TEST(Root, BookMoveSkipsTheSearchAndItsStatistics) {
  SearchBlock *block = Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  book_move_chooser = FakeBook;
  std::string out;
  int score = RunShown(4095, &out);
  // The chooser is a global hook; left set, it would answer later searches in place of the search
  // itself.
  book_move_chooser = nullptr;
  EXPECT_EQ(score, 0);
  EXPECT_EQ(book_move_played, 1);
  EXPECT_EQ(block->pv_paths[0].moves[1], PackMove(12, 28, pawn, 0, 0));
  // The mask had the low twelve display classes on, so the empty output is due to the book move
  // and not to a silenced display.
  EXPECT_EQ(out, "");
}

TEST(Root, KeptMoveBonusGoesToLegalMovesOnly) {
  // Kept move Kxa2 is illegal (the rook is protected); it must not enter the list.
  SearchBlock *block = Prepare("7k/8/8/8/8/8/rr6/K7 w - - 0 1");
  // King a1 takes rook a2, which the rook on b2 protects. White is in fact mated here, so both the
  // legal list and the root list must be empty.
  kept_pv.moves[1] = PackMove(0, 8, king, rook, 0);
  kept_pv.pathl = 1;
  int saved = display_mask;
  display_mask = 0;
  PrepareRootMoves(1);
  display_mask = saved;
  std::vector<PackedMove> legal = LegalMoves(block, 1, 1);
  EXPECT_EQ(root_list_count, static_cast<int>(legal.size()));
  for (int i = 0; i < root_list_count; i++) EXPECT_NE(root_list[i].move, kept_pv.moves[1]);
}

TEST(Output, VariationAndStatisticsLines) {
  int saved_noise = output_node_threshold;
  output_node_threshold = 0;
  // The move number has to match the "3." that the patterns below expect before the first move.
  move_number = 3;
  // Everything but the progress lines, which end in a carriage return.
  Searched s = Search("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", 4, 3327 & ~32);
  output_node_threshold = saved_noise;
  std::istringstream lines(s.output);
  std::string line;
  // The arrow marks the line of a finished iteration; the next pattern, without it, is a best move
  // found inside one. The third shows a bound instead of a score when the root window failed.
  const std::regex variation(R"( {15}[ \d]\d-> +\d+\.\d\d +-?\d+\.\d\d   3\. \S+( \S+)*)");
  const std::regex change(R"( {15}[ \d]\d   +\d+\.\d\d +-?\d+\.\d\d   3\. \S+( \S+)*)");
  const std::regex window(R"( {15}[ \d]\d   +\d+\.\d\d     [-+][13M]   3\. \S+(!!)?)");
  const std::regex time_line(R"( {14}time surplus +\d+\.\d\d  time limit \S+ \(\+\S+\) \(\S+\))");
  const std::regex stats(R"( {14}time= +\d+\.\d\d  mat=-?\d+  n=\d+  fh=\d+%  nps=\d+(\.\d)?[KM]?)");
  const std::regex ext(R"( {14}ext-> check=\d+[KM]? qcheck=\d+[KM]? reduce=\d+(\.\d)?[KM]?/\d+(\.\d)?[KM]?)");
  const std::regex predicted(R"( {14}predicted=\d+  evals=\d+(\.\d)?[KM]?  50move=\d+  EGTBprobes=\d+  hits=\d+)");
  const std::regex smp(R"( {14}SMP->  splits=0  aborts=0  data=0/\d+  elap= +\d+\.\d\d)");
  int variations = 0, matched_stats = 0;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_GE(all.size(), 8u) << s.output;
  EXPECT_TRUE(std::regex_match(all[0], time_line)) << all[0];
  EXPECT_EQ(all[1], "              depth   time  score   variation (1)");
  for (const std::string &l : all) {
    if (std::regex_match(l, variation)) variations++;
    if (std::regex_match(l, stats) || std::regex_match(l, ext) || std::regex_match(l, predicted) ||
        std::regex_match(l, smp))
      matched_stats++;
  }
  // One arrow line for each of the four iterations up to the depth limit.
  EXPECT_EQ(variations, 4) << s.output;
  // The last four lines are the statistics, one for each of the four patterns; the loop below
  // therefore leaves them out, along with the time line and the heading at the top.
  EXPECT_EQ(matched_stats, 4) << s.output;
  // Every other line is a new best move within an iteration.
  for (size_t i = 2; i + 4 < all.size(); i++)
    EXPECT_TRUE(std::regex_match(all[i], variation) || std::regex_match(all[i], change) ||
                std::regex_match(all[i], window))
        << all[i];
}

TEST(Output, VariationsWrapAtTheLineLength) {
  SearchBlock *block = Prepare("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const char *const line_moves[] = {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O", "Be7", "Re1", "b5", "Bb3"};
  PvRecord pv{};
  int side = 1, ply = 1;
  for (const char *text : line_moves) {
    // ParseMoveText is handed a writable copy, not the literal itself.
    char copy[16];
    snprintf(copy, sizeof copy, "%s", text);
    pv.moves[ply] = ParseMoveText(block, copy, ply, side, 1, 0);
    ASSERT_NE(pv.moves[ply], 0) << text;
    ApplyMove(block, ply, pv.moves[ply], side);
    ply++;
    side ^= 1;
  }
  // Moves come back in reverse order. After 13 moves `side` stands at Black, so it is flipped
  // before each retraction to name the side that made the move.
  for (int p = ply - 1; p >= 1; p--) {
    side ^= 1;
    RetractMove(block, p, pv.moves[p], side);
  }
  pv.pathl = static_cast<u8>(ply - 1);
  BoardState before = block->position;
  int saved_length = line_length, saved_mask = display_mask;
  display_mask = 4 | 64;
  move_number = 1;
  struct Case {
    // At 80 the line breaks once and continues under the first move number; at 200 it fits whole;
    // at 10 each word gets its own line.
    int length;
    std::vector<std::string> expected;
  } cases[] = {
      {80,
       {"                1->   0.00   0.10   1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4",
        "                                    Nf6 5. O-O Be7 6. Re1 b5 7. Bb3"}},
      {200, {"                1->   0.00   0.10   1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3"}},
      {10,
       {"                1->   0.00   0.10   1.", "                                    e4", "                                    e5",
        "                                    2.", "                                    Nf3"}},
  };
  for (const Case &c : cases) {
    line_length = c.length;
    output_started = 1;
    current_iteration = 1;
    testing::internal::CaptureStdout();
    ShowPrincipalVariation(block, 5, 1, 0, 10, &pv);
    std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    // More lines than listed are allowed, because the case of length 10 spells out only its first
    // five.
    ASSERT_GE(got.size(), c.expected.size()) << out;
    for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(got[i], c.expected[i]) << c.length;
    // The position must come out byte for byte as it went in, whatever the display did with the
    // moves.
    EXPECT_EQ(memcmp(&before, &block->position, sizeof before), 0);
  }
  // The note keeps the whole variation on one line, unaffected by the line length.
  EXPECT_EQ(std::string(search_note), " 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3");
  line_length = saved_length;
  display_mask = saved_mask;
}

// Whatever the search terms hold, the search keeps its depth and ply bounds:
// an extension of thousands of plies, a reduction that extends instead, a
// null move searched deeper than its node. Unbounded, internal deepening
// recursed on one ply until the stack ran out.
TEST(Bounds, ExtremeSearchTermsKeepTheSearchBounded) {
  struct Terms {
    int check, null_move, lmr_distance, lmr;
  } cases[] = {
      {1, 3, 1, -9999}, {9999, 3, 1, 1}, {1, -9999, 1, 1}, {9999, -9999, -9999, -9999},
  };
  for (const Terms &t : cases) {
    SearchBlock *block = Prepare("8/8/8/3k4/8/2r5/4K3/1Q6 b - - 0 1");
    // The scan below reads the whole table, so entries of earlier searches must be gone first.
    EmptyHashTables();
    check_extension = t.check;
    null_move_reduction = t.null_move;
    lmr_min_distance = t.lmr_distance;
    lmr_reduction = t.lmr;
    depth_limit = 4;
    node_limit = 300000;
    RunShown(0);
    node_limit = 0;
    depth_limit = 0;
    // The defaults are loaded before any assertion that can leave the test, so a failure does not
    // pass extreme terms on to later tests.
    LoadEvalTermDefaults();
    std::vector<PackedMove> legal = LegalMoves(block, 1, 0);
    ASSERT_GE(block->pv_paths[0].pathl, 1) << t.check << " " << t.lmr;
    EXPECT_NE(std::find(legal.begin(), legal.end(), block->pv_paths[0].moves[1]), legal.end());
    // Every node stored in the table had at most the deepest iteration's depth.
    int deepest = 0;
    for (u64 b = 0; b < trans_bucket_count; b++)
      for (const TransEntry &entry : trans_table[b].entries) {
        u64 info = entry.info.load();
        // A zero word is an empty slot, and tablebase_draft is a marker rather than a depth
        // searched, so neither counts.
        if (info && TransDraft(info) != tablebase_draft) deepest = std::max(deepest, TransDraft(info));
      }
    // Without at least one real entry the upper bound below would hold trivially.
    EXPECT_GT(deepest, 0);
    EXPECT_LE(deepest, max_search_depth) << t.check << " " << t.null_move << " " << t.lmr;
  }
}

// A root value beyond the window's widest step (here every move reaches the
// fiftieth move with a draw score far past the mate scores) ends the
// iteration instead of searching it again for ever.
TEST(Bounds, ValuesPastTheWidestWindowEndTheIteration) {
  for (int draw : {40000, -40000}) {
    SearchBlock *block = Prepare("k7/8/8/8/8/8/8/K6R w - - 99 80");
    block->ply_state[1].fifty_moves = 99;
    // 40000 in either direction lies outside the mate scores. The root has only king and rook
    // moves without captures, so each one brings the counter from 99 to 100 and returns this
    // value.
    draw_score = draw;
    depth_limit = 3;
    int score = RunShown(0);
    depth_limit = 0;
    LoadEvalTermDefaults();
    EXPECT_EQ(current_iteration, 3) << draw;
    // For -40000 the test asks only that the iterations end; the exact score is compared for the
    // positive value.
    if (draw > 0) {
      EXPECT_EQ(score, draw);
    }
  }
}

TEST(Determinism, FixedDepthNodeCountsRepeat) {
  const char *fen = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8";
  Searched first = Search(fen, 7);
  // The second run must not profit from anything the first left behind, such as hash entries, or
  // its node count would differ.
  Searched second = Search(fen, 7);
  EXPECT_EQ(first.nodes, second.nodes);
  EXPECT_EQ(first.score, second.score);
  // Guards against two equal but trivial runs.
  EXPECT_GT(first.nodes, 1000u);
}

}  // namespace
