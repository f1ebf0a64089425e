// The opening book: file layout, creation through runs and a merge, the
// choice among book moves, learning, and damaged files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "book/book_choice.h"
#include "book/book_create.h"
#include "book/book_file.h"
#include "book/book_learn.h"
#include "core/evaluate.h"
#include "core/hash_table.h"
#include "core/iterate.h"
#include "core/make_move.h"
#include "core/move_text.h"
#include "core/output.h"
#include "core/search_settings.h"
#include "core/timecontrol.h"
#include "tests/unit/test_support.h"

namespace {

// A small PGN token source of the tests' own: tag lines whole, move words
// with move numbers cut, "{play N}" after a move.
struct TestPgnReader {
  // Filled on the first fetch after a reset and kept from then on, so the FILE passed later is not
  // read again until a call with a null file clears it.
  std::vector<std::string> lines;
  size_t line = 0;
  // The unread rest of the current line. An empty stream makes the next fetch move on to a new
  // line.
  std::istringstream words;
  std::string token;
  // play is the number from a "{play N}" after the last token, or 0 without one. line_number
  // counts lines as they are taken, tags and blank lines included.
  int play = 0, line_number = 0;
};
TestPgnReader reader;

// Returns 1 for a tag line, 0 for a move word and -1 at the end of the text. A null file resets
// the reader, and mode -2 answers with the line number without reading on.
int TestFetch(FILE *file, int mode) {
  reader.play = 0;
  if (!file) {
    reader.lines.clear();
    reader.line = 0;
    reader.line_number = 0;
    reader.words = std::istringstream();
    return 0;
  }
  if (mode == -2) return reader.line_number;
  if (reader.lines.empty()) {
    std::string text = ReadWhole(file);
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) reader.lines.push_back(l);
  }
  // Mode -1 drops what is left of the current line, so the next token comes from a later one.
  if (mode == -1) reader.words = std::istringstream();
  for (;;) {
    std::string word;
    if (reader.words >> word) {
      if (word.rfind("{play", 0) == 0) continue;
      // Cuts a leading move number: "12.Nf3" becomes "Nf3", while "12." has nothing left and is
      // skipped.
      size_t digits = word.find_first_not_of("0123456789.");
      if (word == "0-0" || word == "0-0-0") digits = 0;
      word = digits == std::string::npos ? "" : word.substr(digits);
      if (word.empty() || word[0] == '}' || isdigit(static_cast<unsigned char>(word[0]))) continue;
      reader.token = word;
      // Remembers the place after the move, so a look-ahead word that is not "{play" can be read
      // again as the next token.
      std::streampos here = reader.words.tellg();
      std::string next;
      if (reader.words >> next && next == "{play") {
        // Reading an int from "30}" stops at the brace; the "}" left behind is skipped as a word
        // on the next call.
        reader.words >> reader.play;
      } else {
        // Looking past the last word sets the stream's error state, in which seekg fails, so the
        // state is cleared first.
        reader.words.clear();
        reader.words.seekg(here);
      }
      return 0;
    }
    if (reader.line >= reader.lines.size()) return -1;
    const std::string &l = reader.lines[reader.line++];
    reader.line_number++;
    if (!l.empty() && l[0] == '[') {
      reader.token = l;
      reader.words = std::istringstream();
      return 1;
    }
    reader.words = std::istringstream(l);
  }
}

const char *TestToken() { return reader.token.c_str(); }
int TestPlay() { return reader.play; }
PackedMove TestParse(SearchBlock *block, const char *text, int ply, int side) {
  // The parser works on a copy, so the reader's own token cannot change under it. Text beyond 63
  // characters is cut.
  char copy[64];
  snprintf(copy, sizeof copy, "%s", text);
  return ParseMoveText(block, copy, ply, side, 1, 0);
}

// Runs in a temporary directory: book creation writes into the current one.
class BookTest : public testing::Test {
 protected:
  void SetUp() override {
    block_ = EngineBlock();
    // Static, so the hash tables and the king safety table are built once per process and shared
    // by the tests of this fixture.
    static bool tables = false;
    if (!tables) {
      tables = true;
      AllocateHashTablesAtStartup();
      BuildKingSafetyTable();
    }
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/quorin_book_XXXXXX";
    dir_ = mkdtemp(pattern);
    // Must be saved before the change of directory, since TearDown returns to it.
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    snprintf(book_path, sizeof book_path, "%s", dir_.c_str());
    // Connects book creation to the small reader above in place of any other PGN source.
    pgn_source = {TestFetch, TestToken, TestPlay, TestParse};
    // Set for each test because one of them lowers it to 7 to force several runs.
    book_run_capacity = 4000000;
    setup_fen[0] = 0;
    SetupStartPosition(block_);
    moves_out_of_book = 0;
    book_random = 1;
    book_width = 5;
    puzzling = 0;
    tournament_mode = 0;
    learning_flags = 7;
    book_history_count = 0;
  }
  void TearDown() override {
    // The files are closed and the directory is left before it is deleted; otherwise the process
    // would stand in a directory that no longer exists.
    CloseBookFiles();
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before a command reads it.
  void WritePgn(const std::string &name, const std::string &text) { std::ofstream(name) << text; }
  std::string Create(const std::string &line) {
    return CaptureStdout([&] { RunBookLine(line); });
  }
  void RunBookLine(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char *> pointers;
    // Pointers are taken only after the last word is stored. Growth of the vector moves the
    // strings, and pointers to short ones would then dangle.
    for (auto &w : words) pointers.push_back(w.data());
    int saved = display_mask;
    // With an empty mask only text that does not depend on it is printed, so the captured output
    // holds the command's own messages.
    display_mask = 0;
    HandleBookCommand(block_, static_cast<int>(pointers.size()), pointers.data());
    display_mask = saved;
  }
  std::vector<unsigned char> Bytes(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }
  SearchBlock *block_;
  std::string dir_;
  std::filesystem::path old_dir_;
};

std::string Game(const std::string &result, const std::string &moves) {
  return "[Event \"t\"]\n[Site \"s\"]\n[Result \"" + result + "\"]\n\n" + moves + " " + result + "\n\n";
}

// Every record of a book file, with the checks of its layout.
struct DecodedBook {
  std::vector<BookRecord> records;
  u32 version = 0;
  bool sound = true;
};
// Walks the index and collects the records in file order. Offsets and counts are taken as read, so
// it is meant for whole files that book creation has written.
DecodedBook Decode(const std::vector<unsigned char> &bytes) {
  DecodedBook book;
  // The smallest possible book is the index followed by the four-byte version word, with no
  // clusters between them.
  if (bytes.size() < book_clusters_start + 4) {
    book.sound = false;
    return book;
  }
  book.version = ReadLittle32(&bytes[bytes.size() - 4]);
  for (int i = 0; i < book_index_entries; i++) {
    i32 offset = static_cast<i32>(ReadLittle32(&bytes[4 * i]));
    // An entry below 1 means that no position falls into this slot.
    if (offset < 1) continue;
    u32 count = ReadLittle32(&bytes[offset]);
    for (u32 r = 0; r < count; r++) {
      // A cluster is a four-byte count followed by records of 16 bytes, so record 2 starts at
      // offset + 4 + 32.
      BookRecord record = DecodeBookRecord(&bytes[offset + 4 + 16 * r]);
      // The top 15 bits of a key choose its index slot, so each record in a cluster must lead back
      // to slot i.
      if (static_cast<int>(record.key >> 49) != i) book.sound = false;
      // Keys must rise strictly, which also rules out duplicates. The first record is exempt,
      // because back() would belong to an earlier cluster or not exist.
      if (r && record.key <= book.records.back().key) book.sound = false;
      book.records.push_back(record);
    }
  }
  return book;
}

// Plays the move at ply 1 to get the position key after it, combines both keys with the side to
// move, and takes the move back. The move must be legal in the block's current position, and the
// block is left as it was.
u64 KeyOf(SearchBlock *block, const char *san) {
  char text[16];
  snprintf(text, sizeof text, "%s", san);
  PackedMove move = ParseMoveText(block, text, 1, wtm, 1, 0);
  u64 before = block->position.hash_key;
  ApplyMove(block, 1, move, wtm);
  u64 key = ComputeBookKey(before, block->position.hash_key, wtm);
  RetractMove(block, 1, move, wtm);
  return key;
}

// The pointer leads into the book's own vector, so it is valid only until that book is assigned
// again. A missing key gives null.
const BookRecord *Find(const DecodedBook &book, u64 key) {
  for (const BookRecord &r : book.records)
    if (r.key == key) return &r;
  return nullptr;
}

TEST(BookFormat, RecordsAreLittleEndianAndRoundTrip) {
  BookRecord record{0x0102030405060708ull, 0xA0000003u, -1.5f};
  unsigned char bytes[16];
  EncodeBookRecord(record, bytes);
  // The key takes eight bytes, the status four and the learn value four, each with the lowest byte
  // first. -1.5f is 0xBFC00000, hence 0, 0, 0xC0, 0xBF.
  const unsigned char expected[16] = {8, 7, 6, 5, 4, 3, 2, 1, 3, 0, 0, 0xA0, 0, 0, 0xC0, 0xBF};
  EXPECT_EQ(0, memcmp(bytes, expected, 16));
  BookRecord back = DecodeBookRecord(bytes);
  EXPECT_EQ(record.key, back.key);
  EXPECT_EQ(record.status, back.status);
  EXPECT_EQ(record.learn, back.learn);
}

TEST(BookFormat, SuffixFlags) {
  const struct {
    const char *text;
    u32 flags;
  } cases[] = {{"", 0}, {"??", 1}, {"?", 2}, {"=", 4}, {"!", 8}, {"!!", 16}, {"?!", 10}, {"!?", 10}, {"!!?", 18}};
  for (const auto &c : cases) EXPECT_EQ(c.flags, ParseMoveSuffixFlags(c.text)) << c.text;
}

// With equal ratings a losing score counts four times as much: -600 x 19 x 0.1 = -1140 against 600
// x 19 x 0.025 = 285. The rows with 900 at depth 30 give the same values, so larger inputs gain
// nothing.
TEST(BookLearning, LearnValueTable) {
  const struct {
    // The rating difference works in steps: 600 at depth 10 gives 150, still 150 at -199, and
    // doubles to 300 at -200. A depth of 0 gives no learning at all.
    int score, depth, difference, losing, value;
  } cases[] = {
      {-600, 19, 0, 1, -1140}, {600, 19, 0, 0, 285},     {900, 30, 0, 0, 285},  {-900, 30, 0, 1, -1140},
      {300, 0, 0, 0, 0},       {-600, 19, -2000, 1, -71}, {600, 19, 2000, 0, 0}, {600, 10, -200, 0, 300},
      {600, 10, -199, 0, 150}, {-100, 10, 1000, 1, -350},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.value, ComputeLearnValue(c.score, c.depth, c.difference, c.losing))
        << c.score << " " << c.depth << " " << c.difference;
}

TEST_F(BookTest, CreatedBookHasTheLayoutCountsAndFlags) {
  // The three games hold eight moves, but 1. e4 occurs twice and shares one record, which leaves
  // seven.
  WritePgn("games.pgn", Game("1-0", "1. e4! e5 2. Nf3 Nc6") + Game("1-0", "1. e4 c5") + Game("0-1", "1. d4?! d5"));
  std::string out = Create("book create games.pgn 40");
  EXPECT_NE(std::string::npos, out.find("parsing pgn move file (100k moves/dot)\n")) << out;
  EXPECT_NE(std::string::npos, out.find("merging sorted files (1) (100k/dot)\n"));
  // The intermediate run file must be gone once the merge is done.
  EXPECT_FALSE(std::filesystem::exists("sort.1"));
  DecodedBook book = Decode(Bytes("book.bin"));
  EXPECT_TRUE(book.sound);
  EXPECT_EQ(book_version_word, book.version);
  // Pins the stored number itself, so a changed constant is noticed: 1441796 is (22 << 16) + 4.
  EXPECT_EQ(1441796u, book.version);
  EXPECT_EQ(7u, book.records.size());  // e4 (twice), e5, Nf3, Nc6, c5, d4, d5
  SearchBlock *block = block_;
  // KeyOf works from the block's current position, so first moves can be looked up only from the
  // start position.
  SetupStartPosition(block);
  const BookRecord *e4 = Find(book, KeyOf(block, "e4"));
  const BookRecord *d4 = Find(book, KeyOf(block, "d4"));
  ASSERT_TRUE(e4 && d4);
  // The low 24 bits of the status hold the number of times played, and the top byte holds the
  // marks.
  EXPECT_EQ(2u, e4->status & 0xFFFFFF);
  // Marks from all games are joined: the "!" stands in one of the two e4 games only, yet the
  // shared record carries it.
  EXPECT_EQ(static_cast<u32>(mark_good | mark_white_won), e4->status >> 24);
  EXPECT_EQ(1u, d4->status & 0xFFFFFF);
  EXPECT_EQ(static_cast<u32>(mark_mistake | mark_good | mark_black_won), d4->status >> 24);
  EXPECT_EQ(0.0f, e4->learn);
}

TEST_F(BookTest, SeveralRunsGiveTheSameFileAsOne) {
  std::string games;
  const char *lines[] = {"1. e4 e5 2. Nf3 Nc6 3. Bb5 a6", "1. e4 c5 2. Nf3 d6", "1. d4 Nf6 2. c4 e6",
                         "1. c4 e5 2. Nc3 Nf6", "1. e4 e5 2. Nf3 Nf6"};
  // Each third game, beginning with the first, is a draw, so the runs hold mixed results for the
  // same moves.
  for (int i = 0; i < 20; i++) games += Game(i % 3 ? "1-0" : "1/2-1/2", lines[i % 5]);
  WritePgn("games.pgn", games);
  Create("book create games.pgn 40");
  std::vector<unsigned char> single = Bytes("book.bin");
  CloseBookFiles();
  // The 20 games hold 88 moves in total, so a capacity of 7 forces several sort files and a real
  // merge.
  book_run_capacity = 7;
  std::string out = Create("book create games.pgn 40");
  EXPECT_NE(std::string::npos, out.find("merging sorted files (")) << out;
  EXPECT_EQ(std::string::npos, out.find("merging sorted files (1)"));
  // Byte equality covers order, counts, marks and index together: how the moves were split into
  // runs must leave no trace.
  EXPECT_EQ(single, Bytes("book.bin"));
  for (int run = 1; run < 20; run++) EXPECT_FALSE(std::filesystem::exists("sort." + std::to_string(run)));
}

TEST_F(BookTest, FiltersMaxplyMinplayAndWinLoss) {
  std::string games;
  for (int i = 0; i < 3; i++) games += Game("1-0", "1. e4 e5");   // e4 wins 3 for White
  for (int i = 0; i < 7; i++) games += Game("0-1", "1. e4 c5");   // and loses 7
  games += Game("1-0", "1. d4 d5 2. c4");
  WritePgn("games.pgn", games);
  // The numbers after the file name are the longest ply taken, the fewest times played and the win
  // percentage needed.
  Create("book create games.pgn 1 2 50");
  DecodedBook book = Decode(Bytes("book.bin"));
  SetupStartPosition(block_);
  // maxply 1: only White's first moves; minplay 2 drops d4; 3 < 0.5 x 7 drops e4.
  EXPECT_TRUE(book.records.empty());
  CloseBookFiles();
  // One more White win makes it 4 against 7 losses. The limit is 0.5 x 7 = 3.5, so e4 now stays in
  // the book.
  WritePgn("more.pgn", games + Game("1-0", "1. e4 e5"));
  std::string out = Create("book create more.pgn 1 2 50");
  book = Decode(Bytes("book.bin"));
  ASSERT_EQ(1u, book.records.size()) << out;
  EXPECT_EQ(KeyOf(block_, "e4"), book.records[0].key);
  // The one move dropped is d4, which was played only once.
  EXPECT_NE(std::string::npos, out.find("discarded 1 moves (minplayed=2).")) << out;
}

TEST_F(BookTest, StartBookKeepsPlayValuesAndIllegalMovesAreReported) {
  // The illegal Qxf7 ends neither the run nor the book: e4 from the same game and d4 from the next
  // one are still stored.
  WritePgn("start.pgn", Game("1-0", "1. e4 {play 30} e5 2. Qxf7") + Game("*", "1. d4 {play 5} d5"));
  std::string out = Create("mybook create start.pgn 40");
  EXPECT_NE(std::string::npos, out.find("ERROR!  move 2: Qxf7 is illegal (line 5)")) << out;
  DecodedBook book = Decode(Bytes("mybook.bin"));
  SetupStartPosition(block_);
  const BookRecord *e4 = Find(book, KeyOf(block_, "e4"));
  const BookRecord *d4 = Find(book, KeyOf(block_, "d4"));
  ASSERT_TRUE(e4 && d4);
  // The play value takes the place of the count, so a move seen once is stored with 30.
  EXPECT_EQ(30u, e4->status & 0xFFFFFF);
  EXPECT_EQ(5u, d4->status & 0xFFFFFF);
  // Both winner marks are set although d4 comes from a game without a result, so results do not
  // decide the marks in a start book.
  EXPECT_EQ(static_cast<u32>(mark_white_won | mark_black_won), d4->status >> 24);
  // A start book never becomes the main book.
  EXPECT_EQ(nullptr, book_file);
}

TEST_F(BookTest, EmptyCollectionIsRefused) {
  // A tag alone, without a single move, must count as an empty collection.
  WritePgn("empty.pgn", "[Event \"x\"]\n\n");
  std::string out = Create("book create empty.pgn 40");
  EXPECT_NE(std::string::npos, out.find("ERROR - empty input PGN file")) << out;
  out = Create("book create missing.pgn 40");
  EXPECT_NE(std::string::npos, out.find("file missing.pgn does not exist.")) << out;
}

// The choice from the start position and after 1. e4 with a book made here.
TEST_F(BookTest, ChoiceFollowsTheResultScreening) {
  std::string games;
  for (int i = 0; i < 4; i++) games += Game("0-1", "1. e4 e5");  // good for Black
  for (int i = 0; i < 6; i++) games += Game("1-0", "1. e4 c5");  // played more, lost by Black
  WritePgn("games.pgn", games);
  Create("book create games.pgn 40");
  // Unlike a start book, a newly created main book is open for use right after creation.
  ASSERT_NE(nullptr, book_file);
  SetupStartPosition(block_);
  wtm = 1;
  int chosen = 0;
  std::string out = CaptureStdout([&] { chosen = ChooseBookMove(block_, 1, 0); });
  ASSERT_EQ(1, chosen);
  char san[16];
  snprintf(san, sizeof san, "%s", FormatMoveSan(block_, block_->pv_paths[1].moves[1], 1, 1));
  EXPECT_STREQ("e4", san);
  // Each game opens with e4, so it is the only candidate from the start position.
  EXPECT_EQ(1, book_choice_count);
  EXPECT_EQ(KeyOf(block_, "e4"), book_choice_key);
  EXPECT_GT(book_cluster_offset, 0);
  // The popular reply is proposed as the move to ponder.
  ASSERT_EQ(2, block_->pv_paths[1].pathl);
  PackedMove e4 = block_->pv_paths[1].moves[1];
  ApplyRootMove(block_, e4, 1);
  // The side to move is switched by hand, since ApplyRootMove leaves wtm to the caller.
  wtm = 0;
  EXPECT_EQ(1, ChooseBookMove(block_, 0, 0));
  // c5 was played more often, 6 times against 4, but Black lost each of those games, so e5 is
  // preferred.
  EXPECT_STREQ("e5", FormatMoveSan(block_, block_->pv_paths[1].moves[1], 1, 0));
  // Both replies count as choices, even though c5 is passed over.
  EXPECT_EQ(2, book_choice_count);
  // "show book" prints both tables.
  show_book = 1;
  out = CaptureStdout([&] { ChooseBookMove(block_, 0, 0); });
  show_book = 0;
  EXPECT_NE(std::string::npos, out.find("  after screening, the following moves can be played\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  move     played    %  score     sortv  P%  P\n")) << out;
  EXPECT_NE(std::string::npos, out.find("    c5? ")) << out;
  // Out of book: no choice.
  moves_out_of_book = 7;
  EXPECT_EQ(0, ChooseBookMove(block_, 0, 0));
}

TEST_F(BookTest, LearningSharesTheValueOverTheChoices) {
  std::string games;
  for (int i = 0; i < 3; i++) games += Game("1-0", "1. e4 e5 2. Nf3 Nc6");
  games += Game("1-0", "1. d4 d5 2. Nf3 Nf6") + Game("1-0", "1. e4 e5 2. Bc4 Nf6");
  WritePgn("games.pgn", games);
  Create("book create games.pgn 40");
  SetupStartPosition(block_);
  // Three book moves as White: choices at the first and second move (two
  // candidates each), none at the third.
  ChooseBookMove(block_, 1, 0);
  // Imitates one book move: it fills the globals that describe a choice, stores them in the
  // history and then plays the move. The key and the cluster must be taken before the move, while
  // the block still holds the position the choice was made in.
  auto record = [&](const char *san, int candidates) {
    book_choice_key = KeyOf(block_, san);
    book_choice_count = candidates;
    long offset;
    static BookRecord records[book_cluster_limit];
    ReadBookCluster(book_file, block_->position.hash_key, records, &offset);
    book_cluster_offset = static_cast<int>(offset);
    // Takes no arguments, so the key, the count and the offset have to be set before this call.
    RecordBookHistory();
    char text[16];
    snprintf(text, sizeof text, "%s", san);
    ApplyRootMove(block_, ParseMoveText(block_, text, 1, wtm, 1, 0), wtm);
    wtm ^= 1;
  };
  record("e4", 2);
  // With a single candidate there was no real choice, so this entry does not count towards the
  // sharing.
  record("e5", 1);
  record("Nf3", 2);
  moves_out_of_book = 3;
  std::string out = CaptureStdout([] { LearnBook(-300, 0, 1, 2); });
  EXPECT_NE(std::string::npos, out.find("LearnBook() executed")) << out;
  DecodedBook book = Decode(Bytes("book.bin"));
  SetupStartPosition(block_);
  wtm = 1;
  const BookRecord *e4 = Find(book, KeyOf(block_, "e4"));
  ASSERT_TRUE(e4);
  EXPECT_FLOAT_EQ(-1.5f, e4->learn);  // the first of two choices: v / 200
  // Once per game.
  LearnBook(-300, 0, 1, 2);
  book = Decode(Bytes("book.bin"));
  EXPECT_FLOAT_EQ(-1.5f, Find(book, KeyOf(block_, "e4"))->learn);
  // A learn value already set is averaged with the next share.
  learning_flags = 7;
  LearnBook(300, 0, 1, 2);
  book = Decode(Bytes("book.bin"));
  // The new share is 300 / 200 = 1.5, and the mean of -1.5 and 1.5 is 0.
  EXPECT_FLOAT_EQ(0.0f, Find(book, KeyOf(block_, "e4"))->learn);
}

TEST_F(BookTest, BookLearningTrendOfTheFirstScores) {
  WritePgn("games.pgn", Game("1-0", "1. e4 e5") + Game("1-0", "1. d4 d5"));
  Create("book create games.pgn 40");
  SetupStartPosition(block_);
  book_choice_key = KeyOf(block_, "e4");
  // Claims two candidates, so that the one recorded move counts as a choice that can be learned
  // from.
  book_choice_count = 2;
  long offset;
  static BookRecord records[book_cluster_limit];
  ReadBookCluster(book_file, block_->position.hash_key, records, &offset);
  book_cluster_offset = static_cast<int>(offset);
  RecordBookHistory();
  last_search_side = 1;
  // Equal ratings make the difference 0, so the rating has no effect on the learned value.
  program_rating = opponent_rating = 2500;
  // Rising scores: the last and largest, 100 at depth 12 -> 100 x 12 x 0.025 = 30.
  for (moves_out_of_book = 1; moves_out_of_book <= 10; moves_out_of_book++)
    LearnBook(moves_out_of_book * 10, 12, 0, 0);
  moves_out_of_book = 11;
  // The score of 0 passed here does not enter the result; the value comes from the ten scores
  // given before.
  CaptureStdout([] { LearnBook(0, 12, 0, 0); });
  DecodedBook book = Decode(Bytes("book.bin"));
  // The value 30 is stored in hundredths. Only one choice was recorded, so it takes the full 0.3.
  EXPECT_FLOAT_EQ(0.3f, Find(book, KeyOf(block_, "e4"))->learn);
  // "learn clear".
  ClearBookLearning();
  book = Decode(Bytes("book.bin"));
  for (const BookRecord &r : book.records) EXPECT_EQ(0.0f, r.learn);
}

TEST_F(BookTest, DamagedFilesAreNeverReadPastTheirEnd) {
  WritePgn("games.pgn", Game("1-0", "1. e4 e5") + Game("1-0", "1. d4 d5"));
  Create("book create games.pgn 40");
  CloseBookFiles();
  std::vector<unsigned char> good = Bytes("book.bin");
  SetupStartPosition(block_);
  u64 start_key = block_->position.hash_key;
  // The same top 15 bits that the index uses, so the damage below hits the very cluster that the
  // choice has to read.
  u32 slot = static_cast<u32>(start_key >> 49);
  // Writes the bytes as the main book, opens it, asks for a move from the start position and
  // closes it again, so each variant is read from a fresh file.
  auto with = [&](std::vector<unsigned char> bytes) {
    std::ofstream("book.bin", std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    CaptureStdout([] { OpenBookFiles(); });
    SetupStartPosition(block_);
    int chosen = ChooseBookMove(block_, 1, 0);
    CloseBookFiles();
    return chosen;
  };
  // The intact file yields a move, which proves that the zeros below come from the damage alone.
  EXPECT_EQ(1, with(good));
  std::vector<unsigned char> bad_index = good;
  // The offset is still positive as a signed number, so it does not pass for an empty slot, but it
  // lies far beyond the end of the file.
  WriteLittle32(0x7FFFFFF0u, &bad_index[4 * slot]);
  EXPECT_EQ(0, with(bad_index));
  std::vector<unsigned char> bad_count = good;
  u32 offset = ReadLittle32(&good[4 * slot]);
  // 5000000 records of 16 bytes would need 80 million bytes, far more than the file holds.
  WriteLittle32(5000000u, &bad_count[offset]);
  EXPECT_EQ(0, with(bad_count));
  // Ends the file inside the first record: the count and four bytes of the key remain, and the
  // version word at the end is lost.
  std::vector<unsigned char> truncated(good.begin(), good.begin() + offset + 8);
  EXPECT_EQ(0, with(truncated));
  std::vector<unsigned char> old_version = good;
  // Only the last four bytes change, so a book with sound clusters but a lower version, 20 in the
  // upper half, must be refused as well.
  WriteLittle32((20u << 16) + 16, &old_version[old_version.size() - 4]);
  EXPECT_EQ(0, with(old_version));
}

}  // namespace
