// The input layer: one stream, pending text, the current line and its words.
#pragma once
#include <cstdio>

constexpr int input_line_size = 4096;
constexpr int arg_word_limit = 512;
constexpr int arg_word_size = 128;

extern FILE *input_stream;
extern char input_line[input_line_size];
extern char *arg_words[arg_word_limit];  // each arg_word_size bytes, allocated by main
extern int arg_count;
// Set once the end of standard input has been read; the session then ends.
extern int standard_input_ended;
// Set while "test", "annotate" and "epdpfga" run: from a script (not a
// terminal, no interface) their searches then read no input, and neither
// a queued line nor the end of the input stops them.
extern int command_runs_to_end;
// Holds command_runs_to_end on while a command runs (restored after, so
// that a command inside another keeps the outer one's setting).
struct CommandRunsToEnd {
  int saved = command_runs_to_end;
  CommandRunsToEnd() { command_runs_to_end = 1; }
  ~CommandRunsToEnd() { command_runs_to_end = saved; }
};

// Points arg_words at their fixed buffers (once; later calls do nothing).
void AllocateArgWords();
bool RefillInputBuffer();
// wait 1 blocks until a line is whole. Results: 1 a line was taken; 0 no
// whole line yet (polling only); -1 the stream ended: in the waiting form
// any stream (a command file then gives way to standard input), in the
// polling form only standard input.
int FetchInputLine(int wait, char *line);
int PollInputAvailable();
// One character of the input stream, from the same buffer as the lines
// (blocking until one arrives); -1 at the end of the stream.
int FetchInputChar();
int SplitIntoArguments(const char *line, char **words, const char *delimiters);
int CountSlashes(const char *text);

// Where command lines come from. Lines of command files may run "!" shell
// lines; a stream that is not registered here is a data file.
enum CommandFileKind { command_file_rc = 1, command_file_input = 2 };
// Makes the opened file the input stream (closing a command file it
// replaces); standard input's unread text waits until the input returns to it.
void BeginCommandFile(FILE *file, int kind);
// Closes a command file and gives the input back to standard input, with
// the text that standard input had already delivered.
void ReturnToStandardInput();
// The command files (the rc file included) entered since the input last
// came from standard input: whether the open file is one of them, and how
// many there were. "input" refuses both a repeat and a chain past the limit.
constexpr int command_file_chain_limit = 16;
int CommandFileEntered(int fd);
int CommandFilesInARow();

// Puts a line back in front of the pending text: a line that stopped a
// search is read again by the main loop.
void ReturnLineToInput(const char *line);

// "!" lines run only when the line was fetched from standard input or a
// command file, or marked trusted by its caller (command-line arguments).
void TrustInputLine();
// 1 when input_line is the trusted line; consumed by the call, so command
// lines that commands build and run again are never trusted.
int TakeInputLineTrust();
