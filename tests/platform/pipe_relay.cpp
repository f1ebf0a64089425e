// Starts a Windows program on a pipe made by Windows and copies this
// program's standard input into it: under wine, a pipe of the host system
// cannot be asked how much waits in it, a Windows pipe can, as every
// interface on Windows gives one. The program's output goes straight to
// this program's output; its exit code becomes this program's.
//   pipe_relay <program> [arguments...]
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

HANDLE pipe_writer = INVALID_HANDLE_VALUE;

// The copy ends with the input; the pipe's end then reaches the program.
DWORD WINAPI CopyInput(void *) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got, written;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
    if (!WriteFile(pipe_writer, buffer, got, &written, nullptr)) break;
  CloseHandle(pipe_writer);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: pipe_relay <program> [arguments...]\n");
    return 2;
  }
  // Arguments are passed on as given (the test's have no blanks).
  char line[4096] = "";
  for (int i = 1; i < argc; i++) {
    if (strlen(line) + strlen(argv[i]) + 2 >= sizeof line) return 2;
    if (i > 1) strcat(line, " ");
    strcat(line, argv[i]);
  }
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader;
  if (!CreatePipe(&reader, &pipe_writer, &inherit, 0)) return 2;
  SetHandleInformation(pipe_writer, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = reader;
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
    fprintf(stderr, "pipe_relay: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  CloseHandle(reader);
  CreateThread(nullptr, 0, CopyInput, nullptr, 0, nullptr);
  // The program may end before its input does (after "quit").
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(child.hProcess, &code);
  ExitProcess(code);
}
