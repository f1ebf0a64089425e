// The xboard/winboard protocol (versions 1 to 3) and the ICS relay
// settings: the rows of the command table that an interface or a chess
// server sends, and the modes they switch.
#pragma once
#include "book/book_learn.h"
#include "core/board.h"

constexpr int channel_title_size = 128;

extern int post_mode;                         // send the thinking line
extern char channel_title[channel_title_size];  // title of channel relays
extern int offer_draws;                       // the program may offer draws
// A ping waits for the main loop's next round (0 is a valid number).
extern int ping_received;

// The main loop's answer to a ping received while no ponder search ran.
void AnswerPendingPing();

int CommandDot(SearchBlock *block);       // "."
int CommandAccepted(SearchBlock *block);  // "accepted"
int CommandRejected(SearchBlock *block);  // "rejected"
int CommandXboard(SearchBlock *block);    // "xboard", "winboard"
int CommandProtover(SearchBlock *block);
int CommandIcs(SearchBlock *block);
int CommandPing(SearchBlock *block);
int CommandPost(SearchBlock *block);
int CommandNopost(SearchBlock *block);
int CommandXboardOnly(SearchBlock *block);  // "beep", "bogus", "random"
int CommandBk(SearchBlock *block);
int CommandHint(SearchBlock *block);
int CommandMoveNow(SearchBlock *block);  // "?" outside a search
int CommandVariant(SearchBlock *block);
int CommandName(SearchBlock *block);
int CommandRating(SearchBlock *block);
int CommandDraw(SearchBlock *block);
int CommandResign(SearchBlock *block);
int CommandResult(SearchBlock *block);
int CommandKibitz(SearchBlock *block);
int CommandWhisper(SearchBlock *block);
int CommandChannel(SearchBlock *block);
