/*
 * Holds the state that commands, main loop and search share, and the steps that begin and end a
 * game. ResetForNewGame(1) must have saved the per-game settings before ResetForNewGame(0) copies
 * them back, so that presets made for one opponent do not reach the next game. The log and game
 * files are claimed as a numbered pair, and the game file has slots of fixed size, so a half-move
 * can be read or rewritten by its index.
 */
#include "interface/session.h"
#include <cstdlib>
#include <cstring>
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/game_end.h"
#include "interface/input.h"
#include "interface/program.h"
#include "interface/settings_eval.h"
#include "platform/platform.h"

char log_path[path_setting_size] = ".";
char tb_path[path_setting_size] = "./TB";
char rc_path[path_setting_size] = ".";

int force_mode = 0;
int game_over = 0;
int game_started = 0;
int new_game_pending = 0;
int draw_offer_pending = 0;
int pending_ping = 0;
int xboard_features_sent = 0;
int startup_done = 0;
int last_search_score = 0;
char game_result[8] = "*";
char book_reply_text[32] = "";
char alarm_char = 7;
char speech_enabled = 0;
unsigned opponent_clock_start = 0;
unsigned line_read_time = 0;

PackedMove ponder_move = 0;
int abort_reason = 0;
unsigned own_clock_start = 0;
int discard_search_move = 0;

int xboard_mode = 0;
int ics_mode = 0;

// 0 to 15 is a kibitz level; 16 to 31 is a whisper level with 16 added.
int kibitz_level = 0;
int ics_channel = 0;
// The program resigns after resign_count moves in a row with a score below minus this many pawns;
// 0 turns that off.
int resign_threshold = 9;
int resign_count = 5;
int draw_count = 5;
int accept_draws = 1;

FILE *game_history_file = nullptr;
int log_number = 0;
int open_log_number = 0;

namespace {

// ResetForNewGame fills this by position, so the field order must match its list. A new setting
// needs a place in that list and a line that restores it.
struct GameSettings {
  int book_width, kibitz_level, ics_channel, resign_threshold, resign_count, draw_count, learning_flags,
      accept_draws;
};
GameSettings saved_game_settings;

// Room for a 127-character directory and a file name or 127-character word.
constexpr int file_name_size = 2 * path_setting_size + 32;

// The buffer must hold file_name_size bytes. Numbers are padded to three digits: 7 gives log.007.
void NumberedFileName(char *name, const char *kind, int number) {
  snprintf(name, file_name_size, "%s/%s.%03d", log_path, kind, number);
}

// The handle becomes null, so closing twice does nothing and later code can test whether the file
// is open.
void CloseFile(FILE **file) {
  if (*file) fclose(*file);
  *file = nullptr;
}

}  // namespace

int EndTurnDuringSearch() {
  // A ponder search has no move of the program's to drop.
  if (thinking) discard_search_move = 1;
  return 3;
}

void ResetForNewGame(int flag) {
  if (flag) {
    saved_game_settings = {book_width,   kibitz_level,  ics_channel,    resign_threshold,
                           resign_count, draw_count,    learning_flags, accept_draws};
    return;
  }
  new_game_pending = 0;
  // A draw offer of the last game is not answered in this one.
  draw_offer_pending = 0;
  // Learning reads moves_out_of_book and last_search_score, so it must run before both are cleared
  // below; after that it would find no moves to learn from.
  EndGameLearning();
  int threads = thread_limit > 1 ? thread_limit : 1;
  if (ics_mode) printf("*whisper Hello from Quorin v%s !\n", version_text);
  if (xboard_mode) printf("tellicsnoalias set 1 Quorin v%s (%d cpus)\n", version_text, threads);
  fflush(stdout);

  SearchBlock *block = search_blocks[0];
  game_over = 0;
  moves_out_of_book = 0;
  book_history_count = 0;
  // The predicted move and the kept line belong to the old game's position and must not carry over
  // into the new one.
  ponder_move = 0;
  last_search_score = 0;
  kept_pv.pathl = 0;
  kept_pv.iteration_mark = 0;
  setup_fen[0] = 0;
  SetupStartPosition(block);
  EmptyHashTables();

  force_mode = 0;
  trojan_check = 0;
  computer_opponent = 0;
  // A special player's book may have been in use; the new game returns to the normal start book.
  books_file = start_book_file;
  time_remaining = tc_time;
  opponent_time_remaining = tc_time;
  side_draw_value[0] = side_draw_value[1] = 0;
  wtm = 1;
  tc_moves_remaining = tc_moves;
  move_number = 1;

  // A game without moves keeps its files.
  if (game_started) OpenLogAndGameFiles();

  block->node_count = 0;
  block->fail_high_count = 0;
  block->first_move_fail_high_count = 0;
  book_width = saved_game_settings.book_width;
  kibitz_level = saved_game_settings.kibitz_level;
  ics_channel = saved_game_settings.ics_channel;
  resign_threshold = saved_game_settings.resign_threshold;
  resign_count = saved_game_settings.resign_count;
  draw_count = saved_game_settings.draw_count;
  learning_flags = saved_game_settings.learning_flags;
  accept_draws = saved_game_settings.accept_draws;
  // Cleared only now, because the choice of new files above depends on it.
  game_started = 0;
  time_usage = 0;
  predicted = 0;
  ClearGameEndCounters();
  ResetSkillForNewGame();
}

int FindFreeLogNumber(FILE **log, FILE **game) {
  *log = *game = nullptr;
  // Both files are made by exclusive creation, so that two programs started
  // in one directory never take the same pair: a number whose log or game
  // file exists is skipped. A file that cannot be made for another reason
  // (no such directory) ends the search; the caller then says so.
  char name[file_name_size];
  // The search resumes where the last claim ended. After number 999 log_number is 1000, out of
  // range, so the next call starts at 1 again and looks for gaps.
  int first = log_number > 0 && log_number <= last_log_number ? log_number : 1;
  for (int number = first; number <= last_log_number; number++) {
    int exists = 0;
    NumberedFileName(name, "log", number);
    FILE *log_stream = CreateNewFile(name, 0, &exists);
    if (!log_stream && exists) continue;
    NumberedFileName(name, "game", number);
    FILE *game_stream = CreateNewFile(name, 1, &exists);
    if (!game_stream && exists) {
      // The log just made has no game file to go with it and is removed, or it would stay behind
      // as an empty file. By now name holds the game file's name, so the log's is built again.
      if (log_stream) {
        fclose(log_stream);
        NumberedFileName(name, "log", number);
        remove(name);
      }
      continue;
    }
    *log = log_stream;
    *game = game_stream;
    log_number = number + 1;
    return number;
  }
  return 0;
}

void OpenLogAndGameFiles() {
  CloseFile(&log_file);
  CloseFile(&game_history_file);
  open_log_number = FindFreeLogNumber(&log_file, &game_history_file);
  // Only the game file is required, since the moves are kept there; log_file may stay null.
  if (!game_history_file) {
    printf("ERROR, unable to open game history file, exiting\n");
    ShutDownProgram(1);
  }
}

bool ReadGameHistorySlot(int slot, char *word) {
  word[0] = 0;
  if (!game_history_file || slot < 0) return false;
  // Slots count half-moves: White's move 1 is slot 0, Black's reply slot 1, and White's move 2 is
  // slot 2, which starts at byte 20.
  if (fseek(game_history_file, static_cast<long>(slot) * game_slot_size, SEEK_SET)) return false;
  char text[game_slot_size + 1];
  size_t got = fread(text, 1, game_slot_size, game_history_file);
  // A read beyond the end gives an empty text, and then no word is found and the slot counts as
  // absent, as does one that holds only blanks.
  text[got] = 0;
  char *save = nullptr;
  const char *token = strtok_r(text, " \t\n", &save);
  if (!token) return false;
  // The caller's buffer needs game_slot_size bytes: nine characters and the final zero.
  snprintf(word, game_slot_size, "%s", token);
  return true;
}

void WriteGameHistorySlot(int slot, const char *text) {
  if (!game_history_file || slot < 0) return;
  // The seek is also what C requires when a stream changes from reading to writing. Shorter texts
  // are padded on the left, so "e4" still fills its slot and the later ones keep their places.
  fseek(game_history_file, static_cast<long>(slot) * game_slot_size, SEEK_SET);
  // Never more than the slot: a longer text would overwrite the next one.
  fprintf(game_history_file, "%9.9s\n", text);
  fflush(game_history_file);
}

void EndGameLearning() {
  // The score is the program's own and is turned to White's view: 50 for a program playing Black
  // is passed on as -50.
  if ((learning_flags & 1) && moves_out_of_book)
    LearnBook(last_search_side == 1 ? last_search_score : -last_search_score, 0, 0, 1);
}

void CloseSessionFiles() {
  CloseBookFiles();
  CloseFile(&game_history_file);
  CloseFile(&log_file);
}

// Copies the last `count` lines of a file to out.
static void CopyLastLines(FILE *in, FILE *out, long count) {
  // Two passes: the first counts the lines, the second skips the surplus. With 100 lines and a
  // count of 30, 70 are skipped; a file with fewer lines is copied whole.
  long lines = 0;
  int c;
  while ((c = getc(in)) != EOF)
    if (c == '\n') lines++;
  rewind(in);
  long skip = lines > count ? lines - count : 0;
  while (skip > 0 && (c = getc(in)) != EOF)
    if (c == '\n') skip--;
  while ((c = getc(in)) != EOF) putc(c, out);
}

int CommandLog(SearchBlock *) {
  // The file name may hold '/'.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  if (arg_count < 2) {
    printf("usage:  log on|off|n [filename]\n");
    return 1;
  }
  const char *word = arg_words[1];
  char name[file_name_size];
  if (!strcmp(word, "on")) {
    OpenLogAndGameFiles();
  } else if (!strcmp(word, "off")) {
    // "off" also deletes the log, while the game file stays in use for the moves. The log is
    // closed first because some platforms refuse to remove an open file.
    CloseFile(&log_file);
    if (open_log_number) {
      NumberedFileName(name, "log", open_log_number);
      remove(name);
    }
  } else if (word[0] >= '0' && word[0] <= '9') {
    // Before the first log is opened (on the command line) a number chooses it.
    if (log_number == 0 && !ReadInteger(word, 1, 999, &log_number)) return 1;
  } else {
    // "+n": the last n lines.
    i64 count;
    if (!ReadInteger(word, 0, INT32_MAX, &count)) return 1;
    if (!open_log_number) return 1;
    // The log is read through a second handle, so text still in the buffer must be written out
    // first or the newest lines would be absent.
    if (log_file) fflush(log_file);
    NumberedFileName(name, "log", open_log_number);
    FILE *in = fopen(name, "r");
    if (!in) return 1;
    FILE *out = stdout;
    if (arg_count > 2) {
      out = fopen(arg_words[2], "w");
      if (!out) {
        fclose(in);
        printf("unable to open %s for write.\n", arg_words[2]);
        return 1;
      }
    }
    CopyLastLines(in, out, static_cast<long>(count));
    fclose(in);
    if (out != stdout) fclose(out);
    fflush(stdout);
  }
  return 1;
}

int CommandPath(SearchBlock *) {
  int row = FindCommandRow();
  const char *command = row >= 0 ? command_table[row].word : "";
  if (log_file && (!strcmp(command, "logpath") || !strcmp(command, "bookpath")))
    EmitMessage(4095, "ERROR -- this must be used on command line only\n");
  // The typed word decides the setting only when written out in full.
  char typed[arg_word_size];
  snprintf(typed, sizeof typed, "%s", arg_words[0]);
  // Without '/' as a separator the path stays whole, and '=' still divides: "tbpath=/a/b" gives
  // the word /a/b.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t=");
  if (arg_count < 2) {
    printf("usage:  bookpath|perspath|logpath|tbpath <path>\n");
    return 1;
  }
  char value[path_setting_size];
  const char *word = arg_words[1];
  const char *open = strchr(word, '(');
  if (open) {
    const char *close = strchr(open, ')');
    if (!close) {
      EmitMessage(4095, "ERROR multiple paths must be enclosed in ( and )\n");
      return 1;
    }
    // Takes the text between the brackets: (a:b) gives a:b, and () gives an empty path.
    snprintf(value, sizeof value, "%.*s", static_cast<int>(close - open - 1), open + 1);
  } else {
    snprintf(value, sizeof value, "%s", word);
  }
  char *setting = nullptr;
  if (strstr(typed, "bookpath"))
    setting = book_path;
  else if (strstr(typed, "logpath"))
    setting = log_path;
  else if (strstr(typed, "tbpath"))
    setting = tb_path;
  if (setting) snprintf(setting, path_setting_size, "%s", value);
  // The copy above is bounded by path_setting_size, but book_path is declared with a constant of
  // its own; the build must stop if the two ever differ.
  static_assert(book_path_size == path_setting_size);
  return 1;
}
