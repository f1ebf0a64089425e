/*
 * Holds one chess position in globals and lists, plays, takes back and judges moves on it.
 * EPDGeneratePL writes moves that may still leave the mover's own king attacked; EPDExecute plays
 * one, tests both kings and leaves the verdict in the move's flags, and UnexecuteKitMove takes it
 * back. Later stages read those flags, so generating, marking, removing and the ambiguity pass
 * must run in that order. Move lists lie end to end in kit_move_tree, one for each played level,
 * with kit_played_count as the depth. InitEpdKit must run first, since it fills the edge map and
 * grabs the storage.
 */
#include "epd/kit_position.h"
#include <cstring>
#include "epd/kit_memory.h"

// Codes 12 to 15 get colour 2 or 3, which matches neither side, so comparing a square's colour
// with a side also rejects empty squares.
const int kit_colour_of_code[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 3, 3, 3};
const int kit_kind_of_code[16] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7};
const int kit_opposite_colour[2] = {1, 0};
const int kit_code_of_code[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const char kit_colour_letters[3] = "wb";
const char kit_piece_letters[7] = "PNBRQK";
const char kit_rank_chars[9] = "12345678";
const char kit_file_letters[9] = "abcdefgh";
// Indexed by move kind: 4 to 7 give knight to queen. The -1 entries are kinds that promote nothing
// and must not be turned into a piece code.
const int kit_promoted_kind[8] = {-1, -1, -1, -1, 1, 2, 3, 4};
// Entry d is the same direction in both step tables: 0-3 straight, 4-7 diagonal, 8-15 knight
// jumps. The generators and IsSquareAttacked use these index ranges, so the two tables must change
// together. The map step catches what the board step cannot: from h1, square 7 + 1 is a2, while
// cell 75 + 1 = 76 lies on the border.
const int kit_board_steps[16] = {1, 8, -1, -8, 9, 7, -9, -7, 10, 17, 15, 6, -10, -17, -15, -6};
const int kit_map_steps[16] = {1, 16, -1, -16, 17, 15, -17, -15, 18, 33, 31, 14, -18, -33, -31, -14};

i16 KitEdgeMap[256];
KitPosition kit_position;
KitMoveList kit_moves;
KitMove *kit_move_tree;
// Entry n of this stack and of kit_saved_lists holds the state and the list as they were when n
// moves had been played, just before the next one.
KitSavedPosition *kit_saved_positions;
KitMoveList *kit_saved_lists;
i16 kit_played_count;
KitCensus kit_census;
KitLimitWatch kit_limit_watch;

namespace {

constexpr int sq_a1 = 0, sq_b1 = 1, sq_c1 = 2, sq_d1 = 3, sq_e1 = 4, sq_f1 = 5, sq_g1 = 6, sq_h1 = 7;
constexpr int sq_a8 = 56, sq_e8 = 60, sq_h8 = 63;
constexpr int rank_offset = 56;  // from a white back-rank square to the black one

// In the map kit_empty only means that the cell is on the board; it says nothing about a piece
// there. Callers test the cell before they read the matching square, which could otherwise lie
// outside the board array or wrap to another rank.
inline int OnMap(int cell) { return KitEdgeMap[cell] == kit_empty; }
inline int ColourAt(int square) { return kit_colour_of_code[kit_position.board[square]]; }
inline int IsEmpty(int square) { return kit_position.board[square] == kit_empty; }

// A limit reached: fatal unless watched.
void NoteKitLimit(int limit, const char *routine) {
  // Control comes back only under a watch, so the code after a call is the path that leaves the
  // move or the list out.
  if (!kit_limit_watch.active) AbortOnEpdError(routine);
  if (!kit_limit_watch.reached) kit_limit_watch.reached = limit;
}

void AppendKitMove(int from, int to, int kind) {
  // Counts from the start of the whole tree, not of this list, because all levels share the
  // storage: a list that starts at entry 16000 has 384 entries left.
  const long index = (kit_moves.first - kit_move_tree) + kit_moves.count;
  if (index >= kit_move_tree_size) {
    NoteKitLimit(kit_limit_tree, "EPDGeneratePL: move tree size safety limit exceeded");
    return;
  }
  KitMove *move = kit_moves.first + kit_moves.count++;
  move->flags = 0;
  move->from = static_cast<i16>(from);
  move->to = static_cast<i16>(to);
  move->piece = kit_position.board[from];
  // The pawn taken en passant does not stand on the target square, so the kind, not this field,
  // tells execute and retract which square to clear or refill.
  move->captured = kind == kit_move_en_passant ? kit_empty : kit_position.board[to];
  move->kind = static_cast<i16>(kind);
}

// One pawn move, or the four promotions when it reaches the last rank.
void AppendPawnMove(int from, int to, int promotes) {
  if (!promotes) {
    AppendKitMove(from, to, kit_move_ordinary);
    return;
  }
  // Relies on the four promotion kinds being consecutive, knight first and queen last.
  for (int kind = kit_move_promote_knight; kind <= kit_move_promote_queen; kind++) AppendKitMove(from, to, kind);
}

void GeneratePawnMoves(int square, int colour) {
  const int cell = KitMapCell(square);
  const int rank = square >> 3;
  const int enemy = kit_opposite_colour[colour];
  // Forward step, the two captures (towards the a-file first for white, the
  // a-file first for black too), in board and map units.
  const int forward = colour == kit_white ? 8 : -8;
  const int forward_cell = colour == kit_white ? 16 : -16;
  // Each board step has its map step at the same index: 7 with 15 is one rank up and one file
  // left, -9 with -17 one rank down and one file left.
  const int captures[2] = {colour == kit_white ? 7 : -9, colour == kit_white ? 9 : -7};
  const int capture_cells[2] = {colour == kit_white ? 15 : -17, colour == kit_white ? 17 : -15};
  // Ranks count from 0, so White promotes from 6 (the seventh rank), starts on 1 and captures en
  // passant from 4 (the fifth).
  const int promote_rank = colour == kit_white ? 6 : 1;
  const int start_rank = colour == kit_white ? 1 : 6;
  const int passing_rank = colour == kit_white ? 4 : 3;
  const int promotes = rank == promote_rank;

  if (OnMap(cell + forward_cell) && IsEmpty(square + forward)) {
    AppendPawnMove(square, square + forward, promotes);
    // Reached only when the square in front is empty, so a blocked pawn cannot jump. No map test
    // is needed, as two steps from the start rank stay on the board.
    if (rank == start_rank && IsEmpty(square + 2 * forward))
      AppendKitMove(square, square + 2 * forward, kit_move_ordinary);
  }
  for (int i = 0; i < 2; i++)
    if (OnMap(cell + capture_cells[i]) && ColourAt(square + captures[i]) == enemy)
      AppendPawnMove(square, square + captures[i], promotes);
  // The capture needs an empty target with an enemy pawn behind it: a
  // record may name any square, and taking "through" a piece would lose it
  // on the retract.
  const int ep = kit_position.ep_square;
  if (rank == passing_rank && ep >= 0 && IsEmpty(ep) && kit_position.board[ep - forward] == KitCode(enemy, kit_pawn))
    for (int i = 0; i < 2; i++)
      if (OnMap(cell + capture_cells[i]) && square + captures[i] == ep)
        AppendKitMove(square, square + captures[i], kit_move_en_passant);
}

// Single steps (knight, king) over directions first..last.
void GenerateSteps(int square, int colour, int first, int last) {
  // Attacks on the target are not tested here, so a king may step into check; EPDExecute flags
  // such a move afterwards.
  const int cell = KitMapCell(square);
  for (int d = first; d <= last; d++)
    if (OnMap(cell + kit_map_steps[d]) && ColourAt(square + kit_board_steps[d]) != colour)
      AppendKitMove(square, square + kit_board_steps[d], kit_move_ordinary);
}

void GenerateSlides(int square, int colour, int first, int last) {
  const int enemy = kit_opposite_colour[colour];
  for (int d = first; d <= last; d++) {
    // Both counters walk the ray in step. The border or the first piece ends it, and an enemy
    // piece is captured before the walk stops.
    int cell = KitMapCell(square), target = square;
    for (;;) {
      cell += kit_map_steps[d];
      target += kit_board_steps[d];
      if (!OnMap(cell)) break;
      if (IsEmpty(target)) {
        AppendKitMove(square, target, kit_move_ordinary);
        continue;
      }
      if (ColourAt(target) == enemy) AppendKitMove(square, target, kit_move_ordinary);
      break;
    }
  }
}

void GenerateCastling(int square, int colour) {
  const int base = colour == kit_white ? 0 : rank_offset;
  const int enemy = kit_opposite_colour[colour];
  // The rights bits are 1 and 2 for White, 4 and 8 for Black, so the queen-side bit is the
  // king-side bit shifted by one.
  const int king_side = colour == kit_white ? 1 : 4;
  auto free_and_safe = [&](int sq) { return IsEmpty(base + sq) && !IsSquareAttacked(enemy, base + sq); };
  // The king's start, transit and target squares must not be attacked. The corner is not looked
  // at: the right stands for a rook there, and IsKitPositionLegal is where the two are compared.
  if ((kit_position.castling & king_side) && !IsSquareAttacked(enemy, base + sq_e1) && free_and_safe(sq_f1) &&
      free_and_safe(sq_g1))
    AppendKitMove(square, base + sq_g1, kit_move_castle_king);
  // The b-file square need only be empty: the rook crosses it but the king does not, so an attack
  // on it is no obstacle.
  if ((kit_position.castling & (king_side << 1)) && !IsSquareAttacked(enemy, base + sq_e1) &&
      free_and_safe(sq_d1) && free_and_safe(sq_c1) && IsEmpty(base + sq_b1))
    AppendKitMove(square, base + sq_c1, kit_move_castle_queen);
}

// Corner, king target and rook target of a castling move.
void CastlingSquares(const KitMove *move, int *corner, int *king_to, int *rook_to) {
  // The side comes from the moving piece, not from the side to move, so execute and retract get
  // the same squares. Black adds 56: the king-side target is 6 for White and 62 for Black.
  const int base = kit_colour_of_code[move->piece] == kit_white ? 0 : rank_offset;
  const int king_side = move->kind == kit_move_castle_king;
  *corner = base + (king_side ? sq_h1 : sq_a1);
  *king_to = base + (king_side ? sq_g1 : sq_c1);
  *rook_to = base + (king_side ? sq_f1 : sq_d1);
}

}  // namespace

// The captured code must match too, so a move built outside the generator needs kit_empty there
// for an en-passant capture, as AppendKitMove writes it.
int CompareKitMoves(const KitMove *a, const KitMove *b) {
  return a->to == b->to && a->from == b->from && a->piece == b->piece && a->captured == b->captured &&
         a->kind == b->kind;
}

void InitEpdKit() {
  // All cells start as border, then the 64 real ones are opened. Cells run from 68 (a1) to 187
  // (h8) and the longest step is 33, so one step from a board square stays between 35 and 220,
  // inside the map.
  for (int cell = 0; cell < 256; cell++) KitEdgeMap[cell] = kit_off_board;
  for (int square = 0; square < 64; square++) KitEdgeMap[KitMapCell(square)] = kit_empty;
  kit_played_count = 0;
  // A second call keeps the blocks already held and only resets the position and its list.
  if (!kit_move_tree) {
    kit_move_tree = static_cast<KitMove *>(EPDMemoryGrab(sizeof(KitMove) * kit_move_tree_size));
    kit_saved_positions =
        static_cast<KitSavedPosition *>(EPDMemoryGrab(sizeof(KitSavedPosition) * kit_played_stack_size));
    kit_saved_lists = static_cast<KitMoveList *>(EPDMemoryGrab(sizeof(KitMoveList) * kit_played_stack_size));
  }
  SetKitStartPosition();
  // Comes last because generation reads the edge map, the played count, the tree and the position
  // set up above.
  GenerateKitLegalMoves();
}

void SetKitStartPosition() {
  // Piece codes from the a-file to the h-file. Adding 6 turns a white code into the black one:
  // rook 3 becomes 9.
  static const i16 back_rank[8] = {3, 1, 2, 4, 5, 2, 1, 3};
  for (int file = 0; file < 8; file++) {
    kit_position.board[file] = back_rank[file];
    kit_position.board[8 + file] = kit_white_pawn;
    kit_position.board[48 + file] = kit_black_pawn;
    kit_position.board[56 + file] = static_cast<i16>(back_rank[file] + 6);
  }
  for (int square = 16; square < 48; square++) kit_position.board[square] = kit_empty;
  kit_position.colour = kit_white;
  kit_position.castling = 15;
  kit_position.ep_square = -1;
  kit_position.halfmove_clock = 0;
  kit_position.move_number = 1;
  LocateKitKings();
}

// Takes the fields as given; whether they fit together is for IsKitPositionLegal to say. The
// played stack and kit_moves are left alone, so the old list does not belong to the new position
// until moves are generated.
void SetKitPosition(const i16 board[64], int colour, int castling, int ep_square, int halfmove_clock,
                    int move_number) {
  memcpy(kit_position.board, board, sizeof kit_position.board);
  kit_position.colour = static_cast<i16>(colour);
  kit_position.castling = static_cast<i16>(castling);
  kit_position.ep_square = static_cast<i16>(ep_square);
  kit_position.halfmove_clock = static_cast<i16>(halfmove_clock);
  kit_position.move_number = static_cast<i16>(move_number);
  LocateKitKings();
}

void LocateKitKings() {
  // Cleared first so that a missing king stays at -1. If a colour has several kings, the one on
  // the highest square is kept.
  kit_position.king_square[kit_white] = kit_position.king_square[kit_black] = -1;
  for (int square = 0; square < 64; square++) {
    if (kit_position.board[square] == kit_white_king) kit_position.king_square[kit_white] = static_cast<i16>(square);
    if (kit_position.board[square] == kit_black_king) kit_position.king_square[kit_black] = static_cast<i16>(square);
  }
}

// Starts the list right behind the one the last played move came from, so lower lists survive for
// their retracts. With 20 moves at the root and one of them played, the new list starts at entry
// 20. A second call at the same depth overwrites the list there, flags included.
void EPDGeneratePL() {
  KitMove *first = kit_move_tree;
  if (kit_played_count > 0) {
    const KitMoveList &below = kit_saved_lists[kit_played_count - 1];
    first = below.first + below.count;
  }
  kit_moves.count = 0;
  kit_moves.first = kit_moves.current = first;
  // A start at 16127 leaves 257 entries before the end of the tree. A later start gives up before
  // the first move rather than part-way through a list.
  if (first - kit_move_tree > kit_move_tree_start_limit) {
    // Watched: the list stays empty.
    NoteKitLimit(kit_limit_tree, "EPDGeneratePL: move tree size safety limit exceeded");
    return;
  }
  const int colour = kit_position.colour;
  for (int square = 0; square < 64; square++) {
    const int code = kit_position.board[square];
    if (kit_colour_of_code[code] != colour) continue;
    switch (kit_kind_of_code[code]) {
      case kit_pawn: GeneratePawnMoves(square, colour); break;
      case kit_knight: GenerateSteps(square, colour, 8, 15); break;
      case kit_bishop: GenerateSlides(square, colour, 4, 7); break;
      case kit_rook: GenerateSlides(square, colour, 0, 3); break;
      case kit_queen: GenerateSlides(square, colour, 0, 7); break;
      case kit_king:
        GenerateSteps(square, colour, 0, 7);
        GenerateCastling(square, colour);
        break;
    }
  }
}

// Looks outward from the square, as if each kind of piece stood on it, and asks whether such a
// piece of the given colour is met. What stands on the square itself plays no part, so castling
// can ask about empty squares.
int IsSquareAttacked(int colour, int square) {
  const i16 *board = kit_position.board;
  const int cell = KitMapCell(square);
  const int pawn = KitCode(colour, kit_pawn);
  if (colour == kit_white) {
    // Pawns are looked up against their direction of travel. White captures by +7 and +9, so an
    // attacker of e4 (28) stands on f3 (21) or d3 (19).
    if (OnMap(cell - 15) && board[square - 7] == pawn) return 1;
    if (OnMap(cell - 17) && board[square - 9] == pawn) return 1;
  } else {
    if (OnMap(cell + 17) && board[square + 9] == pawn) return 1;
    if (OnMap(cell + 15) && board[square + 7] == pawn) return 1;
  }
  const int knight = KitCode(colour, kit_knight);
  for (int d = 8; d < 16; d++)
    if (OnMap(cell + kit_map_steps[d]) && board[square + kit_board_steps[d]] == knight) return 1;
  for (int d = 0; d < 8; d++) {
    // The first four directions can be attacked along by a rook, the other four by a bishop, and
    // all eight by a queen. Any other piece met first blocks the ray.
    const int straight = KitCode(colour, d < 4 ? kit_rook : kit_bishop);
    const int queen = KitCode(colour, kit_queen);
    int c = cell, s = square;
    for (;;) {
      c += kit_map_steps[d];
      s += kit_board_steps[d];
      if (!OnMap(c)) break;
      if (board[s] == kit_empty) continue;
      if (board[s] == straight || board[s] == queen) return 1;
      break;
    }
  }
  const int king = KitCode(colour, kit_king);
  for (int d = 0; d < 8; d++)
    if (OnMap(cell + kit_map_steps[d]) && board[square + kit_board_steps[d]] == king) return 1;
  return 0;
}

// A side without a king is never in check.
static int KingAttacked(int colour) {
  const int square = kit_position.king_square[colour];
  return square >= 0 && IsSquareAttacked(kit_opposite_colour[colour], square);
}

int IsSideToMoveInCheck() { return KingAttacked(kit_position.colour); }
int IsSideNotToMoveInCheck() { return KingAttacked(kit_opposite_colour[kit_position.colour]); }

// These fields cannot be worked out backwards from a move (a lost castling right, the old clock),
// so they are stored. The board can, and UnexecuteKitMove rebuilds it from the move.
void SaveKitState(KitSavedPosition *state) {
  state->colour = kit_position.colour;
  state->castling = kit_position.castling;
  state->ep_square = kit_position.ep_square;
  state->halfmove_clock = kit_position.halfmove_clock;
  state->move_number = kit_position.move_number;
  state->king_square[0] = kit_position.king_square[0];
  state->king_square[1] = kit_position.king_square[1];
}

void RestoreKitState(const KitSavedPosition *state) {
  kit_position.colour = state->colour;
  kit_position.castling = state->castling;
  kit_position.ep_square = state->ep_square;
  kit_position.halfmove_clock = state->halfmove_clock;
  kit_position.move_number = state->move_number;
  kit_position.king_square[0] = state->king_square[0];
  kit_position.king_square[1] = state->king_square[1];
}

// A watch is a flag, not a counter, so watches do not nest: starting a second one forgets a limit
// already noted, and ending it ends the first as well.
void WatchKitLimits() {
  kit_limit_watch.active = 1;
  kit_limit_watch.reached = kit_limit_none;
}

int EndKitLimitWatch() {
  kit_limit_watch.active = 0;
  const int reached = kit_limit_watch.reached;
  // Must be cleared, because CountLeafPositions stops playing moves for as long as a limit is
  // noted.
  kit_limit_watch.reached = kit_limit_none;
  return reached;
}

static_assert(kit_played_stack_size - 1 == 511 && kit_move_tree_size == 16384, "the limit texts name these sizes");

const char *KitLimitText(int limit) {
  switch (limit) {
    case kit_limit_played: return "played move history limit (511 moves)";
    case kit_limit_tree: return "move tree size limit (16384 moves)";
    default: return "no limit";
  }
}

// Expects kit_moves.current to point to this move already, since RetractLastKitMove later finds
// the move through the saved copy of the list. State and list are stored under the present depth
// before anything changes, and the depth rises only at the end.
int EPDExecute(KitMove *move) {
  if (kit_played_count >= kit_played_stack_size - 1) {
    NoteKitLimit(kit_limit_played, "EPDExecute: played move history overflow");
    return 0;
  }
  KitPosition &p = kit_position;
  SaveKitState(&kit_saved_positions[kit_played_count]);
  kit_saved_lists[kit_played_count] = kit_moves;
  move->flags |= kit_flag_executed;

  const int from = move->from, to = move->to;
  const int mover = kit_colour_of_code[move->piece];
  switch (move->kind) {
    case kit_move_ordinary:
      p.board[from] = kit_empty;
      p.board[to] = move->piece;
      break;
    case kit_move_en_passant:
      p.board[from] = kit_empty;
      p.board[to] = move->piece;
      // The captured pawn stands beside the start square, not on the target: White's e5xd6 goes
      // from 36 to 43 and clears d5, 35.
      p.board[mover == kit_white ? to - 8 : to + 8] = kit_empty;
      break;
    case kit_move_castle_king:
    case kit_move_castle_queen: {
      // Whatever stands on the corner goes beside the king, so odd input
      // never gains or loses a piece.
      int corner, king_to, rook_to;
      CastlingSquares(move, &corner, &king_to, &rook_to);
      // Read before any square is cleared. If the king itself stands on the corner it counts as
      // empty there, or it would be put down twice.
      const i16 corner_piece = corner == from ? static_cast<i16>(kit_empty) : p.board[corner];
      p.board[from] = kit_empty;
      p.board[corner] = kit_empty;
      p.board[king_to] = move->piece;
      p.board[rook_to] = corner_piece;
      if (kit_kind_of_code[corner_piece] == kit_king)
        p.king_square[kit_colour_of_code[corner_piece]] = static_cast<i16>(rook_to);
      break;
    }
    default:
      p.board[from] = kit_empty;
      // The piece code joins the mover's colour and the promoted kind: move kind 7 gives queen 4,
      // which is code 10 for Black.
      p.board[to] = static_cast<i16>(KitCode(mover, kit_promoted_kind[move->kind]));
      break;
  }
  p.colour = static_cast<i16>(kit_opposite_colour[p.colour]);
  // A right is lost when its king or rook leaves home, or when a piece lands on the rook's corner.
  // A rook that captures from h8 to h1 clears bits 1 and 4 together, so 15 becomes 10.
  if (from == sq_e1 || from == sq_h1 || to == sq_h1) p.castling &= ~1;
  if (from == sq_e1 || from == sq_a1 || to == sq_a1) p.castling &= ~2;
  if (from == sq_e8 || from == sq_h8 || to == sq_h8) p.castling &= ~4;
  if (from == sq_e8 || from == sq_a8 || to == sq_a8) p.castling &= ~8;
  p.ep_square = -1;
  // Set after every double step, whether or not an enemy pawn stands ready to capture: e2-e4 is 12
  // to 28 and gives 20, e3.
  if (move->piece == kit_white_pawn && (from >> 3) == 1 && (to >> 3) == 3) p.ep_square = static_cast<i16>(from + 8);
  if (move->piece == kit_black_pawn && (from >> 3) == 6 && (to >> 3) == 4) p.ep_square = static_cast<i16>(from - 8);
  // An en-passant capture also has kit_empty as its captured code, but its mover is a pawn, so the
  // clock still returns to 0.
  if (move->captured == kit_empty && kit_kind_of_code[move->piece] != kit_pawn)
    p.halfmove_clock++;
  else
    p.halfmove_clock = 0;
  if (mover == kit_black) p.move_number++;
  if (kit_kind_of_code[move->piece] == kit_king) p.king_square[mover] = static_cast<i16>(to);
  // A king taken in an illegal line is gone until the retract brings it back.
  if (move->captured != kit_empty && kit_kind_of_code[move->captured] == kit_king)
    p.king_square[kit_colour_of_code[move->captured]] = -1;
  // The turn has passed by now, so an attacked king of the side to move means check, and one of
  // the other side means that the mover left its own king attacked. The flags stay on the move
  // after the retract, which is how the marking passes keep their results.
  if (IsSideToMoveInCheck()) move->flags |= kit_flag_check;
  if (IsSideNotToMoveInCheck()) move->flags |= kit_flag_illegal;
  kit_played_count++;
  return 1;
}

// Must be given the move executed last: the count drops first, so it indexes the entry that
// EPDExecute filled for this move. Restoring kit_moves also abandons any list generated after it.
void UnexecuteKitMove(KitMove *move) {
  kit_played_count--;
  KitPosition &p = kit_position;
  RestoreKitState(&kit_saved_positions[kit_played_count]);
  kit_moves = kit_saved_lists[kit_played_count];

  const int from = move->from, to = move->to;
  switch (move->kind) {
    case kit_move_en_passant:
      p.board[to] = kit_empty;
      p.board[from] = move->piece;
      // The captured field does not name the pawn for this kind, so its colour and square follow
      // from the mover.
      if (move->piece == kit_white_pawn)
        p.board[to - 8] = kit_black_pawn;
      else
        p.board[to + 8] = kit_white_pawn;
      break;
    case kit_move_castle_king:
    case kit_move_castle_queen: {
      int corner, king_to, rook_to;
      CastlingSquares(move, &corner, &king_to, &rook_to);
      const i16 corner_piece = p.board[rook_to];
      p.board[king_to] = kit_empty;
      p.board[rook_to] = kit_empty;
      p.board[corner] = corner_piece;
      // Written last: if the king had stood on the corner, corner and start are one square and the
      // king must remain there.
      p.board[from] = move->piece;
      break;
    }
    // Promotions end here too. The piece field still holds the pawn, so putting it back on the
    // start square undoes the promotion.
    default:
      p.board[to] = move->captured;
      p.board[from] = move->piece;
      break;
  }
}

// Needs at least one played move, or the index would be -1; RetractAllKitMoves tests the count
// before each call.
void RetractLastKitMove() { UnexecuteKitMove(kit_saved_lists[kit_played_count - 1].current); }

void RetractAllKitMoves() {
  while (kit_played_count > 0) RetractLastKitMove();
}

// Forgets the played moves without taking them back. The position reached becomes the new root,
// and the next list generated starts at the bottom of the tree.
void ClearKitHistory() {
  if (kit_played_count > 0) kit_played_count = 0;
}

// The move list is not rebuilt here; the start position's moves have to be generated separately.
void ResetKitGame() {
  ClearKitHistory();
  SetKitStartPosition();
}

// The result points into the current list, so it is good only until that part of the tree is
// written again or reordered.
KitMove *FindKitMove(const KitMove *move) {
  for (int i = 0; i < kit_moves.count; i++)
    if (CompareKitMoves(kit_moves.first + i, move)) return kit_moves.first + i;
  return nullptr;
}

// The caller's move may be a copy from anywhere: the matching list entry is what gets played, and
// it is made current so that it can be retracted. Having no match ends the program even under a
// watch.
int EPDExecuteUpdate(const KitMove *move) {
  KitMove *found = FindKitMove(move);
  if (!found) AbortOnEpdError("EPDExecuteUpdate: can't find move");
  kit_moves.current = found;
  return EPDExecute(found);
}

void CopyListMoveFlags(KitMove *move) {
  const KitMove *found = FindKitMove(move);
  // Without a match the move keeps the flags it had.
  if (found) move->flags = found->flags;
}

// Tries each move and takes it straight back, leaving the check and illegal flags in the list
// entry. A move refused because the stack is full gets no marks.
void MarkChecksAndIllegal() {
  for (int i = 0; i < kit_moves.count; i++) {
    KitMove *move = kit_moves.first + i;
    kit_moves.current = move;
    if (EPDExecute(move)) UnexecuteKitMove(move);
  }
}

void RemoveIllegalMoves() {
  int removed = 0, i = 0;
  while (i < kit_moves.count - removed) {
    // An illegal move changes places with the last entry not yet set aside, and i stays put
    // because the entry swapped in is still untested. With b illegal, a b c d becomes a d c and b,
    // count 3, so the order of the legal moves can change.
    KitMove *move = kit_moves.first + i;
    if (move->flags & kit_flag_illegal) {
      KitMove *last = kit_moves.first + kit_moves.count - removed - 1;
      const KitMove swap = *move;
      *move = *last;
      *last = swap;
      removed++;
    } else {
      i++;
    }
  }
  kit_moves.count = static_cast<i16>(kit_moves.count - removed);
}

// Needs the illegal moves gone already: a pinned knight that may not reach the square must not
// lengthen the other knight's text.
void MarkSanAmbiguity() {
  for (int i = 0; i < kit_moves.count; i++) {
    KitMove *move = kit_moves.first + i;
    const int kind = kit_kind_of_code[move->piece];
    if (kind == kit_pawn || kind == kit_king) continue;
    int others = 0, same_file = 0, same_rank = 0;
    for (int j = 0; j < kit_moves.count; j++) {
      const KitMove *other = kit_moves.first + j;
      if (j == i || other->piece != move->piece || other->to != move->to) continue;
      others++;
      if ((other->from & 7) == (move->from & 7)) same_file++;
      if ((other->from >> 3) == (move->from >> 3)) same_rank++;
    }
    if (!others) continue;
    // The file is preferred and the rank added only against a rival on the same file. Knights on
    // b1 and f3 bound for d2 share neither, so the file is enough; rooks on a1 and a5 bound for a3
    // need the rank.
    if (same_rank > 0 || (!same_file && !same_rank)) move->flags |= kit_flag_need_file;
    if (same_file > 0) move->flags |= kit_flag_need_rank;
  }
}

// Plays each move, lists the replies behind the current list in the tree and tries them until one
// proves legal. The final retract brings the outer list back into kit_moves.
void MarkMatesAndStalemates() {
  KitMove *first = kit_moves.first;
  const int count = kit_moves.count;
  for (int i = 0; i < count; i++) {
    KitMove *move = first + i;
    kit_moves.current = move;
    if (!EPDExecute(move)) continue;
    EPDGeneratePL();
    int has_reply = 0;
    for (int r = 0; r < kit_moves.count && !has_reply; r++) {
      KitMove *reply = kit_moves.first + r;
      kit_moves.current = reply;
      if (!EPDExecute(reply)) break;
      has_reply = !(reply->flags & kit_flag_illegal);
      UnexecuteKitMove(reply);
    }
    if (!has_reply) {
      if (IsSideToMoveInCheck())
        move->flags |= kit_flag_mate;
      else
        move->flags |= kit_flag_draw | kit_flag_stalemate;
    }
    UnexecuteKitMove(move);
  }
}

// Stops short of the mate pass: check flags are set, but mate, draw and stalemate flags are not.
void GenerateFilteredMoves() {
  EPDGeneratePL();
  MarkChecksAndIllegal();
  RemoveIllegalMoves();
  MarkSanAmbiguity();
}

void GenerateKitLegalMoves() {
  GenerateFilteredMoves();
  MarkMatesAndStalemates();
}

void CountKitMaterial() {
  memset(&kit_census, 0, sizeof kit_census);
  for (int square = 0; square < 64; square++) {
    const int code = kit_position.board[square];
    // Codes from 12 up have no counter, as by_kind ends with the black king at 11.
    if (code >= kit_empty) continue;
    kit_census.by_colour[kit_colour_of_code[code]]++;
    kit_census.by_kind[code]++;
  }
}

// Overwrites kit_census on the way, and the check test at the end reads king_square, so the kings
// must have been located for this board.
int IsKitPositionLegal() {
  CountKitMaterial();
  auto count = [](int colour, int kind) { return static_cast<int>(kit_census.by_kind[KitCode(colour, kind)]); };
  int spare[2];
  for (int colour = 0; colour < 2; colour++) {
    if (count(colour, kit_pawn) > 8) return 0;
    spare[colour] = 8 - count(colour, kit_pawn);
  }
  // Promoted pieces beyond the original set use up missing pawns; knights of
  // both sides first, then bishops, then rooks.
  for (int kind = kit_knight; kind <= kit_rook; kind++)
    for (int colour = 0; colour < 2; colour++) {
      // A side with 6 pawns has 2 to spare. A third knight and a third rook use up both, and a
      // second queen then fails below, since 1 > 0.
      const int extra = count(colour, kind) - 2;
      if (extra > 0) spare[colour] -= extra;
      if (spare[colour] < 0) return 0;
    }
  for (int colour = 0; colour < 2; colour++) {
    const int queens = count(colour, kit_queen);
    if (queens >= 2 && queens - 1 > spare[colour]) return 0;
  }
  if (count(kit_white, kit_king) != 1 || count(kit_black, kit_king) != 1) return 0;
  const i16 *board = kit_position.board;
  for (int file = 0; file < 8; file++)
    if (kit_kind_of_code[board[file]] == kit_pawn || kit_kind_of_code[board[56 + file]] == kit_pawn) return 0;
  const int castling = kit_position.castling;
  // Masks 3 and 12 join both rights of one side, as either needs the king at home; the single bits
  // below then ask for the rook on its own corner.
  if ((castling & 3) && board[sq_e1] != kit_white_king) return 0;
  if ((castling & 12) && board[sq_e8] != kit_black_king) return 0;
  if ((castling & 1) && board[sq_h1] != KitCode(kit_white, kit_rook)) return 0;
  if ((castling & 2) && board[sq_a1] != KitCode(kit_white, kit_rook)) return 0;
  if ((castling & 4) && board[sq_h8] != KitCode(kit_black, kit_rook)) return 0;
  if ((castling & 8) && board[sq_a8] != KitCode(kit_black, kit_rook)) return 0;
  const int ep = kit_position.ep_square;
  if (ep >= 0) {
    // The square belongs to the side that has just moved. With Black to move, e3 (20) needs a
    // white pawn on e4 (28), and both e3 and e2 (12) empty.
    if (kit_position.colour == kit_black) {
      if (ep < 16 || ep > 23 || board[ep + 8] != kit_white_pawn || board[ep] != kit_empty ||
          board[ep - 8] != kit_empty)
        return 0;
    } else {
      if (ep < 40 || ep > 47 || board[ep - 8] != kit_black_pawn || board[ep] != kit_empty ||
          board[ep + 8] != kit_empty)
        return 0;
    }
  }
  // The side to move may be in check; the side that has just moved may not.
  if (IsSideNotToMoveInCheck()) return 0;
  return 1;
}

// Illegal moves are played but not followed. From the start position depth 1 gives 20 and depth 2
// gives 400. For a depth above 0, kit_moves ends as the unfiltered list of this position, written
// over any legal list that stood there, so callers who need that one must generate it again.
u32 CountLeafPositions(int depth) {
  if (depth <= 0) return 1;
  EPDGeneratePL();
  KitMove *first = kit_moves.first;
  const int count = kit_moves.count;
  u32 total = 0;
  // Once a watched limit is reached the count is void: unwind at once.
  for (int i = 0; i < count && !kit_limit_watch.reached; i++) {
    KitMove *move = first + i;
    kit_moves.current = move;
    if (!EPDExecute(move)) break;
    if (!(move->flags & kit_flag_illegal)) total += CountLeafPositions(depth - 1);
    UnexecuteKitMove(move);
  }
  return total;
}
