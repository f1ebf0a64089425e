/*
 * Implements the platform interface with POSIX calls, plus Linux's /proc and /sys for the
 * program's path and the memory nodes. Failures come back as return values, and nothing is printed
 * here. Shell lines and the speech program both run through RunProgram, which forks, executes and
 * waits. A new thread receives its entry and argument in a heap block that it frees itself, and
 * one list parser serves both node numbers and processor numbers.
 */
#include "platform/platform.h"
#include <cstdlib>
#include <ctime>

uint32_t clock_cs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 345,000,000 ns give 1200 + 34 = 1234. The cast wraps after about 497 days, and
  // unsigned 32-bit differences stay right across the wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 100u + static_cast<uint64_t>(now.tv_nsec) / 10000000u);
}

uint32_t cpu_clock_cs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 100u + static_cast<uint64_t>(now.tv_nsec) / 10000000u);
}

void *AllocateAligned(size_t bytes, size_t alignment) {
  void *memory = nullptr;
  // A request for 0 bytes becomes one alignment unit, because posix_memalign may answer null for
  // size 0 and that would look like a failure.
  if (posix_memalign(&memory, alignment, bytes ? bytes : alignment) != 0) return nullptr;
  return memory;
}

void FreeAligned(void *memory) { free(memory); }

// ANSI escapes stand in for the console attributes white-on-black reversed.
const char *ReverseVideoText() { return "\033[7m"; }
const char *NormalVideoText() { return "\033[0m"; }

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int DescriptorIsTerminal(int fd) { return isatty(fd) ? 1 : 0; }

int DescriptorReadable(int fd) {
  pollfd entry;
  entry.fd = fd;
  entry.events = POLLIN;
  entry.revents = 0;
  int ready;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return 1;  // a broken descriptor counts as input: the reader meets the error
  // A hang-up or an error counts as readable because read() then returns at once with the end or
  // the error.
  return (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ? 1 : 0;
}

long ReadDescriptor(int fd, char *buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

void IgnoreBrokenPipeSignal() { signal(SIGPIPE, SIG_IGN); }
void IgnoreInterruptSignal() { signal(SIGINT, SIG_IGN); }

// The child gets the process's standard output, and standard input only
// when it is a terminal: a command must not eat lines of a piped session.
static int RunProgram(const char *path, char *const argv[], int wait_for_it) {
  // Text still in the stdio buffers goes out first, so that it appears before anything the child
  // prints.
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!isatty(0)) {
      int null_fd = open("/dev/null", O_RDONLY);
      if (null_fd >= 0) {
        dup2(null_fd, 0);
        close(null_fd);
      }
    }
    // Ignored signals stay ignored across execv, so the defaults are put back; otherwise the
    // command would inherit this process's SIG_IGN settings.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execv(path, argv);
    // Reached only when execv fails. _exit leaves out the exit handlers and stdio buffers copied
    // from the parent; 127 is also the shell's status for a command not found.
    _exit(127);
  }
  if (!wait_for_it) return 0;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunShellLine(const char *text) {
  char shell[] = "/bin/sh", dash_c[] = "-c";
  char *argv[] = {shell, dash_c, const_cast<char *>(text), nullptr};
  return RunProgram("/bin/sh", argv, 1);
}

void StartSpeechProgram(const char *word) {
  static const char speaker[] = "./Speak.exe";
  if (access(speaker, X_OK) != 0) return;
  char program[] = "./Speak.exe";
  char *argv[] = {program, const_cast<char *>(word), nullptr};
  RunProgram(speaker, argv, 1);
}

FILE *CreateNewFile(const char *path, int read_back, int *exists) {
  // O_EXCL makes the test for an existing name and the creation one step, so no other process can
  // slip a file in between.
  int fd = open(path, (read_back ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL, 0644);
  *exists = fd < 0 && errno == EEXIST;
  if (fd < 0) return nullptr;
  FILE *file = fdopen(fd, read_back ? "w+" : "w");
  // Without a FILE nothing else owns the descriptor, so it is closed here.
  if (!file) close(fd);
  return file;
}

int FileReadable(const char *path) { return access(path, R_OK) == 0 ? 1 : 0; }

bool ExecutableDirectory(char *directory, size_t size) {
  char path[4096];
  // readlink adds no terminator; one byte is held back for the zero written below.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = 0;
  char *slash = strrchr(path, '/');
  // Cutting at the last slash turns "/opt/chess/engine" into "/opt/chess".
  if (!slash) return false;
  *slash = 0;
  if (strlen(path) + 1 > size) return false;
  snprintf(directory, size, "%s", path);
  return true;
}

int DescriptorIsDirectory(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? 1 : 0;
}

// An inode number is unique only within its device, so both are kept.
int ReadFileIdentity(int fd, FileIdentity *identity) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 0;
  *identity = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  return 1;
}

int SameOpenFile(int fd_a, int fd_b) {
  struct stat a, b;
  if (fstat(fd_a, &a) != 0 || fstat(fd_b, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

// --- Threads and processors ------------------------------------------------
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <cstring>

namespace {

struct ThreadStart {
  void (*entry)(int);
  int argument;
};

void *RunThreadStart(void *data) {
  // Copied and freed before the call, since entry may run for as long as the program does.
  ThreadStart start = *static_cast<ThreadStart *>(data);
  free(data);
  start.entry(start.argument);
  return nullptr;
}

void MaskToSet(ProcessorMask mask, cpu_set_t *set) {
  CPU_ZERO(set);
  for (int cpu = 0; cpu < 64; cpu++)
    if (mask & (1ull << cpu)) CPU_SET(cpu, set);
}

// "0-3,8,10-11" into a mask; processors beyond 63 are left out.
ProcessorMask ParseProcessorList(const char *text) {
  // The example above gives 0xD0F: bits 0 to 3, 8, 10 and 11. Parsing stops at the first character
  // that fits no number, range or comma, such as the newline ending a system file, and keeps what
  // was read so far.
  ProcessorMask mask = 0;
  const char *p = text;
  while (*p) {
    char *end;
    long first = strtol(p, &end, 10);
    if (end == p) break;
    long last = first;
    p = end;
    if (*p == '-') {
      last = strtol(p + 1, &end, 10);
      if (end == p + 1) break;
      p = end;
    }
    // The bound of 64 also keeps the shift defined and a huge range short.
    for (long cpu = first; cpu <= last && cpu < 64; cpu++)
      if (cpu >= 0) mask |= 1ull << cpu;
    if (*p != ',') break;
    p++;
  }
  return mask;
}

int ReadTextFile(const char *path, char *text, size_t size) {
  FILE *file = fopen(path, "r");
  if (!file) return 0;
  size_t got = fread(text, 1, size - 1, file);
  fclose(file);
  text[got] = 0;
  return 1;
}

}  // namespace

int StartBoundThread(void (*entry)(int), int argument, ProcessorMask mask) {
  // On the heap because this function may return before the new thread has read it.
  ThreadStart *start = static_cast<ThreadStart *>(malloc(sizeof(ThreadStart)));
  if (!start) return ENOMEM;
  start->entry = entry;
  start->argument = argument;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (mask) {
    cpu_set_t set;
    MaskToSet(mask, &set);
    // Set in the attributes rather than after creation, so the thread is bound before it runs any
    // of entry.
    pthread_attr_setaffinity_np(&attributes, sizeof set, &set);
  }
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, RunThreadStart, start);
  pthread_attr_destroy(&attributes);
  // No thread exists to free the block in this case.
  if (error) free(start);
  return error;
}

ProcessorMask ThreadProcessorMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set)) return 0;
  ProcessorMask mask = 0;
  for (int cpu = 0; cpu < 64; cpu++)
    if (CPU_ISSET(cpu, &set)) mask |= 1ull << cpu;
  return mask;
}

int SetThreadProcessorMask(ProcessorMask mask) {
  // An empty mask is refused, so handing back the 0 of a failed ThreadProcessorMask changes
  // nothing.
  if (!mask) return 0;
  cpu_set_t set;
  MaskToSet(mask, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

int CurrentProcessor() { return sched_getcpu(); }

int OnlineProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

int ReadNumaNodes(ProcessorMask *masks, int max_nodes) {
  char text[4096];
  if (!ReadTextFile("/sys/devices/system/node/online", text, sizeof text)) return -1;
  ProcessorMask online = ParseProcessorList(text);  // node numbers, read as a list
  if (!online) return -1;
  // The highest set bit: nodes "0-1" give mask 3 with 62 leading zeros, so 63 - 62 = 1. The
  // builtin is undefined for 0, which the test above rules out.
  int highest = 63 - __builtin_clzll(online);
  if (highest >= max_nodes) highest = max_nodes - 1;
  for (int node = 0; node <= highest; node++) {
    char path[96];
    snprintf(path, sizeof path, "/sys/devices/system/node/node%d/cpulist", node);
    // A node number missing from the list, such as 1 in "0,2", has no file to read and gets an
    // empty mask.
    masks[node] = ReadTextFile(path, text, sizeof text) ? ParseProcessorList(text) : 0;
  }
  return highest;
}

void *AllocateCommittedMemory(size_t bytes) {
  void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // Touching every page here places it on the node of the calling thread.
  memset(memory, 0, bytes);
  return memory;
}

// munmap needs the length, so bytes must be the size given to AllocateCommittedMemory.
void FreeCommittedMemory(void *memory, size_t bytes) {
  if (memory) munmap(memory, bytes);
}

// Call it right after the failure, before another call changes errno. A zero becomes 1, so the
// answer never reads as success.
int LastSystemError() { return errno ? errno : 1; }

void YieldProcessor() { sched_yield(); }
