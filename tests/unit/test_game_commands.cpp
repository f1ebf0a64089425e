// Game and position commands on block 0 with a scratch game file, and the
// move-path counts against the published perft figures.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "core/fen.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/perft.h"
#include "interface/session.h"
#include "tests/unit/test_support.h"

namespace {

// Block 0 at the normal start, move 1, an empty game file.
SearchBlock *FreshGame() {
  // RunLine splits its line into arg_words, so the words have to be allocated before any command
  // runs.
  AllocateArgWords();
  // A file from tmpfile disappears when it is closed. Opening a new one for each game means no
  // slot of an earlier game can be replayed or listed.
  if (game_history_file) fclose(game_history_file);
  game_history_file = tmpfile();
  SearchBlock *block = EngineBlock();
  setup_fen[0] = 0;
  SetupStartPosition(block);
  wtm = 1;
  move_number = 1;
  xboard_mode = 0;
  // Some handlers refuse to work during a search and return 2, so a flag left set by a test that
  // failed halfway would spoil the next one.
  thinking = pondering = 0;
  input_stream = stdin;
  return block;
}

// The handler's return value is passed on. The tests see 1 for a command carried out, 2 for one
// refused while thinking or pondering, and 3 for "force" without a move in xboard mode.
int RunLine(SearchBlock *block, CommandHandler handler, const char *line) {
  snprintf(input_line, sizeof input_line, "%s", line);
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;=/");
  return handler(block);
}

// A move entered at the console: slot written, played, side flipped.
void Play(SearchBlock *block, const char *san) {
  char text[32];
  snprintf(text, sizeof text, "%s", san);
  PackedMove move = ParseMoveText(block, text, 0, wtm, 0, 0);
  // A packed move of 0 means the text matched no legal move. ASSERT leaves only this function, so
  // the calling test is marked as failed but carries on with the position unchanged.
  ASSERT_NE(move, 0) << san;
  // Slots count half-moves from 0: White at move 1 gets 2 - 1 - 1 = 0, Black at move 1 gets 2 - 0
  // - 1 = 1, and White at move 2 gets 4 - 1 - 1 = 2. The text is formed before the move is applied
  // because SAN depends on the position the move is played from.
  WriteGameHistorySlot(2 * move_number - wtm - 1, FormatMoveSan(block, move, 0, wtm));
  ApplyRootMove(block, move, wtm);
  wtm ^= 1;
  if (wtm) move_number++;
}

std::string Fen(SearchBlock *block) { return FormatPositionFen(block); }

std::string Slot(int slot) {
  char word[arg_word_size];
  // The substitute text cannot be mistaken for a move or for "pass", so a slot that cannot be read
  // fails the comparison with a clear message.
  return ReadGameHistorySlot(slot, word) ? word : "<none>";
}

u64 Perft(SearchBlock *block, int depth) {
  // The counter is a global that the recursion adds to, so it is cleared for each count.
  perft_count = 0;
  // Counting begins at ply 1, while a set-up or a root move leaves the current state at ply 0.
  // Copying it makes castling rights and the e.p. square right for the first generated moves, and
  // move_ends[0] marks where their list begins.
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = block->move_buffer;
  CountLegalLeafMoves(block, 1, depth, wtm);
  return perft_count;
}

// The same position with colours exchanged and the board turned over.
std::string MirrorFen(const std::string &fen) {
  // Castling and e.p. start as "-" so that a FEN without these fields still works. Each width in
  // the scan is one less than its buffer, leaving room for the terminator.
  char placement[128], side[8], castling[16] = "-", ep[8] = "-";
  sscanf(fen.c_str(), "%127s %7s %15s %7s", placement, side, castling, ep);
  std::string ranks[8];
  int r = 0;
  // Changing case recolours a piece. Digits pass through toupper unchanged, so runs of empty
  // squares keep their length.
  for (const char *c = placement; *c; c++) {
    if (*c == '/') r++;
    else ranks[r] += isupper(*c) ? tolower(*c) : toupper(*c);
  }
  std::string out;
  // Ranks are written from the last to the first, which turns the board over while every piece
  // stays on its file.
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  out += side[0] == 'w' ? " b " : " w ";
  std::string rights;
  // The rights change case too, so "Kq" becomes "kQ" and is then put in order as "Qk". A "-"
  // matches none of the four letters, which leaves the ordered text empty and yields "-" again.
  for (const char *c = castling; *c; c++) rights += *c == '-' ? '-' : (isupper(*c) ? tolower(*c) : toupper(*c));
  // Keep the K Q k q order.
  std::string ordered;
  for (char c : std::string("KQkq"))
    if (rights.find(c) != std::string::npos) ordered += c;
  out += ordered.empty() ? "-" : ordered;
  out += " ";
  // Turning the board keeps the file and exchanges the ranks: e3 becomes e6 and e6 becomes e3.
  out += ep[0] == '-' ? std::string("-") : std::string(1, ep[0]) + (ep[1] == '3' ? '6' : '3');
  return out;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a script with chess.js (tests/oracle) on node; its standard output.
std::string RunChessJs(const std::string &script, const std::string &args) {
  char path[] = "/tmp/quorin_oracle_XXXXXX.js";
  // The 3 is the length of the ".js" suffix, which mkstemps must skip to find the six X characters
  // it replaces.
  int fd = mkstemps(path, 3);
  if (fd < 0) return "";
  if (write(fd, script.data(), script.size()) != (ssize_t)script.size()) return "";
  close(fd);
  // The script lies in /tmp, where node would not find the module, so NODE_PATH points to the copy
  // in the source tree. The arguments go through the shell as they are, and the caller has to
  // quote them.
  std::string command = "NODE_PATH='" QUORIN_SOURCE_DIR "/tests/oracle/node_modules' node " + std::string(path) + " " + args;
  std::string out;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  unlink(path);
  return out;
}

// A separator at the very end adds no empty part, so "a\nb\n" gives two lines. An empty part in
// the middle is kept, so a game without moves would still split into three fields.
std::vector<std::string> SplitText(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Placement, side and castling: the fields both programs write alike.
std::string ShortFen(const std::string &fen) {
  // Reading word by word ignores the number of blanks. The engine writes two before the "-" when
  // there are no castling rights, and its text still compares equal to one with a single blank.
  std::vector<std::string> fields;
  std::stringstream in(fen);
  std::string field;
  while (in >> field && fields.size() < 3) fields.push_back(field);
  std::string out;
  for (const std::string &f : fields) out += (out.empty() ? "" : " ") + f;
  return out;
}

}  // namespace

struct PerftCase {
  // A leaf is a sequence of legal moves exactly depth half-moves long, so a position reached in
  // two ways counts twice.
  const char *fen;
  int depth;
  u64 leaves;
};

TEST(CountLegalLeafMoves, PublishedCountsAndMirroredTwins) {
  const PerftCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 1, 20},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 2, 400},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 3, 8902},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4, 197281},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 1, 48},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 2, 2039},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 3, 2812},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3, 9467},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 4, 422333},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3, 62379},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 3, 89890},
  };
  SearchBlock *block = FreshGame();
  for (const PerftCase &c : cases) {
    // The rules are the same for both colours, so the position with colours exchanged must give
    // the same count. A fault in the moves of one colour alone makes the pair disagree.
    for (int mirrored = 0; mirrored < 2; mirrored++) {
      std::string fen = mirrored ? MirrorFen(c.fen) : c.fen;
      SetFen(fen);
      // A refused FEN would leave the initial position in place, and the count below would then
      // belong to the wrong board. Only the placement is compared, because the remaining fields
      // can differ in their blanks.
      ASSERT_EQ(Fen(block).substr(0, fen.find(' ')), fen.substr(0, fen.find(' ')));
      u64 key = block->position.hash_key;
      EXPECT_EQ(Perft(block, c.depth), c.leaves) << fen << " depth " << c.depth;
      // Counting makes and takes back every move on the block itself. An unchanged key afterwards
      // shows that the moves were undone completely.
      EXPECT_EQ(block->position.hash_key, key) << fen;
    }
  }
}

TEST(CountLegalLeafMoves, PerftCommandRefusesBadDepths) {
  SearchBlock *block = FreshGame();
  testing::internal::CaptureStdout();
  RunLine(block, CommandPerft, "perft");
  RunLine(block, CommandPerft, "perft 0");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("usage:  perftest <depth>\n"), std::string::npos);
  EXPECT_NE(out.find("usage:  perft <maxply>\n"), std::string::npos);
  // With a search running the command must be refused, since counting would use the same block.
  // The 2 is that refusal.
  thinking = 1;
  EXPECT_EQ(RunLine(block, CommandPerft, "perft 2"), 2);
  thinking = 0;
}

// A pass is kept in the game file like a move, so it uses up a slot and, for Black, raises the
// move number. The function looks at the half-move just before: if that is a pass it is taken
// back, otherwise a new one is recorded. After e4, slot 0 holds a real move, so Black's pass goes
// to slot 1 and White is to move at move 2.
TEST(ToggleSideWithPass, RecordsAndTakesBackPasses) {
  SearchBlock *block = FreshGame();
  ToggleSideWithPass();  // White passes at move 1
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  EXPECT_EQ(Slot(0), "pass");
  ToggleSideWithPass();  // the pass just made is taken back
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  Play(block, "e4");
  ToggleSideWithPass();  // Black passes after a real move
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 2);
  EXPECT_EQ(Slot(1), "pass");
  ToggleSideWithPass();  // slot 1 is the pass: taken back
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
}

TEST(GameCommands, SideCommandsPassAndClearForceMode) {
  SearchBlock *block = FreshGame();
  force_mode = 1;
  EXPECT_EQ(RunLine(block, CommandBlack, "black"), 1);
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(force_mode, 0);
  EXPECT_EQ(Slot(0), "pass");
  EXPECT_EQ(RunLine(block, CommandBlack, "black"), 1);  // already Black: nothing
  EXPECT_EQ(wtm, 0);
  // White's pass in slot 0 is the last half-move, so "white" withdraws it and the game is back at
  // move 1. Recording a second pass would have led to move 2.
  EXPECT_EQ(RunLine(block, CommandWhite, "white"), 1);
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  pondering = 1;
  EXPECT_EQ(RunLine(block, CommandWhite, "white"), 2);
  pondering = 0;
}

TEST(GameCommands, UndoRemoveResetArithmetic) {
  SearchBlock *block = FreshGame();
  const std::string start = Fen(block);
  testing::internal::CaptureStdout();
  RunLine(block, CommandUndo, "undo");  // White at move 1: nothing
  EXPECT_EQ(Fen(block), start);
  EXPECT_EQ(move_number, 1);
  RunLine(block, CommandRemove, "remove");  // move 0 only sets move 1
  EXPECT_EQ(Fen(block), start);
  EXPECT_EQ(move_number, 1);
  EXPECT_EQ(wtm, 1);

  // after[i] is the position after i half-moves, so the checks below can name the point in the
  // game that each command should return to.
  const char *moves[] = {"e4", "e5", "Nf3", "Nc6"};
  std::string after[5];
  after[0] = start;
  for (int i = 0; i < 4; i++) {
    Play(block, moves[i]);
    after[i + 1] = Fen(block);
  }
  // Undo takes back one half-move and remove takes back two. From after[4] they lead to after[3],
  // then after[1], and the last undo to after[0].
  RunLine(block, CommandUndo, "undo");
  EXPECT_EQ(Fen(block), after[3]);
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 2);
  RunLine(block, CommandRemove, "remove");
  EXPECT_EQ(Fen(block), after[1]);
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  RunLine(block, CommandUndo, "undo");
  EXPECT_EQ(Fen(block), start);
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  // The slots stay in the file, so a reset forward replays them.
  RunLine(block, CommandReset, "reset 3");
  // Reset n replays 2 * (n - 1) half-moves from the beginning and leaves White to move: 4 of them
  // for "reset 3" and 2 for "reset 2".
  EXPECT_EQ(Fen(block), after[4]);
  EXPECT_EQ(move_number, 3);
  RunLine(block, CommandReset, "reset 2");
  EXPECT_EQ(Fen(block), after[2]);
  EXPECT_EQ(move_number, 2);
  EXPECT_EQ(wtm, 1);
  // Reset 0 only sets the move number.
  RunLine(block, CommandReset, "reset 0");
  EXPECT_EQ(Fen(block), after[2]);
  EXPECT_EQ(move_number, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NOTICE: "), std::string::npos);

  testing::internal::CaptureStdout();
  RunLine(block, CommandReset, "reset");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage:  reset <movenumber>\n");
}

TEST(GameCommands, ResetStopsAtAnIllegalSlot) {
  SearchBlock *block = FreshGame();
  Play(block, "e4");
  Play(block, "e5");
  // The replay reads the text in the file, so overwriting slot 1 is enough to break the game. The
  // replay stops there with e4 already on the board, and the test expects that partial position
  // with Black to move, not the one before the command.
  WriteGameHistorySlot(1, "Ke2");  // not a legal reply for Black
  testing::internal::CaptureStdout();
  RunLine(block, CommandReset, "reset 2");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR!  move Ke2 is illegal\n"), std::string::npos) << out;
  EXPECT_EQ(Fen(block), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(wtm, 0);
}

TEST(GameCommands, ConsoleForceReplacesTheLastHalfMove) {
  SearchBlock *block = FreshGame();
  Play(block, "e4");
  Play(block, "e5");
  Play(block, "Nf3");
  testing::internal::CaptureStdout();
  // The half-move replaced is the last one played. Slot 2 held Nf3, so White's move is taken back,
  // Bc4 is written to the same slot, and side and number end up as they were.
  EXPECT_EQ(RunLine(block, CommandForce, "force Bc4"), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Slot(2), "Bc4");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 2);
  EXPECT_EQ(Fen(block), "rnbqkbnr/pppp1ppp/8/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR b KQkq -");
  Play(block, "Nc6");
  testing::internal::CaptureStdout();
  RunLine(block, CommandForce, "force Nf6");  // Black's reply replaced, White to move again
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Slot(3), "Nf6");
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 3);
  EXPECT_EQ(Fen(block), "rnbqkb1r/pppp1ppp/5n2/4p3/2B1P3/8/PPPP1PPP/RNBQK1NR w KQkq -");

  // An illegal replacement leaves the game as it was.
  const std::string before = Fen(block);
  testing::internal::CaptureStdout();
  // Black's last move is the one to be replaced, and the rook on a8 is blocked by its own pawn on
  // a7. Since the old move has to be taken back before the new one can be tried, the checks make
  // sure that board, side, number and slot are all restored.
  RunLine(block, CommandForce, "force Ra6");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("illegal move.\n"), std::string::npos) << out;
  EXPECT_EQ(Fen(block), before);
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 3);
  EXPECT_EQ(Slot(3), "Nf6");

  testing::internal::CaptureStdout();
  RunLine(block, CommandForce, "force");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage:  force <move>\n");
  // In xboard mode the bare word is a complete command that turns force mode on, where the console
  // asks for a move.
  xboard_mode = 1;
  EXPECT_EQ(RunLine(block, CommandForce, "force"), 3);
  EXPECT_EQ(force_mode, 1);
  xboard_mode = 0;
  force_mode = 0;
}

TEST(GameCommands, HistoryListsSlotsWithPassAndDots) {
  SearchBlock *block = FreshGame();
  RunLine(block, CommandSetboard, "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  // With Black to move, White's half of move 1 is filled with a pass. Even slots thus stay White's
  // and odd slots Black's, and the slot arithmetic holds for such games as well.
  EXPECT_EQ(Slot(0), "pass");
  EXPECT_STREQ(setup_fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  testing::internal::CaptureStdout();
  RunLine(block, CommandHistory, "history");
  // A line is shown for the move in progress too, with dots for the half-move Black has yet to
  // make.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    white       black\n  1  pass        ...\n");
  Play(block, "e5");
  Play(block, "Nf3");
  testing::internal::CaptureStdout();
  RunLine(block, CommandHistory, "history");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    white       black\n  1  pass        e5        \n  2  Nf3         ...\n");
  Play(block, "Nc6");
  testing::internal::CaptureStdout();
  RunLine(block, CommandHistory, "history");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    white       black\n  1  pass        e5        \n  2  Nf3         Nc6       \n");
  // Undo back into the set-up position keeps Black to move after the pass.
  testing::internal::CaptureStdout();
  // Four slots are in use, one of them the pass. Remove takes back Nc6 and Nf3, undo takes back
  // e5, and what remains is exactly the set-up.
  RunLine(block, CommandRemove, "remove");
  RunLine(block, CommandUndo, "undo");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(move_number, 1);
  EXPECT_EQ(Fen(block), setup_fen);
}

// A game set up with Black to move begins with White's pass, which is part
// of the set-up: no take-back, reset or side change goes before it.
TEST(GameCommands, TakeBacksStopAtTheSetUpPosition) {
  // The white rook on f8 gives check to the king on e8, so the position is legal only with Black
  // to move. Any command that handed the move to White here would leave a king that could be
  // taken.
  const char *setup = "rn1qkR1r/1b3p1p/1p3n2/p1pp2p1/P3P1P1/N1P2N2/1PQP3P/R1B1KB1R b KQkq -";
  struct Case {
    // The moves are played after the set-up and before the command under test. The remaining
    // fields give the state expected after it.
    std::vector<const char *> moves;
    CommandHandler handler;
    const char *line;
    int wtm, move_number;
    const char *fen;  // nullptr: the set-up position
  } cases[] = {
      {{}, CommandUndo, "undo", 0, 1, nullptr},
      {{}, CommandRemove, "remove", 0, 1, nullptr},
      {{}, CommandReset, "reset 1", 0, 1, nullptr},
      {{}, CommandForce, "force Kxf8", 0, 1, nullptr},
      {{"Kxf8"}, CommandUndo, "undo", 0, 1, nullptr},
      {{"Kxf8"}, CommandRemove, "remove", 1, 2, "rn1q1k1r/1b3p1p/1p3n2/p1pp2p1/P3P1P1/N1P2N2/1PQP3P/R1B1KB1R w KQ -"},
      {{"Kxf8"}, CommandReset, "reset 1", 0, 1, nullptr},
      {{"Kxf8", "Nxg5"}, CommandRemove, "remove", 0, 1, nullptr},
      {{"Kxf8", "Nxg5"}, CommandUndo, "undo", 1, 2, "rn1q1k1r/1b3p1p/1p3n2/p1pp2p1/P3P1P1/N1P2N2/1PQP3P/R1B1KB1R w KQ -"},
  };
  // With one move played, remove does nothing: it needs two half-moves, and the second would be
  // the set-up's pass. With two played it returns to the set-up. Slot 0 has to read "pass" after
  // every case.
  for (const Case &c : cases) {
    SearchBlock *block = FreshGame();
    RunLine(block, CommandSetboard, (std::string("setboard ") + setup).c_str());
    for (const char *move : c.moves) Play(block, move);
    testing::internal::CaptureStdout();
    RunLine(block, c.handler, c.line);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wtm, c.wtm) << c.line << " after " << c.moves.size();
    EXPECT_EQ(move_number, c.move_number) << c.line << " after " << c.moves.size();
    EXPECT_EQ(Fen(block), c.fen ? c.fen : setup) << c.line << " after " << c.moves.size();
    EXPECT_EQ(Slot(0), "pass");
  }
  // "white" at the set-up position passes on instead of taking the set-up's pass back.
  SearchBlock *block = FreshGame();
  RunLine(block, CommandSetboard, (std::string("setboard ") + setup).c_str());
  // Taking back the pass in slot 0 would mean White to move at move 1, before the set-up began. A
  // new pass for Black goes into slot 1 instead, which makes it move 2.
  RunLine(block, CommandWhite, "white");
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 2);
  EXPECT_EQ(Slot(0), "pass");
  EXPECT_EQ(Slot(1), "pass");
}

// A position whose side to move could take the enemy king never reaches a
// search: it is refused like a bad set-up, with the initial position instead.
TEST(GameCommands, ImpossibleRootFallsBackToTheInitialPosition) {
  SearchBlock *block = FreshGame();
  RunLine(block, CommandSetboard,
          "setboard rn1qkR1r/1b3p1p/1p3n2/p1pp2p1/P3P1P1/N1P2N2/1PQP3P/R1B1KB1R b KQkq -");
  EXPECT_FALSE(RefuseImpossibleRoot(block));
  // Only the side is changed. With White to move the rook on f8 attacks the king on e8, which is
  // the state the function has to detect.
  wtm = 1;  // as a side change past every check would leave it
  testing::internal::CaptureStdout();
  EXPECT_TRUE(RefuseImpossibleRoot(block));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR side not on move is in check!\nIllegal position, using normal initial chess position\n");
  EXPECT_EQ(Fen(block), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(move_number, 1);
  // The stored text is cleared together with the board. Otherwise a later reset would start again
  // from the position just refused.
  EXPECT_STREQ(setup_fen, "");
  EXPECT_FALSE(RefuseImpossibleRoot(block));
}

TEST(GameCommands, SaveposTextsRoundTrip) {
  SearchBlock *block = FreshGame();
  testing::internal::CaptureStdout();
  RunLine(block, CommandSavepos, "savepos");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\nFEN save complete.\n");
  const char *fens[] = {
      "4k3/8/8/8/8/8/8/4K3 w  - -",
      "r3k2r/8/8/8/8/8/8/R3K2R b Kq -",
      "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
      "rnbqkbnr/pppp1ppp/8/3Pp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
  };
  // The comparison is exact, including the two blanks the engine writes when no castling right is
  // left. SetFen reads that form as well, so the text survives the round trip.
  for (const char *fen : fens) {
    SetFen(fen);
    EXPECT_EQ(Fen(block), fen);
  }
  RunLine(block, CommandSavepos, "savepos *");
  // With "*" the position goes into setup_fen. It is the last one set up by the loop, fens[4].
  EXPECT_STREQ(setup_fen, fens[4]);
}

TEST(GameCommands, FlipMirrorsAndRecoloursFlopMirrorsFiles) {
  SearchBlock *block = FreshGame();
  RunLine(block, CommandFlip, "flip");
  EXPECT_EQ(Fen(block), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -");
  // Turning the board over keeps every count; the e.p. square turns with it.
  const char *fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
      "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
  };
  for (const char *fen : fens) {
    SetFen(fen);
    // Flipping exchanges the colours and the side to move, so the number of move sequences must
    // not change. Flipping twice must restore both the text and the key.
    u64 leaves = Perft(block, 3);
    u64 key = block->position.hash_key;
    RunLine(block, CommandFlip, "flip");
    EXPECT_EQ(Fen(block), MirrorFen(fen));
    EXPECT_EQ(Perft(block, 3), leaves) << fen;
    RunLine(block, CommandFlip, "flip");
    EXPECT_EQ(Fen(block), fen);
    EXPECT_EQ(block->position.hash_key, key);
  }
  // Mirroring the files moves a king from e1 to d1, where castling is impossible, so no rights
  // remain. An e.p. square keeps its rank and goes to the mirrored file: e3 becomes d3.
  struct { const char *before, *after; } flops[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "rnbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKQBNR w  - -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "r2k3r/8/8/8/8/8/8/R2K3R w  - -"},
      {"4k3/8/8/8/8/8/8/R3K3 w Q -", "3k4/8/8/8/8/8/8/3K3R w  - -"},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3",
       "rnbkqbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBKQBNR b  - d3"},
  };
  for (auto &f : flops) {
    SetFen(f.before);
    RunLine(block, CommandFlop, "flop");
    EXPECT_EQ(Fen(block), f.after) << f.before;
    // The board and the rebuilt keys agree with a fresh set-up.
    u64 key = block->position.hash_key;
    // Setting up the expected text from scratch gives an independent key. It differs from the one
    // after "flop" if the command changed the board without bringing the key up to date.
    SetFen(f.after);
    EXPECT_EQ(block->position.hash_key, key) << f.after;
  }
}

TEST(GameCommands, PgnTagsTakeWordsAndAreCut) {
  SearchBlock *block = FreshGame();
  RunLine(block, CommandPgn, "pgn Event Big Match");
  // Each word of the value is followed by a blank, including the last, hence the blank at the end.
  // Round takes a single word.
  EXPECT_STREQ(pgn_event, "Big Match ");
  RunLine(block, CommandPgn, "pgn Round 3 extra");
  EXPECT_STREQ(pgn_round, "3");
  RunLine(block, CommandPgn, "pgn Annotator Someone");  // ignored
  std::string long_line = "pgn Site";
  for (int i = 0; i < 40; i++) long_line += " abcdefgh";
  RunLine(block, CommandPgn, long_line.c_str());
  // The forty words come to 40 * 9 = 360 characters with their blanks. The tag keeps 127 of them
  // and the terminator.
  EXPECT_EQ(strlen(pgn_site), 127u);
  testing::internal::CaptureStdout();
  RunLine(block, CommandPgn, "pgn Event");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage:  pgn <tag> <value>\n");
  // The tags are globals used by every saved game, so they are put back to "?" for the tests that
  // follow.
  snprintf(pgn_event, pgn_tag_size, "?");
  snprintf(pgn_site, pgn_tag_size, "?");
  snprintf(pgn_round, pgn_tag_size, "?");
}

TEST(GameCommands, SavegameMovetextAfterASetUpPass) {
  SearchBlock *block = FreshGame();
  char dir[] = "/tmp/quorin_games_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
  RunLine(block, CommandSetboard, ("setboard " + fen).c_str());
  const char *moves[] = {"e5", "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6", "O-O", "Be7", "Re1", "b5", "Bb3", "d6", "c3"};
  for (const char *m : moves) Play(block, m);
  const std::string path = std::string(dir) + "/game.pgn";
  testing::internal::CaptureStdout();
  RunLine(block, CommandSavegame, ("savegame " + path).c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "PGN save complete.\n");
  std::string text = ReadFile(path);
  // The pass in slot 0 is not written as a move. It shows only in the opening "1...", which PGN
  // uses when Black moves first, and the FEN and SetUp tags tell a reader where the game starts.
  EXPECT_NE(text.find("[Result \"*\"]\n[FEN \"" + fen + "\"]\n[SetUp \"1\"]\n\n"
                      "1... e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 \n"
                      "7. Bb3 d6 8. c3 *\n"),
            std::string::npos)
      << text;
  unlink(path.c_str());
  rmdir(dir);
}

// Random games from chess.js are entered move by move, saved with
// "savegame" and read back by chess.js: both must reach the same position.
TEST(GameCommands, SavedGamesReadBackByChessJs) {
  // The script has its own random numbers with a fixed seed, so each run yields the same games.
  // The sequence runs on from game to game, and the four games from the initial position therefore
  // differ. Products stay below 2^53, so the arithmetic is exact in JavaScript. Each game is one
  // output line: start FEN, moves and final FEN, separated by "|".
  const std::string generate = R"(
const {Chess} = require('chess.js');
let seed = 20240611;
function next() { seed = (seed * 48271) % 2147483647; return seed; }
const starts = [
  'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
  'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
  'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
  'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1',
  'r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1',
  'r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1',
  '4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1',
  'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1',
  'r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1',
  '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1',
];
for (const start of starts) {
  const c = new Chess(start);
  const moves = [];
  while (moves.length < 120 && !c.isGameOver()) {
    const legal = c.moves({verbose: true});
    // Castling, promotions, e.p. and other captures often, so that they occur.
    const special = legal.filter(m => /[kqpe]/.test(m.flags) || m.piece === 'p');
    const pool = special.length && next() % 2 === 0 ? special : legal;
    const m = pool[next() % pool.length];
    c.move(m.san);
    moves.push(m.san);
  }
  console.log(start + '|' + moves.join(' ') + '|' + c.fen());
}
)";
  // One line is printed for each file, even when loading fails, so line i of the output always
  // belongs to game i.
  const std::string read_back = R"(
const {Chess} = require('chess.js');
const fs = require('fs');
for (const path of process.argv.slice(2)) {
  const c = new Chess();
  try { c.loadPgn(fs.readFileSync(path, 'utf8')); console.log(c.fen()); }
  catch (e) { console.log('error: ' + e.message); }
}
)";
  std::vector<std::string> games = SplitText(RunChessJs(generate, ""), '\n');
  // The script has ten start positions and prints one line for each. Without node or the module
  // there is no output and the count is 0.
  ASSERT_EQ(games.size(), 10u) << "chess.js did not run";
  char dir[] = "/tmp/quorin_games_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string paths;
  std::vector<std::string> finals, files;
  for (size_t i = 0; i < games.size(); i++) {
    std::vector<std::string> parts = SplitText(games[i], '|');
    ASSERT_EQ(parts.size(), 3u) << games[i];
    SearchBlock *block = FreshGame();
    // The test is whether the text begins with the normal start and White to move. FreshGame has
    // already set that up, so these games are saved without a stored set-up, while the others go
    // through "setboard".
    if (parts[0].rfind("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 0) != 0) {
      testing::internal::CaptureStdout();
      RunLine(block, CommandSetboard, ("setboard " + parts[0]).c_str());
      testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> moves = SplitText(parts[1], ' ');
    for (const std::string &m : moves) Play(block, m.c_str());
    // The e.p. field is left out of the comparison because the engine names the square only where
    // a pawn can capture on it.
    EXPECT_EQ(ShortFen(Fen(block)), ShortFen(parts[2])) << "game " << i;
    const std::string path = std::string(dir) + "/g" + std::to_string(i) + ".pgn";
    testing::internal::CaptureStdout();
    RunLine(block, CommandSavegame, ("savegame " + path).c_str());
    testing::internal::GetCapturedStdout();
    for (const std::string &line : SplitText(ReadFile(path), '\n')) EXPECT_LT(line.size(), 80u) << line;
    // Each path is quoted for the shell, and the leading blank separates it from the one before.
    paths += " '" + path + "'";
    finals.push_back(parts[2]);
    files.push_back(path);
  }
  std::vector<std::string> read = SplitText(RunChessJs(read_back, paths), '\n');
  // The loop below uses the same index for both lists, so a missing line must stop the test first.
  ASSERT_EQ(read.size(), finals.size());
  for (size_t i = 0; i < finals.size(); i++) {
    EXPECT_EQ(ShortFen(read[i]), ShortFen(finals[i])) << "game " << i << "\n" << ReadFile(files[i]);
    // The file is removed after the comparison, whose failure message prints its contents. All
    // files have to be gone before rmdir, which removes empty directories only.
    unlink(files[i].c_str());
  }
  rmdir(dir);
}
