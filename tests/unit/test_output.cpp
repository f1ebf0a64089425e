// Message output, the text formatters and the console displays.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include "core/output.h"
#include "core/timecontrol.h"
#include "platform/platform.h"
#include "tests/unit/test_support.h"

namespace {



// Restores the output settings that a test changes.
class OutputTest : public ::testing::Test {
 protected:
  // These settings are globals shared by all tests in the program, so the values found here are
  // put back afterwards.
  void SetUp() override {
    saved_mask = display_mask;
    saved_target = move_time_target;
    saved_remaining = time_remaining;
    saved_ansi = ansi_mode;
  }
  void TearDown() override {
    display_mask = saved_mask;
    move_time_target = saved_target;
    time_remaining = saved_remaining;
    ansi_mode = saved_ansi;
    // Tests assign tmpfile() to log_file and leave it open. Closing it here also deletes the
    // temporary file, and clearing the pointer keeps later messages from going to a closed stream.
    if (log_file) fclose(log_file);
    log_file = nullptr;
  }
  int saved_mask = 0, saved_target = 0, saved_remaining = 0, saved_ansi = 0;
};

// Holds only while nothing run earlier in this process has left these globals changed, which is
// why the tests that alter them use the fixture.
TEST_F(OutputTest, StartsWithDefaultMaskAndNoLog) {
  EXPECT_EQ(display_mask, 3327);
  EXPECT_EQ(log_file, nullptr);
  EXPECT_EQ(ansi_mode, 0);
}

// The mask governs the screen alone: both messages reach the log. Class 4095 shows although 4095 &
// 0 is 0, so it must be treated apart from the plain bit test.
TEST_F(OutputTest, MaskZeroSendsGeneralMessagesOnlyToTheLog) {
  display_mask = 0;
  log_file = tmpfile();
  std::string shown = CaptureStdout([] {
    EmitMessage(128, "general %d %s\n", 7, "x");
    EmitMessage(4095, "always %s %d\n", "shown", 42);
  });
  EXPECT_EQ(shown, "always shown 42\n");
  EXPECT_EQ(ReadWhole(log_file), "general 7 x\nalways shown 42\n");
}

TEST_F(OutputTest, ClassShowsWhenAnyBitMeetsTheMask) {
  display_mask = 4;  // variation only
  std::string shown = CaptureStdout([] {
    // 6 & 4 is nonzero, so this shows; 2 & 4 and 128 & 4 are both zero.
    EmitMessage(6, "header\n");
    EmitMessage(2, "changes\n");
    EmitMessage(128, "general\n");
  });
  EXPECT_EQ(shown, "header\n");
}

TEST_F(OutputTest, BothCopiesOfTheArgumentsAreFormatted) {
  log_file = tmpfile();
  // Class 128 is part of the default mask 3327 (2048 + 1024 + 255), so this goes to both screen
  // and log. A variable argument list can be walked only once, so the second formatting needs its
  // own copy; the mixed types would expose a reused one.
  std::string shown = CaptureStdout([] { EmitMessage(128, "%s|%d|%.2f|%llu\n", "abc", -5, 1.5, 1ull << 40); });
  EXPECT_EQ(shown, "abc|-5|1.50|1099511627776\n");
  EXPECT_EQ(ReadWhole(log_file), shown);
}

// Logging stops only when both conditions hold: a target of -99 or lower and at most 6000
// remaining. The cases step over each edge: -98 with 6000 is logged, and so is -99 with 6001.
// Class 4095 is logged in any case.
TEST_F(OutputTest, TimeTroubleKeepsOnlyAlwaysShownMessagesInTheLog) {
  log_file = tmpfile();
  struct Case {
    int target, remaining, message_class;
    bool logged;
  } cases[] = {
      {-99, 6000, 128, false}, {-99, 6000, 4095, true}, {-98, 6000, 128, true},
      {-99, 6001, 128, true},  {-500, 0, 1, false},
  };
  std::string expected;
  // Capturing only keeps the messages off the console; the result is discarded and the log alone
  // is compared.
  CaptureStdout([&] {
    for (const Case &c : cases) {
      move_time_target = c.target;
      time_remaining = c.remaining;
      EmitMessage(c.message_class, "%d/%d/%d\n", c.target, c.remaining, c.message_class);
      if (c.logged) expected += std::to_string(c.target) + "/" + std::to_string(c.remaining) + "/" +
                                std::to_string(c.message_class) + "\n";
    }
  });
  EXPECT_EQ(ReadWhole(log_file), expected);
}

// Thousands are cut off, so 1999 is 1K and 999999 still 999K, while millions are rounded to one
// decimal: 4294967295 becomes 4295.0M. The values around 1 << 32 would show a count squeezed into
// 32 bits.
TEST(Formatters, NodeCounts) {
  struct {
    u64 n;
    const char *text;
  } cases[] = {{0, "0"},          {999, "999"},         {1000, "1K"},           {1999, "1K"},
               {999999, "999K"},  {1000000, "1.0M"},    {1250000, "1.2M"},      {4294967295u, "4295.0M"},
               {4294967296ull, "4295.0M"}, {12345678901ull, "12345.7M"}};
  for (const auto &c : cases) EXPECT_STREQ(FormatNodeCount(c.n), c.text) << c.n;
}

// Input is in hundredths of a second. Below 6000 the text shows seconds with decimals, from there
// on minutes and seconds with the fraction dropped: 12345 is 123.45 seconds, so 2:03. Minutes run
// on past 60, as in 425:00 for seven hours and five minutes. Two of the forms pad to six
// characters, and longer values widen the text instead of being cut.
TEST(Formatters, Times) {
  struct {
    u32 cs;
    const char *elapsed, *short_time, *hours;
  } cases[] = {
      {0, "  0.00", "0.00", "  0:00"},          {5999, " 59.99", "59.99", "  0:00"},
      {6000, "  1:00", "1:00", "  0:01"},       {6099, "  1:00", "1:00", "  0:01"},
      {12345, "  2:03", "2:03", "  0:02"},      {359999, " 59:59", "59:59", "  0:59"},
      {360000, " 60:00", "60:00", "  1:00"},    {7 * 360000 + 5 * 6000, "425:00", "425:00", "  7:05"},
      {100 * 360000, "6000:00", "6000:00", "100:00"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(FormatElapsedTime(c.cs), c.elapsed) << c.cs;
    EXPECT_STREQ(FormatShortTime(c.cs), c.short_time) << c.cs;
    EXPECT_STREQ(FormatHoursMinutes(c.cs), c.hours) << c.cs;
  }
}

// M is used only for an exact multiple: 3 << 20 gives 3M, but one byte more gives 3072K, with the
// spare byte dropped. With binary set to 0 the units are 1000 and 1000000, so 1 << 20 reads 1048K.
TEST(Formatters, MemorySizes) {
  struct {
    u64 bytes;
    int binary;
    const char *text;
  } cases[] = {
      {3u << 20, 1, "   3M"},       {(3u << 20) + 1, 1, "3072K"}, {512, 1, "  512"},
      {0, 1, "    0"},             {1023, 1, " 1023"},           {1024, 1, "   1K"},
      {1u << 19, 1, " 512K"},      {1ull << 40, 1, "1048576M"},  {3000000, 0, "   3M"},
      {3000001, 0, "3000K"},       {999, 0, "  999"},            {1000, 0, "   1K"},
      {1u << 20, 0, "1048K"},      {48ull << 30, 1, "49152M"},
  };
  for (const auto &c : cases) EXPECT_STREQ(FormatMemorySize(c.bytes, c.binary), c.text) << c.bytes;
}

// The sign flips when side_wtm is 0. Mate distance in moves is (32768 - score) / 2: 32764 gives 2
// and 32468 gives 150, while 32467 is still an ordinary 324.67. A distance of one or less prints
// plain Mate, and 32769 lies beyond all mates as infinity. The kibitz form drops the padding and
// puts a plus sign on ordinary scores that are not negative.
TEST(Formatters, Scores) {
  struct {
    int score, side_wtm;
    const char *variation, *kibitz;
  } cases[] = {
      {150, 0, "  -1.50", "-1.50"},       {150, 1, "   1.50", "+1.50"},
      {0, 1, "   0.00", "+0.00"},         {-7, 1, "  -0.07", "-0.07"},
      {32467, 1, " 324.67", "+324.67"},   {32766, 1, "   Mate", "Mate"},
      {32766, 0, "  -Mate", "-Mate"},     {-32767, 1, "  -Mate", "-Mate"},
      {-32767, 0, "   Mate", "Mate"},     {32764, 1, "  Mat02", "Mat02"},
      {32764, 0, " -Mat02", "-Mat02"},    {-32764, 1, " -Mat02", "-Mat02"},
      {-32764, 0, "  Mat02", "Mat02"},    {32769, 1, " +infnty", "+infnty"},
      {32769, 0, " -infnty", "-infnty"},  {-32769, 1, " -infnty", "-infnty"},
      {-32769, 0, " +infnty", "+infnty"}, {32468, 1, "  Mat150", "Mat150"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(FormatScoreText(c.score, c.side_wtm), c.variation) << c.score << " " << c.side_wtm;
    EXPECT_STREQ(FormatKibitzScore(c.score, c.side_wtm), c.kibitz) << c.score << " " << c.side_wtm;
  }
}

// The three pointers are read only after all calls are done, so formatters sharing one buffer
// would fail here. A second call to the same formatter is not covered: callers should copy the
// text first.
TEST(Formatters, OwnBuffersPerFormatter) {
  const char *nodes = FormatNodeCount(5);
  const char *time = FormatShortTime(100);
  const char *score = FormatScoreText(100, 1);
  EXPECT_STREQ(nodes, "5");
  EXPECT_STREQ(time, "1.00");
  EXPECT_STREQ(score, "   1.00");
}

// White pieces stand between dashes, black ones between angle brackets, and a dot marks an empty
// dark square.
const char start_board_text[] =
    "\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    8  |<R>|<N>|<B>|<Q>|<K>|<B>|<N>|<R>|\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    7  |<P>|<P>|<P>|<P>|<P>|<P>|<P>|<P>|\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    6  |   | . |   | . |   | . |   | . |\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    5  | . |   | . |   | . |   | . |   |\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    4  |   | . |   | . |   | . |   | . |\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    3  | . |   | . |   | . |   | . |   |\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    2  |-P-|-P-|-P-|-P-|-P-|-P-|-P-|-P-|\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "    1  |-R-|-N-|-B-|-Q-|-K-|-B-|-N-|-R-|\n"
    "       +---+---+---+---+---+---+---+---+\n"
    "         a   b   c   d   e   f   g   h\n"
    "\n";

TEST(Displays, StartBoard) {
  SearchBlock *block = EngineBlock();
  SetupStartPosition(block);
  FILE *sink = tmpfile();
  // The stream is a parameter, so the same text is checked once in a file and once on stdout.
  ShowBoardText(sink, &block->position);
  EXPECT_EQ(ReadWhole(sink), start_board_text);
  fclose(sink);
  std::string shown = CaptureStdout([&] { ShowBoardText(stdout, &block->position); });
  EXPECT_EQ(shown, start_board_text);
}

TEST(Displays, BitboardPairRunsFromTheHFile) {
  // a8, h1 and c3 in the first set; the whole first rank in the second.
  u64 a = (u64(1) << 56) | (u64(1) << 7) | (u64(1) << 18);
  u64 b = 0xFF;
  // Rows run from rank 8 down and each row from the h-file to the a-file. Bit 18 is c3 (file 2,
  // rank 2 counted from 0), so it appears as the sixth mark of its row.
  std::string shown = CaptureStdout([&] { ShowBitboardPair(a, b); });
  // Each cell ends in a blank, so the gap between the two sets is that blank plus four more.
  std::string empty_row = "- - - - - - - - ";
  std::string expected = "- - - - - - - X     " + empty_row + "\n";
  for (int i = 0; i < 4; i++) expected += empty_row + "    " + empty_row + "\n";
  expected += "- - - - - X - -     " + empty_row + "\n";
  expected += empty_row + "    " + empty_row + "\n";
  expected += "X - - - - - - -     X X X X X X X X \n";
  EXPECT_EQ(shown, expected);
}

TEST_F(OutputTest, MoveFieldsAlwaysShow) {
  display_mask = 0;
  // Captured and promoted piece are passed as 0 and set by hand at bits 15 and 18, which pins the
  // layout of the packed move as well as the printed text.
  PackedMove move = PackMove(12, 28, 1, 0, 0) | (3 << 15) | (5 << 18);
  std::string shown = CaptureStdout([&] { ShowMoveFields("move=", move); });
  EXPECT_EQ(shown, "move=  piece=1, from=12, to=28, captured=3, promote=5\n");
}

TEST_F(OutputTest, ReverseVideoOnlyWithAnsiMode) {
  ansi_mode = 0;
  EXPECT_STREQ(BeginReverseVideo(), "");
  EXPECT_STREQ(EndReverseVideo(), "");
  ansi_mode = 1;
  EXPECT_STREQ(BeginReverseVideo(), ReverseVideoText());
  EXPECT_STREQ(EndReverseVideo(), NormalVideoText());
  // Without this, the two comparisons above would also pass if both functions returned empty
  // strings with ansi_mode set.
  EXPECT_STRNE(BeginReverseVideo(), "");
}

}  // namespace
