// The command interpreter: which row a word selects, result codes, comment
// and shell lines, and the simple settings.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/move_text.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "tests/unit/test_support.h"

namespace {

// Checks which table row a typed word selects, what result code a line gives and what it prints.
// RowOf stops after the lookup, so it runs no command; Run executes the line, and Output also
// hands back the printed text. The interpreter keeps its state in globals, and the fixture resets
// just thinking, pondering and xboard_mode, so a test that changes other settings sets them first
// or puts them back itself. Several case tables run in order, each case starting from what the one
// before left.
class Interpreter : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  void SetUp() override {
    // The words need storage before RowOf splits a line into them or a test writes arg_words[0]
    // directly.
    AllocateArgWords();
    block = EngineBlock();
    thinking = pondering = 0;
    xboard_mode = 0;
  }
  // This also runs after a failed ASSERT has left a test early, so a search flag set there can't
  // reach the next test.
  void TearDown() override { thinking = pondering = xboard_mode = 0; }

  // The row the line's first word selects: its word and match kind, or "-".
  std::string RowOf(const char *line) {
    // A FEN board has seven slashes, so above six the slash stops being a separator and the board
    // stays one word. With fewer, the slash splits words like a blank does.
    arg_count = SplitIntoArguments(line, arg_words, CountSlashes(line) > 6 ? " \t;=" : " \t;=/");
    int row = FindCommandRow();
    if (row < 0) return "-";
    // The suffix tells apart the two rows that share a word: "whit" gives "white", while "white"
    // gives "white (exact)".
    return std::string(command_table[row].word) + (command_table[row].match == match_exact ? " (exact)" : "");
  }
  int Run(const char *line) { return RunCommandLine(block, line); }
  // Runs a line and returns what it printed on standard output.
  std::string Output(const char *line, int *result = nullptr) { return CommandLineOutput(block, line, result); }
};

// The first fitting row wins, so row order is part of the behaviour: "h" gives history, "ha" gives
// hard and "has" gives hash. A new row placed above others with the same first letters can take
// over their short forms. Some words also need a minimum length: "ed" finds nothing, "edi" finds
// edit.
TEST_F(Interpreter, AbbreviationsFollowTheTableOrder) {
  struct Case {
    const char *line;
    const char *row;
  } cases[] = {
      {"a", "accepted"},       {"b on", "batch"},    {"bo", "bogus"},       {"boo", "bookpath"},
      {"c", "channel"},        {"d", "display"},     {"e", "easy"},         {"ex", "exit"},
      {"f", "flip"},           {"h", "history"},     {"ha", "hard"},        {"i", "ics"},
      {"l 3", "learn"},        {"le", "learn"},      {"m", "move"},         {"n x", "name"},
      {"ne", "new"},           {"o", "operator"},    {"p list", "personality"}, {"r", "random"},
      {"s 4", "smpgroup"},     {"t", "title"},       {"ti", "title"},       {"w 2", "whisper"},
      {"whit", "white"},       {"white", "white (exact)"}, {"black", "black (exact)"}, {"bl", "-"},
      {"x", "xboard"},         {"ed", "-"},          {"edi", "edit"},       {"edit", "edit"},
      {"has 1M", "hash"},      {"hashp 1M", "hashp"}, {"hashpp", "-"},      {"st 5", "st (exact)"},
      {"sta", "-"},            {"lo", "load"},       {"log on", "log"},     {"logp x", "logpath"},
      {"perf", "perf"},        {"perft 3", "perft"}, {"book off", "book"},  {"books create x", "book"},
      {"a create", "accepted"}, {"e4", "-"},         {"Nf3", "-"},          {"?", "?"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "(fen)"},
      {"k7/8/8/8/8/8/8/K7 w", "(fen)"},
  };
  for (const Case &c : cases) EXPECT_EQ(RowOf(c.line), c.row) << c.line;
}

TEST_F(Interpreter, TableHoldsEveryCommandOnce) {
  // Each word appears once, except "white", which has an exact row early
  // and a prefix row late (for "whit").
  for (int i = 0; i < command_table_size; i++) {
    // Skipping the word in the outer loop is enough, because two equal words meet only when i
    // stands on the first of them.
    if (!strcmp(command_table[i].word, "white")) continue;
    for (int j = i + 1; j < command_table_size; j++) {
      EXPECT_STRNE(command_table[i].word, command_table[j].word) << i << " " << j;
    }
  }
  // Adding or removing a row means changing this number too.
  EXPECT_EQ(command_table_size, 125);
}

TEST_F(Interpreter, CommentsEmptyLinesAndMoves) {
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(Run("   \t "), 1);
  EXPECT_EQ(Run("#display"), 1);
  EXPECT_EQ(Run("# anything at all"), 1);
  // Result 0 means that no row took the word, which matches the "-" that RowOf gives for "e4" and
  // "ed". Blank lines and comments count as handled and give 1.
  EXPECT_EQ(Run("e4"), 0);
  EXPECT_EQ(Run("ed"), 0);
}

TEST_F(Interpreter, BusyRowsAnswerWhileASearchRuns) {
  struct Case {
    const char *line;
    int thinking, pondering, result;
  } cases[] = {
      {"white", 0, 1, 2}, {"easy", 1, 0, 2},   {"ponder on", 0, 1, 2}, {"edit", 1, 0, 2},
      {"setboard 8/8/8/8/8/8/8/K6k w", 1, 0, 2}, {"input x", 0, 1, 2}, {"go", 1, 0, 2},
      {"force e4", 1, 0, 3},  {"force", 0, 1, 3}, {"new", 1, 0, 3},     {"hard", 1, 0, 1},
      {"noise 1000", 0, 1, 1}, {"linelength", 1, 0, 1},
  };
  for (const Case &c : cases) {
    // Each case sets just one of the two flags, so a row's answer can be tied to searching or to
    // pondering.
    thinking = c.thinking;
    pondering = c.pondering;
    // Cleared on each pass, so that the check after "new" sees a value set by this very run.
    new_game_pending = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(c.line), c.result) << c.line;
    // The text is dropped because only the result matters here, but the capture must be ended
    // before the next pass can start another.
    testing::internal::GetCapturedStdout();
    // "new" during a search leaves the new game to the main loop.
    if (!strcmp(c.line, "new")) {
      EXPECT_EQ(new_game_pending, 1);
    }
  }
  new_game_pending = 0;
}

TEST_F(Interpreter, ShellLinesRunOnlyFromTrustedSources) {
  char marker[] = "/tmp/quorin_shell_XXXXXX";
  // mkstemp creates the file and fills in its unique name; only the name is needed, so the
  // descriptor is closed at once.
  int fd = mkstemp(marker);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string command = std::string("!echo ran >> ") + marker;
  // Tells whether the shell command has written to the marker since the last check. An untouched
  // marker is empty, so fgets returns null and the answer is false.
  auto ran = [&]() {
    FILE *f = fopen(marker, "r");
    char text[64] = "";
    if (f) {
      if (!fgets(text, sizeof text, f)) text[0] = 0;
      fclose(f);
    }
    // Removing and recreating the marker empties it, so that one run of the command can't be
    // counted by the next check.
    unlink(marker);
    fd = open(marker, O_CREAT | O_WRONLY, 0600);
    close(fd);
    return std::string(text) == "ran\n";
  };
  // A command-line argument (or a line fetched from standard input).
  snprintf(input_line, sizeof input_line, "%s", command.c_str());
  // ExecuteCommandText gets no text argument and works on input_line, so the line is copied there
  // first and then marked.
  TrustInputLine();
  EXPECT_EQ(ExecuteCommandText(block), 1);
  EXPECT_TRUE(ran());
  // A line put together by a reader of a data file.
  std::string refused = Output(command.c_str());
  EXPECT_FALSE(ran());
  EXPECT_NE(refused.find("not run from data files"), std::string::npos) << refused;
  // xboard mode never runs them, whatever the source.
  xboard_mode = 1;
  snprintf(input_line, sizeof input_line, "%s", command.c_str());
  TrustInputLine();
  // The line still counts as handled, although the shell never sees it.
  EXPECT_EQ(ExecuteCommandText(block), 1);
  EXPECT_FALSE(ran());
  // The last call of ran created the marker again, so it has to be removed once more.
  unlink(marker);
}

TEST_F(Interpreter, PonderHardEasy) {
  int result = 0;
  EXPECT_EQ(Output("ponder off", &result), "pondering disabled.\n");
  EXPECT_EQ(ponder_enabled, 0);
  EXPECT_EQ(Output("hard"), "pondering enabled.\n");
  EXPECT_EQ(ponder_enabled, 1);
  EXPECT_EQ(Output("e"), "pondering disabled.\n");
  EXPECT_EQ(ponder_enabled, 0);
  EXPECT_EQ(Output("ponder on"), "pondering enabled.\n");
  EXPECT_EQ(Output("ponder"), "usage:  ponder off|on|<move>\n");
  SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  wtm = 1;
  // Starts above zero so that the zero expected below shows that the command cleared the kept
  // line.
  kept_pv.pathl = 3;
  Output("ponder e4");
  EXPECT_NE(ponder_move, 0);
  // Squares count from a1 as 0, eight to a rank: e2 is 8 + 4 = 12 and e4 is 24 + 4 = 28.
  EXPECT_EQ(MoveFrom(ponder_move), 12);
  EXPECT_EQ(MoveTo(ponder_move), 28);
  EXPECT_EQ(kept_pv.pathl, 0);
  Output("ponder e5");  // not a move for White
  // A text that is no legal move clears the move left by "ponder e4" instead of keeping it.
  EXPECT_EQ(ponder_move, 0);
}

TEST_F(Interpreter, DisplaySwitchesOneClassAtATime) {
  // 3327 is 2048 + 1024 + 255, so 32 is on and 256 is off. Clearing 32 gives 3295, and the later
  // "display nodes" raises 3327 to 3583.
  display_mask = 3327;
  EXPECT_EQ(Output("display nomoves"), "don't display ply-1 moves as they are searched.\n");
  EXPECT_EQ(display_mask, 3327 & ~32);
  EXPECT_EQ(Output("display moves"), "display ply-1 moves as they are searched.\n");
  EXPECT_EQ(display_mask, 3327);
  EXPECT_EQ(Output("display nodes"), "display ply-1 node counts after each iteration.\n");
  EXPECT_EQ(display_mask, 3327 | 256);
  EXPECT_EQ(Output("display no"), "don't display time for moves played in game.\n");  // the first "no..." word
  EXPECT_EQ(display_mask, (3327 | 256) & ~1);
  EXPECT_EQ(Output("display bogusword"), "");
  EXPECT_EQ(display_mask, (3327 | 256) & ~1);
  // Three bits are set, so the star prints three lines and says nothing about the classes that are
  // off.
  display_mask = 1 | 128 | 512;
  EXPECT_EQ(Output("display *"),
            "display time for moves\ndisplay general messages.\ndisplay ply-1 moves and evaluations.\n");
  display_mask = 3327;
  std::string board = Output("display");
  EXPECT_NE(board.find("+---+---+"), std::string::npos);
}

TEST_F(Interpreter, SwitchesAndNumbers) {
  struct Case {
    const char *line;
    const char *output;
    int *setting;
    // The value expected after the line has run. For a usage error it is the value left by an
    // earlier case, so these cases can't be reordered freely: "noise" alone must still find 5000.
    int value;
  } cases[] = {
      {"batch on", "", &batch_mode, 1},
      {"batch off", "", &batch_mode, 0},
      {"batch", "usage:  batch on|off\n", &batch_mode, 0},
      {"batch maybe", "usage:  batch on|off\n", &batch_mode, 0},
      {"ansi on", "", &ansi_mode, 1},
      {"ansi off", "", &ansi_mode, 0},
      {"ansi", "usage:  ansi on|off\n", &ansi_mode, 0},
      {"noise 5000", "noise level set to 5000.\n", &output_node_threshold, 5000},
      {"noise", "usage:  noise <n>\n", &output_node_threshold, 5000},
      {"linelength 120", "line length set to 120.\n", &line_length, 120},
      {"linelength", "line length set to 120.\n", &line_length, 120},
      {"linelength 1 2", "usage:  linelength <n>\n", &line_length, 120},
      {"output long", "output moves in long algebraic format\n", &long_output, 1},
      {"output sideways", "usage:  output long|short\noutput moves in long algebraic format\n", &long_output, 1},
      {"output short", "output moves in short algebraic format\n", &long_output, 0},
      {"output", "usage:  output long|short\n", &long_output, 0},
  };
  for (const Case &c : cases) {
    int result = 0;
    EXPECT_EQ(Output(c.line, &result), c.output) << c.line;
    EXPECT_EQ(result, 1) << c.line;
    EXPECT_EQ(*c.setting, c.value) << c.line;
  }
  // The fixture doesn't reset these two. The batch, ansi and output settings need no such step,
  // because their last cases leave them at 0.
  output_node_threshold = 200000;
  line_length = 80;
}

TEST_F(Interpreter, UnavailableCommandsSaySo) {
  // Whatever rows are still waiting for their commands answer honestly.
  for (int i = 0; i < command_table_size; i++) {
    // The FEN row is skipped because its word "(fen)" is only a label; a board text selects that
    // row.
    if (command_table[i].handler != CommandNotAvailable || command_table[i].match == match_fen) continue;
    int result = 0;
    std::string line = std::string(command_table[i].word) + " 1";
    std::string text = Output(line.c_str(), &result);
    EXPECT_EQ(result, 1) << line;
    EXPECT_EQ(text, std::string(command_table[i].word) + ": command not available in this version.\n");
  }
  // Calling the handler directly keeps its text tested even if no row uses it any more, and shows
  // that the name printed comes from arg_words[0].
  snprintf(arg_words[0], arg_word_size, "annotate");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CommandNotAvailable(block), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "annotate: command not available in this version.\n");
}

TEST_F(Interpreter, InputNeedsAFile) {
  EXPECT_EQ(Output("input"), "usage:  input <filename>\n");
  EXPECT_EQ(Output("input /nonexistent/dir/file"), "file does not exist.\n");
  // A file that can't be opened must leave the input where it was.
  EXPECT_EQ(input_stream, stdin);
}

}  // namespace
