// What the engine needs from the operating system. Each header of this
// folder has one implementation per system beside it: *posix.cpp for POSIX
// systems, *windows.cpp for Windows.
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

// Console attribute changes as inline texts; empty where the console takes
// them only by a call, which is then made at once, or is no console.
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

// Runs a "!" line through the system's shell (/bin/sh -c, the command
// processor on Windows) and waits for it; its exit status, or -1.
int RunShellLine(const char *text);
// Starts "./Speak.exe <word>" directly when that program exists and waits for
// it; silent otherwise.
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
// What tells an open file from every other, whatever its name: kept to
// recognise a file opened again later. 1 when the system tells it.
struct FileIdentity {
  uint64_t volume, index;
};
int ReadFileIdentity(int fd, FileIdentity *identity);
inline bool SameFileIdentity(const FileIdentity &a, const FileIdentity &b) {
  return a.volume == b.volume && a.index == b.index;
}

// --- Threads and processors ------------------------------------------------
// Processor masks are 64-bit: processors numbered 64 and above are never
// named in a mask (threads bound to a mask stay on the first 64).
typedef uint64_t ProcessorMask;

// Starts a detached thread running entry(argument). A nonzero mask binds the
// thread to those processors before it runs any of entry. 0 on success,
// else the system's error code.
int StartBoundThread(void (*entry)(int), int argument, ProcessorMask mask);
// The calling thread's processor mask (0 when it cannot be read) and a new
// one for it (1 when set). Restoring the mask read earlier undoes a binding.
ProcessorMask ThreadProcessorMask();
int SetThreadProcessorMask(ProcessorMask mask);
// Processor the calling thread runs on now, -1 when unknown.
int CurrentProcessor();
int OnlineProcessorCount();
// The system's memory nodes from its node list: fills masks[0..highest] and
// answers the highest node number, or -1 when the system reports no nodes.
int ReadNumaNodes(ProcessorMask *masks, int max_nodes);
// Memory taken from the system, committed and zeroed by the calling thread
// (so its pages come from that thread's node); null on failure.
void *AllocateCommittedMemory(size_t bytes);
void FreeCommittedMemory(void *memory, size_t bytes);
int LastSystemError();

// Data one thread writes often and others read goes on lines of its own.
constexpr int cache_line_bytes = 64;

// Spin-wait hint: one pause instruction.
inline void CpuPause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}
// Gives the processor to another ready thread; does not sleep.
void YieldProcessor();
