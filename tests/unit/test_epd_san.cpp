// The kit's SAN: legal moves, check/mate/stalemate marks and default SAN
// against the chess.js rules library on seeded random positions, variant
// spellings read back to the move that the first matching option vector
// names, and the reader's edge cases.
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "tests/unit/epd_kit_support.h"

namespace {

// Positions of the seeded playouts as FEN text.
std::vector<std::string> PlayoutPositions() {
  std::vector<std::string> fens;
  // The callback gets no arguments and reads the kit's current position, so each FEN has to be
  // stored as text before the playout moves on.
  VisitKitPlayouts(5, 60, 0x2545f4914f6cdd1dull, [&] { fens.push_back(KitFen()); });
  return fens;
}

// One oracle run answers for all positions, and answer i belongs to position i. Each position is
// then set in the kit and compared by coordinates: the move set, the SAN text, the state mark, and
// the SAN read back to the same move.
TEST(EpdSan, MovesMarksAndSanMatchChessJs) {
  const std::vector<std::string> fens = PlayoutPositions();
  ASSERT_GE(fens.size(), 3000u);
  const std::filesystem::path file = KitTempPath("positions.txt");
  std::string text;
  for (const std::string &fen : fens) text += fen + "\n";
  WriteTextFile(file, text);
  int status = 0;
  const std::vector<std::string> answers = RunKitOracle("moves '" + file.string() + "'", &status);
  // Removed before the status is asserted, since a failed ASSERT returns at once and would leave
  // the file behind.
  std::filesystem::remove(file);
  ASSERT_EQ(status, 0) << "node and chess.js are needed (setup.sh)";
  // The loop below indexes both vectors with the same i, so a missing or extra line has to stop
  // the test here.
  ASSERT_EQ(answers.size(), fens.size());

  int failures = 0, checks = 0, mates = 0, stalemates = 0, castles = 0, en_passants = 0, promotions = 0,
      disambiguated = 0;
  for (size_t i = 0; i < fens.size(); i++) {
    auto fail = [&](const std::string &what) {
      // Only the first 25 failures are printed, but the counter goes on, so the check after the
      // loop still reports the full number.
      if (++failures <= 25) ADD_FAILURE() << fens[i] << ": " << what;
    };
    if (answers[i].rfind("ERROR", 0) == 0) {
      fail(answers[i]);
      continue;
    }
    std::map<std::string, std::pair<std::string, char>> theirs;
    std::istringstream words(answers[i]);
    for (std::string word; words >> word;) {
      // A word is coordinates, SAN and a one-letter state, split at the first and the last colon.
      // For "e2e4:e4:-" a is 4 and b is 7, which gives the SAN "e4" and the state '-'.
      const size_t a = word.find(':'), b = word.rfind(':');
      theirs[word.substr(0, a)] = {word.substr(a + 1, b - a - 1), word[b + 1]};
    }
    ASSERT_TRUE(SetKitFromText(fens[i]));
    std::map<std::string, KitMove> ours;
    // Coordinates of a promotion end in the piece letter, as in a7a8q and a7a8n, so promotions on
    // one square stay separate entries.
    for (const KitMove &move : CurrentKitMoves()) ours[KitMoveCoordinates(move)] = move;
    // The loop below finds only chess.js moves that the kit lacks; a surplus kit move shows up
    // through this size comparison.
    if (ours.size() != theirs.size()) fail("move counts differ");
    for (const auto &[uci, san_state] : theirs) {
      auto found = ours.find(uci);
      if (found == ours.end()) {
        fail("chess.js move " + uci + " is missing");
        continue;
      }
      const KitMove &move = found->second;
      const std::string san = KitSan(move);
      if (san != san_state.first) fail("SAN of " + uci + ": kit " + san + ", chess.js " + san_state.first);
      // Mate is tested before check, so a mating move that also carries the check flag counts as
      // 'm' and not as 'c'.
      const char state = (move.flags & kit_flag_mate)        ? 'm'
                         : (move.flags & kit_flag_stalemate) ? 's'
                         : (move.flags & kit_flag_check)     ? 'c'
                                                             : '-';
      // A '?' from the oracle leaves open whether the move is quiet or stalemates, so the kit's
      // '-' or 's' is accepted. It does not excuse 'm' or 'c': expected then stays '?' and the
      // comparison fails.
      const char expected = san_state.second == '?' && state != 'm' && state != 'c' ? state : san_state.second;
      if (state != expected) fail("state of " + uci + ": kit " + state + ", chess.js " + san_state.second);
      if ((move.flags & kit_flag_stalemate) && !(move.flags & kit_flag_draw)) fail("stalemate without draw");
      const KitMove *read = LookupSanMove(san_state.first.c_str());
      if (!read || !CompareKitMoves(read, &move))
        fail("chess.js SAN " + san_state.first + " does not read back");
      checks += state == 'c';
      mates += state == 'm';
      // Counted only when chess.js also says 's'; a stalemate accepted under '?' does not help to
      // reach the minimum below.
      stalemates += state == 's' && san_state.second == 's';
      castles += move.kind == kit_move_castle_king || move.kind == kit_move_castle_queen;
      en_passants += move.kind == kit_move_en_passant;
      // Relies on the promotion kinds standing last among the move kinds, with the knight lowest.
      // A new kind placed after them would be counted here too.
      promotions += move.kind >= kit_move_promote_knight;
      disambiguated += (move.flags & (kit_flag_need_file | kit_flag_need_rank)) != 0;
    }
  }
  EXPECT_EQ(failures, 0);
  // The playouts must reach the rules that matter.
  EXPECT_GE(checks, 500);
  EXPECT_GE(mates, 20);
  EXPECT_GE(stalemates, 1);
  EXPECT_GE(castles, 100);
  EXPECT_GE(en_passants, 20);
  EXPECT_GE(promotions, 100);
  EXPECT_GE(disambiguated, 100);
  printf("positions %zu: checks %d, mates %d, stalemates %d, castling %d, e.p. %d, promotions %d, marked %d\n",
         fens.size(), checks, mates, stalemates, castles, en_passants, promotions, disambiguated);
}

// The reader's limit for each option digit, from the list's moves.
std::vector<int> OptionLimits() {
  // A limit is exclusive: a digit runs from 0 to limit - 1, so a limit of 1 pins it to 0.
  std::vector<int> limits(kit_san_options, 1);
  bool capture = false, check = false, castle = false, promote = false, pawn = false, mate = false, ep = false,
       draw = false, quiet = false, all_file = true, all_rank = true;
  for (const KitMove &move : CurrentKitMoves()) {
    // En passant is tested by kind, so it counts as a capture whatever the captured field holds.
    const bool takes = move.captured != kit_empty || move.kind == kit_move_en_passant;
    capture |= takes;
    quiet |= !takes;
    check |= (move.flags & kit_flag_check) != 0;
    mate |= (move.flags & kit_flag_mate) != 0;
    draw |= (move.flags & kit_flag_draw) != 0;
    castle |= move.kind == kit_move_castle_king || move.kind == kit_move_castle_queen;
    promote |= move.kind >= kit_move_promote_knight;
    ep |= move.kind == kit_move_en_passant;
    pawn |= kit_kind_of_code[move.piece] == kit_pawn;
    // A single move without the flag clears this. On an empty list both all_ values stay true,
    // which gives limit 1 like the other digits.
    all_file &= (move.flags & kit_flag_need_file) != 0;
    all_rank &= (move.flags & kit_flag_need_rank) != 0;
  }
  const bool any = kit_moves.count > 0;
  // Entries stand in digit order, not in odometer order. In the starting position only digits 1, 5
  // and 9 (limit 2) and 10 and 11 (limit 3) are open, which makes 2 x 2 x 2 x 3 x 3 = 72 vectors.
  const int raised[kit_san_options] = {capture ? 5 : 1, any ? 2 : 1,       check ? 3 : 1,     castle ? 5 : 1,
                                       promote ? 4 : 1, pawn ? 2 : 1,      mate ? 4 : 1,      ep ? 2 : 1,
                                       draw ? 2 : 1,    quiet ? 2 : 1,     all_file ? 1 : 3, all_rank ? 1 : 3};
  for (int i = 0; i < kit_san_options; i++) limits[i] = raised[i];
  return limits;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The reader's odometer: digit 0 counts fastest, then 2 to 11, and the
// letter case slowest, so every spelling is tried as written first.
const int odometer[kit_san_options] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, san_lower_case};

// The move that writes text under the earliest vector in that order, the
// earliest move of the list on a tie; -1 when none up to the vector with
// index last.
int FirstWriter(const std::string &text, const std::vector<int> &limits, long last) {
  // The bound is inclusive: the caller passes the index of the vector that wrote the text, so that
  // vector is tried as well.
  for (long index = 0; index <= last; index++) {
    i16 options[kit_san_options];
    long rest = index;
    for (int place = 0; place < kit_san_options; place++) {
      const int d = odometer[place];
      // Mixed-radix decoding, fastest digit first. With limits 5 for digit 0 and 3 for digit 2,
      // index 7 gives digit 0 = 7 % 5 = 2, then digit 2 = 1 % 3 = 1.
      options[d] = static_cast<i16>(rest % limits[d]);
      rest /= limits[d];
    }
    for (int i = 0; i < kit_moves.count; i++) {
      char written[kit_san_size];
      FormatSanWithOptions(kit_moves.first + i, written, options);
      if ((options[san_lower_case] ? Lower(text) : text) == written) return i;
    }
  }
  return -1;
}

// Each move in a sample of the playout positions is written under a random
// vector with a few digits raised; the reader must find the first writer.
TEST(EpdSan, VariantSpellingsReadBackToTheFirstWriter) {
  // Fixed positions for marks that are rare in playouts: the first offers mate by Qg7 and
  // stalemate by Qe6, the last en passant by exd6.
  std::vector<std::string> fens = {"7k/5Q2/6K1/8/8/8/8/8 w - - 0 1", "k7/2Q5/1K6/8/8/8/8/8 w - - 0 1",
                                   "7k/8/5K2/8/8/8/8/6Q1 w - - 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"};
  for (const std::string &fen : PlayoutPositions()) fens.push_back(fen);
  u64 random = 0x853c49e6748fea9bull;
  int tried = 0, own = 0, failures = 0;
  std::map<int, int> digits_used;
  // Must equal the number of positions in the initializer above. It selects both the step through
  // the list and the sample count.
  const size_t fixed = 4;
  for (size_t p = 0; p < fens.size(); p += p < fixed ? 1 : 2) {
    ASSERT_TRUE(SetKitFromText(fens[p]));
    // Without a legal move the remainder by kit_moves.count below would divide by zero.
    if (!kit_moves.count) continue;
    const std::vector<int> limits = OptionLimits();
    // Never empty here, because one legal move is enough to give digit 1 a limit of 2. The
    // remainder by open.size() depends on that.
    std::vector<int> open;  // digits with more than one value here
    for (int d = 0; d < kit_san_options; d++)
      if (limits[d] > 1) open.push_back(d);
    for (int sample = 0; sample < (p < fixed ? 40 : 4); sample++) {
      const int m = static_cast<int>(NextKitRandom(&random) % kit_moves.count);
      i16 options[kit_san_options] = {};
      // Three draws may hit the same digit, where the last one wins, or draw the value 0, so a
      // vector ends up with zero to three raised digits.
      for (int raised = 0; raised < 3; raised++) {
        const int d = open[NextKitRandom(&random) % open.size()];
        options[d] = static_cast<i16>(NextKitRandom(&random) % limits[d]);
        if (options[d]) digits_used[d]++;
      }
      long index = 0;
      // Inverse of the decoding in FirstWriter, from the slowest digit to the fastest. Digit 2 = 1
      // and digit 0 = 2 under limits 3 and 5 give 1 x 5 + 2 = 7.
      for (int place = kit_san_options - 1; place >= 0; place--)
        index = index * limits[odometer[place]] + options[odometer[place]];
      char text[kit_san_size];
      FormatSanWithOptions(kit_moves.first + m, text, options);
      const int expected = FirstWriter(text, limits, index);
      const KitMove *read = LookupSanMove(text);
      tried++;
      own += expected == m;
      // The subtraction needs the reader to return a pointer into the kit_moves list; null is
      // ruled out first.
      if (expected < 0 || !read || read - kit_moves.first != expected) {
        if (++failures <= 25)
          ADD_FAILURE() << fens[p] << ": " << text << " read as "
                        << (read ? KitMoveCoordinates(*read) : std::string("nothing"));
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GE(tried, 1000);
  // Another move may write the same text under an earlier vector, so expected can differ from m,
  // but in at most about a tenth of the samples.
  EXPECT_GE(own, tried * 9 / 10);
  // Indexing the map creates a zero for a digit that was never raised, so such a digit fails
  // instead of being passed over.
  for (int d = 0; d < kit_san_options; d++) EXPECT_GE(digits_used[d], 5) << "digit " << d;
}

struct SpellingCase {
  const char *position;
  const char *text;
  const char *move;  // coordinates, or "" for no move
};

TEST(EpdSan, ReaderEdgeCases) {
  const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  const char *castle = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
  const char *passant = "4k3/8/8/3pP3/8/8/8/4K3 w - d6";
  const char *promote = "4k3/P7/8/8/8/8/8/4K3 w - -";
  const char *promote_capture = "1n2k3/P7/8/8/8/8/8/4K3 w - -";
  // Both knights stand on rank 1, so "N1f2" settles nothing and must find no move, while the file
  // letter does.
  const char *knights = "4k3/8/8/8/8/8/8/3NK2N w - -";
  const char *b_pawn = "rnq1kb1r/p2ppp1p/bp5n/2p2P2/4P2p/1QP5/PP1P2P1/RNB1KBNR b KQkq -";
  const char *b_push = "4k3/8/8/8/8/8/1P1B4/4K3 w - -";
  // With no pawn on the board "b6b5" can only be the bishop, read as piece, origin rank 6 and
  // target b5.
  const char *bishop_only = "4k3/8/b7/8/8/8/8/4K3 b - -";
  const char *b_capture = "4k3/8/8/8/2n5/1P6/8/4KB2 w - -";
  const char *b_capture_black = "4k3/8/8/4b3/1p6/2N5/8/4K3 b - -";
  const SpellingCase cases[] = {
      {start, "e4", "e2e4"},        {start, "E4", "e2e4"},       {start, "e2e4", "e2e4"},
      {start, "e2-e4", "e2e4"},     {start, "Pe4", ""},          {start, "Nf3", "g1f3"},
      {start, "Ngf3", "g1f3"},      {start, "Ng1f3", "g1f3"},    {start, "Ng1-f3", "g1f3"},
      {start, "nf3", "g1f3"},       {start, "O-O", ""},          {start, "e5", ""},
      {start, "e2e4e2e4e2e4e2e4", ""},
      {castle, "O-O", "e1g1"},      {castle, "0-0", "e1g1"},     {castle, "OO", "e1g1"},
      {castle, "00", "e1g1"},       {castle, "Kg1", "e1g1"},     {castle, "o-o-o", "e1c1"},
      {castle, "O-O-O", "e1c1"},    {castle, "Ke1-c1", "e1c1"},  {castle, "Rxa8+", "a1a8"},
      {castle, "Rxa8ch", "a1a8"},   {castle, "Ra1:a8+", "a1a8"},
      {passant, "exd6", "e5d6"},    {passant, "exd", "e5d6"},    {passant, "exd6ep", "e5d6"},
      {passant, "e5xd6", "e5d6"},   {passant, "e:d6", "e5d6"},   {passant, "exd5", ""},
      {promote, "a8=Q+", "a7a8q"},  {promote, "a8Q+", "a7a8q"},  {promote, "a8/Q+", "a7a8q"},
      {promote, "a8(Q)+", "a7a8q"}, {promote, "a8=N", "a7a8n"},  {promote, "a8", ""},
      {promote_capture, "axb8=R+", "a7b8r"}, {promote_capture, "axbR", "a7b8r"},
      {promote_capture, "a8=Q", "a7a8q"},
      // Knights on d1 and h1 both reach f2: only the marked forms.
      {knights, "Nf2", ""},         {knights, "Ndf2", "d1f2"},   {knights, "Nhf2", "h1f2"},
      {knights, "N1f2", ""},        {knights, "Nd1f2", "d1f2"},  {knights, "Ng3", "h1g3"},
      {knights, "Nhg3", "h1g3"},
      // "b" is a file and, in lower case, the bishop: the text as written
      // names the pawn whenever a pawn move is legal.
      {b_pawn, "b6b5", "b6b5"},     {b_pawn, "b6-b5", "b6b5"},   {b_pawn, "b5", "b6b5"},
      {b_pawn, "bb5", "b6b5"},      {b_pawn, "Bb5", "a6b5"},     {b_pawn, "Ba6b5", "a6b5"},
      {b_pawn, "ba6b5", "a6b5"},    {b_pawn, "bxb5", ""},
      {b_push, "b2b4", "b2b4"},     {b_push, "b2-b4", "b2b4"},   {b_push, "Bb4", "d2b4"},
      {b_push, "bd2b4", "d2b4"},
      {bishop_only, "b6b5", "a6b5"}, {bishop_only, "bb5", "a6b5"},
      {b_capture, "bc4", "b3c4"},   {b_capture, "bxc4", "b3c4"}, {b_capture, "Bxc4", "f1c4"},
      {b_capture, "bfxc4", "f1c4"},
      {b_capture_black, "bxc3", "b4c3"}, {b_capture_black, "bc3", "b4c3"}, {b_capture_black, "Bxc3+", "e5c3"},
      // Mate and stalemate marks.
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "Qg7#", "f7g7"},
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "Qg7++", "f7g7"},
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "Qg7", "f7g7"},
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "Qg7+", "f7g7"},
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "Qe6=", "f7e6"},
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "Qe7=", ""},
  };
  for (const SpellingCase &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.position)) << c.position;
    const KitMove *read = LookupSanMove(c.text);
    // A null result becomes the empty string, which equals the "" of the cases that expect no
    // move.
    EXPECT_EQ(read ? KitMoveCoordinates(*read) : std::string(), c.move) << c.position << " " << c.text;
  }
}

TEST(EpdSan, DefaultSpellingsAndMarks) {
  struct {
    const char *position, *move, *san;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "e2e4", "e4"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", "exd6"},
      {"1n2k3/P7/8/8/8/8/8/4K3 w - -", "a7b8n", "axb8=N"},
      {"4k3/P7/8/8/8/8/8/4K3 w - -", "a7a8q", "a8=Q+"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1c1", "O-O-O"},
      {"1k6/8/8/8/7Q/8/8/4Q1KQ w - -", "h1e4", "Qh1e4"},
      {"4k3/8/8/8/8/8/5q2/4K3 w - -", "e1f2", "Kxf2"},
      {"7k/5Q2/6K1/8/8/8/8/8 w - -", "f7e6", "Qe6"},
  };
  // If the move is not in the list, found stays empty and the comparison fails.
  for (const auto &c : cases) {
    ASSERT_TRUE(SetKitFromText(c.position));
    std::string found;
    for (const KitMove &move : CurrentKitMoves())
      if (KitMoveCoordinates(move) == c.move) found = KitSan(move);
    EXPECT_EQ(found, c.san) << c.position;
  }
  // Under the draw digit a stalemating move carries "=".
  ASSERT_TRUE(SetKitFromText("7k/5Q2/6K1/8/8/8/8/8 w - -"));
  i16 options[kit_san_options] = {};
  options[san_draw_mark] = 1;
  for (const KitMove &move : CurrentKitMoves())
    if (KitMoveCoordinates(move) == "f7e6") {
      char text[kit_san_size];
      FormatSanWithOptions(&move, text, options);
      EXPECT_STREQ(text, "Qe6=");
      // "Qe6=" and its terminator fill indexes 0 to 4. The array starts uninitialised, so the
      // zeros after it must come from the formatter, which has to clear the whole buffer.
      for (int i = 5; i < kit_san_size; i++) EXPECT_EQ(text[i], 0);
    }
}

TEST(EpdSan, SortMovesBySanOrdersTheList) {
  StartKit();
  SortMovesBySan();
  std::vector<std::string> texts;
  for (const KitMove &move : CurrentKitMoves()) texts.push_back(KitSan(move));
  // The order is by character code: capital N sorts before the lower-case files, so knight moves
  // come first.
  const std::vector<std::string> expected = {"Na3", "Nc3", "Nf3", "Nh3", "a3", "a4", "b3", "b4", "c3", "c4",
                                             "d3",  "d4",  "e3",  "e4",  "f3", "f4", "g3", "g4", "h3", "h4"};
  EXPECT_EQ(texts, expected);
}

}  // namespace
