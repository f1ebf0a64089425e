// The tablebase generator's long runs: the four-man tables of the known
// facts, the pawn tables with e.p. nodes, and every four-man table.
#include <gtest/gtest.h>
#include "tests/unit/tbgen_support.h"

namespace {

constexpr int w = tbgen::men_white;

TEST(TablebaseGeneratorLong, MinorPiecesAgainstKing) {
  tbgen::TableStore store;
  struct Fact {
    const char *name;
    int longest;  // -1: no figure to compare
  };
  for (const Fact &f : {Fact{"kbbk", 19}, Fact{"kbnk", 33}, Fact{"knnk", -1}}) {
    const tbgen::Table *t = store.Get(f.name);
    ASSERT_TRUE(t);
    if (f.longest >= 0) {
      EXPECT_EQ(t->longest_win[w], f.longest) << f.name;
    }
    tbgen_test::ExpectConsistent(store, *t);
    tbgen_test::ExpectFilesHoldTable(*t, 0, 5);
  }
}

// kpkp with every table it leaves into: promotions on both sides, e.p.
// nodes on both sides, colours exchanged into kqkp and the like.
TEST(TablebaseGeneratorLong, PawnAgainstPawnWithItsExits) {
  tbgen::TableStore store;
  const tbgen::Table *kpkp = store.Get("kpkp");
  ASSERT_TRUE(kpkp);
  EXPECT_GT(kpkp->ep_keys.size(), 0u);
  for (const char *name : {"kpkp", "kqkp", "krkb"}) {
    const tbgen::Table *t = store.Get(name);
    ASSERT_TRUE(t) << name;
    tbgen_test::ExpectConsistent(store, *t);
    tbgen_test::ExpectFilesHoldTable(*t, 0, 3);
  }
}

void EveryTableOf(int first, int last) {
  std::vector<std::string> names;
  tbgen::DescriptorOf("kqk");
  for (int t = first; t <= last; t++) names.push_back(tablebase_descriptors[t].name);
  tbgen::TableStore store;
  EXPECT_TRUE(store.GenerateAll(names, [&](const tbgen::Table &t) {
    tbgen_test::ExpectConsistent(store, t, 11);
    tbgen_test::ExpectFilesHoldTable(t, 0, 17);
  }));
}

TEST(TablebaseGeneratorLong, EveryOneAgainstOneTable) { EveryTableOf(6, 20); }
TEST(TablebaseGeneratorLong, EveryTwoAgainstKingTable) { EveryTableOf(21, 35); }

}  // namespace
