#include "interface/game_end.h"
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/evaluate.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/main_loop.h"
#include "interface/protocol.h"
#include "interface/session.h"
#include "platform/platform.h"

int resign_counter = 0;
int draw_counter = 0;
int program_offered_draw = 0;

namespace {

enum { decide_nothing = 0, decide_resign = 1, decide_draw = 2 };

// The bell before an announcement. Under an interface a stray byte would
// glue onto the next protocol line, so only the console hears it.
void RingAlarm() {
  if (alarm_char && !xboard_mode) {
    printf("%c", alarm_char);
    fflush(stdout);
  }
}

void Speak(const char *word) {
  if (speech_enabled) StartSpeechProgram(word);
}

// A line for the server: in ICS mode without an interface it carries "*".
void BeginServerLine() {
  if (ics_mode && !xboard_mode) printf("*");
}

void Resign() {
  // Result learning: the value is from White's side, so a resigning White learns a loss.
  if (book_learner) book_learner(last_search_side == 1 ? -300 : 300, 0, 1, 2);
  if (xboard_mode) EmitMessage(4095, "tellics resign\n");
  RingAlarm();
  Speak("Resign");
  if (last_search_side == 1) {
    EmitMessage(4095, "0-1 {White resigns}\n");
    snprintf(game_result, sizeof game_result, "0-1");
  } else {
    EmitMessage(4095, "1-0 {Black resigns}\n");
    snprintf(game_result, sizeof game_result, "1-0");
  }
  program_offered_draw = 0;
}

void OfferDraw() {
  if (!offer_draws) {
    program_offered_draw = 0;
    return;
  }
  program_offered_draw = 1;
  if (xboard_mode) {
    EmitMessage(4095, "offer draw\n");
  } else if (ics_mode) {
    EmitMessage(4095, "\n*draw\n");
  } else {
    EmitMessage(128, "\nI offer a draw.\n\n");
    RingAlarm();
    Speak("Drawoffer");
  }
}

}  // namespace

void ClearGameEndCounters() {
  resign_counter = 0;
  draw_counter = 0;
  // An offer made in the last game does not stand in the next one.
  program_offered_draw = 0;
}

int ClassifyMaterialDraw(SearchBlock *block, int score) {
  const BoardState &position = block->position;
  if (position.piece_census[white][pawn] || position.piece_census[black][pawn]) return 0;
  if (score != side_draw_value[wtm]) return 0;
  return position.piece_census[white][0] == 6 && position.piece_census[black][0] == 6;
}

int DecideResignationOrDrawOffer(SearchBlock *block, int score) {
  int decision = ClassifyMaterialDraw(block, score) ? decide_draw : decide_nothing;
  // Under a short clock the counts stand still: scores there say little.
  if (opponent_time_remaining >= 3000 || tc_increment > 200) {
    if (resign_threshold) {
      bool bad = score < -32753 || (score > -mate_threshold && score < -100 * resign_threshold);
      if (bad) {
        resign_counter++;
        if (resign_counter >= resign_count) decision = decide_resign;
      } else {
        resign_counter = 0;
      }
    }
    int draw_value = abs(side_draw_value[wtm]);
    if (abs(abs(score) - draw_value) < 2 && moves_out_of_book > 3) {
      draw_counter++;
      if (draw_counter >= draw_count) {
        draw_counter = 0;
        decision = decide_draw;
      }
    } else {
      draw_counter = 0;
    }
  }
  if (decision == decide_resign)
    Resign();
  else if (decision == decide_draw)
    OfferDraw();
  else
    program_offered_draw = 0;
  return decision == decide_resign;
}

void PostKibitzOutput(int kind, int side, int iteration, u32 elapsed, int score, u64 nodes, int tb_hits,
                      const char *text) {
  u64 nps = elapsed ? nodes * 100 / elapsed : nodes;
  // The short search that picks a move to ponder reports nothing at all.
  if (puzzling) return;
  // At most 127 characters: a long title is cut.
  char prefix[128];
  if (ics_channel && channel_title[0]) {
    char full[channel_title_size + 32];
    snprintf(full, sizeof full, "tell %d (%s) ", ics_channel, channel_title);
    snprintf(prefix, sizeof prefix, "%.127s", full);
  } else if (ics_channel)
    snprintf(prefix, sizeof prefix, "tell %d", ics_channel);
  else
    snprintf(prefix, sizeof prefix, "%s", (kibitz_level & 16) ? "whisper" : "kibitz");
  int level = kibitz_level & 15;
  bool large = nodes > 5000;
  char nps_text[32], time_text[32], score_text[32];
  snprintf(nps_text, sizeof nps_text, "%s", FormatNodeCount(nps));
  snprintf(time_text, sizeof time_text, "%s", FormatShortTime(elapsed));
  snprintf(score_text, sizeof score_text, "%s", FormatKibitzScore(score, side));
  switch (kind) {
    case 1:
      if (level >= 1 && score > 0) {
        BeginServerLine();
        printf("%s mate in %d moves.\n\n", prefix, score);
      } else if (level >= 1 && score < 0) {
        BeginServerLine();
        printf("%s mated in %d moves.\n\n", prefix, -score);
      }
      break;
    case 2:
      if (level >= 2) {
        BeginServerLine();
        printf("%s ply=%d; eval=%s; nps=%s; time=%s; egtb=%d\n", prefix, iteration, score_text, nps_text, time_text,
               tb_hits);
        if (level >= 3) {
          BeginServerLine();
          printf("%s %s\n", prefix, text);
        }
      }
      break;
    case 4:
      if (level >= 4) {
        BeginServerLine();
        printf("%s %s\n", prefix, text);
      }
      break;
    case 5:
      if (level >= 5 && large) {
        BeginServerLine();
        printf("%s d%d-> %s/s %s %s %s ", prefix, iteration, nps_text, time_text, score_text, text);
        if (tb_hits) printf("egtb=%d", tb_hits);
        printf("\n");
      }
      break;
    case 6:
      if (level >= 6 && large) {
        BeginServerLine();
        printf(side ? "%s d%d+ %s/s %s >(%s) %s <re-searching>\n" : "%s d%d+ %s/s %s <(%s) %s <re-searching>\n", prefix,
               iteration, nps_text, time_text, score_text, text);
      }
      break;
  }
  if (kind != 1 && post_mode) {
    // A book note begins "book moves": the thinking line shows what follows.
    const char *shown = text;
    if (strstr(text, "book") && strlen(text) >= 11) shown = text + 10;
    printf("\t%2d  %5d %7u %6" PRIu64 " %s\n", iteration, side ? score : -score, elapsed, nodes, shown);
  }
  fflush(stdout);
}
