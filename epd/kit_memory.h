// The EPD kit's memory, string and fatal-error routines. Every allocation
// failure ends the program, so callers never see a null block.
#pragma once
#include <cstddef>
#include <cstdint>

// The kit keeps its fields in 16-bit words.
typedef int16_t i16;

// Prints "EPD Fatal error: <routine>." on standard error; exit code 1.
[[noreturn]] void AbortOnEpdError(const char *routine);
// "Switch fault detected." first, then the fatal text of the encoder.
[[noreturn]] void AbortOnSwitchFault();

void *EPDMemoryGrab(size_t bytes);  // 1 byte when asked for 0
void ReleaseKitMemory(void *block);  // null is ignored
char *DuplicateKitString(const char *text);
// New heap string of old + c; the old string is freed (null reads as "").
char *AppendKitChar(char *old, char c);
// New heap string of first + second; the first is freed, the second kept.
char *ConcatKitString(char *first, const char *second);

// A heap text that grows as it is written; Finish hands the string over.
struct KitText {
  char *text;
  size_t length;
  size_t capacity;
};
void BeginKitText(KitText *text);
void AddKitChar(KitText *text, char c);
void AddKitText(KitText *text, const char *more);
char *FinishKitText(KitText *text);

// Letter sets of EPD text, compared without regard to case.
int CompareCharsNoCase(char a, char b);  // <0, 0, >0
int IndexOfFileLetter(char c);   // "abcdefgh", -1 absent
int IndexOfRankDigit(char c);    // "12345678"
int IndexOfColourLetter(char c); // "wb"
int IndexOfPieceLetter(char c);  // "PNBRQK"
inline int IsFileLetter(char c) { return IndexOfFileLetter(c) >= 0; }
inline int IsRankDigit(char c) { return IndexOfRankDigit(c) >= 0; }
inline int IsColourLetter(char c) { return IndexOfColourLetter(c) >= 0; }
inline int IsPieceLetter(char c) { return IndexOfPieceLetter(c) >= 0; }

// Doubly linked lists of the kit: an owner with first and last, nodes with
// prev and next.
template <typename Owner, typename Node>
void LinkAtEnd(Owner *owner, Node *node) {
  node->prev = owner->last;
  node->next = nullptr;
  if (owner->last)
    owner->last->next = node;
  else
    owner->first = node;
  owner->last = node;
}

template <typename Owner, typename Node>
void UnlinkNode(Owner *owner, Node *node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    owner->first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    owner->last = node->prev;
  node->prev = node->next = nullptr;
}
