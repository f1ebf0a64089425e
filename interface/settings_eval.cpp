/*
 * Settings commands take the words already split from the typed line, or split input_line again
 * when paths must stay whole, and store the result in globals. The diagnostics run the evaluation
 * outside a search: "score" calls its terms one at a time, while "evtest" scores a position and
 * its mirrors, which it makes by running commands. Both write to root_side and the block's
 * evaluation state, so the set-up done just before the terms matters. Commands run from here
 * overwrite input_line, so text needed afterwards is copied first.
 */
#include "interface/settings_eval.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "book/book_create.h"
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/fen.h"
#include "core/iterate.h"
#include "core/number_text.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/eval_terms.h"
#include "interface/input.h"
#include "interface/session.h"


// Static storage starts zeroed, so all slots are free until "list" fills them. Removing a name
// leaves a hole, so scans run over the whole array and do not stop at the first null name.
OpponentEntry opponent_lists[opponent_list_count][opponent_list_size];
// In the order of OpponentList, because CommandList uses the index of the matching name as the
// list number.
const char *const opponent_list_names[opponent_list_count] = {"AK", "B", "C", "GM", "IM", "SP"};
int special_player = -1;

namespace {

// "skill" scales these from the values they held before the first change,
// so that changing the skill in a later game does not compound.
struct SkillBase {
  // 0 until the first scaling, which makes CommandSkill take the live terms as the base.
  int saved;
  int check_extension, null_move_reduction, lmr_reduction;  // before scaling
  int scaled[3];                                            // as last scaled
};
// Before range bounding, a base of 100 gives 50 at skill 50; skill 80 in a later game then gives
// 80 from the base, not 40 from the reduced value.
SkillBase skill_base;
// Set once a skill other than 100 has been applied; CommandSkill refuses further changes until a
// new game clears it.
int skill_changed_this_game;

// Words of the line again without '/' as a separator, so that file names
// keep their directories.
void SplitKeepingPaths() { arg_count = SplitIntoArguments(input_line, arg_words, " \t;="); }

// The copy belongs to the caller, which releases it with free(). Null when memory runs out, which
// in an OpponentEntry reads as "not set".
char *CopyText(const char *text) {
  size_t length = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(length));
  if (copy) memcpy(copy, text, length);
  return copy;
}

// Nulling the pointers is what makes the slot free again, and it makes a second call harmless,
// since free() accepts null.
void FreeEntry(OpponentEntry &entry) {
  free(entry.name);
  free(entry.book);
  free(entry.personality);
  entry = {nullptr, nullptr, nullptr};
}

// Also the fallback of CommandMode after an unknown word, so a mistyped mode ends tournament mode
// and resets the weights.
void NormalMode() {
  book_weight_learn = 1.0f;
  book_weight_freq = 1.0f;
  book_weight_eval = 0.5f;
  tournament_mode = 0;
  EmitMessage(128, "normal mode.\n");
}

// Both sides' parts are from White's view, so they are added, not subtracted, before the blend.
// The columns turn hundredths into pawns: 150 prints as 1.50.
void ShowScoreRow(const char *label, const int parts[2][2], int phase) {
  int blend = BlendPhases(parts[white][0] + parts[black][0], parts[white][1] + parts[black][1], phase);
  printf("%s%s  |", label, FormatScoreText(blend, 1));
  printf("%10.2f%10.2f  |", parts[white][0] / 100.0, parts[white][1] / 100.0);
  printf("%10.2f%10.2f\n", parts[black][0] / 100.0, parts[black][1] / 100.0);
}

// Evaluation terms run alone on zeroed accumulators.
template <typename F>
void RunTerm(SearchBlock *block, int *parts, F term) {
  // The term adds to the block's accumulators, so clearing them first isolates its share. The
  // share is added to parts, which the caller must have zeroed.
  block->eval_mid = block->eval_end = 0;
  term();
  parts[0] += block->eval_mid;
  parts[1] += block->eval_end;
}

// Replaces the shared input_line, so the caller's own line is gone afterwards.
int RunCommandLine(SearchBlock *block, const char *text) {
  snprintf(input_line, input_line_size, "%s", text);
  return ExecuteCommandText(block);
}

// Sets up the root again at each call, because the board has changed since the last one. Clearing
// the key keeps pawn scores of the previous position from being taken for this one, and the wide
// window leaves no room for an early cut-off.
int SymmetryScore(SearchBlock *block) {
  root_side = wtm;
  PrepareRootEvaluation(block);
  block->pawn_cache.key = 0;
  return ScorePosition(block, 0, wtm, -99999, 99999);
}

}  // namespace

// A missing newline means either a line too long for the buffer or a last line without one; the
// loop handles both. With size 10 and a line of 15 characters, fgets takes 9 and the loop discards
// the other 6 and the newline, so the next call starts on a fresh line.
int ReadTestLine(FILE *file, char *line, int size) {
  if (!fgets(line, size, file)) return 0;
  size_t length = strlen(line);
  if (length && line[length - 1] == '\n')
    line[length - 1] = 0;
  else
    for (int c; (c = fgetc(file)) != EOF && c != '\n';) {
    }
  char *cr = strchr(line, '\r');
  if (cr) *cr = ' ';
  return 1;
}

// Phase 62 gives mg alone and phase 0 gives eg alone: mg 40, eg 10 at phase 31 gives (1240 + 310)
// / 62 = 25. The division truncates toward zero. Callers keep phase within 0 to 62, or one weight
// would turn negative.
int BlendPhases(int mg, int eg, int phase) { return (mg * phase + eg * (62 - phase)) / 62; }

void ResetSkillForNewGame() { skill_changed_this_game = 0; }

void ShowBookWeights() {
  printf("frequency (freq)..............%4.2f\n", book_weight_freq);
  printf("static evaluation (eval)......%4.2f\n", book_weight_eval);
  printf("learning (learn)..............%4.2f\n", book_weight_learn);
}

int CommandBookw(SearchBlock *) {
  if (arg_count < 2) {
    ShowBookWeights();
    return 1;
  }
  // Stays 0 when no number follows the name, so "bookw freq" alone sets that weight to 0. A number
  // that cannot be read leaves the weights as they were.
  double weight = 0;
  if (arg_count > 2 && !ReadDecimal(arg_words[2], 0, 1000, &weight)) return 1;
  float value = static_cast<float>(weight);
  if (!strcmp(arg_words[1], "freq")) book_weight_freq = value;
  if (!strcmp(arg_words[1], "eval")) book_weight_eval = value;
  if (!strcmp(arg_words[1], "learn")) book_weight_learn = value;
  return 1;
}

int CommandMode(SearchBlock *) {
  if (arg_count < 2) {
    EmitMessage(128, tournament_mode ? "tournament mode.\n" : "normal mode.\n");
    return 1;
  }
  if (!strcmp(arg_words[1], "tournament")) {
    tournament_mode = 1;
    EmitMessage(128, "use 'settc' command if a game is restarted after Quorin\n");
    EmitMessage(128, "has been terminated for any reason.\n");
    EmitMessage(128, "tournament mode.\n");
  } else if (!strcmp(arg_words[1], "normal")) {
    NormalMode();
  } else if (!strcmp(arg_words[1], "match")) {
    // Match play keeps learning at full weight but cuts frequency to a fifth of its normal value
    // and evaluation from 0.5 to 0.1.
    book_weight_learn = 1.0f;
    book_weight_freq = 0.2f;
    book_weight_eval = 0.1f;
    tournament_mode = 0;
    EmitMessage(128, "normal mode.\n");
  } else {
    printf("usage:  mode normal|tournament|match\n");
    NormalMode();
  }
  return 1;
}

int CommandComputer(SearchBlock *) {
  EmitMessage(128, "playing a computer!\n");
  computer_opponent = 1;
  accept_draws = 1;
  resign_threshold = 5;
  // Resign after four bad scores in a row instead of five.
  resign_count = 4;
  book_width = 1;
  time_usage = 0;
  // Without a separate book for computers the current books_file stays in use.
  if (computer_book_file) books_file = computer_book_file;
  return 1;
}

int CommandList(SearchBlock *) {
  // Splitting again also makes '=' a separator, so "book=name" arrives as the two words "book" and
  // "name" that the loop below expects.
  SplitKeepingPaths();
  int list = -1;
  if (arg_count >= 2)
    for (int i = 0; i < opponent_list_count; i++)
      if (!strcmp(arg_words[1], opponent_list_names[i])) list = i;
  if (list < 0) {
    printf("usage:  list AK|B|C|GM|IM|P|SP +name1 -name2 etc\n");
    return 1;
  }
  const char *list_name = opponent_list_names[list];
  OpponentEntry *entries = opponent_lists[list];
  if (arg_count == 2) {
    printf("%s List:\n", list_name);
    for (int i = 0; i < opponent_list_size; i++) {
      if (!entries[i].name) continue;
      printf("%s", entries[i].name);
      if (entries[i].book) printf("  book=%s", entries[i].book);
      if (entries[i].personality) printf("  personality=%s", entries[i].personality);
      printf("\n");
    }
    return 1;
  }
  // Set only by a '+' word for the SP list on this same line. While it is -1, "book" and
  // "personality" fall through to the error at the end of the chain.
  int added = -1;  // the SP entry that "book" and "personality" refer to
  for (int w = 2; w < arg_count; w++) {
    const char *word = arg_words[w];
    if (word[0] == '-') {
      for (int i = 0; i < opponent_list_size; i++)
        if (entries[i].name && !strcmp(entries[i].name, word + 1)) {
          FreeEntry(entries[i]);
          // The slot may be refilled by another player, so an index still pointing to it has to be
          // dropped.
          if (list == list_sp && special_player == i) special_player = -1;
          EmitMessage(128, "%s removed from %s list.\n", word + 1, list_name);
          break;
        }
    } else if (word[0] == '+') {
      for (int i = 0; i < opponent_list_size; i++)
        if (entries[i].name && !strcmp(entries[i].name, word + 1)) {
          EmitMessage(128, "Warning: %s is already in %s list.\n", word + 1, list_name);
          break;
        }
      int slot = -1;
      for (int i = 0; i < opponent_list_size && slot < 0; i++)
        if (!entries[i].name) slot = i;
      if (slot < 0) {
        EmitMessage(4095, "ERROR!  %s list is full at %d entries\n", list_name, opponent_list_size);
        continue;
      }
      entries[slot].name = CopyText(word + 1);
      EmitMessage(128, "%s added to %s list.\n", word + 1, list_name);
      if (list == list_sp) {
        special_player = slot;
        added = slot;
      }
    } else if (!strcmp(word, "clear")) {
      for (int i = 0; i < opponent_list_size; i++) FreeEntry(entries[i]);
      if (list == list_sp) special_player = -1;
    } else if (!strcmp(word, "book") && added >= 0 && w + 1 < arg_count) {
      const char *file = arg_words[++w];
      char path[path_setting_size + arg_word_size + 8];
      // The extension is added only when missing: "gm" and "gm.bin" both give book_path/gm.bin.
      snprintf(path, sizeof path, strstr(file, ".bin") ? "%s/%s" : "%s/%s.bin", book_path, file);
      // Opened just to prove that the file can be read before its path is stored. On failure the
      // command ends here: changes from earlier words stay, and later words are not looked at.
      FILE *probe = fopen(path, "rb");
      if (!probe) {
        EmitMessage(4095, "ERROR  book file %s can not be opened\n", path);
        return 1;
      }
      fclose(probe);
      // A second "book" for the same player replaces the first, whose copy would otherwise leak.
      free(entries[added].book);
      entries[added].book = CopyText(path);
    } else if (!strcmp(word, "personality") && added >= 0 && w + 1 < arg_count) {
      const char *file = arg_words[++w];
      char path[arg_word_size + 8];
      // Unlike a book, a personality name gets no directory in front, so it is taken relative to
      // the current directory unless it carries a path.
      snprintf(path, sizeof path, strstr(file, ".cpf") ? "%s" : "%s.cpf", file);
      FILE *probe = fopen(path, "r");
      if (!probe) {
        EmitMessage(4095, "ERROR  personality file %s can not be opened\n", path);
        return 1;
      }
      fclose(probe);
      free(entries[added].personality);
      entries[added].personality = CopyText(path);
    } else {
      EmitMessage(4095, "error, name must be preceeded by +/- flag.\n");
    }
  }
  return 1;
}

int CommandBook(SearchBlock *block) {
  // Neither '/' nor '=' separates words here, so both reach the book command inside its arguments.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
  return HandleBookCommand(block, arg_count, arg_words);
}

int CommandLearn(SearchBlock *) {
  if (arg_count != 2) return 1;
  if (MatchCommandWord("clear", arg_words[1])) {
    ClearBookLearning();
    return 1;
  }
  // Bit 1 is book learning and bit 2 result learning: "learn 3" enables both, "learn 2" only the
  // second, "learn 0" neither.
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &learning_flags)) return 1;
  EmitMessage(128, learning_flags & 1 ? "book learning enabled\n" : "book learning disabled\n");
  EmitMessage(128, learning_flags & 2 ? "result learning enabled\n" : "result learning disabled\n");
  return 1;
}

int CommandSkill(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  skill <1-100>\n");
    return 1;
  }
  if (skill_changed_this_game) {
    EmitMessage(4095, "ERROR:  skill can only be changed one time in a game\n");
    return 1;
  }
  int skill;
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &skill)) return 1;
  // An out-of-range value is reported and then treated as 100, so the terms return to their full
  // base values.
  if (skill < 1 || skill > 100) {
    EmitMessage(4095, "ERROR: skill range is 1-100 only\n");
    skill = 100;
  }
  skill_level = skill;
  EmitMessage(128, "skill level set to %d%%\n", skill);
  // Terms set by other means since the last scaling become the new base.
  if (!skill_base.saved || check_extension != skill_base.scaled[0] || null_move_reduction != skill_base.scaled[1] ||
      lmr_reduction != skill_base.scaled[2]) {
    skill_base.check_extension = check_extension;
    skill_base.null_move_reduction = null_move_reduction;
    skill_base.lmr_reduction = lmr_reduction;
    skill_base.saved = 1;
  }
  // Scaled, the terms keep to the ranges "personality" holds them to.
  check_extension = BoundToTermRange(1, skill_base.check_extension * skill / 100);
  null_move_reduction = BoundToTermRange(2, skill_base.null_move_reduction * skill / 100);
  lmr_reduction = BoundToTermRange(7, skill_base.lmr_reduction * skill / 100);
  skill_base.scaled[0] = check_extension;
  skill_base.scaled[1] = null_move_reduction;
  skill_base.scaled[2] = lmr_reduction;
  // Skill 100 does not use up the game's one change, so a reduced level can still be chosen after
  // it.
  if (skill != 100) skill_changed_this_game = 1;
  return 1;
}

int CommandScale(SearchBlock *) {
  if (arg_count < 2) return 1;
  int v;
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &v)) return 1;
  // The thousands pick the element and the rest is the value: 2150 stores 150 in element 1, and
  // 1150 stores 150 in element 0.
  if (v >= 2000)
    outside_passed_pawn[1] = v % 1000;
  else
    outside_passed_pawn[0] = v % 1000;
  return 1;
}

// 7 is the ASCII bell, so the terminal beeps where the character is printed; 0 is the silent
// value.
int CommandAlarm(SearchBlock *) {
  if (arg_count >= 2 && !strcmp(arg_words[1], "on"))
    alarm_char = 7;
  else if (arg_count >= 2 && !strcmp(arg_words[1], "off"))
    alarm_char = 0;
  else
    printf("usage:  alarm on|off\n");
  return 1;
}

int CommandSpeech(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  speech on|off\n");
    return 1;
  }
  if (!strcmp(arg_words[1], "on"))
    speech_enabled = 1;
  else if (!strcmp(arg_words[1], "off"))
    speech_enabled = 0;
  // Any other word leaves the flag alone, so this line then reports the current state.
  EmitMessage(4095, speech_enabled ? "Audio output enabled\n" : "Audio output disabled\n");
  return 1;
}

int CommandSwindle(SearchBlock *) {
  if (arg_count >= 2 && !strcmp(arg_words[1], "on"))
    swindle_mode = 1;
  else if (arg_count >= 2 && !strcmp(arg_words[1], "off"))
    swindle_mode = 0;
  else
    printf("usage:  swindle on|off\n");
  return 1;
}

int CommandShow(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  show book\n");
    return 1;
  }
  if (MatchCommandWord("book", arg_words[1])) {
    show_book = !show_book;
    EmitMessage(128, show_book ? "show book statistics\n" : "don't show book statistics\n");
  }
  return 1;
}

int CommandTrace(SearchBlock *) {
  EmitMessage(128, "Sorry, but I can't display traces unless compiled with -DTRACE\n");
  if (arg_count >= 2) {
    if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &iteration_banner)) return 1;
    EmitMessage(128, "trace=%d\n", iteration_banner);
  } else {
    printf("usage:  trace <depth>\n");
  }
  return 1;
}

// The order of the steps counts: root side and draw values before the root set-up, attack material
// before the terms, pawns before passed pawns, pieces before kings. Only the breakdown is cleared
// here; the block keeps what the terms wrote.
void ComputeScoreBreakdown(SearchBlock *block, ScoreBreakdown *out) {
  memset(out, 0, sizeof *out);
  const BoardState &p = block->position;
  block->ply_state[1] = block->ply_state[0];
  root_side = wtm;
  // The two values are opposite: with draw_score 20 the side to move gets 20 and the other side
  // -20.
  side_draw_value[wtm] = draw_score;
  side_draw_value[wtm ^ 1] = -draw_score;
  PrepareRootEvaluation(block);
  // Capped because promotions can raise the sum: 66 uncapped would give the endgame part a weight
  // of -4 in BlendPhases.
  int phase = p.piece_census[white][0] + p.piece_census[black][0];
  out->phase = phase > 62 ? 62 : phase;
  ComputeAttackMaterial(block);
  RunTerm(block, out->material, [&] { ScoreMaterial(block, wtm); });

  // Pawn structure side by side: a fresh entry, Black's part, then White's.
  block->all_pawns = p.side_boards[white][pawn] | p.side_boards[black][pawn];
  PawnEntry &cache = block->pawn_cache;
  memset(&cache, 0, sizeof cache);
  cache.key = p.pawn_hash_key;
  cache.open_files = 0xff;
  // Without pawns the three pawn results keep the zeros from the memset.
  if (block->all_pawns) {
    for (int side = black; side <= white; side++) {
      // Both sides add to the same entry, so a side's share is the change during its call. If the
      // entry goes from 0 to -12 for Black and then to 3 for White, Black's share is -12 and
      // White's 15.
      int mg = cache.mg_score, eg = cache.eg_score;
      ScorePawnStructure(block, side);
      out->groups[group_pawns][side][0] = cache.mg_score - mg;
      out->groups[group_pawns][side][1] = cache.eg_score - eg;
    }
    for (int side = black; side <= white; side++)
      if (cache.passed_files[side])
        RunTerm(block, out->groups[group_passed_pawns][side], [&] { ScorePassedPawns(block, side); });
    // A race is scored only when one side has no pieces left and the other has a passed pawn.
    if ((!p.piece_census[white][0] && cache.passed_files[black]) ||
        (!p.piece_census[black][0] && cache.passed_files[white])) {
      int parts[2] = {0, 0};
      RunTerm(block, parts, [&] { ScorePawnRaces(block, wtm); });
      out->pawn_races = parts[1];
    }
  }
  // Cleared before the piece terms and left alone until the king loop. That loop is separate so
  // that king safety is scored after both sides' pieces.
  block->king_tropism[black] = block->king_tropism[white] = 0;
  for (int side = black; side <= white; side++) {
    RunTerm(block, out->groups[group_knights][side], [&] { ScoreKnights(block, side); });
    RunTerm(block, out->groups[group_bishops][side], [&] { ScoreBishops(block, side); });
    RunTerm(block, out->groups[group_rooks][side], [&] { ScoreRooks(block, side); });
    RunTerm(block, out->groups[group_queens][side], [&] { ScoreQueens(block, side); });
  }
  for (int side = black; side <= white; side++)
    RunTerm(block, out->groups[group_kings][side], [&] { ScoreKingSafety(block, 0, side); });
  for (int side = black; side <= white; side++)
    RunTerm(block, out->groups[group_development][side], [&] { ScoreDevelopment(block, 0, side); });

  // The score comes back for the side to move, hence the sign change when Black moves. It is
  // computed as a whole and not summed from the groups, so the rows need not add up to it exactly.
  int total = ScorePosition(block, 0, wtm, -99999, 99999);
  out->total = wtm ? total : -total;
}

int CommandScore(SearchBlock *block) {
  ScoreBreakdown b;
  ComputeScoreBreakdown(block, &b);
  static const char *const labels[score_group_count] = {
      "pawns..........", "passed pawns...", "knights........", "bishops........",
      "rooks..........", "queens.........", "kings..........", "development....",
  };
  printf("note: scores are for the white side\n");
  printf("                 score  |  white mg  white eg  |  black mg  black eg\n");
  printf("material.......%s\n", FormatScoreText(BlendPhases(b.material[0], b.material[1], b.phase), 1));
  for (int g = 0; g < score_group_count; g++) ShowScoreRow(labels[g], b.groups[g], b.phase);
  printf("pawn races.....%s\n", FormatScoreText(BlendPhases(0, b.pawn_races, b.phase), 1));
  printf("               -------\n");
  printf("total..........%s\n", FormatScoreText(b.total, 1));
  fflush(stdout);
  return 1;
}

void RunEvalSymmetryTest(SearchBlock *block, const char *path) {
  FILE *file = fopen(path, "r");
  if (!file) {
    printf("file %s does not exist.\n", path);
    return;
  }
  // Scores at draw score 0, so that the mirrors see the same draw value.
  int saved_draw[2] = {side_draw_value[0], side_draw_value[1]};
  // Both values are put back at the end, so a new early exit from the loop must still reach that
  // code.
  side_draw_value[0] = side_draw_value[1] = 0;
  static char line[input_line_size], kept[input_line_size];
  while (ReadTestLine(file, line, input_line_size)) {
    // ReadTestLine's buffer is cut up by the splitting, and the report of a mismatch prints the
    // line whole.
    snprintf(kept, sizeof kept, "%s", line);
    arg_count = SplitIntoArguments(line, arg_words, " ;");
    if (!arg_count) continue;
    if (!strcmp(arg_words[0], "end")) break;
    // Copied now, because the mirror commands may reuse arg_words before the id is printed.
    char id[arg_word_size] = "";
    for (int i = 1; i + 1 < arg_count; i++)
      if (!strcmp(arg_words[i], "id")) {
        snprintf(id, sizeof id, "%s", arg_words[i + 1]);
        break;
      }
    ParseFenSetup(block, arg_count, arg_words, 0);
    // Castling rights would not survive a mirror that moves the king off its file, so they are
    // dropped for both sides before the first score.
    for (int ply = 0; ply < 2; ply++) block->ply_state[ply].castle_rights[0] = block->ply_state[ply].castle_rights[1] = 0;
    int s1 = SymmetryScore(block);
    RunCommandLine(block, "flop");
    int s2 = SymmetryScore(block);
    RunCommandLine(block, "flip");
    int s3 = SymmetryScore(block);
    RunCommandLine(block, "flop");
    int s4 = SymmetryScore(block);
    if (s1 == s2 && s1 == s3 && s1 == s4) continue;
    // Two flops cancel out and leave one flip standing; this one undoes it, so the board and wtm
    // printed below match the FEN line.
    RunCommandLine(block, "flip");
    printf("FEN = %s\n", kept);
    ShowBoardText(stdout, &block->position);
    if (id[0]) EmitMessage(4095, "id=%s  ", id);
    EmitMessage(4095, "wtm=%d  score=%d  %d (flop)  %d (flip)  %d (flop)\n", wtm, s1, s2, s3, s4);
  }
  fclose(file);
  side_draw_value[0] = saved_draw[0];
  side_draw_value[1] = saved_draw[1];
}

int CommandEvtest(SearchBlock *block) {
  SplitKeepingPaths();
  if (arg_count < 2) {
    printf("usage:  evtest <filename>\n");
    return 1;
  }
  // The test splits lines of its own into arg_words, which would overwrite the name.
  char path[arg_word_size];
  snprintf(path, sizeof path, "%s", arg_words[1]);
  RunEvalSymmetryTest(block, path);
  // The predicted move and the kept variation belong to the position that was on the board before
  // the test.
  ponder_move = 0;
  kept_pv.pathl = 0;
  kept_pv.iteration_mark = 0;
  return 1;
}
