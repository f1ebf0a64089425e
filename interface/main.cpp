/*
 * Starts the program and hands control to RunMainLoop. Environment variables fill the path
 * settings first, then the root search block and the function hooks are set up, and only after
 * that do commands run. Arguments and quorin.rc lines are each handled in two rounds, one before
 * SetUpEngineState and one after it. Both kinds go through the shared input_line and
 * ExecuteCommandText, and in each round the rc lines run last.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/board.h"
#include "core/iterate.h"
#include "core/output.h"
#include "core/search.h"
#include "core/smp.h"
#include "core/startup.h"
#include "book/book_create.h"
#include "interface/commands.h"
#include "tablebases/tb_probe.h"
#include "interface/pgn_reader.h"
#include "interface/game_end.h"
#include "interface/input.h"
#include "interface/main_loop.h"
#include "interface/ponder.h"
#include "interface/program.h"
#include "interface/session.h"
#include "platform/platform.h"

namespace {

// An unset variable leaves the setting as it was; a value too long for path_setting_size is cut.
void CopySetting(char *setting, const char *variable) {
  const char *value = getenv(variable);
  if (value) snprintf(setting, path_setting_size, "%s", value);
}

// Runs one command-line argument as a command line.
void RunArgument(SearchBlock *block, const char *argument) {
  snprintf(input_line, sizeof input_line, "%s", argument);
  // Must follow the copy above, since it snapshots input_line for the later comparison.
  TrustInputLine();
  if (ExecuteCommandText(block) == 0) EmitMessage(4095, "ERROR \"%s\" is unknown command-line option\n", argument);
}

// One pass over quorin.rc: the lines that contain "path" (first pass) or
// those that do not (second pass).
void RunRcPass(SearchBlock *block, bool path_lines) {
  char name[2 * path_setting_size];
  snprintf(name, sizeof name, "%s/quorin.rc", rc_path);
  FILE *file = fopen(name, "r");
  if (!file) return;
  BeginCommandFile(file, command_file_rc);
  while (FetchInputLine(1, input_line) > 0) {
    if ((strstr(input_line, "path") != nullptr) != path_lines) continue;
    // Kept for the error message, in case the command changes input_line.
    char line[input_line_size];
    snprintf(line, sizeof line, "%s", input_line);
    if (ExecuteCommandText(block) == 0) EmitMessage(4095, "ERROR \"%s\" is unknown rc-file option\n", line);
    fflush(stdout);
    // A command may have given the input back to standard input; reading on would take the user's
    // lines as rc lines and could block here.
    if (input_stream == stdin) break;
  }
  ReturnToStandardInput();
}

}  // namespace

int main(int argc, char **argv) {
  // A closed output ends the session through the end of its input.
  IgnoreBrokenPipeSignal();
  CopySetting(book_path, "QUORIN_BOOK_PATH");
  CopySetting(log_path, "QUORIN_LOG_PATH");
  CopySetting(tb_path, "QUORIN_TB_PATH");
  CopySetting(rc_path, "QUORIN_RC_PATH");
  bool xboard_argument = argc > 1 && !strcmp(argv[1], "xboard");
  if (getenv("QUORIN_XBOARD") || xboard_argument) {
    EmitMessage(4095, "feature done=0\n");
    // Zero makes RunMainLoop send the closing "feature done=1" once xboard_mode is on.
    xboard_features_sent = 0;
    IgnoreInterruptSignal();
    // The start-up notices (book files) are no protocol lines. The variable
    // alone leaves the console its messages: only "xboard" turns them off.
    if (xboard_argument) display_mask &= 0xf40;
  }

  SearchBlock *block = AllocateRootBlock();
  block->in_use = 1;
  block->block_stop = 0;
  block->split_ply = 1;
  block->helper_count = 0;
  block->thread_index = 0;
  input_stream = stdin;
  // These hooks are set before the first command runs, so that a command reaching a search finds
  // them in place.
  search_input_handler = HandleInputDuringSearch;
  search_input_poller = PollInputAvailable;
  fatal_exit_handler = ShutDownProgram;
  opponent_time_searcher = SearchOnOpponentTime;
  resignation_decider = DecideResignationOrDrawOffer;
  kibitz_reporter = PostKibitzOutput;
  book_move_chooser = ChooseBookMove;
  book_learner = LearnBook;
  endgame_table_prober = ProbeEndgameTable;
  pgn_source = {FetchPgnToken, PgnTokenText, PgnPlayValue, ParsePgnMoveToken};
  // SplitIntoArguments writes through arg_words, which are null until this call.
  AllocateArgWords();

  for (int i = 1; i < argc; i++)
    if (strstr(argv[i], "path") || strstr(argv[i], "log")) RunArgument(block, argv[i]);
  RunRcPass(block, true);

  SetUpEngineState();

  // An argument with "log" but no "path" runs in both loops, and "xboard" itself runs here as a
  // command.
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "c") && !strstr(argv[i], "path")) RunArgument(block, argv[i]);
  startup_done = 1;
  game_started = 0;
  RunRcPass(block, false);

  ReturnToStandardInput();
  int threads = thread_limit > 1 ? thread_limit : 1;
  EmitMessage(128, "\nQuorin v%s (%d cpus)\n\n", version_text, threads);
  if (ics_mode) {
    printf("*whisper Hello from Quorin v%s! (%d cpus)\n", version_text, threads);
    fflush(stdout);
  }
  // The personality's settings are part of every game's settings.
  if (FileReadable("quorin.cpf")) {
    EmitMessage(4095, "using default personality file \"quorin.cpf\"\n");
    snprintf(input_line, sizeof input_line, "personality load quorin.cpf");
    ExecuteCommandText(block);
  }
  ResetForNewGame(1);
  // RunMainLoop would reset the game again if startup commands had left this set.
  new_game_pending = 0;
  RunMainLoop(block);
}
