// The Duplex slave mode: the referee and the program exchange one EPD
// record per line through two files; the engine plays and searches, the kit
// keeps the game for SAN and for the PGN file written at each game's end.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "core/hash_table.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/search_settings.h"
#include "epd/epd_record.h"
#include "epd/kit_game.h"
#include "epd/kit_memory.h"
#include "epd/kit_san.h"
#include "interface/epd_glue.h"
#include "interface/session.h"

namespace {

// The result of GetRecordRefcom is compared with these values, so their order has to agree with
// its numbering. A negative result stands for no command and ends the session.
enum { refcom_conclude, refcom_disconnect, refcom_execute, refcom_fault, refcom_inform, refcom_respond, refcom_reset };
// These values index epd_refreq_names: refreq_reply is 1 and takes the entry at index 1. The two
// orders must stay the same.
enum { refreq_fault, refreq_reply, refreq_sign_on, refreq_sign_off };

// Shared verdict on the current record. EPDCommHandler sets it to 1, any helper that fails clears
// it, and the handler passes it to its caller at the end.
int go_on;
FILE *mode_history;  // the mode's history file, null when none is open

// The process id is cut to a short to suit the pattern: 1234 gives "h01234.pml", and 70000 wraps
// to 4464 and gives "h04464.pml".
void ModeFileName(char *name, size_t size, const char *pattern) {
  snprintf(name, size, pattern, static_cast<short>(getpid()));
}

// ResetGame makes game_history_file point at the same stream, so both pointers are cleared
// together and neither is left on a closed file. Removal goes by name, so it is tried even when no
// file was open.
void CloseModeHistory(bool remove_it) {
  if (mode_history) fclose(mode_history);
  mode_history = nullptr;
  game_history_file = nullptr;
  if (remove_it) {
    char name[32];
    ModeFileName(name, sizeof name, "h%05hd.pml");
    remove(name);
  }
}

// The record takes the position the kit holds at this moment, so a caller has to build it before
// playing the move it reports. The caller owns the result.
EpdRecord *ReplyRecord() {
  EpdRecord *reply = CreateRecordFromKit();
  SetSymbolOperation(reply, epd_refreq, epd_refreq_names[refreq_reply]);
  return reply;
}

// The slot of the side to move gets the text ("%9s\n").
void WriteHistorySlot(const char *san) {
  // A slot is ten bytes, nine characters and a newline. Black's third move has slot (3 - 1) * 2 +
  // 1 = 5 and starts at byte 50. The move number and side must still be those from before the
  // move.
  const long slot = (move_number - 1) * 2 + (wtm ? 0 : 1);
  fseek(mode_history, slot * 10, SEEK_SET);
  fprintf(mode_history, "%9s\n", san);
  fflush(mode_history);
}

// Plays a move text on both sides; false (nothing played) when either side
// cannot read it.
bool PlayOnBothSides(const char *text) {
  SearchBlock *block = search_blocks[0];
  // Both readings of the text are made before anything changes, so a refusal leaves the engine,
  // the kit and the history file as they were.
  GenerateKitLegalMoves();
  const KitMove *kit_move = LookupSanMove(text);
  char engine_text[kit_san_size + 16];
  snprintf(engine_text, sizeof engine_text, "%s", text);
  // A text of kit_san_size or more characters is not given to the engine at all and counts as
  // unreadable, so the copy that is parsed is never a truncated one.
  const PackedMove move = strlen(text) < kit_san_size ? ParseMoveText(block, engine_text, 0, wtm, 1, 0) : 0;
  if (!kit_move || !move) return false;
  // A slot holds nine characters: a longer text is written as the kit's SAN.
  char san[kit_san_size];
  FormatSanMove(kit_move, san);
  WriteHistorySlot(strlen(text) > 9 ? san : text);
  ApplyRootMove(block, move, wtm);
  // The side to move has not been switched yet: the number rises only after Black's move. Swapping
  // these two lines would count on White's moves.
  if (!wtm) move_number++;
  wtm ^= 1;
  // The game record gets the move while the kit still stands in the position before it; only then
  // is the move executed in the kit. The played-move history is emptied afterwards, so it does not
  // grow over a long game.
  AppendPositionToGame(kit_current_game, kit_move);
  EPDExecuteUpdate(kit_move);
  ClearKitHistory();
  GenerateKitLegalMoves();
  return true;
}

// False as well when the record has no sm operation or the operation has no operand, so an execute
// command without a move fails.
bool PlayRecordMove(const EpdRecord *record) {
  const EpdOperation *sm = FindOperation(record, epd_opcode_names[epd_sm]);
  return sm && sm->first && sm->first->text && PlayOnBothSides(sm->first->text);
}

// Brings engine, kit, history file and game record to the start position together. The old history
// file is closed and removed before the new one is opened, because both have the same name. If the
// file cannot be opened the rest is still reset, but the session ends.
void ResetGame() {
  ResetKitGame();
  ponder_enabled = 0;
  ponder_move = 0;
  kept_pv.pathl = 0;
  kept_pv.iteration_mark = 0;
  setup_fen[0] = 0;
  SetupStartPosition(search_blocks[0]);
  EmptyHashTables();
  wtm = 1;
  move_number = 1;
  CloseModeHistory(true);
  char name[32];
  ModeFileName(name, sizeof name, "h%05hd.pml");
  mode_history = fopen(name, "w+");
  game_history_file = mode_history;
  if (!mode_history) go_on = 0;
  FreeKitGame(kit_current_game);
  kit_current_game = StartKitGame();
  GenerateKitLegalMoves();
}

// The sm operation is optional: when present it is played first, and the engine then answers in
// the resulting position. Null with go_on cleared means failure. A position without legal moves is
// no failure and gets a reply without a move.
EpdRecord *Respond(const EpdRecord *record) {
  if (FindOperation(record, epd_opcode_names[epd_sm]) && !PlayRecordMove(record)) {
    go_on = 0;
    return nullptr;
  }
  GenerateKitLegalMoves();
  if (!kit_moves.count) return ReplyRecord();
  SearchBlock *block = search_blocks[0];
  block->ply_state[1] = block->ply_state[0];
  ponder_move = 0;
  // Cleared so that the length test after the search speaks of this search: a length still below 1
  // means it produced no move.
  kept_pv.pathl = 0;
  // The command interpreter refuses kit commands and busy rows while this flag is set, so it has
  // to be cleared as soon as the search returns.
  thinking = 1;
  SearchKitPosition(wtm);
  thinking = 0;
  if (kept_pv.pathl < 1) {
    go_on = 0;
    return nullptr;
  }
  char text[64];
  // The engine's text is looked up in the kit's move list and written again as the kit's SAN, so
  // the reply and the game record use one spelling.
  snprintf(text, sizeof text, "%s", FormatMoveSan(block, kept_pv.moves[1], 0, wtm));
  const KitMove *move = LookupSanMove(text);
  if (!move) {
    go_on = 0;
    return nullptr;
  }
  char san[kit_san_size];
  FormatSanMove(move, san);
  // Built before the move is played, so the reply carries the position in which that move is made.
  EpdRecord *reply = ReplyRecord();
  SetSymbolOperation(reply, epd_sm, san);
  if (!PlayOnBothSides(san)) {
    FreeEpdRecord(reply);
    go_on = 0;
    return nullptr;
  }
  return reply;
}

void Inform(const EpdRecord *record) {
  ApplyTagPairs(record);
  const char *result = kit_current_game->tags[FindTagIndex("Result")];
  // An empty or "*" result becomes 3. The loop then sets the code whose name equals the tag; a
  // text that matches no name leaves the earlier result in place.
  if (!result[0] || !strcmp(result, "*")) kit_current_game->result = 3;
  for (int code = 0; code < kit_result_count; code++)
    if (!strcmp(result, kit_result_names[code])) kit_current_game->result = static_cast<i16>(code);
}

// With the game pointer and the history file both cleared, later records count as having no game
// under way until a reset arrives.
void Disconnect() {
  CloseModeHistory(true);
  FreeKitGame(kit_current_game);
  kit_current_game = nullptr;
}

// Appends to the file, so several games of one process collect in it. The text is made before
// Disconnect frees the game, and the game is dropped even when the file cannot be opened.
void Conclude() {
  char name[32];
  ModeFileName(name, sizeof name, "c%05hd.pgn");
  char *text = FormatGamePgn(kit_current_game);
  FILE *file = fopen(name, "a");
  if (file) {
    fputs(text, file);
    fclose(file);
  } else {
    go_on = 0;
  }
  ReleaseKitMemory(text);
  Disconnect();
}

}  // namespace

// Serves one record. The record stays the caller's; the reply, when there is one, becomes the
// caller's to free. Helpers report failure through go_on, so each case falls through to the common
// end, where the limit watch is closed.
EpdRecord *EPDCommHandler(const EpdRecord *record, int *keep_going) {
  go_on = 1;
  EpdRecord *reply = nullptr;
  const int command = GetRecordRefcom(record);
  // Each record plays one move and the kit keeps no history, so its limits
  // are out of reach; should a record reach one all the same, it fails as a
  // record the mode cannot serve.
  WatchKitLimits();
  // Everything but reset, fault and disconnect needs a game under way.
  const bool started = mode_history && kit_current_game;
  switch (command) {
    case refcom_reset: ResetGame(); break;
    case refcom_execute:
      if (!started || !PlayRecordMove(record)) go_on = 0;
      break;
    case refcom_respond:
      if (started)
        reply = Respond(record);
      else
        go_on = 0;
      break;
    case refcom_inform:
      if (started)
        Inform(record);
      else
        go_on = 0;
      break;
    case refcom_conclude:
      if (started)
        Conclude();
      else
        go_on = 0;
      break;
    case refcom_disconnect: Disconnect(); break;
    case refcom_fault:
      PrintKitLine("EPDCommHandler: refcom fault");
      go_on = 0;
      break;
    default: go_on = 0; break;
  }
  const int limit = EndKitLimitWatch();
  if (limit != kit_limit_none) {
    PrintGlueFormat("EPDCommHandler: %s reached\n", KitLimitText(limit));
    ClearKitHistory();
    go_on = 0;
  }
  // A reply can exist although the record failed, for instance when a limit was reached while
  // Respond was building it. It is freed here so that a stopped session never hands one out.
  if (!go_on && reply) {
    FreeEpdRecord(reply);
    reply = nullptr;
  }
  *keep_going = go_on;
  return reply;
}

// For the base "game" the program writes to "game.pc0" and reads from "game.pc1". The result is 1
// only after a disconnect that was carried out; end of input, a failed record or a file that does
// not open gives 0.
int RunDuplexSession(const char *base) {
  int keep_going = 1;
  SetKitStartPosition();
  char *out_name = ConcatKitString(DuplicateKitString(base), ".pc0");
  char *in_name = ConcatKitString(DuplicateKitString(base), ".pc1");
  FILE *out = fopen(out_name, "a+");
  FILE *in = out ? fopen(in_name, "a+") : nullptr;
  ReleaseKitMemory(out_name);
  ReleaseKitMemory(in_name);
  int result = 0;
  if (out && in) {
    EpdRecord *sign_on = CreateRecordFromKit();
    SetSymbolOperation(sign_on, epd_refreq, epd_refreq_names[refreq_sign_on]);
    char *text = EPDEncode(sign_on);
    fprintf(out, "%s\n", text);
    // The referee reads the file from outside, so a line left in the stream's buffer would not
    // reach it.
    fflush(out);
    ReleaseKitMemory(text);
    FreeEpdRecord(sign_on);
    for (;;) {
      char *line = ReadKitLine(in);
      if (!line) break;
      EpdRecord *record = ParseEpdRecord(line);
      ReleaseKitMemory(line);
      const int command = GetRecordRefcom(record);
      if (command < 0) {
        FreeEpdRecord(record);
        break;
      }
      EpdRecord *reply = EPDCommHandler(record, &keep_going);
      FreeEpdRecord(record);
      if (keep_going && reply) {
        char *answer = EPDEncode(reply);
        fprintf(out, "%s\n", answer);
        fflush(out);
        ReleaseKitMemory(answer);
      }
      FreeEpdRecord(reply);
      // Tested before the disconnect check, so a disconnect record that failed does not count as a
      // good end. A conclude does not leave the loop: a reset may start the next game.
      if (!keep_going) break;
      if (command == refcom_disconnect) {
        result = 1;
        break;
      }
    }
  }
  if (out) fclose(out);
  if (in) fclose(in);
  // Every way out closes the mode's history file; only reset, conclude and
  // disconnect remove it.
  CloseModeHistory(false);
  return result;
}

int RunDuplexCommand() {
  if (CountGlueTokens() != 2) return RefuseGlueTokenCount(2);
  char *base = DuplicateKitString(GetGlueToken(1));
  // The mode closes, frees and replaces both of these. They are set aside and nulled so that the
  // session's own history file and kit game survive, and put back afterwards.
  FILE *saved_history = game_history_file;
  KitGameRecord *saved_game = kit_current_game;
  game_history_file = nullptr;
  kit_current_game = nullptr;
  PrintKitLine("Duplex slave mode begin");
  const int result = RunDuplexSession(base);
  PrintKitLine("Duplex slave mode end");
  // A session that ended without conclude or disconnect can leave its game behind. It must be
  // freed before the saved pointer overwrites it.
  if (kit_current_game) FreeKitGame(kit_current_game);
  game_history_file = saved_history;
  kit_current_game = saved_game;
  ReleaseKitMemory(base);
  return result;
}
