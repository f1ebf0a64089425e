// Text taken from a game (tag values, names) made safe inside an output
// format: PGN's quotes and backslashes, HTML's & < > ", LaTeX's special
// characters.
#pragma once

enum TextDialect { dialect_pgn = 0, dialect_html = 1, dialect_latex = 2 };

// A few rotating static buffers, so that one line may use several; text
// beyond 1,023 characters is cut.
const char *EscapeText(int dialect, const char *text);
