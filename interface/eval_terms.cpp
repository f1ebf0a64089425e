/*
 * Gives the search and evaluation variables numbers through a table of pointers, so that one
 * command can list, set, save and load them. CommandPersonality reads the split words in arg_words
 * and passes a term number to SetEvalTerm, which checks count and range, writes through the
 * table's pointer and has TermChanged refresh derived data. A saved file is a list of such
 * commands: LoadPersonalityFile runs its lines through the command interpreter, so loaded values
 * meet the same checks as typed ones. Files may load other files, tracked on a small stack.
 * Loading overwrites the shared input_line and arg_words, so anything needed afterwards must be
 * copied first.
 */
#include "interface/eval_terms.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/input.h"
#include "interface/session.h"
#include "platform/platform.h"

int personality_loading;

namespace {

// The first int of a term's variable, whatever its dimensions.
template <typename T, size_t n>
constexpr int *Flat(T (&values)[n]) {
  // Peels off one dimension per call: int[2][2][64] becomes int[2][64], then int[64], whose first
  // element is the result. The test has to be made at compile time, because Flat(values[0]) has no
  // matching overload once the elements are plain ints.
  if constexpr (std::is_same_v<T, int>)
    return values;
  else
    return Flat(values[0]);
}

}  // namespace

// Slot number = term number; the slots past 113 are empty.
EvalTerm eval_terms[eval_term_slots] = {
    /*   0 */ {"search options                       ", term_heading, 0, nullptr},
    /*   1 */ {"check extension                      ", term_single, 0, &check_extension},
    /*   2 */ {"null-move reduction                  ", term_single, 0, &null_move_reduction},
    /*   3 */ {"razoring margin                      ", term_single, 0, &razoring_margin},
    /*   4 */ {"futility margin                      ", term_single, 0, &futility_margin},
    /*   5 */ {"extended futility margin             ", term_single, 0, &extended_futility_margin},
    /*   6 */ {"LMR min distance to frontier         ", term_single, 0, &lmr_min_distance},
    /*   7 */ {"LMR reduction                        ", term_single, 0, &lmr_reduction},
    /*   8-9 */ {}, {},
    /*  10 */ {"raw piece values                     ", term_heading, 0, nullptr},
    /*  11 */ {"pawn value                           ", term_single, 0, &pawn_value},
    /*  12 */ {"knight value                         ", term_single, 0, &knight_value},
    /*  13 */ {"bishop value                         ", term_single, 0, &bishop_value},
    /*  14 */ {"rook value                           ", term_single, 0, &rook_value},
    /*  15 */ {"queen value                          ", term_single, 0, &queen_value},
    /*  16-19 */ {}, {}, {}, {},
    /*  20 */ {"miscellaneous scoring values         ", term_heading, 0, nullptr},
    /*  21 */ {"bad trade bonus/penalty              ", term_single, 0, &bad_trade_bonus},
    /*  22 */ {"wtm bonus                            ", term_pair, 2, Flat(wtm_bonus)},
    /*  23 */ {"draw score                           ", term_single, 0, &draw_score},
    /*  24 */ {"skill level setting                  ", term_single, 0, &skill_level},
    /*  25-29 */ {}, {}, {}, {}, {},
    /*  30 */ {"pawn evaluation                      ", term_heading, 0, nullptr},
    /*  31 */ {"pawn piece/square table (white)      ", term_sided_board, 256, Flat(pawn_square_table)},
    /*  32 */ {"connected passed pawn [rank]         ", term_pair, 2, Flat(connected_passed_pawn)},
    /*  33 */ {"passed pawn [rank]                   ", term_rank_pair, 32, Flat(passed_pawn_value)},
    /*  34 */ {"blockading a passed pawn [rank]      ", term_rank_pair, 32, Flat(blockading_passed_pawn)},
    /*  35 */ {"pawn duo                             ", term_pair, 2, Flat(pawn_duo)},
    /*  36 */ {"pawn isolated                        ", term_pair, 2, Flat(pawn_isolated)},
    /*  37 */ {"pawn weak                            ", term_pair, 2, Flat(pawn_weak)},
    /*  38 */ {"pawn can promote                     ", term_single, 0, &pawn_can_promote},
    /*  39 */ {"split passed pawn bonus              ", term_pair, 2, Flat(split_passed_pawn)},
    /*  40 */ {"outside passed pawn                  ", term_pair, 2, Flat(outside_passed_pawn)},
    /*  41 */ {"hidden passed pawn                   ", term_pair, 2, Flat(hidden_passed_pawn)},
    /*  42 */ {"doubled pawn                         ", term_pair, 2, Flat(doubled_pawn)},
    /*  43-49 */ {}, {}, {}, {}, {}, {}, {},
    /*  50 */ {"knight scoring                       ", term_heading, 0, nullptr},
    /*  51 */ {"knight piece/square table (white)    ", term_sided_board, 256, Flat(knight_square_table)},
    /*  52 */ {"knight outpost [square]              ", term_board_pair, 128, Flat(knight_outpost)},
    /*  53 */ {"knight king tropism [distance]       ", term_vector, 8, Flat(knight_king_tropism)},
    /*  54 */ {"knight mobility                      ", term_vector, 4, Flat(knight_mobility)},
    /*  55-59 */ {}, {}, {}, {}, {},
    /*  60 */ {"bishop scoring                       ", term_heading, 0, nullptr},
    /*  61 */ {"bishop piece/square table (white)    ", term_sided_board, 256, Flat(bishop_square_table)},
    /*  62 */ {"bishop king tropism [distance]       ", term_vector, 8, Flat(bishop_king_tropism)},
    /*  63 */ {"bishop mobility/square table         ", term_vector, 4, Flat(bishop_mobility)},
    /*  64 */ {"bishop mobility/square (pair)        ", term_vector, 4, Flat(bishop_pair_mobility)},
    /*  65 */ {"bishop with wing pawns               ", term_pair, 2, Flat(bishop_wing_pawns)},
    /*  66 */ {"bishop trapped                       ", term_single, 0, &bishop_trapped},
    /*  67-69 */ {}, {}, {},
    /*  70 */ {"rook scoring                         ", term_heading, 0, nullptr},
    /*  71 */ {"rook open file [2[[9][8]             ", term_file_rows, 144, Flat(rook_open_file)},
    /*  72 */ {"rook king tropism [distance]         ", term_vector, 8, Flat(rook_king_tropism)},
    /*  73 */ {"rook mobility/square table           ", term_vector, 4, Flat(rook_mobility)},
    /*  74 */ {"rook half open file                  ", term_pair, 2, Flat(rook_half_open_file)},
    /*  75 */ {"rook on 7th                          ", term_pair, 2, Flat(rook_on_7th)},
    /*  76 */ {"rook behind passed pawn              ", term_pair, 2, Flat(rook_behind_passed_pawn)},
    /*  77 */ {"rook trapped                         ", term_single, 0, &rook_trapped},
    /*  78-79 */ {}, {},
    /*  80 */ {"queen scoring                        ", term_heading, 0, nullptr},
    /*  81 */ {"queen piece/square table (white)     ", term_sided_board, 256, Flat(queen_square_table)},
    /*  82 */ {"queen king tropism [distance]        ", term_vector, 8, Flat(queen_king_tropism)},
    /*  83-89 */ {}, {}, {}, {}, {}, {}, {},
    /*  90 */ {"king scoring                         ", term_heading, 0, nullptr},
    /*  91 */ {"king piece/square normal             ", term_board_pair, 128, Flat(king_square_normal)},
    /*  92 */ {"king piece/square kside pawns        ", term_board_pair, 128, Flat(king_square_kside)},
    /*  93 */ {"king piece/square qside pawns        ", term_board_pair, 128, Flat(king_square_qside)},
    /*  94 */ {"king safety pawn-shield vector       ", term_vector, 16, Flat(king_safety_pawn_shield)},
    /*  95 */ {"king safety tropism vector           ", term_vector, 16, Flat(king_safety_tropism)},
    /*  96 */ {"king safe open file [file]           ", term_vector, 8, Flat(king_safe_open_file)},
    /*  97 */ {"king safe half-open file [file]      ", term_vector, 8, Flat(king_safe_half_open_file)},
    /*  98 */ {"king king tropism (endgame)          ", term_single, 0, &king_king_tropism},
    /*  99 */ {"king safety trojan horse threat      ", term_single, 0, &king_safety_trojan_threat},
    /* 100-109 */ {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    /* 110 */ {"development scoring                  ", term_heading, 0, nullptr},
    /* 111 */ {"development thematic                 ", term_single, 0, &development_thematic},
    /* 112 */ {"development losing castle rights     ", term_single, 0, &development_losing_castle},
    /* 113 */ {"development not castled              ", term_single, 0, &development_not_castled},
};

namespace {

// Ends in its own newline, so the title line in ListEvalTerms follows it directly.
const char heading_rule[] = "==================================================\n";
// The left copy is padded to 41 columns when printed, which puts the second set of letters under
// the right-hand board.
const char file_letters[] = "      a   b   c   d   e   f   g   h";
// Each board is 41 columns wide: the row label and eight values.
const char board_rule[] = "  ---------------------------------------";

// A value takes four columns, blank included, as long as it has at most three characters; -120
// takes five and shifts the rest of its row.
void ShowValues(FILE *stream, const int *values, int count) {
  for (int i = 0; i < count; i++) fprintf(stream, "%3d ", values[i]);
}

// Two boards side by side, rank 8 first; row r of a board is values[8 r ..].
void ShowBoardRows(FILE *stream, const int *mg, const int *eg, int rows, int width) {
  // Counts down so that the highest row is printed first. With 8 rows and width 8 the first line
  // shows values[56..63].
  for (int row = rows - 1; row >= 0; row--) {
    // Eight rows are ranks and are labelled 1 to 8. Any other number of rows is labelled from 0,
    // so the nine rows of the rook open file term read 0 to 8.
    fprintf(stream, "  |  %d  |", row + (rows == 8 ? 1 : 0));
    ShowValues(stream, mg + row * width, width);
    fprintf(stream, "  |  %d  |", row + (rows == 8 ? 1 : 0));
    ShowValues(stream, eg + row * width, width);
    fprintf(stream, "\n");
  }
  fprintf(stream, "%s%s\n", board_rule, board_rule);
  fprintf(stream, "%-41s%s\n", file_letters, file_letters);
}

// Words of the line split again without '/', so that file names keep
// their directories.
void SplitKeepingPaths() { arg_count = SplitIntoArguments(input_line, arg_words, " \t;="); }

// name plus ".cpf" unless the name already has it; 0 when too long.
int PersonalityFileName(const char *word, char *path, size_t size) {
  // snprintf returns the length the whole name would need, so a result of size or more means it
  // was cut. "quiet" becomes "quiet.cpf"; a word with ".cpf" anywhere in it is taken as it stands.
  int written = snprintf(path, size, strstr(word, ".cpf") ? "%s" : "%s.cpf", word);
  return written >= 0 && (size_t)written < size;
}

void PrintPersonalityUsage() { printf("usage:  personality list|load <file>|save <file>|<term> <values>\n"); }

// Files being loaded, outermost first, by identity (0 in known when the
// system did not tell it).
constexpr int personality_depth_limit = 16;
struct LoadingFile {
  FileIdentity identity;
  int known;
};
// Used as a stack: entries 0 to loading_depth - 1 are the files open now. LoadPersonalityFile
// pushes an entry once its checks have passed and pops it when the file ends.
LoadingFile loading_files[personality_depth_limit];
int loading_depth;

// Compares identities, not names, so the same file reached by another path is still recognised. An
// entry whose identity is not known matches nothing; for such files the depth limit is what ends a
// loop.
int BeingLoaded(const FileIdentity &identity) {
  for (int i = 0; i < loading_depth; i++)
    if (loading_files[i].known && SameFileIdentity(loading_files[i].identity, identity)) return 1;
  return 0;
}

// One line of at most 4,095 characters; the rest of a longer line is
// dropped. 0 at the end of the file.
int ReadPersonalityLine(FILE *file, char *line, int size) {
  if (!fgets(line, size, file)) return 0;
  // The length test guards line[length - 1] against an empty string, which fgets can leave when a
  // line starts with a zero byte.
  size_t length = strlen(line);
  if (length && line[length - 1] == '\n') {
    line[length - 1] = 0;
  } else {
    // An int, not a char, so that EOF stays distinct from every byte value. A last line without a
    // newline also comes here: the loop meets EOF at once and the line is still returned.
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  return 1;
}

// Terms whose values the pawn entries hold.
bool TermInPawnEntries(int n) {
  // These are slot numbers of eval_terms. Moving a term to another slot means changing this list
  // and the cases in EvalTermRange too, and files saved earlier would then set a different term.
  static const int terms[] = {31, 35, 36, 37, 41, 42, 96, 97};
  for (int t : terms)
    if (t == n) return true;
  return false;
}

// Has to run after the new values are stored, since the king safety table is rebuilt whichever
// term changed. The pawn scores are dropped just for the terms listed above, so other changes keep
// them.
void TermChanged(int n) {
  BuildKingSafetyTable();
  if (TermInPawnEntries(n)) ForgetPawnScores();
}

// Values far beyond any real setting, yet small enough that no sum or
// product in the search and the evaluation overflows.
constexpr int term_value_limit = 9999;

}  // namespace

// Starts from the general limits of -9999 and 9999, and the cases narrow them. Terms 2, 6 and 7
// raise the lower limit to 0 and keep 9999 as the upper one. The number is not checked here: an
// empty slot gets the general limits.
void EvalTermRange(int n, int *low, int *high) {
  *low = -term_value_limit;
  *high = term_value_limit;
  switch (n) {
    case 1:  // a check extension of more than the ply the check costs deepens every line of checks
      *low = 0;
      *high = 1;
      break;
    case 2:  // reductions and the depth left after one: a negative value would extend
    case 6:
    case 7:
      *low = 0;
      break;
    case 24:  // the skill level, as "skill" takes it
      *low = 1;
      *high = 100;
      break;
    default:
      break;
  }
}

// Clamps where SetEvalTerm refuses: for term 24, with range 1 to 100, 150 gives 100 and 0 gives 1.
int BoundToTermRange(int n, int value) {
  int low, high;
  EvalTermRange(n, &low, &high);
  return value < low ? low : value > high ? high : value;
}

namespace {

// Expects the words as "personality", number, values, and returns 1 on every path, errors
// included.
int SetEvalTerm(int n) {
  // The bounds are tested first because the later tests index the table. Headings are refused
  // because their value pointer is null.
  if (n < 0 || n >= eval_term_slots || !eval_terms[n].name || eval_terms[n].type == term_heading) {
    EmitMessage(4095, "ERROR.  evaluation term %d is not defined\n", n);
    return 1;
  }
  EvalTerm &term = eval_terms[n];
  int low, high;
  EvalTermRange(n, &low, &high);
  // The command word and the term number are not values: "personality 22 5 8" has four words and
  // so two values.
  int found = arg_count - 2;
  // A nonzero size covers all the shapes with several values. They are given in memory order, and
  // the count must match exactly; the shape itself plays no part in setting.
  if (term.size) {
    if (found != term.size) {
      EmitMessage(4095, "this eval term (%s [%d]) requires exactly %d values, found %d.\n", term.name, n, term.size,
                  found);
      return 1;
    }
    // The values are collected here first, so that a bad one in the middle of a list leaves the
    // whole term as it was. A term larger than 256 would need a larger array.
    int values[256];  // the largest terms hold 256 values
    for (int i = 0; i < term.size; i++)
      if (!ReadInteger(arg_words[2 + i], low, high, &values[i])) return 1;
    memcpy(term.value, values, sizeof(int) * term.size);
    TermChanged(n);
    return 1;
  }
  if (found > 1) {
    EmitMessage(4095, "this eval term requires exactly 1 value.\n");
    return 1;
  }
  int value = 0;
  if (found && !ReadInteger(arg_words[2], low, high, &value)) return 1;
  // Must come before the assignment, as it prints the old value from the variable itself.
  if (!personality_loading) EmitMessage(128, "%s old:%d  new:%d\n", term.name, *term.value, value);
  *term.value = value;
  TermChanged(n);
  return 1;
}

}  // namespace

void ShowTermRow4(FILE *stream, const int *values) {
  fprintf(stream, "    ");
  ShowValues(stream, values, 4);
  fprintf(stream, "\n");
}

void ShowTermPairs5(FILE *stream, const int *mg, const int *eg) {
  fprintf(stream, "    ----- Middlegame -----   ");
  fprintf(stream, "    ------- Endgame ------\n");
  fprintf(stream, "    ");
  ShowValues(stream, mg, 5);
  // Four blanks, five values of four columns and these nine blanks make 33 columns, which is where
  // the endgame heading's dashes start.
  fprintf(stream, "         ");
  ShowValues(stream, eg, 5);
  fprintf(stream, "\n");
}

void ShowTermPairs8(FILE *stream, const int *mg, const int *eg) {
  fprintf(stream, "    ----------- Middlegame -----------   ");
  fprintf(stream, "    ------------- Endgame -----------\n");
  fprintf(stream, "    ");
  ShowValues(stream, mg, 8);
  // The same alignment for eight values: 4 + 32 + 9 = 45 columns, the start of the endgame dashes.
  fprintf(stream, "         ");
  ShowValues(stream, eg, 8);
  fprintf(stream, "\n");
}

void ShowTermRowsPair(FILE *stream, const int *mg, const int *eg, int rows) { ShowBoardRows(stream, mg, eg, rows, 8); }

void ShowTermBoardPair(FILE *stream, const int *mg, const int *eg) { ShowBoardRows(stream, mg, eg, 8, 8); }

// White's half (entries 64..127) of each phase's two tables.
void ShowSidedBoardPair(FILE *stream, const int *mg, const int *eg) { ShowTermBoardPair(stream, mg + 64, eg + 64); }

void ListEvalTerms(FILE *stream) {
  fprintf(stream, "\n");
  for (int n = 0; n < eval_term_slots; n++) {
    const EvalTerm &term = eval_terms[n];
    // A null name marks an empty slot; the gaps between the sections and everything past 113 are
    // skipped here.
    if (!term.name) continue;
    // Null for a heading, whose case below does not read it.
    const int *v = term.value;
    switch (term.type) {
      case term_heading:
        fprintf(stream, "%s=         %s  =\n%s", heading_rule, term.name, heading_rule);
        break;
      case term_single:
        fprintf(stream, "%3d  %s %7d\n", n, term.name, v[0]);
        break;
      case term_pair:
        fprintf(stream, "%3d  %s %7d (mg) %7d (eg)\n", n, term.name, v[0], v[1]);
        break;
      default:
        fprintf(stream, "%3d  %s\n", n, term.name);
        // Each phase holds 128 values, 64 per side. The printer adds 64 to both pointers, so
        // White's values come from 64..127 and 192..255.
        if (term.type == term_sided_board) ShowSidedBoardPair(stream, v, v + 128);
        if (term.type == term_board_pair) ShowTermBoardPair(stream, v, v + 64);
        // The row count follows from the size, two phases of eight files: for term 71, 144 / 16 =
        // 9 rows, and the endgame half starts at value 72.
        if (term.type == term_file_rows) ShowTermRowsPair(stream, v, v + term.size / 2, term.size / 16);
        // The per-rank pairs show White's row of each phase.
        if (term.type == term_rank_pair) ShowTermPairs8(stream, v + 8, v + 16 + 8);
        if (term.type == term_five_rows) ShowTermPairs5(stream, v, v + 5);
        if (term.type == term_vector) ShowTermRow4(stream, v);
        break;
    }
  }
  fprintf(stream, "\n");
}

// Writes one "personality" command per term, with the values in the flat order that SetEvalTerm
// reads back. The result is 0 when the file cannot be opened or closing it fails.
int SavePersonalityFile(const char *path) {
  FILE *file = fopen(path, "w");
  if (!file) return 0;
  printf("saving to file \"%s\"\n", path);
  fprintf(file, "# Quorin v%s personality file\n", version_text);
  for (int n = 0; n < eval_term_slots; n++) {
    const EvalTerm &term = eval_terms[n];
    if (!term.name || term.type == term_heading) continue;
    // Terms with a single value have size 0 in the table, so they take the other branch and write
    // value[0].
    if (term.size >= 2) {
      fprintf(file, "personality %3d ", n);
      for (int i = 0; i < term.size; i++) fprintf(file, "%d ", term.value[i]);
      fprintf(file, "\n");
    } else {
      fprintf(file, "personality %3d %7d\n", n, term.value[0]);
    }
  }
  // LoadPersonalityFile stops at this line, so anything added below it is not run.
  fprintf(file, "exit\n");
  // Buffered output may reach the disk only at this point, so a full disk can first show up as a
  // failing fclose.
  return fclose(file) == 0;
}

// Takes a descriptor rather than a name, so the caller must have the file open. The result is 0
// when its identity cannot be read.
int PersonalityFileLoading(int fd) {
  FileIdentity identity;
  return ReadFileIdentity(fd, &identity) && BeingLoaded(identity);
}

// Can be entered again from ExecuteCommandText below, when a line of the file is itself a load
// command. The state shared between the levels is the file stack, personality_loading, input_line
// and arg_words.
void LoadPersonalityFile(SearchBlock *block, const char *path) {
  EmitMessage(128, "Loading personality file %s\n", path);
  FILE *file = fopen(path, "r");
  if (!file) return;
  FileIdentity identity = {};
  int known = ReadFileIdentity(fileno(file), &identity);
  // Checked before the push, since afterwards the file would match its own entry.
  if (known && BeingLoaded(identity)) {
    EmitMessage(4095, "ERROR.  personality file %s is already being loaded\n", path);
    fclose(file);
    return;
  }
  // Also keeps the index in bounds for both loading_files and the line buffers, which have 16 rows
  // each.
  if (loading_depth >= personality_depth_limit) {
    EmitMessage(4095, "ERROR.  personality files nested too deeply, %s not loaded\n", path);
    fclose(file);
    return;
  }
  loading_files[loading_depth++] = {identity, known};
  // Remembered rather than reset to 0 at the end: when an inner file finishes, the outer one is
  // still loading and must stay quiet.
  int was_loading = personality_loading;
  personality_loading = 1;
  static char lines[personality_depth_limit][input_line_size];
  // The depth was raised just above, so the outermost file uses row 0 and a file loaded from it
  // row 1. An inner load thus does not write into the outer file's buffer.
  char *line = lines[loading_depth - 1];
  while (ReadPersonalityLine(file, line, input_line_size)) {
    // Text from "->" onward is cut off as a remark before the line is split.
    char *comment = strstr(line, "->");
    if (comment) *comment = 0;
    // Files with Windows line ends leave a carriage return before the newline. As a blank it is a
    // separator and does not stick to the last word.
    char *cr = strchr(line, '\r');
    if (cr) *cr = ' ';
    // The line has to be in input_line as well as split, because load and save split input_line a
    // second time.
    snprintf(input_line, input_line_size, "%s", line);
    // "exit" ends this file only, not the input that asked for it.
    arg_count = SplitIntoArguments(input_line, arg_words, " \t;=/");
    // An empty line has no first word to look up, so it gets -1 and cannot match "exit".
    int row = arg_count ? FindCommandRow() : -1;
    // Leaves by break, not return, so that the flag, the depth and the file are still put in order
    // below.
    if (row >= 0 && command_table[row].handler == CommandExit) break;
    ExecuteCommandText(block);
  }
  personality_loading = was_loading;
  loading_depth--;
  fclose(file);
}

// Returns 1 on every path, for usage errors as well as for success.
int CommandPersonality(SearchBlock *block) {
  if (arg_count < 2) {
    PrintPersonalityUsage();
    return 1;
  }
  if (!strcmp(arg_words[1], "list")) {
    ListEvalTerms(stdout);
    return 1;
  }
  if (!strcmp(arg_words[1], "load") || !strcmp(arg_words[1], "save")) {
    bool save = !strcmp(arg_words[1], "save");
    // The earlier split also breaks at '/', which would turn "sets/quiet" into two words. The
    // counts below must therefore be tested after this second split.
    SplitKeepingPaths();
    // A local copy of the name is needed, because LoadPersonalityFile reuses arg_words for the
    // lines it runs.
    char path[arg_word_size + 8];
    // Saving demands exactly one file name; loading ignores words after the name.
    if (arg_count < 3 || (save && arg_count != 3)) {
      PrintPersonalityUsage();
      return 1;
    }
    if (!PersonalityFileName(arg_words[2], path, sizeof path)) {
      EmitMessage(4095, "ERROR.  file name too long: %s\n", arg_words[2]);
      return 1;
    }
    if (!save) {
      LoadPersonalityFile(block, path);
      return 1;
    }
    if (!SavePersonalityFile(path)) EmitMessage(4095, "ERROR.  Unable to open %s for writing\n", arg_words[2]);
    return 1;
  }
  int n;
  // The full int range is accepted here so that SetEvalTerm reports a number outside the table,
  // such as -1 or 300, as an undefined term.
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &n)) return 1;
  return SetEvalTerm(n);
}
