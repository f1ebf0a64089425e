#include "interface/pgn_reader.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include "core/move_text.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/session.h"

namespace {
// The current line's storage, grown to the longest line read; the reader's
// line pointer walks it as words are taken.
char *line_store = nullptr;
size_t line_capacity = 0;
char empty_line[1] = "";
}  // namespace

char *pgn_line_buffer = empty_line;
int pgn_line_number = 0;
int pgn_in_movetext = 0;
int pgn_play_value = 0;
char pgn_fen_tag[pgn_fen_size] = "";
int pgn_tags_per_game = 0;

namespace {

// A comment or variation still open after this many lines is given up.
constexpr int skip_line_limit = 100;
// Words of a comment looked at for a move are cut to this size.
constexpr int candidate_size = 64;
// The line in the buffer has just been read: it may be a tag line.
bool line_is_fresh = false;

bool IsCastlingZeros(const char *word) { return !strcmp(word, "0-0") || !strcmp(word, "0-0-0"); }

// Move numbers in front of a word ("12.", "12...Nf3") are not part of it.
const char *SkipMoveNumber(const char *word, const char *run) {
  if (IsCastlingZeros(word)) return word;
  return word + strspn(word, run);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBracket(char c) { return c && strchr("(){}[]", c); }

// Room for at least size bytes of line; false when memory runs out.
bool GrowLineStore(size_t size) {
  if (size <= line_capacity) return true;
  size_t capacity = line_capacity ? line_capacity : input_line_size;
  while (capacity < size) capacity *= 2;
  char *grown = static_cast<char *>(realloc(line_store, capacity));
  if (!grown) return false;
  line_store = grown;
  line_capacity = capacity;
  return true;
}

// A whole line of file into the line store, without its newline; false at
// the end of the file. Out of memory, the line is cut where the room ends.
bool ReadWholeLine(FILE *file) {
  size_t length = 0;
  bool cut = false;
  for (;;) {
    if (!cut && length + input_line_size > line_capacity && !GrowLineStore(length + input_line_size)) {
      EmitMessage(4095, "ERROR.  no memory for PGN line %d, the rest of it is ignored.\n", pgn_line_number + 1);
      cut = true;
    }
    char discard[256];
    char *into = cut ? discard : line_store + length;
    size_t free_room = cut ? sizeof discard : line_capacity - length;
    int room = free_room < INT32_MAX ? static_cast<int>(free_room) : INT32_MAX;
    if (!fgets(into, room, file)) {
      if (length == 0 && !cut) return false;
      break;
    }
    size_t got = strlen(into);
    bool ended = got && into[got - 1] == '\n';
    if (!cut) length += got;
    if (ended) break;
  }
  line_store[length] = 0;
  if (length && line_store[length - 1] == '\n') line_store[--length] = 0;
  return true;
}

// The next line into pgn_line_buffer; false at the end of the input.
bool ReadPgnLine(FILE *file) {
  if (!GrowLineStore(input_line_size)) return false;
  if (file == stdin) {
    if (FetchInputLine(1, line_store) < 0) return false;
  } else {
    if (!ReadWholeLine(file)) return false;
    for (char *c = line_store; *c; c++)
      if (*c == '\r') *c = ' ';
  }
  pgn_line_buffer = line_store;
  pgn_line_number++;
  return true;
}

void DropLineFront(size_t count) { pgn_line_buffer += count; }

// A tag value: the text between the first double quote and the closing one,
// with \" and \\ standing for a quote and a backslash. False without both quotes.
bool ReadTagValue(const char *line, char *value, size_t size) {
  const char *at = strchr(line, '"');
  if (!at) return false;
  size_t length = 0;
  for (at++; *at; at++) {
    char c = *at;
    if (c == '"') {
      value[length] = 0;
      return true;
    }
    if (c == '\\' && (at[1] == '"' || at[1] == '\\')) c = *++at;
    if (length + 1 < size) value[length++] = c;
  }
  return false;
}

struct KeptTag {
  const char *name;
  char *field;
  size_t size;
};

// The tag strings of a game that names none of them.
void SetDefaultTags() {
  char *const unknown[] = {pgn_event, pgn_site, pgn_round, pgn_white, pgn_black};
  for (char *field : unknown) snprintf(field, pgn_tag_size, "?");
  snprintf(pgn_date, pgn_tag_size, "????.??.??");
  pgn_white_elo[0] = pgn_black_elo[0] = 0;
  snprintf(game_result, sizeof game_result, "*");
}

// Movetext has been read since the last tag line (or nothing yet): the next
// tag line begins a game.
bool game_ended = true;

// A tag line: its value goes to the field its name selects; a FEN tag sets
// the position. Answers 1 when the line is to be returned as a tag.
int TakeTagLine(const char *line) {
  snprintf(input_line, input_line_size, "%s", line);
  const char *at = strchr(line, '[') + 1;
  while (IsBlank(*at)) at++;
  char name[64];
  size_t length = 0;
  while (*at && !IsBlank(*at) && *at != '"' && *at != ']' && length + 1 < sizeof name) name[length++] = *at++;
  name[length] = 0;
  char value[pgn_word_size - 16];  // room for "setboard "
  if (!ReadTagValue(line, value, sizeof value)) return 1;
  const KeptTag tags[] = {
      {"Event", pgn_event, pgn_tag_size},         {"Site", pgn_site, pgn_tag_size},
      {"Round", pgn_round, pgn_tag_size},         {"Date", pgn_date, pgn_tag_size},
      {"WhiteElo", pgn_white_elo, pgn_tag_size},  {"White", pgn_white, pgn_tag_size},
      {"BlackElo", pgn_black_elo, pgn_tag_size},  {"Black", pgn_black, pgn_tag_size},
      {"Result", game_result, sizeof game_result},
  };
  for (const KeptTag &tag : tags) {
    if (strcmp(name, tag.name)) continue;
    snprintf(tag.field, tag.size, "%s", value);
    return 1;
  }
  if (strcmp(name, "FEN")) return 1;
  snprintf(pgn_fen_tag, sizeof pgn_fen_tag, "%.*s", pgn_fen_size - 1, value);
  snprintf(input_line, input_line_size, "setboard %s", value);
  ExecuteCommandText(search_blocks[0]);
  return 0;
}

// Leading blanks off the line; false when nothing is left.
bool TrimLineFront() {
  size_t blanks = 0;
  while (IsBlank(pgn_line_buffer[blanks])) blanks++;
  if (blanks) DropLineFront(blanks);
  return pgn_line_buffer[0] != 0;
}

// Takes a plain word off the front: it ends at a blank or where a comment,
// a variation or a rest-of-line comment begins.
void TakePlainWord(char *word, size_t size) {
  size_t length = strcspn(pgn_line_buffer, " \t{(;");
  size_t kept = length < size ? length : size - 1;
  memcpy(word, pgn_line_buffer, kept);
  word[kept] = 0;
  DropLineFront(length);
}

// "{play N}" right after a move: the number N.
int PlayValueAhead() {
  const char *at = pgn_line_buffer;
  while (IsBlank(*at)) at++;
  if (*at != '{') return 0;
  const char *close = strchr(at, '}');
  if (!close) return 0;
  const char *play = strstr(at, "play");
  if (!play || play > close) return 0;
  play += 4;
  while (IsBlank(*play)) play++;
  char digits[16];
  size_t length = 0;
  while (length + 1 < sizeof digits && play[length] >= '0' && play[length] <= '9') {
    digits[length] = play[length];
    length++;
  }
  digits[length] = 0;
  i64 count = 0;
  ParseInteger(digits, 0, INT32_MAX, &count);  // too long a number counts as none
  return static_cast<int>(count);
}

// Results of SkipBracketedText.
constexpr int skip_done = 0, skip_end_of_file = -1, skip_fresh_line = 1;

// Skips a comment or variation that starts at the front of the line, with
// everything nested in it. The first word inside that looks like a move is
// kept in candidate (empty when none). skip_fresh_line: the skip was given
// up and pgn_line_buffer holds a line just read.
int SkipBracketedText(FILE *file, char *candidate) {
  int braces = 0, parentheses = 0, brackets = 0;
  int start_line = pgn_line_number, lines_read = 0;
  candidate[0] = 0;
  char word[candidate_size];
  size_t word_length = 0;
  auto finish_word = [&] {
    if (!word_length) return;
    word[word_length] = 0;
    word_length = 0;
    if (candidate[0]) return;
    const char *rest = SkipMoveNumber(word, "0123456789.");
    if (isalpha(static_cast<unsigned char>(rest[0])) || IsCastlingZeros(word))
      snprintf(candidate, candidate_size, "%s", rest);
  };
  size_t at = 0;
  for (;;) {
    char c = pgn_line_buffer[at];
    if (!c) {
      finish_word();
      if (!ReadPgnLine(file)) return skip_end_of_file;
      at = 0;
      if (++lines_read >= skip_line_limit) {
        EmitMessage(4095, "ERROR.  comment spans over 100 lines, starting at line %d\n", start_line);
        return skip_fresh_line;
      }
      continue;
    }
    at++;
    if (c == ';' && !braces) {
      // A rest-of-line comment inside a variation.
      finish_word();
      pgn_line_buffer[at - 1] = 0;
      at--;
      continue;
    }
    if (!IsBracket(c)) {
      if (IsBlank(c))
        finish_word();
      else if (word_length + 1 < sizeof word)
        word[word_length++] = c;
      continue;
    }
    finish_word();
    switch (c) {
      case '{': braces++; break;
      case '}': braces -= braces > 0; break;
      case '(': parentheses += !braces; break;
      case ')': parentheses -= !braces && parentheses > 0; break;
      case '[': brackets += !braces; break;
      case ']': brackets -= !braces && brackets > 0; break;
    }
    if (!braces && !parentheses && !brackets) {
      DropLineFront(at);
      return skip_done;
    }
  }
}

}  // namespace

int FetchPgnToken(FILE *file, int mode) {
  pgn_play_value = 0;
  if (!file) {
    pgn_line_number = 0;
    pgn_in_movetext = 0;
    pgn_line_buffer[0] = 0;
    line_is_fresh = false;
    pgn_fen_tag[0] = 0;
    game_ended = true;
    return 0;
  }
  if (mode == pgn_mode_line_number) return pgn_line_number;
  if (mode == pgn_mode_next_line) {
    pgn_in_movetext = 0;
    pgn_line_buffer[0] = 0;
    line_is_fresh = false;
    mode = pgn_mode_moves;
  }
  for (;;) {
    if (!pgn_in_movetext) {
      if (!ReadPgnLine(file)) return pgn_token_end;
      line_is_fresh = true;
    }
    if (line_is_fresh) {
      line_is_fresh = false;
      pgn_in_movetext = 0;
      // "%" in the first column escapes the line from PGN.
      if (pgn_line_buffer[0] == '%') continue;
      if (!TrimLineFront()) continue;
      if (pgn_line_buffer[0] == '[') {
        if (game_ended && pgn_tags_per_game) SetDefaultTags();
        game_ended = false;
        if (TakeTagLine(pgn_line_buffer)) return pgn_token_tag;
        continue;
      }
      pgn_in_movetext = 1;
      game_ended = true;
    }
    if (!TrimLineFront()) {
      pgn_in_movetext = 0;
      continue;
    }
    char first = pgn_line_buffer[0];
    if (first == ';') {
      pgn_line_buffer[0] = 0;
      continue;
    }
    if (first == '{' || first == '(') {
      char candidate[candidate_size];
      int skipped = SkipBracketedText(file, candidate);
      if (skipped == skip_end_of_file) return pgn_token_end;
      if (skipped == skip_fresh_line) line_is_fresh = true;
      if (mode == pgn_mode_suggestions && candidate[0]) {
        snprintf(input_line, input_line_size, "%s", candidate);
        return pgn_token_suggestion;
      }
      continue;
    }
    char word[pgn_word_size];
    TakePlainWord(word, sizeof word);
    const char *rest = SkipMoveNumber(word, "0123456789.");
    if (!isalpha(static_cast<unsigned char>(rest[0])) && !strchr(rest, '-')) continue;
    snprintf(input_line, input_line_size, "%s", rest);
    pgn_play_value = PlayValueAhead();
    return pgn_token_move;
  }
}

PackedMove ParsePgnMoveToken(SearchBlock *block, const char *text, int ply, int side) {
  const char *rest = SkipMoveNumber(text, "0123456789./-");
  if (!isalpha(static_cast<unsigned char>(rest[0])) && !IsCastlingZeros(rest)) return 0;
  if (!strcmp(rest, "exit")) return -1;
  char move[64];
  snprintf(move, sizeof move, "%s", rest);
  return ParseMoveText(block, move, ply, side, 1, 0);
}

const char *PgnTokenText() { return input_line; }
int PgnPlayValue() { return pgn_play_value; }
