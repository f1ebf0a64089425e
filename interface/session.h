// The game session: game-control state, search mode flags, protocol modes,
// the per-game settings, the path settings and the log and game files.
#pragma once
#include <cstdio>
#include "core/board.h"
#include "core/search_settings.h"
#include "core/smp.h"
#include "book/book_choice.h"
#include "book/book_file.h"
#include "book/book_learn.h"
#include "core/iterate.h"
#include "core/timecontrol.h"

constexpr const char *version_text = "22.4 KV";

// Directories (command line, environment, rc file).
constexpr int path_setting_size = 128;
extern char log_path[path_setting_size];
extern char tb_path[path_setting_size];
extern char rc_path[path_setting_size];

// Game control.
extern int force_mode;            // moves are entered without the program searching
extern int game_over;             // the program found no legal move of its own
extern int game_started;          // a move has been played since the last new game
extern int new_game_pending;      // the loop starts a new game at the top of its next cycle
extern int draw_offer_pending;    // the opponent offered a draw
extern int pending_ping;          // xboard ping still to be answered, 0 none
extern int xboard_features_sent;  // "feature done=1" has been sent
extern int startup_done;          // the second command-line pass has run
extern int last_search_score;     // score of the program's last played move
extern char game_result[8];       // "1-0", "0-1", "1/2-1/2" or "*"
extern char book_reply_text[32];  // the reply expected after the program's book move
extern char alarm_char;           // printed before a move announcement, 0 silent
extern char speech_enabled;
extern unsigned opponent_clock_start;  // clock_cs at the top of each loop cycle
extern unsigned line_read_time;        // clock_cs when the current line was taken

// Search modes (thinking, pondering, puzzling, analyze_mode, predicted)
// live in core/search_settings.h.
extern PackedMove ponder_move;  // the predicted opponent move, 0 none
extern int abort_reason;        // 1 predicted move played, 2 a waiting line must run
extern unsigned own_clock_start;  // when the program began thinking about its own move
// A line that ends the game or the program's turn ("new", "result", an
// interface's "force") stopped the program's own search: its move is
// neither sent nor written.
extern int discard_search_move;

// Protocol modes, never switched off once on.
extern int xboard_mode;
extern int ics_mode;

// Per-game settings: saved after start-up, restored at every new game.
extern int kibitz_level;
extern int ics_channel;
extern int resign_threshold;
extern int resign_count;
extern int draw_count;
extern int accept_draws;

// Files. The book handles are opened at start-up and read by the book.
extern FILE *game_history_file;
extern int log_number;        // first log number to try next, 0 = not chosen yet
extern int open_log_number;   // number of the log.NNN now open, 0 none

// The answer of such a line during a search: the search stops (3), the move
// of the program's own search is dropped, and the main loop runs the line again.
int EndTurnDuringSearch();

// flag 1 saves the per-game settings; flag 0 starts a new game.
void ResetForNewGame(int flag);
// Numbers of log.NNN/game.NNN pairs run from 1 (or a number given by "log")
// to last_log_number.
constexpr int last_log_number = 999;
// Claims the next free log.NNN/game.NNN pair by creating both files and
// opens them (log, game): its number, or 0 with both null when no pair can
// be made.
int FindFreeLogNumber(FILE **log, FILE **game);
// Opens log.NNN and game.NNN with the next number; a game file that cannot
// be opened ends the program with its error and code 1.
void OpenLogAndGameFiles();

// Game-end learning of "end", "quit" and a new game (joins the book's learning).
void EndGameLearning();
// Closes the book, game and log files that are open.
void CloseSessionFiles();

// "log", and "logpath", "bookpath", "tbpath".
int CommandLog(SearchBlock *block);
int CommandPath(SearchBlock *block);

// game.NNN: one 10-byte "%9s\n" slot per half-move.
constexpr int game_slot_size = 10;
// Reads one blank-delimited word of the slot; false when the slot is absent.
bool ReadGameHistorySlot(int slot, char *word);
void WriteGameHistorySlot(int slot, const char *text);
