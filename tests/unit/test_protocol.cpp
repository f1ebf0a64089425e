// The xboard and ICS commands through the interpreter: handshake lines,
// ping, modes, ratings, relay settings, draw, resign and result.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/eval_terms.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/game_end.h"
#include "interface/input.h"
#include "interface/main_loop.h"
#include "interface/ponder.h"
#include "interface/protocol.h"
#include "interface/session.h"
#include "interface/settings_eval.h"
#include "tests/unit/test_support.h"

namespace {

std::vector<int> learned_values;
// Stands in for the book learner and keeps the first argument, so a test can check both how often
// learning ran and with which value.
void RecordLearning(int value, int, int, int) { learned_values.push_back(value); }

// Runs command lines through the interpreter with the modes, the ping state and the result reset
// before each test. The commands work on globals shared by the whole process, so whatever a test
// changes beyond these it has to put back itself.
class Protocol : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  int saved_mask = 0;
  void SetUp() override {
    AllocateArgWords();
    block = EngineBlock();
    // The xboard and ics commands cut bits out of display_mask, and several tests assign it, so
    // the old value is kept for TearDown.
    saved_mask = display_mask;
    thinking = pondering = 0;
    xboard_mode = ics_mode = 0;
    pending_ping = ping_received = 0;
    learned_values.clear();
    book_learner = RecordLearning;
    snprintf(game_result, sizeof game_result, "*");
  }
  void TearDown() override {
    thinking = pondering = xboard_mode = ics_mode = 0;
    display_mask = saved_mask;
    // Without this the recorder would stay installed for tests outside this fixture.
    book_learner = nullptr;
  }
  // The answer is the interpreter's own code: in these tests 0 for a line that is no command, 1
  // for one that was handled, and 2 for variant while pondering.
  int Run(const char *line) { return RunCommandLine(block, line); }
  std::string Output(const char *line, int *result = nullptr) { return CommandLineOutput(block, line, result); }
};

TEST_F(Protocol, ProtoverTwoSendsExactlySixFeatureLines) {
  xboard_features_sent = 0;
  std::string out = Output("protover 2");
  EXPECT_EQ(out,
            "feature ping=1 setboard=1 san=1 time=1 draw=1\n"
            "feature sigint=0 sigterm=0 reuse=1 analyze=1\n"
            "feature myname=\"Quorin-22.4 KV\" name=1\n"
            "feature playother=1 colors=0\n"
            "feature variants=\"normal,nocastle\"\n"
            "feature done=1\n");
  EXPECT_EQ(xboard_features_sent, 1);
  // The flag set by the first handshake does not silence a second one; version 3 gets the same six
  // lines.
  EXPECT_EQ(Output("protover 3"), out);
}

TEST_F(Protocol, ProtoverOutsideOneToThree) {
  xboard_features_sent = 0;
  EXPECT_EQ(Output("protover 4"), "ERROR, bogus xboard protocol version received.\n");
  EXPECT_EQ(Output("protover 0"), "ERROR, bogus xboard protocol version received.\n");
  // Version 1 is accepted without a word: no error, but no features either, so the flag is still 0
  // afterwards.
  EXPECT_EQ(Output("protover 1"), "");
  EXPECT_EQ(xboard_features_sent, 0);
}

TEST_F(Protocol, XboardGreetsOnceAndMasksGeneralMessages) {
  // 3327 is 0xcff, and masking with 0xf40 leaves 0xc40. Bit 128 is gone, which is why the general
  // message at the end of the test prints nothing.
  display_mask = 3327;
  std::string out = Output("xboard");
  EXPECT_EQ(out,
            "\ntellicsnoalias set 1 Quorin v22.4 KV (1 cpus)\n"
            "tellicsnoalias kibitz Hello from Quorin v22.4 KV! (1 cpus)\n");
  EXPECT_EQ(xboard_mode, 1);
  EXPECT_EQ(display_mask, 3327 & 0xf40);
  // Once greeted, the interface gets no second greeting, under either name of the command.
  EXPECT_EQ(Output("xboard"), "");
  EXPECT_EQ(Output("winboard"), "");
  // General messages no longer reach the interface.
  EXPECT_EQ(CaptureStdout([] { EmitMessage(128, "hello\n"); }), "");
}

TEST_F(Protocol, IcsMask) {
  display_mask = 0xffff;
  Run("ics");
  EXPECT_EQ(ics_mode, 1);
  // From 0xffff this drops bit 32 and everything above the low twelve bits.
  EXPECT_EQ(display_mask, 0xfdf);
}

TEST_F(Protocol, PingIdleWaitsForTheLoopAndZeroIsANumber) {
  // An idle ping prints nothing itself; AnswerPendingPing sends the answer and uses it up, so the
  // second call is silent. Since 0 is a valid number, a pending ping cannot be recognised by a
  // nonzero value alone.
  EXPECT_EQ(Output("ping 0"), "");
  EXPECT_EQ(CaptureStdout(AnswerPendingPing), "pong 0\n");
  EXPECT_EQ(CaptureStdout(AnswerPendingPing), "");
  Run("ping 7");
  EXPECT_EQ(CaptureStdout(AnswerPendingPing), "pong 7\n");
  // While pondering the answer comes at once, with the word as sent.
  pondering = 1;
  EXPECT_EQ(Output("ping 12"), "pong 12\n");
  // The answer has already gone out, so nothing may be left for the main loop to answer a second
  // time.
  EXPECT_EQ(ping_received, 0);
}

TEST_F(Protocol, StatusAndXboardOnlyWords) {
  int result = 0;
  EXPECT_EQ(Output(".", &result), "");
  EXPECT_EQ(result, 0);  // on the console "." is no command
  EXPECT_EQ(Run("beep"), 0);
  EXPECT_EQ(Run("bogus"), 0);
  EXPECT_EQ(Run("random"), 0);
  // The same words that were unknown on the console become commands from here on.
  xboard_mode = 1;
  EXPECT_EQ(Output(".", &result), "stat01: 0 0 0 0 0\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Run("beep"), 1);
  EXPECT_EQ(Run("random"), 1);
  snprintf(book_reply_text, sizeof book_reply_text, "Nf6");
  EXPECT_EQ(Output("bk", &result), "\tNf6\n\n");
  EXPECT_EQ(result, 1);
}

TEST_F(Protocol, RejectedFeature) {
  EXPECT_EQ(Output("rejected san"), "ERROR.  feature san rejected by xboard\n");
  EXPECT_EQ(Output("accepted san"), "");
}

TEST_F(Protocol, HintAndPost) {
  // An empty hint prints nothing at all, not even the "Hint:" label.
  hint_text[0] = 0;
  EXPECT_EQ(Output("hint"), "");
  snprintf(hint_text, sizeof hint_text, "e5");
  EXPECT_EQ(Output("hint"), "Hint: e5\n");
  Run("post");
  EXPECT_EQ(post_mode, 1);
  Run("nopost");
  EXPECT_EQ(post_mode, 0);
}

TEST_F(Protocol, VariantStartsNoSearch) {
  int result = 0;
  EXPECT_EQ(Output("variant nocastle", &result), "command=[variant nocastle]\n");
  EXPECT_EQ(result, 1);
  pondering = 1;
  // The return code depends on the state: the line that gave 1 when idle gives 2 while pondering.
  EXPECT_EQ(Run("variant nocastle"), 2);
}

// The draw score follows the program's rating minus the opponent's: -200 gives 20, 0 and 99 give
// 1, 100 gives -20, 400 gives -30 and 500 gives -50. Two zeros are replaced by 2500 and 2300, a
// lead of 200 and so -20. Against a computer, 2400 to 2600 gives 1 instead of 20.
TEST_F(Protocol, RatingsSetTheDrawScore) {
  struct Case {
    const char *line;
    int computer, program, opponent, draw;
  } cases[] = {
      {"rating 2400 2600", 0, 2400, 2600, 20},  {"rating 2600 2600", 0, 2600, 2600, 1},
      {"rating 2699 2600", 0, 2699, 2600, 1},   {"rating 2700 2600", 0, 2700, 2600, -20},
      {"rating 2600 2200", 0, 2600, 2200, -30}, {"rating 2900 2400", 0, 2900, 2400, -50},
      {"rating 0 0", 0, 2500, 2300, -20},       {"rating 2400 2600", 1, 2400, 2600, 1},
  };
  int saved_draw = draw_score;
  for (const Case &c : cases) {
    // Set before the command runs, because the draw score is worked out while the line is handled.
    computer_opponent = c.computer;
    Run(c.line);
    EXPECT_EQ(program_rating, c.program) << c.line;
    EXPECT_EQ(opponent_rating, c.opponent) << c.line;
    EXPECT_EQ(draw_score, c.draw) << c.line;
  }
  computer_opponent = 0;
  // Other tests compare scores with draw_score, so the value from before the loop is put back.
  draw_score = saved_draw;
  EXPECT_EQ(Output("rating 2400"), "usage:  rating <Quorin> <opponent>\n");
}

TEST_F(Protocol, RelaySettings) {
  Run("whisper 2");
  // Both commands share one level: whisper stores its number plus 16, so 2 becomes 18, while
  // kibitz stores 3 as it is.
  EXPECT_EQ(kibitz_level, 18);
  Run("kibitz 3");
  EXPECT_EQ(kibitz_level, 3);
  EXPECT_EQ(Output("kibitz"), "usage:  kibitz <level>\n");
  Run("channel 5 *Quorin*");
  EXPECT_EQ(ics_channel, 5);
  // The asterisks around the title are stripped before it is stored.
  EXPECT_STREQ(channel_title, "Quorin");
  Run("channel 0");  // 0 keeps the channel; no title word empties the title
  EXPECT_EQ(ics_channel, 5);
  EXPECT_STREQ(channel_title, "");
  EXPECT_EQ(Output("channel"), "usage:  channel <n> [title]\n");
  kibitz_level = 0;
  ics_channel = 0;
}

TEST_F(Protocol, DrawCommands) {
  program_offered_draw = 0;
  draw_offer_pending = 0;
  EXPECT_EQ(Output("draw"), "");
  // Without an offer of our own the request is just noted in draw_offer_pending; no result is set
  // and nothing is printed.
  EXPECT_EQ(draw_offer_pending, 1);
  draw_offer_pending = 0;
  // Our own offer stands: agreed at once.
  program_offered_draw = 1;
  EXPECT_EQ(Output("draw"), "1/2-1/2 {Draw agreed}\n");
  EXPECT_STREQ(game_result, "1/2-1/2");
  EXPECT_EQ(draw_offer_pending, 0);
  program_offered_draw = 0;
  // The confirmations are compared as text, so the mask is set to a known value first.
  display_mask = 3327;
  EXPECT_EQ(Output("draw decline"), "decline draw offers\n");
  EXPECT_EQ(accept_draws, 0);
  EXPECT_EQ(Output("draw accept"), "accept draw offers\n");
  EXPECT_EQ(accept_draws, 1);
  EXPECT_EQ(Output("draw nooffer"), "do not offer draws\n");
  EXPECT_EQ(offer_draws, 0);
  EXPECT_EQ(Output("draw offer"), "offer draws\n");
  EXPECT_EQ(offer_draws, 1);
  EXPECT_EQ(Output("draw maybe"), "usage: draw accept|decline|offer|nooffer\n");
}

TEST_F(Protocol, ResignSettingsAndTheOpponentsResignation) {
  display_mask = 3327;
  // With one number the count stays at 5 in the message; a second number replaces it.
  EXPECT_EQ(Output("resign 9"), "resign after 5 consecutive moves with score < -9.\n");
  EXPECT_EQ(Output("resign 6 3"), "resign after 3 consecutive moves with score < -6.\n");
  EXPECT_EQ(resign_threshold, 6);
  EXPECT_EQ(resign_count, 3);
  EXPECT_EQ(Output("resign 0"), "disabled resignations.\n");
  resign_threshold = 9;
  resign_count = 5;
  // The side of the last search is taken as the program's, so a bare resign scores the game for
  // that side: 1 gives 1-0 and 0 gives 0-1.
  last_search_side = 1;
  EXPECT_EQ(Output("resign"), "result 1-0\n");
  EXPECT_STREQ(game_result, "1-0");
  last_search_side = 0;
  EXPECT_EQ(Output("resign"), "result 0-1\n");
  EXPECT_STREQ(game_result, "0-1");
}

TEST_F(Protocol, ResultsLearnFromWhitesSide) {
  // The learned value is seen from White's side whichever colour the program has: 300 for a White
  // win, -300 for a Black win, 0 for a draw.
  struct Case {
    const char *line;
    const char *result;
    int learned;
  } cases[] = {
      {"result 1-0 {White mates}", "1-0", 300},
      {"result 0-1 {Black resigns}", "0-1", -300},
      {"result 1/2-1/2 {Draw by repetition}", "1/2-1/2", 0},
  };
  for (const Case &c : cases) {
    learned_values.clear();
    Run(c.line);
    EXPECT_STREQ(game_result, c.result) << c.line;
    // An assertion rather than an expectation, because the next check reads element 0.
    ASSERT_EQ(learned_values.size(), 1u) << c.line;
    EXPECT_EQ(learned_values[0], c.learned) << c.line;
  }
  learned_values.clear();
  // The loop left a draw in game_result. An unfinished game must keep "*" and teach the book
  // nothing.
  snprintf(game_result, sizeof game_result, "*");
  Run("result *");
  EXPECT_STREQ(game_result, "*");
  EXPECT_TRUE(learned_values.empty());
}

TEST_F(Protocol, NameStoresTheOpponentAndAppliesPresets) {
  display_mask = 3327;
  // With White to move the opponent is entered as White and the program as Black.
  wtm = 1;
  // The list entry is in lower case and the name below has a capital, so the match must ignore
  // case.
  Run("list GM +kasparov");
  resign_threshold = 9;
  std::string out = Output("name Kasparov");
  EXPECT_STREQ(pgn_white, "Kasparov");
  EXPECT_STREQ(pgn_black, "Quorin 22.4 KV");
  EXPECT_NE(out.find("Quorin 22.4 KV vs Kasparov\n"), std::string::npos);
  EXPECT_NE(out.find("playing a GM!\n"), std::string::npos);
  EXPECT_NE(out.find("tellicsnoalias kibitz Hello from Quorin v22.4 KV! (1 cpus)\n"), std::string::npos);
  EXPECT_EQ(resign_threshold, 6);
  EXPECT_EQ(resign_count, 4);
  EXPECT_EQ(book_width, 3);
  // In tournament mode only the names change.
  resign_threshold = 9;
  // The values 9, 5 and 5 all differ from the GM presets 6, 4 and 3, so a preset applied by
  // mistake would show.
  resign_count = 5;
  book_width = 5;
  tournament_mode = 1;
  out = Output("name kasparov");
  tournament_mode = 0;
  EXPECT_EQ(out.find("playing a GM!"), std::string::npos);
  EXPECT_EQ(resign_threshold, 9);
  EXPECT_EQ(resign_count, 5);
  EXPECT_EQ(book_width, 5);
  // The list outlives the test, so the entry is removed again.
  Run("list GM clear");
  EXPECT_EQ(Output("name"), "usage:  name <name>\n");
}

}  // namespace
