// EPD records: parsing and encoding, normalisation, the record, operation
// and operand routines, the conversions with the kit position, and the
// encoder's fatal switch fault.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "tests/unit/epd_kit_support.h"

namespace {

// The encoding of the parsed text, or "none".
std::string Normalise(const std::string &text) {
  // A null return means the parser refused the text; "none" stands for that, so one string
  // comparison covers accepted and refused lines alike. The encoded text is copied into the
  // std::string before its buffer is released, because the result must outlive both the buffer and
  // the record.
  EpdRecord *record = ParseEpdRecord(text.c_str());
  if (!record) return "none";
  char *encoded = EPDEncode(record);
  std::string result = encoded;
  ReleaseKitMemory(encoded);
  FreeEpdRecord(record);
  return result;
}

struct ParseCase {
  const char *text;
  const char *encoded;  // "none" when the text must be refused
};

TEST(EpdRecord, ParseAndEncodeCases) {
  // Expected texts show what normalising changes: blanks shrink to one, split digit runs are
  // merged, colour and e.p. letters turn lower case, and operations are ordered by opcode.
  // Castling letters are accepted only in KQkq order without repeats, and each operation needs its
  // closing semicolon.
  const ParseCase cases[] = {
      {"8/8/8/8/8/8/8/8 w - -", "8/8/8/8/8/8/8/8 w - -"},
      {"8/8/8/8/8/8/8/8 w - -   \t ", "8/8/8/8/8/8/8/8 w - -"},
      {"  8/8/8/8/8/8/8/8   w   -   -", "8/8/8/8/8/8/8/8 w - -"},
      {"8/8/8/8/8/8/8/8 w -", "none"},
      {"8/8/8/8/8/8/8/8 w - ", "none"},
      {"8/8/8/8/8/8/8/7 w - -", "none"},
      {"8/8/8/8/8/8/8/8/8 w - -", "none"},
      {"9/8/8/8/8/8/8/8 w - -", "none"},
      {"8/8/8/8/8/8/8/44 w - -", "8/8/8/8/8/8/8/8 w - -"},  // runs may be split
      {"8/8/8/8/8/8/8/8p w - -", "none"},
      {"8/8/8/8/8/8/8 w - -", "none"},
      {"8/8/8/8/8/8/8/8", "none"},
      {"8/8/8/8/8/8/8/8 x - -", "none"},
      {"8/8/8/8/8/8/8/8 wb - -", "none"},
      {"", "none"},
      {"   ", "none"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w Kq -", "r3k2r/8/8/8/8/8/8/R3K2R w Kq -"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w QK -", "none"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KK -", "none"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KX -", "none"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", "none"},
      {"4k3/8/8/8/4P3/8/8/4K3 B - E3", "4k3/8/8/8/4P3/8/8/4K3 b - e3"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e9", "none"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e", "none"},
      {"4k3/8/8/8/4P3/8/8/4K3 b - e3x", "none"},
      {"4K3/8/8/8/8/8/8/4k3 w - - id \"a; b  c\";", "4K3/8/8/8/8/8/8/4k3 w - - id \"a; b  c\";"},
      {"8/8/8/8/8/8/8/8 w - - bm e4 Nf3 d4;", "8/8/8/8/8/8/8/8 w - - bm Nf3 d4 e4;"},
      {"8/8/8/8/8/8/8/8 w - - am e4 Nf3;", "8/8/8/8/8/8/8/8 w - - am Nf3 e4;"},
      {"8/8/8/8/8/8/8/8 w - - pv e4 Nf3;", "8/8/8/8/8/8/8/8 w - - pv e4 Nf3;"},  // only am and bm
      {"8/8/8/8/8/8/8/8 w - - pv e4; id x;", "8/8/8/8/8/8/8/8 w - - id x; pv e4;"},
      {"8/8/8/8/8/8/8/8 w - - ce 1; c0 x;", "8/8/8/8/8/8/8/8 w - - c0 x; ce 1;"},
      {"8/8/8/8/8/8/8/8 w - - noop;", "8/8/8/8/8/8/8/8 w - - noop;"},
      {"8/8/8/8/8/8/8/8 w - - id b; id a;", "8/8/8/8/8/8/8/8 w - - id b; id a;"},  // repeats stay, in order
      {"8/8/8/8/8/8/8/8 w - - c0 \"\";", "8/8/8/8/8/8/8/8 w - - c0 \"\";"},
      {"8/8/8/8/8/8/8/8 w - - c0 \"x\"y;", "8/8/8/8/8/8/8/8 w - - c0 \"x\" y;"},
      {"8/8/8/8/8/8/8/8 w - -;", "none"},
      {"8/8/8/8/8/8/8/8 w - - bm e4", "none"},
      {"8/8/8/8/8/8/8/8 w - - bm", "none"},
      {"8/8/8/8/8/8/8/8 w - - id \"x;", "none"},
      {"8/8/8/8/8/8/8/8 w - - id\"x\";", "none"},
      {"8/8/8/8/8/8/8/8 w - - bm e4; id", "none"},
      {"8/8/8/8/8/8/8/8 w - - my_op7 1;", "8/8/8/8/8/8/8/8 w - - my_op7 1;"},
      {"8/8/8/8/8/8/8/8 w - - b-m 1;", "none"},
  };
  // The kit starts from a known position, so comparing its FEN after the loop shows that neither
  // parsing nor encoding any of these lines touches the shared kit position.
  StartKit();
  const std::string kit_before = KitFen();
  for (const ParseCase &c : cases) EXPECT_EQ(Normalise(c.text), c.encoded) << "[" << c.text << "]";
  // Refused lines leave the kit as it was.
  EXPECT_EQ(KitFen(), kit_before);
}

TEST(EpdRecord, PositionAfterE4WithBestMoveAndId) {
  StartKit();
  // The SAN lookup returns a pointer into the current move list, and the execute call looks the
  // move up in that list too, so the legal moves must be generated first.
  GenerateKitLegalMoves();
  EPDExecuteUpdate(LookupSanMove("e4"));
  EpdRecord *record = CreateRecordFromKit();
  SetSymbolOperation(record, epd_id, "x");
  // Kind 0 turns the symbol into a quoted string, which is why the expected text has id "x" in
  // quotes while e5 stays bare. The id is set before bm but written after it, since the encoder
  // orders operations by opcode.
  record->last->first->kind = 0;
  SetSymbolOperation(record, epd_bm, "e5");
  char *text = EPDEncode(record);
  // The e.p. square e3 appears after the double step even though no black pawn stands on d4 or f4
  // to capture there.
  EXPECT_STREQ(text, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5; id \"x\";");
  ReleaseKitMemory(text);
  FreeEpdRecord(record);
  // Taking the move back returns the shared kit to the start position, so no played move is left
  // over for a later test.
  RetractAllKitMoves();
}

// Random records built from playout positions and random operations parse
// back to themselves: encoding a parsed encoding changes nothing.
TEST(EpdRecord, NormalisationIsIdempotentOnRandomRecords) {
  // The seeds are fixed, so a failing record comes back on each run. The symbol set leaves out
  // blanks, semicolons and quotes, because any of these would split or end an unquoted operand.
  u64 random = 0x6a09e667f3bcc909ull;
  const char symbols[] = "abcdefghQRNK12345-+=#_/.";
  int records = 0, with_quotes = 0;
  VisitKitPlayouts(1, 40, 0xbb67ae8584caa73bull, [&] {
    EpdRecord *record = CreateRecordFromKit();
    const int operations = static_cast<int>(NextKitRandom(&random) % 6);
    for (int i = 0; i < operations; i++) {
      // Two draws in three pick an opcode from the table; the rest get a name such as x42, so
      // names outside the table go through the round trip as well.
      EpdOperation *operation = NextKitRandom(&random) % 3
                                    ? NewOperationByCode(static_cast<int>(NextKitRandom(&random) % epd_opcode_count))
                                    : NewNamedOperation(("x" + std::to_string(NextKitRandom(&random) % 100)).c_str());
      const int operands = static_cast<int>(NextKitRandom(&random) % 4);
      for (int k = 0; k < operands; k++) {
        std::string word;
        const int length = 1 + static_cast<int>(NextKitRandom(&random) % 6);
        const bool quoted = NextKitRandom(&random) % 3 == 0;
        for (int n = 0; n < length; n++) {
          word += symbols[NextKitRandom(&random) % (sizeof symbols - 1)];
          // Only quoted words receive blanks and semicolons, each symbol being followed by one in
          // about a quarter of the draws. Such a word may also end in a blank, which has to
          // survive parsing.
          if (quoted && NextKitRandom(&random) % 4 == 0) word += NextKitRandom(&random) % 2 ? " " : ";";
        }
        EpdOperand *operand = NewSymbolOperand(word.c_str());
        if (quoted) {
          // The kind has to be switched to the quoted one here. Left as a symbol, a word
          // containing a semicolon would be cut at that point when parsed back.
          operand->kind = 0;
          with_quotes++;
        }
        AppendOperand(operation, operand);
      }
      AppendOperation(record, operation);
    }
    // The first encoding must already be in normal form, so parsing and encoding it again has to
    // give the same text. The field checks below then compare the parsed record with the one built
    // here, which text equality alone would not cover.
    char *first = EPDEncode(record);
    const std::string once = Normalise(first);
    EXPECT_EQ(once, first);
    EXPECT_EQ(Normalise(once), once);
    EpdRecord *parsed = ParseEpdRecord(first);
    ASSERT_NE(parsed, nullptr) << first;
    // The random opcodes may repeat within a record, so equal counts also show that repeated
    // operations are kept.
    EXPECT_EQ(CountOperations(parsed), operations);
    EXPECT_EQ(memcmp(parsed->board, record->board, sizeof record->board), 0);
    EXPECT_EQ(parsed->colour, record->colour);
    EXPECT_EQ(parsed->castling, record->castling);
    EXPECT_EQ(parsed->ep_square, record->ep_square);
    ReleaseKitMemory(first);
    FreeEpdRecord(parsed);
    FreeEpdRecord(record);
    records++;
  });
  // These floors stop the test from passing on playouts that end early or on records that hardly
  // ever contain a quoted operand.
  EXPECT_GE(records, 300);
  EXPECT_GE(with_quotes, 100);
}

TEST(EpdRecord, OperationRoutines) {
  EpdRecord *record = ParseEpdRecord("8/8/8/8/8/8/8/8 w - - id a; bm e4 d4; id b; ce -5;");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(CountOperations(record), 4);
  SetIntegerOperation(record, epd_ce, -123);
  // The new id goes behind the remaining one: a is dropped, c is added at the end, and the
  // ordering by opcode keeps b before c among equal opcodes.
  SetSymbolOperation(record, epd_id, "c");  // replaces the first id only
  char *text = EPDEncode(record);
  EXPECT_STREQ(text, "8/8/8/8/8/8/8/8 w - - bm d4 e4; ce -123; id b; id c;");
  ReleaseKitMemory(text);
  // Only the first operation with the code is removed. With ids b and c in the record, b goes and
  // c still appears in the next encoding.
  RemoveOperationByCode(record, epd_id);
  EpdOperation *bm = FindOperation(record, "bm");
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(CountOperands(bm), 2);
  ASSERT_NE(FindOperand(bm, "e4"), nullptr);
  // Operands are matched on their whole text, so "e" does not find "e4".
  EXPECT_EQ(FindOperand(bm, "e"), nullptr);
  // The copy owns its operands: replacing e4 and removing d4 in the original leaves d4 and e4 in
  // the copy. It holds them in sorted order although the source line had e4 first.
  EpdOperation *copy = CopyOperation(bm);
  ReplaceOperandText(FindOperand(bm, "e4"), "Nf3");
  EpdOperand *d4 = FindOperand(bm, "d4");
  // Unlinking only detaches the operand from its operation; it still has to be freed separately,
  // as the next line does.
  UnlinkOperand(bm, d4);
  FreeOperand(d4);
  EXPECT_EQ(CountOperands(bm), 1);
  EXPECT_STREQ(copy->first->text, "d4");
  EXPECT_STREQ(copy->last->text, "e4");
  FreeOperation(copy);
  text = EPDEncode(record);
  EXPECT_STREQ(text, "8/8/8/8/8/8/8/8 w - - bm Nf3; ce -123; id c;");
  ReleaseKitMemory(text);
  EXPECT_EQ(FindOperation(record, "pv"), nullptr);
  RemoveOperationByCode(record, epd_pv);  // absent: nothing happens
  EXPECT_EQ(CountOperations(record), 3);
  EpdRecord *fields = CopyRecordFields(record);
  EXPECT_EQ(CountOperations(fields), 0);
  FreeEpdRecord(fields);
  // This empties the record but keeps the record itself, and resets its first pointer to null, so
  // the record can still be freed afterwards.
  FreeRecordOperations(record);
  EXPECT_EQ(record->first, nullptr);
  FreeEpdRecord(record);
  FreeEpdRecord(nullptr);
  FreeOperation(nullptr);
  FreeOperand(nullptr);
  // A new record is empty with its colour not yet set.
  EpdRecord *blank = NewEpdRecord();
  // Colour 2 is neither of the two side values, 0 and 1, so a record whose colour was never filled
  // in can be told from a real one.
  EXPECT_EQ(blank->colour, 2);
  EXPECT_EQ(blank->ep_square, -1);
  for (int square = 0; square < 64; square++) EXPECT_EQ(RecordSquareCode(blank, square), kit_empty);
  FreeEpdRecord(blank);
}

TEST(EpdRecord, RecordsAndTheKitPosition) {
  // hmvc occurs twice and the first one counts: the clock becomes 7, not 9.
  EpdRecord *record = ParseEpdRecord("r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 hmvc 7; fmvn 31; hmvc 9;");
  ASSERT_NE(record, nullptr);
  StartKit();
  LoadRecordIntoKit(record);
  EXPECT_EQ(KitFen(), "r3k2r/8/8/8/4Pp2/8/8/R3K2R b Kq e3 7 31");
  // Squares are numbered from a1 = 0 along the ranks, so e1 is 4 and e8 is 7 * 8 + 4 = 60.
  EXPECT_EQ(kit_position.king_square[kit_white], 4);
  EXPECT_EQ(kit_position.king_square[kit_black], 60);
  EXPECT_EQ(kit_played_count, 0);
  FreeEpdRecord(record);
  // Operations without an operand fall back to the defaults, halfmove clock 0 and move number 1.
  record = ParseEpdRecord("4k3/8/8/8/8/8/8/4K3 w - - hmvc; fmvn;");
  LoadRecordIntoKit(record);
  EXPECT_EQ(KitFen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  FreeEpdRecord(record);

  // Only the board comes from the kit; colour, rights and e.p. square are the arguments. Rights 5
  // (1 + 4) give Kk and square 20 (2 * 8 + 4) gives e3, both written without checking that rooks
  // or a pawn are there.
  char *text = EncodeKitPosition(kit_black, 5, 20);
  EXPECT_STREQ(text, "4k3/8/8/8/8/8/8/4K3 b Kk e3");
  ReleaseKitMemory(text);
  EpdRecord *board = CreateRecordFromBoard(kit_white, 0, -1);
  EXPECT_EQ(RecordSquareCode(board, 4), kit_white_king);
  EXPECT_EQ(RecordSquareCode(board, 60), kit_black_king);
  FreeEpdRecord(board);
}

TEST(EpdRecord, RefereeCommands) {
  const struct {
    const char *text;
    int refcom;
  } cases[] = {
      {"8/8/8/8/8/8/8/8 w - - refcom conclude;", 0}, {"8/8/8/8/8/8/8/8 w - - refcom disconnect;", 1},
      {"8/8/8/8/8/8/8/8 w - - refcom execute;", 2},  {"8/8/8/8/8/8/8/8 w - - refcom fault;", 3},
      {"8/8/8/8/8/8/8/8 w - - refcom inform;", 4},   {"8/8/8/8/8/8/8/8 w - - refcom respond;", 5},
      {"8/8/8/8/8/8/8/8 w - - refcom reset;", 6},    {"8/8/8/8/8/8/8/8 w - - refcom Reset;", -1},
      {"8/8/8/8/8/8/8/8 w - - refcom;", -1},         {"8/8/8/8/8/8/8/8 w - - refreq reply;", -1},
      {"8/8/8/8/8/8/8/8 w - - refcom reset; refcom fault;", 6},
  };
  // The result is the index of the first refcom operand in the name table, matched with regard to
  // case. A missing operand, an unknown word or a different opcode gives -1, and of two refcoms
  // the first decides.
  for (const auto &c : cases) {
    EpdRecord *record = ParseEpdRecord(c.text);
    ASSERT_NE(record, nullptr) << c.text;
    EXPECT_EQ(GetRecordRefcom(record), c.refcom) << c.text;
    FreeEpdRecord(record);
  }
  EXPECT_EQ(GetRecordRefcom(nullptr), -1);
  EXPECT_EQ(FindRefcomIndex("respond"), 5);
  // sign_on belongs to the refreq names, where it has index 2, so the refcom search must not find
  // it.
  EXPECT_EQ(FindRefcomIndex("sign_on"), -1);
  EXPECT_STREQ(epd_refreq_names[2], "sign_on");
  EXPECT_STREQ(epd_opcode_names[epd_v0 + 9], "v9");
  EXPECT_STREQ(epd_opcode_names[epd_c0 + 9], "c9");
}

TEST(EpdRecord, KitStringsAndLetterSets) {
  // Appending to null starts a new string. Each call's result must replace the old pointer, since
  // the caller goes on with the returned string.
  char *text = AppendKitChar(nullptr, 'a');
  text = AppendKitChar(text, 'b');
  text = ConcatKitString(text, "cd");
  EXPECT_STREQ(text, "abcd");
  ReleaseKitMemory(text);
  KitText grown;
  BeginKitText(&grown);
  // The text has to grow as characters are added; 5000 of them check that the length survives. The
  // finished string belongs to the caller, who releases it.
  for (int i = 0; i < 5000; i++) AddKitChar(&grown, static_cast<char>('a' + i % 26));
  char *long_text = FinishKitText(&grown);
  EXPECT_EQ(strlen(long_text), 5000u);
  ReleaseKitMemory(long_text);
  EXPECT_EQ(IndexOfFileLetter('C'), 2);
  EXPECT_EQ(IndexOfRankDigit('9'), -1);
  EXPECT_EQ(IndexOfColourLetter('B'), 1);
  EXPECT_EQ(IndexOfPieceLetter('q'), 4);
  EXPECT_FALSE(IsPieceLetter('x'));
  EXPECT_EQ(CompareCharsNoCase('A', 'a'), 0);
  // By plain character codes 'a' (97) would come after 'B' (66); with case ignored it comes first.
  EXPECT_LT(CompareCharsNoCase('a', 'B'), 0);
}

void EncodeUnsetOperand() {
  EpdRecord *record = NewEpdRecord();
  EpdOperation *operation = NewOperationByCode(epd_id);
  // A new operand has no kind yet, so the encoder's switch finds no matching case. Nothing is
  // freed because the program ends inside the encoder.
  AppendOperand(operation, NewOperand());
  AppendOperation(record, operation);
  EPDEncode(record);
}

TEST(EpdRecordDeathTest, OperandOfUnknownKindIsASwitchFault) {
  // The threadsafe style runs the test binary afresh for the child process instead of carrying on
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EncodeUnsetOperand(), testing::ExitedWithCode(1),
              "^Switch fault detected\\.\nEPD Fatal error: EPDEncode\\.\n$");
}

}  // namespace
