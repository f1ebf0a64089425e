// The PGN reader: snippets turned into token sequences in both modes, tag
// values, "{play N}", over-long comments, move words into moves.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/fen.h"
#include "core/move_text.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/pgn_reader.h"
#include "interface/session.h"
#include "tests/unit/test_support.h"

namespace {

// tmpfile gives an unnamed file that disappears when closed, so a snippet leaves nothing on disk.
// The rewind is needed because writing leaves the position at the end, and because C asks for a
// reposition between writing and reading one stream. The caller owns the handle and must close it.
FILE *TextFile(const std::string &text) {
  FILE *file = tmpfile();
  fputs(text.c_str(), file);
  rewind(file);
  return file;
}

// Every token of the text: "T" for a tag line, "m" plus the word for a main-line
// move ("@N" with a play value), "s" plus the word for a suggestion; blank-separated.
std::string Tokens(const std::string &text, int mode) {
  FILE *file = TextFile(text);
  // Both users of the reader in these tests make this call without a file before their first fetch
  // from a new text. Keep it first, because the reader works on state held outside this function.
  FetchPgnToken(nullptr, 0);
  std::string out;
  // The guard ends the loop after 1000 fetches, so a reader that fails to report the end gives a
  // wrong string instead of hanging the run.
  for (int guard = 0; guard < 1000; guard++) {
    int token = FetchPgnToken(file, mode);
    if (token == pgn_token_end) break;
    if (!out.empty()) out += ' ';
    if (token == pgn_token_tag) {
      out += 'T';
      continue;
    }
    // input_line and pgn_play_value belong to the token just fetched, so they are copied out
    // before the next fetch. A play value of 0 counts as none and adds no "@".
    out += token == pgn_token_move ? 'm' : 's';
    out += input_line;
    if (pgn_play_value) {
      out += '@';
      out += std::to_string(pgn_play_value);
    }
  }
  fclose(file);
  return out;
}

// Gives each test the start position with White to move at move 1 and an empty history file. The
// reader and its tags work on globals, and the FEN test changes the position and the side, so the
// next test relies on this reset.
class PgnReader : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  void SetUp() override {
    AllocateArgWords();
    block = EngineBlock();
    // The old handle is closed before it is replaced, otherwise each test would leak one open
    // file.
    if (game_history_file) fclose(game_history_file);
    game_history_file = tmpfile();
    setup_fen[0] = 0;
    SetupStartPosition(block);
    wtm = 1;
    move_number = 1;
    thinking = pondering = 0;
  }
};

// mode0 is the sequence expected from pgn_mode_moves, mode1 the one from pgn_mode_suggestions;
// both are in the notation of Tokens.
struct TokenCase {
  const char *name;
  const char *text;
  const char *mode0;
  const char *mode1;
};

// Leading move numbers are stripped even from results, so "1-0" arrives as the move word "-0" and
// "1/2-1/2" as "/2-1/2", while "0-0" stays whole. A variation or comment gives at most one
// suggestion, its first word that is no number: "(1. d4 d5)" gives just sd4. A play value belongs
// to the move directly before its comment, so in "e4 {good} Nf6 {play 30}" the 30 goes to Nf6 and
// e4 gets none.
const TokenCase token_cases[] = {
    {"tags then moves", "[Event \"x\"]\n[Site \"y\"]\n\n1. e4 e5 2. Nf3 *\n", "T T me4 me5 mNf3", "T T me4 me5 mNf3"},
    {"numbers glued to moves", "1.e4 1...e5 12.Nf3 12... Nc6\n", "me4 me5 mNf3 mNc6", "me4 me5 mNf3 mNc6"},
    {"results keep their dash", "1. e4 e5 1-0\n1. d4 0-1\n1. c4 1/2-1/2\n", "me4 me5 m-0 md4 m-1 mc4 m/2-1/2",
     "me4 me5 m-0 md4 m-1 mc4 m/2-1/2"},
    {"nags and stars are dropped", "1. e4 $1 e5 $14 *\n", "me4 me5", "me4 me5"},
    {"castling with zeros and letters", "1. 0-0 0-0-0 2. O-O O-O-O\n", "m0-0 m0-0-0 mO-O mO-O-O",
     "m0-0 m0-0-0 mO-O mO-O-O"},
    {"variation", "1. e4 (1. d4 d5) e5\n", "me4 me5", "me4 sd4 me5"},
    {"black variation", "1. e4 e5 (1... c5 2. Nf3) 2. Nf3\n", "me4 me5 mNf3", "me4 me5 sc5 mNf3"},
    {"nested variations", "1. e4 (1. d4 (1. c4 e5) d5 (1... Nf6)) e5\n", "me4 me5", "me4 sd4 me5"},
    {"comment inside a variation", "1. e4 ({a comment} 1. d4) e5\n", "me4 me5", "me4 sa me5"},
    {"variation over two lines", "1. e4 (1. d4\nd5 2. c4) e5\n", "me4 me5", "me4 sd4 me5"},
    {"comment with move words", "1. e4 {better is 1. d4} e5\n", "me4 me5", "me4 sbetter me5"},
    {"comment of numbers only", "1. e4 {12 34} e5\n", "me4 me5", "me4 me5"},
    {"comment glued to a move", "1. e4{good}e5\n", "me4 me5", "me4 sgood me5"},
    {"brackets inside a comment", "1. e4 {[%clk 0:01:00]} e5\n", "me4 me5", "me4 me5"},
    {"play value", "1. e4 {play 30} e5 {play   7} 2. Nf3\n", "me4@30 me5@7 mNf3", "me4@30 splay me5@7 splay mNf3"},
    {"play only in the next comment", "1. e4 {good} Nf6 {play 30}\n", "me4 mNf6@30", "me4 sgood mNf6@30 splay"},
    {"rest-of-line comment", "1. e4 ; e5 is not read\n1... c5 2. Nf3;d6\n", "me4 mc5 mNf3", "me4 mc5 mNf3"},
    {"escape line", "% Nf3 Nc6\n1. e4\n", "me4", "me4"},
    {"carriage returns", "[Event \"x\"]\r\n1. e4 e5\r\n", "T me4 me5", "T me4 me5"},
    {"two games", "[Event \"a\"]\n1. e4 1-0\n\n[Event \"b\"]\n1. d4 0-1\n", "T me4 m-0 T md4 m-1",
     "T me4 m-0 T md4 m-1"},
    {"stray closers do not open a skip", "1. e4 } e5 ) Nf3\n", "me4 me5 mNf3", "me4 me5 mNf3"},
};

TEST_F(PgnReader, SnippetsBecomeTokenSequences) {
  for (const TokenCase &c : token_cases) {
    EXPECT_EQ(Tokens(c.text, pgn_mode_moves), c.mode0) << c.name;
    EXPECT_EQ(Tokens(c.text, pgn_mode_suggestions), c.mode1) << c.name;
  }
}

TEST_F(PgnReader, TagNamesAreWholeNamesAndValuesUnescaped) {
  // The old text would show through if a tag failed to overwrite its field. The order of the tags
  // matters too: WhiteTitle follows White, so matching by prefix would leave "GM" in pgn_white,
  // and the Event value holds the words Black and White after both of those tags were read.
  snprintf(pgn_white, pgn_tag_size, "before");
  snprintf(pgn_event, pgn_tag_size, "before");
  std::string text =
      "[White \"Kasparov, G\"]\n"
      "[WhiteElo \"2800\"]\n"
      "[WhiteTitle \"GM\"]\n"
      "[EventDate \"1999.01.01\"]\n"
      "[UTCDate \"2000.01.01\"]\n"
      "[BlackTeam \"Team\"]\n"
      "[Black \"Topalov\"]\n"
      "[Event \"Match of Black and White\"]\n"
      "[Site \"a \\\"quoted\\\" \\\\ site\"]\n"
      "[Round \"2/3\"]\n"
      "[Date \"1999.??.??\"]\n"
      "[Result \"1/2-1/2\"]\n"
      "[BlackElo no quotes]\n"
      "[Annotator \"x\"]\n";
  // Fourteen lines give fourteen tag tokens; names without a field here, such as Annotator, and
  // the line without quotes count as well.
  EXPECT_EQ(Tokens(text, pgn_mode_moves), "T T T T T T T T T T T T T T");
  EXPECT_STREQ(pgn_white, "Kasparov, G");
  EXPECT_STREQ(pgn_white_elo, "2800");
  EXPECT_STREQ(pgn_black, "Topalov");
  EXPECT_STREQ(pgn_event, "Match of Black and White");
  EXPECT_STREQ(pgn_site, "a \"quoted\" \\ site");
  EXPECT_STREQ(pgn_round, "2/3");
  EXPECT_STREQ(pgn_date, "1999.??.??");
  EXPECT_STREQ(game_result, "1/2-1/2");
  EXPECT_STREQ(pgn_black_elo, "");
}

TEST_F(PgnReader, LongValuesAreCutToTheirFields) {
  std::string long_name(300, 'n');
  Tokens("[White \"" + long_name + "\"]\n[Result \"1/2-1/2 and more\"]\n", pgn_mode_moves);
  // One place of the field is kept for the closing zero, hence pgn_tag_size - 1 characters. The
  // result field is shorter and cuts its value after the seven characters of "1/2-1/2".
  EXPECT_EQ(std::string(pgn_white), long_name.substr(0, pgn_tag_size - 1));
  EXPECT_STREQ(game_result, "1/2-1/2");
}

TEST_F(PgnReader, FenTagSetsThePosition) {
  std::string out = CaptureStdout([&] {
    // The FEN line yields no "T": it is carried out inside the fetch, and the first token handed
    // back is the move. The capture keeps whatever that prints out of the test log.
    EXPECT_EQ(Tokens("[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1\"]\n1... Kd7\n", pgn_mode_moves), "mKd7");
  });
  EXPECT_EQ(FormatPositionFen(block), std::string("4k3/8/8/8/8/8/4P3/4K3 b  - -"));
  EXPECT_EQ(wtm, black);
}

TEST_F(PgnReader, CommentOverAHundredLinesIsGivenUp) {
  std::string text = "1. e4 {start\n";
  for (int i = 0; i < 105; i++) text += "words\n";
  text += "} e5\n";
  // Capture the message through the log-free output: it goes to standard output.
  std::string out = CaptureStdout([&] { EXPECT_EQ(Tokens(text, pgn_mode_moves), "me4 mwords mwords mwords mwords mwords mwords me5"); });
  EXPECT_NE(out.find("ERROR.  comment spans over 100 lines, starting at line 1\n"), std::string::npos) << out;
  // Ninety-nine lines are still one comment.
  text = "1. e4 {start\n";
  for (int i = 0; i < 98; i++) text += "words\n";
  text += "} e5\n";
  out = CaptureStdout([&] { EXPECT_EQ(Tokens(text, pgn_mode_moves), "me4 me5"); });
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

TEST_F(PgnReader, EndOfFileInsideACommentEndsTheInput) {
  // Even in suggestion mode, where a closed comment would offer its first word, the unclosed one
  // gives nothing.
  EXPECT_EQ(Tokens("1. e4 {never closed\nmore text\n", pgn_mode_suggestions), "me4");
}

TEST_F(PgnReader, LineNumbersAndRestartAtNextLine) {
  FILE *file = TextFile("1. e4 e5 Nf3\n2. d4 d5\n");
  FetchPgnToken(nullptr, 0);
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_moves), pgn_token_move);
  EXPECT_STREQ(input_line, "e4");
  // In this mode the return value is a line number, not a token kind.
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_line_number), 1);
  // After an illegal move the rest of its line is dropped.
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_next_line), pgn_token_move);
  EXPECT_STREQ(input_line, "d4");
  EXPECT_EQ(FetchPgnToken(file, pgn_mode_line_number), 2);
  fclose(file);
}

TEST_F(PgnReader, MoveTokensBecomeMoves) {
  struct Case {
    const char *fen;
    const char *text;
    const char *san;  // "" no move, "exit" the end word
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e4", "e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "1.Nf3", "Nf3"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e5", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "-0", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "/2-1/2", ""},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "exit", "exit"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "0-0", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "0-0-0", "O-O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "O-O-O", "O-O-O"},
      {"7k/4P3/8/8/8/8/8/4K3 w - -", "e8=Q+", "e8=Q+"},
  };
  for (const Case &c : cases) {
    SearchBlock *position = SetFen(c.fen);
    // wtm is read after SetFen because it follows the side named in the FEN; the black castling
    // case depends on that.
    PackedMove move = ParsePgnMoveToken(position, c.text, 0, wtm);
    // The two special values are sorted out before formatting: -1 is the end word and 0 means no
    // move. "-0" and "/2-1/2" must give 0, since that is what the reader hands over for a game
    // result.
    std::string got = move == -1 ? "exit" : move == 0 ? "" : FormatMoveSan(position, move, 0, wtm);
    EXPECT_EQ(got, c.san) << c.text;
  }
}

}  // namespace
