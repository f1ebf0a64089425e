// Message output with a class mask, number/score/time text, board displays.
#pragma once
#include <cstdio>
#include "core/board.h"

extern int display_mask;  // one bit per output class; 4095 always shows
extern FILE *log_file;    // may be absent
extern int ansi_mode;

void EmitMessage(int message_class, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The way out after a fatal error, installed by the program at start-up
// (ShutDownProgram: threads stopped, files closed). Without it the process
// simply exits with the code.
extern void (*fatal_exit_handler)(int code);
[[noreturn]] void ExitAfterFatalError(int code);

const char *FormatNodeCount(u64 n);
const char *FormatElapsedTime(u32 cs);
const char *FormatShortTime(u32 cs);
const char *FormatHoursMinutes(u32 cs);
const char *FormatMemorySize(u64 bytes, int binary);
const char *FormatScoreText(int score, int side_wtm);
const char *FormatKibitzScore(int score, int side_wtm);
void ShowBoardText(FILE *stream, const BoardState *position);
void ShowBitboardPair(u64 a, u64 b);
void ShowMoveFields(const char *label, PackedMove move);
const char *BeginReverseVideo();
const char *EndReverseVideo();
