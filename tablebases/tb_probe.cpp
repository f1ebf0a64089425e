/*
 * Turns a board position into its endgame-table value and prints the line of best moves those
 * values give. A probe goes from the men's counts to a signed table number, through square lists
 * to an index, and on to a stored value rescaled as a score for the side to move. A step that
 * yields nothing returns 0 and leaves *score unwritten. The line printer plays on the caller's own
 * position, valuing each legal move by the position after it, so every move has to be taken back
 * before it returns.
 */
#include "tablebases/tb_probe.h"
#include <cstdio>
#include <cstring>
#include "core/bitboard.h"
#include "core/evaluate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/movegen.h"
#include "core/output.h"
#include "tablebases/tb_cache.h"
#include "tablebases/tb_descriptors.h"
#include "tablebases/tb_registration.h"

// Zero silences ShowTablebaseLine; ProbeEndgameTable does not look at it.
int tb_enabled = 0;
void *tb_cache_memory = nullptr;

namespace {

// An e.p. square counts only when a pawn of the side to move stands beside
// the pawn that just made its double step.
int ProbeEpSquare(const SearchBlock *block, int ply, int side_wtm) {
  int ep = block->ply_state[ply].ep_square;
  if (!ep) return no_ep_square;
  // With White to move and ep 44 the pushed pawn is on 36, so capturers are sought on 35 and 37;
  // the file tests below keep a neighbour from wrapping onto another rank.
  int pawn_square = side_wtm ? ep - 8 : ep + 8;
  if (pawn_square < 0 || pawn_square > 63) return no_ep_square;
  u64 capturers = block->position.side_boards[side_wtm][pawn];
  int file = File(pawn_square);
  bool beside = (file > 0 && (capturers & (1ull << (pawn_square - 1)))) ||
                (file < 7 && (capturers & (1ull << (pawn_square + 1))));
  return beside ? ep : no_ep_square;
}

bool SlotRegistered(int table, int slot) {
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  int n = TablePartCount(table, slot);
  for (int part = 0; part < n && part < table_part_limit; part++)
    if (d.partName[slot][part]) return true;
  return false;
}

}  // namespace

int ProbeEndgameTable(SearchBlock *block, int ply, int side_wtm, int *score) {
  const BoardState &pos = block->position;
  // 1. The material signature.
  int counts[10];
  for (int side = 0; side < 2; side++)
    for (int kind = pawn; kind <= queen; kind++)
      counts[(side == white ? 0 : 5) + kind - 1] = CountSetBits(pos.side_boards[side][kind]);
  int g = LookupSignature(counts);
  if (g == 0) return 0;
  // 2. Square lists, highest square first within a kind.
  int lists[2][16];
  for (int side = 0; side < 2; side++) {
    for (int i = 0; i < 16; i++) lists[side][i] = 0;
    for (int kind = pawn; kind <= queen; kind++) {
      u64 set = pos.side_boards[side][kind];
      // Each kind owns three slots: two knights fill 3 and 4 and leave 5 at zero, and a fourth man
      // of a kind is not listed.
      for (int slot = (kind - 1) * 3; set && slot < kind * 3; slot++) {
        int square = FindHighestBit(set);
        lists[side][slot] = square;
        set &= ~(1ull << square);
      }
    }
    lists[side][king_slot] = pos.king_square[side];
  }
  // 3. A negative number is the table seen with the colours exchanged.
  int table = g > 0 ? g : -g;
  int invert = g < 0;
  const int *first = invert ? lists[black] : lists[white];
  const int *second = invert ? lists[white] : lists[black];
  // Slot 0 means the table's first side is to move. With g = -200 and White to move, White's men
  // are the table's second side, giving slot 1.
  int slot = (side_wtm == white) != invert ? 0 : 1;
  const TablebaseDescriptor &d = tablebase_descriptors[table];
  // 4.
  int file_slot = d.flags & table_flag_symmetric ? 0 : slot;
  if (!SlotRegistered(table, file_slot)) return 0;
  // 5-7.
  u64 index = d.fn[slot](first, second, ProbeEpSquare(block, ply, side_wtm), invert);
  if (static_cast<i64>(index) >= d.size[slot]) return 0;
  int v = ReadTableValue(table, slot, index);
  if (v == unknown_value) return 0;
  // 8.
  *score = v > 0 ? 2 * v - 32766 : v < 0 ? 2 * v + 32764 : side_draw_value[side_wtm];
  return 1;
}

void ShowTablebaseLine(SearchBlock *block) {
  // 1.
  if (!tb_enabled) return;
  block->ply_state[1] = block->ply_state[0];
  int s = wtm;
  int probe;
  // The index functions take no castling rights, so a position that still has them gets no line.
  if (block->ply_state[1].castle_rights[0] > 0 || block->ply_state[1].castle_rights[1] > 0) return;
  if (!ProbeEndgameTable(block, 1, s, &probe)) return;
  // 2.
  constexpr int line_limit = 1023;
  static char text[line_limit * 16 + 64];
  int length = 0;
  int number = move_number;
  if (display_mask & 64) length += snprintf(text, sizeof text, s ? "%d." : "%d. ...", number);
  text[length] = 0;
  static u64 keys[line_limit + 2];
  static PackedMove line[line_limit + 1];
  static PlyState states[line_limit + 1];
  static u64 hash_saves[line_limit + 1], pawn_saves[line_limit + 1], slider_saves[line_limit + 1][2];
  int played = 0;
  bool cut_short = false;
  // 3.
  for (int i = 1; i <= line_limit; i++) {
    keys[i] = block->position.hash_key;
    PackedMove moves[256];
    PackedMove *end = ListCaptureMoves(block, 1, s, moves);
    end = ListQuietMoves(block, 1, s, end);
    int legal = 0, best = -infinite_score, unique = 0;
    PackedMove best_move = 0, unvalued = 0;
    for (PackedMove *m = moves; m < end; m++) {
      ApplyMove(block, 1, *m, s);
      if (TestSquareAttacked(block, block->position.king_square[s], s ^ 1)) {
        RetractMove(block, 1, *m, s);
        continue;
      }
      legal++;
      int value;
      bool known = true;
      // The draw value is already the mover's own, whereas a probe answers for the opponent and
      // has to be negated.
      if (block->position.TotalAllPieces == 2) {
        value = side_draw_value[s];
      } else if (ProbeEndgameTable(block, 2, s ^ 1, &value)) {
        value = -value;
      } else {
        known = false;
      }
      RetractMove(block, 1, *m, s);
      if (!known) {
        if (!unvalued) unvalued = *m;
        continue;
      }
      // The first valued move is taken whatever its value; a tie clears unique until a better move
      // sets it again.
      if (!best_move || value > best) {
        best = value;
        best_move = *m;
        unique = 1;
      } else if (value == best) {
        unique = 0;
      }
    }
    // A move without a value may be the best one: the line is exact only up
    // to here, so it ends with the move whose table is missing.
    if (unvalued) {
      if (i == 1) length = 0;
      length += snprintf(text + length, sizeof text - length, "%s{no table for ", length ? " " : "");
      if (display_mask & 64) length += snprintf(text + length, sizeof text - length, s ? "%d. " : "%d. ... ", number);
      length += snprintf(text + length, sizeof text - length, "%s}", FormatMoveSan(block, unvalued, 1, s));
      cut_short = true;
      break;
    }
    if (!best_move) break;
    if ((display_mask & 64) && i > 1 && s == white)
      length += snprintf(text + length, sizeof text - length, " %d.", number);
    length += snprintf(text + length, sizeof text - length, " %s", FormatMoveSan(block, best_move, 1, s));
    if (!strchr(text, '#') && legal > 1 && unique) length += snprintf(text + length, sizeof text - length, "!");
    // Every line move is applied at ply 1, so the next one overwrites its state and saves; these
    // copies let the whole line be undone.
    states[played] = block->ply_state[1];
    line[played] = best_move;
    ApplyMove(block, 1, best_move, s);
    hash_saves[played] = block->saved_hash_keys[1];
    pawn_saves[played] = block->saved_pawn_keys[1];
    slider_saves[played][0] = block->saved_sliders[1][0];
    slider_saves[played][1] = block->saved_sliders[1][1];
    played++;
    s ^= 1;
    block->ply_state[1] = block->ply_state[2];
    bool repeated = false;
    // Only positions with the same side to move are compared: for i = 5, keys 1 and 3. keys[i]
    // precedes the move just played, so that move still appears in the text.
    for (int l = 2 - (i % 2); l < i; l += 2)
      if (keys[l] == keys[i]) repeated = true;
    if (repeated) break;
    if (s == white) number++;
    if (strchr(text, '#')) break;
  }
  // 4. The game position as it was.
  const int line_moves = played;
  // Last move first, with ply 1's state and saves put back before each RetractMove.
  while (played > 0) {
    played--;
    s ^= 1;
    block->ply_state[1] = states[played];
    block->saved_hash_keys[1] = hash_saves[played];
    block->saved_pawn_keys[1] = pawn_saves[played];
    block->saved_sliders[1][0] = slider_saves[played][0];
    block->saved_sliders[1][1] = slider_saves[played][1];
    RetractMove(block, 1, line[played], s);
  }
  // 5.
  if (!line_moves && !cut_short) return;
  const char *rest = text;
  while (static_cast<int>(strlen(rest)) > 80) {
    int cut = -1;
    // Cutting at the first space from column 64 gives lines of 64 to 79 characters; with no space
    // there, the rest is printed whole.
    for (int column = 64; column < 80; column++)
      if (rest[column] == ' ') {
        cut = column;
        break;
      }
    if (cut < 0) break;
    printf("%.*s\n", cut, rest);
    rest += cut + 1;
  }
  printf("%s\n", rest);
  fflush(stdout);
}
