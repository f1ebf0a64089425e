/*
 * Gives the endgame tables their file access and drive check through Windows calls. Paths pass
 * unchanged, and positions go through the 64-bit stdio calls. The drive check is reached through
 * the drive_probe pointers, which can be replaced.
 */
#include "platform/table_files.h"
#include <windows.h>

// Windows takes '\' and '/' alike between directories.
FILE *OpenTableFile(const char *path) { return fopen(path, "rb"); }

TableDirectoryKind CheckTableDirectory(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return no_such_path;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? table_directory : not_a_directory;
}

int SeekTableFile(FILE *file, uint64_t offset) { return _fseeki64(file, static_cast<int64_t>(offset), SEEK_SET) == 0 ? 0 : -1; }

int64_t TableFileLength(FILE *file) {
  // Measuring moves the position to the end, so seek before reading.
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  return _ftelli64(file);
}

namespace {

uint32_t LogicalDrives() { return static_cast<uint32_t>(GetLogicalDrives()); }

// A drive without its medium must answer "not ready", not ask the user to
// insert one.
int SearchDriveRoot(char drive_letter) {
  // Drive 'C' gives "C:\*", which matches whatever the root holds.
  char pattern[] = {drive_letter, ':', '\\', '*', 0};
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  // Read before FindClose and SetErrorMode, which could replace the last error.
  DWORD error = search == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  SetErrorMode(previous);
  // Other failures, such as an empty root or an unknown drive, count as 0.
  return error == ERROR_NOT_READY ? drive_not_ready_error : 0;
}

}  // namespace

DriveProbe drive_probe = {LogicalDrives, SearchDriveRoot};
