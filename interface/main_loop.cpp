#include "interface/main_loop.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/eval_terms.h"
#include "core/evaluate.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/output.h"
#include "core/smp.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/input.h"
#include "interface/protocol.h"
#include "interface/session.h"
#include "interface/settings.h"
#include "platform/platform.h"

int (*program_searcher)(int, int, int) = RunIterativeDeepening;
int (*opponent_time_searcher)() = nullptr;
int (*resignation_decider)(SearchBlock *, int) = nullptr;
void (*book_learner)(int, int, int, int) = nullptr;

namespace {

// Outcomes of the read loop's last ponder search.
enum { ponder_none = 0, ponder_hit = 1, ponder_stopped = 2 };

const char *SideName(int side) { return side ? "White" : "Black"; }

void Speak(const char *word) {
  if (speech_enabled) StartSpeechProgram(word);
}

void RunLine(SearchBlock *block, const char *text) {
  snprintf(input_line, sizeof input_line, "%s", text);
  ExecuteCommandText(block);
}

// A closed standard output ends the session as the end of input does.
void EndIfOutputClosed(SearchBlock *block) {
  if (ferror(stdout)) RunLine(block, "end");
}

void EmptyKeptPv() {
  kept_pv.pathl = 0;
  kept_pv.iteration_mark = 0;
}

// An interface checks a claim against the position it has: a claim that
// the program's own move makes true is sent after that move.
const char *deferred_claim_line = nullptr;

void SendClaimLine(const char *line, const char *suffix) {
  if (!xboard_mode) return;
  if (*suffix)
    deferred_claim_line = line;
  else
    EmitMessage(4095, "%s", line);
}

void ReportDrawClaim(int claim, const char *suffix) {
  if (claim == 1) {
    EmitMessage(128, "%sI claim a draw by 3-fold repetition%s.%s\n", BeginReverseVideo(), suffix, EndReverseVideo());
    SendClaimLine("1/2-1/2 {Drawn by 3-fold repetition}\n", suffix);
  } else {
    EmitMessage(128, "%sI claim a draw by the 50 move rule%s.%s\n", BeginReverseVideo(), suffix, EndReverseVideo());
    SendClaimLine("1/2-1/2 {Drawn by 50-move rule}\n", suffix);
  }
}

// No sequence of moves can mate: bare kings, a lone minor piece, or only
// bishops that all run on squares of one colour. Anything more is no draw
// by the rules, and an interface that checks claims forfeits the claimant.
bool DeadPosition(const SearchBlock *block) {
  const BoardState &position = block->position;
  for (int side = 0; side < 2; side++)
    if (position.piece_census[side][pawn] || position.piece_census[side][rook] || position.piece_census[side][queen])
      return false;
  int knights = position.piece_census[white][knight] + position.piece_census[black][knight];
  int bishops = position.piece_census[white][bishop] + position.piece_census[black][bishop];
  if (knights + bishops <= 1) return true;
  if (knights) return false;
  u64 all_bishops = position.side_boards[white][bishop] | position.side_boards[black][bishop];
  const u64 dark_squares = 0xAA55AA55AA55AA55ull;
  return (all_bishops & dark_squares) == 0 || (all_bishops & ~dark_squares) == 0;
}

// The insufficient-material claim compares with the score of the program's
// previous move: it is made only while that score is the draw score.
bool ClaimInsufficientMaterial(const SearchBlock *block, const char *suffix) {
  const BoardState &position = block->position;
  if (position.piece_census[white][pawn] || position.piece_census[black][pawn]) return false;
  if (side_draw_value[wtm] != last_search_score || !InsufficientMaterial(block)) return false;
  EmitMessage(128, "%sI claim a draw due to insufficient material%s.%s\n", BeginReverseVideo(), suffix,
              EndReverseVideo());
  if (DeadPosition(block)) SendClaimLine("1/2-1/2 {Insufficient material}\n", suffix);
  return true;
}

// The opponent's move (played by wtm): game file, board, claims, clock.
void PlayOpponentMove(SearchBlock *block, PackedMove move, int *score) {
  WriteGameHistorySlot(2 * move_number - wtm - 1, FormatMoveSan(block, move, 0, wtm));
  ApplyRootMove(block, move, wtm);
  game_started = 1;
  last_opponent_move = move;
  int claim = TestDrawClaim(block, 0, wtm ^ 1);
  if (claim) {
    ReportDrawClaim(claim, "");
    *score = side_draw_value[wtm];
  }
  ClaimInsufficientMaterial(block, "");
  wtm ^= 1;
  if (wtm) move_number++;
  unsigned used = line_read_time - opponent_clock_start;
  if (!force_mode) EmitMessage(1, "              time used: %s\n", FormatElapsedTime(used));
  opponent_time_remaining -= static_cast<int>(used) < opponent_time_remaining ? static_cast<int>(used)
                                                                              : opponent_time_remaining;
  if (tc_increment) opponent_time_remaining = AddClockTime(opponent_time_remaining, tc_increment);
}

void AnswerDrawOffer(int score) {
  if (!draw_offer_pending) return;
  draw_offer_pending = 0;
  int limit = move_number >= 40 && accept_draws ? draw_score : -300;
  if (score > limit || (!tc_increment && opponent_time_remaining < 1000)) {
    if (xboard_mode) {
      EmitMessage(4095, "tellics decline\n");
      EmitMessage(128, "Decline\n");
    } else {
      EmitMessage(4095, "Draw declined.\n");
    }
    return;
  }
  if (xboard_mode) {
    EmitMessage(4095, "tellics draw\n");
  } else {
    EmitMessage(128, "Draw accepted.\n");
    if (alarm_char) EmitMessage(128, "%c", alarm_char);
    Speak("Drawaccept");
  }
  EmitMessage(4095, "1/2-1/2 {Draw agreed}\n");
  snprintf(game_result, sizeof game_result, "1/2-1/2");
}

// The program's move, the first of kept_pv: announcements, claims, the
// move itself, the clock, the game file and the board. False when the
// program resigned instead: nothing follows a resignation.
bool PlayProgramMove(SearchBlock *block, int *score, u32 clock_start) {
  PackedMove move = kept_pv.moves[1];
  if (*score > mate_threshold && *score < 32766) {
    int moves = (32768 - *score) / 2;
    EmitMessage(128, "\nmate in %d moves.\n\n", moves);
    if (kibitz_reporter) kibitz_reporter(1, wtm, 0, 0, moves, block->node_count, 0, " ");
  } else if (*score < -mate_threshold && *score > -32767) {
    int moves = (*score + 32768) / 2;
    EmitMessage(128, "\nmated in %d moves.\n\n", moves);
    if (kibitz_reporter) kibitz_reporter(1, wtm, 0, 0, -moves, block->node_count, 0, " ");
  }

  deferred_claim_line = nullptr;
  block->ply_state[scratch_ply] = block->ply_state[0];
  ApplyMove(block, scratch_ply, move, wtm);
  int claim = TestDrawClaim(block, scratch_ply + 1, wtm ^ 1);
  if (claim) {
    ReportDrawClaim(claim, " after my move");
    *score = side_draw_value[wtm];
  }
  ClaimInsufficientMaterial(block, " after my move");
  RetractMove(block, scratch_ply, move, wtm);

  if (resignation_decider && resignation_decider(block, *score)) return false;

  char san[32];
  snprintf(san, sizeof san, "%s", FormatMoveSan(block, move, 0, wtm));
  if (xboard_mode) {
    if (log_file) fprintf(log_file, "%s(%d): %s\n", SideName(wtm), move_number, san);
    printf("move %s\n", san);
    fflush(stdout);
    if (deferred_claim_line) EmitMessage(4095, "%s", deferred_claim_line);
  } else if (ics_mode) {
    EmitMessage(128, "*%s\n", san);
  } else {
    EmitMessage(128, "\n");
    EmitMessage(128, "%s", BeginReverseVideo());
    if (alarm_char) EmitMessage(128, "%c", alarm_char);
    Speak(san);
    EmitMessage(128, "%s(%d): %s ", SideName(wtm), move_number, san);
    EmitMessage(128, "%s", EndReverseVideo());
    EmitMessage(128, "\n");
  }
  if (*score == 32766) {
    EmitMessage(4095, wtm ? "1-0 {White mates}\n" : "0-1 {Black mates}\n");
    snprintf(game_result, sizeof game_result, "%s", wtm ? "1-0" : "0-1");
  }

  u32 used = search_end_cs > clock_start ? search_end_cs - clock_start : 0;
  EmitMessage(1, "              time used: %s\n", FormatElapsedTime(used));
  ChargeClock(static_cast<int>(used), 0);

  WriteGameHistorySlot(2 * move_number - wtm - 1, san);
  last_search_score = *score;
  ApplyRootMove(block, move, wtm);
  game_started = 1;
  if (move_time_target > 300 && log_file) ShowBoardText(log_file, &block->position);

  // The expected reply becomes the move to ponder.
  if (kept_pv.pathl < 2) {
    EmptyKeptPv();
    ponder_move = 0;
  } else if (ConfirmMoveLegal(block, 0, wtm ^ 1, kept_pv.moves[2])) {
    ponder_move = kept_pv.moves[2];
    int length = kept_pv.pathl < 3 ? 0 : kept_pv.pathl - 2;
    memmove(&kept_pv.moves[1], &kept_pv.moves[3], sizeof(kept_pv.moves[0]) * length);
    int mark = kept_pv.iteration_mark - 2;
    kept_pv.pathl = static_cast<u8>(length);
    kept_pv.iteration_mark = static_cast<u8>(length == 0 ? 0 : (length < mark ? length : (mark > 0 ? mark : 0)));
  } else {
    EmptyKeptPv();
    ponder_move = 0;
  }
  return true;
}

void ReportNoLegalMove(int score) {
  game_over = 1;
  if (score == -32767) {
    EmitMessage(4095, wtm ? "0-1 {Black mates}\n" : "1-0 {White mates}\n");
    snprintf(game_result, sizeof game_result, "%s", wtm ? "0-1" : "1-0");
    Speak("Checkmate");
  } else if (xboard_mode) {
    EmitMessage(4095, "1/2-1/2 {stalemate}\n");
  } else {
    EmitMessage(128, "%s", BeginReverseVideo());
    EmitMessage(128, "stalemate\n");
    Speak("Stalemate");
    EmitMessage(128, "%s", EndReverseVideo());
  }
}

// The program's turn after the opponent's move (or "go"): search, answer
// a draw offer, play the move, pass the turn back.
void TakeProgramTurn(SearchBlock *block, int outcome, PackedMove opponent_move, int score) {
  if (!program_searcher) {
    EmitMessage(4095, "search not available in this version.\n");
    return;
  }
  last_search_side = wtm;
  // A stopped ponder search's result stands only when it holds a playable
  // move and no "search" restriction came since it stopped.
  if (outcome == ponder_stopped && opponent_move && opponent_move == ponder_move && !only_root_move &&
      block->pv_paths[0].pathl >= 1 && ConfirmMoveLegal(block, 0, wtm, block->pv_paths[0].moves[1])) {
    outcome = ponder_hit;
    if (!book_move_played) predicted++;
    // That search ended before the move came: no time of ours was used.
    own_clock_start = search_end_cs;
  }
  ponder_move = 0;
  thinking = 1;
  if (outcome != ponder_hit) {
    snprintf(search_note, sizeof search_note, "n/a");
    EmptyKeptPv();
    search_root_position = block->position;
    score = program_searcher(wtm, 1, 0);
  }
  // The line that stopped the search ended the game or this turn: no move,
  // and a draw offer made to this turn lapses with it.
  if (discard_search_move) {
    discard_search_move = 0;
    draw_offer_pending = 0;
    thinking = 0;
    EmptyKeptPv();
    return;
  }
  AnswerDrawOffer(score);
  kept_pv = block->pv_paths[0];
  last_root_score = score;
  if (score > mate_threshold || score < -mate_threshold) last_mate_score = score;
  thinking = 0;

  PackedMove played = kept_pv.pathl >= 1 ? kept_pv.moves[1] : 0;
  int searched_move = played != 0;
  int played_side = wtm;
  // After a ponder hit the clock runs from the arrival of the predicted move.
  u32 clock_start = outcome == ponder_hit ? own_clock_start : search_start_cs;
  if (!searched_move) {
    ReportNoLegalMove(score);
  } else if (!PlayProgramMove(block, &score, clock_start)) {
    // Resigned: the position stays, the game is over.
    game_over = 1;
    EmptyKeptPv();
    ponder_move = 0;
    return;
  }

  wtm ^= 1;
  if (ClassifyMateState() == 1) EmitMessage(4095, "1/2-1/2 {stalemate}\n");
  if (book_move_played) {
    predicted++;
    moves_out_of_book = 0;
    RecordBookHistory();
    if (ponder_move) {
      char text[32];
      snprintf(text, sizeof text, "%s", FormatMoveSan(block, ponder_move, 0, wtm));
      snprintf(book_reply_text, sizeof book_reply_text, "%s", text);
    }
  } else {
    moves_out_of_book++;
  }
  if (wtm) move_number++;
  AuditPosition(block, 0, played, "Main(2)");

  if (kibitz_level && kibitz_reporter) {
    if (best_move_iteration)
      kibitz_reporter(2, played_side, best_move_iteration, search_end_cs - search_start_cs, score, block->node_count,
                      block->tb_hit_count, search_note);
    else
      kibitz_reporter(4, played_side, 0, 0, 0, 0, 0, search_note);
  }
  if (book_learner) {
    if (!book_move_played) book_learner(last_root_score, kept_pv.iteration_mark + 2, 0, 0);
    if (score > 32568 || score < -32568) {
      int value = played_side ? 300 : -300;
      book_learner(score < 0 ? -value : value, 0, 1, 2);
    }
  }
  if (tournament_mode) {
    RunLine(block, "clock");
    EmitMessage(128, "if clocks are wrong, use 'clock' command to adjust them\n");
  }
}

}  // namespace

int InsufficientMaterial(const SearchBlock *block) {
  const BoardState &position = block->position;
  int w = position.piece_census[white][0], b = position.piece_census[black][0];
  if (w < 5 && b < 5) return 1;
  if (w == 5 || w > 6 || b == 5 || b > 6) return 0;
  if (w == 6 && !position.piece_census[white][bishop] && position.material_evaluation > 0) return 1;
  if (b == 6 && !position.piece_census[black][bishop] && position.material_evaluation < 0) return 1;
  return 0;
}

void RunMainLoop(SearchBlock *block) {
  for (;;) {
    if (new_game_pending) ResetForNewGame(0);
    opponent_clock_start = clock_cs();
    abort_reason = 0;
    discard_search_move = 0;
    if (xboard_mode && !xboard_features_sent) {
      xboard_features_sent = 1;
      EmitMessage(128, "feature done=1\n");
    }

    int outcome = ponder_none, score = 0, searching = 0;
    PackedMove move = 0;
    int line_waiting = 0;  // a line stopped the ponder search and is read next
    for (;;) {
      if (outcome != ponder_stopped) outcome = ponder_none;
      AnswerPendingPing();
      // After a mate or stalemate the turn has passed without a move and no
      // ponder search runs; any other position must be one a search can take.
      if (!game_over) RefuseImpossibleRoot(block);
      if (outcome != ponder_stopped && !(move_number == 1 && wtm) && opponent_time_searcher) {
        switch (opponent_time_searcher()) {
          case 1:
            outcome = ponder_hit;
            break;
          case 3:
            outcome = ponder_stopped;
            line_waiting = 1;
            break;
          default:
            outcome = ponder_none;
        }
      }
      if (outcome == ponder_hit) {
        move = ponder_move;
        score = search_result;
        break;
      }
      if (outcome == ponder_stopped) score = search_result;
      // Helpers that a ponder search left must not spin while the program
      // waits for a line: "smpnice" ends them unless a line is already waiting
      // (the opponent's move that stopped the ponder search starts a search).
      if (smpnice && !line_waiting && running_helpers.load()) EndIdleHelpers();
      line_waiting = 0;

      if (!xboard_mode && !ics_mode) {
        printf("%s(%d): ", SideName(wtm), move_number);
        fflush(stdout);
      }
      EndIfOutputClosed(block);
      int got = FetchInputLine(1, input_line);
      if (log_file) {
        fprintf(log_file, "%s(%d): %s\n", SideName(wtm), move_number, input_line);
        fflush(log_file);
      }
      if (got < 0) {
        if (standard_input_ended) RunLine(block, "end");
        continue;  // a command file ended: back to standard input
      }
      line_read_time = clock_cs();
      int result = ExecuteCommandText(block);
      fflush(stdout);
      EndIfOutputClosed(block);
      if (result != 0) {
        abort_reason = 0;
        if (result == 3) outcome = ponder_none;
        if (result != -1) continue;
        block->ply_state[1] = block->ply_state[0];
        outcome = ponder_none;
        searching = 1;
        break;
      }
      arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
      move = ParseMoveText(block, arg_words[0], 0, wtm, 0, 0);
      if (!move) continue;
      kept_pv.moves[1] = 0;
      break;
    }

    if (!searching) {
      PlayOpponentMove(block, move, &score);
      AuditPosition(block, 0, move, "Main(1)");
      if (force_mode) continue;
    } else {
      if (RefuseImpossibleRoot(block)) continue;
      AuditPosition(block, 0, 0, "Main(1)");
    }
    TakeProgramTurn(block, outcome, searching ? 0 : move, score);
  }
}
