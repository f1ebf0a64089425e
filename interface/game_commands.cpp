/*
 * Handlers for the commands that steer the game, set up or edit positions, and read or write games
 * as text. The game is kept as a list of half-move slots, even slots for White and odd ones for
 * Black, with "pass" filling a slot when a side is skipped; the slot number follows from
 * move_number and wtm, so those two must change together. Taking back or replacing moves is done
 * by ReplayGameToMove, which starts again from the set-up position and plays the slots. Handlers
 * that would disturb a running search test Busy first, and most return 2 then.
 */
#include "interface/game_commands.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "core/bitboard.h"
#include "core/fen.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/number_text.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "interface/text_escape.h"

char pgn_event[pgn_tag_size] = "?";
char pgn_site[pgn_tag_size] = "?";
char pgn_date[pgn_tag_size] = "????.??.??";
char pgn_round[pgn_tag_size] = "?";
char pgn_white[pgn_tag_size] = "unknown";
// CommandGo recognises the program's side by the first six letters of this name, so a change of
// name has to be made there too.
char pgn_black[pgn_tag_size] = "Quorin 22.4 KV";
char pgn_white_elo[pgn_tag_size] = "";
char pgn_black_elo[pgn_tag_size] = "";

static bool Busy() { return thinking || pondering; }

// Keeps the half-move count, which is twice the number, within bounds. Only the upper end is cut.
static int LimitMoveNumber(int number) { return number > move_number_limit ? move_number_limit : number; }

// Half-moves played so far, which is also the slot of the next move.
static int HalfMovesPlayed() { return 2 * move_number - wtm - 1; }

// Called together with clearing ponder_move wherever the position changes, because the kept line
// belongs to the position before.
void EmptyKeptPv() {
  kept_pv.pathl = 0;
  kept_pv.iteration_mark = 0;
}

// Runs a built command line through the interpreter, as if typed.
static int RunCommandLine(SearchBlock *block, const char *text) {
  // The text must not be input_line itself, since snprintf may not copy a buffer onto itself. The
  // previous input line and its words are lost.
  snprintf(input_line, sizeof input_line, "%s", text);
  return ExecuteCommandText(block);
}

static bool ReadingStandardInput() { return input_stream == stdin; }

// Half-moves that belong to the set-up itself: a game set up with Black to
// move starts with White's "pass", and no take-back goes before it.
static int SetupHalfMoves() {
  // The side to move is the second field of a FEN, so the character after the first blank decides.
  // An empty setup_fen means the normal start, which has no set-up slot.
  const char *side = strchr(setup_fen, ' ');
  return setup_fen[0] && side && side[1] == 'b' ? 1 : 0;
}

// Changes the side to move while keeping slots and sides in step. At move 5 with White to move n
// is 8: "pass" goes into slot 8 and Black is to move. A second call finds that pass in slot 8 and
// steps back over it, so the two calls cancel out.
void ToggleSideWithPass() {
  int n = HalfMovesPlayed();
  char word[arg_word_size];
  // A slot that cannot be read is treated like a pass and stepped over. The set-up's own pass is
  // excluded, or the game would step back before its start.
  if (n > SetupHalfMoves() && (!ReadGameHistorySlot(n - 1, word) || !strcmp(word, "pass"))) {
    if (wtm) move_number--;
    wtm ^= 1;
    return;
  }
  WriteGameHistorySlot(n, "pass");
  if (!wtm) move_number++;
  wtm ^= 1;
}

// --- Game commands --------------------------------------------------------

int CommandNew(SearchBlock *) {
  // Set before the test for a running search, so the request is still on record when the search
  // has ended.
  new_game_pending = 1;
  if (Busy()) return EndTurnDuringSearch();
  // The helper threads are ended before the game state is reset under them.
  if (thread_limit != 0) {
    EmitMessage(128, "parallel threads terminated.\n");
    EndHelperThreads(1);
  }
  ResetForNewGame(0);
  // An interface's new game has no depth limit; "st" and "level" stay.
  if (xboard_mode) depth_limit = 0;
  return 3;
}

int CommandGo(SearchBlock *) {
  if (Busy()) return 2;
  // The program plays the side to move: its name moves to that side.
  const char *mover = wtm ? pgn_white : pgn_black;
  // The names are swapped when the side to move does not carry the program's name, so the PGN tags
  // show who plays which side from here on.
  if (strncmp(mover, "Quorin", 6)) {
    char swap[pgn_tag_size];
    memcpy(swap, pgn_white, pgn_tag_size);
    memcpy(pgn_white, pgn_black, pgn_tag_size);
    memcpy(pgn_black, swap, pgn_tag_size);
  }
  force_mode = 0;
  return -1;
}

// Shared by the "white" and "black" commands. When the side is already right no pass is written,
// so repeating the command adds nothing to the game.
static int SetSideToMove(int side) {
  if (Busy()) return 2;
  ponder_move = 0;
  EmptyKeptPv();
  if (wtm != side) ToggleSideWithPass();
  force_mode = 0;
  return 1;
}

int CommandWhite(SearchBlock *) { return SetSideToMove(white); }
int CommandBlack(SearchBlock *) { return SetSideToMove(black); }

// Leaves force mode and touches neither the side to move nor the board.
int CommandPlayother(SearchBlock *) {
  force_mode = 0;
  return 1;
}

int CommandForce(SearchBlock *block) {
  // Under an interface the program then plays neither side; on the console
  // "force <move>" replaces the move that the search is about to play.
  if (Busy()) return xboard_mode ? EndTurnDuringSearch() : 3;
  if (xboard_mode) {
    force_mode = 1;
    return 3;
  }
  if (arg_count < 2) {
    printf("usage:  force <move>\n");
    return 1;
  }
  // Nothing before the start or the set-up position can be replaced.
  if (HalfMovesPlayed() <= SetupHalfMoves()) {
    printf("illegal move.\n");
    return 1;
  }
  // The replay below reuses the word buffers.
  char text[arg_word_size];
  snprintf(text, sizeof text, "%s", arg_words[1]);
  // Number and side are saved because the replay changes both, and they are needed again at the
  // end, whether the new move is accepted or not.
  int number = move_number, side = wtm;
  ponder_move = 0;
  EmptyKeptPv();
  // The side is flipped first because the replay works out its length from wtm. After White's 12th
  // move (move 12, Black to move) 23 half-moves are played; with wtm back at White the replay
  // covers 2 * 12 - 1 - 1 = 22 and leaves out just the move to be replaced.
  wtm ^= 1;
  ReplayGameToMove(block, side == white ? number - 1 : number);
  PackedMove move = ParseMoveText(block, text, 0, wtm, 1, 0);
  if (!move) {
    if (ReadingStandardInput()) printf("illegal move.\n");
    // Put the replaced move back: replay the game as it was.
    wtm = side;
    // The side is set before the replay, which reads it, and both values are set again after it,
    // in case the replay stopped early at a slot it could not use.
    ReplayGameToMove(block, number);
    wtm = side;
    move_number = number;
    return 1;
  }
  char san[32];
  // The text is made before the move is applied, while the board still shows the position the move
  // is played from.
  snprintf(san, sizeof san, "%s", FormatMoveSan(block, move, 0, wtm));
  if (!ReadingStandardInput()) printf("%s\n", san);
  // The slot is worked out before wtm changes below, so the new move lands on the one it replaces.
  WriteGameHistorySlot(HalfMovesPlayed(), san);
  ApplyRootMove(block, move, wtm);
  wtm ^= 1;
  EmptyKeptPv();
  move_number = number;
  return 1;
}

// Takes back one half-move. At move 8 with White to move, the side becomes Black and the number 7,
// and the replay plays 13 half-moves where there were 14.
int CommandUndo(SearchBlock *block) {
  if (Busy()) return 2;
  if (HalfMovesPlayed() <= SetupHalfMoves()) return 1;
  wtm ^= 1;
  if (!wtm) move_number--;
  ReplayGameToMove(block, move_number);
  return 1;
}

int CommandRemove(SearchBlock *block) {
  if (Busy()) return 2;
  // Two half-moves must lie after the set-up, as one is taken back for each side; the side to move
  // stays the same.
  if (HalfMovesPlayed() - 2 < SetupHalfMoves()) return 1;
  move_number--;
  ReplayGameToMove(block, move_number);
  return 1;
}

// Rebuilds the board as it stood at the given move number with the side in wtm to move, so a
// caller sets wtm first. History slots past that point are not erased here; they are overwritten
// as new moves come in.
void ReplayGameToMove(SearchBlock *block, int number) {
  ponder_move = 0;
  last_mate_score = 0;
  EmptyKeptPv();
  game_over = 0;
  // Number 0 sets the counter to 1 and returns with the board untouched.
  if (number == 0) {
    move_number = 1;
    return;
  }
  int plies = 2 * LimitMoveNumber(number) - wtm - 1;
  // The set-up's own "pass" must be replayed, or a game set up with Black to move would come back
  // with White to move.
  if (plies < SetupHalfMoves()) plies = SetupHalfMoves();
  SetupStartPosition(block);
  // The count starts with White at move 1, even for a Black set-up, since slot 0 then holds the
  // pass that hands the turn over.
  wtm = 1;
  move_number = 1;
  char word[arg_word_size];
  for (int slot = 0; slot < plies; slot++) {
    // The game may end before the wanted number, for example after "mn"; the position reached so
    // far then stands.
    if (!ReadGameHistorySlot(slot, word)) break;
    // A pass plays nothing on the board, yet it still passes the turn and counts as a half-move
    // below.
    if (strcmp(word, "pass")) {
      PackedMove move = ParseMoveText(block, word, 0, wtm, 1, 0);
      if (!move) {
        EmitMessage(4095, "ERROR!  move %s is illegal\n", word);
        break;
      }
      ApplyRootMove(block, move, wtm);
    }
    wtm ^= 1;
    // The number goes up when it is White's turn again, that is after each odd slot.
    if (wtm) move_number++;
  }
  RecountMovesToControl();
}

void RecountMovesToControl() {
  moves_out_of_book = 0;
  // The current move counts as still to be played, hence the + 1. With 40 moves, then 20 more,
  // move 45 gives 40 - 45 + 1 = -4, and one added period makes it 16: moves 45 to 60. Without a
  // second period the result can stay below 1.
  tc_moves_remaining = tc_moves - move_number + 1;
  while (tc_moves_remaining < 1 && tc_secondary_moves) tc_moves_remaining += tc_secondary_moves;
  EmitMessage(128, "NOTICE: %d moves to next time control\n", tc_moves_remaining);
}

int CommandReset(SearchBlock *block) {
  if (Busy()) return 2;
  if (arg_count < 2) {
    printf("usage:  reset <movenumber>\n");
    return 1;
  }
  int number;
  // The upper limit keeps the slot arithmetic in range; 0 is let in for the special case in
  // ReplayGameToMove. The side to move is kept.
  if (!ReadInteger(arg_words[1], 0, move_number_limit, &number)) return 1;
  ReplayGameToMove(block, number);
  return 1;
}

int CommandMn(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  mn <number>\n");
    return 1;
  }
  int number;
  if (!ReadInteger(arg_words[1], 1, move_number_limit, &number)) return 1;
  // Changes the counter and nothing else: the board and the stored moves stay as they are, so the
  // next slot follows from the new number.
  move_number = number;
  EmitMessage(128, "move number set to %d\n", move_number);
  return 1;
}

int CommandHistory(SearchBlock *) {
  printf("    white       black\n");
  int plies = HalfMovesPlayed();
  char word[arg_word_size];
  int slot = 0;
  // The file ends where the game does, also after "mn" moved the number on.
  for (; slot < plies && ReadGameHistorySlot(slot, word); slot++) {
    // Even slots are White's and open a new row: slot 4 prints as move 3.
    if (!(slot & 1)) printf("%3d", slot / 2 + 1);
    printf("  %-10s", word);
    if (slot & 1) printf("\n");
  }
  // An odd slot here means the last row has White's move without an answer. The dots appear when
  // the game really stands there, and a plain line end when the slots ran out early.
  if (slot & 1) printf(slot == plies ? "  ...\n" : "\n");
  fflush(stdout);
  return 1;
}

int CommandSearch(SearchBlock *block) {
  if (Busy()) return 2;
  if (arg_count < 2) {
    printf("usage:  search <move>\n");
    return 1;
  }
  char text[arg_word_size];
  snprintf(text, sizeof text, "%s", arg_words[1]);
  // Limits the search to one root move. The text is tried for the side to move and then for the
  // other side; if both fail the value is 0, which also removes an earlier limit.
  only_root_move = ParseMoveText(block, text, 0, wtm, 1, 0);
  if (!only_root_move) {
    // Copied afresh, so the second attempt does not depend on what the first one left in the
    // buffer.
    snprintf(text, sizeof text, "%s", arg_words[1]);
    only_root_move = ParseMoveText(block, text, 0, wtm ^ 1, 1, 0);
  }
  if (!only_root_move) printf("illegal move.\n");
  return 1;
}

// --- Positions ------------------------------------------------------------

// Makes the game start at the set-up position now on the board: move 1,
// a "pass" slot first when Black is to move, and setup_fen recorded.
static void StartGameFromPosition(SearchBlock *block) {
  move_number = 1;
  // With White and move 1 the slot is 0, so the toggle writes "pass" there and gives the turn back
  // to Black.
  if (!wtm) {
    wtm = 1;
    ToggleSideWithPass();
  }
  ponder_move = 0;
  EmptyKeptPv();
  // Comes last because the FEN takes its side to move from wtm, which the steps above turn to
  // White for a moment when Black is to move.
  snprintf(setup_fen, sizeof setup_fen, "%s", FormatPositionFen(block));
}

// Returns true when the position was replaced by the normal start, false when it can be searched.
bool RefuseImpossibleRoot(SearchBlock *block) {
  const BoardState &position = block->position;
  // The kings are counted first, since the attack test below uses a king square that means nothing
  // without a king on the board.
  bool kings = CountSetBits(position.side_boards[white][king]) == 1 && CountSetBits(position.side_boards[black][king]) == 1;
  if (kings && !TestSquareAttacked(block, position.king_square[wtm ^ 1], wtm)) return false;
  EmitMessage(4095, "ERROR side not on move is in check!\n");
  // SetupStartPosition goes back to a recorded set-up if there is one, so the record is emptied
  // first; otherwise the refused position could return.
  setup_fen[0] = 0;
  SetupStartPosition(block);
  wtm = 1;
  move_number = 1;
  ponder_move = 0;
  EmptyKeptPv();
  game_over = 0;
  EmitMessage(4095, "Illegal position, using normal initial chess position\n");
  return true;
}

// The FEN words start at `first`; "/" stays inside the placement.
static void SetBoardFromLine(SearchBlock *block, int first) {
  // Without "/" among the separators the piece placement stays one word. The first word is 1 after
  // "setboard" and 0 when the line is the FEN itself.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;=");
  ParseFenSetup(block, arg_count - first, arg_words + first, 0);
  StartGameFromPosition(block);
  game_over = 0;
}

int CommandSetboard(SearchBlock *block) {
  if (Busy()) return 2;
  SetBoardFromLine(block, 1);
  return 1;
}

int CommandFenLine(SearchBlock *block) {
  if (Busy()) return 2;
  SetBoardFromLine(block, 0);
  return 1;
}

int CommandWild(SearchBlock *block) {
  if (arg_count < 2) {
    printf("usage:  wild <value>\n");
    return 1;
  }
  int variant;
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &variant)) return 1;
  // Goes through "setboard", which tests for a running search and starts the game from the new
  // position.
  if (variant == 7)
    RunCommandLine(block, "setboard 4k/5ppp/////PPP/3K/ w");
  else
    printf("sorry, only wild7 implemented at present\n");
  return 1;
}

int CommandEdit(SearchBlock *block) {
  if (Busy()) return 2;
  EditBoardInteractive(block);
  // Runs after a refused edit too; the normal start is then on the board and becomes the recorded
  // set-up.
  StartGameFromPosition(block);
  return 1;
}

// Square text such as "e4" to its number, -1 when it is off the board.
static int ParseSquareText(const char *text) {
  // The tests run left to right and stop at the first failure, so an empty or one-letter text is
  // not read past its end. "e4" gives Square(3, 4); "e45" fails because its third character is not
  // the end.
  if (text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8' || text[2]) return -1;
  return Square(text[1] - '1', text[0] - 'a');
}

// Castling rights that the men on the board allow, kings and rooks at home.
static void GrantCastlingFromBoard(SearchBlock *block) {
  const i8 *board = block->position.board;
  for (int side = black; side <= white; side++) {
    // White's pieces have positive codes and Black's negative ones; Black's back rank begins 56
    // squares after White's. In the rights, 1 stands for the king's side and 2 for the queen's
    // side.
    int sign = side == white ? 1 : -1, back = side == white ? 0 : 56;
    int rights = 0;
    if (board[back + 4] == sign * king) {
      if (board[back + 7] == sign * rook) rights |= 1;
      if (board[back + 0] == sign * rook) rights |= 2;
    }
    block->ply_state[0].castle_rights[side] = rights;
  }
}

// Looks at the two back ranks only; the pawns do not matter here.
static bool BackRanksInitial(const i8 *board) {
  static const i8 order[8] = {rook, knight, bishop, queen, king, bishop, knight, rook};
  for (int file = 0; file < 8; file++)
    if (board[file] != order[file] || board[56 + file] != -order[file]) return false;
  return true;
}

// Reads edit commands until "end", "." or the end of input and changes the board array directly.
// The bitboards, castling rights and counters do not follow until the loop is over, so it must be
// left by break and not by return.
void EditBoardInteractive(SearchBlock *block) {
  i8 *board = block->position.board;
  int colour = white;
  char line[input_line_size];
  for (;;) {
    if (ReadingStandardInput() && !xboard_mode) {
      printf("edit(%s): ", colour == white ? "white" : "black");
      fflush(stdout);
    }
    // The end of the input finishes the edit, so the board is rebuilt.
    if (FetchInputLine(1, line) < 0) break;
    arg_count = SplitIntoArguments(line, arg_words, " \t;");
    const char *word = arg_words[0];
    if (xboard_mode) EmitMessage(128, "edit.command:%s\n", word);
    if (arg_count == 0) continue;
    // The named commands are tested before the length, which decides the rest: two characters such
    // as "e4" place a pawn, and three such as "nf3" name a piece and a square.
    size_t length = strlen(word);
    if (!strcmp(word, "white")) {
      colour = white;
    } else if (!strcmp(word, "black")) {
      colour = black;
    } else if (!strcmp(word, "#")) {
      memset(board, 0, 64);
    } else if (!strcmp(word, "c")) {
      colour ^= 1;
    } else if (!strcmp(word, "end") || !strcmp(word, ".")) {
      break;
    } else if (!strcmp(word, "d")) {
      ShowBoardText(stdout, &block->position);
    } else if (length == 2) {
      int square = ParseSquareText(word);
      if (square < 0)
        printf("unrecognized square %s\n", word);
      else
        board[square] = colour == white ? pawn : -pawn;
    } else if (length == 3) {
      // Both cases of a letter stand next to each other, so half the index is the piece code: "n"
      // is at 5 and gives 2. The case does not choose the colour, which comes from the current
      // edit side, and "x" gives 0 and empties the square.
      static const char letters[] = "xXPpNnBbRrQqKk";
      const char *at = strchr(letters, word[0]);
      if (!at) continue;
      int square = ParseSquareText(word + 1);
      if (square < 0) {
        printf("unrecognized square %s\n", word + 1);
        continue;
      }
      int kind = (at - letters) / 2;  // x 0, P 1, N 2 ... K 6
      board[square] = colour == white ? kind : -kind;
    } else {
      printf("unrecognized piece %s\n", word);
    }
  }

  // Castling rights come from the men unless the ranks that start full are
  // full with something other than the initial arrangement.
  PlyState *state = &block->ply_state[0];
  // Rights and en passant square belong to the position before the edit. The square 0 stands for
  // none.
  state->castle_rights[0] = state->castle_rights[1] = 0;
  state->ep_square = 0;
  bool ranks_full = true;
  for (int square = 0; square < 64; square++)
    if ((Rank(square) <= 1 || Rank(square) >= 6) && !board[square]) ranks_full = false;
  // Rights are given when some square of the first two or last two ranks is empty, or when both
  // back ranks are in their initial order. Full ranks in another order get no rights.
  if (!ranks_full || BackRanksInitial(board)) GrantCastlingFromBoard(block);

  // The edit wrote only the piece array, so the bitboards have to be rebuilt from it before the
  // position is checked.
  RebuildBitboards(block);
  if (VerifySetupPosition(block)) {
    // The stored set-up would otherwise come back instead of the initial position.
    setup_fen[0] = 0;
    SetupStartPosition(block);
    EmitMessage(4095, "Illegal position, using normal initial chess position\n");
    return;
  }
  if (log_file) ShowBoardText(log_file, &block->position);
  // The earlier positions and the fifty-move count belong to a different game and must not count
  // towards a draw.
  block->history_count[0] = block->history_count[1] = 0;
  state->fifty_moves = 0;
  moves_out_of_book = 0;
  move_number = 1;
}

int CommandFlip(SearchBlock *block) {
  if (Busy()) return 2;
  i8 *board = block->position.board;
  // Exchanging square and square ^ 56 mirrors the ranks, and the negation swaps the colours:
  // White's pawn on e4 (28) becomes Black's on e5 (36). Just the lower 32 squares are visited,
  // since a second visit would undo the exchange.
  for (int square = 0; square < 32; square++) {
    int mirror = square ^ 56;
    i8 piece = board[square];
    board[square] = -board[mirror];
    board[mirror] = -piece;
  }
  wtm ^= 1;
  PlyState *state = &block->ply_state[0];
  i8 rights = state->castle_rights[0];
  state->castle_rights[0] = state->castle_rights[1];
  state->castle_rights[1] = rights;
  // The test keeps "none" as it is; 0 ^ 56 would turn it into a real square.
  if (state->ep_square) state->ep_square ^= 56;
  RebuildBitboards(block);
  return 1;
}

int CommandFlop(SearchBlock *block) {
  if (Busy()) return 2;
  i8 *board = block->position.board;
  // Square ^ 7 mirrors the files, a with h, while colours and side to move stay. Files e to h are
  // skipped because their squares were exchanged from the other half.
  for (int square = 0; square < 64; square++) {
    if (File(square) >= 4) continue;
    int mirror = square ^ 7;
    i8 piece = board[square];
    board[square] = board[mirror];
    board[mirror] = piece;
  }
  PlyState *state = &block->ply_state[0];
  if (state->ep_square) state->ep_square ^= 7;
  // A right stays only while its king and rook are still at home.
  for (int side = black; side <= white; side++) {
    int sign = side == white ? 1 : -1, back = side == white ? 0 : 56;
    if (state->castle_rights[side] <= 0) continue;
    // A king standing on e1 lands on d1, so the flop normally costs both rights. The rook tests
    // that follow clear one bit each.
    if (board[back + 4] != sign * king) state->castle_rights[side] = 0;
    if (board[back + 7] != sign * rook) state->castle_rights[side] &= ~1;
    if (board[back + 0] != sign * rook) state->castle_rights[side] &= ~2;
  }
  RebuildBitboards(block);
  return 1;
}

// --- Files ----------------------------------------------------------------

int CommandLoad(SearchBlock *block) {
  if (Busy()) return 2;
  // Split again without "/" so that a path stays one word.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  if (arg_count < 3) {
    printf("usage:  load <file> <title>\n");
    return 1;
  }
  FILE *file = fopen(arg_words[1], "r");
  if (!file) {
    printf("file does not exist.\n");
    return 1;
  }
  char title[arg_word_size];
  snprintf(title, sizeof title, "%s", arg_words[2]);
  char line[128];
  bool titled = false;
  while (fgets(line, sizeof line, file)) {
    char *newline = strchr(line, '\n');
    if (newline) *newline = 0;
    char *carriage = strchr(line, '\r');
    if (carriage) *carriage = ' ';
    char words[128];
    // strtok writes into the text it splits, so it works on a copy; the whole line is still needed
    // for the title search and for running it.
    memcpy(words, line, sizeof words);
    const char *first = strtok(words, " \t;\n");
    if (!first) continue;
    if (!titled) {
      // Once a "title" line containing the wanted text is found, the first "setboard" line after
      // it is run and the search ends. The title may match anywhere in the line. Without a match
      // nothing is run and the board stays.
      titled = !strcmp(first, "title") && strstr(line, title);
    } else if (!strcmp(first, "setboard")) {
      RunCommandLine(block, line);
      break;
    }
  }
  fclose(file);
  return 1;
}

static void WriteTagLine(FILE *out, const char *name, const char *value) {
  fprintf(out, "[%s \"%s\"]\n", name, EscapeText(dialect_pgn, value));
}

static void WriteTagLines(FILE *out) {
  time_t now = time(nullptr);
  struct tm *today = localtime(&now);
  WriteTagLine(out, "Event", pgn_event);
  WriteTagLine(out, "Site", pgn_site);
  // The Date tag is the day on which the tags are written.
  fprintf(out, "[Date \"%4d.%02d.%02d\"]\n", today->tm_year + 1900, today->tm_mon + 1, today->tm_mday);
  WriteTagLine(out, "Round", pgn_round);
  WriteTagLine(out, "White", pgn_white);
  WriteTagLine(out, "WhiteElo", pgn_white_elo);
  WriteTagLine(out, "Black", pgn_black);
  WriteTagLine(out, "BlackElo", pgn_black_elo);
  WriteTagLine(out, "Result", game_result);
}

int CommandSavegame(SearchBlock *) {
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  FILE *out = stdout;
  if (arg_count > 1) {
    out = fopen(arg_words[1], "w");
    if (!out) {
      printf("unable to open %s for write.\n", arg_words[1]);
      return 1;
    }
  }
  WriteTagLines(out);
  int plies = HalfMovesPlayed();
  char word[arg_word_size];
  bool starts_with_pass = plies > 0 && ReadGameHistorySlot(0, word) && !strcmp(word, "pass");
  // A game that does not begin at the normal start needs its position in the tags. If no set-up is
  // recorded but slot 0 is a pass, the normal array with Black to move is given.
  if (setup_fen[0])
    fprintf(out, "[FEN \"%s\"]\n[SetUp \"1\"]\n", setup_fen);
  else if (starts_with_pass)
    fprintf(out, "[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1\"]\n[SetUp \"1\"]\n");
  fprintf(out, "\n");

  char text[256] = "";
  size_t length = 0;
  int slot = 0;
  if (starts_with_pass) {
    // Slot 0 is not a move that PGN could show, so the text opens with Black's move number and
    // goes on from slot 1.
    length = snprintf(text, sizeof text, "1... ");
    slot = 1;
  }
  for (; slot < plies && ReadGameHistorySlot(slot, word); slot++) {
    if (!(slot & 1)) length += snprintf(text + length, sizeof text - length, "%d. ", slot / 2 + 1);
    length += snprintf(text + length, sizeof text - length, "%s ", word);
    // A line is written once it has reached 60 characters, so moves are not split between lines.
    if (length >= 60) {
      fprintf(out, "%s\n", text);
      text[0] = 0;
      length = 0;
    }
  }
  // The moves left over share their line with the result; when none are left the result stands
  // alone.
  fprintf(out, "%s%s\n", text, game_result);
  if (out != stdout) fclose(out);
  printf("PGN save complete.\n");
  fflush(stdout);
  return 1;
}

// Returns a static buffer that the next call overwrites, so a caller copies or prints it at once.
// The side comes from the global wtm, the men and rights from the block. The text ends with the en
// passant field, without move counters.
const char *FormatPositionFen(const SearchBlock *block) {
  static char text[128];
  static const char letters[] = "kqrbnp.PNBRQK";  // indexed by piece code + 6
  const i8 *board = block->position.board;
  const PlyState *state = &block->ply_state[0];
  int length = 0;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int piece = board[Square(rank, file)];
      if (!piece) {
        empty++;
        continue;
      }
      // A run of empty squares is written when a piece or the end of the rank closes it, so two
      // runs next to each other cannot occur.
      if (empty) text[length++] = '0' + empty;
      empty = 0;
      text[length++] = letters[piece + 6];
    }
    if (empty) text[length++] = '0' + empty;
    if (rank) text[length++] = '/';
  }
  length += sprintf(text + length, " %c ", wtm ? 'w' : 'b');
  int castling = 0;
  if (state->castle_rights[white] > 0 && (state->castle_rights[white] & 1)) text[length++] = 'K', castling++;
  if (state->castle_rights[white] > 0 && (state->castle_rights[white] & 2)) text[length++] = 'Q', castling++;
  if (state->castle_rights[black] > 0 && (state->castle_rights[black] & 1)) text[length++] = 'k', castling++;
  if (state->castle_rights[black] > 0 && (state->castle_rights[black] & 2)) text[length++] = 'q', castling++;
  // The count tells whether a letter was written; with none the field still needs its "-", or the
  // en passant field would move into its place.
  if (!castling) length += sprintf(text + length, " -");
  if (state->ep_square)
    sprintf(text + length, " %c%c", 'a' + File(state->ep_square), '1' + Rank(state->ep_square));
  else
    sprintf(text + length, " -");
  return text;
}

// During a search the block's board is somewhere in the search tree: the
// game position is the one the search started from.
static const SearchBlock *GamePositionBlock(SearchBlock *block) {
  if (!thinking && !pondering) return block;
  // Static because its address is returned. Only the position and ply 0 are filled in, which is
  // all FormatPositionFen reads, and the next call overwrites them.
  static SearchBlock shown;
  shown.position = search_root_position;
  shown.ply_state[0] = block->ply_state[0];
  return &shown;
}

int CommandSavepos(SearchBlock *block) {
  const SearchBlock *game = GamePositionBlock(block);
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  if (arg_count > 1 && !strcmp(arg_words[1], "*")) {
    snprintf(setup_fen, sizeof setup_fen, "%s", FormatPositionFen(block));
    return 1;
  }
  FILE *out = stdout;
  if (arg_count > 1) {
    out = fopen(arg_words[1], "w");
    if (!out) {
      printf("unable to open %s for write.\n", arg_words[1]);
      return 1;
    }
  }
  fprintf(out, "setboard %s\n", FormatPositionFen(game));
  if (out != stdout) {
    // Written to a file but not to the console, where the position line is all that is shown.
    fprintf(out, "exit\n");
    fclose(out);
  }
  printf("FEN save complete.\n");
  fflush(stdout);
  return 1;
}

// Appends words to a tag, each with one blank after it, cut to fit.
static void SetTagWords(char *tag, int first, int last) {
  tag[0] = 0;
  size_t length = 0;
  // snprintf returns the length it wanted, so after a cut the total passes the limit and the loop
  // condition ends it before the size left could wrap below zero. The last word keeps its blank as
  // well.
  for (int i = first; i <= last && length < pgn_tag_size - 1; i++)
    length += snprintf(tag + length, pgn_tag_size - length, "%s ", arg_words[i]);
}

int CommandPgn(SearchBlock *) {
  // Tag values keep their "/" (a date, a round "2/3", a site path).
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;=");
  if (arg_count < 3) {
    printf("usage:  pgn <tag> <value>\n");
    return 1;
  }
  const char *tag = arg_words[1];
  int last = arg_count - 1;
  // Tag names must match exactly, capitals included; other tags are ignored without a message.
  // Event, Site and the two names take all remaining words, while Round and the Elo tags take one.
  if (!strcmp(tag, "Event"))
    SetTagWords(pgn_event, 2, last);
  else if (!strcmp(tag, "Site"))
    SetTagWords(pgn_site, 2, last);
  else if (!strcmp(tag, "White"))
    SetTagWords(pgn_white, 2, last);
  else if (!strcmp(tag, "Black"))
    SetTagWords(pgn_black, 2, last);
  else if (!strcmp(tag, "Round"))
    snprintf(pgn_round, pgn_tag_size, "%s", arg_words[2]);
  else if (!strcmp(tag, "WhiteElo"))
    snprintf(pgn_white_elo, pgn_tag_size, "%s", arg_words[2]);
  else if (!strcmp(tag, "BlackElo"))
    snprintf(pgn_black_elo, pgn_tag_size, "%s", arg_words[2]);
  return 1;
}

int CommandTags(SearchBlock *) {
  WriteTagLines(stdout);
  fflush(stdout);
  return 1;
}
