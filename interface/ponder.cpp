#include "interface/ponder.h"
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/number_text.h"
#include "core/output.h"
#include "core/search.h"
#include "core/search_display.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/protocol.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "platform/platform.h"

char hint_text[hint_text_size] = "";
int ponder_score = 0;

namespace {

const char *SideName(int side) { return side ? "White" : "Black"; }

void ClearKillers(SearchBlock *block) { memset(block->killer_moves, 0, sizeof block->killer_moves); }

void ReportIllegalPonderMove(int which, PackedMove move, bool with_move) {
  EmitMessage(4095, "ERROR.  ponder_move is illegal (%d).\n", which);
  EmitMessage(4095, "ERROR.  PV pathl=%d\n", kept_pv.pathl);
  if (with_move) EmitMessage(4095, "ERROR.  move=%d  %x\n", move, move);
}

// The legal moves of the game position for the side to move: the ponder
// list that typed moves are parsed against while the predicted move is on
// the board. Returns the count.
int CollectLegalMoves(SearchBlock *block, int side) {
  ponder_root_move_count = static_cast<int>(ListLegalMoves(block, 0, side, ponder_root_moves) - ponder_root_moves);
  return ponder_root_move_count;
}

bool InLegalList(PackedMove move) {
  for (int i = 0; i < ponder_root_move_count; i++)
    if (ponder_root_moves[i] == move) return true;
  return false;
}

// The short search that picks a move to ponder when neither the last
// variation nor the table offers one. Returns the move or 0.
PackedMove PuzzleOverPonderMove(SearchBlock *block, int side) {
  AllocateSearchTime(2);
  if (move_time_target < 20) return 0;
  block->ply_state[1] = block->ply_state[0];
  EmitMessage(128, "              puzzling over a move to ponder.\n");
  puzzling = 1;
  EmptyKeptPv();
  ClearKillers(block);
  RunIterativeDeepening(side, 2, 0);
  ClearKillers(block);
  puzzling = 0;
  const PvRecord &line = block->pv_paths[0];
  if (line.pathl < 1 || !line.moves[1]) return 0;
  PackedMove move = line.moves[1];
  if (line.pathl > 1) {
    int length = line.pathl - 1;
    for (int i = 1; i <= length; i++) kept_pv.moves[i] = line.moves[i + 1];
    kept_pv.pathl = static_cast<u8>(length);
    kept_pv.iteration_mark = 0;
  }
  block->ply_state[1] = block->ply_state[0];
  if (!VerifyStoredMove(block, 1, side, move)) {
    ReportIllegalPonderMove(3, move, false);
    return 0;
  }
  return move;
}

// Stops the search so that the main loop (or analysis) runs the line.
void StopForLine(const char *line) {
  // After a ponder hit the opponent's move stands: the main loop plays it
  // before it runs the line.
  if (abort_reason != 1) abort_reason = 2;
  stop_search_flag = 1;
  ReturnLineToInput(line);
}

int CountUnsearchedRootMoves() {
  int unsearched = 0;
  for (int i = 0; i < root_list_count; i++)
    if (!(root_list[i].flags & root_searched)) unsearched++;
  return unsearched;
}

void AnswerStatusRequest(int ply) {
  SearchBlock *block = search_blocks[0];
  u32 elapsed = search_clock_cs() - search_start_cs;
  if (xboard_mode) {
    printf("stat01: %u %" PRIu64 " %d %d %d\n", elapsed, static_cast<u64>(block->node_count), current_iteration,
           CountUnsearchedRootMoves(), root_list_count);
    fflush(stdout);
    return;
  }
  printf("time:%s ", FormatElapsedTime(elapsed));
  printf("nodes:%" PRIu64 "\n", static_cast<u64>(block->node_count));
  ShowSearchTreeState(block, 1, 0, ply);
  fflush(stdout);
}

}  // namespace

int SearchOnOpponentTime() {
  SearchBlock *block = search_blocks[0];
  int side = wtm;  // the opponent, who is to move
  // In batch mode no input reaches a search, so nothing would end a ponder
  // search: not the opponent's move, nor the end of the input.
  if (!ponder_enabled || force_mode || game_over || batch_mode || PollInputAvailable()) return ponder_not_run;
  snprintf(hint_text, sizeof hint_text, "none");
  int saved_move_number = move_number;

  block->ply_state[1] = block->ply_state[0];
  if (ponder_move && !VerifyStoredMove(block, 1, side, ponder_move)) {
    ReportIllegalPonderMove(1, ponder_move, true);
    ponder_move = 0;
  }
  if (!ponder_move) {
    int alpha = -999999;
    ProbeTranspositionTable(block, 0, 0, side, &alpha, 999999);
    ponder_move = block->table_move[0];
    block->ply_state[1] = block->ply_state[0];
    if (ponder_move && !VerifyStoredMove(block, 1, side, ponder_move)) {
      ReportIllegalPonderMove(2, ponder_move, true);
      ponder_move = 0;
    }
  }
  if (!ponder_move) {
    ponder_move = PuzzleOverPonderMove(block, side);
    if (!ponder_move) return ponder_not_run;
  }
  // A pseudo-legal move that leaves the own king attacked cannot be played:
  // pondering on it would search an impossible position.
  CollectLegalMoves(block, side);
  if (!InLegalList(ponder_move)) {
    ponder_move = 0;
    EmptyKeptPv();
    return ponder_not_run;
  }

  char san[32];
  snprintf(san, sizeof san, "%s", FormatMoveSan(block, ponder_move, 0, side));
  EmitMessage(128, "%s(%d): %s [pondering]\n", SideName(side), move_number, san);
  snprintf(hint_text, sizeof hint_text, "%s", san);
  if (xboard_mode && post_mode) {
    printf("Hint: %s\n", san);
    fflush(stdout);
  }

  search_root_position = block->position;
  ApplyMove(block, 0, ponder_move, side);
  if (kibitz_level) snprintf(search_note, sizeof search_note, "n/a");
  PackedMove saved_opponent_move = last_opponent_move;
  last_opponent_move = ponder_move;
  thinking = 0;
  pondering = 1;
  if (side == black) move_number++;
  abort_reason = 0;

  // A "search" restriction is meant for the program's own search: a ponder
  // search that does not become one leaves it standing.
  PackedMove restriction = only_root_move;
  ponder_score = RunIterativeDeepening(side ^ 1, 1, 0);
  if (abort_reason != 1) only_root_move = restriction;

  move_number = saved_move_number;
  last_opponent_move = saved_opponent_move;
  pondering = 0;
  thinking = 0;
  RetractMove(block, 0, ponder_move, side);
  if (abort_reason == 1) return ponder_became_real;
  if (abort_reason == 2) return ponder_interrupted;
  return ponder_ended;
}

void HandleInputDuringSearch(int ply) {
  if (puzzling) {
    stop_search_flag = 1;
    return;
  }
  SearchBlock *block = search_blocks[0];
  int got;
  while ((got = FetchInputLine(0, input_line)) > 0) {
    char line[input_line_size];
    snprintf(line, sizeof line, "%s", input_line);
    arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
    if (arg_count == 0) {
      EmitMessage(128, "ok.\n");
      break;
    }
    if (strcmp(arg_words[0], "."))
      EmitMessage(128, "%s(%d): %s\n", SideName(wtm), wtm ? move_number : move_number - 1, line);
    // An interface sends its clocks to an analysis too; they concern no search.
    if (analyze_mode && strstr(arg_words[0], "timeleft")) continue;
    if (!strcmp(arg_words[0], ".")) {
      AnswerStatusRequest(ply);
      // An interface gets one status line per request and poll.
      if (xboard_mode) break;
      continue;
    }
    if (!strcmp(arg_words[0], "mn") && arg_count == 2) {
      if (!ReadInteger(arg_words[1], 1, move_number_limit, &move_number)) continue;
      EmitMessage(128, "move number set to %d\n", move_number);
      continue;
    }
    if (!strcmp(arg_words[0], "?")) {
      if (thinking) {
        time_stop_count = 1;
        stop_search_flag = 1;
      }
      continue;
    }
    int lowered = !wtm && !analyze_mode;
    if (lowered) move_number--;
    int result = ExecuteCommandText(block);
    if (lowered) move_number++;
    if (result == 2 || result == 3) {
      if (thinking && result == 2) {
        EmitMessage(128, "command not legal now.\n");
        continue;
      }
      StopForLine(line);
      break;
    }
    if (result != 0) continue;
    if (analyze_mode) {
      StopForLine(line);
      break;
    }
    if (!pondering) {
      EmitMessage(4095, "unrecognized/illegal command: %s\n", line);
      continue;
    }
    // While pondering the line may be the opponent's move, parsed against
    // the legal moves of the game position (the predicted move is on the board).
    arg_count = SplitIntoArguments(line, arg_words, " \t;");
    PackedMove move = ParseMoveText(block, arg_words[0], 0, root_side ^ 1, 1, 1);
    if (move && move == ponder_move) {
      predicted++;
      pondering = 0;
      abort_reason = 1;
      thinking = 1;
      line_read_time = own_clock_start = clock_cs();
      EmitMessage(128, "predicted move made.\n");
    } else if (move) {
      StopForLine(line);
      break;
    } else if (!strcmp(arg_words[0], "go") || !strcmp(arg_words[0], "move") || !strcmp(arg_words[0], "SP")) {
      stop_search_flag = 1;
      break;
    } else {
      EmitMessage(4095, "Illegal move: %s\n", line);
    }
  }
  // The end of standard input ends any search; the session then ends.
  if (got < 0) stop_search_flag = 1;
  if (log_file) fflush(log_file);
}
