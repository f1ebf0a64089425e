/*
 * Searches the game position until a line of input arrives, acts on the line and searches again.
 * RunAnalyzeMode owns the loop: TakeNextLine brings the line, TakeBack and PlayAnalysisMove change
 * the position, and a line that is neither exit, back nor a known command is tried as a move. wtm
 * and move_number are shared with the rest of the program and must agree with the position before
 * the next round starts.
 */
#include "interface/analyze.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "platform/platform.h"

namespace {

const char *SideName(int side) { return side ? "White" : "Black"; }

// What "display" shows while the analysis searches.
void RefreshShownPosition(SearchBlock *block) { search_root_position = block->position; }

void Prompt() {
  if (xboard_mode) return;
  printf("analyze.%s(%d): ", SideName(wtm), move_number);
  fflush(stdout);
}

// The next line: the one that stopped the search (handed back to the input
// layer), or a new one. 0 at the end of standard input.
int TakeNextLine() {
  if (abort_reason) return FetchInputLine(1, input_line) > 0;
  for (;;) {
    int got = FetchInputLine(1, input_line);
    if (got < 0) {
      // A command file ended: standard input goes on.
      if (standard_input_ended) return 0;
      continue;
    }
    EmitMessage(128, "%s\n", input_line);
    arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
    // A timeleft line does not count as an answer; the prompt is shown again and reading goes on.
    if (arg_count > 0 && strstr(arg_words[0], "timeleft")) {
      Prompt();
      continue;
    }
    return 1;
  }
}

// "back [n]": n half-moves back, never past the start of the game.
void TakeBack(SearchBlock *block) {
  int n = 1;
  if (arg_count > 1 && !ReadInteger(arg_words[1], 0, 2 * move_number_limit, &n)) return;
  // The side is settled here because the reset text carries only a move number. From White to move
  // at move 5, three steps back give Black to move at move 3.
  for (int i = 0; i < n; i++) {
    if (wtm && move_number == 1) break;
    if (wtm) move_number--;
    wtm ^= 1;
  }
  char line[64];
  snprintf(line, sizeof line, "reset %d", move_number);
  snprintf(input_line, sizeof input_line, "%s", line);
  ExecuteCommandText(block);
  RefreshShownPosition(block);
}

void PlayAnalysisMove(SearchBlock *block, PackedMove move) {
  char san[32];
  snprintf(san, sizeof san, "%s", FormatMoveSan(block, move, 0, wtm));
  // Slots count half-moves from 0: White's first move gets 2 - 1 - 1 = 0 and Black's reply 2 - 0 -
  // 1 = 1.
  WriteGameHistorySlot(2 * move_number - wtm - 1, san);
  EmitMessage(128, "%s(%d): ", SideName(wtm), move_number);
  EmitMessage(128, "%s\n", san);
  if (speech_enabled) StartSpeechProgram(san);
  ApplyRootMove(block, move, wtm);
  game_started = 1;
  RefreshShownPosition(block);
  last_mate_score = 0;
  if (log_file) ShowBoardText(log_file, &block->position);
  wtm ^= 1;
  if (wtm) move_number++;
}

}  // namespace

void RunAnalyzeMode(SearchBlock *block) {
  int saved_swindle = swindle_mode;
  swindle_mode = 0;
  ponder_move = 0;
  analyze_mode = 1;
  if (!xboard_mode) display_mask |= 1 | 2 | 4;
  printf("Analyze Mode: type \"exit\" to terminate.\n");
  fflush(stdout);
  RefreshShownPosition(block);
  for (;;) {
    // The variation kept from the last round may belong to another position, so it is emptied
    // before the search starts.
    kept_pv.pathl = 0;
    kept_pv.iteration_mark = 0;
    block->ply_state[1] = block->ply_state[0];
    // TakeNextLine tells by this flag whether a line stopped the search, so it must be 0 when a
    // round starts.
    abort_reason = 0;
    if (RefuseImpossibleRoot(block)) RefreshShownPosition(block);
    // Pondering: no time limit, and waiting lines reach HandleInputDuringSearch.
    pondering = 1;
    RunIterativeDeepening(wtm, 1, 0);
    if (book_move_played) moves_out_of_book = 0;
    pondering = 0;
    Prompt();
    if (!TakeNextLine()) break;
    // TakeNextLine leaves the words unsplit when the line stopped the search.
    arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
    if (arg_count == 0) continue;
    if (!strcmp(arg_words[0], "exit")) break;
    if (MatchCommandWord("back", arg_words[0])) {
      TakeBack(block);
      continue;
    }
    // The copy is kept because commands work through the shared input_line, as TakeBack does. A
    // result of 0 means the line was no command, and the copy is then read as a move.
    char line[input_line_size];
    snprintf(line, sizeof line, "%s", input_line);
    if (ExecuteCommandText(block) != 0) {
      RefreshShownPosition(block);
      continue;
    }
    arg_count = SplitIntoArguments(line, arg_words, " \t;");
    char word[arg_word_size];
    snprintf(word, sizeof word, "%s", arg_words[0]);
    PackedMove move = ParseMoveText(block, word, 0, wtm, 1, 0);
    if (move) {
      PlayAnalysisMove(block, move);
    } else {
      printf("illegal move: %s\n", line);
      fflush(stdout);
      RefreshShownPosition(block);
    }
  }
  analyze_mode = 0;
  printf("analyze complete.\n");
  fflush(stdout);
  pondering = 0;
  swindle_mode = saved_swindle;
}

int CommandAnalyze(SearchBlock *block) {
  // Typed during the analysis itself: the analysis simply goes on.
  if (analyze_mode) return 1;
  RunAnalyzeMode(block);
  return 1;
}
