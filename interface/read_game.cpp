#include "interface/read_game.h"
#include <cstring>
#include "core/make_move.h"
#include "core/move_text.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/pgn_reader.h"
#include "interface/session.h"

void ReadGameMoves(SearchBlock *block, FILE *file) {
  bool console = file == stdin;
  FetchPgnToken(nullptr, pgn_mode_moves);
  for (;;) {
    if (console) {
      printf("read.%s(%d): ", wtm ? "White" : "Black", move_number);
      fflush(stdout);
    }
    int token = FetchPgnToken(file, pgn_mode_moves);
    if (token == pgn_token_end) break;
    if (token != pgn_token_move) continue;
    PackedMove move = ParsePgnMoveToken(block, input_line, 0, wtm);
    if (move == -1) break;
    if (!move) {
      // A file holds results and other words that are no moves; a typed
      // word that is no move is worth a word back.
      if (console) printf("illegal move: %s\n", input_line);
      continue;
    }
    char san[32];
    snprintf(san, sizeof san, "%s", FormatMoveSan(block, move, 0, wtm));
    if (!console) {
      printf("%s ", san);
      if (!wtm && move_number % 8 == 0) printf("\n");
    }
    WriteGameHistorySlot(2 * move_number - wtm - 1, san);
    ApplyRootMove(block, move, wtm);
    game_started = 1;
    wtm ^= 1;
    if (wtm) move_number++;
  }
}

int CommandRead(SearchBlock *block) {
  if (thinking || pondering) return 2;
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  bool append = !strcmp(arg_words[0], "reada");
  ponder_move = 0;
  EmptyKeptPv();
  FILE *file = stdin;
  if (arg_count > 1) {
    file = fopen(arg_words[1], "r");
    if (!file) {
      printf("file %s does not exist.\n", arg_words[1]);
      return 1;
    }
  } else {
    printf("type \"exit\" to terminate.\n");
  }
  if (!append) {
    // A new game from the normal start; a FEN tag sets up another.
    setup_fen[0] = 0;
    SetupStartPosition(block);
    wtm = 1;
    move_number = 1;
  }
  ReadGameMoves(block, file);
  // The echoed moves end their line before the notice.
  if (file != stdin) {
    printf("\n");
    fclose(file);
  }
  RecountMovesToControl();
  fflush(stdout);
  return 1;
}
