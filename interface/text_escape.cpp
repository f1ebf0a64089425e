/*
 * Copies a text into a static buffer one character at a time, swapping each character that is
 * syntax in the chosen format for its escape; values other than PGN and HTML get the LaTeX rules.
 * The six buffers are used in turn, so a result is overwritten by the sixth call after it.
 */
#include "interface/text_escape.h"
#include <cstring>

const char *EscapeText(int dialect, const char *text) {
  static char buffers[6][1024];
  static int next = 0;
  char *out = buffers[next];
  next = (next + 1) % 6;
  size_t length = 0, room = sizeof buffers[0] - 1;
  bool full = false;
  // An escape is never cut in half: the text ends before it.
  auto put = [&](const char *piece) {
    size_t size = strlen(piece);
    // With 1,020 characters written, "&amp;" would need 1,025 of the 1,023 available, so the text
    // ends there.
    if (length + size > room) full = true;
    if (full) return;
    memcpy(out + length, piece, size);
    length += size;
  };
  for (; *text && !full; text++) {
    char c = *text, single[2] = {c, 0};
    const char *piece = single;
    if (dialect == dialect_pgn) {
      if (c == '"') piece = "\\\"";
      if (c == '\\') piece = "\\\\";
    } else if (dialect == dialect_html) {
      if (c == '&') piece = "&amp;";
      if (c == '<') piece = "&lt;";
      if (c == '>') piece = "&gt;";
      if (c == '"') piece = "&quot;";
    } else {
      static const char specials[] = "#$%&_{}";
      static const char *const escaped[] = {"\\#", "\\$", "\\%", "\\&", "\\_", "\\{", "\\}"};
      // The two tables run in parallel: '%' is at index 2 in both.
      if (const char *at = strchr(specials, c); at && c) piece = escaped[at - specials];
      if (c == '\\') piece = "\\textbackslash{}";
      if (c == '~') piece = "\\textasciitilde{}";
      if (c == '^') piece = "\\textasciicircum{}";
    }
    put(piece);
  }
  out[length] = 0;
  return out;
}
