/*
 * Turns one input line into the call of one handler. The line is split into the shared arg_words
 * and arg_count, its first word is looked up in a table scanned from the top, and the row found
 * supplies the handler. The row matching and several handlers read those shared words, so the
 * split has to come before the lookup. Kit commands, blank lines, '#' lines and '!' lines are
 * settled before the table is consulted. The thinking and pondering flags decide whether a line is
 * refused for now, and the handler's result code goes back to the caller unchanged.
 */
#include "interface/tablebase_commands.h"
#include "interface/commands.h"
#include <cstdio>
#include <cstring>
#include "core/output.h"
#include "core/search.h"
#include "interface/analyze.h"
#include "interface/annotate.h"
#include "interface/bench.h"
#include "interface/epd_glue.h"
#include "interface/eval_terms.h"
#include "interface/game_commands.h"
#include "interface/help_info.h"
#include "interface/input.h"
#include "interface/memory_commands.h"
#include "interface/perft.h"
#include "interface/program.h"
#include "interface/protocol.h"
#include "interface/read_game.h"
#include "interface/session.h"
#include "interface/thread_commands.h"
#include "interface/settings.h"
#include "interface/settings_eval.h"
#include "interface/test_suite.h"
#include "interface/time_commands.h"
#include "platform/platform.h"

// The order decides abbreviations: the first row that matches wins.
// busy 2 rows answer 2 while a search runs; rows that answer 3 decide in
// their handlers ("force", "new", "smpmt", "mt").
const CommandRow command_table[] = {
    {".", match_prefix, 0, CommandDot},
    {"accepted", match_prefix, 0, CommandAccepted},
    {"adaptive", match_prefix, 0, CommandAdaptive},
    {"alarm", match_prefix, 0, CommandAlarm},
    {"analyze", match_prefix, 2, CommandAnalyze},
    {"annotate", match_prefix, 2, CommandAnnotate},
    {"annotateh", match_prefix, 2, CommandAnnotate},
    {"annotatet", match_prefix, 2, CommandAnnotate},
    {"ansi", match_prefix, 0, CommandAnsi},
    {"batch", match_prefix, 0, CommandBatch},
    {"beep", match_prefix, 0, CommandXboardOnly},
    {"bench", match_prefix, 2, CommandBench},
    {"bk", match_prefix, 0, CommandBk},
    {"white", match_exact, 2, CommandWhite},
    {"black", match_exact, 2, CommandBlack},
    {"bogus", match_prefix, 0, CommandXboardOnly},
    {"bookw", match_exact, 0, CommandBookw},
    {"book", match_book, 2, CommandBook},
    {"channel", match_prefix, 0, CommandChannel},
    {"cache", match_prefix, 2, CommandCache},
    {"clock", match_prefix, 0, CommandClock},
    {"computer", match_prefix, 0, CommandComputer},
    {"display", match_prefix, 0, CommandDisplay},
    {"depth", match_exact, 0, CommandSd},
    {"draw", match_prefix, 0, CommandDraw},
    {"easy", match_prefix, 2, CommandEasy},
    {"echo", match_prefix, 0, CommandEcho},
    {"title", match_prefix, 0, CommandEcho},
    {"edit", match_edit, 2, CommandEdit},
    {"egtb", match_prefix, 2, CommandEgtb},
    {"end", match_prefix, 0, CommandEnd},
    {"quit", match_prefix, 0, CommandEnd},
    {"eot", match_prefix, 0, CommandEcho},
    {"evtest", match_prefix, 2, CommandEvtest},
    {"exit", match_prefix, 0, CommandExit},
    {"flag", match_exact, 0, CommandFlag},
    {"flip", match_prefix, 2, CommandFlip},
    {"flop", match_prefix, 2, CommandFlop},
    {"force", match_prefix, 0, CommandForce},
    {"go", match_prefix, 2, CommandGo},
    {"move", match_prefix, 2, CommandGo},
    {"history", match_prefix, 0, CommandHistory},
    {"hard", match_prefix, 0, CommandHard},
    {"hash", match_prefix, 2, CommandHash},
    {"hashp", match_prefix, 2, CommandHashp},
    {"help", match_prefix, 0, CommandHelp},
    {"hint", match_exact, 0, CommandHint},
    {"ics", match_prefix, 0, CommandIcs},
    {"input", match_prefix, 2, CommandInput},
    {"info", match_prefix, 0, CommandInfo},
    {"kibitz", match_prefix, 0, CommandKibitz},
    {"learn", match_prefix, 0, CommandLearn},
    {"level", match_prefix, 0, CommandLevel},
    {"linelength", match_prefix, 0, CommandLinelength},
    {"list", match_prefix, 0, CommandList},
    {"load", match_prefix, 2, CommandLoad},
    {"log", match_prefix, 0, CommandLog},
    {"smpgroup", match_prefix, 0, CommandSmpgroup},
    {"smpmin", match_prefix, 0, CommandSmpmin},
    {"smpmt", match_prefix, 0, CommandSmpmt},
    {"mt", match_prefix, 0, CommandSmpmt},
    {"smpnice", match_prefix, 0, CommandSmpnice},
    {"smproot", match_prefix, 0, CommandSmproot},
    {"mn", match_prefix, 0, CommandMn},
    {"mode", match_prefix, 0, CommandMode},
    {"name", match_prefix, 0, CommandName},
    {"new", match_prefix, 0, CommandNew},
    {"noise", match_prefix, 0, CommandNoise},
    {"operator", match_prefix, 0, CommandOperator},
    {"otime", match_prefix, 0, CommandOtime},
    {"output", match_prefix, 0, CommandOutput},
    {"personality", match_prefix, 0, CommandPersonality},
    {"logpath", match_prefix, 0, CommandPath},
    {"bookpath", match_prefix, 0, CommandPath},
    {"tbpath", match_prefix, 0, CommandPath},
    {"perf", match_prefix, 2, CommandPerf},
    {"perft", match_prefix, 2, CommandPerft},
    {"pgn", match_prefix, 0, CommandPgn},
    {"ping", match_exact, 0, CommandPing},
    {"playother", match_exact, 0, CommandPlayother},
    {"ponder", match_prefix, 2, CommandPonder},
    {"post", match_exact, 0, CommandPost},
    {"nopost", match_exact, 0, CommandNopost},
    {"protover", match_exact, 0, CommandProtover},
    {"random", match_prefix, 0, CommandXboardOnly},
    {"rating", match_prefix, 0, CommandRating},
    {"remove", match_exact, 2, CommandRemove},
    {"reset", match_prefix, 2, CommandReset},
    {"read", match_prefix, 2, CommandRead},
    {"reada", match_prefix, 2, CommandRead},
    {"rejected", match_prefix, 0, CommandRejected},
    {"resign", match_prefix, 0, CommandResign},
    {"result", match_prefix, 0, CommandResult},
    {"savegame", match_prefix, 0, CommandSavegame},
    {"savepos", match_prefix, 0, CommandSavepos},
    {"scale", match_exact, 0, CommandScale},
    {"search", match_prefix, 2, CommandSearch},
    {"settc", match_prefix, 2, CommandSettc},
    {"setboard", match_prefix, 2, CommandSetboard},
    {"(fen)", match_fen, 2, CommandFenLine},
    {"score", match_prefix, 2, CommandScore},
    {"sd", match_prefix, 0, CommandSd},
    {"show", match_prefix, 0, CommandShow},
    {"skill", match_prefix, 0, CommandSkill},
    {"sn", match_prefix, 0, CommandSn},
    {"speech", match_prefix, 0, CommandSpeech},
    {"st", match_exact, 0, CommandSt},
    {"surplus", match_prefix, 0, CommandSurplus},
    {"swindle", match_prefix, 0, CommandSwindle},
    {"tags", match_prefix, 0, CommandTags},
    {"test", match_prefix, 0, CommandTest},
    {"time", match_prefix, 0, CommandTime},
    {"timebook", match_prefix, 0, CommandTimebook},
    {"timeleft", match_prefix, 0, CommandTimeleft},
    {"trace", match_prefix, 0, CommandTrace},
    {"tt", match_prefix, 0, CommandTt},
    {"undo", match_exact, 2, CommandUndo},
    {"usage", match_prefix, 0, CommandUsage},
    {"variant", match_prefix, 2, CommandVariant},
    {"whisper", match_prefix, 0, CommandWhisper},
    {"wild", match_prefix, 0, CommandWild},
    {"white", match_prefix, 2, CommandWhite},
    {"xboard", match_prefix, 0, CommandXboard},
    {"winboard", match_prefix, 0, CommandXboard},
    {"?", match_prefix, 0, CommandMoveNow},
};
// Taken from the array itself, so a row can be added or removed without touching a count.
const int command_table_size = sizeof command_table / sizeof command_table[0];

// Compares only as many characters as were typed: "ana" matches "analyze". A typed word longer
// than the command fails on the command's closing null, which is how "hashp" passes over the
// "hash" row and reaches its own. An empty word would compare equal to everything, hence the
// length test.
int MatchCommandWord(const char *command, const char *typed) {
  size_t length = strlen(typed);
  return length > 0 && strncmp(command, typed, length) == 0;
}

// The FEN case ignores the row's word, so "(fen)" there is only a label. The book case also reads
// the second word of the split line, not just the word passed in.
static int RowMatches(const CommandRow &row, const char *word) {
  switch (row.match) {
    case match_exact:
      return !strcmp(row.word, word);
    case match_book:
      // The count is tested before arg_words[1] is read. Rows above "book" are still tried first,
      // so "b create" selects "batch", while "mybook create" comes here.
      return !strcmp(row.word, word) || (arg_count > 1 && !strcmp(arg_words[1], "create"));
    case match_edit:
      // With "ed" turned away here, and no other row starting with it, the line ends as "not a
      // command" and can still be read as a move.
      return strcmp(word, "ed") && MatchCommandWord(row.word, word);
    case match_fen:
      // A word can hold slashes only when the whole line has more than 6, because otherwise '/'
      // separates words. A full placement has 7, one between each pair of its eight ranks.
      return CountSlashes(word) > 3;
    default:
      return MatchCommandWord(row.word, word);
  }
}

// Returns on the first match, so a row's place matters as much as its word. For example "whi"
// selects "whisper", which stands above the prefix row of "white", while "whit" no longer fits
// "whisper" and reaches "white".
int FindCommandRow() {
  for (int i = 0; i < command_table_size; i++)
    if (RowMatches(command_table[i], arg_words[0])) return i;
  return -1;
}

// Answers with the result codes of CommandHandler. The tests run from the most special line to the
// general table lookup, and each one that claims the line returns at once.
int ExecuteCommandText(SearchBlock *block) {
  // Taken first: a line that a command builds and runs is never trusted.
  int trusted = TakeInputLineTrust();
  // The kit's commands, once the command-line arguments have run.
  if (startup_done && IsGlueCommand(input_line)) {
    // Kit commands have no table row, so the refusal that busy 2 gives other commands is made here
    // by hand.
    if (thinking || pondering) return 2;
    DispatchGlueCommand(input_line);
    fflush(stdout);
    return 1;
  }
  // A FEN placement keeps its '/' when the line has enough of them.
  arg_count = SplitIntoArguments(input_line, arg_words, CountSlashes(input_line) > 6 ? " \t;=" : " \t;=/");
  // The count is tested first because a blank line leaves no first word to look at. Blank lines
  // and '#' lines count as done, so the caller does not try them as moves.
  if (arg_count == 0 || arg_words[0][0] == '#') return 1;
  // Looks at the raw line, not at the split words: the '!' must be the very first character, and
  // the rest goes to the shell with its slashes and separators intact.
  if (input_line[0] == '!') {
    // Under xboard the line is swallowed without a message and still counts as done.
    if (xboard_mode) return 1;
    if (trusted)
      RunShellLine(input_line + 1);
    else
      EmitMessage(4095, "ERROR.  shell commands are not run from data files: %s\n", input_line);
    return 1;
  }
  int row = FindCommandRow();
  if (row < 0) return 0;
  // Refused before the handler sees the line, so nothing has changed when 2 is returned. Rows with
  // busy 0, such as "end" or "?", go on to their handlers even during a search.
  if (command_table[row].busy == 2 && (thinking || pondering)) return 2;
  int result = command_table[row].handler(block);
  // An interface may be waiting for what the command printed.
  fflush(stdout);
  return result;
}

int CommandEcho(SearchBlock *) { return 1; }

// Can run in the middle of a search, so both stop flags are set before learning ends and the files
// are closed. There is no return statement: the function relies on ShutDownProgram not coming
// back.
int CommandEnd(SearchBlock *) {
  stop_search_flag = 1;
  helper_quit = 1;
  EndGameLearning();
  CloseSessionFiles();
  ShutDownProgram(0);
}

// In analyze mode the answer is 0, which hands the line back to the caller as not a command.
// Otherwise the input source is switched back to standard input.
int CommandExit(SearchBlock *) {
  if (analyze_mode) return 0;
  ReturnToStandardInput();
  EmitMessage(128, "\n");
  return 1;
}

int CommandInput(SearchBlock *) {
  // Splits the line again without '/' and ';' as separators. The interpreter's own split would
  // turn "tests/a.txt" into "tests" and "a.txt"; here it stays one file name in arg_words[1].
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  if (arg_count < 2) {
    printf("usage:  input <filename>\n");
    return 1;
  }
  FILE *file = fopen(arg_words[1], "r");
  if (!file) {
    printf("file does not exist.\n");
    return 1;
  }
  // A directory cannot be read; the log and game files grow with every
  // line read from them, so reading them never ends.
  int fd = fileno(file);
  // On POSIX systems opening a directory for reading can succeed and only the reads fail, so a
  // successful fopen does not settle the question.
  if (DescriptorIsDirectory(fd)) {
    fclose(file);
    EmitMessage(4095, "ERROR.  %s is a directory, not a command file.\n", arg_words[1]);
    return 1;
  }
  // Either file may be closed, so each pointer is tested before fileno. The comparison is between
  // open files, not names, so a second path to the log is caught as well.
  if ((log_file && SameOpenFile(fd, fileno(log_file))) ||
      (game_history_file && SameOpenFile(fd, fileno(game_history_file)))) {
    fclose(file);
    EmitMessage(4095, "ERROR.  %s is the program's own log or game file, not a command file.\n", arg_words[1]);
    return 1;
  }
  // A file read again before the input returns to standard input would
  // come back to this line and read itself for ever.
  if (CommandFileEntered(fd) || PersonalityFileLoading(fd)) {
    fclose(file);
    EmitMessage(4095, "ERROR.  %s is already being read as a command file, not read again.\n", arg_words[1]);
    return 1;
  }
  // The test above stops a file from coming round again; this one bounds a chain of different
  // files that each name the next. Once the count has reached the limit, the next file is refused.
  if (CommandFilesInARow() >= command_file_chain_limit) {
    fclose(file);
    EmitMessage(4095, "ERROR.  %d command files in a row without standard input, %s not read.\n",
                command_file_chain_limit, arg_words[1]);
    return 1;
  }
  // The open file is handed over here and not closed. Each refusal above had to close it itself.
  BeginCommandFile(file, command_file_input);
  return 1;
}

// Answers 1 so that the line is not tried as a move. The message shows the word as typed, which
// may be an abbreviation of the row's word.
int CommandNotAvailable(SearchBlock *) {
  EmitMessage(4095, "%s: command not available in this version.\n", arg_words[0]);
  return 1;
}
