/*
 * Supplies the kit's heap blocks, growing strings, fatal exits and letter lookups. Blocks come
 * from EPDMemoryGrab, which ends the program rather than return null, and go back through
 * ReleaseKitMemory. Longer texts are built in a KitText by Begin, then Add calls, then Finish,
 * which passes ownership of the string to the caller.
 */
#include "epd/kit_memory.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

void AbortOnEpdError(const char *routine) {
  // Normal output is flushed first so that it appears before the error text when both streams
  // share a terminal.
  fflush(stdout);
  fprintf(stderr, "EPD Fatal error: %s.\n", routine);
  fflush(stderr);
  exit(1);
}

void AbortOnSwitchFault() {
  fprintf(stderr, "Switch fault detected.\n");
  AbortOnEpdError("EPDEncode");
}

void *EPDMemoryGrab(size_t bytes) {
  // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
  // requested.
  void *block = malloc(bytes ? bytes : 1);
  if (!block) AbortOnEpdError("EPDMemoryGrab");
  return block;
}

void ReleaseKitMemory(void *block) { free(block); }

char *DuplicateKitString(const char *text) {
  const size_t length = strlen(text);
  char *copy = static_cast<char *>(EPDMemoryGrab(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

char *AppendKitChar(char *old, char c) {
  const size_t length = old ? strlen(old) : 0;
  char *text = static_cast<char *>(EPDMemoryGrab(length + 2));
  if (length) memcpy(text, old, length);
  text[length] = c;
  text[length + 1] = 0;
  ReleaseKitMemory(old);
  return text;
}

char *ConcatKitString(char *first, const char *second) {
  KitText text;
  BeginKitText(&text);
  if (first) AddKitText(&text, first);
  if (second) AddKitText(&text, second);
  // The first string is released only after both have been copied, so both arguments may even be
  // the same string.
  ReleaseKitMemory(first);
  return FinishKitText(&text);
}

void BeginKitText(KitText *text) {
  text->capacity = 64;
  text->length = 0;
  text->text = static_cast<char *>(EPDMemoryGrab(text->capacity));
  text->text[0] = 0;
}

// Capacity counts the terminating zero and length does not. With 60 characters in 64 bytes, adding
// 10 needs 71, so the block doubles to 128. Doubling keeps the total copying in proportion to the
// final length.
static void ReserveKitText(KitText *text, size_t more) {
  if (text->length + more + 1 <= text->capacity) return;
  size_t capacity = text->capacity * 2;
  while (capacity < text->length + more + 1) capacity *= 2;
  char *grown = static_cast<char *>(EPDMemoryGrab(capacity));
  memcpy(grown, text->text, text->length + 1);
  ReleaseKitMemory(text->text);
  text->text = grown;
  text->capacity = capacity;
}

void AddKitChar(KitText *text, char c) {
  ReserveKitText(text, 1);
  text->text[text->length++] = c;
  text->text[text->length] = 0;
}

// The added text must not lie inside this buffer, because growing frees the old block before the
// copy.
void AddKitText(KitText *text, const char *more) {
  const size_t length = strlen(more);
  ReserveKitText(text, length);
  memcpy(text->text + text->length, more, length + 1);
  text->length += length;
}

// Afterwards the KitText holds no block, and BeginKitText must run before it is written again.
char *FinishKitText(KitText *text) {
  char *done = text->text;
  text->text = nullptr;
  text->length = text->capacity = 0;
  return done;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes are compared as unsigned, so those above 127 sort after the letters even where char is
// signed.
int CompareCharsNoCase(char a, char b) {
  return static_cast<unsigned char>(LowerAscii(a)) - static_cast<unsigned char>(LowerAscii(b));
}

static int IndexInSet(const char *set, char c) {
  if (!c) return -1;
  for (int i = 0; set[i]; i++)
    if (!CompareCharsNoCase(set[i], c)) return i;
  return -1;
}

int IndexOfFileLetter(char c) { return IndexInSet("abcdefgh", c); }
int IndexOfRankDigit(char c) { return IndexInSet("12345678", c); }
int IndexOfColourLetter(char c) { return IndexInSet("wb", c); }
// The index is also the piece kind used by the code tables: 'n' or 'N' gives 1 and 'K' gives 5.
int IndexOfPieceLetter(char c) { return IndexInSet("PNBRQK", c); }
