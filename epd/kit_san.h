// SAN text of the kit's moves under a vector of twelve spelling options, and
// the reader that tries every vector the current list makes meaningful, so
// that variant spellings are understood. The all-zero vector is standard SAN.
#pragma once
#include "epd/kit_position.h"

constexpr int kit_san_size = 16;  // at most 15 characters and a NUL
constexpr int kit_san_options = 12;

// Option digits.
enum KitSanOption {
  san_capture_mark = 0,  // 0 "x", 1 none, 2 ":", 3 "*", 4 "-"
  san_lower_case = 1,
  san_check_mark = 2,     // 0 "+", 1 none, 2 "ch"
  san_castling = 3,       // 0 O-O, 1 0-0, 2 OO, 3 00, 4 as a king move
  san_promotion = 4,      // 0 "=Q", 1 "Q", 2 "/Q", 3 "(Q)"
  san_pawn_target = 5,    // 0 full square, 1 file only (captures)
  san_mate_mark = 6,      // 0 "#", 1 none, 2 "+", 3 "++"
  san_en_passant = 7,     // 1 "ep"
  san_draw_mark = 8,      // 1 "=" after a drawing move
  san_hyphen = 9,         // 1 "-" before the target of a non-capture
  san_origin_file = 10,   // 0 when needed, 1 always, 2 also when the rank is needed
  san_origin_rank = 11,   // 0 when needed, 1 always, 2 also when the file is needed
};

void FormatSanWithOptions(const KitMove *move, char text[kit_san_size], const i16 options[kit_san_options]);
void FormatSanMove(const KitMove *move, char text[kit_san_size]);
void EPDSANEncodeChar(char c);
void EmitSanText(const char *text);
void EmitSquareName(int square);
void EmitCaptureMark(int mark);
// The limits the reader uses for the current list (values 0 .. limit - 1).
void ComputeSanLimits(i16 limits[kit_san_options]);
// The digits from the one that counts fastest to the one that counts
// slowest. The letter case comes last: every spelling is tried against the
// text as written before any against its lower-case copy, so that "b6b5"
// is the pawn push whenever there is one, not the bishop's "B6b5".
extern const int san_odometer_order[kit_san_options];
// Odometer step in that order; 1 when the vector wrapped completely.
int AdvanceSanOptions(i16 options[kit_san_options], const i16 limits[kit_san_options]);
// The move of the current list that the text names, or null.
KitMove *ParseSanMove(const char *text);
inline KitMove *LookupSanMove(const char *text) { return ParseSanMove(text); }
void SortMovesBySan();
