// The search block and its position: the one definition of these types.
#pragma once
#include <atomic>
#include "core/types.h"

struct BoardState {
  u64 side_boards[2][7];  // [side][0] all men; [side][1..6] pawns .. king
  u64 rooks_queens;
  u64 bishops_queens;
  u64 hash_key;           // independent of the side to move
  u64 pawn_hash_key;
  i32 material_evaluation;  // White minus Black, centipawns
  i32 king_square[2];       // 64 when the side has no king
  i8 board[64];             // +kind White, -kind Black
  i8 piece_census[2][7];    // [side][0] piece units; [side][1..6] counts
  i8 TotalAllPieces;
};

struct PlyState {
  u8 ep_square;         // 0 = none
  i8 castle_rights[2];  // bit 1 short, bit 2 long; -p after castling at ply p
  u8 fifty_moves;
};

struct MoveOrderState {
  i32 phase;
  i32 good_captures_left;
  PackedMove *cursor;
};

struct PvRecord {
  i32 moves[65];
  u8 end_kind;  // 0 normal, 1 exact table entry, 2 tablebase
  u8 pathl;
  u8 iteration_mark;
};

struct PawnEntry {
  u64 key;
  i32 mg_score;
  i32 eg_score;
  u8 king_zone_shelter[4][2];
  u8 pawn_files[2];
  u8 passed_files[2];
  u8 candidate_files[2];
  u8 open_files;
};

// A count that its block's thread raises while other threads may read it
// (the progress line sums the counts of all blocks): relaxed loads and
// stores, which cost what a plain increment costs.
struct RelaxedCount {
  std::atomic<u64> value;
  operator u64() const { return value.load(std::memory_order_relaxed); }
  RelaxedCount &operator=(u64 v) {
    value.store(v, std::memory_order_relaxed);
    return *this;
  }
  void operator++(int) { value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  RelaxedCount &operator+=(u64 v) {
    value.store(value.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
    return *this;
  }
};

// Keys kept per side for repetition tests. More than enough for the 100
// reversible plies of the fifty-move rule per side; beyond it the oldest
// entries are dropped (see ApplyMove).
constexpr int history_key_limit = 128;
constexpr int move_buffer_size = 5120;

// A thread's search state. Persistent: kept from one search to the next
// (the position, repetition history, killers). Per-search: rebuilt or
// overwritten as the search walks its plies. Split: a split point's fields.
struct SearchBlock {
  // Persistent.
  BoardState position;
  u64 saved_hash_keys[67];
  u64 history_keys[2][history_key_limit];
  // Per-search.
  u64 all_pawns;
  RelaxedCount node_count;
  u64 saved_pawn_keys[67];
  // rooks_queens and bishops_queens before the ply's move, restored by copy.
  u64 saved_sliders[67][2];
  PawnEntry pawn_cache;
  PlyState ply_state[68];
  MoveOrderState next_status[65];
  PvRecord pv_paths[65];
  i32 history_count[2];  // persistent, with history_keys
  i32 current_move[65];
  i32 table_move[65];
  PackedMove *move_ends[65];
  u32 fail_high_count;
  u32 first_move_fail_high_count;
  i32 eval_count;
  i32 lower_bound_miss_count;
  i32 tb_probe_count;
  i32 tb_hit_count;
  i32 check_extension_count;
  i32 quiesce_check_count;
  i32 reduction_tried_count;
  i32 reduction_done_count;
  i32 killer_moves[65][2];  // persistent between searches
  PackedMove move_buffer[move_buffer_size];
  i32 order_keys[256];
  u8 check_at_ply[65];
  u8 picked_phase[65];
  // Split point.
  std::atomic<i32> split_value;
  // Evaluation scratch.
  i32 king_tropism[2];
  i32 attack_material[2];
  i32 eval_mid;
  i32 eval_end;
  // Split point and ownership.
  i32 root_move_index;
  std::atomic<i32> block_lock;
  i32 thread_index;
  std::atomic<i32> block_stop;
  char root_move_text[16];
  char root_move_progress[20];
  SearchBlock *children[max_search_threads];
  SearchBlock *parent;
  std::atomic<i32> helper_count;
  i32 split_alpha, split_beta;
  i32 split_value_in;
  i32 split_move;  // the move of split_value when it is a cutoff
  i32 split_side;
  i32 split_depth;
  i32 split_ply;
  std::atomic<i32> in_use;
};

// Scratch ply for legality tests, move parsing and SAN writing.
constexpr int scratch_ply = 65;

extern SearchBlock *search_blocks[search_block_total];

extern const i32 signed_material[2][7];
extern const i32 piece_units[8];

// Game position state (block 0 holds the position itself).
extern int wtm;               // side to move, 1 White
extern int move_number;
extern char setup_fen[4096];  // stored set-up of the game, empty for the normal start
extern PvRecord kept_pv;
extern int last_mate_score;
extern int moves_out_of_book;

void SetupStartPosition(SearchBlock *block);
// The normal initial position, whatever setup_fen holds (the set-up fallback).
void SetupInitialPosition(SearchBlock *block);
void RebuildBitboards(SearchBlock *block);
void ClearKillersAndHistory();
void AuditPosition(SearchBlock *block, int ply, PackedMove move, const char *label);
// The key recomputed from the board and a ply's state (the audit's reference).
u64 ComputePositionKey(const SearchBlock *block, int ply);
u64 ComputePawnKey(const SearchBlock *block);

// Convenience accessors.
inline u64 Occupied(const SearchBlock *b) { return b->position.side_boards[0][0] | b->position.side_boards[1][0]; }
inline u64 Pieces(const SearchBlock *b, int side, int kind) { return b->position.side_boards[side][kind]; }
