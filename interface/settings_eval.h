// Settings commands for book choice, learning, opponents, skill and the
// search switches, and the evaluation diagnostics "score" and "evtest".
#pragma once
#include <cstdio>
#include "book/book_choice.h"
#include "core/board.h"


// Opponent lists ("list"): AK raises the kibitz level, B is kept only,
// C marks computers, GM and IM set presets, SP are special players with
// their own book and personality.
enum OpponentList { list_ak, list_b, list_c, list_gm, list_im, list_sp, opponent_list_count };
constexpr int opponent_list_size = 128;
struct OpponentEntry {
  char *name;         // null = free slot
  char *book;         // SP only: book file path, or null
  char *personality;  // SP only: personality file, or null
};
extern OpponentEntry opponent_lists[opponent_list_count][opponent_list_size];
extern const char *const opponent_list_names[opponent_list_count];
extern int special_player;  // slot of the current SP entry, -1 none

// The three search terms as they stood before "skill" scaled them.
// A new game allows one more change of the skill level.
void ResetSkillForNewGame();

// The "score" breakdown: per term group and side, the middle-game and
// endgame parts from White's view, as the evaluation adds them.
enum ScoreGroup {
  group_pawns,
  group_passed_pawns,
  group_knights,
  group_bishops,
  group_rooks,
  group_queens,
  group_kings,
  group_development,
  score_group_count
};
struct ScoreBreakdown {
  int material[2];                        // [0] mg, [1] eg
  int groups[score_group_count][2][2];    // [group][side][mg, eg]
  int pawn_races;                         // endgame only
  int phase;                              // piece units, at most 62
  int total;                              // ScorePosition from White's view
};
void ComputeScoreBreakdown(SearchBlock *block, ScoreBreakdown *out);
// The blend used by the evaluation: mg x phase + eg x (62 - phase), / 62.
int BlendPhases(int mg, int eg, int phase);

// One line of a test or evtest file: the newline cut, the first carriage
// return a blank, at most size - 1 characters (the rest of a longer line is
// dropped). 0 at the end of the file.
int ReadTestLine(FILE *file, char *line, int size);

// Reads an EPD or FEN file and reports every position whose score changes
// under the mirror images (flop, flip, flop).
void RunEvalSymmetryTest(SearchBlock *block, const char *path);

// The three weight lines that "bookw" alone prints.
void ShowBookWeights();
int CommandBookw(SearchBlock *block);
int CommandMode(SearchBlock *block);
int CommandComputer(SearchBlock *block);
int CommandList(SearchBlock *block);
int CommandLearn(SearchBlock *block);
int CommandBook(SearchBlock *block);
int CommandSkill(SearchBlock *block);
int CommandScale(SearchBlock *block);
int CommandAlarm(SearchBlock *block);
int CommandSpeech(SearchBlock *block);
int CommandSwindle(SearchBlock *block);
int CommandShow(SearchBlock *block);
int CommandTrace(SearchBlock *block);
int CommandScore(SearchBlock *block);
int CommandEvtest(SearchBlock *block);
