// Game and position commands: new games, side changes, take-backs replayed
// from the game file, set-up from FEN text, the editor or a position file,
// board mirrors, and the game as PGN or the position as a "setboard" line.
#pragma once
#include "core/board.h"

constexpr int pgn_tag_size = 128;
// Move numbers beyond any game, kept small so that slot arithmetic cannot overflow.
constexpr int move_number_limit = 99999;

extern char pgn_event[pgn_tag_size];
extern char pgn_site[pgn_tag_size];
extern char pgn_date[pgn_tag_size];
extern char pgn_round[pgn_tag_size];
extern char pgn_white[pgn_tag_size];
extern char pgn_black[pgn_tag_size];
extern char pgn_white_elo[pgn_tag_size];
extern char pgn_black_elo[pgn_tag_size];

// Changes the side to move without a move: records a "pass" slot, or takes
// back the pass just before.
void ToggleSideWithPass();
// The interactive board editor of "edit"; reads its lines from the input.
void EditBoardInteractive(SearchBlock *block);
// Sets the game back to move `number` with the same side to move by
// replaying the game file from the start or set-up position ("reset").
void ReplayGameToMove(SearchBlock *block, int number);
// The variation kept for the next search is forgotten (the position changed).
void EmptyKeptPv();
// Before any search: a position whose side to move could take the enemy
// king (or without one king a side) is refused with the set-up fallback,
// the normal initial position. True when it was refused.
bool RefuseImpossibleRoot(SearchBlock *block);
// After the game changed: out of book, the moves left to the next time
// control counted again and reported.
void RecountMovesToControl();
// The position as FEN without the clocks; static text, overwritten by the next call.
const char *FormatPositionFen(const SearchBlock *block);

int CommandNew(SearchBlock *block);
int CommandGo(SearchBlock *block);  // "go" and "move"
int CommandWhite(SearchBlock *block);
int CommandBlack(SearchBlock *block);
int CommandPlayother(SearchBlock *block);
int CommandForce(SearchBlock *block);
int CommandUndo(SearchBlock *block);
int CommandRemove(SearchBlock *block);
int CommandReset(SearchBlock *block);
int CommandMn(SearchBlock *block);
int CommandHistory(SearchBlock *block);
int CommandSearch(SearchBlock *block);
int CommandSetboard(SearchBlock *block);
int CommandFenLine(SearchBlock *block);  // a line that is a FEN position
int CommandWild(SearchBlock *block);
int CommandEdit(SearchBlock *block);
int CommandFlip(SearchBlock *block);
int CommandFlop(SearchBlock *block);
int CommandLoad(SearchBlock *block);
int CommandSavegame(SearchBlock *block);
int CommandSavepos(SearchBlock *block);
int CommandPgn(SearchBlock *block);
int CommandTags(SearchBlock *block);
