// Checks the operating-system layer through its header alone, on whatever
// system it is built for (the Windows one runs under wine). Run without
// arguments it makes a pipe of the system's own kind and starts itself
// ("check") on the reading end; it writes one line once the checking end
// has found nothing waiting, and closes the pipe once that line was read.
// The two meet through flag files in the current directory.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "platform/platform.h"
#include "platform/table_files.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

int failed = 0;

void Check(const char *name, bool condition) {
  if (!condition) {
    printf("FAIL %s\n", name);
    failed = 1;
  }
}

// Waits (spinning) until ready() holds or limit centiseconds pass.
template <typename Ready>
bool WaitFor(Ready ready, uint32_t limit) {
  uint32_t start = clock_cs();
  while (!ready())
    if (clock_cs() - start > limit) return false;
  return true;
}

void CheckClocks() {
  uint32_t wall = clock_cs();
  Check("wall clock advances", WaitFor([&] { return clock_cs() != wall; }, 200));
  uint32_t cpu = cpu_clock_cs();
  Check("processor clock advances while spinning", WaitFor([&] { return cpu_clock_cs() != cpu; }, 300));
}

void CheckMemory() {
  static const size_t alignments[] = {16, 64, 4096};
  for (size_t alignment : alignments) {
    char *memory = static_cast<char *>(AllocateAligned(1000, alignment));
    Check("aligned allocation", memory && reinterpret_cast<uintptr_t>(memory) % alignment == 0);
    if (memory) {
      memset(memory, 1, 1000);
      FreeAligned(memory);
    }
  }
}

void CheckFiles(const char *directory) {
  char path[512], missing[512];
  snprintf(path, sizeof path, "%s/claimed.txt", directory);
  snprintf(missing, sizeof missing, "%s/no such directory/claimed.txt", directory);
  Check("not readable before", FileReadable(path) == 0);
  int exists = -1;
  FILE *file = CreateNewFile(path, 1, &exists);
  Check("first creation opens it", file != nullptr && exists == 0);
  if (file) {
    char text[8] = "";
    fputs("a\nb", file);
    rewind(file);
    Check("written bytes read back unchanged", fread(text, 1, sizeof text, file) == 3 && memcmp(text, "a\nb", 3) == 0);
    fclose(file);
  }
  file = CreateNewFile(path, 0, &exists);
  Check("second creation finds it taken", file == nullptr && exists == 1);
  // One file under two names, and another file.
  char same_name[512], other_name[512];
  snprintf(same_name, sizeof same_name, "%s/./claimed.txt", directory);
  snprintf(other_name, sizeof other_name, "%s/other.txt", directory);
  FILE *opened[3] = {fopen(path, "r"), fopen(same_name, "r"), CreateNewFile(other_name, 0, &exists)};
  Check("files open", opened[0] && opened[1] && opened[2]);
  if (opened[0] && opened[1] && opened[2]) {
    Check("a file is no directory", DescriptorIsDirectory(fileno(opened[0])) == 0);
    Check("the same file by another name", SameOpenFile(fileno(opened[0]), fileno(opened[1])) == 1);
    Check("another file", SameOpenFile(fileno(opened[0]), fileno(opened[2])) == 0);
  }
  for (FILE *file_open : opened)
    if (file_open) fclose(file_open);
  remove(other_name);
  Check("readable after", FileReadable(path) == 1);
  file = CreateNewFile(missing, 0, &exists);
  Check("creation in a missing directory fails, name not taken", file == nullptr && exists == 0);
  remove(path);
}

// Table files: a path with '\' between directories, 64-bit positions; the
// drive check answers for every drive the system names.
void CheckTableFiles() {
  int exists;
  FILE *file = CreateNewFile("table.bin", 0, &exists);
  Check("table file written", file != nullptr);
  if (!file) return;
  for (int i = 0; i < 1000; i++) fputc(i & 0xff, file);
  fclose(file);
  file = OpenTableFile(".\\table.bin");
  Check("table file opened by a path with a backslash", file != nullptr);
  if (file) {
    Check("table file length", TableFileLength(file) == 1000);
    Check("table file position", SeekTableFile(file, 777) == 0 && fgetc(file) == (777 & 0xff));
    fclose(file);
  }
  remove("table.bin");
  uint32_t drives = drive_probe.logical_drives();
#ifdef _WIN32
  Check("the system names its drives", drives != 0);
#endif
  for (int d = 0; d < 26; d++) {
    if (!(drives & (1u << d))) continue;
    int answer = drive_probe.search_root(static_cast<char>('a' + d));
    Check("a drive answers its search", answer == 0 || answer == drive_not_ready_error);
  }
}

// The program's own directory holds the program.
void CheckProgramDirectory(const char *self) {
  char directory[4096], path[4200];
  Check("program directory", ExecutableDirectory(directory, sizeof directory));
  const char *name = self + strlen(self);
  while (name > self && name[-1] != '/' && name[-1] != '\\') name--;
  snprintf(path, sizeof path, "%s/%s", directory, name);
  Check("the program in its directory", FileReadable(path) == 1);
}

void CheckShell() {
  Check("shell line exit status 3", RunShellLine("exit 3") == 3);
  Check("shell line exit status 0", RunShellLine("exit 0") == 0);
}

std::atomic<int> started_argument{0};
std::atomic<ProcessorMask> started_mask{0};

void NoteStart(int argument) {
  started_mask.store(ThreadProcessorMask());
  started_argument.store(argument);
}

// Binding the calling thread and a new one to the first processor it may use.
void CheckThreads() {
  Check("online processors", OnlineProcessorCount() >= 1);
  ProcessorMask saved = ThreadProcessorMask();
  Check("the thread's mask is read", saved != 0);
  ProcessorMask first = saved & (~saved + 1);
  Check("bound to one processor", first && SetThreadProcessorMask(first) == 1 && ThreadProcessorMask() == first);
  Check("binding undone", SetThreadProcessorMask(saved) == 1 && ThreadProcessorMask() == saved);
  Check("an empty mask binds nothing", SetThreadProcessorMask(0) == 0 && ThreadProcessorMask() == saved);
  Check("a bound thread starts", StartBoundThread(NoteStart, 7, first) == 0);
  Check("it runs with its argument", WaitFor([] { return started_argument.load() == 7; }, 1000));
  Check("it runs on its mask", started_mask.load() == first);
  YieldProcessor();
  ProcessorMask masks[64] = {};
  int highest = ReadNumaNodes(masks, 64);
  // Node layouts differ from machine to machine: only the answer's range is sure.
  Check("node list", highest >= -1 && highest < 64);
  const size_t bytes = 3 << 20;
  unsigned char *memory = static_cast<unsigned char *>(AllocateCommittedMemory(bytes));
  Check("committed memory", memory != nullptr);
  if (memory) {
    size_t nonzero = 0;
    for (size_t i = 0; i < bytes; i++) nonzero += memory[i] != 0;
    Check("committed memory is zeroed", nonzero == 0);
    memset(memory, 0xA5, bytes);
    FreeCommittedMemory(memory, bytes);
  }
}

const char waiting_flag[] = "waiting.flag", read_flag[] = "read.flag";

void RaiseFlag(const char *name) {
  int exists;
  FILE *file = CreateNewFile(name, 0, &exists);
  if (file) fclose(file);
}

// The other end's pipe: empty, then one line, then its end.
void CheckPipe() {
  Check("a pipe is no terminal", DescriptorIsTerminal(0) == 0);
  Check("nothing waits at first", DescriptorReadable(0) == 0);
  RaiseFlag(waiting_flag);
  Check("the line is seen waiting", WaitFor([] { return DescriptorReadable(0) == 1; }, 3000));
  char text[64];
  long got = ReadDescriptor(0, text, sizeof text);
  Check("the line is read", got == 5 && memcmp(text, "line\n", 5) == 0);
  RaiseFlag(read_flag);
  Check("the end is seen waiting", WaitFor([] { return DescriptorReadable(0) == 1; }, 3000));
  Check("the end reads as 0", ReadDescriptor(0, text, sizeof text) == 0);
}

// The feeding end: the line once the other end found nothing waiting.
template <typename Write>
bool Feed(Write write) {
  if (!WaitFor([] { return FileReadable(waiting_flag) == 1; }, 3000)) return false;
  write("line\n", 5);
  return WaitFor([] { return FileReadable(read_flag) == 1; }, 3000);
}

// Starts this program ("check") on the reading end of a new pipe, feeds it
// and closes the pipe; the checking end's exit code.
int CheckOnPipe(const char *self) {
#ifdef _WIN32
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reading, writing;
  if (!CreatePipe(&reading, &writing, &inherit, 0)) return 2;
  SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = reading;
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  char line[1024];
  snprintf(line, sizeof line, "\"%s\" check", self);
  PROCESS_INFORMATION child;
  fflush(stdout);
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) return 2;
  CloseHandle(reading);
  bool fed = Feed([&](const char *text, DWORD size) {
    DWORD written;
    WriteFile(writing, text, size, &written, nullptr);
  });
  CloseHandle(writing);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(child.hProcess, &code);
  return fed ? static_cast<int>(code) : 2;
#else
  int ends[2];
  if (pipe(ends) != 0) return 2;
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[0], 0);
    close(ends[0]);
    close(ends[1]);
    execl(self, self, "check", static_cast<char *>(nullptr));
    _exit(2);
  }
  close(ends[0]);
  bool fed = Feed([&](const char *text, size_t size) {
    if (write(ends[1], text, size) < 0) perror("write");
  });
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return fed && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
#endif
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return CheckOnPipe(argv[0]);
  CheckPipe();
  CheckClocks();
  CheckMemory();
  CheckThreads();
  CheckFiles(".");
  CheckProgramDirectory(argv[0]);
  CheckTableFiles();
  CheckShell();
  printf(failed ? "platform layer: failures\n" : "platform layer: ok\n");
  return failed;
}
