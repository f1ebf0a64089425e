// Resignation and draw-offer decisions after a searched move, and the
// kibitz, whisper, channel and thinking-line reports.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/evaluate.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/game_end.h"
#include "interface/main_loop.h"
#include "interface/protocol.h"
#include "interface/session.h"
#include "tests/unit/test_support.h"

namespace {

// One call of the learner hook, its arguments kept in order so that a test can check how often the
// hook ran and what it was given.
struct Learned {
  int value, depth, forced, kind;
};
std::vector<Learned> learned;
// Stands in for the real book learner. It only appends to the vector, so an empty vector after a
// decision proves that no learning was triggered.
void RecordLearning(int value, int depth, int forced, int kind) { learned.push_back({value, depth, forced, kind}); }

// Both sides with pawns: only the counts can decide.
const char *const with_pawns = "4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1";

// Starts every test from a position where White has just searched, the clock does not block
// counting and the counters are zero. A test then changes only the setting it is about.
class Decisions : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  void SetUp() override {
    block = SetFen(with_pawns);
    wtm = 1;
    last_search_side = 1;
    // Clock values are in hundredths of a second, so this is 600 seconds, far above the 30 seconds
    // from which scores count even without an increment.
    opponent_time_remaining = 60000;
    tc_increment = 0;
    // The threshold is in pawns while scores are in hundredths of a pawn: 9 means that a score
    // must be below -900 to count towards resigning.
    resign_threshold = 9;
    resign_count = 5;
    draw_count = 5;
    offer_draws = 1;
    moves_out_of_book = 10;
    // Indexed by side, 0 for Black and 1 for White. With White as the searching side, the tests
    // compare their scores with the value 1.
    side_draw_value[0] = -1;
    side_draw_value[1] = 1;
    resign_counter = draw_counter = program_offered_draw = 0;
    xboard_mode = 1;
    ics_mode = 0;
    alarm_char = 0;
    speech_enabled = 0;
    snprintf(game_result, sizeof game_result, "*");
    // The vector is global and outlives the fixture object, so calls recorded by an earlier test
    // must be dropped here.
    learned.clear();
    book_learner = RecordLearning;
  }
  void TearDown() override {
    xboard_mode = ics_mode = 0;
    // Unhooks the recorder so that later tests in the same program do not write into this file's
    // vector.
    book_learner = nullptr;
    alarm_char = 7;
  }
  std::vector<int> answers;  // of the last Decide, one per score
  // Decides once per score; returns everything printed.
  std::string Decide(const std::vector<int> &scores) {
    answers.clear();
    // The whole series runs inside one capture, so the returned text is the joined output of all
    // the decisions, while the return values are kept one per score.
    return CaptureStdout([&] {
      for (int score : scores) answers.push_back(DecideResignationOrDrawOffer(block, score));
    });
  }
};

// One score against the clock and the thresholds: how the resign counter moves.
TEST_F(Decisions, ResignCounterTable) {
  // The clock cases show that a blocked score neither counts nor clears. The score cases mark the
  // edges of the counting range: with threshold 9, scores from -32753 to -32468 clear the counter
  // although they lie far below -900, while their neighbours -32754 and -32467 count.
  struct Case {
    const char *name;
    int opponent_time, increment, threshold, before, score, after;
  } cases[] = {
      {"29.99 s, no increment: a losing score does not count", 2999, 0, 9, 2, -1000, 2},
      {"29.99 s, no increment: a good score does not clear", 2999, 0, 9, 2, 50, 2},
      {"30 s counts", 3000, 0, 9, 2, -1000, 3},
      {"increment 2.00 s is not enough", 2999, 200, 9, 2, -1000, 2},
      {"increment 2.01 s counts", 2999, 201, 9, 2, -1000, 3},
      {"-900 clears at threshold 9", 60000, 0, 9, 2, -900, 0},
      {"-901 counts at threshold 9", 60000, 0, 9, 2, -901, 3},
      {"-32753 (mated in 15 plies) clears", 60000, 0, 9, 2, -32753, 0},
      {"-32754 counts", 60000, 0, 9, 2, -32754, 3},
      {"-32468 (mated, far off) clears", 60000, 0, 9, 2, -32468, 0},
      {"-32467 counts", 60000, 0, 9, 2, -32467, 3},
      {"threshold 6: -601 counts", 60000, 0, 6, 0, -601, 1},
      {"threshold 0 leaves the counter alone", 60000, 0, 0, 2, -32760, 2},
  };
  for (const Case &c : cases) {
    opponent_time_remaining = c.opponent_time;
    tc_increment = c.increment;
    resign_threshold = c.threshold;
    resign_counter = c.before;
    std::string out = Decide({c.score});
    EXPECT_EQ(resign_counter, c.after) << c.name;
    // No case starts above 2, so the counter reaches 3 at most, below the resign count of 5, and
    // nothing may be printed.
    EXPECT_EQ(out, "") << c.name;
  }
}

TEST_F(Decisions, ResignsOnTheFifthBadScoreAsWhite) {
  // Four scores below -900 bring the counter to 4, one short of the resign count. The counter
  // lives outside Decide, so the next call continues from there.
  std::string out = Decide({-1000, -1000, -1000, -1000});
  EXPECT_EQ(out, "");
  EXPECT_EQ(answers, std::vector<int>(4, 0));
  EXPECT_TRUE(learned.empty());
  out = Decide({-1000});
  EXPECT_EQ(out, "tellics resign\n0-1 {White resigns}\n");
  EXPECT_EQ(answers, std::vector<int>{1});  // the caller plays no move then
  EXPECT_STREQ(game_result, "0-1");
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0].value, -300);  // White lost, seen from White
  EXPECT_EQ(learned[0].depth, 0);
  EXPECT_EQ(learned[0].forced, 1);
  EXPECT_EQ(learned[0].kind, 2);
  // The counter is not reset by resigning.
  EXPECT_EQ(resign_counter, 5);
}

TEST_F(Decisions, ResignsAsBlackOnTheConsole) {
  xboard_mode = 0;
  // The searching side decides who resigns and which result is written. The learned value changes
  // sign with it: 300 here because White won, against -300 when White resigns.
  last_search_side = 0;
  wtm = 0;
  resign_count = 1;
  // This score lies beyond the -32753 edge, so it counts as lost, and with a resign count of 1 a
  // single one is enough.
  std::string out = Decide({-32760});
  EXPECT_EQ(out, "1-0 {Black resigns}\n");
  EXPECT_STREQ(game_result, "1-0");
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0].value, 300);
}

TEST_F(Decisions, ZeroThresholdNeverResigns) {
  resign_threshold = 0;
  // Twenty lost scores are four times the resign count, so a counter that moved at all would have
  // ended the game.
  std::string out = Decide(std::vector<int>(20, -32760));
  EXPECT_EQ(out, "");
  EXPECT_STREQ(game_result, "*");
}

// Follows one full cycle: four draw scores only count, the fifth sends the offer and resets the
// counter, and the sixth starts a new count at 1 while clearing the offer flag.
TEST_F(Decisions, DrawCountOffersOnTheFifthAndStartsAgain) {
  std::string out = Decide({1, -1, 2, 0});  // |score| within 1 of the draw value 1
  EXPECT_EQ(out, "");
  EXPECT_EQ(draw_counter, 4);
  out = Decide({1});
  EXPECT_EQ(out, "offer draw\n");
  EXPECT_EQ(answers, std::vector<int>{0});  // an offer goes with a move
  EXPECT_EQ(draw_counter, 0);
  EXPECT_EQ(program_offered_draw, 1);
  // The next searched move without an offer withdraws it.
  out = Decide({1});
  EXPECT_EQ(out, "");
  EXPECT_EQ(draw_counter, 1);
  EXPECT_EQ(program_offered_draw, 0);
}

TEST_F(Decisions, DrawCountNeedsFourMovesOutOfBookAndAClose) {
  moves_out_of_book = 3;
  // Six scores rather than five, because a working count would offer on the fifth, fall back to 0
  // and then stand at 1. Zero after six shows that nothing was counted.
  Decide({1, 1, 1, 1, 1, 1});
  EXPECT_EQ(draw_counter, 0);
  moves_out_of_book = 4;
  draw_counter = 3;
  Decide({3});  // two away from the draw value: clears
  EXPECT_EQ(draw_counter, 0);
}

TEST_F(Decisions, TwoMinorsEachOffersAtOnce) {
  block = SetFen("2bnk3/8/8/8/8/8/8/2BNK3 w - - 0 1");
  opponent_time_remaining = 500;  // no clock condition for this offer
  // With no moves out of book the counting rule cannot apply, so the offer below can come only
  // from the material rule.
  moves_out_of_book = 0;
  // The second argument is the score. It must match the draw value 1 here: 2 is refused, although
  // the counting rule would accept it as being within 1.
  EXPECT_EQ(ClassifyMaterialDraw(block, 1), 1);
  EXPECT_EQ(ClassifyMaterialDraw(block, 2), 0);
  EXPECT_EQ(Decide({1}), "offer draw\n");
  EXPECT_EQ(program_offered_draw, 1);
  EXPECT_EQ(Decide({2}), "");
  EXPECT_EQ(program_offered_draw, 0);
  // One minor each waits for the count.
  block = SetFen("3nk3/8/8/8/8/8/8/2B1K3 w - - 0 1");
  EXPECT_EQ(ClassifyMaterialDraw(block, 1), 0);
  EXPECT_EQ(Decide({1}), "");
  // Pawns on the board: no immediate offer either.
  block = SetFen("2bnk3/p7/8/8/8/8/8/2BNK3 w - - 0 1");
  EXPECT_EQ(ClassifyMaterialDraw(block, 1), 0);
}

TEST_F(Decisions, OffersSwitchedOffSendNothing) {
  offer_draws = 0;
  // One below the draw count, so the next draw score completes the count.
  draw_counter = 4;
  EXPECT_EQ(Decide({1}), "");
  EXPECT_EQ(program_offered_draw, 0);
  EXPECT_EQ(draw_counter, 0);  // the decision was made, the count starts again
}

TEST_F(Decisions, OfferTextsByMode) {
  xboard_mode = 0;
  // With a count of 1 each draw score is an offer of its own, so the three modes can be compared
  // without building up the counter again.
  draw_count = 1;
  display_mask = 3327;
  EXPECT_EQ(Decide({1}), "\nI offer a draw.\n\n");
  ics_mode = 1;
  EXPECT_EQ(Decide({1}), "\n*draw\n");
  // The server mode stays on from the step before, which shows that the interface format wins when
  // both are set.
  xboard_mode = 1;
  EXPECT_EQ(Decide({1}), "offer draw\n");
}

TEST_F(Decisions, DrawDecisionReplacesResignation) {
  side_draw_value[1] = -950;  // a draw value that is also a losing score
  // Both counters stand at 4 and -950 is below -900, so this one score would complete either
  // count. Only the draw offer may appear, with no result and no learning.
  resign_counter = 4;
  draw_counter = 4;
  EXPECT_EQ(Decide({-950}), "offer draw\n");
  EXPECT_STREQ(game_result, "*");
  EXPECT_TRUE(learned.empty());
}

TEST_F(Decisions, NoAlarmByteBeforeAnInterfaceLine) {
  alarm_char = 7;
  resign_count = 1;
  EXPECT_EQ(Decide({-1000}), "tellics resign\n0-1 {White resigns}\n");
  xboard_mode = 0;
  // The counter was left at 1 by the first resignation and now becomes 2. That still resigns with
  // a count of 1, so the count is a minimum and not an exact match.
  EXPECT_EQ(Decide({-1000}), "\a0-1 {White resigns}\n");
}

// Switches every kind of report off before each test, so that the output seen comes only from the
// channel or level the test turns on.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    kibitz_level = 0;
    ics_channel = 0;
    channel_title[0] = 0;
    post_mode = 0;
    puzzling = 0;
    ics_mode = xboard_mode = 0;
  }
  void TearDown() override {
    kibitz_level = ics_channel = post_mode = puzzling = ics_mode = xboard_mode = 0;
    channel_title[0] = 0;
  }
  // Captures one report. The score is given from the view of the side passed in, and the elapsed
  // time is in hundredths of a second.
  static std::string Post(int kind, int side, int iteration, u32 elapsed, int score, u64 nodes, int tb_hits,
                          const char *text) {
    return CaptureStdout([&] { PostKibitzOutput(kind, side, iteration, elapsed, score, nodes, tb_hits, text); });
  }
};

TEST_F(Reports, KibitzLevels) {
  struct Case {
    const char *name;
    int level, kind, side;
    // The table lists nodes before elapsed time, whereas Post takes elapsed time first; the loop
    // passes them by name, so keep both orders in mind when adding rows.
    u64 nodes;
    u32 elapsed;
    int score, tb_hits;
    const char *expected;
  } cases[] = {
      {"level 0 says nothing", 0, 2, 1, 100000, 100, 25, 0, ""},
      {"mate announcement", 1, 1, 1, 0, 0, 3, 0, "kibitz mate in 3 moves.\n\n"},
      {"mated announcement", 1, 1, 1, 0, 0, -2, 0, "kibitz mated in 2 moves.\n\n"},
      {"mate 0 prints nothing", 1, 1, 1, 0, 0, 0, 0, ""},
      {"summary at level 2", 2, 2, 1, 200000, 200, 25, 3,
       "kibitz ply=7; eval=+0.25; nps=100K; time=2.00; egtb=3\n"},
      {"summary and note at level 3", 3, 2, 0, 200000, 200, 25, 0,
       "kibitz ply=7; eval=-0.25; nps=100K; time=2.00; egtb=0\nkibitz e4 e5\n"},
      {"whisper 18 is level 2: no note line", 18, 2, 1, 200000, 200, 25, 0,
       "whisper ply=7; eval=+0.25; nps=100K; time=2.00; egtb=0\n"},
      {"zero elapsed time: nps is the node count", 2, 2, 1, 999, 0, 0, 0,
       "kibitz ply=7; eval=+0.00; nps=999; time=0.00; egtb=0\n"},
      {"book note at level 4", 4, 4, 1, 0, 0, 0, 0, "kibitz e4 e5\n"},
      {"book note below level 4", 3, 4, 1, 0, 0, 0, 0, ""},
      {"variation of 5000 nodes is small", 5, 5, 1, 5000, 100, 25, 0, ""},
      {"variation of 5001 nodes", 5, 5, 1, 5001, 100, 25, 0, "kibitz d7-> 5K/s 1.00 +0.25 e4 e5 \n"},
      {"variation with tablebase hits", 5, 5, 1, 5001, 100, 25, 4, "kibitz d7-> 5K/s 1.00 +0.25 e4 e5 egtb=4\n"},
      {"fail high for White", 6, 6, 1, 6000, 100, 25, 0, "kibitz d7+ 6K/s 1.00 >(+0.25) e4 e5 <re-searching>\n"},
      {"fail high for Black", 6, 6, 0, 6000, 100, 25, 0, "kibitz d7+ 6K/s 1.00 <(-0.25) e4 e5 <re-searching>\n"},
      {"fail high below level 6", 5, 6, 1, 6000, 100, 25, 0, ""},
  };
  // Iteration 7 and the text are the same for each row. Speed is nodes per second: 200000 nodes in
  // 200 hundredths give 100K, and 5001 nodes in 100 hundredths give 5K.
  for (const Case &c : cases) {
    kibitz_level = c.level;
    EXPECT_EQ(Post(c.kind, c.side, 7, c.elapsed, c.score, c.nodes, c.tb_hits, "e4 e5"), c.expected) << c.name;
  }
}

// A titled prefix ends in a blank of its own, which together with the normal separator gives the
// two blanks before the note.
TEST_F(Reports, ChannelPrefixes) {
  kibitz_level = 4;
  ics_channel = 5;
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "note"), "tell 5 note\n");
  snprintf(channel_title, sizeof channel_title, "Quorin");
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "note"), "tell 5 (Quorin)  note\n");
  // A title without a channel is ignored.
  ics_channel = 0;
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "note"), "kibitz note\n");
  // A long title is cut: the prefix holds at most 127 characters.
  ics_channel = 123456789;
  std::string title(channel_title_size - 1, 't');
  snprintf(channel_title, sizeof channel_title, "%s", title.c_str());
  std::string out = Post(4, 1, 0, 0, 0, 0, 0, "note");
  std::string prefix = "tell 123456789 (" + title;
  // The fixed part "tell 123456789 (" has 16 characters, so the cut falls inside the title once
  // that has more than 111. The closing parenthesis and its blank are then lost, leaving one blank
  // before the note.
  prefix.resize(127);
  EXPECT_EQ(out, prefix + " note\n");
}

TEST_F(Reports, ServerLinesCarryAStarOnlyWithoutAnInterface) {
  kibitz_level = 4;
  ics_mode = 1;
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "note"), "*kibitz note\n");
  xboard_mode = 1;
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "note"), "kibitz note\n");
}

TEST_F(Reports, ThinkingLine) {
  // The kibitz level stays 0, so the only output is the thinking line, which depends on post_mode
  // alone.
  post_mode = 1;
  // White's view: Black's +25 is -25.
  EXPECT_EQ(Post(5, 0, 9, 1234, 25, 98765, 0, " Nf6 Nc3"), "\t 9    -25    1234  98765  Nf6 Nc3\n");
  // Time is printed unscaled in hundredths, unlike the kibitz lines. The text follows one
  // separating blank, so a variation that begins with a blank shows two.
  EXPECT_EQ(Post(6, 1, 12, 7, 32766, 5, 0, " Qh7#"), "\t12  32766       7      5  Qh7#\n");
  // A book note: the text from the blank before its parenthesis on.
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "book moves ([e4 45%] d4)"), "\t 0      0       0      0  ([e4 45%] d4)\n");
  // A short note containing "book" is shown whole.
  EXPECT_EQ(Post(4, 1, 0, 0, 0, 0, 0, "no book"), "\t 0      0       0      0 no book\n");
  // Mate announcements have no thinking line.
  EXPECT_EQ(Post(1, 1, 0, 0, 3, 0, 0, " "), "");
}

TEST_F(Reports, NothingWhilePuzzling) {
  puzzling = 1;
  // Both report channels are opened and 100000 nodes is well above the 5000 limit, so only the
  // puzzling flag can explain the silence.
  post_mode = 1;
  kibitz_level = 6;
  EXPECT_EQ(Post(5, 1, 9, 100, 25, 100000, 0, "e4"), "");
  EXPECT_EQ(Post(2, 1, 9, 100, 25, 100000, 0, "e4"), "");
}

}  // namespace
