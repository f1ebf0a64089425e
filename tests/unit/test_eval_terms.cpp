// The eval-term table, personality files and the evaluation's settings
// and diagnostic commands, run through the command interpreter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/timecontrol.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/eval_terms.h"
#include "interface/input.h"
#include "interface/session.h"
#include "interface/settings_eval.h"
#include "tests/unit/test_support.h"

namespace {

// Backing store for the interpreter's argument words. SetUp points each arg_words entry at one
// row, so a word has arg_word_size bytes including its terminator.
char word_storage[arg_word_limit][arg_word_size];

// Gives each test default terms and a fresh working directory, so the relative file names in the
// commands cannot collide between tests. Settings other than the terms, the pawn scores and the
// skill state are not restored here; a test that changes one has to put it back itself.
class Terms : public ::testing::Test {
 protected:
  SearchBlock *block = nullptr;
  // Has to be a writable array: mkdtemp replaces the six X's in place, and TearDown reads the
  // finished name from here.
  char directory[64] = "/tmp/quorin_terms_XXXXXX";
  char previous[4096] = "";

  void SetUp() override {
    for (int i = 0; i < arg_word_limit; i++) arg_words[i] = word_storage[i];
    block = EngineBlock();
    // Allocated by the first test that finds no table and then kept, so its entries outlive a
    // test. That is why SetUp and TearDown both drop the pawn scores.
    if (!pawn_table) AllocatePawnTable(1 << 20);
    thinking = pondering = analyze_mode = 0;
    // Restoring the terms comes before forgetting the pawn scores, because scores worked out under
    // other values would no longer match the defaults.
    LoadEvalTermDefaults();
    ForgetPawnScores();
    ResetSkillForNewGame();
    // The old directory has to be recorded before chdir, or TearDown would have nowhere to return
    // to.
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_TRUE(mkdtemp(directory));
    ASSERT_EQ(chdir(directory), 0);
  }
  void TearDown() override {
    LoadEvalTermDefaults();
    ForgetPawnScores();
    ResetSkillForNewGame();
    // Leaves the temporary directory before deleting it. If this chdir fails, the assertion ends
    // TearDown and the rm below does not run.
    ASSERT_EQ(chdir(previous), 0);
    std::string command = std::string("rm -rf ") + directory;
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Feeds one command through the same buffer the interpreter reads its input from. snprintf cuts
  // a line longer than input_line, so long generated commands have to fit in it. The result is
  // returned, but the tests look at printed text and variables instead.
  int Run(const char *line) {
    snprintf(input_line, sizeof input_line, "%s", line);
    return ExecuteCommandText(block);
  }
  // Runs a line and returns what it printed on standard output.
  std::string Output(const std::string &line) {
    testing::internal::CaptureStdout();
    Run(line.c_str());
    // Pushes stdio's buffer out while standard output is still redirected, so the captured text is
    // complete and nothing leaks into the next capture.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // Binary mode keeps carriage returns and book bytes exactly as given. The stream is a temporary,
  // so the file is closed and complete when the statement ends.
  static void Write(const char *name, const std::string &text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  // A file that cannot be opened yields an empty string rather than a failure, so a caller notices
  // it only through its own comparison.
  static std::string Read(const char *name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// One expected link between a slot of the term table and an evaluation variable: the address of
// its first int and the size of the whole variable in bytes.
struct Binding {
  int slot;
  const int *variable;
  size_t bytes;
};

// The cast flattens arrays of any shape to a pointer to their first int. sizeof is applied to the
// variable itself, so var has to be the array's own name; a pointer would give the pointer's size.
#define BIND(slot, var) {slot, reinterpret_cast<const int *>(&var), sizeof var}
// Written out independently of eval_terms, so a slot wired to the wrong variable or given the
// wrong count shows up. A new term with a value needs a row here and higher totals in the tests
// that count terms.
const Binding bindings[] = {
    BIND(1, check_extension),          BIND(2, null_move_reduction),         BIND(3, razoring_margin),
    BIND(4, futility_margin),          BIND(5, extended_futility_margin),    BIND(6, lmr_min_distance),
    BIND(7, lmr_reduction),            BIND(11, pawn_value),                 BIND(12, knight_value),
    BIND(13, bishop_value),            BIND(14, rook_value),                 BIND(15, queen_value),
    BIND(21, bad_trade_bonus),         BIND(22, wtm_bonus),                  BIND(23, draw_score),
    BIND(24, skill_level),             BIND(31, pawn_square_table),          BIND(32, connected_passed_pawn),
    BIND(33, passed_pawn_value),       BIND(34, blockading_passed_pawn),     BIND(35, pawn_duo),
    BIND(36, pawn_isolated),           BIND(37, pawn_weak),                  BIND(38, pawn_can_promote),
    BIND(39, split_passed_pawn),       BIND(40, outside_passed_pawn),        BIND(41, hidden_passed_pawn),
    BIND(42, doubled_pawn),            BIND(51, knight_square_table),        BIND(52, knight_outpost),
    BIND(53, knight_king_tropism),     BIND(54, knight_mobility),            BIND(61, bishop_square_table),
    BIND(62, bishop_king_tropism),     BIND(63, bishop_mobility),            BIND(64, bishop_pair_mobility),
    BIND(65, bishop_wing_pawns),       BIND(66, bishop_trapped),             BIND(71, rook_open_file),
    BIND(72, rook_king_tropism),       BIND(73, rook_mobility),              BIND(74, rook_half_open_file),
    BIND(75, rook_on_7th),             BIND(76, rook_behind_passed_pawn),    BIND(77, rook_trapped),
    BIND(81, queen_square_table),      BIND(82, queen_king_tropism),         BIND(91, king_square_normal),
    BIND(92, king_square_kside),       BIND(93, king_square_qside),          BIND(94, king_safety_pawn_shield),
    BIND(95, king_safety_tropism),     BIND(96, king_safe_open_file),        BIND(97, king_safe_half_open_file),
    BIND(98, king_king_tropism),       BIND(99, king_safety_trojan_threat),  BIND(111, development_thematic),
    BIND(112, development_losing_castle), BIND(113, development_not_castled),
};
#undef BIND

// Every value of every term, in slot order.
std::vector<int> AllValues() {
  std::vector<int> values;
  // Headings have no value pointer and are skipped. A size of 0 marks a single value, which still
  // contributes one int.
  for (const EvalTerm &term : eval_terms)
    if (term.name && term.value)
      for (int i = 0; i < (term.size ? term.size : 1); i++) values.push_back(term.value[i]);
  return values;
}

}  // namespace

TEST_F(Terms, TableHoldsSixtyNineTermsBoundToTheirVariables) {
  int used = 0, headings = 0;
  for (int n = 0; n < eval_term_slots; n++) {
    const EvalTerm &term = eval_terms[n];
    if (!term.name) continue;
    used++;
    // Names are padded to one fixed width, which keeps the value columns of the listing and of the
    // old/new messages aligned.
    EXPECT_EQ(strlen(term.name), 37u) << n;
    if (term.type == term_heading) {
      headings++;
      EXPECT_EQ(term.value, nullptr) << n;
      EXPECT_EQ(term.size, 0) << n;
    }
  }
  EXPECT_EQ(used, 69);
  EXPECT_EQ(headings, 10);
  // 59 bound terms and 10 headings make up the 69 used slots, so a named term missing from the
  // bindings would upset the totals.
  EXPECT_EQ(sizeof bindings / sizeof bindings[0], 59u);
  for (const Binding &b : bindings) {
    const EvalTerm &term = eval_terms[b.slot];
    ASSERT_TRUE(term.name) << b.slot;
    EXPECT_EQ(term.value, b.variable) << b.slot;
    // Compares whole sizes. Slot 33 holds 32 values, so passed_pawn_value has to be 32 ints; a
    // single term has size 0 and counts as one int.
    EXPECT_EQ((term.size ? term.size : 1) * sizeof(int), b.bytes) << b.slot;
  }
  // One sample for most kinds of term, with the count its layout implies: slot 52 has two boards
  // of 64 squares, 128 in all, and slot 71 has 2 * 9 * 8 = 144.
  struct Shape {
    int slot, type, size;
    const char *name;
  } shapes[] = {
      {22, term_pair, 2, "wtm bonus"},
      {31, term_sided_board, 256, "pawn piece/square table (white)"},
      {33, term_rank_pair, 32, "passed pawn [rank]"},
      {52, term_board_pair, 128, "knight outpost [square]"},
      {63, term_vector, 4, "bishop mobility/square table"},
      {64, term_vector, 4, "bishop mobility/square (pair)"},
      {71, term_file_rows, 144, "rook open file [2[[9][8]"},
      {94, term_vector, 16, "king safety pawn-shield vector"},
      {113, term_single, 0, "development not castled"},
  };
  for (const Shape &s : shapes) {
    EXPECT_EQ(eval_terms[s.slot].type, s.type) << s.slot;
    EXPECT_EQ(eval_terms[s.slot].size, s.size) << s.slot;
    // Appends 37 blanks and cuts at 37, which pads a shorter name to the exact text stored in the
    // table.
    EXPECT_EQ(std::string(eval_terms[s.slot].name), (s.name + std::string(37, ' ')).substr(0, 37)) << s.slot;
  }
}

TEST_F(Terms, SettingTermsChangesTheEvaluationVariables) {
  Run("personality 21 50");
  EXPECT_EQ(bad_trade_bonus, 50);
  Run("personality 22 7 -9");
  EXPECT_EQ(wtm_bonus[0], 7);
  EXPECT_EQ(wtm_bonus[1], -9);
  // The two bishop mobility terms are separate arrays.
  Run("personality 63 5 6 7 8");
  Run("personality 64 9 10 11 12");
  EXPECT_EQ(bishop_mobility[0], 5);
  EXPECT_EQ(bishop_mobility[3], 8);
  EXPECT_EQ(bishop_pair_mobility[0], 9);
  EXPECT_EQ(bishop_pair_mobility[3], 12);
  // The king-safety table follows its two vectors.
  Run("personality 95 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  // The table is derived data, so setting term 95 has to rebuild it without a further command.
  // Here the expected value is 100 * 2 * 180 / 100 - 180 = 180.
  EXPECT_EQ(king_safety_table[0][0], 100 * 2 * 180 / 100 - 180);
  // Integer division at each step: 107 * 200 / 100 = 214, less 100 is 114, and 114 * 180 / 100 =
  // 205. Rearranging the expression could change the rounding.
  EXPECT_EQ(king_safety_table[1][0], ((107 * 200) / 100 - 100) * 180 / 100);
}

TEST_F(Terms, ErrorTexts) {
  // This first command is accepted and changes the draw score. The lines after it are refused, up
  // to the one that gives term 21 no value.
  EXPECT_EQ(Output("personality 23 5"), "draw score                            old:1  new:5\n");
  EXPECT_EQ(Output("personality 94 1 2 3"),
            "this eval term (king safety pawn-shield vector        [94]) requires exactly 16 values, found 3.\n");
  // Slot 10 lies inside the table but is empty, while 256 and -1 lie outside it. The same message
  // covers both cases, whether or not values follow.
  EXPECT_EQ(Output("personality 10"), "ERROR.  evaluation term 10 is not defined\n");
  EXPECT_EQ(Output("personality 8 1"), "ERROR.  evaluation term 8 is not defined\n");
  EXPECT_EQ(Output("personality 256 1"), "ERROR.  evaluation term 256 is not defined\n");
  EXPECT_EQ(Output("personality -1 1"), "ERROR.  evaluation term -1 is not defined\n");
  EXPECT_EQ(Output("personality 21 1 2"), "this eval term requires exactly 1 value.\n");
  // The refused two-value line must not have stored its first number, so the default of 90 still
  // stands.
  EXPECT_EQ(bad_trade_bonus, 90);
  // A single value with none given counts as 0.
  EXPECT_EQ(Output("personality 21"), "bad trade bonus/penalty               old:90  new:0\n");
  EXPECT_EQ(Output("personality save"), "usage:  personality list|load <file>|save <file>|<term> <values>\n");
  EXPECT_EQ(Output("personality save /no/such/dir/x"), "ERROR.  Unable to open /no/such/dir/x for writing\n");
}

// The search terms keep to their natural ranges: a reduction or a null-move
// reduction below 0 would extend, a check extension above 1 deepens every
// line of checks. Refused values leave the term as it was.
TEST_F(Terms, SearchTermsKeepToTheirRanges) {
  // The kept column is the term's default. All rows share one set of terms, so a refused value
  // that slipped through would also spoil later rows for the same term.
  struct Case {
    const char *line;
    const char *text;
    int *term;
    int kept;
  } cases[] = {
      {"personality 7 -9999", "ERROR.  \"-9999\" is not a whole number from 0 to 9999.\n", &lmr_reduction, 1},
      {"personality 7 -1", "ERROR.  \"-1\" is not a whole number from 0 to 9999.\n", &lmr_reduction, 1},
      {"personality 2 -1", "ERROR.  \"-1\" is not a whole number from 0 to 9999.\n", &null_move_reduction, 3},
      {"personality 6 -1", "ERROR.  \"-1\" is not a whole number from 0 to 9999.\n", &lmr_min_distance, 1},
      {"personality 1 2", "ERROR.  \"2\" is not a whole number from 0 to 1.\n", &check_extension, 1},
      {"personality 1 -1", "ERROR.  \"-1\" is not a whole number from 0 to 1.\n", &check_extension, 1},
      {"personality 24 0", "ERROR.  \"0\" is not a whole number from 1 to 100.\n", &skill_level, 100},
      {"personality 24 101", "ERROR.  \"101\" is not a whole number from 1 to 100.\n", &skill_level, 100},
      {"personality 3 -10000", "ERROR.  \"-10000\" is not a whole number from -9999 to 9999.\n", &razoring_margin,
       300},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Output(c.line), c.text) << c.line;
    EXPECT_EQ(*c.term, c.kept) << c.line;
  }
  // The ends of the ranges are taken.
  EXPECT_EQ(Output("personality 7 0"), "LMR reduction                         old:1  new:0\n");
  EXPECT_EQ(Output("personality 1 0"), "check extension                       old:1  new:0\n");
  EXPECT_EQ(Output("personality 2 9999"), "null-move reduction                   old:3  new:9999\n");
  EXPECT_EQ(Output("personality 24 1"), "skill level setting                   old:100  new:1\n");
  // "skill" scales the terms within the same ranges.
  LoadEvalTermDefaults();
  // Together with the defaults reloaded just above, this lets the skill command start from
  // unscaled terms after the direct change to term 24.
  ResetSkillForNewGame();
  Output("personality 7 9999");
  EXPECT_EQ(Output("skill 1"), "skill level set to 1%\n");
  // Integer scaling: 9999 * 1 / 100 = 99. The check extension goes from 1 to 1 * 1 / 100 = 0,
  // still inside its range of 0 to 1.
  EXPECT_EQ(lmr_reduction, 99);
  EXPECT_EQ(check_extension, 0);
  ResetSkillForNewGame();
}

TEST_F(Terms, SaveThenLoadReproducesEveryValue) {
  // A fixed seed makes a failing set of values repeatable.
  std::mt19937 random(11);
  for (int n = 0; n < eval_term_slots; n++) {
    const EvalTerm &term = eval_terms[n];
    if (!term.name || !term.value) continue;
    // Single values within the term's own range.
    int low = -1000, high = 1000;
    // Only single values are looked up; arrays keep the span of -1000 to 1000. A value outside its
    // term's range could be refused on loading, and the round trip would fail for a reason
    // unrelated to the file.
    if (!term.size) EvalTermRange(n, &low, &high);
    if (low < -1000) low = -1000;
    if (high > 1000) high = 1000;
    // Draws from both ends inclusive. For check extension, 0 to 1, the remainder is taken by 2 and
    // gives 0 or 1. The values go straight into the variables, bypassing the command's own checks.
    for (int i = 0; i < (term.size ? term.size : 1); i++) term.value[i] = low + int(random() % (high - low + 1));
  }
  std::vector<int> chosen = AllValues();
  EXPECT_EQ(Output("personality save mine"), "saving to file \"mine.cpf\"\n");
  struct stat status;
  EXPECT_EQ(stat("mine.cpf", &status), 0);
  LoadEvalTermDefaults();
  // Without a real difference between the defaults and the chosen values, a load that did nothing
  // would pass the next check.
  ASSERT_NE(AllValues(), chosen);
  // Loading prints its name only: no old and new values.
  EXPECT_EQ(Output("personality load mine"), "Loading personality file mine.cpf\n");
  EXPECT_EQ(AllValues(), chosen);
  // Loading the same file again changes nothing.
  Output("personality load mine.cpf");
  EXPECT_EQ(AllValues(), chosen);
}

TEST_F(Terms, PersonalityFileFormat) {
  Output("personality save plain");
  std::string text = Read("plain.cpf");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "# Quorin v22.4 KV personality file");
  std::getline(lines, line);
  // Single values are right-aligned in a wide column, while arrays follow the slot number with one
  // blank between values and one after the last. The checks below cover both forms.
  EXPECT_EQ(line, "personality   1       1");
  EXPECT_NE(text.find("\npersonality  22 5 8 \n"), std::string::npos);
  EXPECT_NE(text.find("\npersonality  54 1 2 3 4 \n"), std::string::npos);
  EXPECT_NE(text.find("\npersonality  23       1\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 5), "exit\n");
  int term_lines = 0;
  // Searching from the newline counts only lines that start with the command, so the header, which
  // also contains the word, is left out. Stepping one past each hit moves on to the next line.
  for (size_t at = 0; (at = text.find("\npersonality ", at)) != std::string::npos; at++) term_lines++;
  // One line for each term with a value; the 10 headings are not saved.
  EXPECT_EQ(term_lines, 59);
}

TEST_F(Terms, PersonalityFileLinesAndItsExit) {
  // Comments, carriage returns, any command; "exit" ends this file only.
  Write("a.cpf",
        "# a comment line\n"
        "personality 21 33 -> the bad trade\r\n"
        "personality 38 600\n"
        "exit\n"
        "personality 21 44\n");
  // Loading switches the interpreter's input to the file, so the stream is noted here to show that
  // it is put back afterwards.
  FILE *before = input_stream;
  Output("personality load a");
  // 33 shows two things: the words after the number were ignored, and the 44 that follows "exit"
  // was not read.
  EXPECT_EQ(bad_trade_bonus, 33);
  EXPECT_EQ(pawn_can_promote, 600);
  EXPECT_EQ(input_stream, before);
  EXPECT_EQ(personality_loading, 0);
}

TEST_F(Terms, SelfLoadingFilesStop) {
  Write("self.cpf", "personality 21 1\npersonality load self\npersonality 38 2\n");
  std::string text = Output("personality load self");
  // The outer load prints its name, then the nested one prints the name and is refused. The file
  // then carries on with its last line, which is why term 38 still becomes 2.
  EXPECT_EQ(text, "Loading personality file self.cpf\nLoading personality file self.cpf\n"
                  "ERROR.  personality file self.cpf is already being loaded\n");
  EXPECT_EQ(bad_trade_bonus, 1);
  EXPECT_EQ(pawn_can_promote, 2);
  // The loop also has to be caught through a second file. Each file sets its term after its nested
  // load, so 4 shows that two.cpf went on after the refusal and 3 that one.cpf went on after
  // two.cpf ended.
  Write("one.cpf", "personality load two\npersonality 21 3\n");
  Write("two.cpf", "personality load one\npersonality 38 4\n");
  text = Output("personality load one");
  EXPECT_NE(text.find("ERROR.  personality file one.cpf is already being loaded\n"), std::string::npos);
  EXPECT_EQ(bad_trade_bonus, 3);
  EXPECT_EQ(pawn_can_promote, 4);
}

TEST_F(Terms, ShellLinesInPersonalityFilesAreRefused) {
  Write("shell.cpf", "!touch made_by_shell\npersonality 21 5\n");
  std::string text = Output("personality load shell");
  struct stat status;
  // The command would have created the file in the current temporary directory, so a failing stat
  // means it did not run. The term set to 5 shows that only that line was skipped.
  EXPECT_NE(stat("made_by_shell", &status), 0);
  EXPECT_NE(text.find("not run"), std::string::npos) << text;
  EXPECT_EQ(bad_trade_bonus, 5);
}

TEST_F(Terms, MissingFilesAndLongNames) {
  // A missing file is not reported as an error; only the loading line appears.
  EXPECT_EQ(Output("personality load nothing_here"), "Loading personality file nothing_here.cpf\n");
  // The longest name an argument word can hold with its terminator. Adding ".cpf" makes it longer
  // than the word buffer, so the file name needs more room than that. Only the name's presence in
  // the output is checked, because the file system may refuse one this long.
  std::string long_name(arg_word_size - 1, 'x');
  std::string text = Output("personality save " + long_name);
  EXPECT_NE(text.find(long_name), std::string::npos);
  Output("personality load " + long_name);
  // Paths keep their directories.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // An extension that is already there is not added twice, and the load below finds the same file
  // without it.
  EXPECT_EQ(Output("personality save sub/p.cpf"), "saving to file \"sub/p.cpf\"\n");
  Run("personality 21 7");
  Output("personality load sub/p");
  // The file was saved while the term was 90, so loading it has to undo the 7 set in between.
  EXPECT_EQ(bad_trade_bonus, 90);
}

TEST_F(Terms, ChangingAPawnTermForgetsStoredPawnScores) {
  SearchBlock *b = SetFen("4k3/pp6/8/8/8/8/P7/4K3 w - -");
  b->ply_state[1] = b->ply_state[0];
  int before = ScorePosition(b, 0, 1, -99999, 99999);
  Run("personality 36 40 60");  // pawn isolated
  // The pawns are the same as in the first call, so a stored pawn score would match and hide the
  // change. From the defaults of 12 and 18, the one isolated pawn costs 28 more in the middle game
  // and 42 more in the endgame.
  int after = ScorePosition(b, 0, 1, -99999, 99999);
  // Only White's a-pawn is isolated.
  EXPECT_EQ(before - after, BlendPhases(40 - 12, 60 - 18, 0));
  // Going back to the default values has to drop the stored score again, or the second total would
  // remain.
  Run("personality 36 12 18");
  EXPECT_EQ(ScorePosition(b, 0, 1, -99999, 99999), before);
}

TEST_F(Terms, ListMatchesTheGoldenFile) {
  FILE *out = tmpfile();
  ListEvalTerms(out);
  rewind(out);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  fclose(out);
  // The data path has to be absolute, because the fixture has changed directory. A wrong path
  // reads as empty text and fails here.
  EXPECT_EQ(text, Read(QUORIN_TEST_DATA "/personality_list.txt"));
  // A few lines checked by hand against the formats.
  EXPECT_EQ(text.substr(0, 1), "\n");
  EXPECT_NE(text.find("==================================================\n"
                      "=         search options                         =\n"
                      "==================================================\n"),
            std::string::npos);
  auto padded = [](const char *name) { return (name + std::string(37, ' ')).substr(0, 37); };
  EXPECT_NE(text.find("\n  1  " + padded("check extension") + "       1\n"), std::string::npos);
  EXPECT_NE(text.find("\n 22  " + padded("wtm bonus") + "       5 (mg)       8 (eg)\n"), std::string::npos);
  EXPECT_NE(text.find("\n 54  " + padded("knight mobility") + "\n      1   2   3   4 \n"), std::string::npos);
  EXPECT_NE(text.find("\n 33  " + padded("passed pawn [rank]") +
                      "\n    ----------- Middlegame -----------       ------------- Endgame -----------\n"
                      "      0   0   0  20  80 120 200   0            0   0   0  20  80 120 200   0 \n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // "personality list" prints the same.
  EXPECT_EQ(Output("personality list"), text);
}

// ---- Settings commands ----

TEST_F(Terms, SkillScalesTheSearchTermsOncePerGame) {
  EXPECT_EQ(Output("skill"), "usage:  skill <1-100>\n");
  EXPECT_EQ(Output("skill 50"), "skill level set to 50%\n");
  EXPECT_EQ(skill_level, 50);
  // Integer arithmetic again: 3 * 50 / 100 = 1, while the two terms that start at 1 drop to 0.
  EXPECT_EQ(null_move_reduction, 3 * 50 / 100);
  EXPECT_EQ(check_extension, 0);
  EXPECT_EQ(lmr_reduction, 0);
  EXPECT_EQ(Output("skill 70"), "ERROR:  skill can only be changed one time in a game\n");
  EXPECT_EQ(skill_level, 50);
  // A new game allows one more change, scaled from the unscaled values.
  ResetSkillForNewGame();
  EXPECT_EQ(Output("skill 70"), "skill level set to 70%\n");
  // 3 * 70 / 100 = 2. Scaling the already reduced value of 1 would give 0, so this tells the two
  // apart.
  EXPECT_EQ(null_move_reduction, 3 * 70 / 100);
  ResetSkillForNewGame();
  // An out-of-range level prints the error and then continues as 100, so both lines appear and the
  // terms return to full strength.
  EXPECT_EQ(Output("skill 0"), "ERROR: skill range is 1-100 only\nskill level set to 100%\n");
  EXPECT_EQ(null_move_reduction, 3);
  EXPECT_EQ(check_extension, 1);
  // Skill 100 leaves the level unchanged for the rule.
  EXPECT_EQ(Output("skill 20"), "skill level set to 20%\n");
}

TEST_F(Terms, SettingsCommandTexts) {
  snprintf(book_path, sizeof book_path, "%s", ".");
  // The rows form one session and depend on their order. "mode match" leaves the book weights that
  // the next "bookw" prints, "show" toggles, and a repeated name is added despite the warning, so
  // one removal still leaves a copy.
  struct Case {
    const char *line;
    const char *text;
  } cases[] = {
      {"learn 3", "book learning enabled\nresult learning enabled\n"},
      {"learn 0", "book learning disabled\nresult learning disabled\n"},
      {"learn 2", "book learning disabled\nresult learning enabled\n"},
      {"mode", "normal mode.\n"},
      {"mode tournament",
       "use 'settc' command if a game is restarted after Quorin\nhas been terminated for any reason.\ntournament mode.\n"},
      {"mode", "tournament mode.\n"},
      {"mode match", "normal mode.\n"},
      {"bookw", "frequency (freq)..............0.20\nstatic evaluation (eval)......0.10\nlearning (learn)..............1.00\n"},
      {"mode x", "usage:  mode normal|tournament|match\nnormal mode.\n"},
      {"bookw", "frequency (freq)..............1.00\nstatic evaluation (eval)......0.50\nlearning (learn)..............1.00\n"},
      {"bookw freq 0.25", ""},
      {"bookw", "frequency (freq)..............0.25\nstatic evaluation (eval)......0.50\nlearning (learn)..............1.00\n"},
      {"alarm", "usage:  alarm on|off\n"},
      {"speech", "usage:  speech on|off\n"},
      {"speech on", "Audio output enabled\n"},
      {"speech what", "Audio output enabled\n"},
      {"speech off", "Audio output disabled\n"},
      {"swindle maybe", "usage:  swindle on|off\n"},
      {"show", "usage:  show book\n"},
      {"show bo", "show book statistics\n"},
      {"show book", "don't show book statistics\n"},
      {"trace", "Sorry, but I can't display traces unless compiled with -DTRACE\nusage:  trace <depth>\n"},
      {"trace 4", "Sorry, but I can't display traces unless compiled with -DTRACE\ntrace=4\n"},
      {"computer", "playing a computer!\n"},
      {"list", "usage:  list AK|B|C|GM|IM|P|SP +name1 -name2 etc\n"},
      {"list P +x", "usage:  list AK|B|C|GM|IM|P|SP +name1 -name2 etc\n"},
      {"list GM +carlsen +anand", "carlsen added to GM list.\nanand added to GM list.\n"},
      {"list GM +anand", "Warning: anand is already in GM list.\nanand added to GM list.\n"},
      {"list GM", "GM List:\ncarlsen\nanand\nanand\n"},
      {"list GM -anand", "anand removed from GM list.\n"},
      {"list GM", "GM List:\ncarlsen\nanand\n"},
      {"list GM clear", ""},
      {"list GM", "GM List:\n"},
      {"list IM kasparov", "error, name must be preceeded by +/- flag.\n"},
      {"list SP +alder book nobook", "alder added to SP list.\nERROR  book file ./nobook.bin can not be opened\n"},
      {"list SP +birch personality none", "birch added to SP list.\nERROR  personality file none.cpf can not be opened\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Output(c.line), c.text) << c.line;
  // The last learn command was "learn 2". Bit 1 stands for book learning and bit 2 for result
  // learning, as the texts for 3, 0 and 2 show.
  EXPECT_EQ(learning_flags, 2);
  EXPECT_EQ(tournament_mode, 0);
  EXPECT_EQ(computer_opponent, 1);
  EXPECT_EQ(resign_threshold, 5);
  EXPECT_EQ(resign_count, 4);
  EXPECT_EQ(book_width, 1);
  Run("alarm off");
  EXPECT_EQ(alarm_char, 0);
  Run("alarm on");
  EXPECT_EQ(alarm_char, 7);
  Run("swindle off");
  EXPECT_EQ(swindle_mode, 0);
  Run("swindle on");
  EXPECT_EQ(swindle_mode, 1);
  // SP entries with their files.
  Write("alder.cpf", "exit\n");
  // An empty file is enough here, because the command only has to be able to open it.
  Write("cedar.bin", "");
  snprintf(book_path, sizeof book_path, "%s", ".");
  EXPECT_EQ(Output("list SP +cedar book cedar personality alder"), "cedar added to SP list.\n");
  // alder and birch stay listed although their files could not be opened; only cedar carries file
  // names.
  EXPECT_EQ(Output("list SP"), "SP List:\nalder\nbirch\ncedar  book=./cedar.bin  personality=alder.cpf\n");
  // An index counted from 0: alder is 0, birch 1 and cedar 2. Clearing the list sets it to -1.
  EXPECT_EQ(special_player, 2);
  Run("list SP clear");
  EXPECT_EQ(special_player, -1);
  Run("list C +a +b +c");
  Run("list C clear");
  // "scale" sets term 40 by value range.
  Run("scale 35");
  EXPECT_EQ(outside_passed_pawn[0], 35);
  Run("scale 2070");
  // 2070 addresses the second entry and stores 70, the amount above 2000, while the plain 35 above
  // went to the first.
  EXPECT_EQ(outside_passed_pawn[1], 70);
  // The fixture does not reset these globals, so later tests would otherwise inherit what the
  // table of commands left behind.
  learning_flags = 7;
  book_weight_freq = 1.0f;
  book_weight_eval = 0.1f;
}

TEST_F(Terms, OpponentListsHoldAtMost128Names) {
  std::string line = "list B";
  // Names n0 to n127 go in as one command of 664 characters and 130 words. It has to fit both
  // input_line and the argument words, or fewer names would arrive and the list would not be full.
  for (int i = 0; i < 128; i++) line += " +n" + std::to_string(i);
  Output(line);
  EXPECT_EQ(Output("list B +last"), "ERROR!  B list is full at 128 entries\n");
  // The lists outlive the test, so they are emptied by hand.
  Run("list B clear");
}

TEST_F(Terms, LearnClearZeroesTheLearnedValuesOfTheBook) {
  // A book with one cluster of two records, learn values 1.5 and -2.0.
  std::vector<unsigned char> book(131072 + 4 + 32 + 4, 0xff);
  // Writes the low byte first whatever the machine, matching the byte order the book is built
  // with.
  auto put32 = [&](size_t at, unsigned v) {
    for (int i = 0; i < 4; i++) book[at + i] = (v >> (8 * i)) & 0xff;
  };
  // The file starts with an index of 32768 four-byte entries, and all ones marks an entry without
  // a cluster. Entry 77 is then pointed at byte 131072, just past the index, where the cluster
  // begins with its record count.
  for (size_t i = 0; i < 131072; i += 4) put32(i, 0xffffffff);
  put32(4 * 77, 131072);
  put32(131072, 2);
  float learn[2] = {1.5f, -2.0f};
  // Each record takes 16 bytes: 12 bytes of a recognisable pattern, then the learn value as a
  // float. The pattern differs between the records, so a write to the wrong place shows up in the
  // comparison.
  for (int r = 0; r < 2; r++) {
    size_t at = 131072 + 4 + 16 * r;
    for (int i = 0; i < 12; i++) book[at + i] = (unsigned char)(r * 16 + i);
    memcpy(&book[at + 12], &learn[r], 4);
  }
  put32(book.size() - 4, 22 * 65536 + 4);
  Write("book.bin", std::string(book.begin(), book.end()));
  FILE *saved = book_file;
  // The command rewrites values in place, so the file is opened for both reading and writing
  // without being truncated.
  book_file = fopen("book.bin", "rb+");
  ASSERT_TRUE(book_file);
  Run("learn clear");
  // Closing flushes the changed bytes to disk, so it has to come before Read.
  fclose(book_file);
  book_file = saved;
  std::string after = Read("book.bin");
  // Stops here on a size mismatch, since the loop below indexes both buffers over the same length.
  ASSERT_EQ(after.size(), book.size());
  for (size_t i = 0; i < book.size(); i++) {
    // True for bytes 131088 to 131091 and 131104 to 131107, the last four of each record. These
    // must now be 0 and every other byte must be unchanged.
    bool learn_byte = i >= 131072 + 4 && i < 131072 + 36 && (i - 131072 - 4) % 16 >= 12;
    EXPECT_EQ((unsigned char)after[i], learn_byte ? 0 : book[i]) << i;
  }
}

// ---- score and evtest ----

TEST_F(Terms, ScoreTableAddsUpToTheEvaluation) {
  const char *positions[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq -",
      "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 b - -",
      "8/5pk1/6p1/3P4/2p5/6P1/5PK1/8 w - -",
      "6k1/5ppp/8/8/8/8/1r3PPP/R5K1 b - -",
  };
  for (const char *fen : positions) {
    SearchBlock *b = SetFen(fen);
    ScoreBreakdown breakdown;
    ComputeScoreBreakdown(b, &breakdown);
    int full = ScorePosition(b, 0, wtm, -99999, 99999);
    // The breakdown is counted from White's side, ScorePosition from the side to move, so the sign
    // turns when Black is to move.
    EXPECT_EQ(breakdown.total, wtm ? full : -full) << fen;
    // The groups add up to the accumulators of that evaluation.
    int mg = breakdown.material[0], eg = breakdown.material[1] + breakdown.pawn_races;
    for (int g = 0; g < score_group_count; g++)
      for (int side = 0; side < 2; side++) {
        mg += breakdown.groups[g][side][0];
        eg += breakdown.groups[g][side][1];
      }
    EXPECT_EQ(mg, b->eval_mid) << fen;
    EXPECT_EQ(eg, b->eval_end) << fen;
    std::string text = Output("score");
    EXPECT_EQ(text.substr(0, 36), "note: scores are for the white side\n") << fen;
    char total[64];
    snprintf(total, sizeof total, "total..........%s\n", FormatScoreText(breakdown.total, 1));
    EXPECT_NE(text.find(total), std::string::npos) << text;
    for (const char *label : {"material.......", "pawns..........", "passed pawns...", "knights........",
                              "bishops........", "rooks..........", "queens.........", "kings..........",
                              "development....", "pawn races....."})
      EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  // Start position: the side to move's 5 in the middle game, 8 in the endgame.
  SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  // All the pieces are still on the board, so only the middle-game 5 counts, printed in hundredths
  // as 0.05.
  EXPECT_NE(Output("score").find("total..........   0.05\n"), std::string::npos);
}

TEST_F(Terms, EvtestPrintsNothingForSymmetricScores) {
  // Mixes plain and quoted ids, an en passant square before a carriage return, Black to move and a
  // lone pawn. "end" stops the reading before the last line, which is no position.
  Write("positions.epd",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - id start;\n"
        "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - bm O-O; id \"italian\";\n"
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6\r\n"
        "8/5pk1/6p1/3P4/2p5/6P1/5PK1/8 b - -\n"
        "7k/8/8/8/P7/8/8/4K3 w - -\n"
        "end\n"
        "this line is never read\n");
  EXPECT_EQ(Output("evtest positions.epd"), "");
  EXPECT_EQ(Output("evtest"), "usage:  evtest <filename>\n");
  EXPECT_EQ(Output("evtest missing.epd"), "file missing.epd does not exist.\n");
}

namespace {

// Writes the root position back as FEN text without the move counters. The side is passed in
// because the caller keeps track of it during a playout.
std::string PositionText(const SearchBlock *b, int side) {
  // Indexed by piece code plus 6: -6 gives 'k', -1 'p', 1 'P' and 6 'K'. The dot stands at code 0
  // and is not written, as empty squares are counted instead.
  static const char letters[] = "kqrbnp.PNBRQK";
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    for (int file = 0, empty = 0; file < 8; file++) {
      int code = b->position.board[rank * 8 + file];
      if (code) {
        // A run of empty squares is written when a piece ends it. The branch below counts the
        // square first and then writes the run at the last file, so a rank with no pieces becomes
        // 8.
        if (empty) fen += char('0' + empty);
        empty = 0;
        fen += letters[code + 6];
      } else if (++empty, file == 7) {
        fen += char('0' + empty);
      }
    }
    if (rank) fen += '/';
  }
  fen += side ? " w " : " b ";
  const PlyState &state = b->ply_state[0];
  std::string castle;
  // White comes first, giving the usual KQkq order. Bit 1 is the king's side and bit 2 the
  // queen's; a value of 0 or less adds no letters.
  for (int s : {white, black})
    if (state.castle_rights[s] > 0) {
      if (state.castle_rights[s] & 1) castle += s ? 'K' : 'k';
      if (state.castle_rights[s] & 2) castle += s ? 'Q' : 'q';
    }
  fen += castle.empty() ? std::string(1, '-') : castle;
  fen += ' ';
  // 0 can mean "none" because square 0 is a1, which is not an en passant target. Square 45 becomes
  // file 5 and rank index 5, written f6.
  if (state.ep_square) {
    fen += char('a' + (state.ep_square & 7));
    fen += char('1' + (state.ep_square >> 3));
  } else {
    fen += '-';
  }
  return fen;
}

// Positions along seeded random games, one every few plies.
std::vector<std::string> PlayoutPositions(int games, unsigned seed) {
  // One generator runs through all the games, so each game differs while the whole set repeats for
  // the same seed.
  std::mt19937 random(seed);
  std::vector<std::string> out;
  for (int game = 0; game < games; game++) {
    SearchBlock *b = SetFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    int side = white;
    for (int ply = 0; ply < 150; ply++) {
      std::vector<PackedMove> legal = LegalMoves(b, 0, side);
      // No legal move means mate or stalemate, and the game ends early.
      if (legal.empty()) break;
      PackedMove move = legal[random() % legal.size()];
      // Each capture has an even chance of replacing the move chosen so far. That makes exchanges
      // frequent, so the games also reach positions with little material.
      for (PackedMove m : legal)
        if (MoveCaptured(m) && random() % 2) move = m;
      ApplyRootMove(b, move, side);
      side ^= 1;
      // The side has already been switched, so the text names the player about to move. Positions
      // with an en passant square are kept at any ply, because sampling every fifth would miss
      // most of them.
      if (ply % 5 == 4 || b->ply_state[0].ep_square) out.push_back(PositionText(b, side));
    }
  }
  return out;
}

}  // namespace

TEST_F(Terms, EvtestOverRandomPlayoutsPrintsNothing) {
  std::vector<std::string> positions = PlayoutPositions(20, 5);
  // Guards against an empty or tiny set, for which silence from evtest would prove nothing.
  ASSERT_GT(positions.size(), 200u);
  std::string file;
  int castling = 0, en_passant = 0;
  for (const std::string &fen : positions) {
    file += fen + "\n";
    // Counts positions whose castling field is not a dash. The en passant field comes last, so a
    // final character other than '-' means a square is given.
    castling += fen.find(" w -") == std::string::npos && fen.find(" b -") == std::string::npos;
    en_passant += fen.back() != '-';
  }
  EXPECT_GT(castling, 20);
  EXPECT_GT(en_passant, 3);
  Write("playouts.epd", file);
  EXPECT_EQ(Output("evtest playouts.epd"), "");
  // The same file reports positions once a term favours one colour.
  bishop_square_table[0][white][18] += 30;
  bishop_square_table[1][white][18] += 30;
  EXPECT_NE(Output("evtest playouts.epd").find("(flop)"), std::string::npos);
}

TEST_F(Terms, EvtestReportsAnAsymmetricTerm) {
  Write("one.epd", "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - id italian;\n");
  pawn_square_table[0][white][28] += 40;  // White's e4 only
  std::string text = Output("evtest one.epd");
  // Comparing with 0 requires the report to begin with the position line, copied whole with its
  // id.
  EXPECT_EQ(text.find("FEN = r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - id italian;\n"), 0u);
  EXPECT_NE(text.find("       +---+---+---+---+---+---+---+---+\n"), std::string::npos);
  EXPECT_NE(text.find("id=italian  wtm=1  score="), std::string::npos) << text;
  EXPECT_NE(text.find(" (flop)  "), std::string::npos);
  EXPECT_NE(text.find(" (flip)  "), std::string::npos);
  // Back in the first orientation afterwards.
  EXPECT_EQ(block->position.board[28], 1);
  EXPECT_EQ(wtm, 1);
}
