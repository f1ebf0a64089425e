// The tablebase generator: its value scale, known endgame facts, the
// Bellman check in its own placement space, and the files it writes read
// back at the index of the program's own functions.
#include <gtest/gtest.h>
#include <filesystem>
#include "tablebases/tb_cache.h"
#include "tablebases/tb_registration.h"
#include "tests/unit/tbgen_support.h"

using tbgen_test::At;

namespace {

constexpr int w = tbgen::men_white, b = tbgen::men_black;

// The file scale against the search's mate scale: at ply 1 a win in n
// moves is worth 32768 - 2n and a loss in n moves -32768 + 2n, which the
// probe reaches from the stored value v by 2v - 32766 and 2v + 32764.
TEST(TablebaseGenerator, ValuesMeetTheMateScale) {
  struct Case {
    bool win;
    int moves;  // a loss in 0 moves: checkmated
    int byte, word;
  };
  const Case cases[] = {{true, 1, 126, 32766},    {true, 126, 1, 32641},      {true, 127, -128, 32640},
                        {false, 0, -126, -32766}, {false, 1, -125, -32765},   {false, 125, -1, -32641},
                        {false, 126, -127, -32640}};
  for (const Case &c : cases) {
    int score = c.win ? tbgen::win_score - (2 * c.moves - 1) : 2 * c.moves - tbgen::win_score;
    EXPECT_EQ(tbgen::ByteOfScore(score), c.byte) << c.win << c.moves;
    EXPECT_EQ(tbgen::WordOfScore(score), c.word) << c.win << c.moves;
    EXPECT_EQ(tbgen::ScoreOfByte(int8_t(c.byte)), score) << c.win << c.moves;
    int v = c.byte == -128 ? 32640 : c.byte == -127 ? -32640 : c.byte > 0 ? c.byte + 32640 : c.byte - 32640;
    EXPECT_EQ(v, c.word);
    EXPECT_EQ(c.win ? 2 * v - 32766 : 2 * v + 32764, c.win ? 32768 - 2 * c.moves : -32768 + 2 * c.moves);
  }
  EXPECT_EQ(tbgen::ByteOfScore(0), 0);
  EXPECT_EQ(tbgen::WordOfScore(0), 0);
}

TEST(TablebaseGenerator, ThreeManFacts) {
  tbgen::TableStore store;
  struct Fact {
    const char *name;
    int longest;
    bool draws_only;
  };
  for (const Fact &f : {Fact{"kqk", 10, false}, Fact{"krk", 16, false}, Fact{"knk", 0, true},
                        Fact{"kbk", 0, true}, Fact{"kpk", 28, false}}) {
    const tbgen::Table *t = store.Get(f.name);
    ASSERT_TRUE(t) << f.name;
    EXPECT_EQ(t->longest_win[w], f.longest) << f.name;
    EXPECT_EQ(t->longest_win[b], 0) << f.name;
    EXPECT_EQ(t->wins + t->losses == 0, f.draws_only) << f.name;
    EXPECT_EQ(t->wins + t->losses + t->draws, t->legal);
  }
  const tbgen::Table &kqk = *store.Find("kqk");
  EXPECT_EQ(tbgen::ScoreOfByte(tbgen::ValueOf(kqk, At(b, {"b6", "a8", "b7"}))), -tbgen::win_score);  // mated
  EXPECT_EQ(tbgen::ValueOf(kqk, At(b, {"b6", "a8", "c7"})), 0);                                     // stalemate
  EXPECT_EQ(tbgen::ValueOf(kqk, At(w, {"b6", "a8", "b7"})), tbgen::unknown_byte);  // Black in check, White to move
}

// Textbook king and pawn positions.
TEST(TablebaseGenerator, KingAndPawnTextbook) {
  tbgen::TableStore store;
  const tbgen::Table *kpk = store.Get("kpk");
  ASSERT_TRUE(kpk);
  struct Case {
    const char *wk, *bk, *pawn;
    int stm;
    bool win;
  };
  const Case cases[] = {
      {"e6", "e8", "e5", w, true},   {"e6", "e8", "e5", b, true},   // king on the sixth in front of the pawn
      {"e5", "e7", "e4", b, true},   {"e5", "e7", "e4", w, false},  // the opposition decides
      {"b6", "a8", "a6", w, false},  {"b6", "a8", "a6", b, false},  // rook pawn, defender in the corner
      {"e5", "e7", "e6", w, false},  {"e5", "e7", "e6", b, false},  // the defender in front holds
      {"a1", "g4", "a7", w, true},                                  // the pawn out of reach
  };
  for (const Case &c : cases) {
    int8_t v = tbgen::ValueOf(*kpk, At(c.stm, {c.wk, c.bk, c.pawn}));
    int score = tbgen::ScoreOfByte(v);
    if (c.win) {
      EXPECT_EQ(c.stm == w ? score > 0 : score < 0, true) << c.wk << c.bk << c.pawn << c.stm;
    } else {
      EXPECT_EQ(score, 0) << c.wk << c.bk << c.pawn << c.stm;
    }
  }
}

TEST(TablebaseGenerator, ThreeManTablesAgreeWithTheirMovesAndFiles) {
  tbgen::TableStore store;
  for (const char *name : {"kpk", "knk", "kbk", "krk", "kqk"}) {
    const tbgen::Table *t = store.Get(name);
    ASSERT_TRUE(t);
    tbgen_test::ExpectConsistent(store, *t);
    tbgen_test::ExpectFilesHoldTable(*t, 0, 1);
  }
  tbgen_test::ExpectFilesHoldTable(*store.Find("kpk"), 2, 1);  // 16-bit entries
}

// The program's own registration accepts the files and its value reader
// gives every legal position the generator's value.
TEST(TablebaseGenerator, FilesReadThroughTheProgramsReader) {
  tbgen::TableStore store;
  std::string dir = tbgen_test::FreshDirectory("reader");
  for (const char *name : {"kpk", "krk", "kqk"}) {
    tbgen::WriteReport report;
    ASSERT_TRUE(tbgen::WriteTableFiles(*store.Get(name), dir, 0, &report)) << report.error;
  }
  ASSERT_EQ(SetUpTablebases(dir.c_str()), 3);
  static u8 cache[1 << 20];
  ASSERT_TRUE(SetBlockCacheSize(cache, sizeof cache));
  for (const char *name : {"kpk", "krk", "kqk"}) {
    const tbgen::Table &t = *store.Find(name);
    const TablebaseDescriptor &d = *tbgen::DescriptorOf(name);
    tbgen::Placement p;
    for (uint64_t id = 0; id < t.naive_size; id++) {
      if (t.value[id] == tbgen::unknown_byte) continue;
      tbgen::DecodeNaive(t.mat, id, &p);
      int want = tbgen::WordOfScore(tbgen::ScoreOfByte(t.value[id]));
      ASSERT_EQ(ReadTableValue(d.number, p.stm, tbgen::FileIndex(d, t.mat, p, false)), want) << name << " " << id;
    }
  }
}

// Tables held at the file index, as five-man tables are, read as the
// placement form, and the tables that lead into them come out the same:
// kpk promotes into kqk, krk, kbk and knk, kqkr captures into kqk and krk,
// all of them held at the file index in the second store.
TEST(TablebaseGenerator, TablesHeldAtTheFileIndexReadAsThePlacementForm) {
  tbgen::TableStore plain, indexed;
  indexed.indexed_from_men = 3;
  for (const char *name : {"kpk", "kqkr"}) {
    const tbgen::Table *placed = plain.Get(name), *held = indexed.Get(name);
    ASSERT_TRUE(placed && held) << name;
    EXPECT_TRUE(held->value.empty()) << name;
    EXPECT_EQ(held->legal, placed->legal) << name;
    tbgen::Placement p;
    uint64_t differ = 0, legal = 0;
    for (uint64_t id = 0; id < placed->naive_size; id++) {
      tbgen::DecodeNaive(placed->mat, id, &p);
      int8_t v = tbgen::ValueOf(*held, p);
      differ += v != placed->value[id];
      legal += v != tbgen::unknown_byte;
    }
    EXPECT_EQ(differ, 0u) << name;
    EXPECT_EQ(legal, placed->legal) << name;
    tbgen_test::ExpectConsistent(indexed, *held, 7);
    std::string dir[2] = {tbgen_test::FreshDirectory(std::string("placement_") + name),
                          tbgen_test::FreshDirectory(std::string("index_") + name)};
    tbgen::WriteReport report[2];
    ASSERT_TRUE(tbgen::WriteTableFiles(*placed, dir[0], 0, &report[0])) << report[0].error;
    ASSERT_TRUE(tbgen::WriteTableFiles(*held, dir[1], 0, &report[1])) << report[1].error;
    for (int slot = 0; slot < 2; slot++) {
      EXPECT_EQ(report[0].placed[slot], report[1].placed[slot]) << name;
      EXPECT_EQ(tbgen_test::ReadWholeFile(tbgen::TableFilePath(dir[0], name, slot)),
                tbgen_test::ReadWholeFile(tbgen::TableFilePath(dir[1], name, slot)))
          << name << " slot " << slot;
    }
  }
  EXPECT_FALSE(indexed.Find("knk")->indexed[0].empty());
}

// Tables set aside on disk between their uses read back with the values
// they were solved with: kbk, knk and kqk wait there while the next table
// is made, then kpk promotes into them and krk, and kqkr captures into kqk
// and krk. The directory is gone once the run is over.
TEST(TablebaseGenerator, TablesSetAsideOnDiskReadBackTheSame) {
  tbgen::TableStore plain, spilling;
  spilling.indexed_from_men = 3;
  std::string dir = tbgen_test::FreshDirectory("spill_root") + "/spill";
  spilling.spill_dir = dir;
  std::vector<std::string> seen;
  EXPECT_TRUE(spilling.GenerateAll({"kpk", "kqkr"}, [&](const tbgen::Table &t) {
    seen.push_back(t.mat.name);
    if (seen.size() == 1) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/kbk.nbw"));
    }
    const tbgen::Table *want = plain.Get(t.mat.name);
    tbgen::Placement p;
    uint64_t differ = 0;
    for (uint64_t id = 0; id < want->naive_size; id++) {
      tbgen::DecodeNaive(want->mat, id, &p);
      differ += tbgen::ValueOf(t, p) != want->value[id];
    }
    EXPECT_EQ(differ, 0u) << t.mat.name;
    for (const std::string &sub : t.exits) EXPECT_TRUE(spilling.Find(sub)) << t.mat.name << " " << sub;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"kpk", "kqkr"}));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// A damaged value is caught by the check, and the count and first node it
// reports do not depend on how many threads share the placements.
TEST(TablebaseGenerator, CheckFindsADamagedValueWithAnyThreads) {
  tbgen::TableStore store;
  tbgen::Table damaged = *store.Get("krk");
  for (uint64_t id : {damaged.naive_size / 7, damaged.naive_size * 6 / 7}) {
    while (damaged.value[id] == tbgen::unknown_byte) id++;
    damaged.value[id] = damaged.value[id] == 0 ? 100 : 0;
  }
  std::string first[2];
  uint64_t bad[2];
  unsigned saved = tbgen::solver_threads;
  for (int run = 0; run < 2; run++) {
    tbgen::solver_threads = run == 0 ? 1 : 5;
    bad[run] = tbgen::CheckTable(store, damaged, &first[run]);
  }
  tbgen::solver_threads = saved;
  EXPECT_GE(bad[0], 2u);
  EXPECT_EQ(bad[1], bad[0]);
  EXPECT_EQ(first[1], first[0]);
  EXPECT_NE(first[0].find("krk node"), std::string::npos) << first[0];
}

// The one four-man table of the default run: the longest win, the check
// on a share of its placements, its files and where captures lead.
TEST(TablebaseGenerator, QueenAgainstRook) {
  tbgen::TableStore store;
  const tbgen::Table *t = store.Get("kqkr");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->longest_win[w], 35);
  EXPECT_EQ(t->exits, (std::vector<std::string>{"kqk", "krk"}));
  tbgen_test::ExpectConsistent(store, *t, 7);
  tbgen_test::ExpectFilesHoldTable(*t, 0, 13);
  // Black to move takes the queen with check; White to move mates by Qb8.
  EXPECT_GT(tbgen::ScoreOfByte(tbgen::ValueOf(*t, At(b, {"a1", "h8", "a4", "h4"}))), 0);
  EXPECT_EQ(tbgen::ValueOf(*t, At(w, {"g6", "h8", "b1", "h1"})), 126);
}

}  // namespace
