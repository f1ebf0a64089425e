/*
 * Writes a move as text under a vector of spelling options, and reads text by writing the listed
 * moves under one vector after another until a result is equal. FormatSanWithOptions builds the
 * text in the shared san_buffer, so only one move can be formatted at a time. Check, mate, draw
 * and ambiguity come from the move's flags, so kit_moves must be generated and marked before it is
 * read, written or sorted here.
 */
#include "epd/kit_san.h"
#include <cstring>
#include "epd/kit_memory.h"

namespace {

char san_buffer[kit_san_size];
int san_length;

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// For a queen the forms 0 to 3 read =Q, Q, /Q and (Q).
void EmitPromotion(const KitMove *move, int form) {
  const char letter = kit_piece_letters[kit_promoted_kind[move->kind]];
  switch (form) {
    case 0: EPDSANEncodeChar('='); EPDSANEncodeChar(letter); break;
    case 1: EPDSANEncodeChar(letter); break;
    case 2: EPDSANEncodeChar('/'); EPDSANEncodeChar(letter); break;
    case 3: EPDSANEncodeChar('('); EPDSANEncodeChar(letter); EPDSANEncodeChar(')'); break;
    default: break;
  }
}

void EmitPawnMove(const KitMove *move, const i16 *options) {
  const int captures = move->captured != kit_empty || move->kind == kit_move_en_passant;
  EPDSANEncodeChar(kit_file_letters[move->from & 7]);
  if (options[san_origin_rank] == 1) EPDSANEncodeChar(kit_rank_chars[move->from >> 3]);
  if (!captures) {
    // The start file is already written, so the options build up from e4: the origin rank, the
    // hyphen and the target file together give e2-e4.
    if (options[san_hyphen] == 1) EPDSANEncodeChar('-');
    if (options[san_origin_file] == 1) EPDSANEncodeChar(kit_file_letters[move->to & 7]);
    EPDSANEncodeChar(kit_rank_chars[move->to >> 3]);
  } else {
    EmitCaptureMark(options[san_capture_mark]);
    if (options[san_pawn_target] == 0)
      EmitSquareName(move->to);
    else
      EPDSANEncodeChar(kit_file_letters[move->to & 7]);
  }
  if (move->kind == kit_move_en_passant && options[san_en_passant] == 1) EmitSanText("ep");
  if (move->kind >= kit_move_promote_knight) EmitPromotion(move, options[san_promotion]);
}

void EmitPieceMove(const KitMove *move, const i16 *options) {
  const int need_file = move->flags & kit_flag_need_file, need_rank = move->flags & kit_flag_need_rank;
  EPDSANEncodeChar(kit_piece_letters[kit_kind_of_code[move->piece]]);
  // Option 1 always writes the file; option 2 writes it only beside a needed rank, and the rank
  // test below mirrors this. A knight that needs its file reads Nbd2, or Nb1d2 with rank option 2.
  if (need_file || options[san_origin_file] == 1 || (need_rank && options[san_origin_file] == 2))
    EPDSANEncodeChar(kit_file_letters[move->from & 7]);
  if (need_rank || options[san_origin_rank] == 1 || (need_file && options[san_origin_rank] == 2))
    EPDSANEncodeChar(kit_rank_chars[move->from >> 3]);
  if (move->captured != kit_empty)
    EmitCaptureMark(options[san_capture_mark]);
  else if (options[san_hyphen] == 1)
    EPDSANEncodeChar('-');
  EmitSquareName(move->to);
}

void EmitKingMove(const KitMove *move, const i16 *options, int castles) {
  EPDSANEncodeChar('K');
  if (options[san_origin_file] == 1) EPDSANEncodeChar(kit_file_letters[move->from & 7]);
  if (options[san_origin_rank] == 1) EPDSANEncodeChar(kit_rank_chars[move->from >> 3]);
  if (!castles && move->captured != kit_empty)
    EmitCaptureMark(options[san_capture_mark]);
  else if (options[san_hyphen] == 1)
    EPDSANEncodeChar('-');
  EmitSquareName(move->to);
}

void EmitCastling(const KitMove *move, const i16 *options) {
  static const char *const king_side[4] = {"O-O", "0-0", "OO", "00"};
  static const char *const queen_side[4] = {"O-O-O", "0-0-0", "OOO", "000"};
  // Form 4 spells castling as a king move, so White's king side reads Kg1.
  const int form = options[san_castling];
  if (form >= 0 && form < 4)
    EmitSanText(move->kind == kit_move_castle_king ? king_side[form] : queen_side[form]);
  else if (form == 4)
    EmitKingMove(move, options, 1);
}

}  // namespace

void EPDSANEncodeChar(char c) {
  // The last byte is kept for the terminating zero: other characters are refused one place earlier
  // than a zero is.
  if ((c && san_length >= kit_san_size - 1) || san_length >= kit_san_size) AbortOnEpdError("EPDSANEncodeChar: overflow");
  san_buffer[san_length++] = c;
}

void EmitSanText(const char *text) {
  for (; *text; text++) EPDSANEncodeChar(*text);
}

void EmitSquareName(int square) {
  EPDSANEncodeChar(kit_file_letters[square & 7]);
  EPDSANEncodeChar(kit_rank_chars[square >> 3]);
}

// Mark 1 has no case and writes nothing, so exd5 becomes ed5.
void EmitCaptureMark(int mark) {
  switch (mark) {
    case 0: EPDSANEncodeChar('x'); break;
    case 2: EPDSANEncodeChar(':'); break;
    case 3: EPDSANEncodeChar('*'); break;
    case 4: EPDSANEncodeChar('-'); break;
    default: break;
  }
}

void FormatSanWithOptions(const KitMove *move, char text[kit_san_size], const i16 options[kit_san_options]) {
  san_length = 0;
  if (move->flags & kit_flag_illegal) EPDSANEncodeChar('*');
  const int kind = kit_kind_of_code[move->piece];
  if (kind == kit_pawn)
    EmitPawnMove(move, options);
  else if (kind != kit_king)
    EmitPieceMove(move, options);
  else if (move->kind == kit_move_castle_king || move->kind == kit_move_castle_queen)
    EmitCastling(move, options);
  else
    EmitKingMove(move, options, 0);

  // A mating move carries the check flag as well, so the check mark is held back to avoid writing
  // both.
  if ((move->flags & kit_flag_check) && !(move->flags & kit_flag_mate)) {
    if (options[san_check_mark] == 0) EPDSANEncodeChar('+');
    if (options[san_check_mark] == 2) EmitSanText("ch");
  }
  if (move->flags & kit_flag_mate) {
    if (options[san_mate_mark] == 0) EPDSANEncodeChar('#');
    if (options[san_mate_mark] == 2) EPDSANEncodeChar('+');
    if (options[san_mate_mark] == 3) EmitSanText("++");
  }
  if ((move->flags & kit_flag_draw) && options[san_draw_mark] == 1) EPDSANEncodeChar('=');
  if (options[san_lower_case] == 1)
    for (int i = 0; i < san_length; i++) san_buffer[i] = LowerAscii(san_buffer[i]);
  while (san_length < kit_san_size) EPDSANEncodeChar(0);
  // The buffer has been padded with zeros to its full size, so the copy is terminated and carries
  // nothing over from a longer text before it.
  memcpy(text, san_buffer, kit_san_size);
}

void FormatSanMove(const KitMove *move, char text[kit_san_size]) {
  static const i16 defaults[kit_san_options] = {};
  FormatSanWithOptions(move, text, defaults);
}

// A limit is one more than the highest value worth trying, so 1 fixes an option at 0. With every
// limit at its highest there would be 345600 vectors, each tried on every move, so an option is
// opened only when some listed move can show it.
void ComputeSanLimits(i16 limits[kit_san_options]) {
  for (int i = 0; i < kit_san_options; i++) limits[i] = 1;
  int all_file = 1, all_rank = 1;
  for (int i = 0; i < kit_moves.count; i++) {
    const KitMove *move = kit_moves.first + i;
    const int captures = move->captured != kit_empty || move->kind == kit_move_en_passant;
    if (captures) limits[san_capture_mark] = 5;
    limits[san_lower_case] = 2;
    if (move->flags & kit_flag_check) limits[san_check_mark] = 3;
    if (move->kind == kit_move_castle_king || move->kind == kit_move_castle_queen) limits[san_castling] = 5;
    if (move->kind >= kit_move_promote_knight) limits[san_promotion] = 4;
    if (kit_kind_of_code[move->piece] == kit_pawn) limits[san_pawn_target] = 2;
    if (move->flags & kit_flag_mate) limits[san_mate_mark] = 4;
    if (move->kind == kit_move_en_passant) limits[san_en_passant] = 2;
    if (move->flags & kit_flag_draw) limits[san_draw_mark] = 2;
    if (!captures) limits[san_hyphen] = 2;
    // If every move needs its file, the file is written anyway and the option would change
    // nothing; one move without the flag opens it.
    if (!(move->flags & kit_flag_need_file)) all_file = 0;
    if (!(move->flags & kit_flag_need_rank)) all_rank = 0;
  }
  if (!all_file) limits[san_origin_file] = 3;
  if (!all_rank) limits[san_origin_rank] = 3;
}

// The first place turns fastest. Lower case comes last, so all exact-case spellings are tried
// before it: bxc3 finds a listed pawn capture before a bishop's Bxc3.
const int san_odometer_order[kit_san_options] = {
    san_capture_mark, san_check_mark, san_castling,   san_promotion,   san_pawn_target, san_mate_mark,
    san_en_passant,   san_draw_mark,  san_hyphen,     san_origin_file, san_origin_rank, san_lower_case};

// Counts like an odometer: with limits 5 and 3 in the first two places, 4 0 is followed by 0 1.
// Returns 1 once every place has gone back to 0.
int AdvanceSanOptions(i16 options[kit_san_options], const i16 limits[kit_san_options]) {
  for (int place = 0; place < kit_san_options; place++) {
    const int digit = san_odometer_order[place];
    if (++options[digit] < limits[digit]) return 0;
    options[digit] = 0;
  }
  return 1;
}

// The first match wins, and the all-zero vector, the spelling of FormatSanMove, is tried first.
// The result points into kit_moves; null means that no spelling fits.
KitMove *ParseSanMove(const char *text) {
  // No vector writes more than 15 characters.
  if (strlen(text) >= kit_san_size) return nullptr;
  i16 limits[kit_san_options];
  ComputeSanLimits(limits);
  char lower[kit_san_size] = {};
  for (int i = 0; text[i]; i++) lower[i] = LowerAscii(text[i]);
  i16 options[kit_san_options] = {};
  char written[kit_san_size];
  do {
    // Under the lower-case option both sides are lowered, so input in any mix of cases can match.
    const char *wanted = options[san_lower_case] == 1 ? lower : text;
    for (int i = 0; i < kit_moves.count; i++) {
      KitMove *move = kit_moves.first + i;
      FormatSanWithOptions(move, written, options);
      if (!strcmp(written, wanted)) return move;
    }
  } while (!AdvanceSanOptions(options, limits));
  return nullptr;
}

// Sorts the list in place, so a pointer into it, kit_moves.current included, may afterwards point
// to a different move. Each text is written once and then travels with its move.
void SortMovesBySan() {
  const int count = kit_moves.count;
  if (count < 2) return;
  char(*texts)[kit_san_size] = static_cast<char(*)[kit_san_size]>(EPDMemoryGrab(static_cast<size_t>(count) * kit_san_size));
  for (int i = 0; i < count; i++) FormatSanMove(kit_moves.first + i, texts[i]);
  for (int pass = 0; pass < count - 1; pass++) {
    int swapped = 0;
    for (int i = 0; i + 1 < count; i++) {
      // Equal texts are not swapped and keep their order. The comparison goes by byte value, so
      // piece moves such as Nf3 come before pawn moves such as a4.
      if (strcmp(texts[i + 1], texts[i]) >= 0) continue;
      const KitMove move = kit_moves.first[i];
      kit_moves.first[i] = kit_moves.first[i + 1];
      kit_moves.first[i + 1] = move;
      char text[kit_san_size];
      memcpy(text, texts[i], kit_san_size);
      memcpy(texts[i], texts[i + 1], kit_san_size);
      memcpy(texts[i + 1], text, kit_san_size);
      swapped = 1;
    }
    if (!swapped) break;
  }
  ReleaseKitMemory(texts);
}
