#include "interface/annotate.h"
#include <cstdlib>
#include <cstring>
#include "core/eval_terms.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/number_text.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/pgn_reader.h"
#include "interface/session.h"
#include "interface/settings.h"

namespace {

// Lies outside the 0 and 1 of wtm, with which annotated_side is compared.
constexpr int both_sides = 2;
constexpr int nmoves_limit = 64;

struct Annotation {
  SearchBlock *block;
  int dialect;
  FILE *in, *out;
  const char *line_end;  // what the formats append where a line ends
  char colour[arg_word_size];
  int first_move, last_move;
  int margin;        // centipawns
  int time;          // centiseconds per search
  int nmoves;        // best moves searched besides the played one; < 0 without the early stop
  int base_depth;    // the "sd" setting when the command began
  int annotated_side;
  int comment_open;  // the last White move line was ended by a comment
  // A game from a set-up position counts its moves from 1 inside, as
  // "setboard" leaves it, and numbers them in the text from its FEN tag's
  // move number: number_offset is that number less 1.
  int set_up;
  int number_offset;
  char fen[pgn_fen_size];  // the FEN tag written: the set-up position, the clock and the move number
  PvRecord played_line;
  PvRecord lines[nmoves_limit];
  int scores[nmoves_limit];
  int searched;      // entries of lines[] that count
  int first_depth;   // depth of the first all-moves search of the last annotated move
};

// Colour words have at most two letters, so a longer word is taken as part of a player's name.
bool IsPlayerName(const char *colour) { return strlen(colour) > 2; }

// Text of the command line shown in a comment: a PGN comment cannot hold '}'.
const char *CommentText(const Annotation &a, const char *text) {
  if (a.dialect != dialect_pgn) return EscapeText(a.dialect, text);
  // The static copy holds only until the next call, so its text must be written out before that.
  static char kept[arg_word_size];
  snprintf(kept, sizeof kept, "%s", text);
  for (char *c = kept; *c; c++)
    if (*c == '}') *c = ')';
  return kept;
}

// The note that says which moves are annotated; braces around it outside LaTeX.
void WriteColourNote(const Annotation &a, const char *open, const char *close) {
  const char *colour = a.colour;
  if (!IsPlayerName(colour) && (!strcmp(colour, "bw") || !strcmp(colour, "wb")))
    fprintf(a.out, "%sannotating both black and white moves.%s%s\n", open, close, a.line_end);
  else if (!IsPlayerName(colour) && strchr(colour, 'b'))
    fprintf(a.out, "%sannotating only black moves.%s%s\n", open, close, a.line_end);
  else if (!IsPlayerName(colour) && strchr(colour, 'w'))
    fprintf(a.out, "%sannotating only white moves.%s%s\n", open, close, a.line_end);
  else
    fprintf(a.out, "%sannotating for player %s%s%s\n", open, CommentText(a, colour), close, a.line_end);
}

// The move number as the game text shows it.
int ShownMoveNumber(const Annotation &a) { return move_number + a.number_offset; }

// Splits text at blanks into at most limit words (text is changed).
int SplitFenFields(char *text, char **words, int limit) {
  int count = 0;
  for (char *word = strtok(text, " \t"); word && count < limit; word = strtok(nullptr, " \t")) words[count++] = word;
  return count;
}

// The start of a game set up by its FEN tag: the move number and clock of
// the tag's fifth and sixth fields (missing or unreadable: 0 and move 1).
void ReadSetUpNumbers(Annotation &a) {
  // A FEN tag refused by "setboard" falls back to the normal start: the
  // game is then an ordinary one, numbered from 1.
  a.set_up = setup_fen[0] && strcmp(setup_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  a.number_offset = 0;
  a.fen[0] = 0;
  if (!a.set_up) return;
  char fields[pgn_fen_size];
  snprintf(fields, sizeof fields, "%s", pgn_fen_tag);
  char *words[8];
  int count = SplitFenFields(fields, words, 8);
  i64 clock = 0, number = 1;
  if (count > 4) ParseInteger(words[4], 0, INT32_MAX, &clock);
  if (count > 5) ParseInteger(words[5], 1, move_number_limit, &number);
  a.number_offset = static_cast<int>(number) - 1;
  // The position's own fields with single blanks (no castling shows as " -").
  char position[pgn_fen_size];
  snprintf(position, sizeof position, "%s", setup_fen);
  char *parts[4];
  int part_count = SplitFenFields(position, parts, 4);
  int length = 0;
  for (int i = 0; i < part_count; i++)
    length += snprintf(a.fen + length, sizeof a.fen - length, "%s ", parts[i]);
  snprintf(a.fen + length, sizeof a.fen - length, "%d %d", static_cast<int>(clock), static_cast<int>(number));
}

void WriteGameHeader(const Annotation &a) {
  FILE *out = a.out;
  const char *end = a.line_end;
  if (a.dialect == dialect_latex) {
    auto t = [](const char *text) { return EscapeText(dialect_latex, text); };
    fprintf(out, "\\textbf{\\sc %s %s -- %s %s}%s\n", t(pgn_white), t(pgn_white_elo), t(pgn_black), t(pgn_black_elo),
            end);
    fprintf(out, "{\\em %s, %s}%s\n", t(pgn_site), t(pgn_date), end);
    fprintf(out, "{\\small %s, Round: %s}%s\n", t(pgn_event), t(pgn_round), end);
    fprintf(out, "\\begin{mainline}{%s}{Quorin v%s}\n", t(game_result), version_text);
    // The typeset moves start from the board shown here.
    if (a.set_up) WriteLatexDiagram(a.block, wtm, out);
    return;
  }
  const struct {
    const char *name;
    const char *value;
  } tags[] = {{"Event", pgn_event}, {"Site", pgn_site},         {"Date", pgn_date},
              {"Round", pgn_round}, {"White", pgn_white},       {"WhiteElo", pgn_white_elo},
              {"Black", pgn_black}, {"BlackElo", pgn_black_elo}, {"Result", game_result}};
  for (const auto &tag : tags) fprintf(out, "[%s \"%s\"]%s\n", tag.name, EscapeText(a.dialect, tag.value), end);
  if (a.set_up) {
    fprintf(out, "[SetUp \"1\"]%s\n", end);
    fprintf(out, "[FEN \"%s\"]%s\n", EscapeText(a.dialect, a.fen), end);
  }
  fprintf(out, "[Annotator \"Quorin v%s\"]%s\n", version_text, end);
  WriteColourNote(a, "{", "}");
  fprintf(out, "{using a scoring margin of %s pawns.}%s\n", FormatKibitzScore(a.margin, white), end);
  fprintf(out, "{search time limit is %s}%s\n%s\n", FormatShortTime(static_cast<u32>(a.time)), end, end);
}

void WriteGameEnd(Annotation &a) {
  fprintf(a.out, "\n       %s %s\n", EscapeText(a.dialect, game_result), a.line_end);
  if (a.dialect == dialect_html) fprintf(a.out, "%s\n", a.line_end);
  if (a.dialect != dialect_latex) return;
  WriteLatexDiagram(a.block, wtm, a.out);
  fprintf(a.out, "\\end{mainline}\n");
  fprintf(a.out, "\\begin{flushright}{\\small ");
  WriteColourNote(a, "", "");
  fprintf(a.out, "using a scoring margin of %s pawns.%s\n", FormatKibitzScore(a.margin, white), a.line_end);
  fprintf(a.out, "search time limit is %s%s\n", FormatShortTime(static_cast<u32>(a.time)), a.line_end);
  fprintf(a.out, " } \\end{flushright}");
}

// The side the colour word selects for this game; -1 after the message.
int AnnotatedSide(const Annotation &a) {
  // A name matches as a case-sensitive part of the tag. White is tried first, so a word found in
  // both tags selects White. The tags of the game must have been read before this runs.
  const char *colour = a.colour;
  if (!IsPlayerName(colour)) {
    if (!strcmp(colour, "w")) return white;
    if (!strcmp(colour, "b")) return black;
    if (!strcmp(colour, "wb") || !strcmp(colour, "bw")) return both_sides;
    EmitMessage(4095, "invalid color specification, retry\n");
    return -1;
  }
  if (strstr(pgn_white, colour)) return white;
  if (strstr(pgn_black, colour)) return black;
  EmitMessage(4095, "Player name doesn't match any PGN name tag, retry\n");
  return -1;
}

// Closes the gap and keeps the order: taking entry 1 out of 5 moves 5 - 1 - 1 = 3 entries down. A
// move that is not listed changes nothing.
void RemoveRootMove(PackedMove move) {
  for (int i = 0; i < root_list_count; i++) {
    if (root_list[i].move != move) continue;
    memmove(&root_list[i], &root_list[i + 1], sizeof root_list[0] * (root_list_count - i - 1));
    root_list_count--;
    return;
  }
}

int SearchRoot(Annotation &a, int root_list_ready) {
  // A list kept from the search before starts as a fresh one would.
  if (root_list_ready && root_list_count > 0) {
    for (int i = 0; i < root_list_count; i++) root_list[i].flags &= root_reducible;
    root_list[0].flags = 0;
  }
  a.block->ply_state[1] = a.block->ply_state[0];
  // Scores from separate searches are compared with each other, so results stored by an earlier
  // one, made with other root moves, must not flow into this one.
  EmptyHashTables();
  return RunIterativeDeepening(wtm, 4, root_list_ready);
}

void WriteVariation(Annotation &a, const PvRecord &line, int score) {
  int depth = line.iteration_mark;
  const char *score_text = FormatKibitzScore(score, wtm);
  // The variation's move numbers are the game text's.
  int saved_number = move_number;
  move_number = ShownMoveNumber(a);
  const char *moves = FormatVariationText(a.block, wtm, &line);
  move_number = saved_number;
  const char *symbol = MapScoreToSymbol(score, wtm, a.dialect != dialect_pgn, a.dialect == dialect_latex);
  if (a.dialect == dialect_latex)
    fprintf(a.out, "   \\begin{variation}\\{%d:%s\\} %s %s\n   \\end{variation}\n", depth, score_text, moves, symbol);
  else
    fprintf(a.out, "                ({%d:%s} %s %s)%s\n", depth, score_text, moves, symbol, a.line_end);
}

// Searches the position before the played move and writes the comment
// when a move scores clearly better than the played one.
void AnnotateMove(Annotation &a, PackedMove played) {
  thinking = 1;
  PrepareRootMoves(wtm);
  // Both limits are set anew, because the rounds for an earlier move may have left the tripled
  // time and another depth behind.
  depth_limit = a.base_depth;
  fixed_search_time = a.time;
  // This start value lies so far down that the stop test below cannot succeed until the played
  // move has been scored.
  int played_found = 0, played_score = -999999;
  a.played_line.pathl = a.played_line.iteration_mark = 0;
  int count = abs(a.nmoves) < nmoves_limit ? abs(a.nmoves) : nmoves_limit;
  a.searched = 0;
  // A round takes its best move off the root list, so the next one finds the best among the rest;
  // an emptied list ends the loop.
  for (int i = 0; i < count; i++) {
    // Later rounds get three times the time but go no deeper than the first one reached, which
    // keeps their scores comparable.
    if (i > 0) {
      fixed_search_time = 3 * a.time;
      depth_limit = a.lines[0].iteration_mark;
    }
    EmitMessage(4095, "\n              Searching all legal moves.");
    EmitMessage(4095, "----------------------------------\n");
    a.scores[i] = SearchRoot(a, 1);
    a.lines[i] = a.block->pv_paths[0];
    if (i == 0) a.first_depth = a.lines[0].iteration_mark;
    a.searched = i + 1;
    PackedMove best = a.lines[i].pathl ? a.lines[i].moves[1] : 0;
    if (best == played) {
      a.played_line = a.lines[i];
      played_score = a.scores[i];
      played_found = 1;
    }
    RemoveRootMove(best);
    if (root_list_count == 0) break;
    // Lines that do not beat the played move by the margin are not listed. With margin 30, a first
    // score of 50 and the played move second at 10, the test 10 < 40 stops here with searched at
    // 1. A negative margin or a negative nmoves turns this stop off.
    if (a.margin >= 0 && a.nmoves > 0 && a.scores[i] < played_score + a.margin) {
      a.searched = i;
      break;
    }
  }
  if (!played_found) {
    EmitMessage(4095, "\n              Searching only the move played in game.");
    EmitMessage(4095, "--------------------\n");
    root_list[0].move = played;
    root_list[0].flags = 0;
    root_list[0].subtree_nodes = 0;
    root_list_count = 1;
    only_root_move = played;
    depth_limit = a.lines[0].iteration_mark;
    // If the first search ended at the sd depth, the normal time is kept; otherwise the played
    // move gets the tripled time to reach the same depth.
    fixed_search_time = depth_limit == a.base_depth ? a.time : 3 * a.time;
    played_score = SearchRoot(a, 1);
    a.played_line = a.block->pv_paths[0];
    only_root_move = 0;
    depth_limit = a.base_depth;
    fixed_search_time = a.time;
  }
  thinking = 0;
  const PvRecord &best = a.lines[0];
  // A comment needs a played line of depth 2 or more and a best score that exceeds the played
  // score by more than the margin: 50 against 10 with margin 30 passes, since 50 > 40. A negative
  // margin lets equal scores pass, so with -1 a comment appears even when the played move was
  // best.
  if (a.played_line.iteration_mark < 2 || a.played_line.pathl == 0 || a.scores[0] <= played_score + a.margin ||
      (best.moves[1] == a.played_line.moves[1] && a.margin >= 0 && a.nmoves == 1))
    return;
  // White's move was written without a line end, so the line is ended here; comment_open then
  // makes WriteMoveText repeat the number for Black.
  if (wtm) {
    fprintf(a.out, "%s\n", a.line_end);
    a.comment_open = 1;
  }
  if (a.dialect == dialect_html) WriteHtmlDiagram(a.block, wtm, a.out);
  if (a.dialect == dialect_latex) WriteLatexDiagram(a.block, wtm, a.out);
  WriteVariation(a, a.played_line, played_score);
  for (int i = 0; i < a.searched; i++)
    if (a.lines[i].pathl && a.lines[i].moves[1] != played) WriteVariation(a, a.lines[i], a.scores[i]);
  if (a.dialect == dialect_html) fprintf(a.out, "<br>\n");
}

// A move of a source variation or comment, searched alone.
void SearchSuggestion(Annotation &a, PackedMove move) {
  thinking = 1;
  EmitMessage(4095, "\n              Searching only the move suggested.");
  EmitMessage(4095, "--------------------\n");
  only_root_move = move;
  fixed_search_time = 3 * a.time;
  depth_limit = a.first_depth;
  // AnnotateMove may have left a shortened root list, so this search is told that none is ready.
  int score = SearchRoot(a, 0);
  fixed_search_time = a.time;
  depth_limit = a.base_depth;
  only_root_move = 0;
  thinking = 0;
  const PvRecord line = a.block->pv_paths[0];
  if (line.iteration_mark < 2 || line.pathl < 1) return;
  if (wtm && !a.comment_open) {
    fprintf(a.out, "%s\n", a.line_end);
    a.comment_open = 1;
  }
  fprintf(a.out, "                ({suggested %d:%s}", line.iteration_mark, FormatKibitzScore(score, wtm));
  // The moves one by one, without the move numbers of FormatVariationText.
  SearchBlock *block = a.block;
  block->ply_state[1] = block->ply_state[0];
  int to_move = wtm;
  for (int ply = 1; ply <= line.pathl; ply++) {
    fprintf(a.out, " %s", FormatMoveSan(block, line.moves[ply], ply, to_move));
    ApplyMove(block, ply, line.moves[ply], to_move);
    to_move ^= 1;
  }
  // Taken back last move first, with to_move turned to the mover before each call. The block must
  // be at the game position again, because AnnotateGame applies the played move to it next.
  for (int ply = line.pathl; ply >= 1; ply--) {
    to_move ^= 1;
    RetractMove(block, ply, line.moves[ply], to_move);
  }
  fprintf(a.out, " %s)%s\n", MapScoreToSymbol(score, wtm, a.dialect != dialect_pgn, a.dialect == dialect_latex),
          a.line_end);
}

void WriteMoveText(Annotation &a, const char *san) {
  int number = ShownMoveNumber(a);
  if (a.comment_open)
    fprintf(a.out, "%3d.%s%8s\n", number, wtm ? "" : "     ...", san);
  else if (wtm)
    fprintf(a.out, "%3d.%8s", number, san);
  else
    fprintf(a.out, "%8s\n", san);
  a.comment_open = 0;
}

// One game from its tags on; token is the reader's last result, and the
// reader's next token (a tag or the end) is returned. false: the command ends.
bool AnnotateGame(Annotation &a, int *token) {
  SearchBlock *block = a.block;
  ponder_move = 0;
  EmptyKeptPv();
  a.played_line.pathl = a.played_line.iteration_mark = 0;
  block->pv_paths[0].pathl = block->pv_paths[0].iteration_mark = 0;
  a.comment_open = 0;
  // A FEN tag of the game before must not set up this one.
  setup_fen[0] = 0;
  SetupStartPosition(block);
  block->ply_state[1] = block->ply_state[0];
  move_number = 1;
  wtm = 1;
  while (*token == pgn_token_tag) *token = FetchPgnToken(a.in, pgn_mode_moves);
  if (*token == pgn_token_end) return false;
  ReadSetUpNumbers(a);
  WriteGameHeader(a);
  a.annotated_side = AnnotatedSide(a);
  if (a.annotated_side < 0) return false;
  // A first move by Black has its number in front, as after a comment.
  if (!wtm) a.comment_open = 1;
  for (;;) {
    fflush(a.out);
    if (*token != pgn_token_move) break;
    PackedMove move = ParsePgnMoveToken(block, input_line, 0, wtm);
    if (move < 1) break;
    char san[32];
    snprintf(san, sizeof san, "%s", FormatMoveSan(block, move, 0, wtm));
    WriteGameHistorySlot(2 * move_number - wtm - 1, san);
    EmitMessage(4095, "%s(%d): %s\n", wtm ? "White" : "Black", ShownMoveNumber(a), san);
    WriteMoveText(a, san);
    if (ShownMoveNumber(a) >= a.first_move && ShownMoveNumber(a) <= a.last_move &&
        (a.annotated_side == both_sides || a.annotated_side == wtm))
      AnnotateMove(a, move);
    for (;;) {
      *token = FetchPgnToken(a.in, pgn_mode_suggestions);
      if (*token != pgn_token_suggestion) break;
      char text[64];
      snprintf(text, sizeof text, "%.63s", input_line);
      PackedMove suggested = ParseMoveText(block, text, 0, wtm, 1, 0);
      if (suggested) SearchSuggestion(a, suggested);
    }
    if (a.comment_open && a.dialect != dialect_latex) fprintf(a.out, "%s\n", a.line_end);
    ApplyRootMove(block, move, wtm);
    wtm ^= 1;
    if (wtm) move_number++;
  }
  WriteGameEnd(a);
  // What is left of a game that ended early is read up to the next tag.
  while (*token != pgn_token_tag && *token != pgn_token_end) *token = FetchPgnToken(a.in, pgn_mode_moves);
  return true;
}

// The moves word: "N" from move N on, "N-M" moves N to M.
bool ParseMoveRange(const char *text, int *first, int *last) {
  // Both 12 and 12- run to 999, the value set before the numbers are read; 12-20 replaces it with
  // 20.
  char start[arg_word_size];
  snprintf(start, sizeof start, "%s", text);
  char *dash = strchr(start, '-');
  if (dash) *dash = 0;
  *last = 999;
  if (!ReadInteger(start, 0, move_number_limit, first)) return false;
  return !dash || !dash[1] || ReadInteger(dash + 1, 0, move_number_limit, last);
}

}  // namespace

void AnnotateGameFile(SearchBlock *block) {
  Annotation a{};
  a.block = block;
  a.dialect = !strcmp(arg_words[0], "annotateh") ? dialect_html : !strcmp(arg_words[0], "annotatet") ? dialect_latex
                                                                                                      : dialect_pgn;
  static const char *const extensions[3] = {".can", ".html", ".tex"};
  static const char *const line_ends[3] = {"", "<br>", "\\\\"};
  a.line_end = line_ends[a.dialect];
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
  if (arg_count < 6) {
    printf("usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n");
    return;
  }
  // The numbers first: a bad one leaves no output file behind.
  double margin, seconds;
  a.nmoves = 1;
  if (!ParseMoveRange(arg_words[3], &a.first_move, &a.last_move) || !ReadDecimal(arg_words[4], -100, 100, &margin) ||
      !ReadDecimal(arg_words[5], 0, per_move_limit_cs / 100, &seconds) ||
      (arg_count > 6 && !ReadInteger(arg_words[6], -nmoves_limit, nmoves_limit, &a.nmoves))) {
    return;
  }
  a.in = fopen(arg_words[1], "r");
  if (!a.in) {
    EmitMessage(4095, "unable to open %s for input\n", arg_words[1]);
    return;
  }
  char out_name[arg_word_size + 8];
  snprintf(out_name, sizeof out_name, "%s%s", arg_words[1], extensions[a.dialect]);
  a.out = fopen(out_name, "w");
  if (!a.out) {
    EmitMessage(4095, "unable to open %s for output\n", out_name);
    fclose(a.in);
    return;
  }
  if (a.dialect == dialect_html) WriteHtmlHeader(out_name, a.out);
  if (a.dialect == dialect_latex) WriteLatexPreamble(a.out);

  snprintf(a.colour, sizeof a.colour, "%s", arg_words[2]);
  a.margin = static_cast<int>(margin * pawn_value);
  a.time = static_cast<int>(seconds * 100);
  if (a.nmoves == 0) a.nmoves = 1;
  annotating = 1;
  int saved_swindle = swindle_mode;
  swindle_mode = 0;
  ponder_enabled = 0;
  a.base_depth = depth_limit;
  FetchPgnToken(nullptr, pgn_mode_moves);
  pgn_tags_per_game = 1;
  int token = FetchPgnToken(a.in, pgn_mode_moves);
  while (token != pgn_token_end)
    if (!AnnotateGame(a, &token)) break;
  // One trailer closes the document, after the last game.
  if (a.dialect == dialect_html) WriteHtmlTrailer(a.out);
  if (a.dialect == dialect_latex) WriteLatexTrailer(a.out);
  pgn_tags_per_game = 0;
  fclose(a.in);
  fclose(a.out);
  fixed_search_time = 0;
  depth_limit = a.base_depth;
  swindle_mode = saved_swindle;
  annotating = 0;
}

int CommandAnnotate(SearchBlock *block) {
  if (thinking || pondering) return 2;
  CommandRunsToEnd runs_to_end;
  AnnotateGameFile(block);
  return 1;
}
