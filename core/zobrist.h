// The one pseudo-random stream and the position keys drawn from it.
#pragma once
#include "core/types.h"

extern const u32 seed_table[55];
extern u64 piece_keys[2][7][64];
extern u64 castle_keys[2][2];
extern u64 ep_keys[65];
extern u64 book_side_keys[2];

// Safe to call from several threads; a single caller sees the fixed sequence.
u32 DrawRandom32();
// The same stream without the lock, for a caller that knows no other thread
// can draw at the same time (one search thread and no helper running).
u32 DrawRandom32Unshared();
u64 DrawRandom64();
void BuildZobristKeys();

// A generator state of its own (zero means not yet seeded): the shared stream
// steps one of these, and tests replay the sequence from a fresh one.
struct RandomStream {
  u32 state[55];
  i32 j, k;
  i32 seeded;
};
u32 StepRandomStream(RandomStream *stream);
