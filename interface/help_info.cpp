/*
 * Answers two console commands: one prints the memory sizes, time control and book weights now in
 * force, the other pages through a help text file. A help topic opens with a line starting with
 * "<" and runs to the next "<end>" line. Both commands only read settings and return 1, even when
 * no help can be shown.
 */
#include "interface/help_info.h"
#include <cstring>
#include "core/hash_table.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/input.h"
#include "interface/memory_commands.h"
#include "interface/session.h"
#include "interface/settings_eval.h"
#include "platform/platform.h"

namespace {

constexpr int help_page_lines = 23;
constexpr const char *help_file_name = "quorin.hlp";

void ShowIncrement() {
  if (tc_increment) printf("increment %d seconds.\n", tc_increment / 100);
}

// Times are in hundredths of a second and the division drops the rest: 9000 gives 1, and the
// caller's own tc_time / 100 % 60 supplies the other 30 seconds.
int Minutes(int cs) { return cs / 6000; }

// The working directory first, then beside the program (where the build
// puts a copy).
FILE *OpenHelpFile() {
  // The caller owns the open file and must close it; null means neither place had one.
  FILE *file = fopen(help_file_name, "r");
  if (file) return file;
  char directory[4096], path[4096 + 16];
  if (!ExecutableDirectory(directory, sizeof directory)) return nullptr;
  snprintf(path, sizeof path, "%s/%s", directory, help_file_name);
  return fopen(path, "r");
}

// One piece of a help line: at most 127 characters, without the line end.
bool ReadHelpLine(FILE *file, char *line, int size) {
  if (!fgets(line, size, file)) return false;
  size_t length = strcspn(line, "\n");
  // A piece cut off by the buffer size has no line end, so this only rewrites its terminator.
  line[length] = 0;
  // The length test keeps an empty line from indexing before the buffer.
  if (length && line[length - 1] == '\r') line[length - 1] = 0;
  return true;
}

}  // namespace

int CommandInfo(SearchBlock *) {
  printf("Quorin version %s\n", version_text);
  printf("hash table memory =      %s bytes.\n", FormatMemorySize(trans_bucket_count * sizeof(TransBucket), 1));
  printf("pawn hash table memory = %s bytes.\n", FormatMemorySize(pawn_entry_count * sizeof(PawnEntry), 1));
  printf("EGTB cache memory =      %s bytes.\n", FormatMemorySize(tb_cache_bytes, 1));
  if (tc_sudden_death == 0) {
    printf("%d moves/%d minutes %d seconds primary time control\n", tc_moves, Minutes(tc_time), tc_time / 100 % 60);
    printf("%d moves/%d minutes %d seconds secondary time control\n", tc_secondary_moves,
           Minutes(tc_secondary_time), tc_secondary_time / 100 % 60);
  } else if (tc_sudden_death == 1) {
    printf(" game/%d minutes primary time control\n", Minutes(tc_time));
  } else {
    printf("%d moves/%d minutes primary time control\n", tc_moves, Minutes(tc_time));
    printf("game/%d minutes secondary time control\n", Minutes(tc_secondary_time));
  }
  ShowIncrement();
  ShowBookWeights();
  fflush(stdout);
  return 1;
}

int CommandHelp(SearchBlock *) {
  FILE *file = OpenHelpFile();
  if (!file) {
    EmitMessage(4095, "ERROR.  Unable to open \"quorin.hlp\" -- help unavailable\n");
    return 1;
  }
  char line[128];
  // Without a topic word, reading starts at the top of the file and stops at the first "<end>".
  if (arg_count > 1) {
    bool found = false;
    // The "<end>" lines close topics; they are no topic of their own.
    while (!found && ReadHelpLine(file, line, sizeof line))
      found = line[0] == '<' && strcmp(line, "<end>") && strstr(line, arg_words[1]);
    if (!found) {
      printf("Sorry, no help available for \"%s\"\n", arg_words[1]);
      fclose(file);
      fflush(stdout);
      return 1;
    }
  }
  int shown = 0;
  while (ReadHelpLine(file, line, sizeof line) && strcmp(line, "<end>")) {
    printf("%s\n", line);
    if (++shown % help_page_lines) continue;
    printf("<return> for more...");
    fflush(stdout);
    char answer[input_line_size];
    // A negative result ends the listing early, yet the file is still closed below.
    if (FetchInputLine(1, answer) < 0) break;
  }
  fclose(file);
  fflush(stdout);
  return 1;
}
