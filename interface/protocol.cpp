/*
 * Answers the words that a chess interface or server sends, mostly by setting flags and settings
 * that the main loop and the search act on later. Handlers work on the words already split into
 * arg_words, and a few split input_line again with other separators. The usual return value is 1;
 * a few words return 0 outside xboard mode, and CommandResult can pass on the 3 that stops a
 * running search. A "name" command can also load presets, and these may run a further command
 * before it returns.
 */
#include "interface/protocol.h"
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/eval_terms.h"
#include "core/number_text.h"
#include "core/output.h"
#include "core/smp.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/game_commands.h"
#include "interface/game_end.h"
#include "interface/input.h"
#include "interface/main_loop.h"
#include "interface/ponder.h"
#include "interface/session.h"
#include "interface/settings_eval.h"
#include "platform/platform.h"

int post_mode = 0;
char channel_title[channel_title_size] = "";
int offer_draws = 1;
int ping_received = 0;

namespace {

// A thread_limit of 0 or 1 both mean one thread, so the greetings show at least 1.
int ThreadCount() { return thread_limit > 1 ? thread_limit : 1; }

// An SP player's own start book, opened by "name"; closed when replaced.
FILE *special_book_file = nullptr;

// The value is seen from White: 300 for 1-0, -300 for 0-1, 0 for a draw. The hook may be unset,
// and then the result is not learned.
void LearnResult(int value) {
  if (book_learner) book_learner(value, 0, 1, 2);
}

// The program's presets for an opponent found in one of the lists.
void ApplyOpponentPresets(SearchBlock *block, const char *name) {
  // The loop goes on after a match, so a name that stands in several lists gets the presets of
  // each, and a later list can override what an earlier one set.
  for (int list = 0; list < opponent_list_count; list++) {
    if (list == list_b) continue;
    const OpponentEntry *entries = opponent_lists[list];
    int found = -1;
    // The comparison is exact and CommandName passes the name in lower case, so an entry with a
    // capital letter would not match. Empty entries have a null name and are stepped over.
    for (int i = 0; i < opponent_list_size && found < 0; i++)
      if (entries[i].name && !strcmp(entries[i].name, name)) found = i;
    if (found < 0) continue;
    switch (list) {
      case list_ak:
        kibitz_level = 4;
        break;
      case list_c:
        EmitMessage(128, "playing a computer!\n");
        time_usage = 0;
        computer_opponent = 1;
        book_width = 1;
        break;
      case list_gm:
      case list_im:
        EmitMessage(128, list == list_gm ? "playing a GM!\n" : "playing an IM!\n");
        book_width = list == list_gm ? 3 : 4;
        resign_count = list == list_gm ? 4 : 5;
        draw_count = 4;
        accept_draws = 1;
        kibitz_level = 0;
        // The threshold is only lowered here: against a GM 9 becomes 6, while a stricter 4 stays,
        // and so does 0, which disables resignations.
        if (resign_threshold > (list == list_gm ? 6 : 9)) resign_threshold = list == list_gm ? 6 : 9;
        break;
      case list_sp: {
        EmitMessage(128, "playing a special player!\n");
        const OpponentEntry &entry = entries[found];
        if (entry.book) {
          FILE *file = fopen(entry.book, "rb");
          if (!file) {
            EmitMessage(4095, "Error!  unable to open %s for player %s.\n", entry.book, name);
          } else {
            // The old book is closed only once the new one is open, so a failed open leaves
            // books_file as it was.
            if (special_book_file) fclose(special_book_file);
            special_book_file = file;
            books_file = file;
          }
        }
        if (entry.personality) {
          char line[input_line_size];
          snprintf(line, sizeof line, "personality load %s\n", entry.personality);
          // The preset command takes the place of the opponent's line in input_line and runs at
          // once, inside the "name" command.
          snprintf(input_line, sizeof input_line, "%s", line);
          ExecuteCommandText(block);
        }
        break;
      }
    }
  }
}

}  // namespace

// Number and flag are cleared together, so a ping is answered once. A second ping that arrives
// before this runs replaces the first number.
void AnswerPendingPing() {
  if (!ping_received) return;
  EmitMessage(4095, "pong %d\n", pending_ping);
  pending_ping = 0;
  ping_received = 0;
}

// --- Mode and handshake ---------------------------------------------------

int CommandDot(SearchBlock *) {
  if (!xboard_mode) return 0;
  // The reply is a fixed line of zeros and tells nothing of a search.
  printf("stat01: 0 0 0 0 0\n");
  fflush(stdout);
  return 1;
}

int CommandAccepted(SearchBlock *) { return 1; }

int CommandRejected(SearchBlock *) {
  // The refusal is only reported; no feature is switched off in response.
  EmitMessage(4095, "ERROR.  feature %s rejected by xboard\n", arg_words[1]);
  return 1;
}

int CommandXboard(SearchBlock *) {
  // A repeated "xboard" changes nothing, so the greeting below goes out once.
  if (xboard_mode) return 1;
  // The interface interrupts with SIGINT only when asked to (sigint=0).
  IgnoreInterruptSignal();
  // Display bits are only taken away here: one that was already off stays off.
  display_mask &= 0xf40;
  xboard_mode = 1;
  ansi_mode = 0;
  printf("\n");
  printf("tellicsnoalias set 1 Quorin v%s (%d cpus)\n", version_text, ThreadCount());
  printf("tellicsnoalias kibitz Hello from Quorin v%s! (%d cpus)\n", version_text, ThreadCount());
  fflush(stdout);
  return 1;
}

int CommandProtover(SearchBlock *) {
  i64 version = 0;
  if (!ParseInteger(arg_words[1], 1, 3, &version)) {
    EmitMessage(4095, "ERROR, bogus xboard protocol version received.\n");
    return 1;
  }
  // Version 1 has no feature exchange, so nothing is sent and xboard_features_sent keeps its
  // value.
  if (version == 1) return 1;
  EmitMessage(4095, "feature ping=1 setboard=1 san=1 time=1 draw=1\n");
  EmitMessage(4095, "feature sigint=0 sigterm=0 reuse=1 analyze=1\n");
  EmitMessage(4095, "feature myname=\"Quorin-%s\" name=1\n", version_text);
  EmitMessage(4095, "feature playother=1 colors=0\n");
  EmitMessage(4095, "feature variants=\"normal,nocastle\"\n");
  // This ends the list: the interface stops waiting for features when it reads done=1, so it has
  // to come last.
  EmitMessage(4095, "feature done=1\n");
  xboard_features_sent = 1;
  return 1;
}

int CommandIcs(SearchBlock *) {
  // Of the low twelve bits only 0x20 is cleared.
  display_mask &= 0xfdf;
  ics_mode = 1;
  return 1;
}

int CommandPing(SearchBlock *) {
  // A ponder search can last until the opponent moves, so the pong goes out at once, with the word
  // echoed as typed. Otherwise the number is checked and kept for AnswerPendingPing, because
  // xboard expects the pong only after earlier commands are done.
  if (pondering) {
    EmitMessage(4095, "pong %s\n", arg_words[1]);
    return 1;
  }
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &pending_ping)) return 1;
  ping_received = 1;
  return 1;
}

int CommandPost(SearchBlock *) {
  post_mode = 1;
  return 1;
}

int CommandNopost(SearchBlock *) {
  post_mode = 0;
  return 1;
}

int CommandXboardOnly(SearchBlock *) { return xboard_mode ? 1 : 0; }

int CommandBk(SearchBlock *) {
  // In the xboard protocol book text starts with a tab and a blank line ends it.
  printf("\t%s\n\n", book_reply_text);
  fflush(stdout);
  return xboard_mode ? 1 : 0;
}

int CommandHint(SearchBlock *) {
  // Only an empty text prints nothing; when there is no move to ponder on, the text "none" is
  // printed as the hint.
  if (hint_text[0]) {
    printf("Hint: %s\n", hint_text);
    fflush(stdout);
  }
  return 1;
}

int CommandMoveNow(SearchBlock *) { return 1; }

// xboard sends "variant nocastle" right after "new": the program must not
// start searching for White then.
int CommandVariant(SearchBlock *) {
  printf("command=[%s]\n", input_line);
  fflush(stdout);
  return 1;
}

// --- Opponent and game end ------------------------------------------------

int CommandName(SearchBlock *block) {
  if (arg_count < 2) {
    printf("usage:  name <name>\n");
    return 1;
  }
  // The side to move is taken to be the opponent's: with White to move the name goes to pgn_white
  // and the program to pgn_black.
  char *opponent = wtm ? pgn_white : pgn_black;
  char *program = wtm ? pgn_black : pgn_white;
  snprintf(opponent, pgn_tag_size, "%s", arg_words[1]);
  snprintf(program, pgn_tag_size, "Quorin %s", version_text);
  EmitMessage(128, "Quorin %s vs %s\n", version_text, arg_words[1]);
  char name[arg_word_size];
  // A copy is lowered for the list lookup, so the PGN tag keeps the spelling as sent. The cast
  // keeps tolower defined for bytes above 127.
  snprintf(name, sizeof name, "%s", arg_words[1]);
  for (char *c = name; *c; c++) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  if (!tournament_mode) ApplyOpponentPresets(block, name);
  printf("tellicsnoalias kibitz Hello from Quorin v%s! (%d cpus)\n", version_text, ThreadCount());
  fflush(stdout);
  return 1;
}

// Ratings beyond any player, small enough that their difference is an int.
constexpr int rating_limit = 9999;

int CommandRating(SearchBlock *) {
  if (arg_count < 3) {
    printf("usage:  rating <Quorin> <opponent>\n");
    return 1;
  }
  int own, other;
  // Both words are read before either rating changes, so a bad second number leaves the old pair
  // in place.
  if (!ReadInteger(arg_words[1], 0, rating_limit, &own) || !ReadInteger(arg_words[2], 0, rating_limit, &other))
    return 1;
  program_rating = own;
  opponent_rating = other;
  // Two zeros stand for unknown ratings. The default pair gives a lead of 200, which makes
  // draw_score -20 against a human.
  if (program_rating == 0 && opponent_rating == 0) {
    program_rating = 2500;
    opponent_rating = 2300;
  }
  // The larger the program's rating lead, the lower draw_score: 2400 against 2450 gives 20,
  // against 2000 it gives -30. A computer opponent gets 1 whatever the ratings, but a "name" that
  // sets computer_opponent afterwards does not recompute the value.
  if (computer_opponent) {
    draw_score = 1;
  } else {
    int d = program_rating - opponent_rating;
    if (d < 0)
      draw_score = 20;
    else if (d < 100)
      draw_score = 1;
    else if (d < 300)
      draw_score = -20;
    else if (d < 500)
      draw_score = -30;
    else
      draw_score = -50;
  }
  if (log_file) {
    fprintf(log_file, "Quorin's rating: %d.\n", program_rating);
    fprintf(log_file, "opponent's rating: %d.\n", opponent_rating);
    fflush(log_file);
  }
  return 1;
}

int CommandDraw(SearchBlock *) {
  if (arg_count < 2) {
    if (program_offered_draw) {
      // Our own offer stands: the draw is agreed now, not after a search.
      EmitMessage(4095, "1/2-1/2 {Draw agreed}\n");
      snprintf(game_result, sizeof game_result, "1/2-1/2");
      draw_offer_pending = 0;
    } else {
      // With no offer of ours standing, the bare word is the opponent's offer. It is only noted
      // here, and a new game clears it.
      draw_offer_pending = 1;
    }
    return 1;
  }
  // With a word the command sets standing rules: accept and decline for the opponent's offers,
  // offer and nooffer for the program's own.
  const char *word = arg_words[1];
  if (!strcmp(word, "accept")) {
    accept_draws = 1;
    EmitMessage(128, "accept draw offers\n");
  } else if (!strcmp(word, "decline")) {
    accept_draws = 0;
    EmitMessage(128, "decline draw offers\n");
  } else if (!strcmp(word, "offer")) {
    offer_draws = 1;
    EmitMessage(128, "offer draws\n");
  } else if (!strcmp(word, "nooffer")) {
    offer_draws = 0;
    EmitMessage(128, "do not offer draws\n");
  } else {
    EmitMessage(128, "usage: draw accept|decline|offer|nooffer\n");
  }
  return 1;
}

int CommandResign(SearchBlock *) {
  if (arg_count >= 2) {
    // Pawns down, up to the largest score the search gives.
    int threshold, count = resign_count;
    if (!ReadInteger(arg_words[1], 0, 327, &threshold)) return 1;
    if (arg_count == 3 && !ReadInteger(arg_words[2], 1, 1000, &count)) return 1;
    // Stored only when the numbers given are valid: a bad count leaves the threshold unchanged
    // too, and "resign 5" alone keeps the present count.
    resign_threshold = threshold;
    resign_count = count;
    if (resign_threshold)
      EmitMessage(128, "resign after %d consecutive moves with score < %d.\n", resign_count, -resign_threshold);
    else
      EmitMessage(128, "disabled resignations.\n");
    return 1;
  }
  // The bare word means that the opponent resigns, so the side the program last searched for wins:
  // nonzero is White.
  if (last_search_side) {
    EmitMessage(4095, "result 1-0\n");
    snprintf(game_result, sizeof game_result, "1-0");
  } else {
    EmitMessage(4095, "result 0-1\n");
    snprintf(game_result, sizeof game_result, "0-1");
  }
  return 1;
}

int CommandResult(SearchBlock *) {
  // The game is over: a search for it stops (an analysis goes on).
  if ((thinking || pondering) && !analyze_mode) return EndTurnDuringSearch();
  // "1/2-1/2" is one word only when '/' does not split.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;=");
  // Any other word, such as "*", leaves game_result and the learning alone, but outside analysis
  // the game still counts as over.
  const char *word = arg_words[1];
  if (!strcmp(word, "1-0")) {
    snprintf(game_result, sizeof game_result, "1-0");
    LearnResult(300);
  } else if (!strcmp(word, "0-1")) {
    snprintf(game_result, sizeof game_result, "0-1");
    LearnResult(-300);
  } else if (!strcmp(word, "1/2-1/2")) {
    snprintf(game_result, sizeof game_result, "1/2-1/2");
    LearnResult(0);
  }
  // Nothing more of this game: no pondering until a new game or position.
  if (!analyze_mode) game_over = 1;
  return 1;
}

// --- ICS relay settings ---------------------------------------------------

int CommandKibitz(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  kibitz <level>\n");
    return 1;
  }
  if (!ReadInteger(arg_words[1], 0, 15, &kibitz_level)) return 1;
  return 1;
}

int CommandWhisper(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  whisper <level>\n");
    return 1;
  }
  int level;
  if (!ReadInteger(arg_words[1], 0, 15, &level)) return 1;
  // Whisper levels share the variable with kibitz levels, moved up by 16: "whisper 3" stores 19
  // and "kibitz 3" stores 3, so the later command replaces the earlier.
  kibitz_level = level + 16;
  return 1;
}

int CommandChannel(SearchBlock *) {
  // Split again without '/' and '=' as separators, so that a title such as A/B=C stays one word.
  arg_count = SplitIntoArguments(input_line, arg_words, " \t;");
  if (arg_count < 2) {
    printf("usage:  channel <n> [title]\n");
    return 1;
  }
  int channel;
  if (!ReadInteger(arg_words[1], 0, 255, &channel)) return 1;
  // Channel 0 keeps the present channel and changes only the title.
  if (channel) ics_channel = channel;
  size_t length = 0;
  // Copies the title without its '*' characters and stops one short of the array, which leaves
  // room for the final zero. Without a title nothing is copied, so the old one is emptied.
  for (const char *c = arg_count > 2 ? arg_words[2] : ""; *c && length + 1 < sizeof channel_title; c++)
    if (*c != '*') channel_title[length++] = *c;
  channel_title[length] = 0;
  return 1;
}
