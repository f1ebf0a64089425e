// Move text in and out: forgiving SAN and coordinate input, SAN output.
#include "core/move_text.h"
#include <cstring>
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/output.h"

// Nonzero makes FormatMoveSan keep the full origin square, as in Ng1f3.
int long_output = 0;
// Candidates for parsing with use_ponder_list. They skip the scratch make, so the list must hold
// legal moves of the side to move.
PackedMove ponder_root_moves[256];
int ponder_root_move_count = 0;

namespace {

// Room for any pseudo-legal list: at most 15 men besides the king, none with
// more than 27 moves, plus the king's ten.
constexpr int candidate_room = 512;
// Longest text worth reading; anything longer names no move anyway.
constexpr int text_room = 64;

const char piece_letters[] = " PNBRQK";
// Two characters per kind, so position / 2 is the kind: n is at 5 and gives 2. The table below
// repeats B to keep that spacing.
const char letter_table[] = "  PpNnBbRrQqKk";
// Capital B only, so that a lower-case b stays a file.
const char moving_letter_table[] = "  PpNnBBRrQqKk";

// Kind of a piece letter, -1 when the letter is not in the table. Blanks and
// the terminator never count as letters.
int LookupLetterKind(const char *table, char c) {
  // strchr also finds the terminator, which would give 14 / 2 = 7, no piece kind.
  if (c == '\0' || c == ' ') return -1;
  const char *hit = strchr(table, c);
  return hit ? (int)(hit - table) / 2 : -1;
}

bool IsFile(char c) { return c >= 'a' && c <= 'h'; }
bool IsRank(char c) { return c >= '1' && c <= '8'; }

// The filters a text sets; -1 means not given.
struct MoveFilter {
  int piece = -1;
  int from_file = -1, from_rank = -1;
  int to_file = -1, to_rank = -1;
  int promote = -1;
  int needs_capture = 0;
  int needs_check = 0;
  int unreadable = 0;
};

bool MatchCastling(const char *text, const char *const *spellings) {
  for (int i = 0; spellings[i]; i++)
    if (!strcmp(text, spellings[i])) return true;
  return false;
}

// The king's start and target squares are enough to pick the castling move.
void SetCastlingFilter(MoveFilter *filter, int side, int to_file) {
  filter->piece = king;
  filter->from_file = 4;
  filter->to_file = to_file;
  filter->from_rank = filter->to_rank = side ? 0 : 7;
}

// Reads the SAN-like text (already cut at "!", "?" and "#") into filters.
void DecomposeText(char *text, MoveFilter *filter) {
  // Works from the end of the text: check mark, promotion, target rank and file, then piece
  // letter, x and origin from what is left. bb5 is read as bishop to b5, not as a pawn move.
  if (text[0] == 'b' && text[1] == 'b') text[0] = 'B';
  if (char *plus = strchr(text, '+')) {
    *plus = '\0';
    filter->needs_check = 1;
  }
  if (char *equals = strchr(text, '=')) {
    // For e8= this looks up the terminator and gets -1.
    int kind = LookupLetterKind(letter_table, equals[1]);
    // An unknown promotion letter must match nothing, not "no promotion".
    if (kind < 0) filter->unreadable = 1;
    filter->promote = kind;
    *equals = '\0';
  } else {
    size_t length = strlen(text);
    if (length > 0) {
      int kind = LookupLetterKind(letter_table, text[length - 1]);
      if (kind >= 0) {
        filter->promote = kind;
        text[length - 1] = '\0';
      }
    }
  }
  // Measured again, since the text may have been cut. Nbxd7 gives rank 6 and file 3, and leaves
  // Nbx: knight, capture, then b as origin file 1.
  size_t length = strlen(text);
  if (length > 0 && IsRank(text[length - 1])) {
    filter->to_rank = text[length - 1] - '1';
    text[--length] = '\0';
  }
  if (length > 0 && IsFile(text[length - 1])) {
    filter->to_file = text[length - 1] - 'a';
    text[--length] = '\0';
  }
  // Only a target was given, as in e4.
  if (length == 0) {
    filter->piece = pawn;
    return;
  }
  char *rest = text;
  int kind = LookupLetterKind(moving_letter_table, rest[0]);
  if (kind >= 0) {
    filter->piece = kind;
    rest++;
    length--;
  } else {
    filter->piece = pawn;
  }
  if (length > 0 && rest[length - 1] == 'x') {
    filter->needs_capture = 1;
    rest[--length] = '\0';
  }
  if (length == 0) return;
  if (IsFile(rest[0])) {
    filter->from_file = rest[0] - 'a';
    // One character is a file, two must be a full square as in Ng1f3.
    if (length == 2 && IsRank(rest[1]))
      filter->from_rank = rest[1] - '1';
    else if (length != 1)
      filter->unreadable = 1;
  } else if (IsRank(rest[0]) && length == 1) {
    filter->from_rank = rest[0] - '1';
  } else {
    filter->unreadable = 1;
  }
}

// Candidate moves: the ponder list or the side's generated moves at the
// scratch ply. Returns the count.
int CollectCandidates(SearchBlock *block, int side, int use_ponder_list, PackedMove *list) {
  if (use_ponder_list) {
    // The clamp keeps the copy inside both arrays.
    int count = ponder_root_move_count;
    if (count < 0) count = 0;
    if (count > 256) count = 256;
    memcpy(list, ponder_root_moves, sizeof(PackedMove) * count);
    return count;
  }
  // The generators write to the caller's array, not the node's list, and use the state that the
  // parser copied to scratch_ply. Their moves may leave the king in check, which
  // SurvivesScratchMake sorts out.
  PackedMove *end = ListCaptureMoves(block, scratch_ply, side, list);
  end = ListQuietMoves(block, scratch_ply, side, end);
  return (int)(end - list);
}

bool PassesFilter(PackedMove move, const MoveFilter &filter) {
  int from = MoveFrom(move), to = MoveTo(move);
  if (filter.piece >= 0 && MovePiece(move) != filter.piece) return false;
  if (filter.from_file >= 0 && File(from) != filter.from_file) return false;
  // Works one way: without an x, Nf3 still fits a capture on f3.
  if (filter.needs_capture && MoveCaptured(move) == 0) return false;
  // When no promotion is given, promotions pass too, so e8 alone can match several moves and be
  // ambiguous.
  if (filter.promote >= 0 && MovePromote(move) != filter.promote) return false;
  if (filter.from_rank >= 0 && Rank(from) != filter.from_rank) return false;
  if (filter.to_file >= 0 && File(to) != filter.to_file) return false;
  if (filter.to_rank >= 0 && Rank(to) != filter.to_rank) return false;
  return true;
}

// Makes the move at the scratch ply: 1 when it leaves the own king safe (and
// checks the enemy king when required).
bool SurvivesScratchMake(SearchBlock *block, PackedMove move, int side, int needs_check) {
  // Needs ply_state[scratch_ply] filled beforehand. Both check tests need the move on the board,
  // and it is retracted before the result is returned, so the position is unchanged.
  ApplyMove(block, scratch_ply, move, side);
  bool keep = !KingInCheck(block, side) && (!needs_check || KingInCheck(block, side ^ 1));
  RetractMove(block, scratch_ply, move, side);
  return keep;
}

}  // namespace

// Filters the candidates by the text and accepts only a single survivor; none or several give 0.
// The caller's text is cut at ! and ?, so it must be writable.
PackedMove ParseMoveText(SearchBlock *block, char *text, int ply, int side, int silent, int use_ponder_list) {
  if (!text) return 0;
  if (char *mark = strchr(text, '!')) *mark = '\0';
  if (char *mark = strchr(text, '?')) *mark = '\0';
  if (!text[0]) return 0;
  // The tests stop at the first that fails, so nothing behind the terminator is read.
  if (IsFile(text[0]) && IsRank(text[1]) && IsFile(text[2]) && IsRank(text[3]))
    return ParseCoordinateMove(block, text, ply, side, silent, use_ponder_list);

  // En passant and castling rights of the real ply must be at scratch_ply before moves are
  // generated and made there.
  block->ply_state[scratch_ply] = block->ply_state[ply];
  char work[text_room];
  // DecomposeText cuts its input to pieces, while the messages still need the text.
  snprintf(work, sizeof work, "%s", text);
  if (char *mark = strchr(work, '#')) *mark = '\0';

  static const char *const short_castling[] = {"o-o", "o-o+", "O-O", "O-O+", "0-0", "0-0+", nullptr};
  static const char *const long_castling[] = {"o-o-o", "o-o-o+", "O-O-O", "O-O-O+", "0-0-0", "0-0-0+", nullptr};
  MoveFilter filter;
  // A text of 64 characters or more was truncated in work, and its start alone could name a move.
  if (strlen(text) >= sizeof work)
    filter.unreadable = 1;
  else if (MatchCastling(work, short_castling))
    SetCastlingFilter(&filter, side, 6);
  else if (MatchCastling(work, long_castling))
    SetCastlingFilter(&filter, side, 2);
  else
    DecomposeText(work, &filter);

  PackedMove candidates[candidate_room];
  int count = filter.unreadable ? 0 : CollectCandidates(block, side, use_ponder_list, candidates);
  int survivors = 0;
  PackedMove found = 0;
  for (int i = 0; i < count; i++) {
    PackedMove move = candidates[i];
    if (!PassesFilter(move, filter)) continue;
    if (!use_ponder_list && !SurvivesScratchMake(block, move, side, filter.needs_check)) continue;
    survivors++;
    found = move;
  }
  if (survivors == 1) return found;
  if (!silent) {
    if (survivors == 0)
      EmitMessage(4095, "Illegal move: %s\n", text);
    else
      EmitMessage(4095, "Illegal move (ambiguous): %s\n", text);
  }
  return 0;
}

PackedMove ParseCoordinateMove(SearchBlock *block, char *text, int ply, int side, int silent, int use_ponder_list) {
  if (!text || !text[0]) return 0;
  block->ply_state[scratch_ply] = block->ply_state[ply];
  int from = -1, to = -1, promote = 0;
  bool readable = true;
  int first_rank = side ? 0 : 7;
  if (!strcmp(text, "o-o") || !strcmp(text, "O-O") || !strcmp(text, "0-0")) {
    from = Square(first_rank, 4);
    to = Square(first_rank, 6);
  } else if (!strcmp(text, "o-o-o") || !strcmp(text, "O-O-O") || !strcmp(text, "0-0-0")) {
    from = Square(first_rank, 4);
    to = Square(first_rank, 2);
  } else if (IsFile(text[0]) && IsRank(text[1]) && IsFile(text[2]) && IsRank(text[3])) {
    from = Square(text[1] - '1', text[0] - 'a');
    to = Square(text[3] - '1', text[2] - 'a');
    // Accepts e7e8q and e7e8=q alike.
    char letter = text[4] == '=' ? text[5] : text[4];
    // A check or mate mark may follow, as in the long form "e2e4+".
    if (text[4] != '\0' && text[4] != ' ' && text[4] != '+' && text[4] != '#') {
      promote = LookupLetterKind(letter_table, letter);
      if (promote < 0) readable = false;
    }
  } else {
    readable = false;
  }

  PackedMove candidates[candidate_room];
  int count = readable ? CollectCandidates(block, side, use_ponder_list, candidates) : 0;
  int survivors = 0;
  PackedMove found = 0;
  for (int i = 0; i < count; i++) {
    PackedMove move = candidates[i];
    // Promotion must agree exactly: e7e8 without a letter has promote 0 and matches no promotion
    // move, unlike e8 in ParseMoveText.
    if (MoveFrom(move) != from || MoveTo(move) != to || MovePromote(move) != promote) continue;
    if (!use_ponder_list && !SurvivesScratchMake(block, move, side, 0)) continue;
    survivors++;
    found = move;
  }
  if (survivors == 1) return found;
  if (!silent) EmitMessage(4095, "Illegal move: %s\n", text);
  return 0;
}

const char *FormatMoveSan(SearchBlock *block, PackedMove move, int ply, int side) {
  // One buffer for all calls: the text lasts until the next call.
  static char text[32];
  if (move == 0) {
    snprintf(text, sizeof text, "null");
    return text;
  }
  int from = MoveFrom(move), to = MoveTo(move);
  int piece = MovePiece(move), captured = MoveCaptured(move), promote = MovePromote(move);
  int length = 0;
  int file_step = File(from) - File(to);
  if (piece == king && (file_step == 2 || file_step == -2)) {
    length = snprintf(text, sizeof text, "%s", File(to) == 2 ? "O-O-O" : "O-O");
  } else {
    char letter[2] = {piece == pawn ? '\0' : piece_letters[piece], '\0'};
    char origin_file[2] = {(char)('a' + File(from)), '\0'};
    char origin_rank[2] = {(char)('1' + Rank(from)), '\0'};
    char origin[3] = {origin_file[0], origin_rank[0], '\0'};
    const char *capture = captured ? "x" : "";
    char destination[3] = {(char)('a' + File(to)), (char)('1' + Rank(to)), '\0'};
    char promotion[3] = {'\0', '\0', '\0'};
    if (promote) {
      promotion[0] = '=';
      promotion[1] = piece_letters[promote];
    }
    // The full form stays as the result if none of the shorter ones below reads back.
    length = snprintf(text, sizeof text, "%s%s%s%s%s", letter, origin, capture, destination, promotion);
    if (!long_output) {
      // The shortest spelling that reads back to this move alone.
      const char *origins[3];
      int tries = 0;
      if (piece == pawn) {
        // A pawn capture needs its file, as in exd5; a pawn push needs no origin.
        origins[tries++] = captured ? origin_file : "";
      } else {
        origins[tries++] = "";
        origins[tries++] = origin_file;
        origins[tries++] = origin_rank;
      }
      for (int i = 0; i < tries; i++) {
        char trial[text_room];
        snprintf(trial, sizeof trial, "%s%s%s%s%s", letter, origins[i], capture, destination, promotion);
        char parse_copy[text_room];
        memcpy(parse_copy, trial, sizeof parse_copy);
        // With knights on b1 and f3, Nd2 is ambiguous and returns 0, so Nbd2 is tried next and
        // accepted. The parser works on a copy because it cuts its text.
        if (ParseMoveText(block, parse_copy, ply, side, 1, 0) == move) {
          length = snprintf(text, sizeof text, "%s", trial);
          break;
        }
      }
    }
  }

  // Check or mate mark. Only a move that fits the position is made; the
  // evasions go to a local list so that no list of a running search is
  // overwritten.
  if (!VerifyStoredMove(block, ply, side, move)) return text;
  // Not left to the trials above, which do not run for castling or long output.
  block->ply_state[scratch_ply] = block->ply_state[ply];
  ApplyMove(block, scratch_ply, move, side);
  if (KingInCheck(block, side ^ 1)) {
    PackedMove evasions[candidate_room];
    // ApplyMove left the new state at scratch_ply + 1, so the evasions are listed there. No
    // evasion means mate.
    PackedMove *end = ListEvasionMoves(block, scratch_ply + 1, side ^ 1, evasions);
    snprintf(text + length, sizeof text - length, "%s", end == evasions ? "#" : "+");
  }
  RetractMove(block, scratch_ply, move, side);
  return text;
}

int TrialParsePiece(SearchBlock *block, const char *text, int ply, int side) {
  if (!text) return 0;
  // Copied because the parser writes to its text; silent, so a failure prints nothing.
  char copy[text_room];
  snprintf(copy, sizeof copy, "%s", text);
  return MovePiece(ParseMoveText(block, copy, ply, side, 1, 0));
}
