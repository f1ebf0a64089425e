// Making and retracting moves. Both run at every node of the search, so they
// touch only the squares a move changes and restore the keys by copy.
#include "core/make_move.h"
#include <cstring>
#include "core/bitboard.h"
#include "core/zobrist.h"

namespace {

// Indexed by side (0 Black, 1 White).
constexpr int pawn_step_back[2] = {8, -8};
// Square 0 is a1 and 63 is h8, so 56 and 0 are the a-file corners of Black and White.
constexpr int long_rook_origin[2] = {56, 0};
constexpr int long_rook_destination[2] = {59, 3};
constexpr int short_rook_destination[2] = {61, 5};
constexpr int short_king_destination[2] = {62, 6};
constexpr int short_rook_origin[2] = {63, 7};

// Units that count in piece_census[side][0]: pawns and kings do not.
constexpr i8 census_units[8] = {0, 0, 3, 3, 5, 9, 0, 0};
// Membership of a kind in bishops_queens and rooks_queens, as a mask to AND
// with the square's bit (cheaper than a shift by the square).
constexpr u64 all_squares = ~u64(0);
// Only bishop (3) and queen (5) have a mask here, rook (4) and queen (5) in the next table; other
// kinds OR in nothing.
constexpr u64 diagonal_kind[8] = {0, 0, 0, all_squares, 0, all_squares, 0, 0};
constexpr u64 straight_kind[8] = {0, 0, 0, 0, all_squares, all_squares, 0, 0};

// White codes are positive, Black negative, and 0 is an empty square, which ApplyMove uses to
// recognise en passant.
inline i8 PieceCode(int side, int kind) { return static_cast<i8>(side ? kind : -kind); }

// Keeps the newest keys of the side once its list is full. ApplyRootMove
// trims the game history well below the limit, so a search (at most 34 moves
// of a side beyond the root) never gets here; the guard only keeps unusual
// callers inside the array.
constexpr int history_keep_on_overflow = 100;
// Expects a full list: it keeps the last 100 slots of the array, which hold the newest keys only
// when the count has reached the limit. The ranges may overlap, hence memmove.
int DropOldestHistory(SearchBlock *block, int side) {
  u64 *keys = block->history_keys[side];
  constexpr int drop = history_key_limit - history_keep_on_overflow;
  memmove(keys, keys + drop, history_keep_on_overflow * sizeof(u64));
  block->history_count[side] = history_keep_on_overflow;
  return history_keep_on_overflow;
}

// The game history of each side after a root move: enough for far more than
// the 100 reversible plies of the fifty-move rule, with room left for the
// deepest search path.
constexpr int root_history_keep = history_key_limit - 34;
void TrimRootHistory(SearchBlock *block, int side) {
  int count = block->history_count[side];
  if (count <= root_history_keep) return;
  u64 *keys = block->history_keys[side];
  memmove(keys, keys + (count - root_history_keep), root_history_keep * sizeof(u64));
  block->history_count[side] = root_history_keep;
}

}  // namespace

// Saves both hash keys and the slider sets at this ply, then changes boards, census and material
// in place. The other state goes to ply_state[ply + 1]; the entry at ply stays untouched, and
// RetractMove depends on that. The move must fit the position, because the boards are toggled by
// XOR and a wrong piece would set bits instead of clearing them.
void ApplyMove(SearchBlock *block, int ply, PackedMove move, int side) {
  BoardState *pos = &block->position;
  const int enemy = side ^ 1;
  const int from = MoveFrom(move), to = MoveTo(move), piece = MovePiece(move);
  const int promote = MovePromote(move);
  int captured = MoveCaptured(move);

  // Records the key from before the move in the mover's own list. No side-to-move term is toggled
  // in the key here, so the two lists are what separates positions by the side to move.
  int count = block->history_count[side];
  if (count >= history_key_limit) count = DropOldestHistory(block, side);
  block->history_keys[side][count] = pos->hash_key;
  block->history_count[side] = count + 1;

  PlyState *next = &block->ply_state[ply + 1];
  *next = block->ply_state[ply];
  block->saved_hash_keys[ply] = pos->hash_key;
  block->saved_pawn_keys[ply] = pos->pawn_hash_key;
  block->saved_sliders[ply][0] = pos->rooks_queens;
  block->saved_sliders[ply][1] = pos->bishops_queens;
  u64 key = pos->hash_key;
  // 0 can stand for none, since real en passant squares are 16-23 or 40-47. The old one leaves the
  // key before this move may set another.
  if (next->ep_square) {
    key ^= ep_keys[next->ep_square];
    next->ep_square = 0;
  }
  // Saturates so that an endless unclaimed game cannot wrap to 0.
  next->fifty_moves = static_cast<u8>(next->fifty_moves + (next->fifty_moves < 255));

  const u64 from_to = set_mask[from] | set_mask[to];
  pos->side_boards[side][piece] ^= from_to;
  pos->side_boards[side][0] ^= from_to;
  key ^= piece_keys[side][piece][from] ^ piece_keys[side][piece][to];
  // Read before the destination is overwritten: a pawn capture onto an empty square means en
  // passant.
  const int target_code = pos->board[to];
  pos->board[from] = 0;
  pos->board[to] = PieceCode(side, piece);
  int final_kind = piece;

  switch (piece) {
    case pawn: {
      next->fifty_moves = 0;
      pos->pawn_hash_key ^= piece_keys[side][pawn][from] ^ piece_keys[side][pawn][to];
      if (captured == pawn && !target_code) {
        // White e5xd6 lands on 43, and 43 - 8 = 35 is d5, where the victim stands. Clearing
        // captured below keeps the general capture code from toggling a pawn on d6 too.
        const int victim = to + pawn_step_back[side];
        pos->side_boards[enemy][pawn] ^= set_mask[victim];
        pos->side_boards[enemy][0] ^= set_mask[victim];
        key ^= piece_keys[enemy][pawn][victim];
        pos->pawn_hash_key ^= piece_keys[enemy][pawn][victim];
        pos->board[victim] = 0;
        pos->material_evaluation -= signed_material[enemy][pawn];
        pos->piece_census[enemy][pawn]--;
        pos->TotalAllPieces--;
        captured = 0;
      }
      // The pawn already stands on the last rank, so it is swapped for the new piece there. Its
      // destination key is toggled twice and cancels out.
      if (promote) {
        final_kind = promote;
        pos->piece_census[side][pawn]--;
        pos->material_evaluation += signed_material[side][promote] - signed_material[side][pawn];
        pos->side_boards[side][pawn] ^= set_mask[to];
        pos->side_boards[side][promote] |= set_mask[to];
        pos->pawn_hash_key ^= piece_keys[side][pawn][to];
        key ^= piece_keys[side][pawn][to] ^ piece_keys[side][promote][to];
        pos->board[to] = PieceCode(side, promote);
        pos->piece_census[side][0] = static_cast<i8>(pos->piece_census[side][0] + census_units[promote]);
        pos->piece_census[side][promote]++;
      } else if (((to - from) & 31) == 16 && (ep_neighbours[to] & pos->side_boards[enemy][pawn])) {
        // Steps of +16 and -16 both give 16 under & 31. The square is stored only if an enemy pawn
        // stands in ep_neighbours[to], so otherwise the key stays free of it. After e2e4, 12 to
        // 28, it is 20.
        next->ep_square = static_cast<u8>(to + pawn_step_back[side]);
        key ^= ep_keys[next->ep_square];
      }
      break;
    }
    case rook: {
      const int rights = next->castle_rights[side];
      // Positive rights are bits, 1 short and 2 long. A negative value marks a side that has
      // castled, and its bits mean nothing, hence the test. With rights 3, a rook leaving a1 gives
      // 3 & ~2 = 1.
      if (rights > 0) {
        if (from == long_rook_origin[side] && (rights & 2)) {
          next->castle_rights[side] = static_cast<i8>(rights & ~2);
          key ^= castle_keys[side][1];
        } else if (from == short_rook_origin[side] && (rights & 1)) {
          next->castle_rights[side] = static_cast<i8>(rights & ~1);
          key ^= castle_keys[side][0];
        }
      }
      break;
    }
    case king: {
      pos->king_square[side] = to;
      const int rights = next->castle_rights[side];
      if (rights > 0) {
        if (rights & 2) key ^= castle_keys[side][1];
        if (rights & 1) key ^= castle_keys[side][0];
        // Only castling changes a king's square number by 2. RetractMove tests this step without
        // looking at the rights, so a castling move must arrive here with rights above 0.
        if (to - from == 2 || from - to == 2) {
          next->castle_rights[side] = static_cast<i8>(-ply);
          const bool short_side = to == short_king_destination[side];
          const int rook_from = short_side ? short_rook_origin[side] : long_rook_origin[side];
          const int rook_to = short_side ? short_rook_destination[side] : long_rook_destination[side];
          const u64 rook_squares = set_mask[rook_from] | set_mask[rook_to];
          pos->side_boards[side][rook] ^= rook_squares;
          pos->side_boards[side][0] ^= rook_squares;
          // The common slider update below covers only the king's two squares, so the rook is
          // moved here.
          pos->rooks_queens = (pos->rooks_queens & clear_mask[rook_from]) | set_mask[rook_to];
          key ^= piece_keys[side][rook][rook_from] ^ piece_keys[side][rook][rook_to];
          pos->board[rook_from] = 0;
          pos->board[rook_to] = PieceCode(side, rook);
        } else {
          next->castle_rights[side] = 0;
        }
      }
      break;
    }
    default:
      break;
  }

  // The slider sets lose both squares and regain the destination only for
  // the man now standing there: a rook taking a queen keeps its bit.
  const u64 keep = clear_mask[from] & clear_mask[to];
  const u64 to_bit = set_mask[to];
  pos->bishops_queens = (pos->bishops_queens & keep) | (diagonal_kind[final_kind] & to_bit);
  pos->rooks_queens = (pos->rooks_queens & keep) | (straight_kind[final_kind] & to_bit);

  if (captured) {
    next->fifty_moves = 0;
    pos->TotalAllPieces--;
    key ^= piece_keys[enemy][captured][to];
    if (captured == pawn) pos->pawn_hash_key ^= piece_keys[enemy][pawn][to];
    pos->side_boards[enemy][captured] ^= set_mask[to];
    pos->side_boards[enemy][0] ^= set_mask[to];
    pos->material_evaluation -= signed_material[enemy][captured];
    pos->piece_census[enemy][captured]--;
    pos->piece_census[enemy][0] = static_cast<i8>(pos->piece_census[enemy][0] - census_units[captured]);
    // A rook taken at home ends that castling right, or a later castling would move a rook that is
    // gone. A capture on h8 turns Black's 3 into 2.
    if (captured == rook) {
      const int rights = next->castle_rights[enemy];
      if (rights > 0) {
        if (to == long_rook_origin[enemy] && (rights & 2)) {
          next->castle_rights[enemy] = static_cast<i8>(rights & ~2);
          key ^= castle_keys[enemy][1];
        } else if (to == short_rook_origin[enemy] && (rights & 1)) {
          next->castle_rights[enemy] = static_cast<i8>(rights & ~1);
          key ^= castle_keys[enemy][0];
        }
      }
    }
  }
  pos->hash_key = key;
}

// Must get the ply, move and side of the latest ApplyMove. Keys and slider sets return by copy,
// the rest by reversing each change.
void RetractMove(SearchBlock *block, int ply, PackedMove move, int side) {
  BoardState *pos = &block->position;
  const int enemy = side ^ 1;
  const int from = MoveFrom(move), to = MoveTo(move), piece = MovePiece(move);
  const int promote = MovePromote(move);
  int captured = MoveCaptured(move);

  pos->hash_key = block->saved_hash_keys[ply];
  pos->pawn_hash_key = block->saved_pawn_keys[ply];
  pos->rooks_queens = block->saved_sliders[ply][0];
  pos->bishops_queens = block->saved_sliders[ply][1];
  block->history_count[side]--;

  const u64 from_to = set_mask[from] | set_mask[to];
  // After a promotion neither square has a pawn bit, so this sets both; the promotion branch
  // clears the destination again.
  pos->side_boards[side][piece] ^= from_to;
  pos->side_boards[side][0] ^= from_to;
  pos->board[to] = 0;
  pos->board[from] = PieceCode(side, piece);

  if (piece == king) {
    pos->king_square[side] = from;
    if (to - from == 2 || from - to == 2) {
      const bool short_side = to == short_king_destination[side];
      const int rook_from = short_side ? short_rook_origin[side] : long_rook_origin[side];
      const int rook_to = short_side ? short_rook_destination[side] : long_rook_destination[side];
      const u64 rook_squares = set_mask[rook_from] | set_mask[rook_to];
      pos->side_boards[side][rook] ^= rook_squares;
      pos->side_boards[side][0] ^= rook_squares;
      pos->board[rook_to] = 0;
      pos->board[rook_from] = PieceCode(side, rook);
    }
  } else if (piece == pawn) {
    // The board no longer tells whether the target was empty, so the en passant square from before
    // the move decides. An ordinary pawn capture cannot match it, as that square is empty.
    if (captured == pawn && to == block->ply_state[ply].ep_square) {
      const int victim = to + pawn_step_back[side];
      pos->side_boards[enemy][pawn] |= set_mask[victim];
      pos->side_boards[enemy][0] |= set_mask[victim];
      pos->board[victim] = PieceCode(enemy, pawn);
      pos->material_evaluation += signed_material[enemy][pawn];
      pos->piece_census[enemy][pawn]++;
      pos->TotalAllPieces++;
      captured = 0;
    }
    if (promote) {
      pos->side_boards[side][pawn] ^= set_mask[to];
      pos->side_boards[side][promote] &= clear_mask[to];
      pos->piece_census[side][pawn]++;
      pos->piece_census[side][promote]--;
      pos->piece_census[side][0] = static_cast<i8>(pos->piece_census[side][0] - census_units[promote]);
      pos->material_evaluation += signed_material[side][pawn] - signed_material[side][promote];
    }
  }

  if (captured) {
    pos->TotalAllPieces++;
    pos->side_boards[enemy][captured] |= set_mask[to];
    pos->side_boards[enemy][0] |= set_mask[to];
    pos->board[to] = PieceCode(enemy, captured);
    pos->material_evaluation += signed_material[enemy][captured];
    pos->piece_census[enemy][captured]++;
    pos->piece_census[enemy][0] = static_cast<i8>(pos->piece_census[enemy][0] + census_units[captured]);
  }
}

// Makes a move for good: RetractMove cannot take it back, since the root entry is overwritten.
void ApplyRootMove(SearchBlock *block, PackedMove move, int side) {
  ApplyMove(block, 0, move, side);
  PlyState *next = &block->ply_state[1];
  // 0 means a pawn move or capture, after which no earlier position can recur, so both lists
  // restart.
  if (next->fifty_moves == 0) {
    block->history_count[0] = 0;
    block->history_count[1] = 0;
  } else {
    TrimRootHistory(block, 0);
    TrimRootHistory(block, 1);
  }
  for (int s = 0; s < 2; s++)
    if (next->castle_rights[s] < 0) next->castle_rights[s] = 0;
  block->ply_state[0] = *next;
}
