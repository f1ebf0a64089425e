/*
 * Stores games as linked lists of heap nodes and writes them as PGN text. A record is made, linked
 * into kit_games, given one node for each move and then formatted as tag pairs, a blank line and
 * movetext. Each node copies the global kit_position as it stands, so a move has to be appended
 * before it is played. BuildGameFromHistory runs this whole path on a temporary game read from a
 * file. The text it returns is a heap block that the caller releases.
 */
#include "epd/kit_game.h"
#include <cctype>
#include <cstring>
#include "epd/kit_memory.h"
#include "epd/kit_san.h"

const char *const kit_tag_names[kit_tag_count] = {"Event", "Site", "Date", "Round", "White", "Black", "Result"};
const char *const kit_result_names[kit_result_count] = {"1-0", "0-1", "1/2-1/2", "*"};

KitGameList kit_games;
KitGameRecord *kit_current_game;

namespace {
constexpr int history_slot_size = 10;
constexpr int movetext_width = 78;  // a line plus its separating blank stays within 79
}  // namespace

KitGameRecord *NewKitGameRecord() {
  KitGameRecord *game = static_cast<KitGameRecord *>(EPDMemoryGrab(sizeof(KitGameRecord)));
  for (int i = 0; i < kit_tag_count; i++) game->tags[i] = DuplicateKitString("");
  game->result = kit_result_unknown;
  game->first = game->last = nullptr;
  game->prev = game->next = nullptr;
  return game;
}

// The new record is owned by kit_games until FreeKitGame; kit_current_game is left as it was, so
// becoming the current game is a separate step.
KitGameRecord *StartKitGame() {
  KitGameRecord *game = NewKitGameRecord();
  AppendKitGame(game);
  return game;
}

void AppendKitGame(KitGameRecord *game) {
  LinkAtEnd(&kit_games, game);
}

void UnlinkKitGame(KitGameRecord *game) {
  // A null prev means either the head of the list or a record outside it. For an outside record
  // UnlinkNode would overwrite the list's first and last with null and lose every other game.
  if (!game->prev && kit_games.first != game) return;  // not in the list
  UnlinkNode(&kit_games, game);
}

void FreeKitGame(KitGameRecord *game) {
  if (!game) return;
  UnlinkKitGame(game);
  FreeGameTags(game);
}

// Frees the tags, the moves and the record itself, but does not unlink it. A record in kit_games
// must go through FreeKitGame, or the list keeps a dangling pointer.
void FreeGameTags(KitGameRecord *game) {
  if (!game) return;
  if (kit_current_game == game) kit_current_game = nullptr;
  for (int i = 0; i < kit_tag_count; i++) ReleaseKitMemory(game->tags[i]);
  FreeGameMoves(game);
  ReleaseKitMemory(game);
}

int FindTagIndex(const char *name) {
  for (int i = 0; i < kit_tag_count; i++)
    if (!strcmp(kit_tag_names[i], name)) return i;
  return -1;
}

void ReplaceTagValue(KitGameRecord *game, int index, const char *value) {
  // The old value is freed before the new one is copied, so value must not point at this same tag
  // string.
  ReleaseKitMemory(game->tags[index]);
  game->tags[index] = DuplicateKitString(value);
}

char *FormatTagPairs(const KitGameRecord *game) {
  KitText text;
  BeginKitText(&text);
  for (int i = 0; i < kit_tag_count; i++) {
    AddKitChar(&text, '[');
    AddKitText(&text, kit_tag_names[i]);
    AddKitText(&text, " \"");
    AddKitText(&text, game->tags[i]);
    AddKitText(&text, "\"]\n");
  }
  return FinishKitText(&text);
}

// The move is copied with its flags because its source usually lies in the shared move tree, which
// the next generation overwrites.
KitGameMove *NewGameMove(const KitMove *move) {
  KitGameMove *node = static_cast<KitGameMove *>(EPDMemoryGrab(sizeof(KitGameMove)));
  node->move = *move;
  SaveKitState(&node->state);
  // SaveKitState leaves the squares out, so they are packed here, two to a byte. Codes run from 0
  // to 12 and fit four bits: a white rook (3) on a1 and a white knight (1) on b1 give 3 + 16 = 19.
  for (int k = 0; k < 32; k++)
    node->board[k] = static_cast<u8>((kit_position.board[2 * k] & 15) | ((kit_position.board[2 * k + 1] & 15) << 4));
  node->prev = node->next = nullptr;
  return node;
}

void AppendPositionToGame(KitGameRecord *game, const KitMove *move) { AppendGameMove(game, NewGameMove(move)); }

void AppendGameMove(KitGameRecord *game, KitGameMove *node) {
  LinkAtEnd(game, node);
}

void UnlinkGameMove(KitGameRecord *game, KitGameMove *node) {
  UnlinkNode(game, node);
}

int CountGameMoves(const KitGameRecord *game) {
  int count = 0;
  for (const KitGameMove *node = game->first; node; node = node->next) count++;
  return count;
}

void FreeGameMove(KitGameMove *node) { ReleaseKitMemory(node); }

void FreeGameMoves(KitGameRecord *game) {
  while (game->first) {
    KitGameMove *node = game->first;
    UnlinkGameMove(game, node);
    FreeGameMove(node);
  }
}

namespace {

struct MovetextLine {
  KitText text;
  size_t line_length;
};

// Tokens are kept whole and lines break only between them. At length 75 a three-letter token still
// fits (75 + 3 = 78, 79 with the blank); at 76 it starts a new line.
void AddToken(MovetextLine *out, const char *token) {
  const size_t length = strlen(token);
  if (out->line_length && out->line_length + length > movetext_width) {
    AddKitChar(&out->text, '\n');
    out->line_length = 0;
  }
  if (out->line_length) {
    AddKitChar(&out->text, ' ');
    out->line_length++;
  }
  AddKitText(&out->text, token);
  out->line_length += length;
}

}  // namespace

char *FormatMovetext(const KitGameRecord *game) {
  MovetextLine out;
  BeginKitText(&out.text);
  out.line_length = 0;
  // Side and number are read from the first node only and then counted forward, so the nodes must
  // be consecutive moves. An empty game prints just its result.
  int colour = game->first ? game->first->state.colour : kit_white;
  i16 number = game->first ? game->first->state.move_number : 1;
  char token[32];
  for (const KitGameMove *node = game->first; node; node = node->next) {
    // White's moves carry a number, and so does the first move when Black makes it: a game
    // starting with Black's move 12 opens "12. ... ".
    if (colour == kit_white || node == game->first) {
      snprintf(token, sizeof token, "%hd.", number);
      AddToken(&out, token);
      if (colour == kit_black) AddToken(&out, "...");
    }
    char san[kit_san_size];
    FormatSanMove(&node->move, san);
    AddToken(&out, san);
    if (colour == kit_black) number++;
    colour = kit_opposite_colour[colour];
  }
  // A result code outside the table is written as "*" instead of indexing past its end.
  const int result = game->result >= 0 && game->result < kit_result_count ? game->result : kit_result_unknown;
  AddToken(&out, kit_result_names[result]);
  AddKitChar(&out.text, '\n');
  return FinishKitText(&out.text);
}

char *FormatGamePgn(const KitGameRecord *game) {
  char *text = FormatTagPairs(game);
  text = ConcatKitString(text, "\n");
  char *movetext = FormatMovetext(game);
  text = ConcatKitString(text, movetext);
  // ConcatKitString frees its first argument but keeps its second, so the movetext must be
  // released here.
  ReleaseKitMemory(movetext);
  return ConcatKitString(text, "\n");
}

namespace {

// The first blank-delimited word of a history slot, or null at the end of
// the file.
char *ReadSlotWord(FILE *history, int slot) {
  // Slots have a fixed width, so slot 3 starts at byte 30 and no earlier slot has to be read.
  if (fseek(history, static_cast<long>(slot) * history_slot_size, SEEK_SET)) return nullptr;
  int c = fgetc(history);
  while (c != EOF && isspace(c)) c = fgetc(history);
  if (c == EOF) return nullptr;
  KitText word;
  BeginKitText(&word);
  while (c != EOF && !isspace(c)) {
    AddKitChar(&word, static_cast<char>(c));
    c = fgetc(history);
  }
  return FinishKitText(&word);
}

}  // namespace

char *BuildGameFromHistory(FILE *history, int slot_count) {
  ResetKitGame();
  if (!history) {
    GenerateKitLegalMoves();
    return nullptr;
  }
  rewind(history);
  KitGameRecord *game = StartKitGame();
  if (kit_current_game) {
    // The temporary game borrows the current game's tags and result, so the text carries its
    // headings while the current game stays unchanged.
    for (int i = 0; i < kit_tag_count; i++) ReplaceTagValue(game, i, kit_current_game->tags[i]);
    game->result = kit_current_game->result;
  }
  int ok = 1;
  for (int slot = 0; slot < slot_count && ok; slot++) {
    GenerateKitLegalMoves();
    char *word = ReadSlotWord(history, slot);
    const KitMove *move = word ? LookupSanMove(word) : nullptr;
    ReleaseKitMemory(word);
    if (!move) {
      ok = 0;
      break;
    }
    // The order matters: the node records the position before the move, and EPDExecuteUpdate then
    // changes the board.
    AppendPositionToGame(game, move);
    EPDExecuteUpdate(move);
    // Dropping the history keeps the board but empties the played stack, so a long game cannot
    // fill it and each new list starts at the bottom of the move tree.
    ClearKitHistory();
  }
  GenerateKitLegalMoves();
  char *text = ok ? FormatGamePgn(game) : nullptr;
  FreeKitGame(game);
  return text;
}

void ApplyTagPairs(const EpdRecord *record) {
  const EpdOperation *operation = FindOperation(record, epd_opcode_names[epd_ptp]);
  if (!operation || !kit_current_game) return;
  // Operands are read in pairs of name and value. A last name without a value ends the loop, and
  // names outside the seven tags are passed over.
  for (const EpdOperand *name = operation->first; name && name->next; name = name->next->next) {
    const int index = FindTagIndex(name->text ? name->text : "");
    if (index >= 0) ReplaceTagValue(kit_current_game, index, name->next->text ? name->next->text : "");
  }
}
