// Position set-up from FEN-like words, with the sanity checks that keep an
// impossible position out of the search.
#include "core/fen.h"
#include <cstdio>
#include <cstring>
#include "core/bitboard.h"
#include "core/movegen.h"
#include "core/output.h"

namespace {

// Placement characters and the piece code of each (the second "*" is never
// found; digits and "/" are handled apart).
const char placement_chars[] = "kqrbnp*PNBRQK*12345678/";
const i8 placement_codes[14] = {-king, -queen, -rook, -bishop, -knight, -pawn, 0,
                                pawn,  knight, bishop, rook, queen, king, 0};
const char castling_chars[] = "KQkqabcdefgh ";

// Walks the placement into board; returns 1 when a rank overflowed. Nothing
// is written beyond the rank's eighth square.
int ReadPlacement(const char *text, i8 *board) {
  int error = 0;
  int rank = 7, file = 0;
  for (const char *c = text; *c; c++) {
    const char *found = strchr(placement_chars, *c);
    if (!found) break;
    int index = static_cast<int>(found - placement_chars);
    if (*c == '/') {
      if (rank == 0) break;
      rank--;
      file = 0;
      continue;
    }
    int squares = *c >= '1' && *c <= '8' ? *c - '0' : 1;
    if (file + squares > 8) {
      printf("more than 8 squares on one rank\n");
      error = 1;
      file = 8;
      continue;
    }
    if (*c != '*' && !(*c >= '1' && *c <= '8')) board[Square(rank, file)] = placement_codes[index];
    file += squares;
  }
  return error;
}

// An e.p. square stays exactly when the double step that made it would have
// set it: the pawn stands just past the square, the square and the pawn's
// origin are empty, and an enemy pawn of that pawn stands beside it.
int KeepEnPassant(const i8 *board, int square, int side_wtm) {
  int rank = Rank(square), file = File(square);
  if (rank != (side_wtm ? 5 : 2)) return 0;
  int mover_pawn = side_wtm ? -pawn : pawn;
  int capturer_pawn = -mover_pawn;
  int stepped = side_wtm ? square - 8 : square + 8;
  int origin = side_wtm ? square + 8 : square - 8;
  if (board[stepped] != mover_pawn || board[square] || board[origin]) return 0;
  if (file > 0 && board[stepped - 1] == capturer_pawn) return 1;
  if (file < 7 && board[stepped + 1] == capturer_pawn) return 1;
  return 0;
}

}  // namespace

void ParseFenSetup(SearchBlock *block, int word_count, char **words, int from_setup_fen) {
  BoardState *pos = &block->position;
  PlyState *root = &block->ply_state[0];
  const char *placement = word_count > 0 && words[0] ? words[0] : "";
  int error = 0;
  i8 board[64];
  memset(board, 0, sizeof board);

  // 1. Placement.
  error |= ReadPlacement(placement, board);

  // 2. Side to move.
  int side = black;
  const char *side_text = word_count > 1 && words[1] ? words[1] : "";
  if (side_text[0] == 'w') {
    side = white;
  } else if (side_text[0] != 'b') {
    printf("side to move is bad\n");
    error = 1;
  }

  // 3. Castling rights.
  int rights[2] = {0, 0};
  if (word_count > 2 && words[2][0] && words[2][0] != '-') {
    for (const char *c = words[2]; *c; c++) {
      if (!strchr(castling_chars, *c)) {
        printf("castling status is bad.\n");
        error = 1;
        continue;
      }
      if (*c == 'K') rights[white] |= 1;
      if (*c == 'Q') rights[white] |= 2;
      if (*c == 'k') rights[black] |= 1;
      if (*c == 'q') rights[black] |= 2;
    }
  }

  // 4. En passant.
  int ep_square = -1;  // a1 is square 0, so none needs its own mark
  if (word_count > 3 && words[3][0] && words[3][0] != '-') {
    const char *ep = words[3];
    if (ep[0] >= 'a' && ep[0] <= 'h' && ep[1] >= '1' && ep[1] <= '8') {
      ep_square = Square(ep[1] - '1', ep[0] - 'a');
    } else {
      printf("enpassant status is bad.\n");
      error = 1;
    }
  }

  // 5.
  memcpy(pos->board, board, sizeof board);
  root->castle_rights[white] = static_cast<i8>(rights[white]);
  root->castle_rights[black] = static_cast<i8>(rights[black]);
  root->ep_square = 0;

  // 6. The square must lie behind a pawn that could have double-stepped.
  if (ep_square >= 0) {
    int rank = Rank(ep_square);
    if ((rank == 5 && board[ep_square - 8] == -pawn) || (rank == 2 && board[ep_square + 8] == pawn)) {
      root->ep_square = static_cast<u8>(ep_square);
    } else {
      printf("enpassant status is bad (must be on 3rd/6th rank only.\n");
      error = 1;
    }
  }

  // 7. Every right needs its king and rook at home, or castling would move
  // men that are not there.
  root->fifty_moves = 0;
  static const int king_home[2] = {60, 4};
  static const int short_rook_home[2] = {63, 7};
  static const int long_rook_home[2] = {56, 0};
  static const int check_sides[2] = {white, black};
  for (int s : check_sides) {
    const int king_code = s ? king : -king, rook_code = s ? rook : -rook;
    const int homes[2] = {short_rook_home[s], long_rook_home[s]};
    for (int right = 0; right < 2; right++) {
      if (!(rights[s] & (1 << right))) continue;
      if (board[king_home[s]] != king_code || board[homes[right]] != rook_code) {
        printf("ERROR-- castling status does not match board position\n");
        error = 1;
      }
    }
  }

  // 8. Keep the e.p. square only where a move could have made it, so that
  // the keys equal those of the same position reached by moves.
  if (root->ep_square && !KeepEnPassant(board, root->ep_square, side)) root->ep_square = 0;

  // 9.
  RebuildBitboards(block);
  wtm = side;
  if (VerifySetupPosition(block)) error = 1;

  // 10. Fallback.
  if (error) {
    EmitMessage(4095, "bad string = \"%s\"\n", from_setup_fen ? setup_fen : placement);
    SetupInitialPosition(block);
    EmitMessage(4095, "Illegal position, using normal initial chess position\n");
    return;
  }

  // 11.
  if (log_file) ShowBoardText(log_file, pos);
  block->history_count[0] = block->history_count[1] = 0;
  root->fifty_moves = 0;
  // Ply 1 must not keep a stale e.p. square or rights.
  block->ply_state[1] = *root;
  if (!from_setup_fen) {
    last_mate_score = 0;
    moves_out_of_book = 0;
    ClearKillersAndHistory();
    kept_pv.pathl = 0;
    kept_pv.iteration_mark = 0;
    // The root's records carry the last search's variation into the next.
    for (int ply = 0; ply < 2; ply++) {
      block->pv_paths[ply].pathl = 0;
      block->pv_paths[ply].iteration_mark = 0;
    }
  }
}

int VerifySetupPosition(SearchBlock *block) {
  const BoardState *pos = &block->position;
  static const char *const names[2] = {"black", "white"};
  static const int test_order[2] = {white, black};
  int failed = 0;
  for (int side : test_order) {
    const u64 *sets = pos->side_boards[side];
    const char *name = names[side];
    int pawns = CountSetBits(sets[pawn]), knights = CountSetBits(sets[knight]);
    int bishops = CountSetBits(sets[bishop]), rooks = CountSetBits(sets[rook]);
    int queens = CountSetBits(sets[queen]), kings = CountSetBits(sets[king]);
    if (pawns >= 9) {
      EmitMessage(4095, "illegal position, too many %s pawns\n", name);
      failed = 1;
    }
    if (pawns + knights > 10) {
      EmitMessage(4095, "illegal position, too many %s knights\n", name);
      failed = 1;
    }
    if (pawns + bishops > 10) {
      EmitMessage(4095, "illegal position, too many %s bishops\n", name);
      failed = 1;
    }
    if (pawns + rooks > 10) {
      EmitMessage(4095, "illegal position, too many %s rooks\n", name);
      failed = 1;
    }
    if (pawns + queens > 10) {
      EmitMessage(4095, "illegal position, too many %s queens\n", name);
      failed = 1;
    }
    if (!kings) {
      EmitMessage(4095, "illegal position, no %s king\n", name);
      failed = 1;
    }
    // The search and the evaluation know one king per side.
    if (kings > 1) {
      EmitMessage(4095, "illegal position, too many %s kings\n", name);
      failed = 1;
    }
    if (pawns + knights + bishops + rooks + queens > 15) {
      EmitMessage(4095, "illegal position, too many %s pieces\n", name);
      failed = 1;
    }
    if (sets[pawn] & (rank_masks[0] | rank_masks[7])) {
      EmitMessage(4095, "illegal position, %s pawns on first/eighth rank(s)\n", name);
      failed = 1;
    }
  }
  if (failed) return 1;
  if (TestSquareAttacked(block, pos->king_square[wtm ^ 1], wtm)) {
    EmitMessage(4095, "ERROR side not on move is in check!\n");
    return 1;
  }
  return 0;
}
