// What the engine needs from the operating system. One implementation per
// system sits beside this header (posix.cpp here).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Monotonic wall clock in centiseconds.
uint32_t clock_cs();
// CPU time of the process in centiseconds (timings of "perf" and "perft").
uint32_t cpu_clock_cs();

void *AllocateAligned(size_t bytes, size_t alignment);
void FreeAligned(void *memory);

// Console attribute changes as inline texts (empty when not on a console).
const char *ReverseVideoText();
const char *NormalVideoText();

// Raw descriptor input. Command text is read only through these, never
// through stdio, so nothing sits unseen in a stdio buffer.
int DescriptorIsTerminal(int fd);
// 1 when a read would not block (text waiting, end of file or a hang-up),
// else 0; never blocks.
int DescriptorReadable(int fd);
// read() retried after interruptions: bytes read, 0 at the end, -1 on error.
long ReadDescriptor(int fd, char *buffer, size_t size);

// A closed output ends the session through the normal path, not by a signal.
void IgnoreBrokenPipeSignal();
// Interfaces send SIGINT to interrupt searches; xboard mode ignores it.
void IgnoreInterruptSignal();

// Runs a "!" line through /bin/sh -c and waits for it; its exit status, or -1.
int RunShellLine(const char *text);
// Starts "./Speak.exe <word>" directly when that program exists; silent otherwise.
void StartSpeechProgram(const char *word);

// Creates a file that must not exist yet (exclusive creation) and opens it
// for writing, or for writing and reading with read_back. Null when it
// cannot; *exists then tells whether the name was already taken.
FILE *CreateNewFile(const char *path, int read_back, int *exists);
// 1 when the path can be opened for reading.
int FileReadable(const char *path);
// The directory of the running program, without a trailing '/'; false
// when the system does not tell.
bool ExecutableDirectory(char *directory, size_t size);
// 1 when the descriptor is open on a directory.
int DescriptorIsDirectory(int fd);
// 1 when both descriptors are open on the same file (by any name).
int SameOpenFile(int fd_a, int fd_b);
