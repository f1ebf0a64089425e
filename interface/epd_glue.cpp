/*
 * Runs the text commands of the EPD kit and carries positions, moves and scores between the kit
 * and the engine. A command line is cut into a shared token list, its first word is looked up in a
 * table, and the handler found there reads its parameters back from that list and returns 1 or 0.
 * Kit and engine each hold their own current position, so handlers that show the engine's game
 * first copy it into the kit, and loading a record copies the other way. The set-up routine has to
 * run before commands are dispatched, because it starts the kit and creates the game that the tag
 * handlers work on.
 */
#include "interface/epd_glue.h"
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/fen.h"
#include "core/iterate.h"
#include "core/search_settings.h"
#include "epd/epd_record.h"
#include "epd/kit_game.h"
#include "epd/kit_memory.h"
#include "epd/kit_san.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/ponder.h"
#include "interface/session.h"

namespace {

// One word of the command line. Node and text are separate heap blocks owned by the list, and
// ClearGlueTokens releases both.
struct GlueToken {
  char *text;
  GlueToken *prev, *next;
};
// The one token list shared by the dispatcher and the handlers. Tokenizing another line frees the
// old list, so a pointer from GetGlueToken is good only until then.
struct {
  GlueToken *first, *last;
} glue_tokens;

// One row of the command table. The token count includes the command word itself, so 3 means two
// parameters. HandleStub reads that count from here, while the other handlers defined below pass
// their own number, so a changed parameter count has to be changed in both places.
struct GlueCommand {
  const char *word;
  int tokens;  // 0: any count
  const char *help;
  int (*handler)();
  const char *title;
  const char *prose;  // lines separated by '\n'
};

// Declared ahead because the table takes their addresses before the bodies appear. Each returns 1
// for success or 0 for failure, and the dispatcher turns a 0 into a fault message.
int HandleAppendPgn();
int HandleDisplayPgn();
int HandleDisplayMoves();
int HandleDisplayRoster();
int HandleDisplayTag();
int HandleHelp();
int HandleStub();
int HandleLoadRecord();
int HandleMore();
int HandleShow();
int HandleSavePgn();
int HandleSetTag();
int Succeed() { return 1; }

// A row's position is the index that FindGlueCommandIndex returns, and epdhelp lists the rows in
// this order. The number of rows must equal glue_command_count: an extra row does not compile, and
// a missing one would leave a null word for strcmp to read.
const GlueCommand glue_commands[glue_command_count] = {
    {"epdapgn", 2, "Append PGN game to <file>", HandleAppendPgn, "epdapgn: Append the game to a PGN file",
     "The current game, rebuilt from the game history, is written in PGN\nand appended to the named file. One "
     "parameter: the file name."},
    {"epdbfix", 3, "Fix <file1> data for Bookup input <file2>", RunFixCommand,
     "epdbfix: Fix an EPD file for import into Bookup",
     "Two parameters: an input and an output EPD file. Each record of the\ninput is written with its four fields "
     "and only its \"ce\" and \"pv\"\noperations, the form the Bookup program imports."},
    {"epdcert", 0, "Display certain score for the current position", Succeed,
     "epdcert: Try to display a certain evaluation",
     "No parameters. The current position is tested for legality and an\nabsolutely certain evaluation is tried: "
     "checkmate, stalemate, a draw by\ninsufficient material, mate in one and, with few men on the board, one\n"
     "look-up in a tablebase file chosen by the side to move and the men;\nthe files live in the TB directory below "
     "the working directory and\ncan be fetched from a public FTP site for chess files."},
    {"epdcics", 3, "Slave to ICS at <hostname> and <portnumber>", HandleStub,
     "epdcics: Slave to an Internet Chess Server",
     "Makes the program a slave of an Internet Chess Server until the server\nends the slave mode or the user "
     "interrupts. Two parameters: the host\nname and the port number."},
    {"epdcomm", 2, "Slave to Duplex using <pipefile-basename>", RunDuplexCommand,
     "epdcomm: Slave to the Duplex referee program",
     "Makes the program a slave of the Duplex referee, which must already\nrun, until Duplex ends the mode or the "
     "user interrupts. Duplex plays\ngames between two programs on one Unix system through a pair of named\npipes "
     "(FIFO files). One parameter, the base name: the output pipe is\nthe base name with \".pc0\", the input pipe the "
     "base name with \".pc1\".\nDuplex creates and removes both files; it is started with three\nparameters: the two "
     "base names and the number of games."},
    {"epddpgn", 1, "Display game using PGN", HandleDisplayPgn, "epddpgn: Display the game using PGN",
     "Shows the current game in PGN, rebuilt from the game history.\nNo parameters."},
    {"epddsml", 1, "Display SAN move list", HandleDisplayMoves, "epddsml: Display SAN move list",
     "Shows the count of the moves available in the current position and\nthe moves themselves in SAN, sorted in "
     "ASCII order. No parameters."},
    {"epddstr", 1, "Display PGN Seven Tag Roster", HandleDisplayRoster, "epddstr: Display the PGN Seven Tag Roster",
     "Shows the seven tag pairs of the current game: Event, Site, Date,\nRound, White, Black and Result. No "
     "parameters."},
    {"epddtpv", 2, "Display PGN tag pair <tag-name> value", HandleDisplayTag, "epddtpv: Display a PGN tag pair value",
     "Shows the value of one of the seven roster tags of the current game.\nOne parameter: the tag name, spelled "
     "exactly."},
    {"epdenum", 4, "Enumerate to <depth> from <file1> to <file2>", RunEnumerateCommand,
     "epdenum: Enumerate positions in an EPD file",
     "Three parameters: a ply depth from 0 to 511, an input EPD file and\nthe result EPD file. Each record "
     "gets \"acd\" (the depth), \"acn\" (the\nnumber of move paths of that length) and \"acs\" (the seconds it took);\n"
     "the grand total is printed at the end. A record whose paths outgrow\nthe kit's move storage is left out "
     "with a message."},
    {"epdhelp", 1, "Display EPD glue command descriptions", HandleHelp, "epdhelp: Display available epdglue commands",
     "Lists every glue command with a one-line description. No parameters;\n\"epdmore\" gives a longer description of "
     "one command."},
    {"epdlink", 3, "Slave to Argus at <hostname> and <portnumber>", HandleStub,
     "epdlink: Slave to the Argus moderator program",
     "Makes the program a slave of the Argus tournament referee, which must\nalready run and supervises a whole "
     "computer chess tournament. Two\nparameters: the host name and the port number."},
    {"epdlpgn", 2, "Load PGN game from <file>", HandleStub, "epdlpgn: Load the game from a PGN file",
     "Loads the first game of a PGN file as the current game. One\nparameter: the file name."},
    {"epdlrec", 3, "Load EPD record from <file> <line-number>", HandleLoadRecord,
     "epdlrec: Load a selected EPD record from a file",
     "Loads one EPD record of a file as the program's current position.\nTwo parameters: the file name and the "
     "record number, counted from 1;\nmeant for picking the Nth position of a benchmark file."},
    {"epdmore", 2, "Display more help for <command>", HandleMore, "epdmore: Display detailed help for a given command",
     "One parameter, a glue command name; a short paragraph of help about\nthat command is shown."},
    {"epdnoop", 0, "No operation", Succeed, "epdnoop: No operation",
     "Does nothing and succeeds; for development work. Any parameters are\nignored."},
    {"epdpfdn", 3, "Normalize EPD data from <file1> to <file2>", RunNormalizeCommand,
     "epdpfdn:  Process file: data normalization",
     "Two parameters: the input and the output EPD file. Each record is\nwritten in canonical form, its operations "
     "sorted by opcode."},
    {"epdpfdr", 3, "Repair EPD data from <file1> to <file2>", RunRepairCommand, "epdpfdr:  Process file: data repair",
     "Two parameters: the input and the output EPD file. All move data is\nmapped to standard SAN; this touches the "
     "\"am\", \"bm\", \"pm\", \"pv\", \"sm\"\nand \"sv\" operations. Moves that cannot be read stay as they are. A\n"
     "record whose variation outgrows the kit's move storage (509 moves at\nmost, fewer where the move lists are long) is left out with a message."},
    {"epdpfga", 3, "Analyze EPD data from <file1> to <file2>", RunAnalyzeFileCommand,
     "epdpfga:  Process file: general analysis",
     "Two parameters: the input and the output EPD file. Each position is\nsearched with the current settings and "
     "the result is given in \"acd\",\n\"acn\", \"acs\", \"ce\" and \"pv\" operations."},
    {"epdpflc", 2, "Locate mating cooks in result <file>", RunLocateCooksCommand, "epdpflc:  Process file: locate cooks",
     "One parameter, an EPD file with analysis results. A record whose\nevaluation shows a forced mate and whose "
     "result move is not in its\n\"bm\" list is reported as a cook."},
    {"epdpfop", 4, "Purge EPD <opcode> from <file1> to <file2>", RunPurgeCommand,
     "epdpfop:  Process file: operation purge",
     "Three parameters: the opcode to purge, the input file and the output\nfile. The first operation with that "
     "opcode is removed from each record."},
    {"epdscor", 2, "Score benchmark EPD results from <file>", RunScoreCommand, "epdscor:  Score EPD analysis file",
     "One parameter, an EPD file of analysis results. A short report of\nsolved and unsolved records with their "
     "depths, nodes and times is shown."},
    {"epdshow", 1, "Show EPD four fields for the current position", HandleShow,
     "epdshow:  Show EPD four fields for the current position",
     "No parameters. The four EPD data fields of the current position are\nshown: placement, side to move, "
     "castling and en passant."},
    {"epdspgn", 2, "Save PGN game to <file>", HandleSavePgn, "epdspgn: Save the game to a PGN file",
     "The current game, rebuilt from the game history, is written in PGN to\nthe named file, which is overwritten. "
     "One parameter: the file name."},
    {"epdstpv", 3, "Set PGN tag pair <tag-name> to <value>", HandleSetTag, "epdstpv: Set a PGN tag pair value",
     "Two parameters: a tag name and a value. Every underscore of the value\nbecomes a blank, so that values with "
     "spaces can be given."},
    {"epdtest", 1, "EPD glue developer testing", HandleStub, "epdtest:  Developer testing",
     "No parameters; for developer testing only."},
};

// ---------------------------------------------------------------------------

int TokenCountMatches(int tokens) {
  if (CountGlueTokens() == tokens) return 1;
  return RefuseGlueTokenCount(tokens);
}

// Shared by several words, so it finds its own row again through token 0. The lookup cannot fail
// here, since the dispatcher reached this handler through the same word. A wrong parameter count
// is reported first; either way the result is 0 and the dispatcher adds its fault line.
int HandleStub() {
  const int index = FindGlueCommandIndex(GetGlueToken(0));
  if (!TokenCountMatches(glue_commands[index].tokens)) return 0;
  PrintKitLine("This command is not yet implemented.");
  return 0;
}

void PrintTagNames() {
  PrintKitLine("Unknown tag name; available tag names are:");
  for (int i = 0; i < kit_tag_count; i++) {
    PrintKitText("   ");
    PrintKitText(kit_tag_names[i]);
  }
  PrintKitText("\n");
}

// The count is tested first, so a wrong count gets its message even when there is no game. The
// formatted text is a heap string that has to be released here.
int HandleDisplayRoster() {
  if (!TokenCountMatches(1) || !kit_current_game) return 0;
  char *text = FormatTagPairs(kit_current_game);
  PrintKitText(text);
  ReleaseKitMemory(text);
  return 1;
}

// The tag named by token 1 of a command of `tokens` tokens, or -1 (with the
// list of names when the name is unknown).
int NamedTag(int tokens) {
  // A missing game gives -1 without a message of its own. Callers test for a negative index before
  // they touch the game or the tag tables.
  if (!TokenCountMatches(tokens) || !kit_current_game) return -1;
  const int index = FindTagIndex(GetGlueToken(1));
  if (index < 0) PrintTagNames();
  return index;
}

int HandleDisplayTag() {
  const int index = NamedTag(2);
  if (index < 0) return 0;
  PrintGlueFormat("[%s \"%s\"]\n", kit_tag_names[index], kit_current_game->tags[index]);
  return 1;
}

int HandleSetTag() {
  const int index = NamedTag(3);
  if (index < 0) return 0;
  // The edit is made on a copy, so the token list keeps the word as typed. Blanks separate tokens,
  // which is why a value such as New_York arrives with an underscore and is stored as "New York".
  // Token 2 exists because NamedTag has already checked for three tokens.
  char *value = DuplicateKitString(GetGlueToken(2));
  for (char *c = value; *c; c++)
    if (*c == '_') *c = ' ';
  ReplaceTagValue(kit_current_game, index, value);
  ReleaseKitMemory(value);
  return 1;
}

// The slots of the game so far: one per half-move up to the side to move.
int CurrentHistorySlots() { return (move_number - 1) * 2 + (wtm ? 0 : 1); }

// Returns a heap string that the caller releases, or null when the game could not be rebuilt. The
// kit is put back on the engine's position in both cases, before the caller looks at the result.
char *GamePgnFromHistory() {
  char *text = BuildGameFromHistory(game_history_file, CurrentHistorySlots());
  // The kit was replayed from the start: it follows the engine again.
  SyncKitFromEngine();
  GenerateKitLegalMoves();
  return text;
}

int HandleDisplayPgn() {
  if (!TokenCountMatches(1)) return 0;
  char *text = GamePgnFromHistory();
  if (!text) return 0;
  PrintKitText(text);
  ReleaseKitMemory(text);
  return 1;
}

// Common body of the save and append commands, which differ only in the fopen mode: "w" replaces
// the file and "a" adds to its end.
int WritePgnToFile(const char *mode) {
  if (!TokenCountMatches(2)) return 0;
  // The text is built before the file is opened, because mode "w" empties an existing file at
  // once; a game that cannot be rebuilt thus leaves the old file as it was.
  char *text = GamePgnFromHistory();
  if (!text) return 0;
  FILE *file = fopen(GetGlueToken(1), mode);
  if (!file) {
    ReleaseKitMemory(text);
    return 0;
  }
  fputs(text, file);
  fclose(file);
  ReleaseKitMemory(text);
  return 1;
}

int HandleSavePgn() { return WritePgnToFile("w"); }
int HandleAppendPgn() { return WritePgnToFile("a"); }

int HandleDisplayMoves() {
  if (!TokenCountMatches(1)) return 0;
  // The move list belongs to the kit's position, so the kit must take over the engine's position
  // before the moves are generated.
  SyncKitFromEngine();
  GenerateKitLegalMoves();
  const int count = kit_moves.count;
  // No moves, as in mate or stalemate, is a valid answer and returns 1, so the dispatcher reports
  // no fault.
  if (count == 0) {
    PrintKitLine("No moves are available.");
    return 1;
  }
  if (count == 1)
    PrintKitLine("There is 1 move available.");
  else
    PrintGlueFormat("There are %d moves available.\n", count);
  // Sorting rearranges the kit's move list in place; the loop below then walks it from the front.
  SortMovesBySan();
  int column = 0;
  for (int i = 0; i < count; i++) {
    char san[kit_san_size];
    FormatSanMove(kit_moves.first + i, san);
    const int length = static_cast<int>(strlen(san));
    // A move is put on the current row while column plus its length is at most 78. At column 75 a
    // three-letter move still fits and, with its leading blank, brings the row to 79 characters;
    // at column 76 it starts a new row, which has no leading blank.
    if (length + column > 78) {
      PrintKitText("\n");
      PrintKitText(san);
      column = length;
    } else {
      PrintKitText(" ");
      PrintKitText(san);
      column += length + 1;
    }
  }
  PrintKitText("\n");
  return 1;
}

int HandleShow() {
  if (!TokenCountMatches(1)) return 0;
  // The kit may still hold another position, so it is brought in step with the engine before its
  // fields are encoded.
  SyncKitFromEngine();
  char *text = EncodeCurrentKitPosition();
  PrintKitLine(text);
  ReleaseKitMemory(text);
  return 1;
}

// Waits for one character of the program's input; nothing at its end.
void AwaitOneCharacter() { FetchInputChar(); }

int HandleHelp() {
  if (!TokenCountMatches(1)) return 0;
  AwaitOneCharacter();
  for (int i = 0; i < glue_command_count; i++) {
    if (i % 10 == 0) {
      PrintKitLine("Available EPD glue command list");
      PrintKitLine("-------------------------------");
    }
    PrintGlueFormat("%s: %s\n", glue_commands[i].word, glue_commands[i].help);
    // With 26 commands the pages hold 10, 10 and 6 rows, and the prompt follows rows 9 and 19. The
    // second test prevents a prompt after the last row if the table ever grows to a multiple of
    // ten.
    if (i % 10 == 9 && i + 1 < glue_command_count) {
      PrintKitLine("");
      PrintKitLine("Press <return> for more command help");
      AwaitOneCharacter();
      PrintKitLine("");
    }
  }
  return 1;
}

int HandleMore() {
  if (!TokenCountMatches(2)) return 0;
  const int index = FindGlueCommandIndex(GetGlueToken(1));
  // The name asked about is token 1, while token 0 is epdmore itself. An unknown name gets this
  // message and then the dispatcher's fault line as well.
  if (index < 0) {
    PrintGlueFormat("Unknown command: %s\n", GetGlueToken(1));
    return 0;
  }
  PrintKitLine(glue_commands[index].title);
  PrintKitLine("");
  PrintKitLine(glue_commands[index].prose);
  return 1;
}

// Works in two stages: the wanted line is read and parsed without touching any position, then the
// record is tried out in kit and engine and taken back if it is refused.
int HandleLoadRecord() {
  if (!TokenCountMatches(3)) return 0;
  FILE *file = fopen(GetGlueToken(1), "r");
  if (!file) return 0;
  // Text that is not a number gives 0. For 0 or a negative number the loop does not run, line
  // stays null and the command fails.
  const long wanted = strtol(GetGlueToken(2), nullptr, 10);
  char *line = nullptr;
  // Each pass drops the previous line and reads the next, so only the last one read is kept. Lines
  // are counted as they stand in the file, blank ones included. If the file ends too early, line
  // is null on leaving the loop.
  for (long n = 1; n <= wanted; n++) {
    ReleaseKitMemory(line);
    line = ReadKitLine(file);
    if (!line) break;
  }
  fclose(file);
  EpdRecord *record = line ? ParseEpdRecord(line) : nullptr;
  ReleaseKitMemory(line);
  if (!record) return 0;
  // The engine takes the position only when its own set-up check accepts
  // it; otherwise the kit follows the engine again.
  KitPosition kit_before = kit_position;
  LoadRecordIntoKit(record);
  FreeEpdRecord(record);
  // CopyKitPositionToEngine overwrites the board, the state of ply 0, the side to move and the
  // move number, so these are saved first for the refusal branch. Side and move number are globals
  // outside the search block and need their own copies.
  SearchBlock *block = search_blocks[0];
  const BoardState position = block->position;
  const PlyState state = block->ply_state[0];
  const int side = wtm, number = move_number;
  CopyKitPositionToEngine();
  int kings[2] = {0, 0};
  for (int square = 0; square < 64; square++)
    if (kit_kind_of_code[kit_position.board[square]] == kit_king) kings[kit_colour_of_code[kit_position.board[square]]]++;
  // A nonzero result of VerifySetupPosition means refusal. The king counts stand first so that the
  // check is not even called on a board where a side has no king or more than one.
  if (kings[0] != 1 || kings[1] != 1 || VerifySetupPosition(block)) {
    block->position = position;
    block->ply_state[0] = state;
    wtm = side;
    move_number = number;
    kit_position = kit_before;
    return 0;
  }
  // The accepted position is kept as FEN text in setup_fen. It is formatted from the engine's
  // block, so it shows castling and en passant after CopyKitPositionToEngine has filtered them.
  snprintf(setup_fen, sizeof setup_fen, "%s", FormatPositionFen(block));
  return 1;
}


}  // namespace

// ---------------------------------------------------------------------------

void PrintKitText(const char *text) {
  fputs(text, stdout);
  fflush(stdout);
}

void PrintKitLine(const char *text) {
  fputs(text, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Formats twice: the first pass only measures, the second writes into a heap block of exactly that
// size, so output of any length fits.
void PrintGlueFormat(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up its argument list, so the second pass needs a copy made
  // beforehand.
  va_copy(again, args);
  const int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length reports a formatting error; it is treated as 0, which still leaves one byte
  // for the terminator.
  char *text = static_cast<char *>(EPDMemoryGrab(static_cast<size_t>(length > 0 ? length : 0) + 1));
  vsnprintf(text, static_cast<size_t>(length > 0 ? length : 0) + 1, format, again);
  va_end(again);
  PrintKitText(text);
  ReleaseKitMemory(text);
}

// The number includes the command word, so 1 selects the "no parameters" text and 4 the "three
// parameters" one. Numbers outside 1 to 4 print nothing. The fixed result 0 lets a handler return
// this call directly.
int RefuseGlueTokenCount(int tokens) {
  static const char *const messages[5] = {"", "This command takes no parameters.", "This command takes one parameter.",
                                          "This command takes two parameters", "This command takes three parameters"};
  if (tokens >= 1 && tokens <= 4) PrintKitLine(messages[tokens]);
  return 0;
}

void InitEpdGlue() {
  PrintKitLine("EPD Kit revision date: 1996.04.21");
  InitEpdKit();
  ClearGlueTokens();
  // The game is created after the kit has been initialised, and a game that already exists is
  // kept.
  if (!kit_current_game) kit_current_game = StartKitGame();
}

void ClearGlueTokens() {
  while (glue_tokens.first) {
    GlueToken *token = glue_tokens.first;
    // The node is unlinked while its links are still valid, and its text is released before the
    // node that holds the pointer to it.
    UnlinkNode(&glue_tokens, token);
    ReleaseKitMemory(token->text);
    ReleaseKitMemory(token);
  }
}

// Splits at white space alone and knows no quoting: "epdlrec bench.epd 5" gives three tokens, but
// a file name with a blank in it becomes two. The old tokens are freed before the line is read, so
// the line must not be the text of a current token.
void TokenizeGlueLine(const char *line) {
  ClearGlueTokens();
  const char *p = line;
  for (;;) {
    while (*p && isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    const char *start = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
    GlueToken *token = static_cast<GlueToken *>(EPDMemoryGrab(sizeof(GlueToken)));
    const size_t length = static_cast<size_t>(p - start);
    token->text = static_cast<char *>(EPDMemoryGrab(length + 1));
    memcpy(token->text, start, length);
    token->text[length] = 0;
    LinkAtEnd(&glue_tokens, token);
  }
}

// Counts the command word too, so a command with two parameters gives 3 and a blank line gives 0.
int CountGlueTokens() {
  int count = 0;
  for (const GlueToken *token = glue_tokens.first; token; token = token->next) count++;
  return count;
}

// Token 0 is the command word. The text still belongs to the list, so a caller that needs it
// beyond the next tokenizing must copy it.
const char *GetGlueToken(int n) {
  const GlueToken *token = glue_tokens.first;
  for (int i = 0; token && i < n; i++) token = token->next;
  return token ? token->text : nullptr;
}

// The match is exact, including case. Null is accepted and gives -1, which covers a blank line,
// where there is no token 0.
int FindGlueCommandIndex(const char *word) {
  if (!word) return -1;
  for (int i = 0; i < glue_command_count; i++)
    if (!strcmp(glue_commands[i].word, word)) return i;
  return -1;
}

// More than a test: it replaces the shared token list with the words of this line, even when the
// answer is no.
int IsGlueCommand(const char *line) {
  TokenizeGlueLine(line);
  return FindGlueCommandIndex(GetGlueToken(0)) >= 0;
}

int DispatchGlueCommand(const char *line) {
  // The call to IsGlueCommand also fills the token list that the handler will read, so it has to
  // come before the lookup.
  const int index = IsGlueCommand(line) ? FindGlueCommandIndex(GetGlueToken(0)) : -1;
  if (index < 0) {
    PrintKitLine("EG fault: can't locate valid EG command");
    return 0;
  }
  // The handler may run commands of its own; its word is kept.
  char *word = DuplicateKitString(GetGlueToken(0));
  const int result = glue_commands[index].handler();
  if (!result) PrintGlueFormat("EG fault: a problem occurred during %s processing\n", word);
  ReleaseKitMemory(word);
  return result;
}

// ---------------------------------------------------------------------------
// Conversions.

int MapKitPieceToEngine(int code) {
  if (code < 0 || code >= kit_empty) return 0;
  const int kind = kit_kind_of_code[code] + 1;
  return kit_colour_of_code[code] == kit_white ? kind : -kind;
}

// The reverse mapping: 3 becomes 2, and -3 becomes 3 - 1 + 6 = 8. Zero and values beyond 6 either
// way give the empty code.
int MapEnginePieceToKit(int piece) {
  if (piece >= 1 && piece <= 6) return piece - 1;
  if (piece <= -1 && piece >= -6) return -piece - 1 + 6;
  return kit_empty;
}

// Board, castling, en passant and the fifty-move count come from the given block at ply 0, but
// side to move and move number come from the globals, so the block has to belong to the current
// game position.
void CopyEnginePositionToKit(const SearchBlock *block) {
  i16 board[64];
  for (int square = 0; square < 64; square++) board[square] = static_cast<i16>(MapEnginePieceToKit(block->position.board[square]));
  const PlyState &state = block->ply_state[0];
  // The engine keeps a value per side: 1 for king side, 2 for queen side, 3 for both. The kit
  // packs both sides into one number, with White in bits 1 and 2 and Black in bits 4 and 8. White
  // 3 and Black 2 thus give 3 + 8 = 11. A value outside 0 to 3 adds no rights.
  static const int white_bits[4] = {0, 1, 2, 3}, black_bits[4] = {0, 4, 8, 12};
  int castling = 0;
  if (state.castle_rights[white] >= 0 && state.castle_rights[white] <= 3) castling |= white_bits[state.castle_rights[white]];
  if (state.castle_rights[black] >= 0 && state.castle_rights[black] <= 3) castling |= black_bits[state.castle_rights[black]];
  // The engine writes 0 for no en passant square, which works because square 0 is a corner; the
  // kit writes -1.
  const int ep = state.ep_square >= 1 && state.ep_square <= 63 ? state.ep_square : -1;
  SetKitPosition(board, MapEngineColourToKit(wtm), castling, ep, state.fifty_moves, move_number);
}

void SyncKitFromEngine() { CopyEnginePositionToKit(search_blocks[0]); }

// Makes the kit's position the engine's current one, overwriting the main search block and several
// globals. A caller that may have to go back must save what it needs first, as HandleLoadRecord
// does.
void CopyKitPositionToEngine() {
  SearchBlock *block = search_blocks[0];
  const i16 *kit = kit_position.board;
  for (int square = 0; square < 64; square++) block->position.board[square] = static_cast<i8>(MapKitPieceToEngine(kit[square]));
  wtm = MapKitColourToEngine(kit_position.colour);
  PlyState &state = block->ply_state[0];
  // Rights without their king and rook at home, and an e.p. square without
  // an enemy pawn beside the pawn, would mislead the engine's move making.
  const int castling = kit_position.castling;
  const int white_rook = KitCode(kit_white, kit_rook), black_rook = KitCode(kit_black, kit_rook);
  // Each right needs its bit, the king on its home square and the rook in its corner. With
  // castling 3 but no white rook on square 7, only the queen-side value 2 is left.
  state.castle_rights[white] = static_cast<i8>(
      (kit[4] == kit_white_king ? ((castling & 1) && kit[7] == white_rook ? 1 : 0) + ((castling & 2) && kit[0] == white_rook ? 2 : 0) : 0));
  state.castle_rights[black] = static_cast<i8>(
      (kit[60] == kit_black_king ? ((castling & 4) && kit[63] == black_rook ? 1 : 0) + ((castling & 8) && kit[56] == black_rook ? 2 : 0) : 0));
  // Example: after a white pawn goes from 12 to 28, Black is to move and the square is 20. The
  // pawn is looked for on 20 + 8 = 28 and a black capturer on 27 or 29.
  int ep = kit_position.ep_square;
  if (ep >= 0) {
    // The pawn that just moved stands behind the square; a capturer beside it.
    const int pawn_square = kit_position.colour == kit_white ? ep - 8 : ep + 8;
    const int mover_pawn = kit_position.colour == kit_white ? kit_black_pawn : kit_white_pawn;
    const int capturer = kit_position.colour == kit_white ? kit_white_pawn : kit_black_pawn;
    const bool placed = pawn_square >= 0 && pawn_square < 64 && kit[pawn_square] == mover_pawn && kit[ep] == kit_empty;
    // The file tests stop the neighbour from wrapping round the board edge: 31 is the last square
    // of its rank, and 32 already lies on the next one.
    const bool beside = placed && (((pawn_square & 7) > 0 && kit[pawn_square - 1] == capturer) ||
                                   ((pawn_square & 7) < 7 && kit[pawn_square + 1] == capturer));
    if (!beside) ep = -1;
  }
  state.ep_square = static_cast<u8>(ep >= 0 ? ep : 0);
  state.fifty_moves = static_cast<u8>(kit_position.halfmove_clock < 0 ? 0 : kit_position.halfmove_clock);
  move_number = kit_position.move_number;
  // The bitboards are derived from the board array, so this has to come after the squares are
  // filled.
  RebuildBitboards(block);
  // From here on, what was remembered about the former position is cleared; killer moves, the kept
  // line or the ponder move would otherwise be applied to a board they do not belong to.
  block->history_count[0] = block->history_count[1] = 0;
  memset(block->killer_moves, 0, sizeof block->killer_moves);
  moves_out_of_book = 0;
  last_mate_score = 0;
  ponder_move = 0;
  kept_pv.pathl = 0;
  kept_pv.iteration_mark = 0;
  game_over = 0;
}

// Reads the moving and the captured piece from the kit's board, so the kit must still show the
// position before the move.
KitMove ConvertEngineMoveToKit(PackedMove move) {
  KitMove kit;
  kit.flags = 0;
  kit.from = static_cast<i16>(MoveFrom(move));
  kit.to = static_cast<i16>(MoveTo(move));
  kit.piece = kit_position.board[kit.from];
  kit.captured = kit_position.board[kit.to];
  kit.kind = kit_move_ordinary;
  // An en passant capture is known by a pawn reaching the en passant square, and its captured
  // field holds the empty code, since that square is empty. Castling is known by the king's
  // two-square step, such as 4 to 6. Promotion kinds are found by offset from the knight, so kit
  // and engine must list the promotion pieces in the same order.
  if (kit_kind_of_code[kit.piece] == kit_pawn && kit.to == kit_position.ep_square)
    kit.kind = kit_move_en_passant;
  else if ((kit.piece == kit_white_king && kit.from == 4 && kit.to == 6) || (kit.piece == kit_black_king && kit.from == 60 && kit.to == 62))
    kit.kind = kit_move_castle_king;
  else if ((kit.piece == kit_white_king && kit.from == 4 && kit.to == 2) || (kit.piece == kit_black_king && kit.from == 60 && kit.to == 58))
    kit.kind = kit_move_castle_queen;
  else if (MovePromote(move))
    kit.kind = static_cast<i16>(kit_move_promote_knight + MovePromote(move) - knight);
  return kit;
}

// Does not copy the kit's position into the engine, so the caller must have both on the same
// position and pass the matching side.
int SearchKitPosition(int side) {
  GenerateKitLegalMoves();
  // The record keeps the kit's position across the search. Loading it afterwards, and generating
  // the moves again, leaves the kit where it stood, whatever the search did to it.
  EpdRecord *saved = CreateRecordFromKit();
  const int score = RunIterativeDeepening(side, 1, 0);
  LoadRecordIntoKit(saved);
  FreeEpdRecord(saved);
  GenerateKitLegalMoves();
  // The principal variation and the score are kept in globals, where they remain available after
  // the return.
  kept_pv = search_blocks[0]->pv_paths[0];
  last_root_score = score;
  return score;
}

// Scores from 32703 up and from -32703 down are brought to one parity: positive ones are rounded
// up to even, negative ones up to odd. So 32763 becomes 32768 - 2 * 2 = 32764, and -32764 becomes
// 2 * 2 - 32767 = -32763. Scores between the limits pass unchanged.
i16 ConvertScoreToCe(i32 score) {
  if (score >= 32703) return static_cast<i16>(32768 - 2 * ((32768 - score) / 2));
  if (score <= -32703) return static_cast<i16>(2 * ((score + 32768) / 2) - 32767);
  return static_cast<i16>(score);
}

char *ReadKitLine(FILE *file) {
  int c = fgetc(file);
  // Null is returned only if the file ends before the first character. An empty line gives an
  // empty string instead, so callers can tell the two apart, and a last line without a line end is
  // still delivered.
  if (c == EOF) return nullptr;
  KitText line;
  BeginKitText(&line);
  while (c != EOF && c != '\n') {
    AddKitChar(&line, static_cast<char>(c));
    c = fgetc(file);
  }
  // One carriage return before the line end is dropped, so files with CR LF line ends read the
  // same as those with LF alone.
  if (line.length && line.text[line.length - 1] == '\r') line.text[--line.length] = 0;
  return FinishKitText(&line);
}
