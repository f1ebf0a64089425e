/*
 * Runs the small commands that change or show settings such as pondering, display classes and line
 * length. A handler reads arg_count and arg_words, writes a global, and mostly confirms through
 * EmitMessage with class 128, while usage lines go straight to printf. The handlers return 1 on
 * every path, wrong arguments included. The display command is driven by two tables that share the
 * bit values of display_mask: one turns a word into a bit to set or clear, the other gives the
 * text for bits that are on.
 */
#include "interface/settings.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/move_text.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/commands.h"
#include "interface/input.h"
#include "interface/session.h"

int batch_mode = 0;
BoardState search_root_position;

int CommandPonder(SearchBlock *block) {
  if (arg_count < 2) {
    printf("usage:  ponder off|on|<move>\n");
    return 1;
  }
  if (!strcmp(arg_words[1], "on")) {
    ponder_enabled = 1;
    EmitMessage(128, "pondering enabled.\n");
  } else if (!strcmp(arg_words[1], "off")) {
    ponder_enabled = 0;
    EmitMessage(128, "pondering disabled.\n");
  } else {
    // Any other word is taken as the move to ponder on. The parser gets a local copy, so the text
    // in arg_words stays as it was typed.
    char text[arg_word_size];
    snprintf(text, sizeof text, "%s", arg_words[1]);
    ponder_move = ParseMoveText(block, text, 0, wtm, 0, 0);
    // The kept line belongs to the earlier expected move and need not fit the new one, so it is
    // emptied together with the change.
    kept_pv.pathl = 0;
    kept_pv.iteration_mark = 0;
  }
  return 1;
}

int CommandHard(SearchBlock *) {
  ponder_enabled = 1;
  EmitMessage(128, "pondering enabled.\n");
  return 1;
}

int CommandEasy(SearchBlock *) {
  ponder_enabled = 0;
  EmitMessage(128, "pondering disabled.\n");
  return 1;
}

namespace {

// One word of the display command: the bit it touches, whether it sets or clears that bit, and the
// confirmation. Each class has two rows, the plain word and the same word with "no" in front.
struct DisplayWord {
  const char *word;
  int bit;
  int on;
  const char *message;
};

const DisplayWord display_words[] = {
    {"time", 1, 1, "display time for moves played in game.\n"},
    {"notime", 1, 0, "don't display time for moves played in game.\n"},
    {"changes", 2, 1, "display PV each time it changes.\n"},
    {"nochanges", 2, 0, "don't display PV each time it changes.\n"},
    {"variation", 4, 1, "display PV at end of each iteration.\n"},
    {"novariation", 4, 0, "don't display PV at end of each iteration.\n"},
    {"stats", 8, 1, "display statistics at end of each search.\n"},
    {"nostats", 8, 0, "don't display statistics at end of each search.\n"},
    {"extstats", 16, 1, "display extended statistics at end of each search.\n"},
    {"noextstats", 16, 0, "don't display extended statistics at end of each search.\n"},
    {"movenum", 64, 1, "display move numbers in variations.\n"},
    {"nomovenum", 64, 0, "don't display move numbers in variations.\n"},
    {"moves", 32, 1, "display ply-1 moves as they are searched.\n"},
    {"nomoves", 32, 0, "don't display ply-1 moves as they are searched.\n"},
    {"general", 128, 1, "display informational messages.\n"},
    {"nogeneral", 128, 0, "don't display informational messages.\n"},
    {"nodes", 256, 1, "display ply-1 node counts after each iteration.\n"},
    {"nonodes", 256, 0, "don't display ply-1 node counts after each iteration.\n"},
    {"ply1", 512, 1, "display ply-1 moves/evaluations.\n"},
    {"noply1", 512, 0, "don't display ply-1 moves/evaluations.\n"},
};

// Text that "display *" prints for a bit that is on. A new class needs a row here as well as its
// pair in display_words, or it could be switched but would not be listed.
struct DisplayListing {
  int bit;
  const char *text;
};

const DisplayListing display_listing[] = {
    {1, "display time for moves\n"},
    {2, "display variation when it changes.\n"},
    {4, "display variation at end of iteration.\n"},
    {8, "display basic search stats.\n"},
    {16, "display extended search stats.\n"},
    {32, "display ply-1 moves as they are searched.\n"},
    {64, "display move numbers in variations.\n"},
    {128, "display general messages.\n"},
    {256, "display ply-1 node counts every iteration.\n"},
    {512, "display ply-1 moves and evaluations.\n"},
};

}  // namespace

int CommandDisplay(SearchBlock *block) {
  if (arg_count < 2) {
    // During a search block 0 holds the search's current line, not the game.
    ShowBoardText(stdout, thinking || pondering ? &search_root_position : &block->position);
    fflush(stdout);
    return 1;
  }
  const char *word = arg_words[1];
  // Lists the classes now on, in table order: a mask of 5 prints the lines for bits 1 and 4.
  if (!strcmp(word, "*")) {
    for (const DisplayListing &entry : display_listing)
      if (display_mask & entry.bit) printf("%s", entry.text);
    fflush(stdout);
    return 1;
  }
  for (const DisplayWord &entry : display_words) {
    // The first matching row ends the loop, so table order decides when a word fits more than one.
    // A word that fits none changes nothing and prints nothing.
    if (!MatchCommandWord(entry.word, word)) continue;
    // Clearing also drops everything above the low twelve bits. From a mask of 135, "notime"
    // leaves 134 and "time" gives 135 again.
    if (entry.on)
      display_mask |= entry.bit;
    else
      display_mask &= ~entry.bit & 4095;
    EmitMessage(128, "%s", entry.message);
    break;
  }
  return 1;
}

// "on" and "off" for a switch; 0 for any other word (or none).
static int SetSwitch(int *setting) {
  if (arg_count < 2) return 0;
  if (!strcmp(arg_words[1], "on")) {
    *setting = 1;
    return 1;
  }
  if (!strcmp(arg_words[1], "off")) {
    *setting = 0;
    return 1;
  }
  return 0;
}

int CommandAnsi(SearchBlock *) {
  if (arg_count < 2)
    printf("usage:  ansi on|off\n");
  else
    SetSwitch(&ansi_mode);
  return 1;
}

int CommandBatch(SearchBlock *) {
  // SetSwitch returns 0 for a missing word as well as a wrong one, so both get the usage line and
  // batch_mode keeps its value.
  if (!SetSwitch(&batch_mode)) printf("usage:  batch on|off\n");
  return 1;
}

int CommandNoise(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  noise <n>\n");
    return 1;
  }
  if (!ReadInteger(arg_words[1], 0, INT32_MAX, &output_node_threshold)) return 1;
  EmitMessage(128, "noise level set to %d.\n", output_node_threshold);
  return 1;
}

int CommandLinelength(SearchBlock *) {
  if (arg_count > 2) {
    printf("usage:  linelength <n>\n");
    return 1;
  }
  // Without a number the command only reports the current length. The count is tested first so
  // that arg_words[1] is read only when it belongs to this command.
  if (arg_count == 2 && !ReadInteger(arg_words[1], 1, 1000, &line_length)) return 1;
  EmitMessage(128, "line length set to %d.\n", line_length);
  return 1;
}

int CommandOutput(SearchBlock *) {
  static const char *long_text = "output moves in long algebraic format\n";
  static const char *short_text = "output moves in short algebraic format\n";
  if (arg_count < 2) {
    printf("usage:  output long|short\n");
    return 1;
  }
  if (!strcmp(arg_words[1], "long")) {
    long_output = 1;
    EmitMessage(128, "%s", long_text);
  } else if (!strcmp(arg_words[1], "short")) {
    long_output = 0;
    EmitMessage(128, "%s", short_text);
  } else {
    // A wrong word leaves long_output alone, so the usage line is followed by the format still in
    // force.
    printf("usage:  output long|short\n");
    EmitMessage(128, "%s", long_output ? long_text : short_text);
  }
  return 1;
}
