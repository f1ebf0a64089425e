/*
 * Handlers that set the time control, both clocks and the limits of a search in shared session
 * variables, with times held in centiseconds whatever unit was typed. Words are read and
 * range-checked first, and a handler returns early on a bad one. "level" can go on to resize the
 * hash tables by running commands of its own, and "tt" loops over typed move times to show how the
 * clocks run down. A return of 1 means the command was dealt with, bad input included; 2 is given
 * when a search or pondering is in the way.
 */
#include "interface/time_commands.h"
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/number_text.h"
#include "core/output.h"
#include "core/timecontrol.h"
#include "interface/commands.h"
#include "interface/input.h"
#include "interface/memory_commands.h"
#include "interface/session.h"
#include "interface/settings.h"

namespace {

inline int Busy() { return thinking || pondering; }

// Seconds (fractions allowed) up to limit_cs, to the nearest centisecond.
bool ReadSecondsAsCs(const char *text, int low_cs, int limit_cs, int *cs) {
  double seconds;
  // The limits are turned into seconds for the check. Rounding afterwards matters: 0.29 * 100 is
  // slightly below 29 in binary, and a plain cast would give 28.
  if (!ReadDecimal(text, low_cs / 100.0, limit_cs / 100.0, &seconds)) return false;
  *cs = static_cast<int>(std::lround(seconds * 100.0));
  return true;
}

// Clock texts read in minutes (h:mm) give centiseconds.
bool ReadClockMinutesAsCs(const char *text, int *cs) {
  i64 minutes;
  // The limit is passed in minutes, 6,000 centiseconds each, to match the unit being read; 90
  // minutes become 540,000.
  if (!ReadClock(text, clock_limit_cs / 6000, "minutes", &minutes)) return false;
  *cs = static_cast<int>(minutes * 6000);
  return true;
}

// Whole minutes as "%d", or "%d:%02d" when there are seconds.
const char *FormatControlMinutes(int cs) {
  static char text[32];
  // Hundredths are dropped: 9,050 gives 90 seconds and so "1:30". The text is in one static
  // buffer, so use it before the next call.
  int seconds = cs / 100;
  if (seconds % 60)
    snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  else
    snprintf(text, sizeof text, "%d", seconds / 60);
  return text;
}

// Writes only when a log is open and the move target is at least one second (100 centiseconds),
// which keeps very fast games from filling the log.
void LogClock(int cs, const char *whose) {
  if (log_file && move_time_target > 99) fprintf(log_file, "time remaining: %s (%s).\n", FormatElapsedTime(cs), whose);
}

void PrintMovesToControl() {
  // Only mode 1 is sudden death from the start. In mode 2 it begins with the second control, so
  // there are still moves to count.
  if (tc_sudden_death == 1)
    EmitMessage(128, "Sudden-death time control in effect\n");
  else
    EmitMessage(128, "%d moves to next time control (Quorin)\n", tc_moves_remaining);
}

// Runs a command line that a command builds, as the interpreter would.
void RunCommandLine(SearchBlock *block, const char *line) {
  // This overwrites input_line, and the command run may reuse the word buffers too, so a caller
  // must have taken what it needs from arg_words before.
  snprintf(input_line, input_line_size, "%s", line);
  ExecuteCommandText(block);
}

}  // namespace

// Returns -1 for a text it can't read or a time beyond the limit. "2:30" gives 2 * 6000 + 30 * 100
// = 15,000; without a colon the minutes may have a fraction, so "0.5" gives 3,000.
int ParseLevelBase(const char *text) {
  const char *colon = strchr(text, ':');
  double minutes = 0, seconds = 0;
  if (colon) {
    char whole[arg_word_size];
    snprintf(whole, sizeof whole, "%.*s", static_cast<int>(colon - text), text);
    i64 m;
    if (!ParseInteger(whole, 0, clock_limit_cs / 6000, &m) || !ParseDecimal(colon + 1, 0, 59.999, &seconds)) return -1;
    minutes = static_cast<double>(m);
  } else if (!ParseDecimal(text, 0, clock_limit_cs / 6000, &minutes)) {
    return -1;
  }
  double cs = std::round(minutes * 6000.0 + seconds * 100.0);
  // Checked again on the sum, since the largest allowed minutes plus some seconds can pass the
  // limit.
  return cs > clock_limit_cs ? -1 : static_cast<int>(cs);
}

// Has two meanings. In xboard or ICS mode the word is the program's own remaining time in
// centiseconds, which may be negative. Otherwise the words are moves, minutes, second moves,
// second minutes and increment in seconds, with "sd" allowed in place of either move count.
int CommandTime(SearchBlock *) {
  if (xboard_mode || ics_mode) {
    if (arg_count < 2) return 1;
    if (!ReadInteger(arg_words[1], -clock_limit_cs, clock_limit_cs, &time_remaining)) return 1;
    LogClock(time_remaining, "Quorin");
    return 1;
  }
  if (Busy()) return 2;
  // Every number is read before anything changes: a bad one leaves the control as it was.
  int moves = 0, minutes = 0, secondary_moves = 0, secondary_minutes = 0, increment = 0;
  const int minutes_limit = clock_limit_cs / 6000;
  // "sd" is not a number, so it skips the reading and leaves the count at 0.
  if (arg_count >= 3 && strcmp(arg_words[1], "sd") &&
      !ReadInteger(arg_words[1], 0, control_moves_limit, &moves))
    return 1;
  if (arg_count >= 3 && !ReadInteger(arg_words[2], 0, minutes_limit, &minutes)) return 1;
  if (arg_count >= 5 && strcmp(arg_words[3], "sd") &&
      !ReadInteger(arg_words[3], 0, control_moves_limit, &secondary_moves))
    return 1;
  if (arg_count >= 5 && !ReadInteger(arg_words[4], 0, minutes_limit, &secondary_minutes)) return 1;
  if (arg_count >= 6 && !ReadInteger(arg_words[5], 0, per_move_limit_cs / 100, &increment)) return 1;
  // 1. The defaults.
  tc_time = time_remaining = opponent_time_remaining = tc_secondary_time = 180000;
  tc_moves = tc_moves_remaining = tc_secondary_moves = 60;
  tc_increment = 0;
  tc_sudden_death = 0;
  // 2.-6. Primary control, secondary control, increment.
  if (arg_count > 1 && !strcmp(arg_words[1], "sd")) {
    tc_moves = 1000;
    tc_sudden_death = 1;
  }
  if (arg_count >= 3) {
    tc_moves = moves;  // "sd" counts as 0
    tc_time = minutes * 6000;
  }
  // Without words for a second control, the first one repeats. This copy has to follow the primary
  // settings and precede the secondary ones, which overwrite it.
  tc_secondary_moves = tc_moves;
  tc_secondary_time = tc_time;
  if (arg_count >= 5) {
    if (!strcmp(arg_words[3], "sd")) {
      // Mode 2 is a normal first control followed by sudden death. "time 40 120 sd 30" gives 40
      // moves in 720,000 centiseconds, then 180,000 for the rest of the game.
      tc_sudden_death = 2;
      tc_secondary_moves = 1000;
    } else {
      tc_secondary_moves = secondary_moves;
    }
    tc_secondary_time = secondary_minutes * 6000;
  }
  if (arg_count >= 6) tc_increment = increment * 100;
  // 7. Both clocks start full.
  time_remaining = opponent_time_remaining = tc_time;
  tc_moves_remaining = tc_moves;
  // 8.
  if (tc_sudden_death == 1) {
    EmitMessage(128, " game/%d minutes primary time control\n", tc_time / 6000);
  } else if (tc_sudden_death == 2) {
    EmitMessage(128, "%d moves/%d minutes primary time control\n", tc_moves, tc_time / 6000);
    EmitMessage(128, "game/%d minutes secondary time control\n", tc_secondary_time / 6000);
  } else {
    EmitMessage(128, "%d moves/%d minutes primary time control\n", tc_moves, tc_time / 6000);
    EmitMessage(128, "%d moves/%d minutes secondary time control\n", tc_secondary_moves, tc_secondary_time / 6000);
  }
  if (tc_increment) EmitMessage(128, "increment %d seconds.\n", tc_increment / 100);
  // 9.
  time_surplus = tc_time / 6;
  return 1;
}

// Sets the opponent's clock in centiseconds; a negative value is accepted for a clock that has run
// out.
int CommandOtime(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  otime <time(unit=.01 secs))>\n");
    return 1;
  }
  if (!ReadInteger(arg_words[1], -clock_limit_cs, clock_limit_cs, &opponent_time_remaining)) return 1;
  LogClock(opponent_time_remaining, "opponent");
  if (flag_forfeits && xboard_mode && opponent_time_remaining <= 1) {
    // A nonzero last_search_side means the program plays White, as in CommandTimeleft, so the side
    // out of time is Black.
    if (last_search_side)
      EmitMessage(128, "1-0 {Black ran out of time}\n");
    else
      EmitMessage(128, "0-1 {White ran out of time}\n");
  }
  return 1;
}

int CommandLevel(SearchBlock *block) {
  if (arg_count < 4) {
    printf("usage:  level <nmoves> <stime> <inc>\n");
    return 1;
  }
  // The base is parsed first but judged after the move count, so a bad move count is the one
  // reported. No setting changes until all three words have been read.
  int moves, increment, base = ParseLevelBase(arg_words[2]);
  if (!ReadInteger(arg_words[1], 0, control_moves_limit, &moves)) return 1;
  if (base < 0) {
    EmitMessage(4095, "ERROR.  \"%s\" is not a time of minutes or minutes:seconds up to %d minutes.\n",
                arg_words[2], clock_limit_cs / 6000);
    return 1;
  }
  if (!ReadSecondsAsCs(arg_words[3], 0, per_move_limit_cs, &increment)) return 1;
  tc_moves = moves;
  tc_increment = increment;
  // Zero moves per control means the base time covers the whole game; 1,000 then stands in as the
  // move count.
  if (tc_moves == 0) {
    tc_sudden_death = 1;
    tc_moves = 1000;
  } else {
    tc_sudden_death = 0;
  }
  tc_secondary_moves = tc_moves;
  tc_moves_remaining = tc_moves;
  if (tc_sudden_death == 0) {
    EmitMessage(128, "%d moves/%s minutes primary time control\n", tc_moves, FormatControlMinutes(base));
    EmitMessage(128, "%d moves/%s minutes secondary time control\n", tc_moves, FormatControlMinutes(base));
  } else {
    EmitMessage(128, " game/%s minutes primary time control\n", FormatControlMinutes(base));
  }
  if (tc_increment) EmitMessage(128, "increment %d seconds.\n", tc_increment / 100);
  tc_time = tc_secondary_time = time_remaining = opponent_time_remaining = base;
  // A time control replaces a fixed time per move ("st" replaces it in turn).
  fixed_search_time = 0;
  // Table sizes fitted to the time per move, when "adaptive" has set them up.
  if (adaptive_nps) {
    // Called for its effect on move_time_target, which is read next. The new control must be
    // stored and the fixed time cleared before this.
    AllocateSearchTime(1);
    // A negative target counts as 0 before the unsigned cast, which would otherwise turn it into a
    // huge number. Less than a second also gives 0, and the minimum size then applies.
    u64 seconds = static_cast<u64>(move_time_target > 0 ? move_time_target : 0) / 100;
    // Two table bytes are asked for per node expected in the time. Ten seconds at 1,600,000 nodes
    // per second give 16,000,000 / 16 * 32 = 32,000,000.
    u64 optimal = seconds * adaptive_nps / 16 * 32;
    EmitMessage(128, "optimal=%llu\n", static_cast<unsigned long long>(optimal));
    if (optimal < adaptive_hash_min) optimal = adaptive_hash_min;
    if (optimal > adaptive_hash_max) optimal = adaptive_hash_max;
    char line[64];
    snprintf(line, sizeof line, "hash=%llu", static_cast<unsigned long long>(optimal));
    RunCommandLine(block, line);
    u64 pawn_size = adaptive_pawn_min;
    // The pawn table takes the same relative place in its range as the main table in its own: a
    // hash of 200 between 100 and 300 is a share of 0.5, so a pawn range of 10 to 30 gives 20. An
    // empty hash range would divide by zero, so it keeps the minimum.
    if (adaptive_hash_max > adaptive_hash_min) {
      double share = static_cast<double>(optimal - adaptive_hash_min) / static_cast<double>(adaptive_hash_max - adaptive_hash_min);
      pawn_size = static_cast<u64>(share * static_cast<double>(adaptive_pawn_max - adaptive_pawn_min)) + adaptive_pawn_min;
    }
    if (pawn_size < adaptive_pawn_min) pawn_size = adaptive_pawn_min;
    snprintf(line, sizeof line, "hashp=%llu", static_cast<unsigned long long>(pawn_size));
    RunCommandLine(block, line);
  }
  return 1;
}

int CommandSt(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  st <time>\n");
    return 1;
  }
  // Written straight to the setting, which the helper leaves alone when the word is bad. "2.5"
  // stores 250.
  if (!ReadSecondsAsCs(arg_words[1], 0, clock_limit_cs, &fixed_search_time)) return 1;
  EmitMessage(128, "search time set to %.2f.\n", fixed_search_time / 100.0);
  return 1;
}

int CommandSd(SearchBlock *) {
  if (arg_count < 2) {
    // One handler serves both names, so the usage line follows the one typed.
    if (!strcmp(arg_words[0], "depth"))
      printf("usage:  depth <n>\n");
    else
      printf("usage:  sd <depth>\n");
    return 1;
  }
  if (!ReadInteger(arg_words[1], 0, INT32_MAX, &depth_limit)) return 1;
  EmitMessage(128, "search depth set to %d.\n", depth_limit);
  return 1;
}

int CommandSn(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  sn <nodes>\n");
    return 1;
  }
  i64 nodes;
  // The lower bound of 0 makes the unsigned cast below exact.
  if (!ReadInteger(arg_words[1], 0, INT64_MAX, &nodes)) return 1;
  node_limit = static_cast<u64>(nodes);
  EmitMessage(128, "search nodes set to %lld.\n", static_cast<long long>(nodes));
  // Setting a node limit also turns pondering off, and a later "sn" does not turn it back on.
  ponder_enabled = 0;
  return 1;
}

int CommandSettc(SearchBlock *) {
  if (arg_count < 4) {
    printf("usage:  settc <moves> <ctime> <otime>\n");
    return 1;
  }
  int moves, own, other;
  // Both clocks are read in minutes, the program's own first. Only the running state changes here;
  // the control's own moves and time stay as set.
  if (!ReadInteger(arg_words[1], 0, control_moves_limit, &moves) || !ReadClockMinutesAsCs(arg_words[2], &own) ||
      !ReadClockMinutesAsCs(arg_words[3], &other))
    return 1;
  tc_moves_remaining = moves;
  time_remaining = own;
  opponent_time_remaining = other;
  EmitMessage(128, "time remaining: %s (Quorin).\n", FormatElapsedTime(time_remaining));
  EmitMessage(128, "time remaining: %s (opponent).\n", FormatElapsedTime(opponent_time_remaining));
  PrintMovesToControl();
  return 1;
}

int CommandTimeleft(SearchBlock *) {
  if (arg_count < 3) {
    printf("usage:  timeleft <wtime> <btime>\n");
    return 1;
  }
  int white_clock, black_clock;
  if (!ReadSecondsAsCs(arg_words[1], -clock_limit_cs, clock_limit_cs, &white_clock) ||
      !ReadSecondsAsCs(arg_words[2], -clock_limit_cs, clock_limit_cs, &black_clock))
    return 1;
  // The words come as White's and Black's clocks in seconds, so the side decides whose is whose.
  // "timeleft 60 45.5" with the program as White gives it 6,000 and the opponent 4,550.
  time_remaining = last_search_side ? white_clock : black_clock;
  opponent_time_remaining = last_search_side ? black_clock : white_clock;
  LogClock(time_remaining, "Quorin");
  LogClock(opponent_time_remaining, "opponent");
  return 1;
}

int CommandClock(SearchBlock *) {
  // Starting from the present values lets a missing word leave its clock unchanged; with no words
  // the command only shows the clocks.
  int own = time_remaining, other = opponent_time_remaining;
  if (arg_count > 1 && !ReadClockMinutesAsCs(arg_words[1], &own)) return 1;
  if (arg_count > 2 && !ReadClockMinutesAsCs(arg_words[2], &other)) return 1;
  if (arg_count > 1) {
    time_remaining = own;
    // The reserve per move must stay below the time left. A clock set to one minute with a
    // 60-second reserve compares 6,000 with 6,000, so the reserve is dropped to 0.
    if (tc_operator_time >= time_remaining) {
      EmitMessage(4095, "ERROR:  remaining time less than operator time\n");
      EmitMessage(4095, "ERROR:  resetting operator time to 0:00.\n");
      EmitMessage(4095, "ERROR:  use \"operator n\" command to correct.\n");
      tc_operator_time = 0;
    }
  }
  if (arg_count > 2) opponent_time_remaining = other;
  EmitMessage(128, "time remaining %s (Quorin)", FormatHoursMinutes(time_remaining));
  EmitMessage(128, "  %s (opponent).\n", FormatHoursMinutes(opponent_time_remaining));
  PrintMovesToControl();
  return 1;
}

int CommandOperator(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  operator <seconds>\n");
    return 1;
  }
  i64 seconds;
  if (!ReadClock(arg_words[1], per_move_limit_cs / 100, "seconds", &seconds)) return 1;
  tc_operator_time = static_cast<int>(seconds * 100);
  EmitMessage(128, "reserving %d seconds per move for operator overhead.\n", tc_operator_time / 100);
  return 1;
}

int CommandSurplus(SearchBlock *) {
  int minutes;
  // Only exactly one word sets the surplus, in minutes; with any other number of words the current
  // value is just shown.
  if (arg_count == 2) {
    if (!ReadInteger(arg_words[1], 0, clock_limit_cs / 6000, &minutes)) return 1;
    time_surplus = minutes * 6000;
  }
  EmitMessage(128, "time surplus set to %s.\n", FormatElapsedTime(time_surplus));
  return 1;
}

int CommandUsage(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  usage <percentage>\n");
    return 1;
  }
  int percent;
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &percent)) return 1;
  // Values out of range are pulled to the nearest bound, not refused: 80 becomes 50.
  if (percent < -50) percent = -50;
  if (percent > 50) percent = 50;
  time_usage = percent;
  EmitMessage(128, "time usage up front set to %d percent increase/(-)decrease.\n", time_usage);
  return 1;
}

int CommandTimebook(SearchBlock *) {
  if (arg_count < 3) {
    printf("usage:  timebook <percentage> <move span>\n");
    return 1;
  }
  int percentage, span;
  if (!ReadInteger(arg_words[1], INT32_MIN, INT32_MAX, &percentage) ||
      !ReadInteger(arg_words[2], INT32_MIN, INT32_MAX, &span))
    return 1;
  timebook_percentage = percentage;
  timebook_move_span = span;
  // Each value is checked by itself, and a bad one falls back to 0 while the other is kept:
  // "timebook 600 10" leaves 0 and 10.
  if (timebook_percentage < 0 || timebook_percentage > 500) {
    EmitMessage(4095, "ERROR, factor must be >= 0 and <= 500\n");
    timebook_percentage = 0;
  }
  if (timebook_move_span < 0 || timebook_move_span > 30) {
    EmitMessage(4095, "ERROR, span must be >= 0 and <= 30\n");
    timebook_move_span = 0;
  }
  return 1;
}

int CommandFlag(SearchBlock *) {
  if (arg_count < 2) {
    printf("usage:  flag on|off\n");
    return 1;
  }
  // Any other word changes nothing, and the message then tells the current setting.
  if (!strcmp(arg_words[1], "on"))
    flag_forfeits = 1;
  else if (!strcmp(arg_words[1], "off"))
    flag_forfeits = 0;
  EmitMessage(128, flag_forfeits ? "end game on time forfeits\n" : "ignore time forfeits\n");
  return 1;
}

// Each round plans a move time, asks for the time used, charges it to both clocks and shows them.
// It ends when the input does or after a negative time.
int CommandTt(SearchBlock *block) {
  char line[input_line_size];
  for (;;) {
    AllocateSearchTime(1);
    printf("time used? ");
    fflush(stdout);
    if (FetchInputLine(1, line) < 0) break;
    line[127] = '\0';
    // A blank line leaves this "0" in place, which below stands for the planned time.
    char word[arg_word_size] = "0";
    sscanf(line, "%127s", word);
    int used;
    // An unreadable number asks again without charging the clocks or advancing the move.
    if (!ReadInteger(word, -clock_limit_cs, clock_limit_cs, &used)) continue;
    if (used == 0) used = move_time_target;
    ChargeClock(used, 1);
    ChargeClock(used, 0);
    RunCommandLine(block, "clock");
    move_number++;
    // Tested last, so a negative entry is still charged and shown before the loop ends.
    if (used < 0) break;
  }
  return 1;
}
