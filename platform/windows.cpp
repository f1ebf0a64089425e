#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <conio.h>
#include <csignal>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <windows.h>

namespace {

// Files, and the standard streams too, carry exactly the bytes the program
// writes: lines end in a bare newline, as on every other system, and a
// Ctrl-Z inside piped input is a character rather than the end.
struct BinaryStreams {
  BinaryStreams() {
    _fmode = _O_BINARY;
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
} binary_streams;

HANDLE DescriptorHandle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int IsConsole(HANDLE handle, DWORD *mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, mode);
}

}  // namespace

// The tick count in milliseconds, taken from the 64-bit counter: the 32-bit
// one wraps after 49.7 days at a point that is no wrap of the centisecond
// clock, so differences across it would come out wrong.
uint32_t clock_cs() { return static_cast<uint32_t>(GetTickCount64() / 10u); }

uint32_t cpu_clock_cs() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  // FILETIME counts 100-nanosecond units.
  uint64_t used = (static_cast<uint64_t>(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
                  (static_cast<uint64_t>(user.dwHighDateTime) << 32 | user.dwLowDateTime);
  return static_cast<uint32_t>(used / 100000u);
}

void *AllocateAligned(size_t bytes, size_t alignment) { return _aligned_malloc(bytes ? bytes : alignment, alignment); }

void FreeAligned(void *memory) { _aligned_free(memory); }

// Consoles of Windows 10 and later take a terminal's escapes, placed in the
// text like anywhere else. Older ones take colours only by a call, made at
// once (after what was printed before is out), and the inline text is then
// empty. Output that is no console gets no colours at all.
namespace {

enum ConsoleColours { colours_unknown, colours_none, colours_escapes, colours_by_call };

ConsoleColours ColourKind(HANDLE *output) {
  static ConsoleColours kind = colours_unknown;
  *output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (kind == colours_unknown) {
    DWORD mode;
    if (!IsConsole(*output, &mode))
      kind = colours_none;
    else if (SetConsoleMode(*output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
      kind = colours_escapes;
    else
      kind = colours_by_call;
  }
  return kind;
}

const char *ConsoleColour(const char *escape, WORD attribute) {
  HANDLE output;
  switch (ColourKind(&output)) {
    case colours_escapes:
      return escape;
    case colours_by_call:
      fflush(stdout);
      SetConsoleTextAttribute(output, attribute);
      return "";
    default:
      return "";
  }
}

}  // namespace

const char *ReverseVideoText() {
  return ConsoleColour("\033[7m", BACKGROUND_INTENSITY | BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE);
}

const char *NormalVideoText() { return ConsoleColour("\033[0m", FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE); }

int DescriptorIsTerminal(int fd) {
  DWORD mode;
  return IsConsole(DescriptorHandle(fd), &mode) ? 1 : 0;
}

// A console in line mode hands out nothing before the Enter key: a read
// would block until a key-down carriage return is queued. Window and mouse
// events are switched off at the first look so that they do not pile up
// in front of the keys.
static int ConsoleLineWaiting(HANDLE console, DWORD mode) {
  static int console_prepared = 0;
  if (!console_prepared) {
    console_prepared = 1;
    DWORD quiet = mode & ~static_cast<DWORD>(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
    if (quiet != mode) SetConsoleMode(console, quiet);
  }
  if (!(mode & ENABLE_LINE_INPUT)) return _kbhit() ? 1 : 0;
  DWORD queued = 0;
  if (!GetNumberOfConsoleInputEvents(console, &queued)) return 1;
  if (queued == 0) return 0;
  INPUT_RECORD events[256];
  DWORD seen = 0;
  if (!PeekConsoleInputA(console, events, sizeof events / sizeof events[0], &seen)) return 1;
  for (DWORD i = 0; i < seen; i++) {
    const INPUT_RECORD &event = events[i];
    if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown && event.Event.KeyEvent.uChar.AsciiChar == '\r')
      return 1;
  }
  // A queue longer than the look holds a line somewhere, most likely.
  return seen < queued ? 1 : 0;
}

static long ReadOnce(int fd, char *buffer, size_t size) {
  unsigned count = size > 0x10000000u ? 0x10000000u : static_cast<unsigned>(size);
  int got = _read(fd, buffer, count);
  // The writer of a pipe going away is the end of the input, not an error.
  if (got < 0 && GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return got;
}

// A pipe that cannot be asked how much waits in it (wine hands the host
// system's pipes over as such) is read ahead by a thread of its own into a
// buffer, which then answers both questions. One such descriptor at most:
// standard input.
namespace {

struct ReadAhead {
  int fd = -1;
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;
  char text[1 << 16];
  size_t length = 0;
  int ended = 0;  // 1 at the end of the input, -1 after a read error
} read_ahead;

constexpr size_t read_ahead_chunk = 4096;

unsigned __stdcall ReadAheadLoop(void *) {
  char chunk[read_ahead_chunk];
  for (;;) {
    EnterCriticalSection(&read_ahead.lock);
    while (read_ahead.length + sizeof chunk > sizeof read_ahead.text)
      SleepConditionVariableCS(&read_ahead.changed, &read_ahead.lock, INFINITE);
    LeaveCriticalSection(&read_ahead.lock);
    long got = ReadOnce(read_ahead.fd, chunk, sizeof chunk);
    EnterCriticalSection(&read_ahead.lock);
    if (got > 0) {
      memcpy(read_ahead.text + read_ahead.length, chunk, static_cast<size_t>(got));
      read_ahead.length += static_cast<size_t>(got);
    } else {
      read_ahead.ended = got == 0 ? 1 : -1;
    }
    WakeAllConditionVariable(&read_ahead.changed);
    LeaveCriticalSection(&read_ahead.lock);
    if (got <= 0) return 0;
  }
}

// 1 when fd is read ahead (started now if asked and none is yet).
int ReadsAhead(int fd, bool start) {
  if (read_ahead.fd == fd) return 1;
  if (!start || read_ahead.fd >= 0) return 0;
  InitializeCriticalSection(&read_ahead.lock);
  InitializeConditionVariable(&read_ahead.changed);
  read_ahead.fd = fd;
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReadAheadLoop, nullptr, 0, nullptr));
  if (!thread) {
    read_ahead.fd = -1;
    DeleteCriticalSection(&read_ahead.lock);
    return 0;
  }
  CloseHandle(thread);
  return 1;
}

int ReadAheadWaiting() {
  EnterCriticalSection(&read_ahead.lock);
  int waiting = read_ahead.length > 0 || read_ahead.ended;
  LeaveCriticalSection(&read_ahead.lock);
  return waiting;
}

long TakeReadAhead(char *buffer, size_t size) {
  EnterCriticalSection(&read_ahead.lock);
  while (read_ahead.length == 0 && !read_ahead.ended)
    SleepConditionVariableCS(&read_ahead.changed, &read_ahead.lock, INFINITE);
  long result = read_ahead.ended < 0 ? -1 : 0;
  if (read_ahead.length > 0) {
    size_t taken = size < read_ahead.length ? size : read_ahead.length;
    memcpy(buffer, read_ahead.text, taken);
    memmove(read_ahead.text, read_ahead.text + taken, read_ahead.length - taken);
    read_ahead.length -= taken;
    result = static_cast<long>(taken);
    WakeAllConditionVariable(&read_ahead.changed);
  }
  LeaveCriticalSection(&read_ahead.lock);
  return result;
}

}  // namespace

int DescriptorReadable(int fd) {
  if (ReadsAhead(fd, false)) return ReadAheadWaiting();
  HANDLE handle = DescriptorHandle(fd);
  if (handle == INVALID_HANDLE_VALUE) return 1;  // the reader meets the error
  DWORD mode;
  if (IsConsole(handle, &mode)) return ConsoleLineWaiting(handle, mode);
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return available > 0 ? 1 : 0;
    // A broken pipe: the reader finds the end.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 1;
    return ReadsAhead(fd, true) ? ReadAheadWaiting() : 1;
  }
  return 1;  // a disk file or a device never keeps a read waiting
}

long ReadDescriptor(int fd, char *buffer, size_t size) {
  if (ReadsAhead(fd, false)) return TakeReadAhead(buffer, size);
  return ReadOnce(fd, buffer, size);
}

// Writes into a closed pipe fail with an error here; no signal ends the program.
void IgnoreBrokenPipeSignal() {}
void IgnoreInterruptSignal() { signal(SIGINT, SIG_IGN); }

// Adds one argument to a command line so that the runtime of the started
// program splits it back into the same text.
static void AppendArgument(char *line, size_t size, const char *argument) {
  size_t at = strlen(line);
  auto put = [&](char c) {
    if (at + 1 < size) line[at++] = c;
  };
  if (at) put(' ');
  put('"');
  size_t backslashes = 0;
  for (const char *c = argument; *c; c++) {
    if (*c == '\\') {
      backslashes++;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    for (size_t i = 0; i < (*c == '"' ? 2 * backslashes + 1 : backslashes); i++) put('\\');
    backslashes = 0;
    put(*c);
  }
  for (size_t i = 0; i < 2 * backslashes; i++) put('\\');
  put('"');
  line[at] = 0;
}

// The child gets the process's standard output, and standard input only
// when it is a console: a command must not eat lines of a piped session.
// The exit code when waited for, 0 when only started, -1 when it cannot start.
static int RunProgram(const char *application, char *command_line, int wait_for_it) {
  fflush(stdout);
  fflush(stderr);
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  HANDLE null_input = INVALID_HANDLE_VALUE;
  if (!IsConsole(input, &mode)) {
    null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    input = null_input;
  }
  STARTUPINFOA start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  BOOL started = CreateProcessA(application, command_line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  if (!started) return -1;
  int result = 0;
  if (wait_for_it) {
    DWORD code = 0;
    WaitForSingleObject(child.hProcess, INFINITE);
    result = GetExitCodeProcess(child.hProcess, &code) ? static_cast<int>(code) : -1;
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return result;
}

// A "!" line goes to the command processor as it stands: /s /c takes the
// text between the outer quotes verbatim.
int RunShellLine(const char *text) {
  char processor[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("ComSpec", processor, sizeof processor);
  if (length == 0 || length >= sizeof processor) snprintf(processor, sizeof processor, "cmd.exe");
  size_t size = strlen(processor) + strlen(text) + 16;
  char *line = static_cast<char *>(malloc(size));
  if (!line) return -1;
  snprintf(line, size, "\"%s\" /s /c \"%s\"", processor, text);
  int result = RunProgram(nullptr, line, 1);
  free(line);
  return result;
}

void StartSpeechProgram(const char *word) {
  static const char speaker[] = ".\\Speak.exe";
  DWORD attributes = GetFileAttributesA(speaker);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  char line[512] = "";
  AppendArgument(line, sizeof line, speaker);
  AppendArgument(line, sizeof line, word);
  RunProgram(speaker, line, 1);
}

FILE *CreateNewFile(const char *path, int read_back, int *exists) {
  // Others may read and write the file while it is open, as with fopen.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE | (read_back ? GENERIC_READ : 0), FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  *exists = 0;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (read_back ? _O_RDWR : _O_WRONLY) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE *file = _fdopen(fd, read_back ? "w+b" : "wb");
  if (!file) _close(fd);
  return file;
}

int FileReadable(const char *path) { return _access(path, 4) == 0 ? 1 : 0; }

bool ExecutableDirectory(char *directory, size_t size) {
  char path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return false;
  char *separator = strrchr(path, '\\');
  char *slash = strrchr(path, '/');
  if (slash > separator) separator = slash;
  if (!separator) return false;
  *separator = 0;
  if (strlen(path) + 1 > size) return false;
  snprintf(directory, size, "%s", path);
  return true;
}

// The volume and the file's index name it whatever path it was opened by.
static int DescriptorFileInformation(int fd, BY_HANDLE_FILE_INFORMATION *information) {
  HANDLE handle = DescriptorHandle(fd);
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, information);
}

int DescriptorIsDirectory(int fd) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!DescriptorFileInformation(fd, &information)) return 0;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int ReadFileIdentity(int fd, FileIdentity *identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!DescriptorFileInformation(fd, &information)) return 0;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return 1;
}

int SameOpenFile(int fd_a, int fd_b) {
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!DescriptorFileInformation(fd_a, &a) || !DescriptorFileInformation(fd_b, &b)) return 0;
  bool same = a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  return same ? 1 : 0;
}

// --- Threads and processors ------------------------------------------------
// The system's spin hint macro of that name gives way to the function here.
#undef YieldProcessor

namespace {

struct ThreadStart {
  void (*entry)(int);
  int argument;
};

unsigned __stdcall RunThreadStart(void *data) {
  ThreadStart start = *static_cast<ThreadStart *>(data);
  free(data);
  start.entry(start.argument);
  return 0;
}

// The NUMA functions are missing from older systems: looked up by name.
template <typename Function>
Function SystemFunction(const char *name) {
  HMODULE kernel = GetModuleHandleA("kernel32");
  FARPROC found = kernel ? GetProcAddress(kernel, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

int StartBoundThread(void (*entry)(int), int argument, ProcessorMask mask) {
  ThreadStart *start = static_cast<ThreadStart *>(malloc(sizeof(ThreadStart)));
  if (!start) return ERROR_NOT_ENOUGH_MEMORY;
  start->entry = entry;
  start->argument = argument;
  // Suspended until bound, so that it runs none of entry elsewhere.
  unsigned id;
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunThreadStart, start, CREATE_SUSPENDED, &id));
  if (!thread) {
    int error = static_cast<int>(GetLastError());
    free(start);
    return error ? error : 1;
  }
  if (mask) SetThreadAffinityMask(thread, static_cast<DWORD_PTR>(mask));
  int error = 0;
  if (ResumeThread(thread) == static_cast<DWORD>(-1)) error = static_cast<int>(GetLastError());
  CloseHandle(thread);
  return error;
}

// The system answers a thread's mask only when it is replaced: it is set to
// the process's mask for a moment and put back.
ProcessorMask ThreadProcessorMask() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || !process) return 0;
  DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), process);
  if (!previous) return 0;
  SetThreadAffinityMask(GetCurrentThread(), previous);
  return previous;
}

int SetThreadProcessorMask(ProcessorMask mask) {
  DWORD_PTR wanted = static_cast<DWORD_PTR>(mask);
  if (!wanted) return 0;
  return SetThreadAffinityMask(GetCurrentThread(), wanted) != 0;
}

// The thread's ideal processor: where the system prefers to run it.
int CurrentProcessor() {
  typedef DWORD(WINAPI * IdealProcessorFunction)(HANDLE, DWORD);
  IdealProcessorFunction set_ideal = SystemFunction<IdealProcessorFunction>("SetThreadIdealProcessor");
  if (set_ideal) {
    // The largest processor number asks without changing it.
    DWORD ideal = set_ideal(GetCurrentThread(), MAXIMUM_PROCESSORS);
    if (ideal != static_cast<DWORD>(-1) && ideal < MAXIMUM_PROCESSORS) return static_cast<int>(ideal);
  }
  return static_cast<int>(GetCurrentProcessorNumber());
}

int OnlineProcessorCount() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwNumberOfProcessors > 0 ? static_cast<int>(system.dwNumberOfProcessors) : 1;
}

int ReadNumaNodes(ProcessorMask *masks, int max_nodes) {
  typedef BOOL(WINAPI * HighestNodeFunction)(PULONG);
  typedef BOOL(WINAPI * NodeMaskFunction)(UCHAR, PULONGLONG);
  HighestNodeFunction highest_node = SystemFunction<HighestNodeFunction>("GetNumaHighestNodeNumber");
  NodeMaskFunction node_mask = SystemFunction<NodeMaskFunction>("GetNumaNodeProcessorMask");
  ULONG highest = 0;
  if (!highest_node || !node_mask || !highest_node(&highest) || max_nodes < 1) return -1;
  // Node numbers are bytes to the mask query.
  if (highest > 255) highest = 255;
  if (highest >= static_cast<ULONG>(max_nodes)) highest = static_cast<ULONG>(max_nodes - 1);
  for (ULONG node = 0; node <= highest; node++) {
    ULONGLONG mask = 0;
    masks[node] = node_mask(static_cast<UCHAR>(node), &mask) ? static_cast<ProcessorMask>(mask) : 0;
  }
  return static_cast<int>(highest);
}

void *AllocateCommittedMemory(size_t bytes) {
  void *memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!memory) return nullptr;
  // The pages come zeroed; touching each here places it on the node of the
  // calling thread.
  memset(memory, 0, bytes);
  return memory;
}

void FreeCommittedMemory(void *memory, size_t) {
  if (memory) VirtualFree(memory, 0, MEM_RELEASE);
}

int LastSystemError() {
  DWORD error = GetLastError();
  return error ? static_cast<int>(error) : 1;
}

void YieldProcessor() { SwitchToThread(); }
