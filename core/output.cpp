// Message output with a class mask, the text formatters and the console
// displays. Each formatter has a buffer of its own, so several may appear
// in one print.
#include "core/output.h"
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include "core/timecontrol.h"
#include "platform/platform.h"

// Sends messages to the console and the log, and turns counts, times, sizes and scores into text
// for them. EmitMessage checks a message's class against display_mask for the console, while the
// log follows rules of its own. The formatters return pointers to static buffers, so a second call
// to the same one overwrites the first result, even within one print. The board and bitboard
// displays write directly to their stream and bypass both the mask and the log.
int display_mask = 3327;
FILE *log_file = nullptr;
int ansi_mode = 0;
void (*fatal_exit_handler)(int code) = nullptr;

// The handler gets the first chance to act; if it returns, exit still ends the process.
void ExitAfterFatalError(int code) {
  if (fatal_exit_handler) fatal_exit_handler(code);
  exit(code);
}

void EmitMessage(int message_class, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // vprintf consumes its list: the log gets its own copy.
  va_list log_args;
  va_copy(log_args, args);
  // 4095 shows even when every class is switched off.
  if ((message_class & display_mask) || message_class == 4095) vprintf(format, args);
  fflush(stdout);
  // Short of time in a fast game, only messages that always show are logged.
  bool time_trouble = move_time_target <= -99 && time_remaining <= 6000 && message_class != 4095;
  // The log does not depend on display_mask, so a message hidden on the console is still logged.
  // Flushing each time keeps the file current if the program stops suddenly.
  if (log_file && !time_trouble) {
    vfprintf(log_file, format, log_args);
    fflush(log_file);
  }
  va_end(log_args);
  va_end(args);
}

// Thousands are cut off, not rounded, while millions keep one decimal: 12999 gives "12K" and
// 1250000 is shown in M.
const char *FormatNodeCount(u64 n) {
  static char text[32];
  if (n < 1000)
    snprintf(text, sizeof text, "%" PRIu64, n);
  else if (n > 999999)
    snprintf(text, sizeof text, "%.1fM", static_cast<double>(n) / 1000000.0);
  else
    snprintf(text, sizeof text, "%" PRIu64 "K", n / 1000);
  return text;
}

// Times are in hundredths of a second. From one minute on the text changes to minutes and seconds
// and drops the fraction: 8350 is 83.5 seconds, shown as 1:23.
const char *FormatElapsedTime(u32 cs) {
  static char text[32];
  if (cs > 5999)
    snprintf(text, sizeof text, "%3u:%02u", cs / 6000, cs / 100 % 60);
  else
    snprintf(text, sizeof text, "%6.2f", cs / 100.0);
  return text;
}

const char *FormatShortTime(u32 cs) {
  static char text[32];
  if (cs > 5999)
    snprintf(text, sizeof text, "%u:%02u", cs / 6000, cs / 100 % 60);
  else
    snprintf(text, sizeof text, "%.2f", cs / 100.0);
  return text;
}

// An hour is 360000 hundredths, so 450000 gives 1 and 450000 / 6000 % 60 = 15, shown as 1:15.
const char *FormatHoursMinutes(u32 cs) {
  static char text[32];
  snprintf(text, sizeof text, "%3u:%02u", cs / 360000, cs / 6000 % 60);
  return text;
}

const char *FormatMemorySize(u64 bytes, int binary) {
  static char text[32];
  const u64 mega = binary ? 1u << 20 : 1000000u;
  const u64 kilo = binary ? 1024u : 1000u;
  // M is used only for exact multiples, so 1572864 bytes in binary units show as 1536K and not as
  // 1M. The K form drops any remainder.
  if (bytes >= mega && bytes % mega == 0)
    snprintf(text, sizeof text, "%4" PRIu64 "M", bytes / mega);
  else if (bytes < kilo)
    snprintf(text, sizeof text, "%5" PRIu64, bytes);
  else
    snprintf(text, sizeof text, "%4" PRIu64 "K", bytes / kilo);
  return text;
}

namespace {

// The variation and kibitz texts differ only in padding. "win" and "loss"
// are from White's view, as every shown score is.
struct ScoreStyle {
  // Used as a printf format that takes one double, the score in pawns; the two mate_in texts take
  // one int.
  const char *plain;
  const char *infinite_up, *infinite_down;
  const char *mate_win, *mate_loss;
  const char *mate_in_win, *mate_in_loss;
};

// The score is from the view of the side given by side_wtm, and v is the same score from White's
// view. The mate distance is worked out from score, and side_wtm then picks the win or loss text.
const char *FormatScore(char *text, size_t size, int score, int side_wtm, const ScoreStyle &style) {
  int v = side_wtm ? score : -score;
  if (abs(score) < mate_threshold) {
    snprintf(text, size, style.plain, v / 100.0);
  } else if (abs(score) > mate_score) {
    snprintf(text, size, "%s", v >= 0 ? style.infinite_up : style.infinite_down);
  } else if (score == mate_score - 2) {
    // The exact scores must be tested before the general mate branches, which would print this one
    // as mate in 01. A score of mate_score - 4 goes on to them and gives 4 / 2, mate in 02.
    snprintf(text, size, "%s", side_wtm ? style.mate_win : style.mate_loss);
  } else if (score == -(mate_score - 1)) {
    snprintf(text, size, "%s", side_wtm ? style.mate_loss : style.mate_win);
  } else if (score > 0) {
    snprintf(text, size, side_wtm ? style.mate_in_win : style.mate_in_loss, (mate_score - score) / 2);
  } else {
    snprintf(text, size, side_wtm ? style.mate_in_loss : style.mate_in_win, (mate_score + score) / 2);
  }
  return text;
}

}  // namespace

const char *FormatScoreText(int score, int side_wtm) {
  static char text[32];
  static const ScoreStyle style = {"%7.2f", " +infnty", " -infnty", "   Mate", "  -Mate", "  Mat%.2d", " -Mat%.2d"};
  return FormatScore(text, sizeof text, score, side_wtm, style);
}

const char *FormatKibitzScore(int score, int side_wtm) {
  static char text[32];
  static const ScoreStyle style = {"%+.2f", "+infnty", "-infnty", "Mate", "-Mate", "Mat%.2d", "-Mat%.2d"};
  return FormatScore(text, sizeof text, score, side_wtm, style);
}

void ShowBoardText(FILE *stream, const BoardState *position) {
  // Indexed by piece code + 6: Black king .. pawn, empty, White pawn .. king.
  static const char *const cells[13] = {"<K>", "<Q>", "<R>", "<B>", "<N>", "<P>", "",
                                        "-P-", "-N-", "-B-", "-R-", "-Q-", "-K-"};
  static const char rule[] = "       +---+---+---+---+---+---+---+---+\n";
  fprintf(stream, "\n%s", rule);
  for (int rank = 7; rank >= 0; rank--) {
    fprintf(stream, "   %2d  ", rank + 1);
    for (int file = 0; file < 8; file++) {
      int code = position->board[Square(rank, file)];
      const char *cell;
      // A code outside the known men prints as " ? ", which also keeps the index inside cells.
      // Empty dark squares get a dot; a1, with rank + file = 0, is one.
      if (code)
        cell = code >= -king && code <= king ? cells[code + 6] : " ? ";
      else
        cell = (rank + file) % 2 == 0 ? " . " : "   ";
      fprintf(stream, "|%s", cell);
    }
    fprintf(stream, "|\n%s", rule);
  }
  fprintf(stream, "         a   b   c   d   e   f   g   h\n\n");
}

void ShowBitboardPair(u64 a, u64 b) {
  for (int rank = 7; rank >= 0; rank--) {
    // Files run from 7 down to 0, so the h-file is on the left, mirrored against ShowBoardText.
    for (int file = 7; file >= 0; file--) printf("%s", (a >> Square(rank, file)) & 1 ? "X " : "- ");
    printf("    ");
    for (int file = 7; file >= 0; file--) printf("%s", (b >> Square(rank, file)) & 1 ? "X " : "- ");
    printf("\n");
  }
}

void ShowMoveFields(const char *label, PackedMove move) {
  EmitMessage(4095, "%s  piece=%d, from=%d, to=%d, captured=%d, promote=%d\n", label, MovePiece(move),
              MoveFrom(move), MoveTo(move), MoveCaptured(move), MovePromote(move));
}

// With ansi_mode off both functions return an empty string, so callers can print the result
// without testing the mode.
const char *BeginReverseVideo() { return ansi_mode ? ReverseVideoText() : ""; }
const char *EndReverseVideo() { return ansi_mode ? NormalVideoText() : ""; }
