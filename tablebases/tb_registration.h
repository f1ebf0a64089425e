// Finding the table files on a path list, checking them, and the material
// signatures that lead a probe to its table.
#pragma once
#include "core/types.h"

// Compressed parts opened by all set-ups so far.
extern u64 compressed_files_opened;

// (Re)registers every table found on the path list ("a;b,c"); the largest
// number of men among the tables found (6, 5, 4, 3 or 0).
int SetUpTablebases(const char *path_list);
bool RegisterTableSide(const char *directory, int table, int slot);
bool RegisterTableFile(const char *directory, int table, int slot, int part);
// Fatal when a file's entry count does not fit the table.
void CheckTableFileSize(int table, int slot, int part, u64 count, const char *path);
// Number of parts a slot's files are split into.
int TablePartCount(int table, int slot);

// Signature trie: ten counts (pawns, knights, bishops, rooks, queens of the
// first side, then of the second side) to a signed table number; negative
// means the table with the colours exchanged, 0 no table.
void InitSignatureTrie();
intptr_t *NewSignatureNode(int m, int levels);
bool InsertSignature(int number, const int counts[10]);
int LookupSignature(const int counts[10]);
bool RegisterTableSignature(int table);
void ParseTableName(int counts[10], const char *name);
const char *CountPieceLetters(int counts[5], const char *text);

void CloseAllTableFiles();
// Forgets a part that failed during reads until the next set-up; its path
// when this call forgot it, null when it was gone already.
const char *RetireTablePart(int table, int slot, int part);

// The pool of decoder contexts, one per search thread the build allows.
struct DecoderContext;
DecoderContext *TakeDecoderContext();
void ReturnDecoderContext(DecoderContext *context);
