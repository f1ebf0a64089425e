// The kit's game store: games as lists of moves with the position before
// each, the seven roster tags and a result code, written as PGN text.
#pragma once
#include <cstdio>
#include "epd/epd_record.h"
#include "epd/kit_position.h"

constexpr int kit_tag_count = 7;
extern const char *const kit_tag_names[kit_tag_count];  // Event ... Result
constexpr int kit_result_count = 4;
extern const char *const kit_result_names[kit_result_count];  // "1-0", "0-1", "1/2-1/2", "*"
constexpr int kit_result_unknown = 3;

struct KitGameMove {
  KitMove move;  // as it stood in the generated list, flags included
  KitSavedPosition state;  // the position before the move
  u8 board[32];  // square 2k in the low nibble
  KitGameMove *prev, *next;
};

struct KitGameRecord {
  char *tags[kit_tag_count];
  i16 result;
  KitGameMove *first, *last;
  KitGameRecord *prev, *next;
};

// Every game made by StartKitGame, and the glue's current game (null when
// there is none).
struct KitGameList {
  KitGameRecord *first, *last;
};
extern KitGameList kit_games;
extern KitGameRecord *kit_current_game;

KitGameRecord *NewKitGameRecord();
KitGameRecord *StartKitGame();
void AppendKitGame(KitGameRecord *game);
void UnlinkKitGame(KitGameRecord *game);
void FreeKitGame(KitGameRecord *game);
void FreeGameTags(KitGameRecord *game);
int FindTagIndex(const char *name);
void ReplaceTagValue(KitGameRecord *game, int index, const char *value);
char *FormatTagPairs(const KitGameRecord *game);

KitGameMove *NewGameMove(const KitMove *move);
void AppendPositionToGame(KitGameRecord *game, const KitMove *move);
void AppendGameMove(KitGameRecord *game, KitGameMove *node);
void UnlinkGameMove(KitGameRecord *game, KitGameMove *node);
int CountGameMoves(const KitGameRecord *game);
void FreeGameMove(KitGameMove *node);
void FreeGameMoves(KitGameRecord *game);
char *FormatMovetext(const KitGameRecord *game);
char *FormatGamePgn(const KitGameRecord *game);

// Replays the first slot_count 10-byte history slots from the initial
// position; the PGN text of that game, or null when the file is missing or a
// slot holds no legal move. The kit stays at the last position reached.
char *BuildGameFromHistory(FILE *history, int slot_count);
void ApplyTagPairs(const EpdRecord *record);
