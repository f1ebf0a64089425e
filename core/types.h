// Basic types shared by every module: moves, pieces, squares, scores.
#pragma once
#include <cstdint>

typedef uint64_t u64;
typedef int64_t i64;
typedef uint32_t u32;
typedef int32_t i32;
typedef uint16_t u16;
typedef uint8_t u8;
typedef int8_t i8;

#ifndef QUORIN_MAX_THREADS
#define QUORIN_MAX_THREADS 8
#endif
// Sizes every per-thread array: 8 in the 64-bit program, 16 in the 32-bit one.
constexpr int max_search_threads = QUORIN_MAX_THREADS;
// Block 0 plus 64 split blocks for every search thread.
constexpr int search_block_total = 1 + 64 * max_search_threads;

// A move: from bits 0-5, to 6-11, moving kind 12-14, captured kind 15-17,
// promotion kind 18-20; 0 is no move.
typedef int32_t PackedMove;

enum PieceKind { none = 0, pawn = 1, knight = 2, bishop = 3, rook = 4, queen = 5, king = 6 };

constexpr int black = 0;
constexpr int white = 1;
constexpr int no_square = 64;

constexpr int mate_score = 32768;
constexpr int infinite_score = 32769;
constexpr int mate_threshold = 32468;  // beyond this in size a score is a mate score
constexpr int static_score_limit = mate_threshold - 1;  // the evaluation's bound
// The deepest iteration, and so the most depth any node is given: whatever
// the extension terms hold, a line cannot deepen past it.
constexpr int max_search_depth = 60;

inline int MoveFrom(PackedMove m) { return m & 63; }
inline int MoveTo(PackedMove m) { return (m >> 6) & 63; }
inline int MovePiece(PackedMove m) { return (m >> 12) & 7; }
inline int MoveCaptured(PackedMove m) { return (m >> 15) & 7; }
inline int MovePromote(PackedMove m) { return (m >> 18) & 7; }
inline PackedMove PackMove(int from, int to, int piece, int captured, int promote) {
  return from | (to << 6) | (piece << 12) | (captured << 15) | (promote << 18);
}

inline int Rank(int square) { return square >> 3; }
inline int File(int square) { return square & 7; }
inline int Square(int rank, int file) { return rank * 8 + file; }
