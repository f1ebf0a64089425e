#include "interface/test_suite.h"
#include <cstdlib>
#include <cstring>
#include "book/book_file.h"
#include "core/iterate.h"
#include "core/move_text.h"
#include "core/output.h"
#include "interface/bench.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings_eval.h"

namespace {

constexpr int solution_limit = sizeof solution_moves / sizeof solution_moves[0];

// Totals of one run.
struct SuiteTotals {
  int right, wrong;
  u64 nodes;
  u32 cs;
  double depth;
};

void PrintBoxRule() { EmitMessage(4095, "======================================================================\n"); }

void PrintBlanks(int count) {
  for (int i = 0; i < count; i++) putchar(' ');
}

// The title box of the title form: words until the width passes 65.
void PrintWordTitle(char **words, int count) {
  PrintBoxRule();
  EmitMessage(4095, "! ");
  int width = 0;
  for (int i = 0; i < count && width <= 65; i++) {
    EmitMessage(4095, "%s ", words[i]);
    width += static_cast<int>(strlen(words[i])) + 1;
  }
  if (width < 67) PrintBlanks(67 - width);
  EmitMessage(4095, "!\n");
  PrintBoxRule();
}

// The title box of the EPD form.
void PrintEpdTitle(const char *title) {
  PrintBoxRule();
  EmitMessage(4095, "! ");
  EmitMessage(4095, "%s ", title);
  int fill = 66 - static_cast<int>(strlen(title));
  if (fill > 0) PrintBlanks(fill);
  EmitMessage(4095, "!\n");
  PrintBoxRule();
}

// Parses the solution words, searches the position and scores the answer.
void SolvePosition(SearchBlock *block, char **words, int count, SuiteTotals *totals) {
  EmitMessage(4095, "solution ");
  solution_count = 0;
  for (int i = 0; i < count; i++) {
    char text[arg_word_size];
    snprintf(text, sizeof text, "%s", words[i]);
    PackedMove move = ParseMoveText(block, text, 0, wtm, 0, 0);
    if (!move) {
      ShowBoardText(stdout, &block->position);
      continue;
    }
    if (solution_count == solution_limit) {
      EmitMessage(4095, "(more than %d solution moves, %s not kept) ", solution_limit, words[i]);
      continue;
    }
    solution_moves[solution_count++] = move;
    EmitMessage(4095, "%d. %s", solution_count, FormatMoveSan(block, move, 0, wtm));
    EmitMessage(4095, solution_avoid ? "? " : "  ");
  }
  EmitMessage(4095, "\n");
  u32 cs;
  totals->nodes += SearchFromEmptyTables(&cs);
  totals->cs += cs;
  totals->depth += current_iteration;
  PackedMove answer = block->pv_paths[1].moves[1];
  int found = 0;
  for (int i = 0; i < solution_count; i++)
    if (solution_moves[i] == answer) found = 1;
  int right = solution_count ? (solution_avoid ? !found : found) : solution_avoid;
  if (right)
    totals->right++;
  else
    totals->wrong++;
  EmitMessage(4095, right ? "----------------------> solution correct (%d/%d).\n"
                          : "----------------------> solution incorrect (%d/%d).\n",
              totals->right, totals->right + totals->wrong);
}

void PrintSummary(const SuiteTotals &t) {
  int total = t.right + t.wrong;
  if (total == 0) return;
  u32 cs = t.cs ? t.cs : 1;
  EmitMessage(4095, "\n\n\n");
  EmitMessage(4095, "test results summary:\n\n");
  EmitMessage(4095, "total positions searched..........%12d\n", total);
  EmitMessage(4095, "number right......................%12d\n", t.right);
  EmitMessage(4095, "number wrong......................%12d\n", t.wrong);
  EmitMessage(4095, "percentage right..................%12d\n", t.right * 100 / total);
  EmitMessage(4095, "percentage wrong..................%12d\n", t.wrong * 100 / total);
  EmitMessage(4095, "total nodes searched..............%12llu\n", static_cast<unsigned long long>(t.nodes));
  EmitMessage(4095, "average search depth..............%12.1f\n", t.depth / total);
  EmitMessage(4095, "nodes per second..................%12d\n", static_cast<int>(t.nodes * 100 / cs));
  EmitMessage(4095, "total time........................%12s\n", FormatElapsedTime(t.cs));
}

// The end of a run. The input stays where it was: an rc or command file
// that ran "test" goes on with its next line.
void FinishSuite(const SuiteTotals &totals) {
  PrintSummary(totals);
  solution_iterations = 99;
}

// Where an EPD opcode begins: the word at the start of an operation, so
// "avoid" or a word of a comment is not taken for "id".
const char *FindOpcode(const char *line, const char *opcode) {
  size_t length = strlen(opcode);
  for (const char *at = strstr(line, opcode); at; at = strstr(at + 1, opcode)) {
    bool starts = at > line && (at[-1] == ' ' || at[-1] == ';' || at[-1] == '\t');
    char after = at[length];
    if (starts && (after == ' ' || after == '\t' || after == '"' || after == ';' || after == 0)) return at;
  }
  return nullptr;
}

// The id's title: between the double quotes after it, or else its word.
void ReadEpdTitle(const char *id, char *title, size_t size) {
  const char *open = strchr(id, '"');
  const char *stop = strchr(id, ';');
  if (open && (!stop || open < stop)) {
    const char *close = strchr(open + 1, '"');
    size_t length = close ? static_cast<size_t>(close - open - 1) : strlen(open + 1);
    snprintf(title, size, "%.*s", static_cast<int>(length < size ? length : size - 1), open + 1);
    return;
  }
  const char *word = id + 2;
  while (*word == ' ' || *word == '\t') word++;
  size_t length = strcspn(word, ";");
  while (length && (word[length - 1] == ' ' || word[length - 1] == '\t')) length--;
  snprintf(title, size, "%.*s", static_cast<int>(length < size ? length : size - 1), word);
}

bool OpenSuite(const char *path, FILE **file) {
  *file = fopen(path, "r");
  if (!*file) {
    printf("file %s does not exist.\n", path);
    fflush(stdout);
  }
  return *file != nullptr;
}

// A copy of arg_words from the second word on: the search and the
// commands it runs reuse the word buffers.
char **KeepWordsAfterFirst() {
  static char words[arg_word_limit][arg_word_size];
  static char *list[arg_word_limit];
  for (int i = 1; i < arg_count; i++) {
    snprintf(words[i - 1], arg_word_size, "%s", arg_words[i]);
    list[i - 1] = words[i - 1];
  }
  return list;
}

// Runs a line of the test file as a command, as if typed.
void RunSuiteCommand(SearchBlock *block, const char *line) {
  snprintf(input_line, input_line_size, "%s", line);
  ExecuteCommandText(block);
}

}  // namespace

void RunTestSuite(SearchBlock *block, const char *path) {
  FILE *file;
  if (!OpenSuite(path, &file)) return;
  EmitMessage(4095, "\n");
  static char line[input_line_size];
  if (!ReadTestLine(file, line, input_line_size) || !strstr(line, "title")) {
    fclose(file);
    RunEpdTestSuite(block, path);
    return;
  }
  // The book is off for the rest of the session.
  CloseBookFiles();
  SuiteTotals totals{};
  do {
    char kept[input_line_size];
    snprintf(kept, sizeof kept, "%s", line);
    arg_count = SplitIntoArguments(line, arg_words, " \t;");
    if (arg_count == 0) continue;
    if (!strcmp(arg_words[0], "end")) break;
    if (!strcmp(arg_words[0], "title")) {
      PrintWordTitle(arg_words + 1, arg_count - 1);
    } else if (!strcmp(arg_words[0], "solution")) {
      solution_avoid = 0;
      for (int i = 1; i < arg_count; i++) {
        size_t length = strlen(arg_words[i]);
        char mark = length ? arg_words[i][length - 1] : 0;
        if (mark != '?' && mark != '!') continue;
        solution_avoid = mark == '?';
        arg_words[i][length - 1] = 0;
      }
      SolvePosition(block, KeepWordsAfterFirst(), arg_count - 1, &totals);
    } else {
      RunSuiteCommand(block, kept);
    }
  } while (ReadTestLine(file, line, input_line_size));
  fclose(file);
  FinishSuite(totals);
}

void RunEpdTestSuite(SearchBlock *block, const char *path) {
  FILE *file;
  if (!OpenSuite(path, &file)) return;
  // The book is off for the rest of the session.
  CloseBookFiles();
  SuiteTotals totals{};
  static char line[input_line_size];
  while (ReadTestLine(file, line, input_line_size)) {
    const char *best = strstr(line, " bm ");
    const char *operation = best ? best : strstr(line, " am ");
    if (!operation) {
      EmitMessage(4095, "Error am/bm field missing, input string follows\n%s\n", line);
      continue;
    }
    const char *id = FindOpcode(line, "id");
    char title[arg_word_size] = "";
    if (id) ReadEpdTitle(id, title, sizeof title);
    // The solution words run from the opcode to the end of its operation.
    char solution[input_line_size];
    size_t length = strcspn(operation + 1, ";");
    snprintf(solution, sizeof solution, "%.*s", static_cast<int>(length), operation + 1);
    // The position is the text before the first opcode.
    const char *end = id && id < operation ? id - 1 : operation;
    char position[input_line_size];
    snprintf(position, sizeof position, "%.*s", static_cast<int>(end - line), line);
    if (id) PrintEpdTitle(title);
    RunSuiteCommand(block, position);
    arg_count = SplitIntoArguments(solution, arg_words, " \t;");
    solution_avoid = arg_count > 0 && !strcmp(arg_words[0], "am");
    SolvePosition(block, KeepWordsAfterFirst(), arg_count > 0 ? arg_count - 1 : 0, &totals);
  }
  fclose(file);
  FinishSuite(totals);
}

int CommandTest(SearchBlock *block) {
  arg_count = SplitIntoArguments(input_line, arg_words, "\t ;=");
  if (thinking || pondering) return 2;
  if (arg_count < 2) {
    printf("usage:  test <filename> [exitcnt]\n");
    return 1;
  }
  if (arg_count > 2) solution_iterations = atoi(arg_words[2]);
  char path[arg_word_size];
  snprintf(path, sizeof path, "%s", arg_words[1]);
  CommandRunsToEnd runs_to_end;
  RunTestSuite(block, path);
  ponder_move = 0;
  EmptyKeptPv();
  return 1;
}
