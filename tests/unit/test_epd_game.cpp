// The kit's game store: tag pairs, movetext with its line wrapping, games
// written by the kit read back by chess.js, the rebuild from the engine's
// history file, and tags from a referee record.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "epd/kit_game.h"
#include "tests/unit/epd_kit_support.h"

namespace {

// Builds games in the kit's store and checks their PGN text against exact strings, against
// chess.js and against games rebuilt from a history file. To add a move, the tests record the
// position with its move, execute the move, clear the kit's history and generate the legal moves
// anew. The board, the legal moves and the list of games are global, so a test starts from
// StartKit and frees its games at the end. The formatters return text that the caller must
// release, which TakeText does after copying it.
std::string TakeText(char *text) {
  // A null text becomes "(none)", which the rebuild test uses as its sign of failure.
  std::string copy = text ? text : "(none)";
  ReleaseKitMemory(text);
  return copy;
}

// Plays the SAN texts from the kit's current position into the game.
void PlayIntoGame(KitGameRecord *game, const std::vector<std::string> &moves) {
  for (const std::string &san : moves) {
    // The SAN lookup needs the legal moves of the position now on the board, so they are generated
    // before each word.
    GenerateKitLegalMoves();
    const KitMove *move = LookupSanMove(san.c_str());
    // A failed ASSERT leaves only this helper; the calling test goes on with a shorter game.
    ASSERT_NE(move, nullptr) << san;
    // Recording comes before executing, because the game stores the position from which the move
    // is played.
    AppendPositionToGame(game, move);
    EPDExecuteUpdate(move);
    ClearKitHistory();
  }
  // The loop ends with the moves of the position before the last move, so one more generation
  // brings the list up to date.
  GenerateKitLegalMoves();
}

TEST(EpdGame, NewGameAndShortMovetexts) {
  StartKit();
  KitGameRecord *game = StartKitGame();
  EXPECT_EQ(TakeText(FormatGamePgn(game)),
            "[Event \"\"]\n[Site \"\"]\n[Date \"\"]\n[Round \"\"]\n[White \"\"]\n[Black \"\"]\n[Result \"\"]\n\n*\n\n");
  PlayIntoGame(game, {"e4", "e5", "Nf3"});
  EXPECT_EQ(TakeText(FormatMovetext(game)), "1. e4 e5 2. Nf3 *\n");
  EXPECT_EQ(CountGameMoves(game), 3);
  // The result text follows the result code, not the Result tag.
  ReplaceTagValue(game, FindTagIndex("Result"), "1-0");
  EXPECT_EQ(TakeText(FormatMovetext(game)), "1. e4 e5 2. Nf3 *\n");
  // The code is an index: 2 prints a draw here, and 0 prints "1-0" in the rebuild test.
  game->result = 2;
  EXPECT_EQ(TakeText(FormatMovetext(game)), "1. e4 e5 2. Nf3 1/2-1/2\n");
  FreeKitGame(game);

  // Black to move at move 12 makes the text open with "12. ..." and puts White's next move at 13.
  ASSERT_TRUE(SetKitFromText("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 12"));
  game = StartKitGame();
  PlayIntoGame(game, {"Nf6", "Nc3", "Bb4"});
  EXPECT_EQ(TakeText(FormatMovetext(game)), "12. ... Nf6 13. Nc3 Bb4 *\n");
  FreeKitGame(game);
  EXPECT_EQ(kit_games.first, nullptr);
}

TEST(EpdGame, TagsAndTheGameList) {
  StartKit();
  KitGameRecord *first = StartKitGame();
  KitGameRecord *second = StartKitGame();
  EXPECT_EQ(kit_games.first, first);
  EXPECT_EQ(kit_games.last, second);
  EXPECT_EQ(FindTagIndex("Event"), 0);
  EXPECT_EQ(FindTagIndex("Result"), 6);
  // Tag names are matched with their case, so "white" is not found.
  EXPECT_EQ(FindTagIndex("white"), -1);
  ReplaceTagValue(second, FindTagIndex("White"), "A B");
  EXPECT_NE(TakeText(FormatTagPairs(second)).find("[White \"A B\"]\n"), std::string::npos);
  // A tag value of any length is written whole.
  const std::string long_value(600, 'v');
  ReplaceTagValue(second, 0, long_value.c_str());
  const std::string line = "[Event \"" + long_value + "\"]\n";
  // Event is the first pair, so its whole line must be the start of the text.
  EXPECT_EQ(TakeText(FormatTagPairs(second)).substr(0, line.size()), line);
  FreeKitGame(first);
  EXPECT_EQ(kit_games.first, second);
  // Freeing the head must unlink it from its neighbour too, or second would point back to released
  // memory.
  EXPECT_EQ(second->prev, nullptr);
  FreeKitGame(second);
  EXPECT_EQ(kit_games.first, nullptr);
  EXPECT_EQ(kit_games.last, nullptr);
  FreeKitGame(nullptr);
}

TEST(EpdGame, TagPairsFromARefereeRecord) {
  StartKit();
  kit_current_game = StartKitGame();
  // After ptp, names and values alternate. The unknown name Foo uses up its value x, so Event
  // still pairs with "Test match", and Black at the end has no value.
  EpdRecord *record = ParseEpdRecord(
      "8/8/8/8/8/8/8/8 w - - refcom inform; ptp White \"Quorin 22\" Foo x Event \"Test match\" Black;");
  ASSERT_NE(record, nullptr);
  // The call names no game; the tags go into kit_current_game, which must be set beforehand.
  ApplyTagPairs(record);
  EXPECT_STREQ(kit_current_game->tags[4], "Quorin 22");
  EXPECT_STREQ(kit_current_game->tags[0], "Test match");
  EXPECT_STREQ(kit_current_game->tags[5], "");  // a trailing name without value
  FreeEpdRecord(record);
  FreeKitGame(kit_current_game);
  // Freeing the current game also clears the global pointer, so nothing can use the released
  // record through it.
  EXPECT_EQ(kit_current_game, nullptr);
}

// Games of random moves from the initial position.
struct RandomGame {
  std::vector<std::string> sans;
  std::string pgn;
  int result;
};

std::vector<RandomGame> PlayRandomGames(int count) {
  std::vector<RandomGame> games;
  // The fixed seed gives the same games on every run, so a failure can be repeated.
  u64 random = 0x3c6ef372fe94f82bull;
  for (int g = 0; g < count; g++) {
    StartKit();
    ClearKitHistory();
    KitGameRecord *game = StartKitGame();
    RandomGame played;
    // Gives 20 to 159 half-moves, fewer when the game reaches a position without legal moves.
    const int plies = 20 + static_cast<int>(NextKitRandom(&random) % 140);
    for (int ply = 0; ply < plies && kit_moves.count; ply++) {
      const KitMove move = kit_moves.first[NextKitRandom(&random) % kit_moves.count];
      // SAN depends on the position before the move, so the text is taken before the move is
      // executed.
      played.sans.push_back(KitSan(move));
      AppendPositionToGame(game, &move);
      EPDExecuteUpdate(&move);
      ClearKitHistory();
      GenerateKitLegalMoves();
    }
    // The result is drawn at random and need not fit the final position. The code and the Result
    // tag are stored separately, so both are set from this one value.
    played.result = static_cast<int>(NextKitRandom(&random) % kit_result_count);
    game->result = static_cast<i16>(played.result);
    const std::string round = std::to_string(g + 1);
    const char *values[kit_tag_count] = {"Random games", "Here", "2026.12.26", round.c_str(),
                                         "Kit White", "Kit Black", kit_result_names[played.result]};
    for (int i = 0; i < kit_tag_count; i++) ReplaceTagValue(game, i, values[i]);
    played.pgn = TakeText(FormatGamePgn(game));
    FreeKitGame(game);
    games.push_back(played);
  }
  return games;
}

TEST(EpdGame, GamesLoadInChessJsWithTheSameMovesAndTags) {
  const std::vector<RandomGame> games = PlayRandomGames(40);
  // The oracle takes a mode word and then the quoted file names; its answers are compared by
  // index, so they must come in the same order.
  std::string arguments = "pgn";
  std::vector<std::filesystem::path> files;
  int long_games = 0;
  for (size_t g = 0; g < games.size(); g++) {
    files.push_back(KitTempPath("game" + std::to_string(g) + ".pgn"));
    WriteTextFile(files.back(), games[g].pgn);
    arguments += " '" + files.back().string() + "'";
    long_games += games[g].sans.size() > 80;
    // No line beyond 79 characters, and the tokens are whole.
    std::istringstream lines(games[g].pgn);
    std::string movetext;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 79u) << line;
      // Wrapped lines are joined with a blank, so a line break separates tokens just as a space
      // does.
      if (!line.empty() && line[0] != '[') movetext += line + " ";
    }
    std::istringstream tokens(movetext);
    std::vector<std::string> sans;
    for (std::string token; tokens >> token;)
      if (token.back() != '.' && token != "...") sans.push_back(token);
    ASSERT_FALSE(sans.empty());
    EXPECT_EQ(sans.back(), kit_result_names[games[g].result]);
    sans.pop_back();
    EXPECT_EQ(sans, games[g].sans);
  }
  // Makes sure that at least ten games have more than 80 half-moves, so that line wrapping gets
  // real work.
  EXPECT_GE(long_games, 10);
  int status = 0;
  const std::vector<std::string> answers = RunKitOracle(arguments, &status);
  // The files go before the assertions, since a failed ASSERT would leave the test and keep them
  // on disk.
  for (const auto &file : files) std::filesystem::remove(file);
  ASSERT_EQ(status, 0) << "node and chess.js are needed (setup.sh)";
  ASSERT_EQ(answers.size(), games.size());
  for (size_t g = 0; g < games.size(); g++) {
    std::string expected = "{\"headers\":{\"Event\":\"Random games\",\"Site\":\"Here\",\"Date\":\"2026.12.26\","
                           "\"Round\":\"" + std::to_string(g + 1) + "\",\"White\":\"Kit White\",\"Black\":\"Kit Black\","
                           "\"Result\":\"" + std::string(kit_result_names[games[g].result]) + "\"},\"moves\":[";
    // The comma goes before every move but the first, so e4 and e5 become "e4","e5".
    for (size_t i = 0; i < games[g].sans.size(); i++) expected += (i ? ",\"" : "\"") + games[g].sans[i] + "\"";
    expected += "]}";
    EXPECT_EQ(answers[g], expected) << games[g].pgn;
  }
}

// The engine's game file: one "%9s\n" slot per half-move.
FILE *HistoryFile(const std::vector<std::string> &words) {
  FILE *file = tmpfile();
  // A word of up to nine characters takes ten bytes with its newline, so slot n, counted from 0,
  // starts at byte 10 * n.
  for (const std::string &word : words) fprintf(file, "%9s\n", word.c_str());
  fflush(file);
  return file;
}

TEST(EpdGame, RebuildFromTheHistoryFile) {
  const std::vector<std::string> moves = {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6", "Bxc6", "dxc6", "O-O"};
  StartKit();
  FILE *history = HistoryFile(moves);
  kit_current_game = StartKitGame();
  ReplaceTagValue(kit_current_game, 4, "Somebody");
  kit_current_game->result = 0;
  const std::string full = TakeText(BuildGameFromHistory(history, static_cast<int>(moves.size())));
  EXPECT_NE(full.find("[White \"Somebody\"]\n"), std::string::npos);
  EXPECT_NE(full.find("\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 dxc6 5. O-O 1-0\n\n"), std::string::npos) << full;
  // The rebuild leaves the kit at the end of the game: nine half-moves, so Black is to move at
  // move 5, and castling is one half-move after the capture on c6.
  EXPECT_EQ(KitFen(), "r1bqkbnr/1pp2ppp/p1p5/4p3/4P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 1 5");
  EXPECT_EQ(kit_played_count, 0);
  // A take-back leaves the last slot in the file; the rebuild stops at the
  // current move.
  const std::string undone = TakeText(BuildGameFromHistory(history, static_cast<int>(moves.size()) - 2));
  EXPECT_NE(undone.find("\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 1-0\n\n"), std::string::npos) << undone;
  // Both texts carry the same tags, so the blank line found in undone marks the same place in this
  // one; with no moves, only the result follows.
  EXPECT_EQ(TakeText(BuildGameFromHistory(history, 0)).substr(undone.find("\n\n")), "\n\n1-0\n\n");
  // Slots beyond the file's end, a pass slot, an illegal word, no file.
  EXPECT_EQ(TakeText(BuildGameFromHistory(history, static_cast<int>(moves.size()) + 1)), "(none)");
  fclose(history);
  history = HistoryFile({"e4", "pass", "d4"});
  EXPECT_EQ(TakeText(BuildGameFromHistory(history, 3)), "(none)");
  fclose(history);
  history = HistoryFile({"e4", "e4"});
  EXPECT_EQ(TakeText(BuildGameFromHistory(history, 2)), "(none)");
  fclose(history);
  EXPECT_EQ(TakeText(BuildGameFromHistory(nullptr, 2)), "(none)");
  EXPECT_EQ(KitFen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  // Only the current game stays in the list.
  EXPECT_EQ(kit_games.first, kit_current_game);
  EXPECT_EQ(kit_games.last, kit_current_game);
  FreeKitGame(kit_current_game);
}

}  // namespace
