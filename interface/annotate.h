// Annotation: the games of a PGN file replayed and searched, written again
// with comments where the search finds a clearly better move, as PGN, as
// HTML with board diagrams, or as LaTeX for the chess12 package.
#pragma once
#include <cstdio>
#include "core/board.h"
#include "interface/text_escape.h"


// The href of the HTML header's LINK rev="made" element.
extern char annotation_author_address[128];

// "annotate", "annotateh", "annotatet" on input_line.
void AnnotateGameFile(SearchBlock *block);
int CommandAnnotate(SearchBlock *block);

// The variation's moves from ply 1 on as SAN, with move numbers when the
// "movenum" display class (64) is on; static text.
const char *FormatVariationText(SearchBlock *block, int side, const PvRecord *variation);
// The evaluation symbol of a score seen from side: a NAG code, the text
// form ("+-" ...) with text_form set, or the LaTeX macro with latex set.
const char *MapScoreToSymbol(int score, int side, int text_form, int latex);

void WriteHtmlHeader(const char *title, FILE *file);
void WriteHtmlDiagram(SearchBlock *block, int side, FILE *file);
void WriteHtmlTrailer(FILE *file);
void WriteLatexPreamble(FILE *file);
void WriteLatexDiagram(SearchBlock *block, int side, FILE *file);
void WriteLatexTrailer(FILE *file);
