// The glue between the EPD kit and the engine: the 26 epd command words,
// their dispatcher, the position, move and score conversions, and the kit's
// search of its own position.
#pragma once
#include "core/board.h"
#include "epd/kit_position.h"

constexpr int glue_command_count = 26;

// Once at start-up: the kit's line, the kit, the command table, the game.
void InitEpdGlue();
void TokenizeGlueLine(const char *line);
int IsGlueCommand(const char *line);         // 1 when token 0 is one of the words
int DispatchGlueCommand(const char *line);   // the handler's result, 1 or 0
int FindGlueCommandIndex(const char *word);  // 0-25 or -1
int CountGlueTokens();
const char *GetGlueToken(int n);  // null past the end
void ClearGlueTokens();

void PrintKitText(const char *text);
void PrintKitLine(const char *text);

void CopyKitPositionToEngine();
void CopyEnginePositionToKit(const SearchBlock *block);
void SyncKitFromEngine();
KitMove ConvertEngineMoveToKit(PackedMove move);
int MapKitPieceToEngine(int code);
int MapEnginePieceToKit(int piece);
inline int MapKitColourToEngine(int colour) { return colour == kit_white ? 1 : 0; }
inline int MapEngineColourToKit(int side) { return side == 1 ? kit_white : kit_black; }
int SearchKitPosition(int side);
i16 ConvertScoreToCe(i32 score);

// Reads one whole line (any length) without its line end into a heap
// string; null at the end of the file.
char *ReadKitLine(FILE *file);
// The file commands.
int RunLocateCooksCommand();
int RunFixCommand();
int RunAnalyzeFileCommand();
int RunEnumerateCommand();
int RunScoreCommand();
int RunNormalizeCommand();
int RunPurgeCommand();
int RunRepairCommand();
// The Duplex slave mode ("epdcomm").
struct EpdRecord;
int RunDuplexCommand();
int RunDuplexSession(const char *base);
// One referee record; the reply or null; *keep_going 0 ends the mode.
EpdRecord *EPDCommHandler(const EpdRecord *record, int *keep_going);
// The parameter-count message of a handler wanting `tokens` tokens; 0.
int RefuseGlueTokenCount(int tokens);
void PrintGlueFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
