// The one pseudo-random stream and the position keys drawn from it.
#include "core/zobrist.h"
#include "core/locks.h"

const u32 seed_table[55] = {
    1410651636, 3012776752, 3497475623, 2892145026, 1571949714,  //
    3253082284, 3489895018, 387949491,  2597396737, 1981903553,  //
    3160251843, 129444464,  1851443344, 4156445905, 224604922,   //
    1455067070, 3953493484, 1460937157, 2528362617, 317430674,   //
    3229354360, 117491133,  832845075,  1961600170, 1321557429,  //
    747750121,  545747446,  810476036,  503334515,  4088144633,  //
    2824216555, 3738252341, 3493754131, 3672533954, 29494241,    //
    1180928407, 4213624418, 33062851,   3221315737, 1145213552,  //
    2957984897, 4078668503, 2262661702, 65478801,   2527208841,  //
    1960622036, 315685891,  1196037864, 804614524,  1421733266,  //
    2017105031, 3882325900, 810735053,  384606609,  2393861397,  //
};

u64 piece_keys[2][7][64];
u64 castle_keys[2][2];
u64 ep_keys[65];
u64 book_side_keys[2];

namespace {

// The main thread steps the stream at every evaluation: kept off the lines
// of the key tables every thread reads.
alignas(cache_line_bytes) RandomStream random_stream;
// Helper threads draw too (evaluation noise); the lock keeps j and k in range
// and every step whole.
alignas(cache_line_bytes) SpinLock random_lock{0};

}  // namespace

u32 StepRandomStream(RandomStream *stream) {
  if (!stream->seeded) {
    for (int i = 0; i < 55; i++) stream->state[i] = seed_table[i];
    stream->j = 23;
    stream->k = 54;
    stream->seeded = 1;
  }
  u32 value = stream->state[stream->k] + stream->state[stream->j];
  stream->state[stream->k] = value;
  if (--stream->j < 0) stream->j = 54;
  if (--stream->k < 0) stream->k = 54;
  return value;
}

u32 DrawRandom32() {
  AcquireLock(random_lock);
  u32 value = StepRandomStream(&random_stream);
  ReleaseLock(random_lock);
  return value;
}

u32 DrawRandom32Unshared() { return StepRandomStream(&random_stream); }

u64 DrawRandom64() {
  u64 low = DrawRandom32();
  u64 high = DrawRandom32();
  return (high << 32) | low;
}

void BuildZobristKeys() {
  // This order is part of the book format.
  for (int square = 0; square < 64; square++) {
    for (int kind = pawn; kind <= king; kind++) {
      piece_keys[white][kind][square] = DrawRandom64();
      piece_keys[black][kind][square] = DrawRandom64();
    }
  }
  castle_keys[white][0] = DrawRandom64();
  castle_keys[black][0] = DrawRandom64();
  castle_keys[white][1] = DrawRandom64();
  castle_keys[black][1] = DrawRandom64();
  ep_keys[0] = 0;
  for (int square = 1; square <= 64; square++) ep_keys[square] = DrawRandom64();
  book_side_keys[0] = DrawRandom64();
  book_side_keys[1] = DrawRandom64();
}
