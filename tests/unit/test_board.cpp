// Board state: the start position, the full rebuild, the key rules, the
// clearing of killers and history, and the audit with its failure report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include "core/bitboard.h"
#include "core/output.h"
#include "core/zobrist.h"
#include "tests/unit/test_support.h"

namespace {



// Sets up positions in the one search block that EngineBlock returns, then compares the derived
// fields (piece sets, counts, material, keys) with values worked out by hand or by separate loops.
// Tests edit the board or ply state directly and call RebuildBitboards to derive the rest. The
// block and globals such as wtm and setup_fen outlive a test, so tests that leave an edited
// position behind call StartBlock again before they end. The audit ends the process when it finds
// a fault, so those cases run in a forked child whose output and exit code come back through a
// pipe.
struct ChildResult {
  std::string output;
  int exit_code;  // -1 when the child did not exit normally
};

// Runs body in a forked child with standard output on a pipe.
ChildResult RunInChild(const std::function<void()> &body) {
  int ends[2];
  if (pipe(ends) != 0) return {"pipe failed", -1};
  // Text still buffered here would be copied into the child by fork and flushed into the pipe, so
  // it would turn up in the captured output.
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // Descriptor 1 now refers to the pipe, so both stdio and direct writes from body are captured.
    // The extra descriptor is then closed, as descriptor 1 keeps the pipe open.
    dup2(ends[1], 1);
    close(ends[1]);
    body();
    // _exit does not flush stdio, so what body printed must be pushed out first.
    fflush(stdout);
    // Leaves without returning into the test runner, which would otherwise run on in two
    // processes. Code 0 means body came back; a body that ends the process itself gives its own
    // code.
    _exit(0);
  }
  // The parent must drop its write end, or read would never see end of file and the loop below
  // would hang.
  close(ends[1]);
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(ends[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  // Waiting comes after the pipe is drained. A child with more output than the pipe holds blocks
  // in write, and waiting for it first would lock both processes.
  waitpid(child, &status, 0);
  // A child killed by a signal yields -1, so a crash cannot be mistaken for the exit code 1 that
  // the audit tests expect.
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Clears setup_fen first, because SetupStartPosition loads a stored setup in preference to the
// normal start position.
SearchBlock *StartBlock() {
  SearchBlock *block = EngineBlock();
  setup_fen[0] = 0;
  SetupStartPosition(block);
  return block;
}

u64 StartPieceKeys() {
  // Built by hand from the initial placement, independent of the board code.
  static const int back[8] = {rook, knight, bishop, queen, king, bishop, knight, rook};
  u64 key = 0;
  for (int file = 0; file < 8; file++) {
    // Square numbers run from a1 = 0 to h8 = 63, so White's pawns start at 8, Black's pawns at 48
    // and Black's back rank at 56. For file 4 the kings stand on 4 (e1) and 60 (e8). No castling
    // key is mixed in, since full rights add nothing to the key.
    key ^= piece_keys[white][back[file]][file] ^ piece_keys[white][pawn][8 + file];
    key ^= piece_keys[black][back[file]][56 + file] ^ piece_keys[black][pawn][48 + file];
  }
  return key;
}

TEST(BoardState, Layout) {
#if defined(__x86_64__)
  // The total size is pinned on x86-64 only, as padding and alignment may differ on other
  // platforms.
  EXPECT_EQ(sizeof(BoardState), 240u);
#endif
  EXPECT_EQ(sizeof(PlyState), 4u);
}

TEST(BoardState, StartPositionInvariants) {
  SearchBlock *block = StartBlock();
  const BoardState &p = block->position;
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(p.material_evaluation, 0);
  // Entry 0 is a weighted sum without pawns and king: two knights and two bishops at 3, two rooks
  // at 5 and a queen at 9 give 6 + 6 + 10 + 9 = 31.
  EXPECT_EQ(p.piece_census[white][0], 31);
  EXPECT_EQ(p.piece_census[black][0], 31);
  for (int side = 0; side < 2; side++) {
    const int counts[7] = {31, 8, 2, 2, 2, 1, 1};
    // The loop starts at kind 1, so counts[0] only keeps the indexes aligned with the piece codes.
    for (int kind = 1; kind <= king; kind++) EXPECT_EQ(p.piece_census[side][kind], counts[kind]) << side << kind;
  }
  EXPECT_EQ(p.TotalAllPieces, 32);
  EXPECT_EQ(p.king_square[white], Sq("e1"));
  EXPECT_EQ(p.king_square[black], Sq("e8"));
  EXPECT_EQ(p.side_boards[white][0], 0xFFFFull);
  EXPECT_EQ(p.side_boards[black][0], 0xFFFFull << 48);
  EXPECT_EQ(p.side_boards[white][pawn], 0xFF00ull);
  // The queens on d1 (3) and d8 (59) belong to both slider sets; here they join the rooks on 0, 7,
  // 56 and 63. Both colours share one set.
  EXPECT_EQ(p.rooks_queens, (1ull << 0) | (1ull << 3) | (1ull << 7) | (1ull << 56) | (1ull << 59) | (1ull << 63));
  EXPECT_EQ(p.bishops_queens, (1ull << 2) | (1ull << 3) | (1ull << 5) | (1ull << 58) | (1ull << 59) | (1ull << 61));
  for (int ply = 0; ply < 2; ply++) {
    // Rights are two bits, 1 for king side and 2 for queen side, so 3 means both are still held.
    // Plies 0 and 1 must both be initialised.
    EXPECT_EQ(block->ply_state[ply].castle_rights[white], 3);
    EXPECT_EQ(block->ply_state[ply].castle_rights[black], 3);
    EXPECT_EQ(block->ply_state[ply].ep_square, 0);
    EXPECT_EQ(block->ply_state[ply].fifty_moves, 0);
  }
  EXPECT_EQ(block->history_count[0], 0);
  EXPECT_EQ(block->history_count[1], 0);
  EXPECT_EQ(p.hash_key, StartPieceKeys());
  // The literals pin the key tables themselves. Different random numbers would still satisfy the
  // comparisons with StartPieceKeys and ComputePositionKey, but would fail here.
  EXPECT_EQ(p.hash_key, 0xa2d19e4cee45ca9eull);
  EXPECT_EQ(p.pawn_hash_key, 0x4c554e226a2efc24ull);
  EXPECT_EQ(p.hash_key, ComputePositionKey(block, 0));
  EXPECT_EQ(p.pawn_hash_key, ComputePawnKey(block));
}

TEST(BoardState, StartPositionClearsStaleState) {
  SearchBlock *block = EngineBlock();
  // The block is dirtied without a rebuild, so the setup has to wipe the board, both plies, the
  // history count and the side to move by itself.
  block->position.board[Sq("e4")] = queen;
  block->ply_state[0].ep_square = 20;
  block->ply_state[1].ep_square = 21;
  block->ply_state[1].fifty_moves = 9;
  block->ply_state[0].castle_rights[white] = -4;
  block->history_count[1] = 12;
  wtm = 0;
  StartBlock();
  EXPECT_EQ(block->position.board[Sq("e4")], 0);
  EXPECT_EQ(block->ply_state[1].ep_square, 0);
  EXPECT_EQ(block->ply_state[1].fifty_moves, 0);
  EXPECT_EQ(block->history_count[1], 0);
  EXPECT_EQ(wtm, 1);
  EXPECT_EQ(block->position.hash_key, 0xa2d19e4cee45ca9eull);
}

TEST(BoardState, CastlingAndEnPassantKeys) {
  SearchBlock *block = StartBlock();
  const u64 start = block->position.hash_key;
  const u64 all_castle_keys = castle_keys[0][0] ^ castle_keys[0][1] ^ castle_keys[1][0] ^ castle_keys[1][1];
  block->ply_state[0].castle_rights[white] = 0;
  block->ply_state[0].castle_rights[black] = 0;
  // Editing castle_rights does not touch the stored key; the rebuild derives it again from the
  // board and ply 0.
  RebuildBitboards(block);
  EXPECT_EQ(block->position.hash_key, 0xa2833d0dbbad46c5ull);
  // A key is mixed in for each right that is missing, not for each one held. With no rights left,
  // all four castling keys are in.
  EXPECT_EQ(block->position.hash_key, start ^ all_castle_keys);
  // A castled side (negative value) holds no rights.
  block->ply_state[0].castle_rights[white] = -5;
  block->ply_state[0].castle_rights[black] = 1;
  RebuildBitboards(block);
  // White's -5 counts as no rights and brings in both White keys. Black's 1 keeps the king side,
  // so only the queen side key, index 1, is added.
  EXPECT_EQ(block->position.hash_key, start ^ castle_keys[white][0] ^ castle_keys[white][1] ^ castle_keys[black][1]);
  EXPECT_EQ(block->position.hash_key, ComputePositionKey(block, 0));
  block->ply_state[0].castle_rights[white] = 3;
  block->ply_state[0].castle_rights[black] = 3;
  block->ply_state[0].ep_square = static_cast<u8>(Sq("d3"));
  RebuildBitboards(block);
  EXPECT_EQ(block->position.hash_key, start ^ ep_keys[Sq("d3")]);
  // The en passant square enters the position key only; the pawn key depends on pawn placement
  // alone and stays at its start value.
  EXPECT_EQ(block->position.pawn_hash_key, 0x4c554e226a2efc24ull);
  EXPECT_EQ(block->ply_state[0].ep_square, Sq("d3"));  // the rebuild leaves ply state alone
  StartBlock();
}

TEST(BoardState, RebuildMatchesAnIndependentCount) {
  SearchBlock *block = StartBlock();
  // A lopsided position: White king, queen, two rooks, three pawns; Black king,
  // bishop, knight, six pawns.
  struct {
    const char *square;
    int code;
  } men[] = {{"g1", king},   {"d1", queen},  {"a1", rook},   {"f1", rook},   {"a2", pawn},   {"b3", pawn},
             {"h4", pawn},   {"g8", -king},  {"c5", -bishop}, {"f6", -knight}, {"a7", -pawn},  {"b7", -pawn},
             {"c7", -pawn},  {"f7", -pawn},  {"g7", -pawn},  {"h7", -pawn}};
  memset(block->position.board, 0, sizeof block->position.board);
  // Board codes carry the colour in their sign: positive for White, negative for Black, 0 for an
  // empty square.
  for (const auto &m : men) block->position.board[Sq(m.square)] = static_cast<i8>(m.code);
  block->ply_state[0].castle_rights[white] = 0;
  block->ply_state[0].castle_rights[black] = 0;
  // Non-zero counts are planted so that the checks below show the rebuild resetting them.
  block->history_count[0] = 3;
  block->history_count[1] = 4;
  RebuildBitboards(block);
  const BoardState &p = block->position;
  u64 key = 0, pawn_key = 0, sets[2][7] = {};
  for (const auto &m : men) {
    // The comparison gives 1 for a White man and 0 for a Black one, which are the side indexes
    // used in the key tables and sets.
    int side = m.code > 0, kind = m.code > 0 ? m.code : -m.code;
    key ^= piece_keys[side][kind][Sq(m.square)];
    if (kind == pawn) pawn_key ^= piece_keys[side][pawn][Sq(m.square)];
    sets[side][kind] |= 1ull << Sq(m.square);
    sets[side][0] |= 1ull << Sq(m.square);
  }
  // Both sides have lost all rights, so each of the four castling keys belongs in the expected
  // key.
  key ^= castle_keys[0][0] ^ castle_keys[0][1] ^ castle_keys[1][0] ^ castle_keys[1][1];
  // Compares both sides at once, including entry 0, which holds the union of a side's men.
  EXPECT_EQ(memcmp(p.side_boards, sets, sizeof sets), 0);
  EXPECT_EQ(p.hash_key, key);
  EXPECT_EQ(p.pawn_hash_key, pawn_key);
  // White's queen 970, rooks 2 x 500 and pawns 3 x 100 make 2270; Black's bishop and knight at 325
  // each and six pawns make 1250. The balance is +1020, positive for White, and the kings cancel
  // out.
  EXPECT_EQ(p.material_evaluation, 970 + 1000 + 300 - 325 - 325 - 600);
  // Queen 9 plus two rooks at 5 give 19 for White; a bishop and a knight at 3 give Black 6. Pawns
  // are not included.
  EXPECT_EQ(p.piece_census[white][0], 19);
  EXPECT_EQ(p.piece_census[black][0], 6);
  EXPECT_EQ(p.piece_census[white][pawn], 3);
  EXPECT_EQ(p.piece_census[black][pawn], 6);
  EXPECT_EQ(p.piece_census[white][rook], 2);
  EXPECT_EQ(p.piece_census[black][knight], 1);
  EXPECT_EQ(p.TotalAllPieces, 16);
  EXPECT_EQ(p.king_square[white], Sq("g1"));
  EXPECT_EQ(p.king_square[black], Sq("g8"));
  EXPECT_EQ(p.rooks_queens, sets[1][rook] | sets[1][queen]);
  EXPECT_EQ(p.bishops_queens, sets[1][queen] | sets[0][bishop]);
  EXPECT_EQ(block->history_count[0], 0);
  EXPECT_EQ(block->history_count[1], 0);
  // The rebuilt position passes the audit.
  EXPECT_EQ(CaptureStdout([&] { AuditPosition(block, 0, 0, "test"); }), "");
  StartBlock();
}

TEST(BoardState, MissingKingSquareIs64) {
  SearchBlock *block = StartBlock();
  block->position.board[Sq("e8")] = 0;
  RebuildBitboards(block);
  // 64 lies one past h8, so it can never be confused with a real square.
  EXPECT_EQ(block->position.king_square[black], 64);
  EXPECT_EQ(block->position.king_square[white], Sq("e1"));
  // A king is worth 40000 in the material sum. That normally cancels, and shows up in White's
  // favour once Black's king is gone.
  EXPECT_EQ(block->position.material_evaluation, 40000);
  StartBlock();
}

TEST(BoardState, ClearKillersAndHistoryLeavesTheCounts) {
  SearchBlock *block = StartBlock();
  // Each slot gets a non-zero value, since a slot that already held 0 would hide a missed clear.
  for (int ply = 0; ply < 65; ply++) block->killer_moves[ply][0] = block->killer_moves[ply][1] = ply + 1;
  for (int i = 0; i < history_key_limit; i++) block->history_keys[0][i] = block->history_keys[1][i] = i + 7;
  block->history_count[0] = 5;
  block->history_count[1] = 2;
  ClearKillersAndHistory();
  for (int ply = 0; ply < 65; ply++) {
    EXPECT_EQ(block->killer_moves[ply][0], 0);
    EXPECT_EQ(block->killer_moves[ply][1], 0);
  }
  for (int i = 0; i < history_key_limit; i++) {
    EXPECT_EQ(block->history_keys[0][i], 0u);
    EXPECT_EQ(block->history_keys[1][i], 0u);
  }
  EXPECT_EQ(block->history_count[0], 5);
  EXPECT_EQ(block->history_count[1], 2);
  // The counts were set by hand and survive the clear, so the test puts them back itself.
  block->history_count[0] = block->history_count[1] = 0;
}

TEST(BoardState, StoredSetupTakesPrecedence) {
  SearchBlock *block = EngineBlock();
  snprintf(setup_fen, sizeof setup_fen, "4k3/8/8/8/8/8/8/R3K3 b Q -");
  EXPECT_EQ(CaptureStdout([&] { SetupStartPosition(block); }), "");
  // Each value follows from the stored setup: Black to move, three men, and the lone Q giving
  // White right 2 and Black none.
  EXPECT_EQ(wtm, 0);
  EXPECT_EQ(block->position.TotalAllPieces, 3);
  EXPECT_EQ(block->ply_state[0].castle_rights[white], 2);
  EXPECT_EQ(block->ply_state[0].castle_rights[black], 0);
  setup_fen[0] = 0;
  StartBlock();
}

TEST(Audit, ConsistentPositionIsSilent) {
  SearchBlock *block = StartBlock();
  EXPECT_EQ(CaptureStdout([&] { AuditPosition(block, 0, 0, "Main(1)"); }), "");
}

// One injected fault and the messages it must produce before the report.
struct Fault {
  const char *name;
  // Runs in the parent on a fresh start position; the child then inherits the damaged block
  // through fork.
  std::function<void(SearchBlock *)> corrupt;
  std::function<std::string()> messages;  // built after corrupt, in the parent
};

// Captures what ShowBitboardPair prints, so the expected text follows its layout. Callers pass the
// correct set first and the stored one second.
std::string Pair(u64 a, u64 b) {
  return CaptureStdout([&] { ShowBitboardPair(a, b); });
}

TEST(Audit, EachFaultIsReportedAndEndsTheProgram) {
  // The move is not played; it only has to appear in the report, where e2 and e4 read as from=12
  // and to=28.
  const PackedMove move = PackMove(Sq("e2"), Sq("e4"), pawn, 0, 0);
  const u64 white_men = 0xFFFFull, black_men = 0xFFFFull << 48;
  const u64 start_bq = (1ull << 2) | (1ull << 3) | (1ull << 5) | (1ull << 58) | (1ull << 59) | (1ull << 61);
  const u64 start_rq = (1ull << 0) | (1ull << 3) | (1ull << 7) | (1ull << 56) | (1ull << 59) | (1ull << 63);
  Fault faults[] = {
      {"stray men on the board",
       [](SearchBlock *b) {
         b->position.board[Sq("e4")] = pawn;
         b->position.board[Sq("d5")] = -knight;
       },
       [] {
         // e4 is square 28 and d5 is 35. The sets are untouched, so only the board disagrees with
         // them. The keys are checked against the board: the pawn spoils both, while the knight
         // alone would spoil only hash_key.
         return std::string("ERROR!  bitboards/board[28] don't agree!\n") + "ERROR!  board[28]=1, should be 0\n" +
                "ERROR!  board[35]=-2, should be 0\n" + "ERROR!  hash_key is bad.\n" +
                "ERROR!  pawn_hash_key is bad.\n";
       }},
      {"black occupied set",
       [](SearchBlock *b) { b->position.side_boards[black][0] &= ~(1ull << Sq("a8")); },
       [&] {
         return "ERROR black occupied squares is bad!\n" + Pair(black_men, black_men & ~(1ull << Sq("a8")));
       }},
      {"white occupied set",
       [](SearchBlock *b) { b->position.side_boards[white][0] |= 1ull << Sq("e4"); },
       [&] { return "ERROR white occupied squares is bad!\n" + Pair(white_men, white_men | (1ull << Sq("e4"))); }},
      {"slider sets",
       [](SearchBlock *b) {
         // The toggles remove the c1 bishop and the h8 rook from the combined sets, while
         // side_boards stays right.
         b->position.bishops_queens ^= 1ull << Sq("c1");
         b->position.rooks_queens ^= 1ull << Sq("h8");
       },
       [&] {
         return "ERROR bishops_queens is bad!\n" + Pair(start_bq, start_bq ^ (1ull << Sq("c1"))) +
                "ERROR rooks_queens is bad!\n" + Pair(start_rq, start_rq ^ (1ull << Sq("h8")));
       }},
      {"two men on one square",
       [](SearchBlock *b) { b->position.side_boards[white][knight] |= 1ull << Sq("e2"); },
       [] {
         // Only the knight set gains e2, so the recount finds 325 more material and 31 + 3 = 34
         // for White's pieces. The board is unchanged, which is why no key error follows.
         return std::string("ERROR two pieces on same square\n") +
                "ERROR  material_evaluation is wrong, good=325, bad=0\n" +
                "ERROR  white pieces is wrong, good=34, bad=31\n" +
                "ERROR!  board[12]=1, should be 2\n";
       }},
      {"material",
       [](SearchBlock *b) { b->position.material_evaluation = -25; },
       [] { return std::string("ERROR  material_evaluation is wrong, good=0, bad=-25\n"); }},
      {"census",
       [](SearchBlock *b) {
         b->position.piece_census[white][0] = 30;
         b->position.piece_census[black][0] = 28;
         b->position.piece_census[black][pawn] = 7;
       },
       [] {
         // The messages come in the order of the checks: Black's weighted sum, White's, then the
         // counts of single kinds.
         return std::string("ERROR  black pieces is wrong, good=31, bad=28\n") +
                "ERROR  white pieces is wrong, good=31, bad=30\n" + "ERROR  black pawns is wrong, good=8, bad=7\n";
       }},
      {"men count",
       [](SearchBlock *b) { b->position.TotalAllPieces = 31; },
       [] { return std::string("ERROR!  TotalAllPieces is wrong, correct=32  bad=31\n"); }},
      {"board disagrees with a set",
       [](SearchBlock *b) { b->position.board[Sq("d1")] = rook; },
       [] {
         // No pawn is involved, so the pawn key still matches and only hash_key is reported.
         return std::string("ERROR!  board[3]=4, should be 5\n") + "ERROR!  bitboards/board[3] don't agree!\n" +
                "ERROR!  hash_key is bad.\n";
       }},
      {"keys",
       [](SearchBlock *b) {
         b->position.hash_key ^= 1;
         b->position.pawn_hash_key ^= 2;
       },
       [] { return std::string("ERROR!  hash_key is bad.\n") + "ERROR!  pawn_hash_key is bad.\n"; }},
      {"rights not matching the key",
       [](SearchBlock *b) { b->ply_state[0].castle_rights[black] = 1; },
       [] { return std::string("ERROR!  hash_key is bad.\n"); }},
  };
  for (const Fault &fault : faults) {
    SearchBlock *block = StartBlock();
    block->thread_index = 3;
    // A count above 4294967295 shows that the report prints all 64 bits; cut to 32 bits it would
    // be a different number.
    block->node_count = 12345678901ull;
    fault.corrupt(block);
    // Captured after the damage, because the report prints the board as it stands, stray men
    // included.
    std::string board = CaptureStdout([&] { ShowBoardText(stdout, &block->position); });
    std::string expected = fault.messages() + "processor id: cpu-3\n" + "current move:\n" +
                           "move=  piece=1, from=12, to=28, captured=0, promote=0\n" + board +
                           "called from Main(2), ply=0\n" + "node=12345678901\n" + "active path:\n";
    ChildResult result = RunInChild([&] { AuditPosition(block, 0, move, "Main(2)"); });
    // 0 would mean that the audit returned without noticing the fault, and -1 that the child
    // crashed.
    EXPECT_EQ(result.exit_code, 1) << fault.name;
    EXPECT_EQ(result.output, expected) << fault.name;
    // The next audit test expects cpu-0 and node=0 in its report, so both fields go back to zero.
    block->thread_index = 0;
    block->node_count = 0;
  }
  StartBlock();
}

TEST(Audit, ErrorLinesFollowTheMaskButTheReportAlwaysShows) {
  SearchBlock *block = StartBlock();
  ChildResult result = RunInChild([&] {
    // Set inside the child, so the parent's mask stays as it was.
    display_mask = 0;
    block->position.hash_key ^= 1;
    AuditPosition(block, 5, 0, "Main(1)");
  });
  EXPECT_EQ(result.exit_code, 1);
  // rfind with position 0 matches only at the very start, which proves that no error line comes
  // before the report.
  EXPECT_EQ(result.output.rfind("processor id: cpu-0\ncurrent move:\nmove=  piece=0, from=0, to=0, captured=0, promote=0\n", 0),
            0u)
      << result.output;
  EXPECT_NE(result.output.find("called from Main(1), ply=5\nnode=0\nactive path:\n"), std::string::npos);
  EXPECT_EQ(result.output.find("ERROR"), std::string::npos);
}

}  // namespace
