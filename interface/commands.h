// The command interpreter: one entry for every command line.
#pragma once
#include "core/board.h"

// Result codes: -1 start a search, 0 not a command, 1 done,
// 2 refused while searching, 3 done and any running search must stop.
typedef int (*CommandHandler)(SearchBlock *block);

int ExecuteCommandText(SearchBlock *block);
int MatchCommandWord(const char *command, const char *typed);

// How a row of the command table recognises the first word.
enum CommandMatch {
  match_prefix,  // the word or any non-empty prefix of it
  match_exact,   // the whole word only
  match_book,    // exactly "book", or any first word before the word "create"
  match_edit,    // any prefix of "edit" except "ed"
  match_fen,     // any first word with more than 3 '/'
};

struct CommandRow {
  const char *word;
  int match;
  int busy;  // 2: refused with 2 while thinking or pondering, before the handler runs
  CommandHandler handler;
};

extern const CommandRow command_table[];
extern const int command_table_size;

// The row that the line's first word selects, -1 for none (the line is then
// a move); arg_words and arg_count must hold the split line.
int FindCommandRow();

// Commands run by the interpreter itself.
int CommandEcho(SearchBlock *block);  // also "title" and "eot": nothing
int CommandEnd(SearchBlock *block);   // "end" and "quit"
int CommandExit(SearchBlock *block);
int CommandInput(SearchBlock *block);
// Rows whose commands are not part of this version.
int CommandNotAvailable(SearchBlock *block);
