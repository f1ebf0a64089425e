// Move-path counting and position text helpers shared by the perft tests and
// the perft benchmark. Header-only and free of the test framework.
#pragma once
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "core/board.h"
#include "core/fen.h"
#include "core/make_move.h"
#include "core/movegen.h"

// Counts move paths the way the perft command does: captures, then quiet
// moves, each made; a child whose captures take a king ends its branch, and a
// leaf counts when the mover's king is not attacked. The list of ply p runs
// from move_ends[p-1] to move_ends[p].
inline u64 CountPerftPaths(SearchBlock *block, int ply, int depth, int side) {
  PackedMove *start = block->move_ends[ply - 1];
  PackedMove *end = ListCaptureMoves(block, ply, side, start);
  for (PackedMove *m = start; m < end; m++)
    if (MoveCaptured(*m) == king) return 0;
  end = ListQuietMoves(block, ply, side, end);
  block->move_ends[ply] = end;
  u64 count = 0;
  for (PackedMove *m = start; m < end; m++) {
    ApplyMove(block, ply, *m, side);
    if (depth > 1)
      count += CountPerftPaths(block, ply + 1, depth - 1, side ^ 1);
    else
      count += !KingInCheck(block, side);
    RetractMove(block, ply, *m, side);
  }
  return count;
}

// Perft of the block's game position (ply 0 state, side to move given),
// started at ply 1 as the perft command does.
inline u64 PerftFromRoot(SearchBlock *block, int depth, int side) {
  block->ply_state[1] = block->ply_state[0];
  block->move_ends[0] = block->move_buffer;
  return CountPerftPaths(block, 1, depth, side);
}

inline std::vector<std::string> SplitWords(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Sets the block from one FEN text (fields split at blanks) and copies the
// game ply's state to ply 1, where searches and perft start.
inline void SetUpFromFenText(SearchBlock *block, const char *fen) {
  char text[4096];
  snprintf(text, sizeof text, "%s", fen);
  char *words[16];
  int count = 0;
  for (char *word = strtok(text, " "); word && count < 16; word = strtok(nullptr, " ")) words[count++] = word;
  ParseFenSetup(block, count, words, 0);
  block->ply_state[1] = block->ply_state[0];
}

// The same position with the colours exchanged: ranks mirrored, case swapped,
// the other side to move.
inline std::string MirrorFen(const std::string &fen) {
  std::vector<std::string> words = SplitWords(fen);
  std::vector<std::string> ranks;
  std::string rank;
  for (char c : words[0]) {
    if (c == '/') {
      ranks.push_back(rank);
      rank.clear();
    } else {
      rank += std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                           : static_cast<char>(std::toupper(c));
    }
  }
  ranks.push_back(rank);
  std::string placement;
  for (int i = static_cast<int>(ranks.size()) - 1; i >= 0; i--) placement += ranks[i] + (i ? "/" : "");
  std::string out = placement + (words.size() > 1 && words[1] == "b" ? " w" : " b");
  std::string castle = "-";
  if (words.size() > 2 && words[2] != "-") {
    castle.clear();
    for (char c : std::string("kqKQ"))
      if (words[2].find(c) != std::string::npos)
        castle += std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                               : static_cast<char>(std::toupper(c));
  }
  out += " " + castle;
  std::string ep = words.size() > 3 ? words[3] : "-";
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  out += " " + ep;
  for (size_t i = 4; i < words.size(); i++) out += " " + words[i];
  return out;
}

// The block's position at a ply as FEN-like text, for failure messages.
inline std::string DescribePosition(const SearchBlock *block, int ply, int side) {
  std::string text;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const int code = block->position.board[Square(rank, file)];
      if (!code) {
        empty++;
        continue;
      }
      if (empty) text += static_cast<char>('0' + empty);
      empty = 0;
      const char letter = " pnbrqk"[code < 0 ? -code : code];
      text += code > 0 ? static_cast<char>(std::toupper(letter)) : letter;
    }
    if (empty) text += static_cast<char>('0' + empty);
    if (rank) text += '/';
  }
  const PlyState &state = block->ply_state[ply];
  text += side ? " w " : " b ";
  std::string castle;
  if (state.castle_rights[1] > 0 && (state.castle_rights[1] & 1)) castle += 'K';
  if (state.castle_rights[1] > 0 && (state.castle_rights[1] & 2)) castle += 'Q';
  if (state.castle_rights[0] > 0 && (state.castle_rights[0] & 1)) castle += 'k';
  if (state.castle_rights[0] > 0 && (state.castle_rights[0] & 2)) castle += 'q';
  text += castle.empty() ? "-" : castle;
  text += " ";
  if (state.ep_square) {
    text += static_cast<char>('a' + File(state.ep_square));
    text += static_cast<char>('1' + Rank(state.ep_square));
  } else {
    text += "-";
  }
  return text;
}

// Coordinate text of a move ("e7e8q"), for failure messages.
inline std::string MoveCoordinates(PackedMove move) {
  std::string text;
  text += static_cast<char>('a' + File(MoveFrom(move)));
  text += static_cast<char>('1' + Rank(MoveFrom(move)));
  text += static_cast<char>('a' + File(MoveTo(move)));
  text += static_cast<char>('1' + Rank(MoveTo(move)));
  if (MovePromote(move)) text += " pnbrqk"[MovePromote(move) & 7];
  return text;
}
