// The search blocks, the game position and the operations that set a
// block's position as a whole.
#include "core/board.h"
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include "core/bitboard.h"
#include "core/fen.h"
#include "core/output.h"
#include "core/zobrist.h"

#if defined(__x86_64__)
// Holds the game's global state and derives a block's whole position from two sources: the signed
// codes in board[] and the en passant and castling state of ply 0. A set-up routine fills those
// first, then RebuildBitboards computes the piece sets, keys, material and counts from them.
// AuditPosition works the same values out again and compares them with the stored ones, so a new
// derived field needs a place in both. The key functions serve as its independent reference. Side
// to move lives in the global wtm, outside the block and outside the hash key.
static_assert(sizeof(BoardState) == 240, "BoardState is copied and displayed as a 240-byte record");
#endif

// Slot 0 holds the game position itself, and it is the one ClearKillersAndHistory works on.
SearchBlock *search_blocks[search_block_total];

// Indexed by side, then kind. Black's values are negative, so a plain sum over all men gives White
// minus Black.
const i32 signed_material[2][7] = {
    {0, -100, -325, -325, -500, -970, -40000},
    {0, 100, 325, 325, 500, 970, 40000},
};
// CensusUnits spells out the same 3, 3, 5 and 9 instead of reading this table, so a change of
// units has to be made in both places.
const i32 piece_units[8] = {0, 1, 3, 3, 5, 9, 99, 0};

int wtm = 1;
int move_number = 1;
char setup_fen[4096];
PvRecord kept_pv;
int last_mate_score = 0;
int moves_out_of_book = 0;

namespace {

const char *const side_names[2] = {"black", "white"};

inline int PieceCode(int side, int kind) { return side ? kind : -kind; }

// Units of the census: only knights, bishops, rooks and queens count.
int CensusUnits(const u64 *sets) {
  return 3 * CountSetBits(sets[knight]) + 3 * CountSetBits(sets[bishop]) + 5 * CountSetBits(sets[rook]) +
         9 * CountSetBits(sets[queen]);
}

}  // namespace

// Overwrites the board, the repetition counts, ply states 0 and 1 and the global wtm, but leaves
// move_number and setup_fen alone.
void SetupInitialPosition(SearchBlock *block) {
  static const int back_rank[8] = {rook, knight, bishop, queen, king, bishop, knight, rook};
  BoardState *pos = &block->position;
  memset(pos->board, 0, sizeof pos->board);
  wtm = 1;
  block->history_count[0] = block->history_count[1] = 0;
  PlyState *root = &block->ply_state[0];
  root->fifty_moves = 0;
  block->ply_state[1].fifty_moves = 0;
  root->ep_square = 0;
  for (int file = 0; file < 8; file++) {
    pos->board[Square(0, file)] = static_cast<i8>(back_rank[file]);
    pos->board[Square(1, file)] = static_cast<i8>(pawn);
    pos->board[Square(6, file)] = static_cast<i8>(-pawn);
    pos->board[Square(7, file)] = static_cast<i8>(-back_rank[file]);
  }
  // 3 sets both the short and the long bit. Rights and e.p. square must be in place before
  // RebuildBitboards, which hashes them from ply 0.
  root->castle_rights[white] = 3;
  root->castle_rights[black] = 3;
  RebuildBitboards(block);
  // No stale e.p. square or rights may survive on ply 1.
  block->ply_state[1] = block->ply_state[0];
}

void SetupStartPosition(SearchBlock *block) {
  if (setup_fen[0]) {
    static char text[sizeof setup_fen];
    static char *words[512];
    // strtok writes terminators into the text it splits, so it works on a copy and setup_fen stays
    // whole for the next call.
    snprintf(text, sizeof text, "%s", setup_fen);
    int count = 0;
    // Runs of spaces and semicolons count as one separator, and words after the 512th are dropped.
    // The pointers lead into the static text buffer, so the next call overwrites what they refer
    // to.
    for (char *word = strtok(text, " ;"); word && count < 512; word = strtok(nullptr, " ;")) words[count++] = word;
    ParseFenSetup(block, count, words, 1);
    return;
  }
  SetupInitialPosition(block);
}

// Call it after any direct change to board[] or to ply 0's state. It reads both and rewrites all
// other fields of the position from zero. Board codes must lie between -6 and 6, because they
// index the sets, keys and material table unchecked.
void RebuildBitboards(SearchBlock *block) {
  BoardState *pos = &block->position;
  pos->hash_key = 0;
  pos->pawn_hash_key = 0;
  pos->material_evaluation = 0;
  memset(pos->side_boards, 0, sizeof pos->side_boards);
  for (int square = 0; square < 64; square++) {
    int code = pos->board[square];
    if (!code) continue;
    int side = code > 0 ? white : black;
    int kind = code > 0 ? code : -code;
    pos->side_boards[side][kind] |= set_mask[square];
    pos->side_boards[side][0] |= set_mask[square];
    pos->hash_key ^= piece_keys[side][kind][square];
    if (kind == pawn) pos->pawn_hash_key ^= piece_keys[side][pawn][square];
    pos->material_evaluation += signed_material[side][kind];
  }
  // A side without a king gets 64, not a real square.
  for (int side = 0; side < 2; side++) pos->king_square[side] = FindLowestBit(pos->side_boards[side][king]);
  const PlyState *root = &block->ply_state[0];
  // 0 can mean "none" because a1 is never an en passant target.
  if (root->ep_square) pos->hash_key ^= ep_keys[root->ep_square];
  for (int side = 0; side < 2; side++) {
    int rights = root->castle_rights[side];
    // After castling the field holds a negative ply number, whose low bits mean nothing as rights:
    // -1 has both bits set and would read as full rights. Clamping to 0 makes it "no rights".
    if (rights < 0) rights = 0;
    // Keys are added for missing rights, not for those still held, so a position with all four
    // rights gets no castling key. Code that updates the key step by step has to follow the same
    // convention.
    if (!(rights & 1)) pos->hash_key ^= castle_keys[side][0];
    if (!(rights & 2)) pos->hash_key ^= castle_keys[side][1];
  }
  pos->rooks_queens = 0;
  pos->bishops_queens = 0;
  for (int side = 0; side < 2; side++) {
    pos->rooks_queens |= pos->side_boards[side][rook] | pos->side_boards[side][queen];
    pos->bishops_queens |= pos->side_boards[side][bishop] | pos->side_boards[side][queen];
  }
  for (int side = 0; side < 2; side++) {
    for (int kind = pawn; kind <= king; kind++)
      pos->piece_census[side][kind] = static_cast<i8>(CountSetBits(pos->side_boards[side][kind]));
    // Fits an i8: the starting men give 31, and nine queens with the other original pieces give
    // 103.
    pos->piece_census[side][0] = static_cast<i8>(CensusUnits(pos->side_boards[side]));
  }
  pos->TotalAllPieces = static_cast<i8>(CountSetBits(pos->side_boards[0][0] | pos->side_boards[1][0]));
  // Drops the repetition history by count alone; the old keys stay in history_keys but are no
  // longer counted.
  block->history_count[0] = block->history_count[1] = 0;
}

// Needs search_blocks[0] to be allocated. It wipes the stored repetition keys but not
// history_count, so a caller that wants an empty history must reset the counts separately.
void ClearKillersAndHistory() {
  SearchBlock *block = search_blocks[0];
  memset(block->killer_moves, 0, sizeof block->killer_moves);
  memset(block->history_keys, 0, sizeof block->history_keys);
}

// Uses board[] rather than the piece sets, so an error in the sets does not carry over into the
// result. The ply only chooses whose e.p. square and rights are hashed; the men are those on the
// board now.
u64 ComputePositionKey(const SearchBlock *block, int ply) {
  const BoardState *pos = &block->position;
  u64 key = 0;
  for (int square = 0; square < 64; square++) {
    int code = pos->board[square];
    // Unlike RebuildBitboards this skips codes beyond a king, so a damaged board cannot index
    // outside the key tables.
    if (code < -king || code > king || !code) continue;
    key ^= code > 0 ? piece_keys[white][code][square] : piece_keys[black][-code][square];
  }
  const PlyState *state = &block->ply_state[ply];
  if (state->ep_square) key ^= ep_keys[state->ep_square];
  for (int side = 0; side < 2; side++) {
    int rights = state->castle_rights[side];
    if (rights < 0) rights = 0;
    if (!(rights & 1)) key ^= castle_keys[side][0];
    if (!(rights & 2)) key ^= castle_keys[side][1];
  }
  return key;
}

u64 ComputePawnKey(const SearchBlock *block) {
  const BoardState *pos = &block->position;
  u64 key = 0;
  for (int square = 0; square < 64; square++) {
    if (pos->board[square] == pawn) key ^= piece_keys[white][pawn][square];
    if (pos->board[square] == -pawn) key ^= piece_keys[black][pawn][square];
  }
  return key;
}

// Runs every check before giving up, so one report shows all the fields that disagree. It returns
// silently when all agree; otherwise it prints the position and calls ExitAfterFatalError. The
// move, label and ply serve only the report.
void AuditPosition(SearchBlock *block, int ply, PackedMove move, const char *label) {
  const BoardState *pos = &block->position;
  int failed = 0;
  // 1. Each side's union.
  for (int side = 0; side < 2; side++) {
    u64 all = 0;
    for (int kind = pawn; kind <= king; kind++) all |= pos->side_boards[side][kind];
    if (all != pos->side_boards[side][0]) {
      EmitMessage(128, "ERROR %s occupied squares is bad!\n", side_names[side]);
      ShowBitboardPair(all, pos->side_boards[side][0]);
      failed = 1;
    }
  }
  // 2-3. Slider unions.
  u64 diagonal = 0, straight = 0;
  for (int side = 0; side < 2; side++) {
    diagonal |= pos->side_boards[side][bishop] | pos->side_boards[side][queen];
    straight |= pos->side_boards[side][rook] | pos->side_boards[side][queen];
  }
  if (diagonal != pos->bishops_queens) {
    EmitMessage(128, "ERROR bishops_queens is bad!\n");
    ShowBitboardPair(diagonal, pos->bishops_queens);
    failed = 1;
  }
  if (straight != pos->rooks_queens) {
    EmitMessage(128, "ERROR rooks_queens is bad!\n");
    ShowBitboardPair(straight, pos->rooks_queens);
    failed = 1;
  }
  // 4. No square in two sets.
  u64 union_all = 0, xor_all = 0;
  for (int side = 0; side < 2; side++) {
    for (int kind = pawn; kind <= king; kind++) {
      union_all |= pos->side_boards[side][kind];
      xor_all ^= pos->side_boards[side][kind];
    }
  }
  // A square in two sets cancels out in the XOR but stays in the OR. One in three sets would
  // survive both, but check 9 reports it, since the board holds a single code per square.
  if (union_all != xor_all) {
    EmitMessage(128, "ERROR two pieces on same square\n");
    failed = 1;
  }
  // 5. Material.
  int material = 0;
  // Kings are left out here, while RebuildBitboards counts them. The totals agree only when both
  // sides have the same number of kings, so that the two 40000s cancel.
  for (int side = 0; side < 2; side++)
    for (int kind = pawn; kind <= queen; kind++)
      material += CountSetBits(pos->side_boards[side][kind]) * signed_material[side][kind];
  if (material != pos->material_evaluation) {
    EmitMessage(128, "ERROR  material_evaluation is wrong, good=%d, bad=%d\n", material, pos->material_evaluation);
    failed = 1;
  }
  // 6-7. Census.
  for (int side = 0; side < 2; side++) {
    int units = CensusUnits(pos->side_boards[side]);
    if (units != pos->piece_census[side][0]) {
      EmitMessage(128, "ERROR  %s pieces is wrong, good=%d, bad=%d\n", side_names[side], units,
                  pos->piece_census[side][0]);
      failed = 1;
    }
  }
  for (int side = 0; side < 2; side++) {
    int pawns = CountSetBits(pos->side_boards[side][pawn]);
    if (pawns != pos->piece_census[side][pawn]) {
      EmitMessage(128, "ERROR  %s pawns is wrong, good=%d, bad=%d\n", side_names[side], pawns,
                  pos->piece_census[side][pawn]);
      failed = 1;
    }
  }
  // 8. Men.
  int men = CountSetBits(union_all);
  if (men != pos->TotalAllPieces) {
    EmitMessage(128, "ERROR!  TotalAllPieces is wrong, correct=%d  bad=%d\n", men, pos->TotalAllPieces);
    failed = 1;
  }
  // 9. Every set square holds its code.
  for (int side = 0; side < 2; side++) {
    for (int kind = pawn; kind <= king; kind++) {
      int code = PieceCode(side, kind);
      // set &= set - 1 removes the lowest bit, so the loop visits each man once and ends on an
      // empty set.
      for (u64 set = pos->side_boards[side][kind]; set; set &= set - 1) {
        int square = FindLowestBit(set);
        if (pos->board[square] != code) {
          EmitMessage(128, "ERROR!  board[%d]=%d, should be %d\n", square, pos->board[square], code);
          failed = 1;
        }
      }
    }
  }
  // 10. Every man on the board is in its set (reported once).
  for (int square = 0; square < 64; square++) {
    int code = pos->board[square];
    if (!code) continue;
    int kind = code > 0 ? code : -code;
    int side = code > 0 ? white : black;
    // The range test has to come first: it keeps a bad code from indexing past the seven sets of a
    // side.
    if (kind > king || !(pos->side_boards[side][kind] & set_mask[square])) {
      EmitMessage(128, "ERROR!  bitboards/board[%d] don't agree!\n", square);
      failed = 1;
      break;
    }
  }
  // 11. Empty outside the sets.
  for (int square = 0; square < 64; square++) {
    // Check 10 stops at its first mismatch, while this one lists every square that has a code but
    // lies in no set.
    if (!(union_all & set_mask[square]) && pos->board[square]) {
      EmitMessage(128, "ERROR!  board[%d]=%d, should be 0\n", square, pos->board[square]);
      failed = 1;
    }
  }
  // 12-13. Keys.
  if (ComputePositionKey(block, 0) != pos->hash_key) {
    EmitMessage(128, "ERROR!  hash_key is bad.\n");
    failed = 1;
  }
  if (ComputePawnKey(block) != pos->pawn_hash_key) {
    EmitMessage(128, "ERROR!  pawn_hash_key is bad.\n");
    failed = 1;
  }
  if (!failed) return;
  EmitMessage(4095, "processor id: cpu-%d\n", block->thread_index);
  EmitMessage(4095, "current move:\n");
  ShowMoveFields("move=", move);
  ShowBoardText(stdout, pos);
  EmitMessage(4095, "called from %s, ply=%d\n", label, ply);
  // The cast loads the count as a plain number; the wrapper holds an atomic, which cannot be
  // copied into a variadic call.
  EmitMessage(4095, "node=%" PRIu64 "\n", static_cast<u64>(block->node_count));
  EmitMessage(4095, "active path:\n");
  ExitAfterFatalError(1);
}
