// Transposition and pawn tables: probe, store, replacement, sizing, and
// consistency under several threads.
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>
#include "core/eval_terms.h"
#include "core/hash_table.h"
#include "core/number_text.h"
#include "core/output.h"
#include "interface/memory_commands.h"
#include "tests/unit/test_support.h"

namespace {

// A size word as "hash" reads it.
u64 SizeOf(const char *text) {
  // The limit passed below is the largest 64-bit value, so no size is refused for being too big at
  // this stage; that is left to the allocation.
  u64 bytes = 0;
  EXPECT_TRUE(ParseByteCount(text, ~0ull, &bytes)) << text;
  return bytes;
}

// 65536 buckets of 48 bytes, which is 3 MiB. Each bucket holds three entries of two 64-bit words.
constexpr u64 default_bytes = 65536ull * 48;

// Gives each test small, empty tables and works on the engine's own block. The helpers set up just
// enough of that block for one store or probe.
struct TableTest : ::testing::Test {
  SearchBlock *block = nullptr;
  void SetUp() override {
    block = EngineBlock();
    ASSERT_TRUE(AllocateTranspositionTable(1024 * 48));
    ASSERT_TRUE(AllocatePawnTable(512 * 32));
    EmptyHashTables();
    // Must come after the emptying, which sets the generation back to 0. Entries stored now then
    // count as young.
    table_generation = 1;
  }
  // The tables are global, so they are brought back to the default sizes for whatever test runs
  // next.
  void TearDown() override {
    AllocateTranspositionTable(default_bytes);
    AllocatePawnTable(32768 * 32);
    EmptyHashTables();
  }
  // White to move, so the table key is the position key itself.
  void SetKey(u64 key) { block->position.hash_key = key; }
  // Prepares the block as a search at this ply would leave it. A move is placed both in the path
  // and as the current move, so that it is available for exact and lower-bound stores alike.
  // Without a move the path ends one ply earlier and counts as empty.
  void Store(u64 key, int ply, int depth, int type, int score, PackedMove move = 0) {
    SetKey(key);
    block->pv_paths[ply].pathl = static_cast<u8>(move ? ply : ply - 1);
    block->pv_paths[ply].moves[ply] = move;
    block->current_move[ply] = move;
    StoreTranspositionEntry(block, ply, depth, 1, type, score);
  }
  // Alpha is both input and output: an exact or tablebase hit replaces it with the score. The move
  // found is left in the block's table_move for this ply.
  int Probe(u64 key, int ply, int depth, int *alpha, int beta) {
    SetKey(key);
    return ProbeTranspositionTable(block, ply, depth, 1, alpha, beta);
  }
  static TransEntry &Slot(u64 key, int slot) {
    // The bucket number is the low bits of the key, cut by the mask; with 1024 buckets these are
    // the lowest ten.
    return trans_table[static_cast<u32>(key) & static_cast<u32>(trans_mask)].entries[slot];
  }
  // The key word is stored XORed with the info word, so XORing them again gives the position key,
  // but only if both words come from the same store.
  static u64 SlotKey(const TransEntry &entry) { return entry.key.load() ^ entry.info.load(); }
  // The bit just above the bucket number picks slot 1 or 2. With 1024 buckets that is bit 10, so
  // two keys that share a bucket can still have different replacement slots.
  static int ReplaceSlot(u64 key) { return 1 + ((static_cast<u32>(key) >> trans_log2) & 1); }
};

TEST_F(TableTest, MateScoresAreHeldRelativeToTheNode) {
  struct Case {
    // The store at ply 5 moves a mate score away from zero by 4, and the probe at ply 3 moves it
    // back by 2: 32760 is held as 32764 and read as 32762. Ordinary scores such as 500, and -32468
    // too, pass through unchanged.
    int stored, held, read_at_3;
  } cases[] = {{32760, 32764, 32762}, {-32760, -32764, -32762}, {500, 500, 500}, {-32468, -32468, -32468}};
  u64 key = 0x1234;
  for (const Case &c : cases) {
    EmptyHashTables();
    table_generation = 1;
    Store(key, 5, 3, bound_exact, c.stored);
    EXPECT_EQ(TransScore(Slot(key, 0).info.load()), c.held) << c.stored;
    int alpha = -infinite_score;
    EXPECT_EQ(Probe(key, 3, 3, &alpha, infinite_score), probe_exact);
    EXPECT_EQ(alpha, c.read_at_3) << c.stored;
  }
}

TEST_F(TableTest, ProbeResultsByBoundAndDepth) {
  const PackedMove move = PackMove(12, 28, pawn, 0, 0);
  struct Case {
    const char *what;
    // The draft is the depth the entry was stored with, and the depth after it is what the probe
    // asks for. Draft 2 cannot settle a probe at depth 5, but it can still advise against a null
    // move there when its score is below beta; at depth 8 it is too shallow even for that.
    int type, draft, score;
    int depth, alpha, beta;
    int result, alpha_after, table_move_set;
  } cases[] = {
      {"lower bound reaches beta", bound_lower, 6, 300, 6, 0, 200, probe_fail_high, 0, 1},
      {"lower bound below beta", bound_lower, 6, 100, 6, 0, 200, probe_nothing, 0, 1},
      {"upper bound at alpha", bound_upper, 6, 0, 6, 0, 200, probe_fail_low, 0, 0},
      {"upper bound above alpha, null move not worth it", bound_upper, 6, 50, 6, 0, 200, probe_avoid_null, 0, 0},
      {"exact score", bound_exact, 6, 77, 6, 0, 200, probe_exact, 77, 1},
      {"exact, too shallow, supplies the move", bound_exact, 2, 77, 8, 0, 200, probe_nothing, 0, 1},
      {"exact, too shallow, still answers 4", bound_exact, 2, 77, 5, 0, 200, probe_avoid_null, 0, 1},
      {"exact, too shallow, score not below beta", bound_exact, 2, 77, 5, 0, 50, probe_nothing, 0, 1},
      {"tablebase value at depth 1", bound_exact, tablebase_draft, 1234, 1, 0, 200, probe_tablebase, 1234, 1},
      {"tablebase value at depth 60", bound_exact, tablebase_draft, -99, 60, 0, 200, probe_tablebase, -99, 1},
  };
  u64 key = 0xABCDEF01ull;
  for (const Case &c : cases) {
    EmptyHashTables();
    table_generation = 1;
    Store(key, 2, c.draft, c.type, c.score, move);
    int alpha = c.alpha;
    EXPECT_EQ(Probe(key, 2, c.depth, &alpha, c.beta), c.result) << c.what;
    // For the other results alpha must still hold the value passed in, since the search goes on
    // using it as its bound.
    EXPECT_EQ(alpha, c.result == probe_exact || c.result == probe_tablebase ? c.alpha_after : c.alpha) << c.what;
    // Upper-bound entries return no move although one was offered to the store, as no move was
    // proved good at such a node.
    EXPECT_EQ(block->table_move[2], c.table_move_set ? move : 0) << c.what;
  }
}

TEST_F(TableTest, LowerBoundMissesAreCounted) {
  u64 key = 77;
  // A draft of 5 with score 100 is deep enough for a probe at depth 5, yet fails to reach beta
  // 200. That is the miss being counted; beta 50 is reached and adds nothing.
  Store(key, 2, 5, bound_lower, 100, PackMove(1, 18, knight, 0, 0));
  block->lower_bound_miss_count = 0;
  int alpha = 0;
  EXPECT_EQ(Probe(key, 2, 5, &alpha, 200), probe_nothing);
  EXPECT_EQ(block->lower_bound_miss_count, 1);
  EXPECT_EQ(Probe(key, 2, 5, &alpha, 50), probe_fail_high);
  EXPECT_EQ(block->lower_bound_miss_count, 1);
  EXPECT_EQ(Probe(key, 2, 9, &alpha, 200), probe_nothing);  // too shallow: not a usable bound
  EXPECT_EQ(block->lower_bound_miss_count, 1);
  // A deep lower bound in slot 0 that misses still counts when the
  // always-replace slot then answers with an exact score.
  Store(key, 2, 10, bound_lower, 100, PackMove(1, 18, knight, 0, 0));
  // Depth 5 is below the young depth 10 entry in slot 0, so this goes to the replacement slot.
  // That is slot 1, as bit 10 of 77 is clear.
  Store(key, 2, 5, bound_exact, 50, PackMove(6, 21, knight, 0, 0));
  block->lower_bound_miss_count = 0;
  alpha = 0;
  EXPECT_EQ(Probe(key, 2, 5, &alpha, 200), probe_exact);
  EXPECT_EQ(alpha, 50);
  EXPECT_EQ(block->lower_bound_miss_count, 1);
}

TEST_F(TableTest, ReplacementKeepsTheDeeperYoungEntry) {
  // Same bucket; first_key has bit trans_log2 clear, second_key set.
  const u64 first_key = 0x55000005ull & ~(1ull << trans_log2);
  // Changes only bits at or above trans_log2, so the bucket stays the same while the replacement
  // slot and the full key differ.
  const u64 second_key = first_key | (1ull << trans_log2) | (0x77ull << 40);
  // These four checks are fatal because the slot numbers expected in the table hold only for keys
  // placed this way.
  ASSERT_EQ(static_cast<u32>(first_key) & static_cast<u32>(trans_mask),
            static_cast<u32>(second_key) & static_cast<u32>(trans_mask));
  ASSERT_EQ(ReplaceSlot(first_key), 1);
  ASSERT_EQ(ReplaceSlot(second_key), 2);
  struct Case {
    const char *what;
    // A generation of 0 makes the first entry old, since the second store runs under generation 1.
    // Depth then no longer protects it: even 20 against 5 moves aside.
    int first_generation, first_depth, second_depth;
    u64 slot0, slot1, slot2;
  } cases[] = {
      {"young deeper slot 0 stays; the new entry takes its own slot", 1, 10, 5, first_key, 0, second_key},
      {"young shallower slot 0 moves to its own slot", 1, 3, 5, second_key, first_key, 0},
      {"old slot 0 moves aside even when deeper", 0, 20, 5, second_key, first_key, 0},
  };
  for (const Case &c : cases) {
    EmptyHashTables();
    table_generation = c.first_generation;
    Store(first_key, 3, c.first_depth, bound_upper, 10);
    table_generation = 1;
    Store(second_key, 3, c.second_depth, bound_upper, 20);
    // An untouched slot reads as key 0, which is why the tables use 0 for the slot that should
    // have stayed empty.
    EXPECT_EQ(SlotKey(Slot(first_key, 0)), c.slot0) << c.what;
    EXPECT_EQ(SlotKey(Slot(first_key, 1)), c.slot1) << c.what;
    EXPECT_EQ(SlotKey(Slot(first_key, 2)), c.slot2) << c.what;
  }
  // The same key stored shallower while slot 0 is young and deeper goes to
  // the always-replace slot; probes see the deeper slot-0 entry first.
  EmptyHashTables();
  table_generation = 1;
  Store(first_key, 3, 10, bound_exact, 111);
  Store(first_key, 3, 4, bound_exact, 222);
  int alpha = -infinite_score;
  EXPECT_EQ(Probe(first_key, 3, 4, &alpha, infinite_score), probe_exact);
  EXPECT_EQ(alpha, 111);
}

TEST_F(TableTest, EmptiedTableFindsNothingAndTakesSlotZeroFirst) {
  u64 key = 0x987654321ull;
  Store(key, 2, 7, bound_exact, 5, PackMove(6, 21, knight, 0, 0));
  EmptyHashTables();
  EXPECT_EQ(table_generation, 0);
  for (u64 probe_key : {key, u64{1}, u64{0xFFFFFFFFFFFF}}) {
    int alpha = 0;
    EXPECT_EQ(Probe(probe_key, 2, 0, &alpha, 100), probe_nothing);
    EXPECT_EQ(block->table_move[2], 0);
  }
  for (const TransEntry &entry : trans_table[0].entries) {
    // The info word of an emptied entry is not zero. The key word has to hold the same value, so
    // that the two cancel and the slot reads as key 0.
    EXPECT_EQ(entry.info.load(), 0xE000000000000000ull);
    EXPECT_EQ(SlotKey(entry), 0u);
  }
  table_generation = 1;
  // Even a store of depth 1 must take slot 0, so an emptied entry may not count as one worth
  // keeping.
  Store(key, 2, 1, bound_upper, 5);
  EXPECT_EQ(SlotKey(Slot(key, 0)), key);
}

TEST_F(TableTest, TornEntryIsNeverAccepted) {
  // Both keys have their ten low bits clear and so fall into bucket 0, which makes the two stores
  // compete for the same slot 0.
  u64 first = 0x1000, second = 0x2000 | (0x5ull << 50);
  Store(first, 2, 5, bound_exact, 10);
  u64 first_info = Slot(first, 0).info.load();
  // At equal depth the newer store takes slot 0. The test needs this: had the first entry stayed,
  // the two words read would match and the entry would not be torn.
  Store(second, 2, 5, bound_exact, 20);
  u64 second_word = Slot(second, 0).key.load();
  // info of one store, key word of the other.
  TransEntry &torn = Slot(first, 0);
  torn.info.store(first_info);
  // Decoding now gives the second key XORed with both info words. These differ, as the scores are
  // 10 and 20, so the result is neither key.
  torn.key.store(second_word);
  // The other two slots get a key that matches neither probe, so a whole copy left there by the
  // stores cannot answer.
  Slot(first, 1).key.store(Slot(first, 1).info.load() ^ 0xDEAD);
  Slot(first, 2).key.store(Slot(first, 2).info.load() ^ 0xDEAD);
  for (u64 key : {first, second}) {
    int alpha = -infinite_score;
    EXPECT_EQ(Probe(key, 2, 1, &alpha, infinite_score), probe_nothing);
    EXPECT_EQ(block->table_move[2], 0);
  }
}

TEST_F(TableTest, SeedPutsTheMoveOnly) {
  const PackedMove seeded = PackMove(11, 27, pawn, 0, 0);
  const PackedMove old = PackMove(1, 18, knight, 0, 0);
  u64 fresh = 0x4242;
  SetKey(fresh);
  block->pv_paths[3].moves[3] = seeded;
  // The seed takes its move from the path at this ply and is stored with no bound and draft 0. A
  // probe can therefore order moves by it but gets no score from it.
  SeedHashWithPV(block, 3, 1);
  int alpha = 0;
  EXPECT_EQ(Probe(fresh, 3, 0, &alpha, 100), probe_nothing);
  EXPECT_EQ(block->table_move[3], seeded);
  u64 info = Slot(fresh, ReplaceSlot(fresh)).info.load();
  EXPECT_EQ(TransBoundType(info), bound_none);
  EXPECT_EQ(TransDraft(info), 0);
  // An existing entry keeps its bound, depth and score.
  u64 known = 0x8888;
  Store(known, 3, 9, bound_exact, 321, old);
  SetKey(known);
  // The store above left the old move in the path, so the seeded one is put back before seeding.
  block->pv_paths[3].moves[3] = seeded;
  SeedHashWithPV(block, 3, 1);
  alpha = 0;
  EXPECT_EQ(Probe(known, 3, 9, &alpha, 1000), probe_exact);
  EXPECT_EQ(alpha, 321);
  EXPECT_EQ(block->table_move[3], seeded);
}

TEST_F(TableTest, InvalidateKeepsMovesAndDepths) {
  const PackedMove move = PackMove(12, 28, pawn, 0, 0);
  u64 key = 0x5151;
  Store(key, 2, 9, bound_exact, 40, move);
  // Clearing the bound and score changes the info word, so the key word has to be rewritten with
  // it. Otherwise the probe at the end would not recognise the entry and would lose the move.
  InvalidateHashScores();
  u64 info = Slot(key, 0).info.load();
  EXPECT_EQ(TransBoundType(info), bound_none);
  EXPECT_EQ(TransScore(info), 0);
  EXPECT_EQ(TransDraft(info), 9);
  EXPECT_EQ(TransGeneration(info), 1);
  int alpha = 0;
  // Draft 9 is ample for depth 1, so only the missing bound keeps this probe from answering.
  EXPECT_EQ(Probe(key, 2, 1, &alpha, 100), probe_nothing);
  EXPECT_EQ(block->table_move[2], move);
}

TEST_F(TableTest, SizesArePowersOfTwoThatFit) {
  // The size is divided by 48 or 32 bytes and rounded down to a power of two. 100K is 102400
  // bytes: 2133 buckets become 2048, reported as 96K, while 3200 pawn entries become 2048, or 64K.
  // A size below one bucket, such as 47, still gives one.
  struct Case {
    const char *text;
    u64 buckets;
    const char *reported;
  } trans_cases[] = {
      {"48K", 1024, "  48K"}, {"100K", 2048, "  96K"}, {"1M", 16384, " 768K"},
      {"3145728", 65536, "   3M"}, {"4M", 65536, "   3M"}, {"47", 1, "   48"},
  };
  for (const Case &c : trans_cases) {
    ASSERT_TRUE(AllocateTranspositionTable(SizeOf(c.text))) << c.text;
    EXPECT_EQ(trans_bucket_count, c.buckets) << c.text;
    EXPECT_EQ(static_cast<u64>(trans_mask) + 1, c.buckets) << c.text;
    EXPECT_EQ(1ull << trans_log2, c.buckets) << c.text;
    EXPECT_STREQ(FormatMemorySize(trans_bucket_count * 48, 1), c.reported) << c.text;
  }
  Case pawn_cases[] = {{"16K", 512, "  16K"}, {"1M", 32768, "   1M"}, {"100K", 2048, "  64K"}};
  for (const Case &c : pawn_cases) {
    ASSERT_TRUE(AllocatePawnTable(SizeOf(c.text))) << c.text;
    EXPECT_EQ(pawn_entry_count, c.buckets) << c.text;
    EXPECT_EQ(static_cast<u64>(pawn_mask) + 1, c.buckets) << c.text;
    EXPECT_STREQ(FormatMemorySize(pawn_entry_count * 32, 1), c.reported) << c.text;
    for (u64 i = 0; i < pawn_entry_count; i++) EXPECT_EQ(pawn_table[i].key, 0u);
  }
}

TEST_F(TableTest, SizesBeyondTheAddressSpaceAreRefused) {
  if (sizeof(void *) != 4) GTEST_SKIP() << "only the 32-bit program has a 4 GiB address space";
  testing::internal::CaptureStdout();
  // A refused size does not leave the previous table in use: the pointer becomes null and the
  // count 0, and probes and stores have to cope with that.
  EXPECT_FALSE(AllocateTranspositionTable(8ull << 30));
  EXPECT_EQ(trans_table, nullptr);
  EXPECT_EQ(trans_bucket_count, 0u);
  EXPECT_FALSE(AllocatePawnTable(16ull << 30));
  EXPECT_EQ(pawn_table, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("malloc() failed, not enough memory.\n"), std::string::npos);
  // A search without a table finds nothing and stores nothing.
  int alpha = 0;
  EXPECT_EQ(Probe(1, 2, 1, &alpha, 100), probe_nothing);
  Store(1, 2, 1, bound_exact, 5);
}

// Several threads store and probe keys whose fields all derive from the key;
// any entry a probe accepts must carry exactly those fields.
TEST(TableThreads, ProbesNeverSeeAMixedEntry) {
  EngineBlock();
  // Only 64 buckets of three slots for 2048 keys, so the threads keep overwriting each other's
  // entries, which is what could mix two stores.
  ASSERT_TRUE(AllocateTranspositionTable(64 * 48));
  EmptyHashTables();
  table_generation = 3;
  constexpr int threads = 4;
  constexpr int operations = 300000;
  std::atomic<long> bad{0}, hits{0};
  // Scores run from -10000 to 9999, clear of the mate range, so they come back without any
  // adjustment for ply.
  auto derived_score = [](u64 key) { return static_cast<int>((key >> 20) % 20000) - 10000; };
  // The lowest bit is forced on so that no derived move is 0, the value that means no move was
  // found.
  auto derived_move = [](u64 key) { return static_cast<PackedMove>((key & 0x1FFFFE) | 1); };
  auto derived_depth = [](u64 key) { return static_cast<int>((key >> 40) % 60) + 1; };
  std::vector<u64> keys(2048);
  std::mt19937_64 seed_rng(99);
  for (u64 &k : keys) k = seed_rng();
  auto worker = [&](int id) {
    // Each thread searches with a block of its own; the hash table is the only search state the
    // workers share.
    auto block = std::make_unique<SearchBlock>();
    std::mt19937_64 rng(1000 + id);
    for (int i = 0; i < operations; i++) {
      u64 key = keys[rng() % keys.size()];
      block->position.hash_key = key;
      if (rng() & 1) {
        block->pv_paths[2].pathl = 2;
        block->pv_paths[2].moves[2] = derived_move(key);
        StoreTranspositionEntry(block.get(), 2, derived_depth(key), 1, bound_exact, derived_score(key));
      } else {
        int alpha = -infinite_score;
        // Depth 0 and an open window accept any draft and score, so a matching key must give an
        // exact result. A miss has to leave no move behind.
        int result = ProbeTranspositionTable(block.get(), 2, 0, 1, &alpha, infinite_score);
        if (result == probe_exact) {
          hits++;
          if (alpha != derived_score(key) || block->table_move[2] != derived_move(key)) bad++;
        } else if (result != probe_nothing || block->table_move[2] != 0) {
          bad++;
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) pool.emplace_back(worker, t);
  for (std::thread &t : pool) t.join();
  EXPECT_EQ(bad.load(), 0);
  // Guards against a run that passes because nothing was found: at least 30001 of the 1200000
  // operations must be accepted probes.
  EXPECT_GT(hits.load(), operations / 10);
  AllocateTranspositionTable(default_bytes);
  EmptyHashTables();
}

}  // namespace
