// The EPD kit's own position: a 64-square array of piece codes walked with a
// bordered edge map, a pseudo-legal generator, execute and retract with a
// stack of played moves, legality marks and a move-path counter. It is
// independent of the engine's bitboard position and runs on the main thread.
#pragma once
#include "core/types.h"
#include "epd/kit_memory.h"

// Piece codes: 0-5 white PNBRQK, 6-11 black, 12 empty; 13-15 off the board.
constexpr int kit_white_pawn = 0, kit_white_king = 5, kit_black_pawn = 6, kit_black_king = 11;
constexpr int kit_empty = 12, kit_off_board = 13;
constexpr int kit_white = 0, kit_black = 1;
// Kinds: 0 pawn, 1 knight, 2 bishop, 3 rook, 4 queen, 5 king.
constexpr int kit_pawn = 0, kit_knight = 1, kit_bishop = 2, kit_rook = 3, kit_queen = 4, kit_king = 5;

extern const int kit_colour_of_code[16];  // 0, 1, 2 empty, 3 off the board
extern const int kit_kind_of_code[16];    // 0-5, 6 empty, 7 off the board
extern const int kit_opposite_colour[2];
extern const int kit_code_of_code[12];
extern const char kit_colour_letters[3];  // "wb"
extern const char kit_piece_letters[7];   // "PNBRQK"
extern const char kit_rank_chars[9];
extern const char kit_file_letters[9];
extern const int kit_promoted_kind[8];  // by move kind
extern const int kit_board_steps[16];
extern const int kit_map_steps[16];
inline int KitCode(int colour, int kind) { return colour * 6 + kind; }

// 16 x 16 cells, 12 on the board and 13 around it; a square's cell is
// (rank + 4) * 16 + file + 4.
extern i16 KitEdgeMap[256];
inline int KitMapCell(int square) { return ((square >> 3) + 4) * 16 + (square & 7) + 4; }

struct KitPosition {
  i16 board[64];
  i16 colour;          // to move
  i16 castling;        // 1 K, 2 Q, 4 k, 8 q
  i16 ep_square;       // -1 none
  i16 halfmove_clock;
  i16 move_number;
  i16 king_square[2];  // -1 when the king is absent
};
extern KitPosition kit_position;

// Move flags.
constexpr int kit_flag_illegal = 0x1, kit_flag_check = 0x2, kit_flag_mate = 0x4, kit_flag_draw = 0x8,
              kit_flag_executed = 0x10, kit_flag_need_file = 0x40, kit_flag_need_rank = 0x80,
              kit_flag_stalemate = 0x100;
// Move kinds.
constexpr int kit_move_ordinary = 0, kit_move_en_passant = 1, kit_move_castle_king = 2,
              kit_move_castle_queen = 3, kit_move_promote_knight = 4, kit_move_promote_queen = 7;

struct KitMove {
  i16 flags;
  i16 from;
  i16 to;
  i16 piece;     // moving code
  i16 captured;  // 12 when nothing (also for an en-passant capture)
  i16 kind;
};
int CompareKitMoves(const KitMove *a, const KitMove *b);  // 1 same move (flags ignored)

constexpr int kit_move_tree_size = 16384;
constexpr int kit_move_tree_start_limit = 16127;
constexpr int kit_played_stack_size = 512;

struct KitMoveList {
  i16 count;
  KitMove *first;
  KitMove *current;  // the move last handed to EPDExecute
};
extern KitMoveList kit_moves;
extern KitMove *kit_move_tree;

struct KitSavedPosition {
  i16 colour, castling, ep_square, halfmove_clock, move_number, king_square[2];
};
extern KitSavedPosition *kit_saved_positions;
// The kit position without its board, saved and put back.
void SaveKitState(KitSavedPosition *state);
void RestoreKitState(const KitSavedPosition *state);
extern KitMoveList *kit_saved_lists;
extern i16 kit_played_count;

// The two storage limits. Work fed by input of any length (a record's
// variation, an enumeration, a referee's record) watches them: while it
// does, a limit reached is noted here instead of ending the program, the
// move or list that does not fit is left out, and the caller refuses that
// input once the kit is back at its position. Unwatched, either is fatal.
enum KitLimit { kit_limit_none = 0, kit_limit_played = 1, kit_limit_tree = 2 };
struct KitLimitWatch {
  int active;
  int reached;  // the first KitLimit reached while active
};
extern KitLimitWatch kit_limit_watch;
void WatchKitLimits();
int EndKitLimitWatch();  // the limit reached, kit_limit_none when none
// "played move history limit (511 moves)" and the like.
const char *KitLimitText(int limit);

struct KitCensus {
  i16 by_colour[2];
  i16 by_kind[12];  // colour * 6 + kind
};
extern KitCensus kit_census;

void InitEpdKit();
void SetKitStartPosition();
void SetKitPosition(const i16 board[64], int colour, int castling, int ep_square, int halfmove_clock,
                    int move_number);
void LocateKitKings();

void EPDGeneratePL();
int IsSquareAttacked(int colour, int square);
inline int IsAttackedByWhite(int square) { return IsSquareAttacked(kit_white, square); }
inline int IsAttackedByBlack(int square) { return IsSquareAttacked(kit_black, square); }
int IsSideToMoveInCheck();
int IsSideNotToMoveInCheck();

// 1 played; 0 when the played stack is full under a watch (nothing done).
int EPDExecute(KitMove *move);
void UnexecuteKitMove(KitMove *move);
void RetractLastKitMove();
void RetractAllKitMoves();
void ClearKitHistory();
void ResetKitGame();
KitMove *FindKitMove(const KitMove *move);
int EPDExecuteUpdate(const KitMove *move);  // as EPDExecute
void CopyListMoveFlags(KitMove *move);

void MarkChecksAndIllegal();
void RemoveIllegalMoves();
void MarkSanAmbiguity();
void MarkMatesAndStalemates();
void GenerateFilteredMoves();
void GenerateKitLegalMoves();

void CountKitMaterial();
int IsKitPositionLegal();
u32 CountLeafPositions(int depth);
