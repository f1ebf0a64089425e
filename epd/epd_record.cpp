/*
 * Turns chess position text into linked records on the heap and back, and moves positions between
 * those records and the shared kit position. ParseEpdRecord reads the four position fields, then
 * the operations up to the end of the text, and sorts the result; EPDEncode sorts again and writes
 * the same layout. LoadRecordIntoKit sets the kit position from a record, while
 * CreateRecordFromKit and EncodeCurrentKitPosition read it. A record owns the operations linked to
 * it, and an operation owns its opcode, its operands and their texts, so nodes are unlinked before
 * they are freed one by one.
 */
#include "epd/epd_record.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "epd/kit_memory.h"
#include "epd/kit_position.h"

// Indexed by EpdOpcode, so the order must match the enum: entry 23 is "fmvn" and epd_fmvn is 23.
// Moving or inserting a name without changing the enum makes the lookups by code find the wrong
// operation.
const char *const epd_opcode_names[epd_opcode_count] = {
    "acd",  "acn",  "acs",  "am",   "bm",   "c0",   "c1",  "c2",  "c3",          "c4",         "c5",
    "c6",   "c7",   "c8",   "c9",   "cc",   "ce",   "dm",  "draw_accept", "draw_claim", "draw_offer",
    "draw_reject", "eco", "fmvn", "hmvc", "id", "nic", "noop", "pm", "ptp", "pv", "rc", "refcom",
    "refreq", "resign", "sm", "sv", "tcgs", "tcri", "tcsi", "ts", "v0", "v1", "v2", "v3", "v4", "v5",
    "v6", "v7", "v8", "v9"};
// FindRefcomIndex returns positions in this table, so the order is part of its result.
const char *const epd_refcom_names[epd_refcom_count] = {"conclude", "disconnect", "execute", "fault",
                                                        "inform",   "respond",    "reset"};
const char *const epd_refreq_names[epd_refreq_count] = {"fault", "reply", "sign_on", "sign_off"};

// ---------------------------------------------------------------------------
// Records.

int RecordSquareCode(const EpdRecord *record, int square) {
  // Two squares share a byte: square 5 is the high nibble of byte 2, square 4 the low one.
  const int byte = record->board[square >> 1];
  return (square & 1) ? byte >> 4 : byte & 15;
}

void SetRecordSquareCode(EpdRecord *record, int square, int code) {
  u8 &byte = record->board[square >> 1];
  // Keeps the neighbour's nibble and replaces the other. The code must lie in 0-15, because for an
  // even square it is not masked and a larger value would spill into the odd square.
  byte = static_cast<u8>((square & 1) ? (byte & 0x0f) | (code << 4) : (byte & 0xf0) | code);
}

EpdRecord *NewEpdRecord() {
  EpdRecord *record = static_cast<EpdRecord *>(EPDMemoryGrab(sizeof(EpdRecord)));
  // Both nibbles start as empty, which lets ParseBoardField step over empty squares without
  // writing them. Each byte is written twice with the same value.
  for (int square = 0; square < 64; square++) record->board[square >> 1] = kit_empty | (kit_empty << 4);
  record->colour = 2;
  record->castling = 0;
  record->ep_square = -1;
  record->first = record->last = nullptr;
  return record;
}

void FreeEpdRecord(EpdRecord *record) {
  if (!record) return;
  FreeRecordOperations(record);
  ReleaseKitMemory(record);
}

// Takes the head until the list is empty. The record itself stays usable, with its position fields
// unchanged.
void FreeRecordOperations(EpdRecord *record) {
  while (record->first) {
    EpdOperation *operation = record->first;
    UnlinkOperation(record, operation);
    FreeOperation(operation);
  }
}

// Copies the position without the operations. The move counters live in the hmvc and fmvn
// operations, so a copy loaded into the kit gets the defaults 0 and 1.
EpdRecord *CopyRecordFields(const EpdRecord *record) {
  EpdRecord *copy = NewEpdRecord();
  memcpy(copy->board, record->board, sizeof copy->board);
  copy->colour = record->colour;
  copy->castling = record->castling;
  copy->ep_square = record->ep_square;
  return copy;
}

// The pieces come from the kit position, but colour, castling and en passant square come from the
// caller and may differ from the kit's.
EpdRecord *CreateRecordFromBoard(int colour, int castling, int ep_square) {
  EpdRecord *record = NewEpdRecord();
  for (int square = 0; square < 64; square++) SetRecordSquareCode(record, square, kit_position.board[square]);
  record->colour = static_cast<i16>(colour);
  record->castling = static_cast<i16>(castling);
  record->ep_square = static_cast<i16>(ep_square);
  return record;
}

EpdRecord *CreateRecordFromKit() {
  return CreateRecordFromBoard(kit_position.colour, kit_position.castling, kit_position.ep_square);
}

// Decimal value of the first operand of the first operation named opcode.
static long FirstOperandValue(const EpdRecord *record, int code, long absent) {
  // The default covers a missing operation or one without operands. An operand that does not start
  // with a number gives 0 from strtol, not the default.
  const EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  if (!operation || !operation->first) return absent;
  return strtol(operation->first->text, nullptr, 10);
}

void LoadRecordIntoKit(const EpdRecord *record) {
  i16 board[64];
  for (int square = 0; square < 64; square++) {
    const int code = RecordSquareCode(record, square);
    // A nibble can hold values above kit_empty; those load as empty squares.
    board[square] = static_cast<i16>(code <= kit_empty ? code : kit_empty);
  }
  // A record whose colour was never set loads as white to move.
  const int colour = record->colour == kit_black ? kit_black : kit_white;
  // Without hmvc the halfmove clock is 0, and without fmvn the move number is 1.
  SetKitPosition(board, colour, record->castling, record->ep_square,
                 static_cast<i16>(FirstOperandValue(record, epd_hmvc, 0)),
                 static_cast<i16>(FirstOperandValue(record, epd_fmvn, 1)));
}

// ---------------------------------------------------------------------------
// Operations and operands.

EpdOperation *NewOperation() {
  EpdOperation *operation = static_cast<EpdOperation *>(EPDMemoryGrab(sizeof(EpdOperation)));
  operation->opcode = nullptr;
  operation->first = operation->last = nullptr;
  operation->prev = operation->next = nullptr;
  return operation;
}

EpdOperation *NewNamedOperation(const char *opcode) {
  EpdOperation *operation = NewOperation();
  operation->opcode = DuplicateKitString(opcode);
  return operation;
}

EpdOperation *NewOperationByCode(int code) { return NewNamedOperation(epd_opcode_names[code]); }

// A deep copy with the operands in the same order. It belongs to no record until the caller
// appends it.
EpdOperation *CopyOperation(const EpdOperation *operation) {
  EpdOperation *copy = NewOperation();
  if (operation->opcode) copy->opcode = DuplicateKitString(operation->opcode);
  for (const EpdOperand *operand = operation->first; operand; operand = operand->next)
    AppendOperand(copy, CopyOperand(operand));
  return copy;
}

// The operation must already be unlinked, or its record would keep a pointer to released memory.
void FreeOperation(EpdOperation *operation) {
  if (!operation) return;
  ReleaseKitMemory(operation->opcode);
  while (operation->first) {
    EpdOperand *operand = operation->first;
    UnlinkOperand(operation, operand);
    FreeOperand(operand);
  }
  ReleaseKitMemory(operation);
}

// The record takes ownership: FreeEpdRecord will free the operation, so it must not be linked into
// a second record.
void AppendOperation(EpdRecord *record, EpdOperation *operation) {
  LinkAtEnd(record, operation);
}

void UnlinkOperation(EpdRecord *record, EpdOperation *operation) {
  UnlinkNode(record, operation);
}

// Compares case and all, and returns the first match. The parser accepts repeated opcodes, so
// later ones can exist that this does not reach.
EpdOperation *FindOperation(const EpdRecord *record, const char *opcode) {
  for (EpdOperation *operation = record->first; operation; operation = operation->next)
    if (operation->opcode && !strcmp(operation->opcode, opcode)) return operation;
  return nullptr;
}

int CountOperations(const EpdRecord *record) {
  int count = 0;
  for (const EpdOperation *operation = record->first; operation; operation = operation->next) count++;
  return count;
}

// Removes the first match and leaves later duplicates in place; does nothing when there is none.
void RemoveOperationByCode(EpdRecord *record, int code) {
  EpdOperation *operation = FindOperation(record, epd_opcode_names[code]);
  if (!operation) return;
  UnlinkOperation(record, operation);
  FreeOperation(operation);
}

// The new operation is complete before the old one is freed, so text may point into the operand
// being replaced. The result goes to the end of the list and takes its sorted place at the next
// sort.
void SetSymbolOperation(EpdRecord *record, int code, const char *text) {
  EpdOperation *operation = NewOperationByCode(code);
  AppendOperand(operation, NewSymbolOperand(text));
  RemoveOperationByCode(record, code);
  AppendOperation(record, operation);
}

void SetIntegerOperation(EpdRecord *record, int code, long value) {
  EpdOperation *operation = NewOperationByCode(code);
  AppendOperand(operation, NewIntegerOperand(value));
  RemoveOperationByCode(record, code);
  AppendOperation(record, operation);
}

EpdOperand *NewOperand() {
  EpdOperand *operand = static_cast<EpdOperand *>(EPDMemoryGrab(sizeof(EpdOperand)));
  // EPDEncode aborts on this value, so a kind must be set before the operand is encoded.
  operand->kind = -1;
  operand->text = nullptr;
  operand->prev = operand->next = nullptr;
  return operand;
}

EpdOperand *NewSymbolOperand(const char *text) {
  EpdOperand *operand = NewOperand();
  operand->kind = 1;
  operand->text = DuplicateKitString(text);
  return operand;
}

EpdOperand *NewIntegerOperand(long value) {
  // A 64-bit long needs at most 20 characters with its sign, plus the terminator, so 32 is enough.
  char text[32];
  snprintf(text, sizeof text, "%ld", value);
  return NewSymbolOperand(text);
}

EpdOperand *CopyOperand(const EpdOperand *operand) {
  EpdOperand *copy = NewOperand();
  copy->kind = operand->kind;
  if (operand->text) copy->text = DuplicateKitString(operand->text);
  return copy;
}

// The old string is released first, so text must not point into it. The kind stays as it was, and
// a null text leaves the operand without one.
void ReplaceOperandText(EpdOperand *operand, const char *text) {
  ReleaseKitMemory(operand->text);
  operand->text = text ? DuplicateKitString(text) : nullptr;
}

void FreeOperand(EpdOperand *operand) {
  if (!operand) return;
  ReleaseKitMemory(operand->text);
  ReleaseKitMemory(operand);
}

void AppendOperand(EpdOperation *operation, EpdOperand *operand) {
  LinkAtEnd(operation, operand);
}

void UnlinkOperand(EpdOperation *operation, EpdOperand *operand) {
  UnlinkNode(operation, operand);
}

EpdOperand *FindOperand(const EpdOperation *operation, const char *text) {
  for (EpdOperand *operand = operation->first; operand; operand = operand->next)
    if (operand->text && !strcmp(operand->text, text)) return operand;
  return nullptr;
}

int CountOperands(const EpdOperation *operation) {
  int count = 0;
  for (const EpdOperand *operand = operation->first; operand; operand = operand->next) count++;
  return count;
}

// ---------------------------------------------------------------------------
// Sorting: bubble passes over a doubly linked list, relinking neighbours;
// equal texts keep their order.

namespace {

// Lets strcmp work on nodes with no text, which sort ahead of the named ones.
inline const char *SortText(const char *text) { return text ? text : ""; }

// Serves both list levels, since records and operations share the first/last fields and their
// nodes the prev/next fields. "pv", "bm", "am" becomes "bm", "am", "pv" after one pass and "am",
// "bm", "pv" after the second, the most that three nodes need.
template <typename Node, typename Owner>
void BubbleSortList(Owner *owner, const char *(*text_of)(const Node *)) {
  int count = 0;
  for (Node *node = owner->first; node; node = node->next) count++;
  if (count < 2) return;
  for (int pass = 0; pass < count - 1; pass++) {
    int swapped = 0;
    Node *node = owner->first;
    while (node && node->next) {
      Node *second = node->next;
      // Strictly less, so equal texts are not swapped and keep their order.
      if (strcmp(text_of(second), text_of(node)) < 0) {
        // Relink: prev <-> second <-> node <-> after.
        Node *before = node->prev, *after = second->next;
        // With no node before the pair, the owner's first must move to the new head; likewise last
        // below when the pair ends the list.
        if (before)
          before->next = second;
        else
          owner->first = second;
        if (after)
          after->prev = node;
        else
          owner->last = node;
        second->prev = before;
        second->next = node;
        node->prev = second;
        node->next = after;
        swapped = 1;
      } else {
        // Advance only when nothing was swapped. After a swap node has already moved one place on
        // and is compared with its new neighbour.
        node = second;
      }
    }
    if (!swapped) break;
  }
}

const char *OperationText(const EpdOperation *operation) { return SortText(operation->opcode); }
const char *OperandText(const EpdOperand *operand) { return SortText(operand->text); }

}  // namespace

void SortOperationsByName(EpdRecord *record) { BubbleSortList<EpdOperation>(record, OperationText); }

void SortOperandsByText(EpdOperation *operation) { BubbleSortList<EpdOperand>(operation, OperandText); }

// Operands are sorted for am and bm alone, where they form a set of moves. Elsewhere, as in the
// move line of a pv, their order carries meaning.
void SortRecordOperations(EpdRecord *record) {
  SortOperationsByName(record);
  for (EpdOperation *operation = record->first; operation; operation = operation->next)
    if (operation->opcode && (!strcmp(operation->opcode, "am") || !strcmp(operation->opcode, "bm")))
      SortOperandsByText(operation);
}

// ---------------------------------------------------------------------------
// Parsing.

namespace {

// The cast matters because isspace is undefined for negative char values. The terminator is not a
// blank, so SkipBlanks stops at the end of the text.
inline int IsBlank(char c) { return c && isspace(static_cast<unsigned char>(c)); }
inline void SkipBlanks(const char **p) {
  while (IsBlank(**p)) (*p)++;
}
inline int IsOpcodeChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Copy of the n characters at start.
char *CopySpan(const char *start, size_t n) {
  char *text = static_cast<char *>(EPDMemoryGrab(n + 1));
  memcpy(text, start, n);
  text[n] = 0;
  return text;
}

// Reads from rank 8 down to rank 1, files a to h. In "4P3" the digit moves file to 4, the pawn
// lands there and makes it 5, and the 3 completes 8. On failure the record may be partly filled;
// ParseEpdRecord then frees it.
int ParseBoardField(EpdRecord *record, const char **p) {
  int rank = 7, file = 0;
  for (;; (*p)++) {
    const char c = **p;
    if (!c || IsBlank(c)) break;
    if (c == '/') {
      // A slash is valid only after exactly eight files, and not after the last rank.
      if (file != 8 || rank == 0) return 0;
      rank--;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      if (c - '0' + file > 8) return 0;
      file += c - '0';
    } else if (IsPieceLetter(c)) {
      if (file >= 8) return 0;
      const int kind = IndexOfPieceLetter(c);
      SetRecordSquareCode(record, rank * 8 + file, KitCode(isupper(static_cast<unsigned char>(c)) ? 0 : 1, kind));
      file++;
    } else {
      return 0;
    }
  }
  // A blank must follow, so text that ends after the board is rejected.
  return file == 8 && rank == 0 && IsBlank(**p);
}

int ParseCastlingField(EpdRecord *record, const char **p) {
  if (**p == '-') {
    (*p)++;
    return IsBlank(**p);
  }
  // A letter's index is its castling bit, and the search starts after the last letter found. "Kq"
  // gives 1 | 8 = 9, while "qK" and "KK" fail.
  static const char letters[] = "KQkq";
  int next = 0, any = 0;
  while (**p && !IsBlank(**p)) {
    int found = -1;
    for (int i = next; i < 4; i++)
      if (letters[i] == **p) found = i;
    if (found < 0) return 0;
    record->castling = static_cast<i16>(record->castling | (1 << found));
    next = found + 1;
    any = 1;
    (*p)++;
  }
  return any && IsBlank(**p);
}

int ParseEnPassantField(EpdRecord *record, const char **p) {
  if (**p == '-') {
    (*p)++;
  } else {
    // The file letter is tested first, so the second character is not read when the text has
    // already ended. "e3" becomes 2 * 8 + 4 = 20.
    if (!IsFileLetter(**p) || !IsRankDigit((*p)[1])) return 0;
    record->ep_square = static_cast<i16>(IndexOfRankDigit((*p)[1]) * 8 + IndexOfFileLetter(**p));
    *p += 2;
  }
  // Unlike the earlier fields this one may end the text, since a record needs no operations.
  return !**p || IsBlank(**p);
}

// One operation from its opcode to its ";".
int ParseOperation(EpdRecord *record, const char **p) {
  const char *start = *p;
  while (IsOpcodeChar(**p)) (*p)++;
  if (*p == start) return 0;
  // Rejects an opcode that runs into another character, such as "bm-". Names outside the opcode
  // table are accepted.
  if (**p != ';' && !IsBlank(**p)) return 0;
  EpdOperation *operation = NewOperation();
  operation->opcode = CopySpan(start, static_cast<size_t>(*p - start));
  for (;;) {
    SkipBlanks(p);
    const char c = **p;
    // The text ended before the ";". The operation is not linked to the record yet, so it has to
    // be freed here.
    if (!c) {
      FreeOperation(operation);
      return 0;
    }
    if (c == ';') {
      (*p)++;
      AppendOperation(record, operation);
      return 1;
    }
    EpdOperand *operand = NewOperand();
    if (c == '"') {
      // A quoted operand runs to the next quote, so it may hold blanks and semicolons. There is no
      // escape for a quote inside it, and the quotes are not stored.
      const char *close = strchr(*p + 1, '"');
      if (!close) {
        FreeOperand(operand);
        FreeOperation(operation);
        return 0;
      }
      operand->kind = 0;
      operand->text = CopySpan(*p + 1, static_cast<size_t>(close - (*p + 1)));
      *p = close + 1;
    } else {
      // The current character is neither blank nor ";", so the token has at least one character
      // and the loop moves on.
      const char *begin = *p;
      while (**p && !IsBlank(**p) && **p != ';') (*p)++;
      operand->kind = 1;
      operand->text = CopySpan(begin, static_cast<size_t>(*p - begin));
    }
    AppendOperand(operation, operand);
  }
}

}  // namespace

// A failed step skips the rest and frees the whole record with the operations read so far, so the
// caller gets a full record to free or null.
EpdRecord *ParseEpdRecord(const char *text) {
  EpdRecord *record = NewEpdRecord();
  const char *p = text;
  SkipBlanks(&p);
  int ok = *p && ParseBoardField(record, &p);
  if (ok) {
    SkipBlanks(&p);
    // The blank after the letter is required, so "wb" or text ending at the colour fails.
    ok = IsColourLetter(*p) && IsBlank(p[1]);
    if (ok) {
      record->colour = static_cast<i16>(IndexOfColourLetter(*p));
      p++;
    }
  }
  if (ok) {
    SkipBlanks(&p);
    ok = ParseCastlingField(record, &p);
  }
  if (ok) {
    SkipBlanks(&p);
    ok = ParseEnPassantField(record, &p);
  }
  while (ok) {
    SkipBlanks(&p);
    if (!*p) break;
    ok = ParseOperation(record, &p);
  }
  if (!ok) {
    FreeEpdRecord(record);
    return nullptr;
  }
  SortRecordOperations(record);
  return record;
}

// ---------------------------------------------------------------------------
// Encoding.

char *EPDEncode(EpdRecord *record) {
  // Reorders the caller's record in place, which is why the parameter is not const. The same set
  // of distinct opcodes gives the same text whatever order they were added in.
  SortRecordOperations(record);
  KitText text;
  BeginKitText(&text);
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const int code = RecordSquareCode(record, rank * 8 + file);
      // Codes from kit_empty up count as empty, as in LoadRecordIntoKit, so the piece tables are
      // read with lower codes alone.
      if (code >= kit_empty) {
        empty++;
        continue;
      }
      // Writes the pending run of empty squares before the piece; the same test after the loop
      // writes a run that reaches the h file.
      if (empty) AddKitChar(&text, static_cast<char>('0' + empty));
      empty = 0;
      const char letter = kit_piece_letters[kit_kind_of_code[code]];
      AddKitChar(&text, kit_colour_of_code[code] == kit_white ? letter : static_cast<char>(tolower(letter)));
    }
    if (empty) AddKitChar(&text, static_cast<char>('0' + empty));
    if (rank) AddKitChar(&text, '/');
  }
  AddKitChar(&text, ' ');
  // An unset colour is written as white, in line with LoadRecordIntoKit.
  AddKitChar(&text, record->colour == kit_black ? 'b' : 'w');
  AddKitChar(&text, ' ');
  // Bits above the low four are ignored, so the field is "-" exactly when no letter follows.
  if (!(record->castling & 15)) AddKitChar(&text, '-');
  for (int bit = 0; bit < 4; bit++)
    if (record->castling & (1 << bit)) AddKitChar(&text, "KQkq"[bit]);
  AddKitChar(&text, ' ');
  if (record->ep_square < 0 || record->ep_square > 63) {
    AddKitChar(&text, '-');
  } else {
    AddKitChar(&text, kit_file_letters[record->ep_square & 7]);
    AddKitChar(&text, kit_rank_chars[record->ep_square >> 3]);
  }
  for (const EpdOperation *operation = record->first; operation; operation = operation->next) {
    AddKitChar(&text, ' ');
    AddKitText(&text, operation->opcode ? operation->opcode : "");
    for (const EpdOperand *operand = operation->first; operand; operand = operand->next) {
      AddKitChar(&text, ' ');
      const char *value = operand->text ? operand->text : "";
      // The kind decides the quotes, so a string operand reads back as a string and "bm e4;" stays
      // bare.
      if (operand->kind == 0) {
        AddKitChar(&text, '"');
        AddKitText(&text, value);
        AddKitChar(&text, '"');
      } else if (operand->kind == 1) {
        AddKitText(&text, value);
      } else {
        AbortOnSwitchFault();
      }
    }
    AddKitChar(&text, ';');
  }
  return FinishKitText(&text);
}

// The temporary record has no operations, so the text holds just the four position fields, without
// move counters.
char *EncodeKitPosition(int colour, int castling, int ep_square) {
  EpdRecord *record = CreateRecordFromBoard(colour, castling, ep_square);
  char *text = EPDEncode(record);
  FreeEpdRecord(record);
  return text;
}

char *EncodeCurrentKitPosition() {
  return EncodeKitPosition(kit_position.colour, kit_position.castling, kit_position.ep_square);
}

int FindRefcomIndex(const char *text) {
  for (int i = 0; i < epd_refcom_count; i++)
    if (!strcmp(epd_refcom_names[i], text)) return i;
  return -1;
}

// Gives -1 for a null record, no refcom, a missing operand and an unknown word alike; the caller
// cannot tell these apart. Operands after the first are ignored.
int GetRecordRefcom(const EpdRecord *record) {
  if (!record) return -1;
  const EpdOperation *operation = FindOperation(record, epd_opcode_names[epd_refcom]);
  if (!operation || !operation->first || !operation->first->text) return -1;
  return FindRefcomIndex(operation->first->text);
}
